// Reading the ignored-signal mask the child resets: the parser over fixed
// texts, and over this process's own status file with a known disposition.
#include "spawn.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(ParseIgnoredSignals, ReadsTheSigIgnLineOnly) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t mask;
  } cases[] = {
      {"Name:\tx\nSigBlk:\tffffffffffffffff\nSigIgn:\t0000000000001001\nSigCgt:\t0\n", true, 0x1001},
      {"Name:\tx\nSigIgn:\t8000000300000000\n", true, 0x8000000300000000ULL},
      {"Name:\tx\nSigIgn:\t00000000000010\n", false, 0},     // cut short
      {"Name:\tx\nSigIgn:\t00000000000010zz\n", false, 0},   // not hex
      {"Name:\tx\nSigCgt:\t0000000000000000\n", false, 0},   // missing
      {"SigIgn:\t0000000000000001\n", false, 0},             // never the first line
  };
  for (const auto& c : cases) {
    std::uint64_t mask = 0;
    EXPECT_EQ(quorvale::parseIgnoredSignals(c.text, std::strlen(c.text), &mask), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mask, c.mask) << c.text;
    }
  }
}

TEST(ParseIgnoredSignals, AgreesWithTheKernel) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &old), 0);
  std::stringstream text;
  text << std::ifstream("/proc/self/status").rdbuf();
  ASSERT_EQ(sigaction(SIGUSR2, &old, nullptr), 0);

  const std::string s = text.str();
  std::uint64_t mask = 0;
  ASSERT_TRUE(quorvale::parseIgnoredSignals(s.data(), s.size(), &mask));
  EXPECT_NE(mask & quorvale::signalBit(SIGUSR2), 0U);
}

}  // namespace
