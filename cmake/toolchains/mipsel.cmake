# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian mipsel, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-mipsel --toolchain cmake/toolchains/mipsel.cmake
set(QUORVALE_ARCH mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
