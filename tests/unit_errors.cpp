// The error texts: the checked-in table against the C library's own
// untranslated descriptions, and the shapes of the three error lines.
#include "error.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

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

TEST(ErrorTexts, MatchTheCLibraryLowerCasedWithFourExceptions) {
  ASSERT_EQ(quorvale::errorTextCount, 133U);
  for (int n = 1; n <= 132; ++n) {
    SCOPED_TRACE(n);
    if (n == 41 || n == 58) {
      EXPECT_EQ(errorText(n), "errno " + std::to_string(n));
      continue;
    }
    std::string expected = strerrordesc_np(n);
    if (n == 73) {
      expected = "RFS specific error";
    } else if (n == 116) {
      expected = "stale NFS file handle";
    } else {
      expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
    }
    EXPECT_EQ(errorText(n), expected);
  }
}

TEST(ErrorTexts, NumbersWithoutATextReadErrnoN) {
  for (int n : {0, 41, 58, 133, 134, 4095, 2147483647}) {
    EXPECT_EQ(errorText(n), "errno " + std::to_string(n));
  }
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
