// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The signals the child resets before the exec, checked against the signal
// numbers the kernel itself accepts (under qemu-user, the emulated
// architecture's: 128 on MIPS), and the signal-set helpers behind them.
#include "spawn.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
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

// Every signal the kernel knows, but SIGKILL and SIGSTOP (which cannot be
// changed) and the eight whose "ignored" the opener keeps, is reset, each
// once, in order. The kernel is asked which numbers exist: a reset that
// stopped short of the last (64 on MIPS, whose kernel has 128) would leave
// ignored signals ignored in the opener.
TEST(ResetInChild, EverySignalTheKernelKnowsButTheKeptOnes) {
  std::vector<int> known;
  for (int s = 1; s <= 256; ++s) {
    quorvale::KernelSigaction old{};
    if (syscall(SYS_rt_sigaction, s, nullptr, &old, sizeof(quorvale::KernelSigset)) == 0) known.push_back(s);
  }
  ASSERT_FALSE(known.empty()) << "rt_sigaction refused every signal number";
  EXPECT_EQ(known.back(), quorvale::kernelSignalCount) << "the kernel's last signal";
  const std::vector<int> kept = {SIGKILL, SIGSTOP, SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, 32, 34};
  std::vector<int> expected;
  for (const int s : known) {
    if (std::find(kept.begin(), kept.end(), s) == kept.end()) expected.push_back(s);
  }
  std::vector<int> walked;
  for (int s = quorvale::nextSignalToReset(0); s != 0 && walked.size() <= known.size();
       s = quorvale::nextSignalToReset(s)) {
    walked.push_back(s);
  }
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked.back(), known.back()) << "the last signal reset";
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(members(quorvale::resetInChild), expected);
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
