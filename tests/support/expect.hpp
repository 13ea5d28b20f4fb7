// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The launcher's fixed output texts, the setup most runs share, and the
// checks that most black-box tests share: the exit status, "started exactly
// this opener", "started nothing" and "wrote this error line".
#pragma once

#include "launch.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#ifndef QUORVALE_HOME_URL
#define QUORVALE_HOME_URL "https://quorvale.com"
#endif

namespace qv {

inline const std::string homeURL = QUORVALE_HOME_URL;
inline const std::string banner = "Quorvale launcher \xE2\x80\x94 opening " + homeURL + "\n";
inline const std::string noOpenerLine =
    "error: no browser opener found (tried xdg-open and common browsers)\n";

// Replaces every "{root}" in `text` with the sandbox's root.
inline std::string expand(const std::string& text, const Sandbox& box) {
  std::string out = text;
  for (std::size_t at; (at = out.find("{root}")) != std::string::npos;) {
    out.replace(at, 6, box.root());
  }
  return out;
}

// Descriptor `fd` of an opener's record; a failure (and an empty record)
// when the opener did not have it open.
inline FdRecord fdOf(const Record& rec, int fd) {
  const auto it = rec.fds.find(fd);
  if (it != rec.fds.end()) return it->second;
  ADD_FAILURE() << "the opener has no descriptor " << fd;
  return FdRecord{};
}

// The argument vector an opener at `path` is started with: gio needs "open"
// before the address, every other opener takes the address alone.
inline std::vector<std::string> openerArgv(const std::string& path) {
  const bool gio = path.size() >= 4 && path.compare(path.size() - 4, 4, "/gio") == 0;
  if (gio) return {path, "open", homeURL};
  return {path, homeURL};
}

// The setup most runs share: a fresh sandbox with a stand-in opener
// bin/xdg-open (its absolute path in `opener`), and options whose PATH names
// bin alone. Taken apart where it is used, so that the test reads as if it
// had written the three lines out:
//   auto&& [box, opener, o] = qv::OneOpener{};
struct OneOpener {
  Sandbox box;
  std::string opener = box.opener("bin", "xdg-open");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
};
// The launcher ended by exit(code); for EXPECT_TRUE and ASSERT_TRUE, with
// the run's summary when it did not.
inline ::testing::AssertionResult exitedWith(const LaunchResult& r, int code) {
  if (r.exited() && r.exitCode() == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected exit status " << code << ", got " << r.describe();
}
inline ::testing::AssertionResult exitedWith(const SpawnResult& r, int code) {
  if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected exit status " << code << ", got " << r.describe();
}
// What the launcher itself shows in a normal run: status 0, the banner
// alone, and no process left running past the deadline.
inline void expectCleanRun(const LaunchResult& r) {
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(exitedWith(r, 0));
  EXPECT_TRUE(r.killed.empty()) << r.describe();
  EXPECT_EQ(quote(r.out), quote(banner)) << r.describe();
  EXPECT_EQ(quote(r.err), quote("")) << r.describe();
}

// A run whose standard output was a full pipe that the harness began to
// drain `drainAfter` after the start: the launcher waited for room, and the
// wait was not a loop that retries the write at once. Write calls are
// counted, not timed: a wait (poll, or the fallback's sleep of a
// millisecond a try) makes at most one or so a millisecond, a retrying loop
// hundreds even when a busy machine gives it a fraction of a processor,
// while its CPU time would shrink with that fraction.
inline void expectWaitedForRoom(const LaunchResult& r, std::chrono::milliseconds drainAfter) {
  EXPECT_GE(r.drainedAfter.count(), drainAfter.count());
  EXPECT_GE(r.launcherEndedAfter.count(), r.drainedAfter.count()) << "did not wait for room";
  ASSERT_GE(r.launcherWrites, 0) << "the launcher's write calls could not be counted (/proc/PID/io)";
  std::printf("waited %lld ms for room with %lld write calls\n", static_cast<long long>(r.launcherEndedAfter.count()),
              r.launcherWrites);
  EXPECT_LE(r.launcherWrites, 2 * static_cast<long long>(r.launcherEndedAfter.count()) + 16)
      << "the launcher retried the write without waiting";
}

// A normal run that started exactly one opener, `path`, on the home page.
// `sigchldIgnored`: the launcher started with SIGCHLD ignored, so the kernel
// reaps an opener that ends before the launcher does, and it may never
// reach the test process as an orphan.
inline void expectStarted(const LaunchResult& r, const std::string& path, bool sigchldIgnored = false) {
  expectCleanRun(r);
  ASSERT_EQ(r.openers.size(), 1U) << r.describe();
  EXPECT_EQ(r.openers[0].argv, openerArgv(path)) << r.describe();
  if (sigchldIgnored && r.orphans.empty()) return;
  ASSERT_EQ(r.orphans.size(), 1U) << r.describe();
  EXPECT_EQ(r.orphans[0].pid, r.openers[0].pid) << r.describe();
}

// Nothing was started, and nothing defunct was left: a failed child that the
// launcher did not reap would turn up here as an orphan.
inline void expectNothingStarted(const LaunchResult& r) {
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(r.openers.empty()) << r.describe();
  EXPECT_TRUE(r.orphans.empty()) << r.describe();
  EXPECT_TRUE(r.killed.empty()) << r.describe();
}

// A run that ended with status 1 after the banner and one error line
// (`line`, byte for byte), and started nothing.
inline void expectErrorLine(const LaunchResult& r, const std::string& line) {
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(exitedWith(r, 1));
  EXPECT_EQ(quote(r.out), quote(banner));
  EXPECT_EQ(quote(r.err), quote(line));
  expectNothingStarted(r);
}
}  // namespace qv
