# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian riscv64, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-riscv64 --toolchain cmake/toolchains/riscv64.cmake
set(QUORVALE_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
