# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Shared part of the toolchain files in toolchains/: a cross build for the
# Debian architecture QUORVALE_ARCH with Debian's own cross compiler. Each
# toolchain file sets QUORVALE_ARCH and includes this file; everything else
# about the architecture comes from its row of architectures.txt.
#
# Only the target is chosen here: no compile flags. Whatever the project
# itself needs per machine (64-bit file offsets and times on 32-bit ones, for
# example) it sets on its targets, and nothing here may override it.
if(NOT QUORVALE_ARCH)
  message(FATAL_ERROR "QUORVALE_ARCH is not set: use a toolchain file of ${CMAKE_CURRENT_LIST_DIR}/toolchains")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
quorvale_architecture(${QUORVALE_ARCH})
# Libc.cmake names the musl package by it.
set(QUORVALE_DEBIAN_ARCH ${QUORVALE_ARCH_DEBIAN})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUORVALE_ARCH_PROCESSOR})

set(CMAKE_C_COMPILER ${QUORVALE_ARCH_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVALE_ARCH_TRIPLET}-g++)

# Libraries and headers of the target come from Debian's cross sysroot
# (/usr/<triplet>); programs that run during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVALE_ARCH_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The launcher links statically against the target's musl (musl-dev:ARCH,
# under /usr/lib/<musl triplet>, Libc.cmake). Where the suite has none, the
# row says whether to link dynamically against glibc instead, so that the
# suite still has a package. Whatever is given with -D (QUORVALE_MUSL_TRIPLET,
# QUORVALE_LINK, QUORVALE_LIBC=musl, QUORVALE_MUSL_SPECS) wins.
if(NOT DEFINED QUORVALE_MUSL_TRIPLET)
  set(QUORVALE_MUSL_TRIPLET ${QUORVALE_ARCH_MUSL})
endif()
if(QUORVALE_ARCH_WITHOUT_MUSL STREQUAL "dynamic" AND NOT DEFINED QUORVALE_LINK
   AND NOT QUORVALE_LIBC STREQUAL "musl" AND NOT QUORVALE_MUSL_SPECS
   AND NOT EXISTS /usr/lib/${QUORVALE_MUSL_TRIPLET}/musl-gcc.specs)
  set(QUORVALE_LINK dynamic CACHE STRING "Link the launcher: static or dynamic")
endif()

# Test programs of the target run under qemu-user; -L lets it find the
# target's dynamic loader and libraries for those that are not static.
# qemu-user-static has qemu-CPU-static up to Debian 13, unstable's qemu-user
# qemu-CPU alone (architectures.txt). Without either the tests fail to start,
# naming the missing program. Looked for at each configure, not cached, so
# that a build directory follows the qemu installed (-DQUORVALE_QEMU_PATH=
# names another).
find_program(QUORVALE_QEMU_PATH NAMES qemu-${QUORVALE_ARCH_QEMU}-static qemu-${QUORVALE_ARCH_QEMU} NO_CACHE)
if(NOT QUORVALE_QEMU_PATH)
  set(QUORVALE_QEMU_PATH qemu-${QUORVALE_ARCH_QEMU}-static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVALE_QEMU_PATH} -L /usr/${QUORVALE_ARCH_TRIPLET})

# The packages are for the target, not for the machine that builds them.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVALE_ARCH_DEBIAN})
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${QUORVALE_ARCH_RPM})
