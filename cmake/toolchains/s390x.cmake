# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross build for Debian s390x, as its row of ../architectures.txt describes it:
#   cmake -S . -B out-s390x --toolchain cmake/toolchains/s390x.cmake
set(QUORVALE_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
