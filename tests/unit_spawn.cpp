// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Reading the ignored-signal mask the child resets: the parser over fixed
// texts, and over this process's own status file with a known disposition.
#include "spawn.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The members of a signal set, in order.
std::vector<int> members(const quorvale::KernelSigset& set) {
  std::vector<int> m;
  for (int s = 1; s <= quorvale::kernelSignalCount; ++s) {
    if (quorvale::hasSignal(set, s)) m.push_back(s);
  }
  return m;
}

// The field is as wide as this architecture's kernel has signals: 16 hex
// digits for 64 signals, 32 for MIPS's 128; the first digit holds the
// highest signals.
TEST(ParseIgnoredSignals, ReadsTheSigIgnLineOnly) {
  constexpr int count = quorvale::kernelSignalCount;
  const std::size_t digits = quorvale::statusSigsetDigits;
  const std::string zeros(digits, '0');
  const auto field = [&](const std::string& tail) { return zeros.substr(tail.size()) + tail; };
  struct Case {
    std::string text;
    bool ok;
    std::vector<int> signals;
  };
  std::vector<Case> cases = {
      {"Name:\tx\nSigBlk:\t" + std::string(digits, 'f') + "\nSigIgn:\t" + field("1001") + "\nSigCgt:\t0\n", true,
       {1, 13}},
      {"Name:\tx\nSigIgn:\t8" + field("300000000").substr(1) + "\n", true, {33, 34, count}},
      {"Name:\tx\nSigIgn:\t" + field("10").substr(2) + "\n", false, {}},           // cut short
      {"Name:\tx\nSigIgn:\t" + field("10") + "0000000000000000\n", false, {}},     // too wide: another kernel's
      {"Name:\tx\nSigIgn:\t" + field("zz") + "\n", false, {}},                     // not hex
      {"Name:\tx\nSigIgn:\t" + field("A") + "\n", false, {}},                      // the kernel writes lower case
      {"Name:\tx\nSigCgt:\t" + zeros + "\n", false, {}},                           // missing
      {"SigIgn:\t" + field("1") + "\n", false, {}},                                  // never the first line
  };
  if (count > 64) {
    // Past the first 64 signals: the highest signal, 65, and 64.
    cases.push_back({"Name:\tx\nSigIgn:\t8" + field("18000000000000000").substr(1) + "\n", true, {64, 65, count}});
  }
  for (const auto& c : cases) {
    quorvale::KernelSigset mask{};
    EXPECT_EQ(quorvale::parseIgnoredSignals(c.text.data(), c.text.size(), &mask), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(members(mask), c.signals) << c.text;
    }
  }
}

// This process's own status file, with SIGUSR2 ignored. Under an emulator
// whose host kernel has another number of signals (qemu running a MIPS
// build on x86-64), /proc shows the host's field: the parser must refuse
// it, so that the child falls back to resetting every signal.
TEST(ParseIgnoredSignals, AgreesWithTheKernel) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &old), 0);
  std::stringstream text;
  text << std::ifstream("/proc/self/status").rdbuf();
  ASSERT_EQ(sigaction(SIGUSR2, &old, nullptr), 0);

  const std::string s = text.str();
  const std::size_t at = s.find("\nSigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = at + 9;
  const std::size_t width = s.find('\n', start) - start;
  quorvale::KernelSigset mask{};
  if (width != quorvale::statusSigsetDigits) {
    EXPECT_FALSE(quorvale::parseIgnoredSignals(s.data(), s.size(), &mask)) << s.substr(at, 50);
    return;
  }
  ASSERT_TRUE(quorvale::parseIgnoredSignals(s.data(), s.size(), &mask));
  EXPECT_TRUE(quorvale::hasSignal(mask, SIGUSR2));
}

// The signal-set helpers over every word of the set.
TEST(KernelSigset, SetsTestsAndRemovesEachSignal) {
  constexpr int count = quorvale::kernelSignalCount;
  EXPECT_EQ(sizeof(quorvale::KernelSigset) * 8, static_cast<std::size_t>(count));
  const auto listed = quorvale::signalSet(1, 31, 32, 33, 63, 64, count, 0, count + 1);
  std::vector<int> expected = {1, 31, 32, 33, 63, 64};
  if (count > 64) expected.push_back(count);
  EXPECT_EQ(members(listed), expected);
  const auto rest = quorvale::withoutSignals(quorvale::fullSignalSet(), listed);
  for (int s = 1; s <= count; ++s) {
    EXPECT_NE(quorvale::hasSignal(rest, s), quorvale::hasSignal(listed, s)) << s;
  }
}

}  // namespace
