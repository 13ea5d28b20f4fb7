// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The search-path lookup: lexical cleaning, joining a directory and a name,
// the mode-bit judgement, and the walk itself over a small directory tree
// built by the fixture.
#include "lookpath.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string clean(const std::string& in) {
  std::string out(in.size() + 1, '\0');
  out.resize(quorvale::cleanPath(in.data(), in.size(), out.data()));
  return out;
}

TEST(CleanPath, IsPurelyLexical) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"/usr//bin/", "/usr/bin"},
      {"/usr//bin//xdg-open", "/usr/bin/xdg-open"},
      {"/opt/x/../bin/xdg-open", "/opt/bin/xdg-open"},
      {"/./a/./b/.", "/a/b"},
      {"/.", "/"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"../a/../..", "../.."},
      {"./xdg-open", "xdg-open"},
      {"~/bin/gio", "~/bin/gio"},
      {"$HOME/bin", "$HOME/bin"},
      {"/a/.../b", "/a/.../b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"/\xff\xfe/./x", "/\xff\xfe/x"},
      {"/usr/bin", "/usr/bin"},
      {"../..", "../.."},
      {"../a/b", "../a/b"},
      {"a/../b", "b"},
      {"/a/", "/a"},
      {"a//b", "a/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean(c.in), c.out) << "input: " << c.in;
    EXPECT_EQ(clean(clean(c.in)), clean(c.in)) << "not idempotent on: " << c.in;
    const std::string in = c.in;
    EXPECT_EQ(quorvale::isCleanPath(in.data(), in.size()), in == c.out) << "input: " << c.in;
  }
}

// With less room than the input, the result is the whole cleaned form when
// that fits, else 0: an element that did not fit may still be taken back by
// a later "..", and elements after it must not be written in its place.
TEST(CleanPath, AtEveryCapacityTheWholeResultOrNothing) {
  const char* const inputs[] = {
      "/d/aaaaaaaa/..",       "/d/aaaaaaaa/b/..",    "/d/aaaaaaaa/b/../..", "/d/aaaaaaaa/bb/cc/../../x",
      "/d/aaaaaaaa/b",        "/d/aaaaaaaa/../b/c",  "d/aaaaaaaa/../../..", "../aaaaaaaa/..",
      "aaaaaaaa/b/../c/../..", "/a/b/../cccccccc/../d", "/aaaa/./bb//../c",   "../../a/b/..",
  };
  for (const char* in : inputs) {
    const std::string input = in;
    const std::string whole = clean(input);
    for (std::size_t cap = 0; cap <= input.size() + 1; ++cap) {
      std::string out(cap, '\0');
      const std::size_t len = quorvale::cleanPath(input.data(), input.size(), out.data(), cap);
      const std::string want = whole.size() <= cap ? whole : "";
      EXPECT_EQ(out.substr(0, len), want) << "input " << input << ", capacity " << cap;
    }
  }
}

// The joined path, "/", name and NUL included, fills at most `cap` bytes: a
// directory one byte longer than the room left is refused, cleaned or not,
// and nothing is written past the end (where the launcher keeps other data).
// A directory that cleans to the root gives "/name".
TEST(JoinPath, FillsTheRoomExactlyAndNoMore) {
  constexpr std::size_t cap = 32;
  const std::string name = "xdg-open";
  const std::size_t room = cap - name.size() - 2;  // 22
  const struct {
    std::string dir;
    std::string joined;  // empty: refused
  } cases[] = {
      {"/" + std::string(room - 1, 'd'), "/" + std::string(room - 1, 'd') + "/xdg-open"},
      {"/" + std::string(room, 'd'), ""},
      {"//" + std::string(room - 1, 'd'), "/" + std::string(room - 1, 'd') + "/xdg-open"},
      {"//" + std::string(room, 'd'), ""},
      // The root, however written, takes no second "/".
      {"/", "/xdg-open"},
      {"//", "/xdg-open"},
      {"/..", "/xdg-open"},
      {"/.", "/xdg-open"},
  };
  for (const auto& c : cases) {
    char out[cap + 1];
    std::memset(out, '#', sizeof out);
    const std::size_t n = quorvale::joinPath(c.dir.data(), c.dir.size(), name.data(), name.size(), out, cap);
    EXPECT_EQ(std::string(out, n), c.joined) << "directory " << c.dir;
    if (n != 0) {
      EXPECT_EQ(out[n], '\0') << "directory " << c.dir;
    }
    EXPECT_EQ(out[cap], '#') << "written past the end, directory " << c.dir;
  }
}

// CAP_DAC_OVERRIDE, not user 0, lets any execute bit count: user 0 without
// it is judged by one class, as the kernel judges it.
TEST(ExecutableByMode, UsesExactlyOneClassUnlessHoldingDacOverride) {
  const gid_t supplementary[] = {50, 60};
  quorvale::Identity user;
  user.euid = 1000;
  user.egid = 100;
  user.groups = supplementary;
  user.groupCount = 2;
  quorvale::Identity root;
  root.dacOverride = true;
  quorvale::Identity rootWithoutCapability;
  quorvale::Identity overrider = user;
  overrider.dacOverride = true;

  const struct {
    const char* what;
    const quorvale::Identity* id;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool executable;
  } cases[] = {
      {"root, any bit", &root, 0010, 5, 5 + 1, true},
      {"root, no bit", &root, 0666, 0, 0, false},
      {"root without CAP_DAC_OVERRIDE: another's group bit", &rootWithoutCapability, 0010, 5, 5, false},
      {"root without CAP_DAC_OVERRIDE: another's others bit", &rootWithoutCapability, 0001, 5, 5, true},
      {"root without CAP_DAC_OVERRIDE: its own file, owner bit", &rootWithoutCapability, 0100, 0, 5, true},
      {"root without CAP_DAC_OVERRIDE: its own file, others bit", &rootWithoutCapability, 0001, 0, 5, false},
      {"root without CAP_DAC_OVERRIDE: its group's bit", &rootWithoutCapability, 0010, 5, 0, true},
      {"CAP_DAC_OVERRIDE counts as root", &overrider, 0010, 5, 5, true},
      {"CAP_DAC_OVERRIDE still needs a bit", &overrider, 0644, 1000, 100, false},
      {"owner bit", &user, 0100, 1000, 7, true},
      {"owner without bit, others with", &user, 0011, 1000, 7, false},
      {"effective group", &user, 0010, 5, 100, true},
      {"group without bit, others with", &user, 0101, 5, 100, false},
      {"supplementary group", &user, 0010, 5, 60, true},
      {"others", &user, 0001, 5, 7, true},
      {"others without bit, owner with", &user, 0110, 5, 7, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorvale::executableByMode(c.mode, c.owner, c.group, *c.id), c.executable) << c.what;
  }
}

TEST(EnvironmentValue, TheFirstEntryCounts) {
  char e0[] = "PATHX=/no", e1[] = "PATH", e2[] = "PATH=/first", e3[] = "PATH=/second";
  char* env[] = {e0, e1, e2, e3, nullptr};
  EXPECT_STREQ(quorvale::environmentValue(env, "PATH"), "/first");
  char* none[] = {e0, e1, nullptr};
  EXPECT_EQ(quorvale::environmentValue(none, "PATH"), nullptr);
}

// A scratch tree: <root>/a, <root>/b, ... with files made on demand. The
// tests run as root, for whom any execute bit makes a file executable.
class LookPath : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvale-lookpath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string dir(const std::string& rel) {
    const std::string path = root_ + "/" + rel;
    std::string cmd = "mkdir -p '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }
  std::string file(const std::string& rel, mode_t mode) {
    const std::string path = root_ + "/" + rel;
    std::ofstream(path) << "#!/bin/true\n";
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  static std::string look(const char* name, const char* searchPath) {
    char found[PATH_MAX];
    const std::size_t n = quorvale::lookPath(name, searchPath, found, sizeof found);
    return n == 0 ? std::string("<not found>") : std::string(found, n);
  }

  std::string root_;
  std::string oldCwd_;
};

TEST_F(LookPath, UnsetOrEmptySearchesNothingNotEvenTheCurrentDirectory) {
  file("xdg-open", 0755);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(look("xdg-open", nullptr), "<not found>");
  EXPECT_EQ(look("xdg-open", ""), "<not found>");
}

TEST_F(LookPath, TakesTheFirstDirectoryWhoseFileIsAnExecutableNonDirectory) {
  dir("a");
  dir("b");
  dir("c");
  dir("d");
  file("a/gio", 0644);           // not executable
  dir("b/gio");                  // a directory, even a searchable one
  ASSERT_EQ(symlink("/nonexistent/gio", (root_ + "/c/gio").c_str()), 0);  // dangling
  file("d/gio", 0700);
  const std::string path = root_ + "/a:" + root_ + "/b:" + root_ + "/c:" + root_ + "/d";
  EXPECT_EQ(look("gio", path.c_str()), root_ + "/d/gio");
  EXPECT_EQ(look("firefox", path.c_str()), "<not found>");
}

TEST_F(LookPath, KeepsTheLinkPathNotItsTarget) {
  dir("bin");
  dir("real");
  file("real/firefox-bin", 0755);
  ASSERT_EQ(symlink("../real/firefox-bin", (root_ + "/bin/firefox").c_str()), 0);
  EXPECT_EQ(look("firefox", (root_ + "/bin").c_str()), root_ + "/bin/firefox");
}

TEST_F(LookPath, ARelativeFirstMatchMeansNotFound) {
  dir("cwd");
  dir("b");
  file("cwd/xdg-open", 0755);
  file("b/xdg-open", 0755);
  ASSERT_EQ(chdir((root_ + "/cwd").c_str()), 0);
  const std::string b = root_ + "/b";
  for (const std::string& path : {":" + b, ".:" + b, "./:" + b, "::" + b}) {
    EXPECT_EQ(look("xdg-open", path.c_str()), "<not found>") << "PATH=" << path;
  }
  // A relative entry that does not match lets the walk go on.
  EXPECT_EQ(look("xdg-open", ("nowhere:" + b).c_str()), b + "/xdg-open");
  // Only a trailing empty entry would match: an absolute match before it wins.
  EXPECT_EQ(look("xdg-open", (b + ":").c_str()), b + "/xdg-open");
  EXPECT_EQ(look("xdg-open", (root_ + ":").c_str()), "<not found>");
}

TEST_F(LookPath, CleansTheJoinedPathTextually) {
  dir("usr/bin");
  file("usr/bin/xdg-open", 0755);
  ASSERT_EQ(symlink("/", (root_ + "/usr/link").c_str()), 0);  // ".." must not follow it
  EXPECT_EQ(look("xdg-open", (root_ + "//usr//bin/").c_str()), root_ + "/usr/bin/xdg-open");
  EXPECT_EQ(look("xdg-open", (root_ + "/usr/link/../bin").c_str()), root_ + "/usr/bin/xdg-open");
  EXPECT_EQ(look("xdg-open", (root_ + "/usr/./bin/.").c_str()), root_ + "/usr/bin/xdg-open");
}

TEST_F(LookPath, TakesEntriesLiterallyWhateverTheirBytesOrLength) {
  dir("~");
  dir("$HOME");
  dir("\xff\xfe");
  file("~/chromium", 0755);
  file("$HOME/brave-browser", 0755);
  file("\xff\xfe/gio", 0755);
  EXPECT_EQ(look("chromium", (root_ + "/~").c_str()), root_ + "/~/chromium");
  EXPECT_EQ(look("brave-browser", (root_ + "/$HOME").c_str()), root_ + "/$HOME/brave-browser");
  EXPECT_EQ(look("gio", (root_ + "/\xff\xfe").c_str()), root_ + "/\xff\xfe/gio");

  // An entry far past PATH_MAX that cleans down to a short one.
  std::string longEntry = root_;
  for (int i = 0; i < 3000; ++i) longEntry += "/x/..";
  longEntry += "/~";
  EXPECT_EQ(look("chromium", ("/nowhere:" + longEntry).c_str()), root_ + "/~/chromium");
  // One that stays long is simply not a match.
  EXPECT_EQ(look("chromium", (std::string(70000, 'y') + ":" + root_ + "/~").c_str()),
            root_ + "/~/chromium");
}

TEST_F(LookPath, WalksManyEntriesInOrder) {
  dir("last");
  file("last/sensible-browser", 0755);
  std::string path;
  for (int i = 0; i < 5000; ++i) path += root_ + "/missing" + std::to_string(i) + ":";
  path += root_ + "/last";
  EXPECT_EQ(look("sensible-browser", path.c_str()), root_ + "/last/sensible-browser");
}

}  // namespace
