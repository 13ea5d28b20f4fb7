# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian mips64el (64-bit MIPS, little-endian) with Debian's g++-mips64el-linux-gnuabi64:
#   cmake -S . -B out-mips64el --toolchain cmake/toolchains/mips64el.cmake
set(QUORVALE_DEBIAN_ARCH mips64el)
set(QUORVALE_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(QUORVALE_SYSTEM_PROCESSOR mips64el)
set(QUORVALE_QEMU qemu-mips64el-static)
# The launcher links statically against musl-dev:mips64el (under /usr/lib/mips64el-linux-musl).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET mips64el-linux-musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
