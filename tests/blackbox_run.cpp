// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of a normal run: the bytes on both streams, the exit status,
// and everything the started opener receives (argument vector, standard
// input, shared output, descriptors, process relations, working directory,
// limits, environment).
#include "expect.hpp"
#include "launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

TEST(Run, StartsTheOpenerWithTheNullDeviceAndItsOwnOutputStreams) {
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

TEST(Run, ArgumentsAreIgnored) {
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
TEST(Run, DoesNotWaitForTheOpener) {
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

TEST(Run, OpenerWritesAfterTheBannerAtTheSharedFilePosition) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.env.push_back("QUORVALE_RECORD_STDOUT=opener out\n");
  o.env.push_back("QUORVALE_RECORD_STDERR=opener err\n");
  o.out = qv::Stream::file();
  o.err = qv::Stream::file();
  LaunchResult r = qv::launch(o);
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner + "opener out\n"));
  EXPECT_EQ(qv::quote(r.err), qv::quote("opener err\n"));
  r.out = qv::banner;  // the opener's own lines are not the launcher's
  r.err.clear();
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(qv::fdOf(r.openers[0], 1).pos, std::to_string(qv::banner.size()));
}

TEST(Run, TerminalOnStandardInputDoesNotReachTheOpener) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.in = qv::Stream::pty();
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(qv::fdOf(r.openers[0], 0).target, "/dev/null");
  EXPECT_EQ(r.openers[0].stdinRead, "eof");
}

TEST(Run, RemovedWorkingDirectoryDoesNotStopTheStart) {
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
TEST(Run, InheritedDescriptorsAndLimitsReachTheOpener) {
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

// The environment reaches the opener in order, less empty entries and less
// later entries whose name (the bytes before the first "=") came earlier.
TEST(Run, EnvironmentIsFilteredExactly) {
  struct Case {
    const char* what;
    std::vector<std::string> given;     // "$PATH" and "$REC" stand for the run's own
    std::vector<std::string> received;
  };
  const std::string longValue = "LONG=" + std::string(100000, 'v');
  const std::vector<Case> cases = {
      {"unchanged", {"$PATH", "A=1", "B=2", "$REC"}, {"$PATH", "A=1", "B=2", "$REC"}},
      {"order kept", {"Z=1", "$REC", "A=2", "$PATH", "M=3"}, {"Z=1", "$REC", "A=2", "$PATH", "M=3"}},
      {"empty entries dropped", {"", "$PATH", "", "", "A=1", "$REC", ""}, {"$PATH", "A=1", "$REC"}},
      {"later duplicates dropped",
       {"A=1", "$PATH", "B=x", "A=2", "$REC", "A=", "B=y"},
       {"A=1", "$PATH", "B=x", "$REC"}},
      {"empty value still names", {"A=", "A=1", "$PATH", "$REC"}, {"A=", "$PATH", "$REC"}},
      {"second PATH dropped",
       {"$PATH", "PATH=/nowhere", "$REC"},
       {"$PATH", "$REC"}},
      {"no = kept, each time",
       {"LONELY", "$PATH", "LONELY", "PATH", "$REC", "LONELY"},
       {"LONELY", "$PATH", "LONELY", "PATH", "$REC", "LONELY"}},
      {"leading = is the empty name", {"=x", "$PATH", "=y", "==", "$REC"}, {"=x", "$PATH", "$REC"}},
      {"names compared exactly",
       {"a=1", "A=2", "AB=3", "A=4", "A B=5", "A=B=6", "$PATH", "$REC"},
       {"a=1", "A=2", "AB=3", "A B=5", "$PATH", "$REC"}},
      {"any bytes",
       {"\xff\xfe=\x80\x81", "K=line\nbreak", "\xff\xfe=again", "K\xc3\xa9=\t", "$PATH", "$REC"},
       {"\xff\xfe=\x80\x81", "K=line\nbreak", "K\xc3\xa9=\t", "$PATH", "$REC"}},
      {"a very long value", {longValue, "$PATH", "LONG=short", "$REC"}, {longValue, "$PATH", "$REC"}},
  };
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto resolve = [&](std::vector<std::string> entries) {
      for (std::string& e : entries) {
        if (e == "$PATH") e = "PATH=" + box.path("bin");
        if (e == "$REC") e = box.recordEnv();
      }
      return entries;
    };
    LaunchOptions o = box.options("");
    o.env = resolve(c.given);
    const LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener);
    if (r.openers.size() == 1) {
      EXPECT_EQ(r.openers[0].env, resolve(c.received));
    }
  }
}

TEST(Run, ThousandsOfEnvironmentEntries) {
  auto&& [box, opener, o] = qv::OneOpener{};
  std::vector<std::string> expected = o.env;
  for (int i = 0; i < 4000; ++i) {
    const std::string name = std::string("V").append(std::to_string(i % 2500));
    const std::string entry = name + "=" + std::to_string(i);
    o.env.push_back(entry);
    if (i < 2500) expected.push_back(entry);
    if (i % 3 == 0) {
      o.env.push_back("");
      o.env.push_back("BARE" + std::to_string(i % 7));
      expected.push_back("BARE" + std::to_string(i % 7));
    }
  }
  o.env.push_back("PATH=/late");
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(r.openers[0].env.size(), expected.size());
  EXPECT_TRUE(r.openers[0].env == expected);
}

// Past 64 entries the opener's environment is copied into pages of their
// own: n pointers, the closing null pointer, then the filter's table of
// slots (4-byte, a power of two, at least 16 and 2n). Where the pointers and
// the table alone fill whole pages, the null pointer needs one more: a copy
// sized without it writes past its pages. The sizes where that happens
// follow from the pointer size and the page size (256, 512 and 1,024 entries
// on x86-64 with 4 KiB pages); the launcher gets exactly that many entries.
TEST(Run, EnvironmentsWhoseCopyFillsWholePages) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto slots = [](std::size_t n) {
    std::size_t count = 16;
    while (count < 2 * n) count *= 2;
    return count;
  };
  std::vector<std::size_t> sizes;
  for (std::size_t n = 65; sizes.size() < 3 && n <= (std::size_t{1} << 20); ++n) {
    if ((n * sizeof(char*) + slots(n) * sizeof(std::uint32_t)) % page == 0) sizes.push_back(n);
  }
  ASSERT_EQ(sizes.size(), 3U) << "no such sizes for pages of " << page << " bytes";
  for (const std::size_t n : sizes) {
    SCOPED_TRACE(std::to_string(n) + " environment entries");
    auto&& [box, opener, o] = qv::OneOpener{};
    while (o.env.size() < n) o.env.push_back(std::string("V").append(std::to_string(o.env.size())).append("=1"));
    const LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener);
    if (r.openers.size() == 1) {
      EXPECT_TRUE(r.openers[0].env == o.env) << "the opener's environment differs";
    }
  }
}

}  // namespace
