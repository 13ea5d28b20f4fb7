// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of which opener the launcher picks: candidate order over
// directory order, no opener found, relative matches, PATH unset, empty or
// repeated, what counts as an executable file, lexically cleaned paths (the
// root as an entry among them), odd bytes and sizes, an entry at the length
// limit, the lookup under memory pressure, and the executable test for
// users other than root.
#include "expect.hpp"
#include "launch.hpp"
#include "needs.hpp"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

// A file in the sandbox: "rel" is a recorder copy unless `kind` says otherwise.
struct Entry {
  enum Kind { Opener, Text, Dir, Link, Fifo } kind;
  std::string rel;
  std::string extra = "";  // Text: content; Link: target ({root} expanded)
  mode_t mode = 0755;
};

void build(const Sandbox& box, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    const std::size_t slash = e.rel.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : e.rel.substr(0, slash);
    const std::string name = e.rel.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!dir.empty()) box.dir(dir);
    switch (e.kind) {
      case Entry::Opener:
        box.opener(dir.empty() ? "." : dir, name, e.mode);
        break;
      case Entry::Text:
        box.file(e.rel, e.extra, e.mode);
        break;
      case Entry::Dir:
        chmod(box.dir(e.rel).c_str(), e.mode);
        break;
      case Entry::Link:
        box.symlink(e.rel, qv::expand(e.extra, box));
        break;
      case Entry::Fifo:  // mkfifo creates, never follows or replaces
        ASSERT_EQ(mkfifo(box.path(e.rel).c_str(), e.mode), 0) << e.rel;
        ASSERT_EQ(chmod(box.path(e.rel).c_str(), e.mode), 0) << e.rel;
        break;
    }
  }
}

struct PickCase {
  const char* what;
  std::vector<Entry> files;
  std::string path;      // PATH value, {root} expanded
  std::string expected;  // the opener's path, {root} expanded; empty: none found
  std::string error = "";  // else: the start fails with this error line, {root} expanded
};

void runPickCases(const std::vector<PickCase>& cases) {
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    build(box, c.files);
    const LaunchOptions o = box.options("PATH=" + qv::expand(c.path, box));
    const LaunchResult r = qv::launch(o);
    if (!c.error.empty()) {
      qv::expectErrorLine(r, qv::expand(c.error, box));
    } else if (c.expected.empty()) {
      qv::expectErrorLine(r, qv::noOpenerLine);
    } else {
      qv::expectStarted(r, qv::expand(c.expected, box));
    }
  }
}

const char* const candidates[] = {"xdg-open", "gio",           "sensible-browser", "firefox",
                                  "chromium", "google-chrome", "brave-browser"};

TEST(Lookup, EachCandidateAloneIsStartedOnTheAddress) {
  std::vector<PickCase> cases;
  for (const char* name : candidates) {
    cases.push_back({name, {{Entry::Opener, std::string("bin/") + name}}, "{root}/bin",
                     std::string("{root}/bin/") + name});
  }
  runPickCases(cases);
}

TEST(Lookup, CandidateOrderOutranksDirectoryOrder) {
  std::vector<Entry> all;
  for (const char* name : candidates) all.push_back({Entry::Opener, std::string("late/") + name});
  all.push_back({Entry::Opener, "early/brave-browser"});
  std::vector<PickCase> cases = {
      {"firefox in the first directory, sensible-browser in the second",
       {{Entry::Opener, "A/firefox"}, {Entry::Opener, "B/sensible-browser"}},
       "{root}/A:{root}/B",
       "{root}/B/sensible-browser"},
      {"gio and firefox", {{Entry::Opener, "A/firefox"}, {Entry::Opener, "A/gio"}}, "{root}/A", "{root}/A/gio"},
      {"all seven late, the last one early", all, "{root}/early:{root}/late", "{root}/late/xdg-open"},
      {"the same name twice: the first directory", {{Entry::Opener, "A/gio"}, {Entry::Opener, "B/gio"}},
       "{root}/B:{root}/A", "{root}/B/gio"},
      {"none of the seven", {{Entry::Opener, "A/open"}, {Entry::Opener, "A/x-www-browser"}}, "{root}/A", ""},
  };
  // Every neighbouring pair, the later candidate in the earlier directory.
  std::vector<std::string> names;
  names.reserve(std::size(candidates));  // the cases point into it
  for (std::size_t i = 0; i + 1 < std::size(candidates); ++i) {
    const std::string first = candidates[i];
    const std::string second = candidates[i + 1];
    names.push_back(first + " before " + second);
    cases.push_back({names.back().c_str(),
                     {{Entry::Opener, "A/" + second}, {Entry::Opener, "B/" + first}},
                     "{root}/A:{root}/B",
                     "{root}/B/" + first});
  }
  runPickCases(cases);
}

TEST(Lookup, NoOpenerFound) {
  EXPECT_EQ(qv::noOpenerLine.size(), 68U);
  Sandbox box;
  box.dir("empty");
  box.opener("other", "x-www-browser");
  box.file("bin/xdg-open", "", 0644);
  const std::vector<std::string> paths = {
      box.path("empty"),
      box.path("missing"),
      box.path("other") + ":" + box.path("bin") + ":" + box.path("empty"),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    LaunchOptions o = box.options("PATH=" + path);
    o.args = {"--some", "argument"};
    qv::expectErrorLine(qv::launch(o), qv::noOpenerLine);
  }
}

// A match under a relative entry ends the walk for that name without result.
TEST(Lookup, RelativeFirstMatchMeansNotFound) {
  const std::vector<Entry> both = {{Entry::Opener, "xdg-open"},
                                   {Entry::Opener, "~/bin/xdg-open"},
                                   {Entry::Opener, "rel/xdg-open"},
                                   {Entry::Opener, "B/xdg-open"},
                                   {Entry::Opener, "B/gio"}};
  runPickCases({
      {"leading empty entry", both, ":{root}/B", "{root}/B/gio"},
      {"dot entry", both, ".:{root}/B", "{root}/B/gio"},
      {"tilde entry is literal and relative", both, "~/bin:{root}/B", "{root}/B/gio"},
      {"plain relative entry", both, "rel:{root}/B", "{root}/B/gio"},
      {"doubled colon", both, "{root}/nothing::{root}/B", "{root}/B/gio"},
      {"trailing empty entry after a match", both, "{root}/B:", "{root}/B/xdg-open"},
      {"trailing empty entry, xdg-open only in the current directory",
       {{Entry::Opener, "xdg-open"}, {Entry::Opener, "B/gio"}}, "{root}/B:", "{root}/B/gio"},
      {"empty entry that matches nothing", {{Entry::Opener, "B/xdg-open"}}, ":{root}/B", "{root}/B/xdg-open"},
      {"only relative matches", {{Entry::Opener, "xdg-open"}, {Entry::Opener, "gio"}}, ":.", ""},
      {"the current directory named absolutely", {{Entry::Opener, "xdg-open"}}, "{root}", "{root}/xdg-open"},
  });
}

TEST(Lookup, WhatCountsAsAnExecutableFile) {
  const Entry laterOpener{Entry::Opener, "B/xdg-open"};
  const Entry laterGio{Entry::Opener, "B/gio"};
  runPickCases({
      {"no execute permission", {{Entry::Opener, "A/xdg-open", "", 0644}, laterOpener, laterGio},
       "{root}/A:{root}/B", "{root}/B/xdg-open"},
      {"no execute permission anywhere", {{Entry::Opener, "A/xdg-open", "", 0644}, laterGio},
       "{root}/A:{root}/B", "{root}/B/gio"},
      {"a directory, even a searchable one", {{Entry::Dir, "A/xdg-open", "", 0755}, laterOpener, laterGio},
       "{root}/A:{root}/B", "{root}/B/xdg-open"},
      {"a link to an executable is taken as the link",
       {{Entry::Opener, "C/real"}, {Entry::Link, "A/xdg-open", "{root}/C/real"}, laterOpener},
       "{root}/A:{root}/B", "{root}/A/xdg-open"},
      {"a relative link", {{Entry::Opener, "C/real"}, {Entry::Link, "A/xdg-open", "../C/real"}, laterOpener},
       "{root}/A:{root}/B", "{root}/A/xdg-open"},
      {"a dangling link", {{Entry::Link, "A/xdg-open", "{root}/C/missing"}, laterOpener, laterGio},
       "{root}/A:{root}/B", "{root}/B/xdg-open"},
      // The test follows the link: the target's mode counts, not the link's.
      {"a link to a file without execute permission",
       {{Entry::Opener, "real/xdg-open", "", 0644}, {Entry::Link, "A/xdg-open", "../real/xdg-open"},
        {Entry::Opener, "A/gio"}},
       "{root}/A", "{root}/A/gio"},
      // Any non-directory counts, not regular files alone: the exec refuses it.
      {"an executable FIFO",
       {{Entry::Fifo, "A/xdg-open", "", 0755}, {Entry::Opener, "A/gio"}},
       "{root}/A", "", "error: fork/exec {root}/A/xdg-open: permission denied\n"},
      {"a link to a directory", {{Entry::Dir, "C"}, {Entry::Link, "A/xdg-open", "{root}/C"}, laterOpener},
       "{root}/A:{root}/B", "{root}/B/xdg-open"},
      {"an entry that is a file", {{Entry::Text, "A", "not a directory"}, laterOpener},
       "{root}/A:{root}/B", "{root}/B/xdg-open"},
      {"a missing directory", {laterOpener}, "{root}/missing:{root}/B", "{root}/B/xdg-open"},
  });
}

TEST(Lookup, SymbolicLinkPathIsTheArgumentNotItsTarget) {
  Sandbox box;
  const std::string real = box.opener("C", "real");
  const std::string link = box.symlink("A/xdg-open", real);
  const LaunchResult r = qv::launch(box.options("PATH=" + box.path("A")));
  qv::expectStarted(r, link);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(r.openers[0].exe, real);
}

// The found path is the entry and the name, cleaned as text: no symbolic
// link is followed to clean it, and a missing directory before ".." is fine.
TEST(Lookup, UncleanEntriesGiveCleanPaths) {
  const std::vector<Entry> files = {{Entry::Opener, "bin/xdg-open"},
                                    {Entry::Opener, "deep/bin/xdg-open"},
                                    {Entry::Dir, "deep/er"},
                                    {Entry::Link, "link", "{root}/deep/er"}};
  runPickCases({
      {"doubled and trailing slashes", files, "{root}//bin/", "{root}/bin/xdg-open"},
      {"many slashes", files, "/{root}///bin//", "{root}/bin/xdg-open"},
      {"dot elements", files, "{root}/./bin/.", "{root}/bin/xdg-open"},
      {"dot-dot over a missing directory", files, "{root}/missing/../bin", "{root}/bin/xdg-open"},
      {"dot-dot over a symbolic link", files, "{root}/link/../bin", "{root}/bin/xdg-open"},
      {"dot-dot at the root", files, "/../..{root}/bin", "{root}/bin/xdg-open"},
  });
  // An element too long for any path, then ".." takes it back: the path is
  // short again. With another element after the long one, the ".." takes
  // only that one back, and the long element stays: too long, no match,
  // whatever a shorter reading of the entry would find.
  const std::string tooLong(5000, 'a');
  const std::vector<Entry> nearby = {{Entry::Opener, "d/xdg-open"}, {Entry::Opener, "d/b/xdg-open"}};
  runPickCases({
      {"dot-dot after an element too long for a path", nearby, "{root}/d/" + tooLong + "/..",
       "{root}/d/xdg-open"},
      {"dot-dot after an element that follows one too long", nearby, "{root}/d/" + tooLong + "/b/..", ""},
  });
}

#if QUORVALE_STATIC_LAUNCHER
// "/" as an entry joins to "/xdg-open", not "//xdg-open", and "/." to the
// same, not "/./xdg-open": the found path is the opener's argv[0] and the
// path in an error line, so it shows in both.
// A root of the test's own, with xdg-open in it: a chroot inside a mount
// namespace (qv::inPrivateRoot), with the null device, a procfs (for the
// recorder) and the record directory in it at their own paths. The launcher and the recorder are
// static, so nothing else is needed in there.
TEST(Lookup, TheRootAsAnEntry) {
  QV_NEED(qv::missingMountNamespace());
  const struct {
    const char* what;
    bool program;  // else a file that is not a program
    const char* path;
  } cases[] = {
      {"an opener at the root", true, "/"},
      {"a file at the root that is not a program", false, "/"},
      {"the root written /.: an opener", true, "/."},
      {"the root written /.: a file that is not a program", false, "/."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string root = box.dir("root");
    box.file("root/dev/null", "");
    box.dir("root/proc");
    box.dir("root" + box.recordDir());
    std::filesystem::copy_file(qv::launcherPath(), root + "/quorvale");
    ASSERT_EQ(chmod((root + "/quorvale").c_str(), 0755), 0);
    if (c.program) {
      box.opener("root", "xdg-open");
    } else {
      box.file("root/xdg-open", "not a program\n", 0755);
    }
    LaunchOptions o = box.options(std::string("PATH=") + c.path);
    o.launcher = "/quorvale";  // as seen from inside
    o.wrapper = qv::inPrivateRoot(root, {box.recordDir()});
    const LaunchResult r = qv::launch(o);
    if (c.program) {
      qv::expectStarted(r, "/xdg-open");
    } else {
      qv::expectErrorLine(r, "error: fork/exec /xdg-open: exec format error\n");
    }
  }
}

#endif

TEST(Lookup, PathUnsetEmptyOrRepeated) {
  struct Case {
    const char* what;
    std::vector<std::string> pathEntries;  // {root} expanded
    std::string expected;                  // empty: no opener
  };
  const std::vector<Case> cases = {
      {"unset", {}, ""},
      {"empty", {"PATH="}, ""},
      {"empty first, a good one second", {"PATH=", "PATH={root}/B"}, ""},
      {"the first of two counts", {"PATH={root}/A", "PATH={root}/B"}, "{root}/A/firefox"},
      {"an entry without = is not PATH", {"PATH", "PATH={root}/B"}, "{root}/B/xdg-open"},
      {"the name is case-sensitive", {"path={root}/B", "Path={root}/B"}, ""},
      {"a longer name is not PATH", {"PATHX={root}/B", "PATH={root}/A"}, "{root}/A/firefox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    // Every candidate in the working directory: it must never be used.
    for (const char* name : candidates) box.opener(".", name);
    box.opener("A", "firefox");
    box.opener("B", "xdg-open");
    LaunchOptions o = box.options("");
    std::vector<std::string> env;
    for (const std::string& e : c.pathEntries) env.push_back(qv::expand(e, box));
    env.insert(env.end(), o.env.begin(), o.env.end());
    o.env = env;
    const LaunchResult r = qv::launch(o);
    if (c.expected.empty()) {
      EXPECT_TRUE(qv::exitedWith(r, 1));
      EXPECT_EQ(qv::quote(r.err), qv::quote(qv::noOpenerLine));
      qv::expectNothingStarted(r);
    } else {
      qv::expectStarted(r, qv::expand(c.expected, box));
      // Only the first PATH reaches the opener, at its place.
      std::vector<std::string> expected;
      bool seen = false;
      for (const std::string& e : env) {
        const bool isPath = e.rfind("PATH=", 0) == 0;
        if (!(isPath && seen)) expected.push_back(e);
        seen = seen || isPath;
      }
      if (r.openers.size() == 1) {
        EXPECT_EQ(r.openers[0].env, expected);
      }
    }
  }
}

TEST(Lookup, OddBytesAndSizesInPath) {
  Sandbox box;
  const std::string odd = box.opener("\xff\xfe odd\nname\x01", "xdg-open");
  const std::string plain = box.opener("bin", "gio");
  std::string manyEntries;
  for (int i = 0; i < 3000; ++i) manyEntries += box.path("none" + std::to_string(i)) + ":";
  const std::string longEntry = std::string("/").append(5000, 'a').append(":");
  const std::string longRelative = std::string(5000, 'b') + ":";
  struct Case {
    const char* what;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"bytes that are not UTF-8 in a directory name", box.path("\xff\xfe odd\nname\x01"), odd},
      {"three thousand entries before the match", manyEntries + box.path("bin"), plain},
      {"an entry longer than PATH_MAX", longEntry + box.path("bin"), plain},
      {"a long relative entry", longRelative + box.path("bin"), plain},
      {"only colons", std::string(1000, ':') + box.path("bin"), plain},
      // Both need more room than a short path: the second entry, longer
      // and cleaned, must not be garbled on its way.
      {"a long entry, then a longer unclean one",
       std::string("/").append(600, 'a') + ":" + box.path(std::string(200, 'c') + "/" + std::string(200, 'c') +
                                                          "/" + std::string(200, 'c') + "/../../../bin"),
       plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::expectStarted(qv::launch(box.options("PATH=" + c.path)), c.expected);
  }
}

// A clean absolute PATH entry at the edge of what a path may hold (PATH_MAX,
// 4,096 bytes with the terminating NUL): "/xdg-open" and the NUL fit after
// 4,086 bytes, not after one byte more. A path one byte too long is no match,
// and the walk goes on to the next entry; nothing may be written past the
// room for it (in the launcher, the next object in memory).
TEST(Lookup, PathEntryAtTheLengthLimit) {
  constexpr std::size_t pathMax = 4096;
  const std::string name = "xdg-open";
  for (const std::size_t extra : {0, 1}) {
    SCOPED_TRACE(extra == 0 ? "the longest entry that fits" : "one byte more");
    Sandbox box;
    const std::size_t entryLength = pathMax - name.size() - 2 + extra;
    std::string entry = box.root();
    while (entry.size() < entryLength) {
      entry += '/';
      entry.append(std::min<std::size_t>(200, std::max<std::size_t>(entryLength - entry.size(), 1)), 'd');
    }
    entry.resize(entryLength);
    ASSERT_NE(entry.back(), '/');
    // One byte more cannot even be created; it needs not exist to be tried.
    const std::string xdgOpen = extra == 0 ? box.opener(entry.substr(box.root().size() + 1), name) : "";
    const std::string gio = box.opener("later", "gio");
    qv::expectStarted(qv::launch(box.options("PATH=" + entry + ":" + box.path("later"))),
                      extra == 0 ? xdgOpen : gio);
  }
}

#if QUORVALE_STATIC_LAUNCHER
// An entry of PATH that the lookup cannot examine must not be passed over as
// if it held nothing. The entry holding xdg-open is far longer than any
// scratch on the stack (an absolute directory padded with "./"); under a data
// limit just above what the launcher needs to run, no heap memory can be had
// for it. A gio elsewhere on PATH must not win over that xdg-open. The
// recorder lifts the limit for itself, so that it can write its record.
// (A sanitizer's runtime cannot start under such a limit at all.)
TEST(Lookup, MemoryPressureDoesNotSkipAnEntry) {
  Sandbox box;
  const std::string xdgOpen = box.opener("bin", "xdg-open");
  box.opener("other", "gio");
  std::string padded = box.root() + "/";
  for (int i = 0; i < 50000; ++i) padded += "./";
  padded += "bin";
  const std::string other = box.path("other");

  auto run = [&](const std::string& path, rlim_t dataLimit) {
    LaunchOptions o = box.options("PATH=" + path);
    o.env.push_back("QUORVALE_RECORD_LIFT_DATA=1");
    if (dataLimit != RLIM_INFINITY) o.limits = {{RLIMIT_DATA, {dataLimit, RLIM_INFINITY}}};
    return qv::launch(o);
  };
  auto startedOpener = [](const LaunchResult& r) {
    return r.exited() && r.exitCode() == 0 && r.openers.size() == 1 && r.killed.empty();
  };

  // The smallest data limits (to 4 KiB) under which, through a short PATH,
  // the launcher runs and starts an opener (which may not get far), and the
  // opener records itself as well. The larger one is used: the less room it
  // leaves the launcher beyond its own needs, the sharper the test.
  const std::string shortPath = box.path("bin") + ":" + other;
  auto smallest = [&](auto ok) -> rlim_t {
    rlim_t low = 0, high = 4 << 20;
    if (!ok(run(shortPath, high))) return RLIM_INFINITY;
    while (high - low > 4096) {
      const rlim_t mid = (low + high) / 2 / 4096 * 4096;
      (ok(run(shortPath, mid)) ? high : low) = mid;
    }
    return high;
  };
  const rlim_t launcherNeeds = smallest([](const LaunchResult& r) {
    return r.exited() && r.exitCode() == 0 && r.out == qv::banner && r.killed.empty();
  });
  const rlim_t bothNeed = smallest(startedOpener);
  ASSERT_NE(bothNeed, RLIM_INFINITY) << "no run under a 4 MiB data limit";
  const rlim_t limit = std::max(launcherNeeds, bothNeed) + 4096;
  std::printf("data limit for the lookup under memory pressure: %llu KiB (the launcher alone needs %llu KiB)\n",
              static_cast<unsigned long long>(limit / 1024), static_cast<unsigned long long>(launcherNeeds / 1024));
  qv::expectStarted(run(shortPath, limit), xdgOpen);

  for (const bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "tight data limit" : "no data limit");
    const rlim_t data = tight ? limit : RLIM_INFINITY;
    {
      SCOPED_TRACE("the long entry first, gio in a later one");
      qv::expectStarted(run(padded + ":" + other, data), xdgOpen);
    }
    {
      SCOPED_TRACE("gio's entry first (no xdg-open there), then the long entry");
      qv::expectStarted(run(other + ":" + padded, data), xdgOpen);
    }
  }
}

#endif

// The executable test is the kernel's for the effective user: one permission
// class only, supplementary groups, CAP_DAC_OVERRIDE. B/xdg-open is always a
// fallback that everybody may run.
TEST(Lookup, ExecutableForTheEffectiveUser) {
  QV_NEED(qv::missingRoot());
  QV_NEED(qv::missingOtherUsers());
  const uid_t user = 40000 + static_cast<uid_t>(getpid() % 20000);
  const gid_t group = user;
  const gid_t other = user + 1;
  const std::uint64_t dacOverride = std::uint64_t{1} << CAP_DAC_OVERRIDE;
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    gid_t fileGroup;
    mode_t dirMode;
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
    std::optional<std::uint64_t> caps;
    bool picksA;
  };
  const std::vector<Case> cases = {
      {"root: any execute bit", 0100, user, group, 0755, {}, {}, {}, {}, true},
      {"root: owner-only file of its own", 0700, 0, 0, 0755, {}, {}, {}, {}, true},
      {"root: no execute bit at all", 0666, 0, 0, 0755, {}, {}, {}, {}, false},
      {"user: owner-only file of another", 0700, 0, 0, 0755, user, other, {}, {}, false},
      {"user: owner bit of its own file", 0100, user, 0, 0755, user, other, {}, {}, true},
      {"user: owner class decides, not group", 0071, user, group, 0755, user, group, {}, {}, false},
      {"user: group bit via the effective group", 0010, 0, group, 0755, user, group, {}, {}, true},
      {"user: group bit via a supplementary group", 0010, 0, group, 0755, user, other, {group}, {}, true},
      {"user: group class decides, not others", 0701, 0, group, 0755, user, other, {group}, {}, false},
      {"user: others bit", 0001, 0, 0, 0755, user, other, {}, {}, true},
      {"user: directory not searchable", 0755, 0, 0, 0700, user, other, {}, {}, false},
      {"user with CAP_DAC_OVERRIDE: any execute bit", 0700, 0, 0, 0755, user, other, {}, dacOverride, true},
      {"root without capabilities: judged as others", 0770, user, group, 0755, {}, {}, {}, 0, false},
      {"root without capabilities: its own file", 0700, 0, 0, 0755, {}, {}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string a = box.opener("A", "xdg-open", c.mode);
    ASSERT_EQ(chown(a.c_str(), c.owner, c.fileGroup), 0);
    ASSERT_EQ(chmod(a.c_str(), c.mode), 0);
    ASSERT_EQ(chmod(box.path("A").c_str(), c.dirMode), 0);
    const std::string b = box.opener("B", "xdg-open");
    LaunchOptions o = box.options("PATH=" + box.path("A") + ":" + box.path("B"));
    o.uid = c.uid;
    o.gid = c.gid;
    if (c.uid) o.groups = c.groups;
    o.capabilities = c.caps;
    const LaunchResult r = qv::launch(o);
    qv::expectStarted(r, c.picksA ? a : b);
  }
}

}  // namespace
