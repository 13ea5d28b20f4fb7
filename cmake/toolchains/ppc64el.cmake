# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian ppc64el, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-ppc64el --toolchain cmake/toolchains/ppc64el.cmake
set(QUORVALE_ARCH ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
