// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The fault helpers' paths, which CMake gives the test programs that run
// them (tests/support.cmake builds the helpers): seccomp_errno runs a
// program with chosen system calls refused. Included wherever a test wraps
// the launcher in it, so that a target registered without the path fails to
// build saying what is missing.
#pragma once

#ifndef QUORVALE_SECCOMP_ERRNO_PATH
#error "QUORVALE_SECCOMP_ERRNO_PATH must name the built seccomp_errno helper"
#endif
