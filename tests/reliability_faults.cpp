// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Fault injection into the launcher's surroundings: faccessat2 refused by a
// seccomp filter (as old kernels and some sandboxes do), so that the mode-bit
// judgement decides for root, for an unprivileged user's owner, group,
// supplementary-group and others classes (by the effective IDs where the real
// ones are root's), and for a user holding
// CAP_DAC_OVERRIDE (in the effective set, not the permitted one alone); and
// an opener that is busy because someone holds it open for writing; and
// every signal blocked, some or all of them ignored.
#include "expect.hpp"
#include "launch.hpp"
#include "needs.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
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

#ifndef QUORVALE_SECCOMP_ERRNO_PATH
#error "QUORVALE_SECCOMP_ERRNO_PATH must name the built seccomp_errno helper"
#endif

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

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
          EXPECT_TRUE(qv::exitedWith(r, 1));
          EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
          EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + a + ": permission denied\n"));
          qv::expectNothingStarted(r);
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

// The kernel refuses to execute a file that is open for writing; the start
// fails with that error and no other candidate is tried. Once the writer is
// gone, the same file starts.
TEST(Start, OpenerBusyForWriting) {
  Sandbox box;
  const std::string opener = box.opener("bin", "xdg-open");
  box.opener("later", "gio");
  const LaunchOptions o = box.options("PATH=" + box.path("bin") + ":" + box.path("later"));
  const int writer = open(opener.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const LaunchResult busy = qv::launch(o);
  close(writer);
  EXPECT_TRUE(qv::exitedWith(busy, 1));
  EXPECT_EQ(qv::quote(busy.out), qv::quote(qv::banner));
  EXPECT_EQ(qv::quote(busy.err), qv::quote("error: fork/exec " + opener + ": text file busy\n"));
  qv::expectNothingStarted(busy);

  qv::expectStarted(qv::launch(o), opener);
}

// The most hostile signal state at start: everything blocked, and the
// real-time signals that C libraries reserve (or every signal) ignored. The
// opener still gets the default action for everything but the hang-up, job
// control and 32/34 signals, and a mask without the signals no program
// should start blocked; a failed start still ends with the error line.
TEST(Signals, SignalsIgnoredAndBlockedAtOnce) {
  std::vector<int> every;
  for (int s = 1; s <= 64; ++s) {
    if (s != SIGKILL && s != SIGSTOP) every.push_back(s);
  }
  const std::uint64_t all = ~qv::signalMask({SIGKILL, SIGSTOP});
  const std::uint64_t keptIgnored = qv::signalMask({SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, 32, 34});
  const std::uint64_t neverBlocked =
      qv::signalMask({32, 33, 34, SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV,
                      SIGTERM, SIGSTKFLT, SIGCHLD, SIGURG, SIGPROF, SIGSYS});
  struct Case {
    const char* what;
    std::vector<int> ignored;
    std::uint64_t stillIgnored;
  };
  const std::vector<Case> cases = {
      {"32, 33 and 34 ignored, every signal blocked", {32, 33, 34}, qv::signalMask({32, 34})},
      {"every signal ignored and blocked", every, keptIgnored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = box.opener("bin", "xdg-open");
    const std::string broken = box.file("broken/xdg-open", "not a program\n", 0755);
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.ignoredSignals = c.ignored;
    o.blockedSignals = every;
    const bool sigchldIgnored = std::find(c.ignored.begin(), c.ignored.end(), SIGCHLD) != c.ignored.end();
    LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener, sigchldIgnored);
    if (r.openers.size() == 1) {
      EXPECT_EQ(r.openers[0].sigIgn, c.stillIgnored) << std::hex << r.openers[0].sigIgn;
      EXPECT_EQ(r.openers[0].sigBlk, all & ~neverBlocked) << std::hex << r.openers[0].sigBlk;
    }

    o.env[0] = "PATH=" + box.path("broken");
    r = qv::launch(o);
    EXPECT_TRUE(qv::exitedWith(r, 1));
    EXPECT_EQ(qv::quote(r.err), qv::quote("error: fork/exec " + broken + ": exec format error\n"));
    qv::expectNothingStarted(r);
  }
}

}  // namespace
