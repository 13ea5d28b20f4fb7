# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian riscv64 (64-bit RISC-V) with Debian's g++-riscv64-linux-gnu:
#   cmake -S . -B out-riscv64 --toolchain cmake/toolchains/riscv64.cmake
set(QUORVALE_DEBIAN_ARCH riscv64)
set(QUORVALE_CROSS_TRIPLET riscv64-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR riscv64)
set(QUORVALE_QEMU qemu-riscv64-static)
# The launcher links statically against musl-dev:riscv64 (under
# /usr/lib/riscv64-linux-musl), which Debian 13 and later have. Debian 12
# has none, and no package may carry glibc linked statically: there the
# launcher links dynamically against the target's glibc. Whatever is given
# with -D (QUORVALE_LINK, QUORVALE_LIBC=musl, QUORVALE_MUSL_SPECS) wins.
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)
  set(QUORVALE_MUSL_TRIPLET riscv64-linux-musl)
endif()
if(NOT DEFINED QUORVALE_LINK AND NOT QUORVALE_LIBC STREQUAL "musl" AND NOT QUORVALE_MUSL_SPECS
   AND NOT EXISTS /usr/lib/${QUORVALE_MUSL_TRIPLET}/musl-gcc.specs)
  set(QUORVALE_LINK dynamic CACHE STRING "Link the launcher: static or dynamic")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
