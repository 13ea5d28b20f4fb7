# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian armel, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-armel --toolchain cmake/toolchains/armel.cmake
set(QUORVALE_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
