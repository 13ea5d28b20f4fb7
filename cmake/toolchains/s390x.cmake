# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian s390x (IBM Z) with Debian's g++-s390x-linux-gnu:
#   cmake -S . -B out-s390x --toolchain cmake/toolchains/s390x.cmake
set(QUORVALE_DEBIAN_ARCH s390x)
set(QUORVALE_CROSS_TRIPLET s390x-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR s390x)
set(QUORVALE_QEMU qemu-s390x-static)
# The launcher links statically against musl-dev:s390x (under /usr/lib/s390x-linux-musl).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET s390x-linux-musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
