// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// What a test needs of the machine beyond the build, checked before the test
// starts, so that a place without it (a chroot, a container, a normal user)
// reports the test skipped with the reason instead of failing it:
//
//   TEST(Start, ProcessLimitReached) {
//     QV_NEED(qv::missingOtherUsers());
//     ...
//
// Each check tries exactly the thing the test goes on to do (in a child
// process, so the test process keeps its state) and returns "" when it
// works, else one line saying what is missing and why. QV_NEED skips the
// test with that line, prefixed "skipped: ", which tools/skipped.sh lists.
// A check never looks at the launcher: what the launcher does is what the
// test is there to judge.
//
// Where a test can make what it needs itself, the harness gives it the
// means instead: inMountNamespace and inPrivateRoot below set up a mount
// namespace whose mounts stay in it, chroots included.
#pragma once

#include "launch.hpp"

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {

// The effective user is root (a file's owner or capabilities set by hand).
std::string missingRoot();
// This process may take another user's identity: setgroups, setresgid and
// setresuid to a user of no account (root, with CAP_SETUID and CAP_SETGID,
// outside a user namespace that denies setgroups).
std::string missingOtherUsers();
// A mount namespace of its own, with /proc a mount point to mount over
// (unshare needs CAP_SYS_ADMIN; a chroot without /proc mounted has none).
std::string missingMountNamespace();
// The FUSE device can be opened, and `device` names its node: /dev/fuse, or
// where /dev lacks that node (a chroot's), one made in `box` for the same
// device (root may make one; the kernel must have FUSE).
std::string missingFuse(const Sandbox& box, std::string& device);
// User `uid` (group `gid`) may make a user namespace with PID and network
// namespaces in it, as Chromium's sandbox does (refused in a chroot, or by
// the kernel's or a security module's settings).
std::string missingUserNamespaces(uid_t uid, gid_t gid);

// A wrapper (LaunchOptions::wrapper) that runs `script` with /bin/sh in a
// mount namespace of its own, with `args` as $1..., followed by what the
// harness appends (the launcher and its arguments). Mounts on /proc or
// below stay in that namespace: /proc is made private there first. Only
// /proc: in a chroot "/" is no mount point, so its propagation cannot be
// changed, and a mount elsewhere could show up outside. Needs
// missingMountNamespace() to be "".
std::vector<std::string> inMountNamespace(const std::string& script, const std::vector<std::string>& args = {});
// A wrapper that runs the launcher (as seen from `root`: an absolute path
// inside it) chrooted into `root`, a directory of the test's sandbox, in a
// mount namespace of its own: `root` is bound over the namespace's private
// /proc and becomes the root, with the null device and a fresh procfs in it
// (`root`/dev/null, an empty file, and `root`/proc must exist), and each of
// `binds` bound at its own path (whose directory `root` must hold).
std::vector<std::string> inPrivateRoot(const std::string& root, const std::vector<std::string>& binds = {});

}  // namespace qv

// Skips the test, saying why, when the check names something missing.
#define QV_NEED(check)                                                       \
  do {                                                                       \
    const std::string qvMissing = (check);                                   \
    if (!qvMissing.empty()) GTEST_SKIP() << "skipped: " << qvMissing; \
  } while (0)
