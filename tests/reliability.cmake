# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Reliability tests of the built launcher: faults injected into its
# surroundings (faccessat2 refused by a seccomp filter, a busy opener), load
# (2,000 launches, 50 at a time) and hostile input sizes, timed by the
# launcher's CPU time against a tenfold smaller run beside them.
# One file and one suite per step of the launcher, as the black-box tests.
# They use the harness, the recorder and the fault helpers of support.cmake.
# Figures (load, timings) are printed and appended to
# <build>/reliability-figures.txt; `ctest -L reliability -V` shows them too.
if(NOT TARGET launch_support)
  return()
endif()

add_executable(reliability_tests reliability_lookup.cpp reliability_environment.cpp reliability_signals.cpp
                                 reliability_start.cpp)
target_link_libraries(reliability_tests PRIVATE launch_support GTest::gtest GTest::gtest_main)
target_compile_definitions(reliability_tests PRIVATE
  QUORVALE_HOME_URL="${QUORVALE_HOME_URL}"
  QUORVALE_SECCOMP_ERRNO_PATH="$<TARGET_FILE:seccomp_errno>")
add_dependencies(reliability_tests seccomp_errno)
# The executable test without faccessat2 is checked for other users too:
# root, to take their identity or set a file capability.
quorvale_discover_tests(reliability_tests DISCOVERY TEST_PREFIX reliability. LABELS reliability
  NEEDS "Lookup.ExecutableTestWithoutFaccessat2:Lookup.CapabilityOnlyInThePermittedSetDoesNotCount" root
  PROPERTIES TIMEOUT 300)
