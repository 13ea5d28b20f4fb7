# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian arm64, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-arm64 --toolchain cmake/toolchains/arm64.cmake
set(QUORVALE_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
