// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the launcher under hostile surroundings: standard
// descriptors closed at start, the start-up guard's own failure, broken
// pipes (with SIGPIPE ignored or blocked), a full device, a full
// non-blocking pipe, and the signal state the opener inherits.
#include "expect.hpp"
#include "launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using qv::Stream;

std::set<int> openDescriptors(const qv::Record& rec) {
  std::set<int> open;
  for (const auto& entry : rec.fds) open.insert(entry.first);
  return open;
}

// A closed standard descriptor is replaced by the null device at that very
// number, and the opener inherits it there.
TEST(Faults, ClosedStandardDescriptorsBecomeTheNullDevice) {
  struct Case {
    const char* what;
    bool closed[3];
  };
  const std::vector<Case> cases = {
      {"standard input", {true, false, false}},
      {"standard output", {false, true, false}},
      {"standard error", {false, false, true}},
      {"output and error", {false, true, true}},
      {"all three", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    if (c.closed[0]) o.in = Stream::closed();
    if (c.closed[1]) o.out = Stream::closed();
    if (c.closed[2]) o.err = Stream::closed();
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 0));
    EXPECT_EQ(qv::quote(r.out), qv::quote(c.closed[1] ? "" : qv::banner));
    EXPECT_EQ(qv::quote(r.err), qv::quote(""));
    ASSERT_EQ(r.openers.size(), 1U) << r.describe();
    const qv::Record& rec = r.openers[0];
    EXPECT_EQ(rec.argv, (std::vector<std::string>{opener, qv::homeURL}));
    EXPECT_EQ(openDescriptors(rec), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(qv::fdOf(rec, 0).target, "/dev/null");
    EXPECT_EQ(qv::fdOf(rec, 0).statusFlags & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(rec.stdinRead, "eof");
    for (int fd = 1; fd <= 2; ++fd) {
      if (c.closed[fd]) {
        EXPECT_EQ(qv::fdOf(rec, fd).target, "/dev/null") << fd;
        // The opener must be able to write to its stand-in output.
        EXPECT_EQ(qv::fdOf(rec, fd).statusFlags & O_ACCMODE, O_RDWR) << fd;
      } else {
        EXPECT_EQ(qv::fdOf(rec, fd).ino, r.streamIno[fd]) << fd;
      }
    }
  }
}

TEST(Faults, ClosedStandardDescriptorsWhenNoOpenerIsFound) {
  Sandbox box;
  box.dir("bin");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.out = Stream::closed();
  LaunchResult r = qv::launch(o);
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.err), qv::quote(qv::noOpenerLine));
  qv::expectNothingStarted(r);

  o.out = Stream::pipe();
  o.err = Stream::closed();
  r = qv::launch(o);
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  qv::expectNothingStarted(r);
}

#if QUORVALE_STATIC_LAUNCHER
// When the null device cannot take a closed descriptor's place, the launcher
// stops with status 2 before writing its banner, after at most a one-line
// diagnostic on standard error.
TEST(Faults, StartUpGuardFailure) {
  struct Case {
    const char* what;
    bool closed[3];
    rlim_t nofile;
    int status;
    std::string diagnostic;  // the whole of standard error, when it is open
  };
  const std::vector<Case> cases = {
      {"standard output, one descriptor allowed", {false, true, false}, 1, 2,
       "quorvale: standard descriptor 1 is closed and /dev/null cannot take its place: too many open files\n"},
      {"standard error, two descriptors allowed", {false, false, true}, 2, 2, ""},
      {"output and error, two allowed", {false, true, true}, 2, 2, ""},
      {"standard input, one allowed: it fits", {true, false, false}, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    if (c.closed[0]) o.in = Stream::closed();
    if (c.closed[1]) o.out = Stream::closed();
    if (c.closed[2]) o.err = Stream::closed();
    o.limits = {{RLIMIT_NOFILE, {c.nofile, c.nofile}}};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, c.status));
    qv::expectNothingStarted(r);
    if (c.status == 2) {
      EXPECT_EQ(qv::quote(r.out), qv::quote("")) << "the banner came before the guard";
      EXPECT_EQ(qv::quote(r.err), qv::quote(c.diagnostic));
    } else {
      // The guard filled descriptor 0; then no descriptor is left for the
      // opener's standard input.
      EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
      EXPECT_EQ(qv::quote(r.err), qv::quote("error: open /dev/null: too many open files\n"));
    }
  }
}
#endif

// A line that meets a pipe without reader kills the launcher by SIGPIPE,
// whatever SIGPIPE's state at start; before that line, nothing was started.
TEST(Faults, BrokenPipes) {
  struct Case {
    const char* what;
    bool outBroken;
    bool errBroken;
    bool opener;
    bool ignored;
    bool blocked;
    bool diesOfSigpipe;
  };
  const std::vector<Case> cases = {
      {"stdout", true, false, true, false, false, true},
      {"stdout, SIGPIPE ignored", true, false, true, true, false, true},
      {"stdout, SIGPIPE blocked", true, false, true, false, true, true},
      {"stdout, SIGPIPE ignored and blocked", true, false, true, true, true, true},
      {"stdout, no opener either", true, false, false, false, false, true},
      {"stderr, no opener", false, true, false, false, false, true},
      {"stderr, no opener, SIGPIPE ignored", false, true, false, true, false, true},
      {"stderr, no opener, SIGPIPE blocked", false, true, false, false, true, true},
      {"stderr, opener found: nothing is written there", false, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = c.opener ? box.opener("bin", "xdg-open") : box.dir("bin");
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    if (c.outBroken) o.out = Stream::brokenPipe();
    if (c.errBroken) o.err = Stream::brokenPipe();
    if (c.ignored) o.ignoredSignals = {SIGPIPE};
    if (c.blocked) o.blockedSignals = {SIGPIPE};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    if (c.diesOfSigpipe) {
      EXPECT_EQ(r.termSignal(), SIGPIPE) << r.describe();
      qv::expectNothingStarted(r);
      EXPECT_EQ(qv::quote(r.out), qv::quote(c.outBroken ? "" : qv::banner));
      EXPECT_EQ(qv::quote(r.err), qv::quote(""));
    } else {
      EXPECT_TRUE(qv::exitedWith(r, 0));
      EXPECT_EQ(r.openers.size(), 1U) << r.describe();
    }
  }
}

// A banner that cannot be written for any other reason is lost silently.
TEST(Faults, LostBanner) {
  struct Case {
    const char* what;
    Stream out;
  };
  const std::vector<Case> cases = {
      {"a full device", Stream::devFull()},
      {"a descriptor open only for reading", Stream::open("/dev/null", O_RDONLY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    o.out = c.out;
    LaunchResult r = qv::launch(o);
    EXPECT_EQ(r.out, "");
    r.out = qv::banner;  // nothing was read back from that descriptor
    qv::expectStarted(r, opener);
  }

  // The error line on a full device: the status is 1 all the same.
  Sandbox box;
  box.dir("bin");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.err = Stream::devFull();
  const LaunchResult r = qv::launch(o);
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  qv::expectNothingStarted(r);
}

// A full non-blocking pipe: the launcher waits until there is room, writes
// the whole banner, and leaves the pipe's mode as it found it.
TEST(Faults, FullNonBlockingPipe) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.out = Stream::fullPipe(std::chrono::milliseconds(500));
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  qv::expectWaitedForRoom(r, std::chrono::milliseconds(500));
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_NE(qv::fdOf(r.openers[0], 1).statusFlags & O_NONBLOCK, 0) << "O_NONBLOCK was cleared";
}

// A line longer than the pipe's one page, onto a full non-blocking pipe that
// is emptied a page at a time: the system takes the line in parts, and each
// part must follow the last, so the whole line arrives once and uncut. The
// opener's path is near the longest a path may be, so no line buffer may
// be shorter either.
TEST(Faults, LongErrorLineOntoAFullOnePagePipe) {
  Sandbox box;
  const std::size_t pathLength = 4090;  // with its NUL, under PATH_MAX (4096)
  const std::string tail = "/xdg-open";
  std::string dir = box.root();
  while (dir.size() + tail.size() < pathLength) {
    dir += '/';
    dir.append(std::min<std::size_t>(200, pathLength - tail.size() - dir.size()), 'd');
  }
  const std::string bad = box.file(dir.substr(box.root().size() + 1) + tail, "not a program\n", 0755);
  ASSERT_EQ(bad.size(), pathLength);
  LaunchOptions o = box.options("PATH=" + dir);
  o.err = Stream::fullPipe(std::chrono::milliseconds(200), 4096);
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  const std::string line = "error: fork/exec " + bad + ": exec format error\n";
  ASSERT_GT(line.size(), 4096U);
  EXPECT_EQ(r.err.size(), line.size());
  EXPECT_TRUE(r.err == line) << "the line arrived as " << qv::quote(r.err);
  qv::expectNothingStarted(r);
}

// The opener starts with default dispositions, except for the job-control
// and hang-up signals a shell or nohup ignores on purpose, and with the
// launcher's mask less the signals that no program should start blocked.
TEST(Faults, SignalStateOfTheOpener) {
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

}  // namespace
