# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian i386, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-i386 --toolchain cmake/toolchains/i386.cmake
set(QUORVALE_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
