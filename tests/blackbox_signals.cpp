// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the signal state the opener inherits: ignored and
// blocked signals at start, and a fake /proc that must not be believed
// about them.
#include "expect.hpp"
#include "launch.hpp"
#include "needs.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

// The opener starts with default dispositions, except for the job-control
// and hang-up signals a shell or nohup ignores on purpose, and with the
// launcher's mask less the signals that no program should start blocked.
TEST(Signals, SignalStateOfTheOpener) {
  std::vector<int> everySignal;
  for (int s = 1; s <= 64; ++s) {
    if (s != SIGKILL && s != SIGSTOP) everySignal.push_back(s);
  }
  struct Case {
    const char* what;
    std::vector<int> ignored, blocked;
    std::vector<int> stillIgnored, stillBlocked;
    // A soft open-files limit of 4: with 0, 1 and 2 open and the opener's
    // standard input on 3, the child has no descriptor left; the reset must
    // need none.
    bool noDescriptorLeft = false;
  };
  const std::vector<Case> cases = {
      {"nothing special", {}, {}, {}, {}},
      {"SIGPIPE ignored", {SIGPIPE}, {}, {}, {}},
      {"SIGINT ignored", {SIGINT}, {}, {SIGINT}, {}},
      {"SIGTERM and SIGUSR1 blocked", {}, {SIGTERM, SIGUSR1}, {}, {SIGUSR1}},
      {"every signal ignored",
       everySignal,
       {},
       {SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, 32, 34},
       {}},
      {"every signal blocked",
       {},
       everySignal,
       {},
       {SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGXCPU, SIGXFSZ, SIGVTALRM,
        SIGWINCH, SIGIO, SIGPWR, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
        55, 56, 57, 58, 59, 60, 61, 62, 63, 64}},
      {"the real-time signals the C library uses", {32, 33, 34, 35}, {32, 33, 34, 35}, {32, 34}, {35}},
      {"SIGPIPE ignored, no descriptor left", {SIGPIPE}, {}, {}, {}, true},
      {"every signal ignored, no descriptor left",
       everySignal,
       {},
       {SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, 32, 34},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    o.ignoredSignals = c.ignored;
    o.blockedSignals = c.blocked;
    if (c.noDescriptorLeft) o.limits = {{RLIMIT_NOFILE, {4, 64}}};
    const LaunchResult r = qv::launch(o);
    const bool sigchldIgnored = std::find(c.ignored.begin(), c.ignored.end(), SIGCHLD) != c.ignored.end();
    qv::expectStarted(r, opener, sigchldIgnored);
    if (r.openers.size() != 1) continue;
    EXPECT_EQ(r.openers[0].sigIgn, qv::signalMask(c.stillIgnored)) << std::hex << r.openers[0].sigIgn;
    EXPECT_EQ(r.openers[0].sigBlk, qv::signalMask(c.stillBlocked)) << std::hex << r.openers[0].sigBlk;
    EXPECT_EQ(r.openers[0].sigCgt, 0U);
    if (c.noDescriptorLeft) {
      EXPECT_EQ(r.openers[0].nofileCur, 4U);
    }
  }
}

#if QUORVALE_STATIC_LAUNCHER
// Which signals were ignored is not asked of /proc: in a chroot or a mount
// namespace "/proc/self" may be anyone's making. Here a tmpfs covers /proc
// in a mount namespace of the launcher's own, with a regular file that
// claims nothing is ignored, a FIFO nobody writes to, or a link to another
// process's directory on a real procfs (process 1's, which ignores other
// signals). Whatever is there, the signals ignored at start (and SIGXFSZ,
// ignored by the launcher itself) must reach the opener at their default
// action, SIGINT stays ignored, and the launcher must not hang. The opener,
// a script, uncovers the real /proc first, then runs the recorder. (A
// sanitizer's runtime reads /proc itself, and warns about a fake one.)
TEST(Signals, FakeProcSelfIsNotBelieved) {
  QV_NEED(qv::missingMountNamespace());
  const std::string mount = qv::findOnPath("mount");
  const std::string umount = qv::findOnPath("umount");
  const std::string mkdir = qv::findOnPath("mkdir");
  const std::string mkfifo = qv::findOnPath("mkfifo");
  const std::string ln = qv::findOnPath("ln");
  ASSERT_FALSE(mount.empty() || umount.empty() || mkdir.empty() || mkfifo.empty() || ln.empty())
      << "mount, umount, mkdir, mkfifo and ln are needed (util-linux, mount, coreutils)";
  struct Case {
    const char* what;
    std::string makeSelf;  // run with /proc on a fresh tmpfs
    std::string uncover;   // the opener's first line
  };
  const std::vector<Case> cases = {
      {"a regular file claiming nothing is ignored",
       mkdir + " /proc/self; printf 'Name:\\tfake\\nSigIgn:\\t0000000000000000\\n' >/proc/self/status",
       umount + " /proc"},
      {"a FIFO", mkdir + " /proc/self; " + mkfifo + " /proc/self/status", umount + " /proc"},
      // Mounted in the tmpfs: the namespace keeps only what is mounted below /proc to itself.
      {"a link to process 1 on a procfs mounted elsewhere",
       mkdir + " /proc/.other; " + mount + " -t proc proc /proc/.other; " + ln + " -s /proc/.other/1 /proc/self",
       umount + " /proc/.other && " + umount + " /proc"},
  };
  const std::vector<int> ignored = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string recorder = box.opener("tools", "recorder");
    const std::string opener =
        box.file("bin/xdg-open", "#!/bin/sh\n" + c.uncover + " || exit 9\nexec " + recorder + " \"$0\" \"$@\"\n",
                 0755);
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.wrapper = qv::inMountNamespace(mount + " -t tmpfs fake /proc; " + c.makeSelf + "; exec \"$@\"");
    o.ignoredSignals = ignored;
    o.timeout = std::chrono::milliseconds(5000);
    const LaunchResult r = qv::launch(o);
    EXPECT_FALSE(r.timedOut) << "the launcher hung on /proc/self";
    qv::expectCleanRun(r);
    ASSERT_EQ(r.openers.size(), 1U) << r.describe();
    const qv::Record& rec = r.openers[0];
    EXPECT_EQ(rec.argv, (std::vector<std::string>{recorder, opener, qv::homeURL}));
    EXPECT_EQ(rec.sigIgn, qv::signalBit(SIGINT)) << "SigIgn " << std::hex << rec.sigIgn
                                       << ": only SIGINT, ignored at start, stays ignored";
  }
}

#endif

}  // namespace
