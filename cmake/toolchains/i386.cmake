# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian i386 (32-bit x86) with Debian's g++-i686-linux-gnu:
#   cmake -S . -B out-i386 --toolchain cmake/toolchains/i386.cmake
set(QUORVALE_DEBIAN_ARCH i386)
set(QUORVALE_CROSS_TRIPLET i686-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR i686)
set(QUORVALE_QEMU qemu-i386-static)
# The launcher links statically against musl-dev:i386 (under /usr/lib/i386-linux-musl).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET i386-linux-musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
