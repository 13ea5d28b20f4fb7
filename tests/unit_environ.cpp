// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The environment handed to the opener: order kept, empty entries dropped,
// the first entry of each name kept, entries without "=" always kept.
#include "environ.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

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
      {"a name another extends is another name, either first",
       {"PATHX=y", "PATH=/usr/bin", "PATHX=z", "PATH=/bin", "PATH!=a", "PATH!=b"},
       {"PATHX=y", "PATH=/usr/bin", "PATH!=a"}},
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

// The filter called directly, with exactly the scratch it asks for: every
// sequence of up to five entries drawn from a few with repeated names,
// prefixes of names, the empty name, no "=" and the empty entry, against the
// plain filter.
TEST(ChildEnvironment, EverySmallInput) {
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
      std::vector<std::uint32_t> scratch(2 * n);
      const std::size_t kept = quorvale::filterEnvironment(env.data(), n, out.data(), scratch.data());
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
  // Past the inline capacity, with half the entries repeating earlier names,
  // and the other kinds of entry halfway through.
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
    if (i == 10000) {
      for (const char* odd : {"", "PLAIN", "=x", "PLAIN", "V=prefix of every name", "=y", "V=again"}) {
        in.emplace_back(odd);
      }
      for (const char* kept : {"PLAIN", "=x", "PLAIN", "V=prefix of every name"}) expected.emplace_back(kept);
    }
  }
  EXPECT_EQ(filtered(in), expected);
}

}  // namespace
