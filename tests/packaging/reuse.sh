#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Every file of the sources says who holds its copyright and under which
# licence, in a header or in .reuse/dep5: `reuse lint` finds nothing missing.
# tools/reuse-headers.sh adds the header to new files.
# Usage: reuse.sh SOURCE_DIR
set -eu
. "$(dirname "$0")/lib.sh"
need reuse reuse
reuse --root "$1" lint || fail "reuse lint: files without copyright or licence (tools/reuse-headers.sh, .reuse/dep5)"
