# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The launcher against Debian's real desktop openers (xdg-open, gio,
# sensible-browser), each handing the address to the recorder as the browser.
# Label "realopener": `ctest -L realopener`. .ci/run installs xdg-utils,
# libglib2.0-bin and sensible-utils; without them these tests fail.
if(NOT TARGET launch_support)
  return()
endif()

add_executable(realopener_tests realopener.cpp)
target_link_libraries(realopener_tests PRIVATE launch_support GTest::gtest GTest::gtest_main)
target_compile_definitions(realopener_tests PRIVATE QUORVALE_HOME_URL="${QUORVALE_HOME_URL}")
quorvale_discover_tests(realopener_tests DISCOVERY TEST_PREFIX realopener. LABELS realopener)
