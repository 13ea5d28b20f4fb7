// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The environment handed to the opener: order kept, empty entries dropped,
// the first entry of each name kept, entries without "=" always kept.
#include "environ.hpp"
#include "support/fnv_collisions.hpp"

#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// CPU time this thread has used: what a busy machine does not add to.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::string> filtered(const std::vector<std::string>& input) {
  std::vector<std::string> storage = input;
  std::vector<char*> env;
  for (std::string& s : storage) env.push_back(s.data());
  env.push_back(nullptr);
  const quorvale::ChildEnvironment child(env.data());
  std::vector<std::string> out;
  for (char* const* p = child.entries(); *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

TEST(ChildEnvironment, FiltersAsSpecifiedByCase) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    V in;
    V out;
  } cases[] = {
      {"empty environment", {}, {}},
      {"kept as is", {"A=1", "B=2"}, {"A=1", "B=2"}},
      {"empty entries dropped", {"", "A=1", "", "B="}, {"A=1", "B="}},
      {"first of a name kept, at its place", {"PATH=/a", "X=1", "PATH=/b", "Y=2"}, {"PATH=/a", "X=1", "Y=2"}},
      {"names compared exactly, case included", {"path=/a", "PATH=/b", "PATH2=/c"}, {"path=/a", "PATH=/b", "PATH2=/c"}},
      {"name ends at the first =", {"A=b=c", "A=d", "A==e"}, {"A=b=c"}},
      {"empty name is a name", {"=x", "=y", "A=1"}, {"=x", "A=1"}},
      {"entries without = kept, every one", {"FOO", "FOO", "FOO=1", "FOO"}, {"FOO", "FOO", "FOO=1", "FOO"}},
      {"bytes that are not UTF-8", {"\xff=1", "\xff=2", "\xfe=3"}, {"\xff=1", "\xfe=3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.what;
}

// The filter as plainly as it can be said: each named entry against every
// earlier kept one.
std::vector<std::string> reference(const std::vector<std::string>& input) {
  auto named = [](const std::string& e) { return e.find('=') != std::string::npos; };
  auto name = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::vector<std::string> kept;
  for (const std::string& e : input) {
    if (e.empty()) continue;
    bool repeated = false;
    for (const std::string& k : kept) repeated = repeated || (named(e) && named(k) && name(k) == name(e));
    if (!repeated) kept.push_back(e);
  }
  return kept;
}

// Two names of which one is a prefix of the other, landing on the same slot
// of the filter's smallest table: the name comparison must take the "=" into
// account, whichever of the two comes first.
TEST(ChildEnvironment, ANamePrefixOnTheSameSlotIsAnotherName) {
  const std::size_t slots = quorvale::environmentSlotCount(2);
  const auto slotOf = [&](const std::string& name) { return qv::fnv1a(qv::fnvOffsetBasis, name) % slots; };
  std::string longer;
  for (char c = '0'; c <= 'z' && longer.empty(); ++c) {
    if (slotOf(std::string("PATH") + c) == slotOf("PATH")) longer = std::string("PATH") + c;
  }
  ASSERT_FALSE(longer.empty()) << "no name PATH<c> on PATH's slot";
  using V = std::vector<std::string>;
  EXPECT_EQ(filtered({longer + "=y", "PATH=/usr/bin"}), (V{longer + "=y", "PATH=/usr/bin"})) << longer;
  EXPECT_EQ(filtered({"PATH=/usr/bin", longer + "=y"}), (V{"PATH=/usr/bin", longer + "=y"})) << longer;
  EXPECT_EQ(filtered({longer + "=y", "PATH=/usr/bin", longer + "=z", "PATH=/bin"}),
            (V{longer + "=y", "PATH=/usr/bin"}))
      << longer;
}

// The fallback that sorts, called directly: every sequence of up to five
// entries drawn from a few with repeated names, prefixes of names, the empty
// name, no "=" and the empty entry, against the plain filter.
TEST(ChildEnvironment, SortingFallbackOnEverySmallInput) {
  const std::vector<std::string> pool = {"A=1", "A=2", "AB=1", "B=1", "=x", "A", ""};
  std::vector<std::size_t> pick;
  std::size_t checked = 0;
  for (std::size_t n = 0; n <= 5; ++n) {
    pick.assign(n, 0);
    for (bool more = true; more;) {
      std::vector<std::string> input;
      for (const std::size_t i : pick) input.push_back(pool[i]);
      std::vector<char*> env;
      for (std::string& e : input) env.push_back(e.data());
      std::vector<char*> out(n + 1);
      std::vector<std::uint32_t> scratch(2 * n + 1);
      const std::size_t kept = quorvale::filterEnvironmentBySorting(env.data(), n, out.data(), scratch.data());
      std::vector<std::string> got(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept));
      const std::vector<std::string> want = reference(input);
      EXPECT_EQ(got, want) << "input " << ::testing::PrintToString(input);
      EXPECT_EQ(out[kept], nullptr);
      ++checked;
      more = false;
      for (std::size_t k = n; k-- > 0;) {  // the next sequence, odometer-wise
        if (++pick[k] < pool.size()) {
          more = true;
          break;
        }
        pick[k] = 0;
      }
    }
  }
  EXPECT_EQ(checked, 1U + 7 + 49 + 343 + 2401 + 16807);
}

TEST(ChildEnvironment, LargeEnvironmentsKeepTheFirstOfEachName) {
  // Past the inline capacity, with half the entries repeating earlier names.
  std::vector<std::string> in;
  std::vector<std::string> expected;
  auto entry = [](int name, const char* value) {
    std::string s = std::to_string(name);
    s.insert(0, 1, 'V');
    return s.append(value);
  };
  for (int i = 0; i < 20000; ++i) {
    in.push_back(entry(i, "=first"));
    expected.push_back(in.back());
    in.push_back(entry(i / 2, "=again"));
  }
  EXPECT_EQ(filtered(in), expected);
}

// Names crafted so that every one lands on the same slot of the filter's
// table: a probe sequence that grows with each name makes this quadratic
// (some ten thousand times as long as as many ordinary names), a bounded one
// with its sorting fallback a few tens of times (the names share long
// prefixes, and sorting compares them). This thread's CPU time is compared with
// that for ordinary names, the fastest of a few runs of each, taken in
// turn: a wall-clock limit fails on a busy machine or under an emulator.
// Repeats of earlier names are spread through, and must go; empty entries,
// entries without "=" and the empty name keep their rules.
TEST(ChildEnvironment, NamesCraftedToCollideStayFast) {
  const std::size_t n = 100000;
  const std::vector<std::string> names = qv::collidingNames(n);
  std::vector<std::string> in;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < n; ++i) {
    in.push_back(std::string(names[i]).append("=1"));
    expected.push_back(in.back());
    if (i % 50 == 49) in.push_back(std::string(names[i / 2]).append("=2"));
    if (i == n / 2) {
      // Past any probe budget: the other kinds of entry keep their rules.
      for (const char* odd : {"", "PLAIN", "=x", "PLAIN", "Q=prefix of every name", "=y", "Q=again"}) {
        in.emplace_back(odd);
      }
      for (const char* kept : {"PLAIN", "=x", "PLAIN", "Q=prefix of every name"}) expected.emplace_back(kept);
    }
  }
  in.push_back(std::string(names[0]).append("=3"));
  in.emplace_back("PLAIN");
  expected.emplace_back("PLAIN");

  // One contiguous block, NUL-separated, as the kernel lays an environment out.
  auto timed = [](const std::vector<std::string>& input, std::vector<std::string>* result) {
    std::string block;
    for (const std::string& s : input) block.append(s).push_back('\0');
    std::vector<char*> env;
    for (std::size_t at = 0; at < block.size(); at = block.find('\0', at) + 1) env.push_back(&block[at]);
    env.push_back(nullptr);
    const double start = threadCpuSeconds();
    const quorvale::ChildEnvironment child(env.data());
    const double took = threadCpuSeconds() - start;
    result->clear();
    if (child.entries() != nullptr) {
      for (char* const* p = child.entries(); *p != nullptr; ++p) result->emplace_back(*p);
    }
    return took;
  };

  // The same count of ordinary names, for scale.
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < n; ++i) plain.push_back(std::string("V").append(std::to_string(i)).append("=1"));
  double plainSeconds = 1e9, craftedSeconds = 1e9;
  std::vector<std::string> out;
  for (int round = 0; round < 3; ++round) {
    plainSeconds = std::min(plainSeconds, timed(plain, &out));
    EXPECT_EQ(out, plain);
    craftedSeconds = std::min(craftedSeconds, timed(in, &out));
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "the first of each name, in order, and nothing else";
  }
  const double ratio = craftedSeconds / std::max(plainSeconds, 1e-6);
  std::printf("environment filter, %zu names, CPU time: crafted to collide %.4f s, ordinary %.4f s, ratio %.2f\n",
              n, craftedSeconds, plainSeconds, ratio);
  EXPECT_LT(ratio, 200.0) << "colliding names make the filter slow";
}

}  // namespace
