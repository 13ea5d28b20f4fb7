// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Reliability runs of the lookup: faccessat2 refused by a seccomp filter
// (as old kernels and some sandboxes do), so that the mode-bit judgement
// decides for root, for an unprivileged user's owner, group,
// supplementary-group and others classes (by the effective IDs where the
// real ones are root's), and for a user holding CAP_DAC_OVERRIDE (in the
// effective set, not the permitted one alone); and hostile PATHs in bounded
// time (support/timed.hpp): 100,000 entries, a 64 KiB entry, bytes that are
// not UTF-8, "~" and "$HOME" that must stay literal.
#include "expect.hpp"
#include "faults.hpp"
#include "launch.hpp"
#include "needs.hpp"
#include "timed.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::expectLinear;
using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using qv::Timed;

// The filter helper, copied where any user may run it.
std::string seccompHelper(const Sandbox& box) {
  const std::string copy = box.path("seccomp_errno");
  std::filesystem::copy_file(QUORVALE_SECCOMP_ERRNO_PATH, copy);
  chmod(copy.c_str(), 0755);
  return copy;
}

// Real IDs that differ from the effective ones, set by setpriv: the
// judgement goes by the effective ones, as the kernel's does.
enum class RealIds {
  AsEffective,
  UidRoot,  // real uid 0, effective uid the user's (gid 0, no groups)
  GidRoot,  // the user's uid; real gid 0, effective gid the user's group (no groups)
};

enum class Outcome {
  StartsA,  // A/xdg-open judged executable and started
  StartsB,  // A/xdg-open passed over: B/xdg-open, which anybody may run, is started
  DeniedA,  // A/xdg-open judged executable, but the kernel refuses the exec
};

// n PATH entries: mostly empty (the current directory), every fourth a
// relative directory that does not exist, then `last` if given. 100,000 of
// them fit in the kernel's 128 KiB limit on one environment string.
std::string manyEntries(std::size_t n, const std::string& last) {
  std::string path = "PATH=";
  for (std::size_t i = 0; i + 1 < n; ++i) path += i % 4 == 3 ? "x:" : ":";
  return path + (last.empty() ? "x" : last);
}

// A run with faccessat2 refused: the judgement from the mode bits must pick
// exactly what the kernel would allow, except where the rules deliberately
// differ (a judgement that is itself refused accepts any execute bit; the
// exec then fails with "permission denied").
TEST(Lookup, ExecutableTestWithoutFaccessat2) {
  QV_NEED(qv::missingRoot());
  QV_NEED(qv::missingOtherUsers());
  const std::string setpriv = qv::findOnPath("setpriv");
  const uid_t user = 100000 + static_cast<uid_t>(getpid() % 50000);
  const gid_t group = user, supplementary = user + 1, unrelated = user + 2;
  const std::uint64_t dacOverride = std::uint64_t{1} << CAP_DAC_OVERRIDE;
  struct Case {
    const char* what;
    const char* syscalls;
    mode_t mode;
    uid_t owner;
    gid_t fileGroup;
    bool asUser;  // else root
    std::optional<std::uint64_t> caps;
    mode_t dirMode;
    Outcome outcome;
    // How many supplementary groups the user is in, `supplementary` the last
    // and highest (the kernel keeps them sorted): none, one, more than a small
    // list holds, or more than the group list's first page holds as numbers
    // (1,024 of them).
    int groupCount = 1;
    RealIds realIds = RealIds::AsEffective;
  };
  const char* const plain = "faccessat2";
  const std::vector<Case> cases = {
      {.what = "root: any execute bit", .syscalls = plain, .mode = 0001, .owner = user, .fileGroup = unrelated,
       .asUser = false, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "root: no execute bit", .syscalls = plain, .mode = 0666, .owner = 0, .fileGroup = 0, .asUser = false,
       .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "root without CAP_DAC_OVERRIDE: the class decides", .syscalls = plain, .mode = 0010, .owner = user,
       .fileGroup = unrelated, .asUser = false, .caps = 0, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "root without CAP_DAC_OVERRIDE: its own file's owner bit", .syscalls = plain, .mode = 0100, .owner = 0,
       .fileGroup = unrelated, .asUser = false, .caps = 0, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "user: own file, owner bit", .syscalls = plain, .mode = 0100, .owner = user, .fileGroup = unrelated,
       .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "user: own file, owner class decides", .syscalls = plain, .mode = 0071, .owner = user,
       .fileGroup = group, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "user: effective group's bit", .syscalls = plain, .mode = 0010, .owner = 0, .fileGroup = group,
       .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "user: effective group's class decides", .syscalls = plain, .mode = 0701, .owner = 0,
       .fileGroup = group, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "user: supplementary group's bit", .syscalls = plain, .mode = 0010, .owner = 0,
       .fileGroup = supplementary, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "user: supplementary group's class decides", .syscalls = plain, .mode = 0701, .owner = 0,
       .fileGroup = supplementary, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "user: 70 groups, the last one's bit", .syscalls = plain, .mode = 0010, .owner = 0,
       .fileGroup = supplementary, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA,
       .groupCount = 70},
      {.what = "user: 70 groups, the last one's class decides", .syscalls = plain, .mode = 0701, .owner = 0,
       .fileGroup = supplementary, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB,
       .groupCount = 70},
      {.what = "user: 1,100 groups, the last one's class decides", .syscalls = plain, .mode = 0701, .owner = 0,
       .fileGroup = supplementary, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB,
       .groupCount = 1100},
      {.what = "user without supplementary groups: the others' class decides", .syscalls = plain, .mode = 0770,
       .owner = 0, .fileGroup = unrelated, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB,
       .groupCount = 0},
      {.what = "effective uid the user's, real uid 0: the owner bit of the user's file", .syscalls = plain,
       .mode = 0700, .owner = user, .fileGroup = unrelated, .asUser = false, .caps = {}, .dirMode = 0755,
       .outcome = Outcome::StartsA, .groupCount = 0, .realIds = RealIds::UidRoot},
      {.what = "effective gid the user's group, real gid 0: that group's bit", .syscalls = plain, .mode = 0750,
       .owner = 0, .fileGroup = group, .asUser = false, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA,
       .groupCount = 0, .realIds = RealIds::GidRoot},
      {.what = "user: others' bit", .syscalls = plain, .mode = 0001, .owner = 0, .fileGroup = unrelated,
       .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "user: others without execute bit", .syscalls = plain, .mode = 0770, .owner = 0,
       .fileGroup = unrelated, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "user: directory without search permission", .syscalls = plain, .mode = 0755, .owner = 0,
       .fileGroup = 0, .asUser = true, .caps = {}, .dirMode = 0700, .outcome = Outcome::StartsB},
      {.what = "user with CAP_DAC_OVERRIDE counts as user 0", .syscalls = plain, .mode = 0010, .owner = user,
       .fileGroup = unrelated, .asUser = true, .caps = dacOverride, .dirMode = 0755, .outcome = Outcome::StartsA},
      {.what = "user with CAP_DAC_OVERRIDE: no execute bit", .syscalls = plain, .mode = 0600, .owner = 0,
       .fileGroup = 0, .asUser = true, .caps = dacOverride, .dirMode = 0755, .outcome = Outcome::StartsB},
      {.what = "capabilities unreadable: any execute bit", .syscalls = "faccessat2,capget", .mode = 0010,
       .owner = user, .fileGroup = unrelated, .asUser = true, .caps = {}, .dirMode = 0755,
       .outcome = Outcome::DeniedA},
      {.what = "groups unreadable: any execute bit", .syscalls = "faccessat2,getgroups", .mode = 0010, .owner = user,
       .fileGroup = unrelated, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::DeniedA},
      {.what = "capabilities unreadable: no execute bit", .syscalls = "faccessat2,capget", .mode = 0600,
       .owner = user, .fileGroup = group, .asUser = true, .caps = {}, .dirMode = 0755, .outcome = Outcome::StartsB},
  };
  for (const char* error : {"ENOSYS", "EPERM"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(error) + ", " + c.syscalls + ": " + c.what);
      Sandbox box;
      const std::string a = box.opener("A", "xdg-open");
      ASSERT_EQ(chown(a.c_str(), c.owner, c.fileGroup), 0);
      ASSERT_EQ(chmod(a.c_str(), c.mode), 0);
      ASSERT_EQ(chmod(box.path("A").c_str(), c.dirMode), 0);
      const std::string b = box.opener("B", "xdg-open");
      LaunchOptions o = box.options("PATH=" + box.path("A") + ":" + box.path("B"));
      o.wrapper = {seccompHelper(box), error, c.syscalls};
      if (c.realIds != RealIds::AsEffective) {
        // setpriv, run as root under the filter, makes the split; the
        // launcher is copied where the user may run it.
        ASSERT_FALSE(setpriv.empty()) << "setpriv is needed (util-linux)";
        o.launcher = box.dir("launcher") + "/quorvale";
        std::filesystem::copy_file(qv::launcherPath(), o.launcher);
        ASSERT_EQ(chmod(o.launcher.c_str(), 0755), 0);
        const std::string u = std::to_string(user), g = std::to_string(group);
        o.wrapper.push_back(setpriv);
        if (c.realIds == RealIds::UidRoot) {
          o.wrapper.insert(o.wrapper.end(), {"--ruid=0", "--euid=" + u, "--regid=0"});
        } else {
          o.wrapper.insert(o.wrapper.end(), {"--reuid=" + u, "--rgid=0", "--egid=" + g});
        }
        o.wrapper.push_back("--clear-groups");
      }
      if (c.asUser) {
        o.uid = user;
        o.gid = group;
        o.groups = std::vector<gid_t>{};
        for (int g = 1; g < c.groupCount; ++g) o.groups->push_back(user - 5000 + static_cast<gid_t>(g));
        if (c.groupCount > 0) o.groups->push_back(supplementary);
      }
      o.capabilities = c.caps;
      const LaunchResult r = qv::launch(o);
      if (c.realIds != RealIds::AsEffective && r.openers.size() == 1) {
        // The opener got the split: real and effective IDs, as "Uid:" or "Gid:" shows them.
        const bool uid = c.realIds == RealIds::UidRoot;
        const std::string ids = r.openers[0].status.count(uid ? "Uid" : "Gid") != 0
                                    ? r.openers[0].status.at(uid ? "Uid" : "Gid")
                                    : "";
        EXPECT_EQ(ids.substr(0, ids.find('\t', ids.find('\t') + 1)), "0\t" + std::to_string(uid ? user : group));
      }
      switch (c.outcome) {
        case Outcome::StartsA:
          qv::expectStarted(r, a);
          break;
        case Outcome::StartsB:
          qv::expectStarted(r, b);
          break;
        case Outcome::DeniedA:
          qv::expectErrorLine(r, "error: fork/exec " + a + ": permission denied\n");
          break;
      }
    }
  }
}

// CAP_DAC_OVERRIDE counts only in the effective set: a launcher whose file
// capability puts it in the permitted set alone (setcap cap_dac_override=p,
// without "e") does not use it, and is judged by its class like any user.
// With "e" as well, any execute bit counts, which shows that the file
// capability reached the launcher at all. The user is set by setpriv, under
// a filter installed without no_new_privs (which would void file
// capabilities).
TEST(Lookup, CapabilityOnlyInThePermittedSetDoesNotCount) {
  QV_NEED(qv::missingRoot());
  QV_NEED(qv::missingOtherUsers());
  const std::string setpriv = qv::findOnPath("setpriv");
  ASSERT_FALSE(setpriv.empty()) << "setpriv is needed (util-linux)";
  const uid_t user = 100000 + static_cast<uid_t>(getpid() % 50000);
  const struct {
    const char* what;
    bool effective;
    bool picksA;
  } cases[] = {{"cap_dac_override=p", false, false}, {"cap_dac_override=pe", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string a = box.opener("A", "xdg-open", 0710);  // root's, group root's: the user is neither
    const std::string b = box.opener("B", "xdg-open");
    const std::string launcher = box.dir("launcher") + "/quorvale";
    std::filesystem::copy_file(qv::launcherPath(), launcher);
    ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2 | (c.effective ? VFS_CAP_FLAGS_EFFECTIVE : 0);
    caps.data[0].permitted = 1U << CAP_DAC_OVERRIDE;
    ASSERT_EQ(setxattr(launcher.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0), 0)
        << "file capabilities: " << std::strerror(errno);
    LaunchOptions o = box.options("PATH=" + box.path("A") + ":" + box.path("B"));
    o.launcher = launcher;
    o.wrapper = {seccompHelper(box), "EPERM", "faccessat2", setpriv, "--reuid=" + std::to_string(user),
                 "--regid=" + std::to_string(user), "--clear-groups"};
    qv::expectStarted(qv::launch(o), c.picksA ? a : b);
  }
}

TEST(Lookup, PathOfAHundredThousandEntries) {
  qv::Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  const std::size_t small = 10000, large = 100000;

  // The opener in the last entry: one walk over all of them.
  std::vector<Timed> runs;
  for (const std::size_t n : {small, large}) {
    runs.push_back({std::to_string(n) + " entries, the opener in the last",
                    launchIn(box, {manyEntries(n, box.path("bin"))}),
                    [&](const qv::SpawnResult& o) { expectStarted(o, opener); }});
  }
  timeInTurn(box, runs);
  expectLinear("PATH entries, opener in the last", small, runs[0].cpu, large, runs[1].cpu);

  // No opener anywhere: all seven candidates walk every entry.
  runs.clear();
  for (const std::size_t n : {small, large}) {
    runs.push_back({std::to_string(n) + " entries, no opener", launchIn(box, {manyEntries(n, "")}),
                    [&](const qv::SpawnResult& o) { qv::expectErrorLine(o, qv::noOpenerLine); }});
  }
  timeInTurn(box, runs);
  expectLinear("PATH entries, no opener (7 walks)", small, runs[0].cpu, large, runs[1].cpu);
}

TEST(Lookup, PathEntryOf64KiB) {
  qv::Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  const std::string later = box.opener("later", "xdg-open");
  const std::size_t small = 6554, large = 65536;
  // An entry of exactly `n` bytes that cleans down to bin: "/./././..." + bin.
  auto cleansToBin = [&](std::size_t n) {
    const std::string tail = box.path("bin").substr(1);
    std::string entry = "/";
    while (entry.size() + tail.size() < n) entry += entry.size() + tail.size() + 1 == n ? "/" : "./";
    return entry + tail;
  };
  // An entry of `n` bytes that names nothing: one absurdly long element.
  auto nameTooLong = [](std::size_t n) { return std::string("/").append(n - 1, 'a'); };

  std::vector<Timed> runs;
  for (const std::size_t n : {small, large}) {
    const std::string entry = cleansToBin(n);
    ASSERT_EQ(entry.size(), n);
    runs.push_back({std::to_string(n) + "-byte entry that cleans to bin",
                    launchIn(box, {"PATH=" + entry + ":" + box.path("later")}),
                    [&](const qv::SpawnResult& o) { expectStarted(o, opener); }});
  }
  timeInTurn(box, runs);
  expectLinear("bytes in a PATH entry that cleans to a short path", small, runs[0].cpu, large, runs[1].cpu);

  runs.clear();
  for (const std::size_t n : {small, large}) {
    runs.push_back({std::to_string(n) + "-byte entry naming nothing",
                    launchIn(box, {"PATH=" + nameTooLong(n) + ":" + box.path("later")}),
                    [&](const qv::SpawnResult& o) { expectStarted(o, later); }});
  }
  timeInTurn(box, runs);
  expectLinear("bytes in a PATH entry too long to name a file", small, runs[0].cpu, large, runs[1].cpu);
}

// Bytes that are not UTF-8 pass through untouched, into the opener's
// argument and into the error line; "~" and "$HOME" are never expanded.
TEST(Lookup, OddBytesAndLiteralTildeAndHome) {
  qv::Sandbox box;
  const std::string odd = "\xff\xfe \xc3\x28 \xed\xa0\x80 \xf8\x88\x80\x80\x80 \x80";
  const std::string oddOpener = box.opener(odd + "/ok", "xdg-open");
  const std::string oddBroken = box.file(odd + "/broken/xdg-open", "not a program\n", 0755);

  // What an expansion would find: HOME's bin, and bin directories under a
  // "~" and a "$HOME" in the working directory (relative, so passed over).
  const std::string home = box.dir("home");
  box.opener("home/bin", "xdg-open");
  box.opener("home/bin", "gio");
  const std::string cwd = box.dir("cwd");
  box.opener("cwd/~/bin", "xdg-open");
  box.opener("cwd/$HOME/bin", "xdg-open");
  // What literal reading finds: absolute directories whose names hold them.
  const std::string literalGio = box.opener("lit/$HOME/bin", "gio");
  const std::string literalTilde = box.opener("lit/~", "xdg-open");

  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string cwd;
    std::string opener;     // started, or
    std::string errorLine;  // this error
  };
  const std::vector<Case> cases = {
      {"directory name not UTF-8", {"PATH=" + box.path(odd + "/ok")}, box.root(), oddOpener, ""},
      {"failed start in it: the error line keeps the bytes",
       {"PATH=" + box.path(odd + "/broken")},
       box.root(),
       "",
       "error: fork/exec " + oddBroken + ": exec format error\n"},
      {"~/bin and $HOME/bin are relative entries, passed over",
       {"HOME=" + home, "PATH=~/bin:$HOME/bin:" + box.path("lit/$HOME/bin")},
       cwd,
       literalGio,
       ""},
      {"~ and $HOME inside absolute entries stay as they are",
       {"HOME=" + home, "PATH=" + box.path("lit/~") + ":" + box.path("lit/$HOME/bin")},
       cwd,
       literalTilde,
       ""},
      {"${HOME} and ~user stay literal too",
       {"HOME=" + home, "PATH=${HOME}/bin:~root/bin:" + box.path("lit/$HOME/bin")},
       cwd,
       literalGio,
       ""},
  };
  for (const Case& c : cases) {
    qv::SpawnOptions l = launchIn(box, c.env);
    l.cwd = c.cwd;
    std::vector<Timed> runs = {{c.what, l, [&](const qv::SpawnResult& o) {
                                  if (c.opener.empty()) {
                                    qv::expectErrorLine(o, c.errorLine);
                                  } else {
                                    expectStarted(o, c.opener);
                                  }
                                }}};
    timeInTurn(box, runs);
    qv::figures(std::string("input: ") + c.what + ": " + qv::msText(runs[0].cpu) + " of CPU");
  }
}

}  // namespace
