// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Reliability run of the environment filter in bounded time
// (support/timed.hpp): an environment of 100,000 entries, half of which
// repeat a name, against one of 10,000.
#include "expect.hpp"
#include "launch.hpp"
#include "timed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::expectLinear;
using qv::Timed;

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
