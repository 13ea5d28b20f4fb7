// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The npm "open" package's peer run: open the address given as argument.
import open from 'open'; await open(process.argv[2]);
