# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian riscv64 (64-bit RISC-V) with Debian's g++-riscv64-linux-gnu:
#   cmake -S . -B out-riscv64 --toolchain cmake/toolchains/riscv64.cmake
set(QUORVALE_DEBIAN_ARCH riscv64)
set(QUORVALE_CROSS_TRIPLET riscv64-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR riscv64)
set(QUORVALE_QEMU qemu-riscv64-static)
# Debian 12 has no musl for riscv64, and no package may carry glibc linked
# statically: the launcher links dynamically against the target's glibc.
set(QUORVALE_MUSL_TRIPLET "")
set(QUORVALE_LINK dynamic CACHE STRING "Link the launcher: static or dynamic")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
