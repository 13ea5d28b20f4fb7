# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian armhf (32-bit ARMv7, hard float) with Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B out-armhf --toolchain cmake/toolchains/armhf.cmake
set(QUORVALE_DEBIAN_ARCH armhf)
set(QUORVALE_CROSS_TRIPLET arm-linux-gnueabihf)
set(QUORVALE_SYSTEM_PROCESSOR armv7l)
set(QUORVALE_QEMU qemu-arm-static)
# The launcher links statically against musl-dev:armhf (under /usr/lib/arm-linux-musleabihf).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET arm-linux-musleabihf)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
