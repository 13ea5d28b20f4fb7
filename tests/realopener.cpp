// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The home page reaches a browser through each real desktop opener that
// Debian ships: xdg-open (xdg-utils), gio (libglib2.0-bin) and
// sensible-browser (sensible-utils). The recorder stands in for the browser
// at the far end, named the way each opener looks for one, so these tests
// show that the launcher's arguments are ones the real program acts on.
//
// .ci/run installs the three packages; these tests install nothing and fail
// with a clear message when an opener is missing.
//
// Each run gets a PATH with a private directory holding a link to that one
// opener, plus, for xdg-open, the few tools the script itself calls: the
// other openers, and whatever else the machine has in /usr/bin, can be
// neither found first by the launcher nor picked up by the opener.
#include "expect.hpp"
#include "launch.hpp"
#include "realpeer.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::linkReal;
using qv::Sandbox;

// Runs the launcher with `env` added to the sandbox's record directory and
// checks the whole chain: the launcher printed its banner and succeeded, the
// recording browser `handler` was started exactly once with exactly the
// address, and every process the launcher left behind (the opener, and any
// handler the opener did not wait for) ended with status 0, so the opener
// itself reported success.
void expectAddressReachesHandler(const Sandbox& box, const std::vector<std::string>& env,
                                 const std::string& handler) {
  LaunchOptions o = box.options("");
  o.env.insert(o.env.begin(), env.begin(), env.end());
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(r.exited() && r.exitCode() == 0) << r.describe();
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner)) << r.describe();
  EXPECT_EQ(qv::quote(r.err), qv::quote("")) << r.describe();
  EXPECT_TRUE(r.killed.empty()) << r.describe();
  ASSERT_EQ(r.openers.size(), 1U) << "the recording browser was not started exactly once\n"
                                  << r.describe();
  EXPECT_EQ(r.openers[0].argv, (std::vector<std::string>{handler, qv::homeURL})) << r.describe();
  EXPECT_FALSE(r.orphans.empty()) << r.describe();
  for (const qv::Orphan& orphan : r.orphans) {
    EXPECT_TRUE(WIFEXITED(orphan.status) && WEXITSTATUS(orphan.status) == 0)
        << "process " << orphan.pid << " ended with wait status " << orphan.status << "\n"
        << r.describe();
  }
}

TEST(RealOpener, XdgOpenStartsTheBrowserNamedByBROWSER) {
  Sandbox box;
  ASSERT_NO_FATAL_FAILURE(linkReal(box, "opener", "xdg-open", "xdg-utils"));
  // Without a desktop session xdg-open takes its generic path, which runs
  // $BROWSER; on the way it calls these (egrep runs grep).
  for (const char* tool : {"grep", "egrep", "sed", "uname"}) {
    ASSERT_NO_FATAL_FAILURE(linkReal(box, "tools", tool, "grep sed coreutils"));
  }
  const std::string handler = box.opener("browser", "recording-browser");
  ASSERT_NO_FATAL_FAILURE(expectAddressReachesHandler(
      box, {"PATH=" + box.path("opener") + ":" + box.path("tools"), "BROWSER=" + handler, "HOME=" + box.root()},
      handler));
}

TEST(RealOpener, GioStartsTheDefaultHttpsHandler) {
  Sandbox box;
  ASSERT_NO_FATAL_FAILURE(linkReal(box, "opener", "gio", "libglib2.0-bin"));
  const std::string handler = box.opener("browser", "recording-browser");
  // A private desktop: the handler's menu entry, and a mimeapps.list that
  // makes it the default for https addresses. XDG_DATA_DIRS points at an
  // empty directory so that no entry installed on the machine competes.
  box.file("data/applications/quorvale-test-browser.desktop",
           "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Recording browser\n"
           "Exec=" + handler + " %u\n"
           "MimeType=x-scheme-handler/https;\n"
           "NoDisplay=true\n");
  box.file("config/mimeapps.list",
           "[Default Applications]\n"
           "x-scheme-handler/https=quorvale-test-browser.desktop\n");
  box.dir("system-data");
  ASSERT_NO_FATAL_FAILURE(expectAddressReachesHandler(
      box,
      {"PATH=" + box.path("opener"), "HOME=" + box.root(), "XDG_DATA_HOME=" + box.path("data"),
       "XDG_CONFIG_HOME=" + box.path("config"), "XDG_DATA_DIRS=" + box.path("system-data"),
       "XDG_CACHE_HOME=" + box.path("cache")},
      handler));
}

TEST(RealOpener, SensibleBrowserStartsTheBrowserNamedByBROWSER) {
  Sandbox box;
  ASSERT_NO_FATAL_FAILURE(linkReal(box, "opener", "sensible-browser", "sensible-utils"));
  const std::string handler = box.opener("browser", "recording-browser");
  ASSERT_NO_FATAL_FAILURE(expectAddressReachesHandler(
      box, {"PATH=" + box.path("opener"), "BROWSER=" + handler, "HOME=" + box.root()}, handler));
}

}  // namespace
