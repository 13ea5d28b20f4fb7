// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the environment the opener gets: filtered exactly,
// thousands of entries, copies that fill whole pages, names crafted to
// collide in the filter, and no memory for the copy.
#include "expect.hpp"
#include "faults.hpp"
#include "launch.hpp"
#include "support/fnv_collisions.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

// The environment reaches the opener in order, less empty entries and less
// later entries whose name (the bytes before the first "=") came earlier.
TEST(Environment, EnvironmentIsFilteredExactly) {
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

TEST(Environment, ThousandsOfEnvironmentEntries) {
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
TEST(Environment, EnvironmentsWhoseCopyFillsWholePages) {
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

// 100,000 names that all land on one slot of the filter's table, with
// repeats: the launcher must still start the opener with the first of each
// name, in order, and spend on them not much more processor time than on
// as many ordinary names of the same length, run beside them. The
// launcher's own CPU time is compared, not wall time, and the fastest of a
// few runs of each: a shared machine stretches wall time, and a single run
// can meet a cold cache. A probe sequence that grows with each name takes
// thousands of times as long as the ordinary names; the bounded one with its
// sorting fallback, a few times.
TEST(Environment, EnvironmentOfNamesCraftedToCollide) {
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

#if QUORVALE_STATIC_LAUNCHER
// More than 64 environment entries need pages of their own for the opener's
// copy. When none can be had, the start fails with that reason, and no later
// candidate is tried in its place.
TEST(Environment, NoMemoryForTheOpenersEnvironment) {
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  box.opener("bin", "gio");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  for (int i = 0; i < 100; ++i) o.env.push_back(std::string("V").append(std::to_string(i)).append("=x"));
  o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "ENOMEM", "mmap"};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  qv::expectErrorLine(r, "error: fork/exec " + opener + ": cannot allocate memory\n");
}

#endif

}  // namespace
