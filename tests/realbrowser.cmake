# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The launcher starts real browsers, Debian's firefox-esr and chromium,
# directly and through the real xdg-open, gio and sensible-browser, and each
# browser's own request for the home page reaches a loopback proxy.
# Label "realbrowser": `ctest -L realbrowser`. .ci/run installs firefox-esr,
# chromium, xvfb and xauth; without them these tests fail. Browsers are heavy:
# one case at a time, each bounded by the test itself well inside TIMEOUT.
# The times to the request go to <build>/realbrowser-figures.txt.
# Not in the sanitizer build: what these tests add is the browsers at the far
# end, which the sanitizers do not look into; the black-box tests cover the
# sanitized launcher.
if(NOT TARGET launch_support OR QUORVALE_SANITIZE)
  return()
endif()

add_executable(realbrowser_tests realbrowser.cpp)
target_link_libraries(realbrowser_tests PRIVATE launch_support GTest::gtest)
target_compile_definitions(realbrowser_tests PRIVATE
  QUORVALE_HOME_URL="${QUORVALE_HOME_URL}"
  QUORVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  QUORVALE_REALBROWSER_FIGURES="${PROJECT_BINARY_DIR}/realbrowser-figures.txt"
  QUORVALE_REAP_PATH="$<TARGET_FILE:packaging_reap>")
# The test process runs itself under packaging_reap and xvfb-run (see main).
add_dependencies(realbrowser_tests packaging_reap)
# Chromium runs as nobody (root switches to it), or is shown refusing to
# run as root: those cases need root too.
quorvale_discover_tests(realbrowser_tests DISCOVERY TEST_PREFIX realbrowser. NO_PRETTY_VALUES LABELS realbrowser
  NEEDS "RealBrowserAsRoot.*:Ways/RealBrowser.AsksForTheHomePage/chromium_*" root
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
