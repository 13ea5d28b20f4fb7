# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian ppc64el (64-bit POWER, little-endian) with Debian's g++-powerpc64le-linux-gnu:
#   cmake -S . -B out-ppc64el --toolchain cmake/toolchains/ppc64el.cmake
set(QUORVALE_DEBIAN_ARCH ppc64el)
set(QUORVALE_CROSS_TRIPLET powerpc64le-linux-gnu)
set(QUORVALE_SYSTEM_PROCESSOR ppc64le)
set(QUORVALE_QEMU qemu-ppc64le-static)
# The launcher links statically against musl-dev:ppc64el (under /usr/lib/powerpc64le-linux-musl).
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)  # -DQUORVALE_MUSL_TRIPLET=... wins
  set(QUORVALE_MUSL_TRIPLET powerpc64le-linux-musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
