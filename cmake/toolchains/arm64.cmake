# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian arm64 (64-bit ARM) with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B out-arm64 --toolchain cmake/toolchains/arm64.cmake
set(QUORVALE_DEBIAN_ARCH arm64)
set(QUORVALE_CROSS_TRIPLET aarch64-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR aarch64)
set(QUORVALE_QEMU qemu-aarch64-static)
# The launcher links statically against musl-dev:arm64 (under /usr/lib/aarch64-linux-musl).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET aarch64-linux-musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
