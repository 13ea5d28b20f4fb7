// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Reliability run of the signal state: every signal blocked, some or all
// of them ignored, for a started opener and for a failed start.
#include "expect.hpp"
#include "launch.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

// The most hostile signal state at start: everything blocked, and the
// real-time signals that C libraries reserve (or every signal) ignored. The
// opener still gets the default action for everything but the hang-up, job
// control and 32/34 signals, and a mask without the signals no program
// should start blocked; a failed start still ends with the error line.
TEST(Signals, SignalsIgnoredAndBlockedAtOnce) {
  std::vector<int> every;
  for (int s = 1; s <= 64; ++s) {
    if (s != SIGKILL && s != SIGSTOP) every.push_back(s);
  }
  const std::uint64_t all = ~qv::signalMask({SIGKILL, SIGSTOP});
  const std::uint64_t keptIgnored = qv::signalMask({SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, 32, 34});
  const std::uint64_t neverBlocked =
      qv::signalMask({32, 33, 34, SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV,
                      SIGTERM, SIGSTKFLT, SIGCHLD, SIGURG, SIGPROF, SIGSYS});
  struct Case {
    const char* what;
    std::vector<int> ignored;
    std::uint64_t stillIgnored;
  };
  const std::vector<Case> cases = {
      {"32, 33 and 34 ignored, every signal blocked", {32, 33, 34}, qv::signalMask({32, 34})},
      {"every signal ignored and blocked", every, keptIgnored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = box.opener("bin", "xdg-open");
    const std::string broken = box.file("broken/xdg-open", "not a program\n", 0755);
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.ignoredSignals = c.ignored;
    o.blockedSignals = every;
    const bool sigchldIgnored = std::find(c.ignored.begin(), c.ignored.end(), SIGCHLD) != c.ignored.end();
    LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener, sigchldIgnored);
    if (r.openers.size() == 1) {
      EXPECT_EQ(r.openers[0].sigIgn, c.stillIgnored) << std::hex << r.openers[0].sigIgn;
      EXPECT_EQ(r.openers[0].sigBlk, all & ~neverBlocked) << std::hex << r.openers[0].sigBlk;
    }

    o.env[0] = "PATH=" + box.path("broken");
    r = qv::launch(o);
    EXPECT_TRUE(qv::exitedWith(r, 1));
    EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + broken + ": exec format error\n"));
    qv::expectNothingStarted(r);
  }
}

}  // namespace
