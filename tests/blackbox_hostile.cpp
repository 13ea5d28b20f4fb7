// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the launcher under start states an attacker or a broken
// session can hand it: output files at the file-size limit, O_PATH standard
// descriptors, names crafted to collide in the environment filter, a step
// of the child refused (a signal's reset, the dup3), a full pipe while poll() itself fails, the
// lookup under memory pressure, the guard's check refused, no report pipe to
// be had, a fake /proc, a stalled file system over /proc, a small stack
// limit, no memory for the opener's environment, a refused clone, a PATH
// entry at the length limit, and a tight data limit.
#include "expect.hpp"
#include "launch.hpp"
#include "needs.hpp"
#include "support/fnv_collisions.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#ifndef QUORVALE_SECCOMP_ERRNO_PATH
#error "QUORVALE_SECCOMP_ERRNO_PATH must name the built seccomp_errno helper"
#endif
#ifndef QUORVALE_FUSE_STALL_PATH
#error "QUORVALE_FUSE_STALL_PATH must name the built fuse_stall helper"
#endif

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using qv::Stream;

// A file already holding `size` bytes, opened for appending: every write to
// it lands past a file-size limit of `size`.
constexpr rlim_t kFileLimit = 1 << 20;  // room for the opener's own record file

Stream fileAtTheLimit(const Sandbox& box, const std::string& name) {
  return Stream::open(box.file(name, std::string(kFileLimit, 'x')), O_WRONLY | O_APPEND);
}

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A write past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the
// process. The banner is allowed to be lost; the run must go on, and the
// opener must still get SIGXFSZ at its default action.
TEST(Hostile, BannerPastTheFileSizeLimit) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.out = fileAtTheLimit(box, "out");
  o.limits = {{RLIMIT_FSIZE, {kFileLimit, RLIM_INFINITY}}};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 0));
  EXPECT_EQ(qv::quote(r.err), qv::quote("")) << r.describe();
  EXPECT_EQ(sizeOf(o.out.path), static_cast<off_t>(kFileLimit)) << "a write went past the limit";
  EXPECT_TRUE(r.killed.empty()) << r.describe();
  ASSERT_EQ(r.openers.size(), 1U) << r.describe();
  EXPECT_EQ(r.openers[0].argv, qv::openerArgv(opener));
  EXPECT_EQ(r.openers[0].sigIgn & qv::signalBit(SIGXFSZ), 0U) << "the opener starts with SIGXFSZ ignored";
  EXPECT_EQ(r.openers[0].sigBlk & qv::signalBit(SIGXFSZ), 0U) << "the opener starts with SIGXFSZ blocked";
}

// The error line that cannot be written is lost; the status stays 1.
TEST(Hostile, ErrorLinePastTheFileSizeLimit) {
  Sandbox box;
  box.dir("bin");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.err = fileAtTheLimit(box, "err");
  o.limits = {{RLIMIT_FSIZE, {kFileLimit, RLIM_INFINITY}}};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  EXPECT_EQ(sizeOf(o.err.path), static_cast<off_t>(kFileLimit)) << "a write went past the limit";
  qv::expectNothingStarted(r);
}

#if QUORVALE_STATIC_LAUNCHER
// The start-up guard's diagnostic that cannot be written is lost; the status
// stays 2. (One descriptor allowed: the null device cannot fill descriptor 1.)
TEST(Hostile, GuardDiagnosticPastTheFileSizeLimit) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.out = Stream::closed();
  o.err = fileAtTheLimit(box, "err");
  o.limits = {{RLIMIT_FSIZE, {kFileLimit, RLIM_INFINITY}}, {RLIMIT_NOFILE, {1, 1}}};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 2));
  EXPECT_EQ(sizeOf(o.err.path), static_cast<off_t>(kFileLimit)) << "a write went past the limit";
  qv::expectNothingStarted(r);
}
#endif

// An O_PATH descriptor is open, though it can be neither read nor written
// nor polled: the guard must leave it alone. A banner written to it is lost,
// and the opener inherits it as it is.
TEST(Hostile, OPathStandardDescriptorsAreOpen) {
  struct Case {
    const char* what;
    bool oPath[3];
  };
  const std::vector<Case> cases = {
      {"standard input", {true, false, false}},
      {"standard output", {false, true, false}},
      {"standard error", {false, false, true}},
      {"all three", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = box.opener("bin", "xdg-open");
    const std::string target = box.file("target", "");
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    Stream* streams[3] = {&o.in, &o.out, &o.err};
    for (int fd = 0; fd < 3; ++fd) {
      if (c.oPath[fd]) *streams[fd] = Stream::open(target, O_PATH);
    }
    const LaunchResult r = qv::launch(o);
    EXPECT_TRUE(qv::exitedWith(r, 0));
    EXPECT_EQ(qv::quote(r.out), qv::quote(c.oPath[1] ? "" : qv::banner)) << r.describe();
    EXPECT_EQ(qv::quote(r.err), qv::quote("")) << r.describe();
    EXPECT_EQ(qv::readFile(target), "") << "something was written through an O_PATH descriptor";
    if (r.openers.size() != 1) {
      ADD_FAILURE() << "not exactly one opener\n" << r.describe();
      continue;
    }
    const qv::Record& rec = r.openers[0];
    EXPECT_EQ(rec.argv, qv::openerArgv(opener));
    EXPECT_EQ(qv::fdOf(rec, 0).target, "/dev/null");
    for (int fd = 1; fd <= 2; ++fd) {
      const qv::FdRecord got = qv::fdOf(rec, fd);
      EXPECT_EQ(got.dev, r.streamDev[fd]) << fd;
      EXPECT_EQ(got.ino, r.streamIno[fd]) << fd;
      EXPECT_EQ((got.statusFlags & O_PATH) != 0, c.oPath[fd]) << fd;
    }
  }
}

// 100,000 names that all land on one slot of the filter's table, with
// repeats: the launcher must still start the opener with the first of each
// name, in order, and spend on them not much more processor time than on
// as many ordinary names of the same length, run beside them. The
// launcher's own CPU time is compared, not wall time, and the fastest of a
// few runs of each: a shared machine stretches wall time, and a single run
// can meet a cold cache. A probe sequence that grows with each name takes
// thousands of times as long as the ordinary names; the bounded one with its
// sorting fallback, a few times.
TEST(Hostile, EnvironmentOfNamesCraftedToCollide) {
  const std::size_t n = 100000;
  const std::vector<std::string> names = qv::collidingNames(n);
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  struct Run {
    const char* what;
    LaunchOptions options;
    std::vector<std::string> expected;
    std::chrono::microseconds fastest = std::chrono::microseconds::max();
  };
  Run runs[2] = {{"crafted to collide", box.options("PATH=" + box.path("bin")), {}},
                 {"ordinary", box.options("PATH=" + box.path("bin")), {}}};
  for (Run& run : runs) {
    LaunchOptions& o = run.options;
    run.expected = o.env;
    const bool crafted = &run == &runs[0];
    auto name = [&](std::size_t i) {
      if (crafted) return names[i];
      const std::string digits = std::to_string(i);  // the same length: "R", zeros, digits
      std::string ordinary(names[i].size() - digits.size(), '0');
      ordinary[0] = 'R';
      return ordinary.append(digits);
    };
    for (std::size_t i = 0; i < n; ++i) {
      o.env.push_back(name(i).append("=1"));
      run.expected.push_back(o.env.back());
      if (i % 50 == 49) o.env.push_back(name(i / 2).append("=2"));
    }
    // Room for the whole block: the kernel allows a quarter of the stack limit.
    o.limits = {{RLIMIT_STACK, {64 << 20, 64 << 20}}};
    o.timeout = std::chrono::milliseconds(120000);  // long enough to measure a slow launcher
  }
  for (int round = 0; round < 3; ++round) {
    for (Run& run : runs) {
      SCOPED_TRACE(run.what);
      const LaunchResult r = qv::launch(run.options);
      ASSERT_TRUE(r.setupError.empty()) << r.describe();
      ASSERT_FALSE(r.timedOut);
      EXPECT_TRUE(qv::exitedWith(r, 0));
      EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
      EXPECT_EQ(qv::quote(r.err), qv::quote(""));
      ASSERT_EQ(r.openers.size(), 1U) << r.describe();
      EXPECT_EQ(r.openers[0].argv, qv::openerArgv(opener));
      EXPECT_EQ(r.openers[0].env.size(), run.expected.size());
      EXPECT_TRUE(r.openers[0].env == run.expected) << "the opener's environment differs";
      run.fastest = std::min(run.fastest, r.launcherCpu);
    }
  }
  const double ratio = static_cast<double>(runs[0].fastest.count()) /
                       static_cast<double>(std::max<long long>(1, runs[1].fastest.count()));
  std::printf("launcher's CPU time with %zu environment names: crafted to collide %lld us, ordinary %lld us, "
              "ratio %.2f\n",
              n, static_cast<long long>(runs[0].fastest.count()), static_cast<long long>(runs[1].fastest.count()),
              ratio);
  EXPECT_LT(ratio, 20.0) << "colliding names make the launcher slow";
}

// Each step of the child is checked like any other call: when the system
// refuses one, the start fails with that error and no opener runs half set
// up (with a signal still ignored, or on the launcher's own standard
// input). Only the one call is refused, so the rest of the process (a
// sanitizer's runtime included) is untouched: the change of SIGUSR1, or
// every dup3, which only the child makes.
TEST(Hostile, RefusedStepInTheChildIsReported) {
  const struct {
    const char* what;
    std::vector<int> ignored;
    std::string refused;
  } cases[] = {
      {"resetting an ignored signal", {SIGUSR1}, "rt_sigaction:" + std::to_string(SIGUSR1)},
      {"moving the null device onto standard input", {}, "dup3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    o.ignoredSignals = c.ignored;
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "EPERM", c.refused};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 1));
    EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
    EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + opener + ": operation not permitted\n"));
    qv::expectNothingStarted(r);
  }
}

// A full non-blocking pipe on standard output must be waited out even when
// poll() cannot be used; the harness starts draining it after 500 ms. The
// wait stands in for poll's: a short sleep per try, never a loop that
// retries the write at once and burns the processor while it waits.
TEST(Hostile, FullPipeWhilePollFails) {
  {
    SCOPED_TRACE("poll and ppoll refused by a seccomp filter");
    auto&& [box, opener, o] = qv::OneOpener{};
    o.out = Stream::fullPipe(std::chrono::milliseconds(500));
#ifdef SYS_poll
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "EPERM", "poll,ppoll"};
#else
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "EPERM", "ppoll"};
#endif
    const LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener);
    qv::expectWaitedForRoom(r, std::chrono::milliseconds(500));
    ASSERT_EQ(r.openers.size(), 1U);
    EXPECT_NE(qv::fdOf(r.openers[0], 1).statusFlags & O_NONBLOCK, 0) << "O_NONBLOCK was cleared";
  }
#if QUORVALE_STATIC_LAUNCHER
  {
    // poll() with one descriptor fails with EINVAL when none is allowed; the
    // opener's standard input cannot be opened either.
    SCOPED_TRACE("no descriptors allowed");
    auto&& [box, opener, o] = qv::OneOpener{};
    o.out = Stream::fullPipe();
    o.limits = {{RLIMIT_NOFILE, {0, 0}}};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 1));
    EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner)) << r.describe();
    EXPECT_EQ(qv::quote(r.err), qv::quote("error: open /dev/null: too many open files\n"));
    qv::expectNothingStarted(r);
  }
#endif
}

#if QUORVALE_STATIC_LAUNCHER
// An entry of PATH that the lookup cannot examine must not be passed over as
// if it held nothing. The entry holding xdg-open is far longer than any
// scratch on the stack (an absolute directory padded with "./"); under a data
// limit just above what the launcher needs to run, no heap memory can be had
// for it. A gio elsewhere on PATH must not win over that xdg-open. The
// recorder lifts the limit for itself, so that it can write its record.
// (A sanitizer's runtime cannot start under such a limit at all.)
TEST(Hostile, LookupUnderMemoryPressureDoesNotSkipAnEntry) {
  Sandbox box;
  const std::string xdgOpen = box.opener("bin", "xdg-open");
  box.opener("other", "gio");
  std::string padded = box.root() + "/";
  for (int i = 0; i < 50000; ++i) padded += "./";
  padded += "bin";
  const std::string other = box.path("other");

  auto run = [&](const std::string& path, rlim_t dataLimit) {
    LaunchOptions o = box.options("PATH=" + path);
    o.env.push_back("QUORVALE_RECORD_LIFT_DATA=1");
    if (dataLimit != RLIM_INFINITY) o.limits = {{RLIMIT_DATA, {dataLimit, RLIM_INFINITY}}};
    return qv::launch(o);
  };
  auto startedOpener = [](const LaunchResult& r) {
    return r.exited() && r.exitCode() == 0 && r.openers.size() == 1 && r.killed.empty();
  };

  // The smallest data limits (to 4 KiB) under which, through a short PATH,
  // the launcher runs and starts an opener (which may not get far), and the
  // opener records itself as well. The larger one is used: the less room it
  // leaves the launcher beyond its own needs, the sharper the test.
  const std::string shortPath = box.path("bin") + ":" + other;
  auto smallest = [&](auto ok) -> rlim_t {
    rlim_t low = 0, high = 4 << 20;
    if (!ok(run(shortPath, high))) return RLIM_INFINITY;
    while (high - low > 4096) {
      const rlim_t mid = (low + high) / 2 / 4096 * 4096;
      (ok(run(shortPath, mid)) ? high : low) = mid;
    }
    return high;
  };
  const rlim_t launcherNeeds = smallest([](const LaunchResult& r) {
    return r.exited() && r.exitCode() == 0 && r.out == qv::banner && r.killed.empty();
  });
  const rlim_t bothNeed = smallest(startedOpener);
  ASSERT_NE(bothNeed, RLIM_INFINITY) << "no run under a 4 MiB data limit";
  const rlim_t limit = std::max(launcherNeeds, bothNeed) + 4096;
  std::printf("data limit for the lookup under memory pressure: %llu KiB (the launcher alone needs %llu KiB)\n",
              static_cast<unsigned long long>(limit / 1024), static_cast<unsigned long long>(launcherNeeds / 1024));
  qv::expectStarted(run(shortPath, limit), xdgOpen);

  for (const bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "tight data limit" : "no data limit");
    const rlim_t data = tight ? limit : RLIM_INFINITY;
    {
      SCOPED_TRACE("the long entry first, gio in a later one");
      qv::expectStarted(run(padded + ":" + other, data), xdgOpen);
    }
    {
      SCOPED_TRACE("gio's entry first (no xdg-open there), then the long entry");
      qv::expectStarted(run(other + ":" + padded, data), xdgOpen);
    }
  }
}
#endif

// The guard asks whether each standard descriptor is open. When that
// question itself is refused (anything but "not open"), nothing can be
// known about the descriptor: the launcher stops with status 2 and says so,
// and neither writes its banner nor takes the descriptor for closed.
TEST(Hostile, GuardCannotCheckADescriptor) {
  struct Case {
    int fd;
    const char* error;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "EPERM", "operation not permitted"},
      {1, "ENOMEM", "cannot allocate memory"},
      {2, "ENOSYS", "function not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("descriptor " + std::to_string(c.fd) + ", " + c.error);
    auto&& [box, opener, o] = qv::OneOpener{};
    // Only the question about this one descriptor is refused.
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, c.error, "fcntl:" + std::to_string(c.fd)};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 2));
    EXPECT_EQ(qv::quote(r.out), qv::quote("")) << "the banner came before the guard";
    EXPECT_EQ(qv::quote(r.err), qv::quote("quorvale: standard descriptor " + std::to_string(c.fd) +
                                          " cannot be checked: " + c.text + "\n"));
    qv::expectNothingStarted(r);
  }
}

// The pipe that carries the child's report is a help, not a need: whatever
// refuses it (a sandbox, memory, an old kernel), the start goes on, and a
// child's failure still comes back, through the borrowed memory.
TEST(Hostile, NoReportPipeToBeHad) {
#ifdef SYS_pipe
  const std::string refused = "pipe2,pipe";  // a C library may fall back from pipe2 to pipe
#else
  const std::string refused = "pipe2";
#endif
  for (const char* error : {"EPERM", "ENOMEM", "ENOSYS"}) {
    SCOPED_TRACE(error);
    {
      SCOPED_TRACE("an opener that runs");
      auto&& [box, opener, o] = qv::OneOpener{};
      o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, error, refused};
      qv::expectStarted(qv::launch(o), opener);
    }
    {
      SCOPED_TRACE("an opener that cannot be executed");
      Sandbox box;
      const std::string opener = box.file("bin/xdg-open", "not a program\n", 0755);
      box.opener("bin", "gio");
      LaunchOptions o = box.options("PATH=" + box.path("bin"));
      o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, error, refused};
      const LaunchResult r = qv::launch(o);
      ASSERT_TRUE(r.setupError.empty()) << r.describe();
      EXPECT_TRUE(qv::exitedWith(r, 1));
      EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
      EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + opener + ": exec format error\n"));
      qv::expectNothingStarted(r);
    }
  }
}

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
#if QUORVALE_STATIC_LAUNCHER
TEST(Hostile, FakeProcSelfIsNotBelieved) {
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

#if QUORVALE_STATIC_LAUNCHER
// A FUSE file system over /proc whose server answers nothing but INIT: any
// lookup there waits until the server goes. The launcher looks nothing up
// under /proc, so it starts the opener all the same instead of waiting for
// ever on its child. The opener, a script that needs no /proc, ends the
// server and writes its arguments down.
TEST(Hostile, StalledFileSystemOverProc) {
  QV_NEED(qv::missingMountNamespace());
  Sandbox box;
  std::string device;
  QV_NEED(qv::missingFuse(box, device));
  const std::string pidFile = box.path("server.pid");
  const std::string opener = box.file(
      "bin/xdg-open", "#!/bin/sh\nread server <" + pidFile + "\nkill \"$server\"\nprintf '%s\\n' \"$0\" \"$@\" >" +
                          box.path("argv") + "\n",
      0755);
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.wrapper = qv::inMountNamespace("exec \"$@\"");
  o.wrapper.insert(o.wrapper.end(), {QUORVALE_FUSE_STALL_PATH, "-d", device, "/proc", pidFile});
  o.timeout = std::chrono::milliseconds(5000);
  const LaunchResult r = qv::launch(o);
  EXPECT_FALSE(r.timedOut) << "the launcher hung on /proc";
  qv::expectCleanRun(r);
  EXPECT_EQ(qv::readFile(box.path("argv")), opener + "\n" + qv::homeURL + "\n");
}

// The launcher runs under stack limits as small as a shell script runs
// under: its own frames and the child's stack fit in a few pages. The
// opener is such a script (the recorder, a C++ program, needs more). (A
// sanitizer's runtime needs far more.)
TEST(Hostile, SmallStackLimit) {
  for (const rlim_t kib : {16, 20, 24, 32, 40, 44}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB of stack");
    Sandbox box;
    const std::string opener =
        box.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >" + box.path("argv") + "\n", 0755);
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.limits = {{RLIMIT_STACK, {kib << 10, RLIM_INFINITY}}};
    const LaunchResult r = qv::launch(o);
    qv::expectCleanRun(r);
    ASSERT_EQ(r.orphans.size(), 1U) << r.describe();
    EXPECT_EQ(r.orphans[0].status, 0) << r.describe();
    EXPECT_EQ(qv::readFile(box.path("argv")), opener + "\n" + qv::homeURL + "\n");
  }
}

// More than 64 environment entries need pages of their own for the opener's
// copy. When none can be had, the start fails with that reason, and no later
// candidate is tried in its place.
TEST(Hostile, NoMemoryForTheOpenersEnvironment) {
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  box.opener("bin", "gio");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  for (int i = 0; i < 100; ++i) o.env.push_back(std::string("V").append(std::to_string(i)).append("=x"));
  o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "ENOMEM", "mmap"};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + opener + ": cannot allocate memory\n"));
  qv::expectNothingStarted(r);
}
#endif

// A child that cannot be created is reported with the system's own reason.
TEST(Hostile, RefusedCloneIsReportedWithItsReason) {
  const struct {
    const char* error;
    const char* text;
  } cases[] = {{"EPERM", "operation not permitted"}, {"ENOMEM", "cannot allocate memory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto&& [box, opener, o] = qv::OneOpener{};
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, c.error, "clone,clone3"};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 1));
    EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + opener + ": " + c.text + "\n"));
    qv::expectNothingStarted(r);
  }
}

// A clean absolute PATH entry at the edge of what a path may hold (PATH_MAX,
// 4,096 bytes with the terminating NUL): "/xdg-open" and the NUL fit after
// 4,086 bytes, not after one byte more. A path one byte too long is no match,
// and the walk goes on to the next entry; nothing may be written past the
// room for it (in the launcher, the next object in memory).
TEST(Hostile, PathEntryAtTheLengthLimit) {
  constexpr std::size_t pathMax = 4096;
  const std::string name = "xdg-open";
  for (const std::size_t extra : {0, 1}) {
    SCOPED_TRACE(extra == 0 ? "the longest entry that fits" : "one byte more");
    Sandbox box;
    const std::size_t entryLength = pathMax - name.size() - 2 + extra;
    std::string entry = box.root();
    while (entry.size() < entryLength) {
      entry += '/';
      entry.append(std::min<std::size_t>(200, std::max<std::size_t>(entryLength - entry.size(), 1)), 'd');
    }
    entry.resize(entryLength);
    ASSERT_NE(entry.back(), '/');
    // One byte more cannot even be created; it needs not exist to be tried.
    const std::string xdgOpen = extra == 0 ? box.opener(entry.substr(box.root().size() + 1), name) : "";
    const std::string gio = box.opener("later", "gio");
    qv::expectStarted(qv::launch(box.options("PATH=" + entry + ":" + box.path("later"))),
                      extra == 0 ? xdgOpen : gio);
  }
}

#if QUORVALE_STATIC_LAUNCHER
// Static data counts against the data limit when the kernel sets up the
// program, whether it is ever touched or not: a launcher with large static
// arrays is killed during exec, before its banner. Under a data limit that a
// shell script still runs under, the launcher must run and start one. (A
// sanitizer's runtime cannot start under such a limit at all.)
TEST(Hostile, TightDataLimit) {
  constexpr rlim_t kDataLimit = 256 << 10;
  Sandbox box;
  const std::string opener =
      box.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >" + box.path("argv") + "\n", 0755);
  {
    SCOPED_TRACE("the limit is not too tight for the opener itself");
    LaunchOptions o = box.options("");
    o.launcher = "/bin/sh";
    o.args = {opener, "calibration"};
    o.limits = {{RLIMIT_DATA, {kDataLimit, RLIM_INFINITY}}};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    ASSERT_TRUE(qv::exitedWith(r, 0));
    ASSERT_EQ(qv::readFile(box.path("argv")), opener + "\ncalibration\n");
    std::remove(box.path("argv").c_str());
  }
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.limits = {{RLIMIT_DATA, {kDataLimit, RLIM_INFINITY}}};
  const LaunchResult r = qv::launch(o);
  qv::expectCleanRun(r);
  ASSERT_EQ(r.orphans.size(), 1U) << r.describe();
  EXPECT_EQ(qv::readFile(box.path("argv")), opener + "\n" + qv::homeURL + "\n");
}
#endif

}  // namespace
