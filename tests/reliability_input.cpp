// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Hostile input in bounded time: a PATH of 100,000 entries, a 64 KiB entry,
// bytes that are not UTF-8, "~" and "$HOME" that must stay literal, and an
// environment of 100,000 entries half of which repeat a name. Each run must
// give its one specified outcome; sizes that differ tenfold are timed in the
// same run, in turn, by the launcher's own CPU time (a busy machine stretches
// wall time, and stretches a short run's more than a long one's), and the
// larger may take no more than 30 times as long (a quadratic walk would take
// about 100 times, a linear one about 10).
#include "expect.hpp"
#include "launch.hpp"

#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;

constexpr double kMaxRatio = 30;
constexpr int kRuns = 3;  // the fastest of these counts: the machine is shared

void expectStarted(const qv::SpawnResult& o, const std::string& path) {
  EXPECT_TRUE(qv::exitedWith(o, 0));
  EXPECT_EQ(qv::quote(o.out), qv::quote(qv::banner));
  EXPECT_EQ(qv::quote(o.err), qv::quote(""));
  ASSERT_EQ(o.openers.size(), 1U) << o.describe();
  EXPECT_EQ(o.openers[0].argv, qv::openerArgv(path));
  EXPECT_EQ(o.others, std::vector<pid_t>{o.openers[0].pid}) << o.describe();
  EXPECT_TRUE(o.killed.empty()) << o.describe();
}

void expectError(const qv::SpawnResult& o, const std::string& line) {
  EXPECT_TRUE(qv::exitedWith(o, 1));
  EXPECT_EQ(qv::quote(o.out), qv::quote(qv::banner));
  EXPECT_EQ(qv::quote(o.err), qv::quote(line));
  EXPECT_TRUE(o.openers.empty()) << o.describe();
  EXPECT_TRUE(o.others.empty()) << "a process was left behind: " << o.describe();
}

std::string ms(microseconds t) { return std::to_string(t.count() / 1000.0).substr(0, 7) + " ms"; }

// One launch to time, the check of each of its outcomes, and the least CPU
// time the launcher took over the runs.
struct Timed {
  std::string what;
  qv::SpawnOptions launch;
  std::function<void(const qv::SpawnResult&)> check;
  microseconds cpu = microseconds::max();
};

// Runs each launch kRuns times, all of them once a round, so that what the
// machine does meanwhile falls on each alike; checks every outcome.
void timeInTurn(const qv::Sandbox& box, std::vector<Timed>& runs) {
  for (int i = 0; i < kRuns; ++i) {
    for (Timed& t : runs) {
      SCOPED_TRACE(t.what);
      const qv::SpawnResult o = qv::spawnAndReap(t.launch, box.recordDir());
      t.check(o);
      t.cpu = std::min(t.cpu, o.cpu);
    }
  }
}

qv::SpawnOptions launchIn(const qv::Sandbox& box, std::vector<std::string> env) {
  qv::SpawnOptions l;
  l.env = std::move(env);
  l.env.push_back(box.recordEnv());
  l.cwd = box.root();
  l.out = box.path("out");
  l.err = box.path("err");
  return l;
}

// Two sizes of the same input; the larger must not take disproportionately long.
void expectLinear(const std::string& what, std::size_t small, microseconds tSmall, std::size_t large,
                  microseconds tLarge) {
  const double ratio =
      static_cast<double>(tLarge.count()) / static_cast<double>(std::max<long>(1, tSmall.count()));
  qv::figures("input: " + what + ": " + std::to_string(small) + " -> " + ms(tSmall) + " of CPU, " +
              std::to_string(large) + " -> " + ms(tLarge) + " of CPU, ratio " + std::to_string(ratio).substr(0, 5));
  EXPECT_LT(ratio, kMaxRatio) << what << " grows faster than linearly";
}

// n PATH entries: mostly empty (the current directory), every fourth a
// relative directory that does not exist, then `last` if given. 100,000 of
// them fit in the kernel's 128 KiB limit on one environment string.
std::string manyEntries(std::size_t n, const std::string& last) {
  std::string path = "PATH=";
  for (std::size_t i = 0; i + 1 < n; ++i) path += i % 4 == 3 ? "x:" : ":";
  return path + (last.empty() ? "x" : last);
}

TEST(Lookup, PathOfAHundredThousandEntries) {
  qv::Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  const std::size_t small = 10000, large = 100000;

  // The opener in the last entry: one walk over all of them.
  std::vector<Timed> runs;
  for (const std::size_t n : {small, large}) {
    runs.push_back({std::to_string(n) + " entries, the opener in the last",
                    launchIn(box, {manyEntries(n, box.path("bin"))}),
                    [&](const qv::SpawnResult& o) { expectStarted(o, opener); }});
  }
  timeInTurn(box, runs);
  expectLinear("PATH entries, opener in the last", small, runs[0].cpu, large, runs[1].cpu);

  // No opener anywhere: all seven candidates walk every entry.
  runs.clear();
  for (const std::size_t n : {small, large}) {
    runs.push_back({std::to_string(n) + " entries, no opener", launchIn(box, {manyEntries(n, "")}),
                    [&](const qv::SpawnResult& o) { expectError(o, qv::noOpenerLine); }});
  }
  timeInTurn(box, runs);
  expectLinear("PATH entries, no opener (7 walks)", small, runs[0].cpu, large, runs[1].cpu);
}

TEST(Lookup, PathEntryOf64KiB) {
  qv::Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  const std::string later = box.opener("later", "xdg-open");
  const std::size_t small = 6554, large = 65536;
  // An entry of exactly `n` bytes that cleans down to bin: "/./././..." + bin.
  auto cleansToBin = [&](std::size_t n) {
    const std::string tail = box.path("bin").substr(1);
    std::string entry = "/";
    while (entry.size() + tail.size() < n) entry += entry.size() + tail.size() + 1 == n ? "/" : "./";
    return entry + tail;
  };
  // An entry of `n` bytes that names nothing: one absurdly long element.
  auto nameTooLong = [](std::size_t n) { return std::string("/").append(n - 1, 'a'); };

  std::vector<Timed> runs;
  for (const std::size_t n : {small, large}) {
    const std::string entry = cleansToBin(n);
    ASSERT_EQ(entry.size(), n);
    runs.push_back({std::to_string(n) + "-byte entry that cleans to bin",
                    launchIn(box, {"PATH=" + entry + ":" + box.path("later")}),
                    [&](const qv::SpawnResult& o) { expectStarted(o, opener); }});
  }
  timeInTurn(box, runs);
  expectLinear("bytes in a PATH entry that cleans to a short path", small, runs[0].cpu, large, runs[1].cpu);

  runs.clear();
  for (const std::size_t n : {small, large}) {
    runs.push_back({std::to_string(n) + "-byte entry naming nothing",
                    launchIn(box, {"PATH=" + nameTooLong(n) + ":" + box.path("later")}),
                    [&](const qv::SpawnResult& o) { expectStarted(o, later); }});
  }
  timeInTurn(box, runs);
  expectLinear("bytes in a PATH entry too long to name a file", small, runs[0].cpu, large, runs[1].cpu);
}

// Bytes that are not UTF-8 pass through untouched, into the opener's
// argument and into the error line; "~" and "$HOME" are never expanded.
TEST(Lookup, OddBytesAndLiteralTildeAndHome) {
  qv::Sandbox box;
  const std::string odd = "\xff\xfe \xc3\x28 \xed\xa0\x80 \xf8\x88\x80\x80\x80 \x80";
  const std::string oddOpener = box.opener(odd + "/ok", "xdg-open");
  const std::string oddBroken = box.file(odd + "/broken/xdg-open", "not a program\n", 0755);

  // What an expansion would find: HOME's bin, and bin directories under a
  // "~" and a "$HOME" in the working directory (relative, so passed over).
  const std::string home = box.dir("home");
  box.opener("home/bin", "xdg-open");
  box.opener("home/bin", "gio");
  const std::string cwd = box.dir("cwd");
  box.opener("cwd/~/bin", "xdg-open");
  box.opener("cwd/$HOME/bin", "xdg-open");
  // What literal reading finds: absolute directories whose names hold them.
  const std::string literalGio = box.opener("lit/$HOME/bin", "gio");
  const std::string literalTilde = box.opener("lit/~", "xdg-open");

  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string cwd;
    std::string opener;     // started, or
    std::string errorLine;  // this error
  };
  const std::vector<Case> cases = {
      {"directory name not UTF-8", {"PATH=" + box.path(odd + "/ok")}, box.root(), oddOpener, ""},
      {"failed start in it: the error line keeps the bytes",
       {"PATH=" + box.path(odd + "/broken")},
       box.root(),
       "",
       "error: fork/exec " + oddBroken + ": exec format error\n"},
      {"~/bin and $HOME/bin are relative entries, passed over",
       {"HOME=" + home, "PATH=~/bin:$HOME/bin:" + box.path("lit/$HOME/bin")},
       cwd,
       literalGio,
       ""},
      {"~ and $HOME inside absolute entries stay as they are",
       {"HOME=" + home, "PATH=" + box.path("lit/~") + ":" + box.path("lit/$HOME/bin")},
       cwd,
       literalTilde,
       ""},
      {"${HOME} and ~user stay literal too",
       {"HOME=" + home, "PATH=${HOME}/bin:~root/bin:" + box.path("lit/$HOME/bin")},
       cwd,
       literalGio,
       ""},
  };
  for (const Case& c : cases) {
    qv::SpawnOptions l = launchIn(box, c.env);
    l.cwd = c.cwd;
    std::vector<Timed> runs = {{c.what, l, [&](const qv::SpawnResult& o) {
                                  if (c.opener.empty()) {
                                    expectError(o, c.errorLine);
                                  } else {
                                    expectStarted(o, c.opener);
                                  }
                                }}};
    timeInTurn(box, runs);
    qv::figures(std::string("input: ") + c.what + ": " + ms(runs[0].cpu) + " of CPU");
  }
}

// n entries, the second half repeating the first half's names in another
// order; the opener gets PATH, the record knob and the first half, in order.
TEST(Environment, EnvironmentOfAHundredThousandEntries) {
  qv::Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  const std::size_t small = 10000, large = 100000;
  std::vector<Timed> runs;
  for (const std::size_t n : {small, large}) {
    qv::SpawnOptions l = launchIn(box, {"PATH=" + box.path("bin")});
    std::vector<std::string> expected = l.env;
    const std::size_t half = n / 2;
    for (std::size_t i = 0; i < half; ++i) {
      l.env.push_back(std::string("V").append(std::to_string(i)).append("=1"));
      expected.push_back(l.env.back());
    }
    for (std::size_t i = 0; i < half; ++i) {
      l.env.push_back(std::string("V").append(std::to_string(i * 7919 % half)).append("=2"));
    }
    ASSERT_EQ(l.env.size(), n + 2);
    // Room for the whole block: the kernel allows a quarter of the stack limit.
    l.limits = {{RLIMIT_STACK, {64 << 20, 64 << 20}}};
    runs.push_back({std::to_string(n) + " environment entries", l, [&opener, expected](const qv::SpawnResult& o) {
                      expectStarted(o, opener);
                      if (o.openers.size() == 1) {
                        EXPECT_EQ(o.openers[0].env.size(), expected.size());
                        EXPECT_TRUE(o.openers[0].env == expected) << "the opener's environment differs";
                      }
                    }});
  }
  timeInTurn(box, runs);
  expectLinear("environment entries, half repeated", small, runs[0].cpu, large, runs[1].cpu);
}

}  // namespace
