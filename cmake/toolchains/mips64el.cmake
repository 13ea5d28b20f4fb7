# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian mips64el, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-mips64el --toolchain cmake/toolchains/mips64el.cmake
set(QUORVALE_ARCH mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
