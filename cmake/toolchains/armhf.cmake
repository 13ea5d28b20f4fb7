# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian armhf, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-armhf --toolchain cmake/toolchains/armhf.cmake
set(QUORVALE_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
