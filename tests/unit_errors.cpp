// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The error texts: the checked-in table against the C library's own
// untranslated descriptions, and the shapes of the three error lines.
#include "error.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string render(const quorvale::Error& e) {
  char buf[512];
  quorvale::LineBuffer line(buf, sizeof buf);
  quorvale::appendText(line, e);
  return {line.data(), line.size()};
}

std::string errorText(int number) {
  char buf[128];
  quorvale::LineBuffer line(buf, sizeof buf);
  quorvale::appendErrorText(line, number);
  return {line.data(), line.size()};
}

// Every number up to past MIPS's highest (EDQUOT, 1133) either reads
// "errno N" or has the C library's own text for that number on this
// architecture, lower-cased, but for two symbols. 130 numbers have a text:
// on most architectures 1 to 132 without the reserved 41 and 58.
TEST(ErrorTexts, MatchTheCLibraryLowerCasedWithTwoExceptions) {
  int withText = 0;
  for (int n = 0; n <= 1200; ++n) {
    SCOPED_TRACE(n);
    const std::string got = errorText(n);
    if (got == "errno " + std::to_string(n)) continue;
    ++withText;
    const char* description = strerrordesc_np(n);
    ASSERT_NE(description, nullptr);
    std::string expected = description;
    if (n == EDOTDOT) {
      expected = "RFS specific error";
    } else if (n == ESTALE) {
      expected = "stale NFS file handle";
    } else {
      expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
    }
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(withText, 130);
}

// The errors whose numbers MIPS moves: the symbol finds the text wherever
// the number lies.
TEST(ErrorTexts, FollowTheSymbolNotTheNumber) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {ENAMETOOLONG, "file name too long"}, {ENOSYS, "function not implemented"},
      {ELOOP, "too many levels of symbolic links"}, {EDQUOT, "disk quota exceeded"},
      {EDEADLK, "resource deadlock avoided"}, {ENOTSUP, "operation not supported"},
      {EAGAIN, "resource temporarily unavailable"}, {ERFKILL, "operation not possible due to RF-kill"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorText(c.number), c.text) << c.number;
  }
}

TEST(ErrorTexts, NumbersWithoutATextReadErrnoN) {
  std::vector<int> numbers = {0, 4095, 1201, 2147483647};
  if (ELOOP == 40) {
    // The common numbering: the two reserved numbers and the first past the table.
    numbers.insert(numbers.end(), {41, 58, 133, 134});
  } else {
    // MIPS: a gap, its own EDEADLOCK, EINIT and EHWPOISON (no text in the
    // table), and the number below EDQUOT.
    numbers.insert(numbers.end(), {47, 56, 141, 168, 1132});
  }
  for (const int n : numbers) {
    EXPECT_EQ(errorText(n), "errno " + std::to_string(n));
  }
  EXPECT_EQ(errorText(-5), "errno -5");
}

TEST(ErrorTexts, DoNotFollowTheLocale) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(errorText(ENOEXEC), "exec format error");
  setlocale(LC_ALL, "C");
}

TEST(ErrorValue, RendersEachFormByteForByte) {
  using quorvale::Error;
  EXPECT_EQ(render(Error::fixed("no browser opener found (tried xdg-open and common browsers)")),
            "no browser opener found (tried xdg-open and common browsers)");
  EXPECT_EQ(render(Error::system("open", "/dev/null", EMFILE)), "open /dev/null: too many open files");
  EXPECT_EQ(render(Error::system("fork/exec", "/usr/bin/xdg-open", ENOEXEC)),
            "fork/exec /usr/bin/xdg-open: exec format error");
  // The path goes in unquoted, whatever its bytes.
  EXPECT_EQ(render(Error::system("fork/exec", "/a b/\xff\"x", EACCES)),
            "fork/exec /a b/\xff\"x: permission denied");
  EXPECT_EQ(render(Error::system("fork/exec", "/p", 200)), "fork/exec /p: errno 200");
}

TEST(LineBuffer, DropsWhatDoesNotFitInsteadOfOverrunning) {
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  quorvale::LineBuffer line(buf, 5);
  line.append("error: too long");
  EXPECT_EQ(std::string(line.data(), line.size()), "error");
  EXPECT_EQ(buf[5], 'Z');
}

}  // namespace
