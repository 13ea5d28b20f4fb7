# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Reliability tests of the built launcher: faults injected into its
# surroundings (faccessat2 refused by a seccomp filter, a busy opener), load
# (2,000 launches, 50 at a time) and hostile input sizes with wall times.
# They use the black-box harness and recorder of blackbox.cmake.
# Figures (load, timings) are printed and appended to
# <build>/reliability-figures.txt; `ctest -L reliability -V` shows them too.
if(NOT TARGET launch_support)
  return()
endif()

# Runs a program with chosen system calls failing with ENOSYS or EPERM.
add_executable(seccomp_errno faults/seccomp_errno.cpp)

add_executable(reliability_tests reliability_faults.cpp reliability_load.cpp reliability_input.cpp
                                 reliability_run.cpp)
target_link_libraries(reliability_tests PRIVATE launch_support GTest::gtest GTest::gtest_main)
target_compile_definitions(reliability_tests PRIVATE
  QUORVALE_HOME_URL="${QUORVALE_HOME_URL}"
  QUORVALE_SECCOMP_ERRNO_PATH="$<TARGET_FILE:seccomp_errno>"
  QUORVALE_FIGURES_PATH="${PROJECT_BINARY_DIR}/reliability-figures.txt")
add_dependencies(reliability_tests seccomp_errno)
gtest_discover_tests(reliability_tests TEST_PREFIX reliability. DISCOVERY_MODE PRE_TEST
                     PROPERTIES LABELS reliability TIMEOUT 300)
