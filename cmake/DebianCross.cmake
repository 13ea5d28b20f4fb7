# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Shared part of the toolchain files in toolchains/: a cross build for one
# Debian architecture with Debian's own cross compiler (package
# g++-<triplet>, compiler <triplet>-g++). Each toolchain file sets
#   QUORVALE_CROSS_TRIPLET  GNU triplet of the compiler, e.g. aarch64-linux-gnu
#   QUORVALE_DEBIAN_ARCH    Debian architecture of the package, e.g. arm64
#   QUORVALE_QEMU           the qemu-user binary that runs such programs here
# and then includes this file.
#
# Only the target is chosen here: no compile flags. Whatever the project
# itself needs per machine (64-bit file offsets and times on 32-bit ones, for
# example) it sets on its targets, and nothing here may override it.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUORVALE_SYSTEM_PROCESSOR})

set(CMAKE_C_COMPILER ${QUORVALE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVALE_CROSS_TRIPLET}-g++)

# Libraries and headers of the target come from Debian's cross sysroot
# (/usr/<triplet>); programs that run during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVALE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs of the target run under qemu-user; -L lets it find the
# target's dynamic loader and libraries for those that are not static.
# Without qemu installed (Debian package qemu-user-static) the tests fail
# to start, naming the missing program.
find_program(QUORVALE_QEMU_PATH ${QUORVALE_QEMU})
if(NOT QUORVALE_QEMU_PATH)
  set(QUORVALE_QEMU_PATH ${QUORVALE_QEMU})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVALE_QEMU_PATH} -L /usr/${QUORVALE_CROSS_TRIPLET})

# The package is for the target, not for the machine that builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVALE_DEBIAN_ARCH})

# The RPM too, under rpm's name for the same machine (rpm's rpmrc): armhf is
# hard-float ARMv7, armel soft-float ARMv5TE, i386 Debian's i686 baseline.
set(QUORVALE_RPM_ARCH_arm64 aarch64)
set(QUORVALE_RPM_ARCH_armhf armv7hl)
set(QUORVALE_RPM_ARCH_armel armv5tel)
set(QUORVALE_RPM_ARCH_i386 i686)
set(QUORVALE_RPM_ARCH_ppc64el ppc64le)
set(QUORVALE_RPM_ARCH_s390x s390x)
set(QUORVALE_RPM_ARCH_riscv64 riscv64)
set(QUORVALE_RPM_ARCH_mipsel mipsel)
set(QUORVALE_RPM_ARCH_mips64el mips64el)
if(NOT QUORVALE_RPM_ARCH_${QUORVALE_DEBIAN_ARCH})
  message(FATAL_ERROR "no RPM architecture known for Debian's ${QUORVALE_DEBIAN_ARCH}: add it to ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${QUORVALE_RPM_ARCH_${QUORVALE_DEBIAN_ARCH}})
