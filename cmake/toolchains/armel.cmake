# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian armel (32-bit ARMv5, soft float) with Debian's g++-arm-linux-gnueabi:
#   cmake -S . -B out-armel --toolchain cmake/toolchains/armel.cmake
set(QUORVALE_DEBIAN_ARCH armel)
set(QUORVALE_CROSS_TRIPLET arm-linux-gnueabi)
set(QUORVALE_SYSTEM_PROCESSOR armv5tel)
set(QUORVALE_QEMU qemu-arm-static)
# The launcher links statically against musl-dev:armel (under /usr/lib/arm-linux-musleabi).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET arm-linux-musleabi)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
