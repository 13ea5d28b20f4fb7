// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the start of the opener and its failures: what the
// started opener receives (argument vector, standard input, descriptors,
// limits, working directory, process relations), that the launcher does
// not wait, a stalled file system over /proc, the error line of a failed
// start (a file that cannot be run, a step of the child refused, no report
// pipe, a refused clone, the process limit), small stack and data limits,
// and the static launcher with no program interpreter.
#include "expect.hpp"
#include "faults.hpp"
#include "launch.hpp"
#include "needs.hpp"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef QUORVALE_FUSE_STALL_PATH
#error "QUORVALE_FUSE_STALL_PATH must name the built fuse_stall helper"
#endif

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using qv::Stream;

TEST(Start, StartsTheOpenerWithTheNullDeviceAndItsOwnOutputStreams) {
  auto&& [box, opener, o] = qv::OneOpener{};
  // Standard input is a pipe nobody writes to: had the launcher passed on its
  // own, the opener's first read would wait instead of ending at once.
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  if (r.openers.size() != 1) return;
  const qv::Record& rec = r.openers[0];

  EXPECT_EQ(rec.exe, opener);
  EXPECT_EQ(rec.stdinRead, "eof");
  EXPECT_EQ(rec.stdinRdev, makedev(1, 3)) << "standard input is not the null device";
  ASSERT_EQ(rec.fds.count(0), 1U);
  EXPECT_EQ(qv::fdOf(rec, 0).target, "/dev/null");
  EXPECT_EQ(qv::fdOf(rec, 0).statusFlags & (O_ACCMODE | O_NONBLOCK), O_RDONLY);

  // Descriptors 1 and 2 are the launcher's very pipes, not copies.
  for (int fd = 1; fd <= 2; ++fd) {
    ASSERT_EQ(rec.fds.count(fd), 1U) << fd;
    EXPECT_EQ(qv::fdOf(rec, fd).dev, r.streamDev[fd]) << fd;
    EXPECT_EQ(qv::fdOf(rec, fd).ino, r.streamIno[fd]) << fd;
    EXPECT_EQ(qv::fdOf(rec, fd).fdFlags & FD_CLOEXEC, 0) << fd;
  }
  std::set<int> open;
  for (const auto& entry : rec.fds) open.insert(entry.first);
  EXPECT_EQ(open, (std::set<int>{0, 1, 2})) << "descriptors of the launcher leaked into the opener";

  // Same process group and session; a direct child (reparented to the test
  // process once the launcher has ended).
  EXPECT_EQ(rec.pgid, getpgrp());
  EXPECT_EQ(rec.sid, getsid(0));
  EXPECT_TRUE(rec.ppid == r.pid || rec.ppid == getpid()) << "parent " << rec.ppid;
  EXPECT_EQ(rec.cwd, box.root());
  EXPECT_EQ(rec.sigIgn, 0U);
  EXPECT_EQ(rec.sigBlk, 0U);
  EXPECT_EQ(rec.env, o.env);
  ASSERT_EQ(r.orphans.size(), 1U);
  EXPECT_EQ(WEXITSTATUS(r.orphans[0].status), 0);
}

TEST(Start, ArgumentsAreIgnored) {
  Sandbox box;
  const std::string opener = box.opener("bin", "gio");
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back("--arg" + std::to_string(i));
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"--version"},
      {""},
      {"https://example.org", "firefox"},
      {"-", "--", "\xff\xfe", "a b", "$(touch x)"},
      many,
  };
  for (const auto& args : cases) {
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.args = args;
    const LaunchResult r = qv::launch(o);
    SCOPED_TRACE(args.empty() ? std::string("no arguments") : qv::quote(args[0]));
    qv::expectStarted(r, opener);
  }
}

// The launcher ends right after the start: it neither waits for the opener
// nor is held up by it keeping the output pipes open. The opener stays
// alive for a minute after writing its record, and the harness kills it once
// the launcher has ended and the record is there: an ending seen in that
// order shows it, however slow a busy machine makes the run. A launcher that
// waited would be killed at the harness's timeout instead.
TEST(Start, DoesNotWaitForTheOpener) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.env.push_back("QUORVALE_RECORD_SLEEP_MS=60000");
  o.openerTimeout = std::chrono::milliseconds(30000);  // room for a slow record; stopWhen ends it sooner
  o.stopWhen = [&box] {
    for (const auto& e : std::filesystem::directory_iterator(box.recordDir())) {
      if (e.path().filename().string().rfind("record.", 0) == 0) return true;
    }
    return false;
  };
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_FALSE(r.timedOut) << "the launcher waited for its opener";
  EXPECT_TRUE(qv::exitedWith(r, 0));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  EXPECT_EQ(qv::quote(r.err), qv::quote(""));
  ASSERT_EQ(r.openers.size(), 1U) << r.describe();
  EXPECT_EQ(r.openers[0].argv, qv::openerArgv(opener));
  ASSERT_EQ(r.orphans.size(), 1U) << r.describe();
  EXPECT_EQ(r.orphans[0].pid, r.openers[0].pid);
  EXPECT_TRUE(WIFSIGNALED(r.orphans[0].status) && WTERMSIG(r.orphans[0].status) == SIGKILL)
      << "the opener ended before the launcher did: " << r.describe();
  EXPECT_EQ(r.killed, std::vector<pid_t>{r.openers[0].pid});
}

TEST(Start, TerminalOnStandardInputDoesNotReachTheOpener) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.in = qv::Stream::pty();
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(qv::fdOf(r.openers[0], 0).target, "/dev/null");
  EXPECT_EQ(r.openers[0].stdinRead, "eof");
}

TEST(Start, RemovedWorkingDirectoryDoesNotStopTheStart) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.cwd = box.dir("gone");
  o.removeCwd = true;
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(r.openers[0].cwdLink, box.path("gone") + " (deleted)");
}

// Inherited descriptors above 2 pass through unchanged unless close-on-exec;
// the open-files limit reaches the opener as the launcher got it.
TEST(Start, InheritedDescriptorsAndLimitsReachTheOpener) {
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  const std::string five = box.file("five", "");
  const std::string six = box.file("six", "");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.extraFds = {{5, five, O_WRONLY | O_APPEND, false}, {6, six, O_RDONLY, true}};
  o.limits = {{RLIMIT_NOFILE, {64, 128}}};
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  const qv::Record& rec = r.openers[0];
  std::set<int> open;
  for (const auto& entry : rec.fds) open.insert(entry.first);
  EXPECT_EQ(open, (std::set<int>{0, 1, 2, 5}));
  ASSERT_EQ(rec.fds.count(5), 1U);
  EXPECT_EQ(qv::fdOf(rec, 5).target, five);
  EXPECT_EQ(qv::fdOf(rec, 5).statusFlags & (O_ACCMODE | O_APPEND), O_WRONLY | O_APPEND);
  EXPECT_EQ(rec.nofileCur, 64U);
  EXPECT_EQ(rec.nofileMax, 128U);
}

#if QUORVALE_STATIC_LAUNCHER
// A FUSE file system over /proc whose server answers nothing but INIT: any
// lookup there waits until the server goes. The launcher looks nothing up
// under /proc, so it starts the opener all the same instead of waiting for
// ever on its child. The opener, a script that needs no /proc, ends the
// server and writes its arguments down.
TEST(Start, StalledFileSystemOverProc) {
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

#endif

// A found opener that cannot be executed ends the run: the next candidate is
// not tried, and nothing re-runs the file through a shell (which would have
// created the marker).
TEST(Start, StartFailureNamesThePathAndTheSystemError) {
  struct Case {
    const char* what;
    std::string content;  // "{marker}" and "{root}" expanded
    std::string text;
    bool sigchldIgnored;
  };
  const std::vector<Case> cases = {
      {"shell commands without an interpreter line", "touch {marker}\n", "exec format error", false},
      {"an empty file", "", "exec format error", false},
      {"the same with SIGCHLD ignored", "touch {marker}\n", "exec format error", true},
      {"a missing interpreter", "#!{root}/no-such-interpreter\ntouch {marker}\n", "no such file or directory",
       false},
      {"an interpreter that is a directory", "#!{root}\ntouch {marker}\n", "permission denied", false},
      {"an interpreter that is a symbolic-link loop", "#!{root}/loop\ntouch {marker}\n",
       "too many levels of symbolic links", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.symlink("loop", "loop");
    const std::string marker = box.path("a shell ran me");
    std::string content = qv::expand(c.content, box);
    if (const std::size_t at = content.find("{marker}"); at != std::string::npos) {
      content.replace(at, 8, "'" + marker + "'");
    }
    const std::string bad = box.file("dir with space/xdg-open", content, 0755);
    box.opener("later", "gio");
    LaunchOptions o = box.options("PATH=" + box.path("dir with space") + ":" + box.path("later"));
    if (c.sigchldIgnored) o.ignoredSignals = {SIGCHLD};
    const LaunchResult r = qv::launch(o);
    qv::expectErrorLine(r, "error: fork/exec " + bad + ": " + c.text + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the file was run by a shell";
  }
}

// Each step of the child is checked like any other call: when the system
// refuses one, the start fails with that error and no opener runs half set
// up (with a signal still ignored, or on the launcher's own standard
// input). Only the one call is refused, so the rest of the process (a
// sanitizer's runtime included) is untouched: the change of SIGUSR1, or
// every dup3, which only the child makes.
TEST(Start, RefusedStepInTheChildIsReported) {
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
    qv::expectErrorLine(r, "error: fork/exec " + opener + ": operation not permitted\n");
  }
}

// The pipe that carries the child's report is a help, not a need: whatever
// refuses it (a sandbox, memory, an old kernel), the start goes on, and a
// child's failure still comes back, through the borrowed memory.
TEST(Start, NoReportPipeToBeHad) {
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
      qv::expectErrorLine(r, "error: fork/exec " + opener + ": exec format error\n");
    }
  }
}

// A child that cannot be created is reported with the system's own reason.
TEST(Start, RefusedCloneIsReportedWithItsReason) {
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

TEST(Start, ProcessLimitReached) {
  QV_NEED(qv::missingOtherUsers());
  auto&& [box, opener, o] = qv::OneOpener{};
  // A user of its own, so that no other process counts against the limit.
  o.uid = 40000 + static_cast<uid_t>(getpid() % 20000);
  o.gid = *o.uid;
  o.groups = std::vector<gid_t>{};
  o.limits = {{RLIMIT_NPROC, {1, 1}}};
  qv::expectErrorLine(qv::launch(o), "error: fork/exec " + opener + ": resource temporarily unavailable\n");
}

#if QUORVALE_STATIC_LAUNCHER
// The launcher runs under stack limits as small as a shell script runs
// under: its own frames and the child's stack fit in a few pages. The
// opener is such a script (the recorder, a C++ program, needs more). (A
// sanitizer's runtime needs far more.)
TEST(Start, SmallStackLimit) {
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

// Static data counts against the data limit when the kernel sets up the
// program, whether it is ever touched or not: a launcher with large static
// arrays is killed during exec, before its banner. Under a data limit that a
// shell script still runs under, the launcher must run and start one. (A
// sanitizer's runtime cannot start under such a limit at all.)
TEST(Start, TightDataLimit) {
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

TEST(Start, LauncherHasNoProgramInterpreter) {
  const std::string elf = qv::readFile(qv::launcherPath());
  ASSERT_GE(elf.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  ASSERT_LE(header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr), elf.size());
  int loads = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, elf.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof ph);
    EXPECT_NE(ph.p_type, static_cast<Elf64_Word>(PT_INTERP)) << "the launcher needs a dynamic loader";
    loads += ph.p_type == PT_LOAD;
  }
  EXPECT_GT(loads, 0);
}

#endif

}  // namespace
