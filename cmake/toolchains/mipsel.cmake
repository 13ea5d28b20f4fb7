# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian mipsel (32-bit MIPS, little-endian) with Debian's g++-mipsel-linux-gnu:
#   cmake -S . -B out-mipsel --toolchain cmake/toolchains/mipsel.cmake
set(QUORVALE_DEBIAN_ARCH mipsel)
set(QUORVALE_CROSS_TRIPLET mipsel-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR mipsel)
set(QUORVALE_QEMU qemu-mipsel-static)
# The launcher links statically against musl-dev:mipsel (under /usr/lib/mipsel-linux-musl).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET mipsel-linux-musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
