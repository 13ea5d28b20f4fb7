# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The test support every group uses, all in support/, defined before the
# groups that use it: the child subreaper, the harness that runs the built
# launcher, the stand-in opener, and the helpers that inject faults.

# packaging_reap COMMAND [ARG...]: COMMAND as a child subreaper. Whatever the
# launcher leaves behind (its opener) is reaped there: the black-box run under
# qemu, the package checks, the real browsers, .ci/run and the scripts.
# Needs no GoogleTest.
add_executable(packaging_reap support/reap.cpp)

if(NOT GTest_FOUND)
  return()
endif()

# The stand-in opener. Static, so that it starts under tight descriptor
# limits and does not depend on the machine's libraries, and never sanitized:
# a sanitizer's runtime would add signal handlers and descriptors of its own
# to what the recorder is there to observe.
add_executable(recorder support/recorder.cpp)
set_property(TARGET recorder PROPERTY COMPILE_OPTIONS -Wall -Wextra $<$<BOOL:${QUORVALE_WERROR}>:-Werror>)
set_property(TARGET recorder PROPERTY LINK_OPTIONS -static)

# The harness (launch.hpp): one launch under controlled descriptors,
# environment, limits, signals and identity, or many in flight at once;
# the subreaper, the walk of /proc and the records of the openers. And
# what a test needs of the machine, checked so that it skips saying what
# is missing (needs.hpp).
add_library(launch_support STATIC support/launch.cpp support/processes.cpp support/spawn.cpp support/needs.cpp)
target_include_directories(launch_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
# The kernel's signal layouts, one row per architecture, from the launcher.
target_include_directories(launch_support PRIVATE ${PROJECT_SOURCE_DIR}/build/src)
target_compile_definitions(launch_support PRIVATE
  QUORVALE_LAUNCHER_PATH="$<TARGET_FILE:quorvale>"
  QUORVALE_RECORDER_PATH="$<TARGET_FILE:recorder>"
  QUORVALE_FIGURES_PATH="${PROJECT_BINARY_DIR}/reliability-figures.txt")
add_dependencies(launch_support quorvale recorder)

# Faults injected around the launcher, for the black-box and reliability
# tests: a program run with chosen system calls failing with ENOSYS, EPERM
# or ENOMEM; a FUSE file system whose server answers nothing after INIT.
add_executable(seccomp_errno support/seccomp_errno.cpp)
add_executable(fuse_stall support/fuse_stall.cpp)
