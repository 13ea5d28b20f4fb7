// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The checks of needs.hpp: each tries, in a child process, the very calls
// its tests make, and turns the first refusal into the reason to skip.
#include "needs.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace qv {

namespace {

// A user and group of no account, for the identity checks.
constexpr uid_t kNoUser = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs `attempt` in a child process. It returns nullptr when every step
// worked, else the name of the step that failed, with errno set. The
// result is "" or "STEP: ERROR". A check that cannot run at all throws, so
// the test fails rather than skips.
std::string tried(const std::function<const char*()>& attempt) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(e));
  }
  if (pid == 0) {
    close(fds[0]);
    const char* failed = attempt();
    if (failed == nullptr) _exit(0);
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, "%s: %s", failed, std::strerror(errno));
    if (n > 0) (void)!write(fds[1], buf, static_cast<std::size_t>(n));
    _exit(1);
  }
  close(fds[1]);
  const std::string said = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (said.empty()) throw std::runtime_error("a check's child ended with wait status " + std::to_string(status));
  return said;
}

const char* becomeNoUser(uid_t uid, gid_t gid) {
  if (setgroups(0, nullptr) != 0) return "setgroups";
  if (setresgid(gid, gid, gid) != 0) return "setresgid";
  if (setresuid(uid, uid, uid) != 0) return "setresuid";
  return nullptr;
}

std::string because(const std::string& need, const std::string& refusal) {
  return refusal.empty() ? "" : need + " (" + refusal + ")";
}

// Single quotes for sh.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string tool(const char* name, const char* package) {
  const std::string found = findOnPath(name);
  if (found.empty()) throw std::runtime_error(std::string(name) + " is needed (Debian package " + package + ")");
  return found;
}

}  // namespace

std::string missingRoot() {
  const uid_t euid = geteuid();
  return euid == 0 ? "" : "needs root (runs as uid " + std::to_string(euid) + ")";
}

std::string missingOtherUsers() {
  return because("needs to run programs as other users",
                 tried([] { return becomeNoUser(kNoUser, kNoGroup); }));
}

std::string missingMountNamespace() {
  return because("needs a mount namespace of its own", tried([]() -> const char* {
                   if (unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
                   if (mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "making /proc private";
                   if (mount("probe", "/proc", "tmpfs", 0, nullptr) != 0) return "mounting over /proc";
                   return nullptr;
                 }));
}

std::string missingFuse(const Sandbox& box, std::string& device) {
  const std::string need = "needs the FUSE device (/dev/fuse: ";
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    device = "/dev/fuse";
    return "";
  }
  if (errno != ENOENT) return need + std::strerror(errno) + ")";
  // The fuse misc device, 10:229. mknod makes a new name or fails: it never
  // replaces one nor follows a link.
  const std::string node = box.path("fuse");
  if (mknod(node.c_str(), S_IFCHR | 0600, makedev(10, 229)) != 0) {
    return need + "missing; a node of its own: mknod: " + std::strerror(errno) + ")";
  }
  fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return need + "missing; a node of its own: open: " + std::strerror(errno) + ")";
  close(fd);
  device = node;
  return "";
}

std::string missingUserNamespaces(uid_t uid, gid_t gid) {
  return because("needs user namespaces for uid " + std::to_string(uid) + ", as Chromium's sandbox does",
                 tried([uid, gid]() -> const char* {
                   if (const char* failed = becomeNoUser(uid, gid)) return failed;
                   if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) != 0) {
                     return "unshare(CLONE_NEWUSER|CLONE_NEWPID|CLONE_NEWNET)";
                   }
                   return nullptr;
                 }));
}

std::vector<std::string> inMountNamespace(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> wrapper = {
      "unshare", "--mount", "--propagation", "unchanged", "/bin/sh", "-c",
      "set -e; " + shellQuoted(tool("mount", "mount")) + " --make-rprivate /proc; " + script, "sh"};
  wrapper.insert(wrapper.end(), args.begin(), args.end());
  return wrapper;
}

std::vector<std::string> inPrivateRoot(const std::string& root, const std::vector<std::string>& binds) {
  const std::string mount = shellQuoted(tool("mount", "mount"));
  // Bound over the namespace's private /proc, the root is a mount whose
  // submounts stay in the namespace; the null device still comes from the
  // real /dev, and a fresh procfs needs no other to copy.
  std::string script = mount + " --bind " + shellQuoted(root) + " /proc; " + mount + " --bind /dev/null /proc/dev/null; " +
                       mount + " -t proc proc /proc/proc; ";
  for (const std::string& b : binds) script += mount + " --bind " + shellQuoted(b) + " " + shellQuoted("/proc" + b) + "; ";
  script += "exec " + shellQuoted(tool("chroot", "coreutils")) + " /proc \"$@\"";
  return inMountNamespace(script);
}

}  // namespace qv
