// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Hostile input in bounded time, for the reliability tests: sizes that
// differ tenfold are launched in the same run, in turn, and timed by the
// launcher's own CPU time (a busy machine stretches wall time, and
// stretches a short run's more than a long one's); the larger may take no
// more than 30 times as long (a quadratic walk would take about 100 times,
// a linear one about 10). Each launch's outcome is checked every time.
#pragma once

#include "expect.hpp"
#include "launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qv {

inline constexpr double kMaxInputRatio = 30;
inline constexpr int kTimedRuns = 3;  // the fastest of these counts: the machine is shared

// A spawned launch that started exactly one opener, `path`, on the home
// page, and left nothing else behind.
inline void expectStarted(const SpawnResult& o, const std::string& path) {
  EXPECT_TRUE(exitedWith(o, 0));
  EXPECT_EQ(quote(o.out), quote(banner));
  EXPECT_EQ(quote(o.err), quote(""));
  ASSERT_EQ(o.openers.size(), 1U) << o.describe();
  EXPECT_EQ(o.openers[0].argv, openerArgv(path));
  EXPECT_EQ(o.others, std::vector<pid_t>{o.openers[0].pid}) << o.describe();
  EXPECT_TRUE(o.killed.empty()) << o.describe();
}

// A spawned launch that ended with status 1 after the banner and `line`,
// and started nothing.
inline void expectErrorLine(const SpawnResult& o, const std::string& line) {
  EXPECT_TRUE(exitedWith(o, 1));
  EXPECT_EQ(quote(o.out), quote(banner));
  EXPECT_EQ(quote(o.err), quote(line));
  EXPECT_TRUE(o.openers.empty()) << o.describe();
  EXPECT_TRUE(o.others.empty()) << "a process was left behind: " << o.describe();
}

inline std::string msText(std::chrono::microseconds t) {
  return std::to_string(t.count() / 1000.0).substr(0, 7) + " ms";
}

// One launch to time, the check of each of its outcomes, and the least CPU
// time the launcher took over the runs.
struct Timed {
  std::string what;
  SpawnOptions launch;
  std::function<void(const SpawnResult&)> check;
  std::chrono::microseconds cpu = std::chrono::microseconds::max();
};

// Runs each launch kTimedRuns times, all of them once a round, so that what
// the machine does meanwhile falls on each alike; checks every outcome.
inline void timeInTurn(const Sandbox& box, std::vector<Timed>& runs) {
  for (int i = 0; i < kTimedRuns; ++i) {
    for (Timed& t : runs) {
      SCOPED_TRACE(t.what);
      const SpawnResult o = spawnAndReap(t.launch, box.recordDir());
      t.check(o);
      t.cpu = std::min(t.cpu, o.cpu);
    }
  }
}

inline SpawnOptions launchIn(const Sandbox& box, std::vector<std::string> env) {
  SpawnOptions l;
  l.env = std::move(env);
  l.env.push_back(box.recordEnv());
  l.cwd = box.root();
  l.out = box.path("out");
  l.err = box.path("err");
  return l;
}

// Two sizes of the same input; the larger must not take disproportionately long.
inline void expectLinear(const std::string& what, std::size_t small, std::chrono::microseconds tSmall,
                         std::size_t large, std::chrono::microseconds tLarge) {
  const double ratio =
      static_cast<double>(tLarge.count()) / static_cast<double>(std::max<long>(1, tSmall.count()));
  figures("input: " + what + ": " + std::to_string(small) + " -> " + msText(tSmall) + " of CPU, " +
          std::to_string(large) + " -> " + msText(tLarge) + " of CPU, ratio " + std::to_string(ratio).substr(0, 5));
  EXPECT_LT(ratio, kMaxInputRatio) << what << " grows faster than linearly";
}

}  // namespace qv
