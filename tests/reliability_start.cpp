// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Reliability runs of the start: an opener that is busy because someone
// holds it open for writing; and load, 2,000 launches, 50 in flight at a
// time, half of them on a path whose start fails in one of three ways.
// Every launch must give exactly its own outcome, every successful one must
// start exactly one opener with the right arguments and descriptors, and
// nothing defunct may be left behind: this process is a child subreaper, so
// every process a launcher leaves comes back here and must be one of the
// recorded openers.
#include "expect.hpp"
#include "launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using std::chrono::microseconds;

// The kernel refuses to execute a file that is open for writing; the start
// fails with that error and no other candidate is tried. Once the writer is
// gone, the same file starts.
TEST(Start, OpenerBusyForWriting) {
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  // This second opener is sound and stands later in PATH, so a launcher that moved on after the
  // failed start would leave a record or an orphan, and the check that nothing started would fail.
  box.opener("later", "gio");
  const LaunchOptions o = box.options("PATH=" + box.path("bin") + ":" + box.path("later"));
  // Holding a write descriptor, without writing anything, is enough to make the exec fail with
  // ETXTBSY. Close-on-exec keeps copies out of executed programs; a copy surviving there would
  // keep the file busy after the close below.
  const int writer = open(opener.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const LaunchResult busy = qv::launch(o);
  close(writer);
  qv::expectErrorLine(busy, "error: fork/exec " + opener + ": text file busy\n");

  qv::expectStarted(qv::launch(o), opener);
}

TEST(Start, TwoThousandLaunchesFiftyAtATime) {
  constexpr int kLaunches = 2000;
  constexpr std::size_t kInFlight = 50;

  qv::Sandbox box;
  const std::string good = box.opener("good", "xdg-open");
  struct Failing {
    std::string path;
    std::string text;
  };
  // The kernel refuses each file at a different point: the first has neither a #! line nor a known
  // binary format, the second names an interpreter that does not exist, and the third names a
  // directory as interpreter. In the second case the "no such file" error is about the
  // interpreter, though the message names the script.
  const std::vector<Failing> failing = {
      {box.file("format/xdg-open", "not a program\n", 0755), "exec format error"},
      {box.file("interpreter/xdg-open", "#!" + box.path("missing") + "\n", 0755),
       "no such file or directory"},
      {box.file("directory/xdg-open", "#!" + box.root() + "\n", 0755), "permission denied"},
  };
  const std::string inherited = box.file("inherited", "held by every launcher at descriptor 5");
  const std::string io = box.dir("io");

  struct Slot {
    bool succeeds = false;
    std::string opener, errorLine;
    qv::SpawnOptions launch;
    qv::Clock::time_point began;
    microseconds latency{0};
    int status = -1;
  };
  std::vector<Slot> slots(kLaunches);
  for (int i = 0; i < kLaunches; ++i) {
    Slot& s = slots[i];
    s.succeeds = i % 2 == 0;
    // Even launches succeed and odd ones take the failures in turn: 1, 3 and 5 give i / 2 = 0, 1
    // and 2, and 7 gives 3, which wraps to the first again.
    const Failing& f = failing[static_cast<std::size_t>(i / 2) % failing.size()];
    s.opener = s.succeeds ? good : f.path;
    if (!s.succeeds) s.errorLine = "error: fork/exec " + f.path + ": " + f.text + "\n";
    const std::string dir = s.opener.substr(0, s.opener.rfind('/'));
    // The first PATH entry is a directory this test never creates, so the search has to get past
    // it. LAUNCH travels through the launcher's environment into the opener's record and is what
    // ties that record back to its slot.
    s.launch.env = {"PATH=" + box.path("nowhere") + ":" + dir, box.recordEnv(),
                    "LAUNCH=" + std::to_string(i)};
    s.launch.cwd = box.root();
    s.launch.out = io + "/out." + std::to_string(i);
    s.launch.err = io + "/err." + std::to_string(i);
    s.launch.inherited = inherited;
  }

  // Maps the pid of each launcher not yet reaped to its slot. An entry goes as soon as its
  // launcher is reaped, because the kernel may then give the same pid to a later process.
  std::map<pid_t, int> running;
  std::vector<pid_t> others;
  std::size_t mostInFlight = 0;
  int next = 0;
  const qv::Clock::time_point begin = qv::Clock::now();
  // Tops the running launchers up to 50, then blocks until one child ends. Reaping an orphaned
  // opener frees no place, since only launchers are counted in `running`.
  while (next < kLaunches || !running.empty()) {
    while (next < kLaunches && running.size() < kInFlight) {
      slots[next].began = qv::Clock::now();
      running[qv::spawn(slots[next].launch)] = next;
      ++next;
    }
    mostInFlight = std::max(mostInFlight, running.size());
    int status = 0;
    // Waits for any child, so openers handed over by finished launchers are collected here too.
    // Children are reaped only in this thread, so a launcher that ends at once still finds its pid
    // already entered in `running`.
    const pid_t got = waitpid(-1, &status, 0);
    if (got < 0) {
      ASSERT_EQ(errno, EINTR) << "waitpid failed with launches still running";
      continue;
    }
    const auto it = running.find(got);
    if (it == running.end()) {
      others.push_back(got);  // an opener, or something a launcher left behind
      continue;
    }
    Slot& s = slots[it->second];
    s.status = status;
    s.latency = std::chrono::duration_cast<microseconds>(qv::Clock::now() - s.began);
    running.erase(it);
  }
  // Openers still running, or defunct, come back to us.
  const qv::Clock::time_point deadline = qv::Clock::now() + std::chrono::seconds(10);
  // Zero means that children exist but none has ended yet; the loop stops at -1, when no child is
  // left. After the deadline the killed children are still reaped by further passes.
  for (pid_t got; (got = waitpid(-1, nullptr, WNOHANG)) >= 0;) {
    if (got > 0) {
      others.push_back(got);
    } else if (qv::Clock::now() > deadline) {
      ADD_FAILURE() << "processes still running 10 s after the last launcher ended";
      for (const pid_t p : qv::childrenOf(getpid())) kill(p, SIGKILL);
    } else {
      usleep(1000);
    }
  }
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(qv::Clock::now() - begin);

  // Records, by launch.
  std::map<int, std::vector<qv::Record>> records;
  std::set<pid_t> openerPids;
  for (qv::Record& r : qv::takeRecords(box.recordDir())) {
    openerPids.insert(r.pid);
    // Stays -1 when the record has no LAUNCH entry, which files it under a key no slot uses;
    // "LAUNCH=17" gives 17.
    int launch = -1;
    for (const std::string& e : r.env) {
      if (e.rfind("LAUNCH=", 0) == 0) launch = std::stoi(e.substr(7));
    }
    records[launch].push_back(std::move(r));
  }

  int wrong = 0;
  // Counts every finding but prints only the first ten, so a general breakdown does not flood the
  // output.
  auto report = [&wrong](int i, const std::string& what) {
    if (++wrong <= 10) ADD_FAILURE() << "launch " << i << ": " << what;
  };
  int started = 0, failed = 0;
  for (int i = 0; i < kLaunches; ++i) {
    const Slot& s = slots[i];
    const std::string out = qv::readFile(s.launch.out), err = qv::readFile(s.launch.err);
    // Indexing creates an empty list for a launch without records, so "no opener" is simply size
    // 0.
    const std::vector<qv::Record>& mine = records[i];
    // A launcher killed by a signal gets -1, which matches neither expected exit code.
    const int code = WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;
    if (out != qv::banner) report(i, "stdout " + qv::quote(out));
    if (s.succeeds) {
      started += code == 0 && mine.size() == 1;
      if (code != 0) report(i, "status " + std::to_string(s.status) + ", stderr " + qv::quote(err));
      if (!err.empty()) report(i, "stderr " + qv::quote(err));
      if (mine.size() != 1) {
        report(i, std::to_string(mine.size()) + " openers started");
        continue;
      }
      const qv::Record& r = mine[0];
      if (r.argv != std::vector<std::string>{good, qv::homeURL}) report(i, "argv of the opener");
      std::set<int> fds;
      for (const auto& entry : r.fds) fds.insert(entry.first);
      // Comparing the whole set catches a leaked descriptor as well as a missing one, and
      // guarantees that the at() calls in the next branch find their entries.
      if (fds != std::set<int>{0, 1, 2, 5}) {
        std::string list;
        for (const auto& entry : r.fds) list += " " + std::to_string(entry.first) + "=" + entry.second.target;
        report(i, "opener's descriptors:" + list);
      } else if (r.fds.at(5).target != inherited || r.fds.at(0).target != "/dev/null") {
        report(i, "opener's descriptor 0 or 5 is not what it should be");
      }
    } else {
      failed += code == 1 && err == s.errorLine;
      if (code != 1) report(i, "status " + std::to_string(s.status));
      if (err != s.errorLine) report(i, "stderr " + qv::quote(err));
      if (!mine.empty()) report(i, "an opener was started");
    }
  }
  if (records.count(-1) != 0) report(-1, "records without a launch number");

  std::vector<pid_t> leftBehind;
  // A failed child that its launcher did not reap shows up here: it was collected as an orphan but
  // wrote no record.
  for (const pid_t p : others) {
    if (openerPids.count(p) == 0) leftBehind.push_back(p);
  }
  // The set drops repeated pids, so pids 7, 7, 9 would give 2 against 3.
  const std::set<pid_t> reaped(others.begin(), others.end());
  EXPECT_EQ(wrong, 0) << "launches with a wrong outcome (first ten above)";
  EXPECT_EQ(started, kLaunches / 2);
  EXPECT_EQ(failed, kLaunches / 2);
  EXPECT_EQ(openerPids.size(), static_cast<std::size_t>(kLaunches / 2)) << "openers started";
  EXPECT_EQ(leftBehind.size(), 0U) << "processes reaped that were neither a launcher nor an opener";
  EXPECT_EQ(reaped.size(), others.size()) << "a process reaped twice";
  for (const pid_t p : openerPids) EXPECT_EQ(reaped.count(p), 1U) << "opener " << p << " never ended";

  std::vector<microseconds> latencies;
  for (const Slot& s : slots) latencies.push_back(s.latency);
  std::sort(latencies.begin(), latencies.end());
  auto ms = [](microseconds us) { return std::to_string(us.count() / 1000.0).substr(0, 6) + " ms"; };
  // With 2,000 sorted latencies the median is index 1000 and the 99th percentile index 1980. The
  // rate divides 2,000,000 by the wall time in milliseconds, so 4,000 ms gives 500 launches/s; the
  // floor of 1 avoids dividing by zero.
  qv::figures("load: " + std::to_string(kLaunches) + " launches, " + std::to_string(mostInFlight) +
              " in flight at most, " + std::to_string(wall.count()) + " ms in all (" +
              std::to_string(kLaunches * 1000 / std::max<long>(1, wall.count())) + " launches/s); " +
              std::to_string(started) + " started one opener each, " + std::to_string(failed) +
              " failed as expected, " + std::to_string(wrong) + " wrong; " + std::to_string(others.size()) +
              " orphans reaped, " + std::to_string(leftBehind.size()) +
              " of them not openers; launch to exit: median " + ms(latencies[latencies.size() / 2]) +
              ", 99th percentile " + ms(latencies[latencies.size() * 99 / 100]) + ", max " +
              ms(latencies.back()));
}

}  // namespace
