// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// launch_support: launch() and the Sandbox of launch.hpp. A forked child sets
// up the launcher's descriptors, working directory, limits, signals and
// identity with plain system calls, then executes it with exactly the given
// argv and environment; the parent drains the output pipes, reaps the
// launcher and every opener orphaned to it, and collects the openers'
// records (processes.cpp). spawn.cpp has the lean way, spawn().
#include "launch.hpp"

#include "kernel.hpp"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#ifndef QUORVALE_LAUNCHER_PATH
#error "QUORVALE_LAUNCHER_PATH must name the built launcher"
#endif
#ifndef QUORVALE_RECORDER_PATH
#error "QUORVALE_RECORDER_PATH must name the built recorder"
#endif

namespace qv {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string launcherPath() {
  const char* other = std::getenv("QUORVALE_TEST_LAUNCHER");
  return other != nullptr && *other != '\0' ? other : QUORVALE_LAUNCHER_PATH;
}
std::string recorderPath() { return QUORVALE_RECORDER_PATH; }

namespace {

// Harness descriptors live at or above this number, close-on-exec, so that
// placing the launcher's descriptors (0..63) never collides with them.
constexpr int kHigh = 100;

int high(int fd) {
  if (fd < 0) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kHigh);
  close(fd);
  return moved;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Under /tmp rather than $TMPDIR: runs as another user must reach it.
std::string tempDir(const char* stem) {
  std::string pattern = "/tmp/" + std::string(stem) + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(errnoText("mkdtemp"));
  return pattern;
}

// A descriptor that closes itself.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Sandboxes hold links to the machine's real programs, and the tests run as
// root: a write that followed a link could replace /usr/bin/xdg-open. So
// nothing here follows a link or replaces a file. Directories are walked one
// name at a time from an already open one, each opened with O_NOFOLLOW, and
// files are made with O_CREAT|O_EXCL|O_NOFOLLOW: a link or a file in the
// way is an error, never a target.

// The directory `rel` below the open directory `base` (shown as `shown`), as
// an O_PATH descriptor. `create`: missing directories are made; `chmod755`:
// every directory on the way below `base` gets mode 0755. ".." is refused,
// so the walk stays below `base`.
int openBelow(int base, const std::string& shown, const std::string& rel, bool create, bool chmod755) {
  int current = fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (current < 0) throw std::runtime_error(errnoText("dup " + shown));
  std::string at = shown;
  std::istringstream names(rel);
  for (std::string name; std::getline(names, name, '/');) {
    if (name.empty() || name == ".") continue;
    Fd parent(current);
    at += "/" + name;
    if (name == "..") {
      errno = EPERM;
      throw std::runtime_error(errnoText("refusing \"..\" in " + at));
    }
    if (create && mkdirat(parent.fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error(errnoText("mkdir " + at));
    }
    current = openat(parent.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (current < 0) {
      // ELOOP or ENOTDIR: a link or a file where a directory should be.
      throw std::runtime_error(errnoText("refusing to walk through " + at));
    }
    if (chmod755 && fchmodat(parent.fd, name.c_str(), 0755, AT_SYMLINK_NOFOLLOW) != 0) {
      const int e = errno;
      close(current);
      errno = e;
      throw std::runtime_error(errnoText("chmod " + at));
    }
  }
  return current;
}

// Splits "a/b/name" into "a/b" and "name"; the name must be a plain one.
std::pair<std::string, std::string> splitLast(const std::string& rel) {
  const std::size_t slash = rel.rfind('/');
  std::pair<std::string, std::string> parts =
      slash == std::string::npos ? std::make_pair(std::string(), rel)
                                 : std::make_pair(rel.substr(0, slash), rel.substr(slash + 1));
  if (parts.second.empty() || parts.second == "." || parts.second == "..") {
    errno = EINVAL;
    throw std::runtime_error(errnoText("not a file name: " + rel));
  }
  return parts;
}

// Creates `name` in the open directory `dir` (shown as `shown`), a new file
// that must not exist yet, not even as a dangling link; returns it open for
// writing.
int createNew(int dir, const std::string& name, const std::string& shown) {
  const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(errnoText("refusing to create " + shown));
  return fd;
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& shown) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(errnoText("write " + shown));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes `content` to the new file `name` in `dir`, then gives it `mode`.
void writeNew(int dir, const std::string& name, const std::string& shown, const std::string& content,
              mode_t mode) {
  const Fd fd(createNew(dir, name, shown));
  writeAll(fd.fd, content.data(), content.size(), shown);
  if (fchmod(fd.fd, mode) != 0) throw std::runtime_error(errnoText("chmod " + shown));
}

// Copies the file `from` to the new file `name` in `dir`, then gives it `mode`.
void copyNew(const std::string& from, int dir, const std::string& name, const std::string& shown, mode_t mode) {
  const Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) throw std::runtime_error(errnoText("open " + from));
  const Fd out(createNew(dir, name, shown));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(errnoText("read " + from));
    if (n == 0) break;
    writeAll(out.fd, buf, static_cast<std::size_t>(n), shown);
  }
  if (fchmod(out.fd, mode) != 0) throw std::runtime_error(errnoText("chmod " + shown));
}

// An open directory that is not a link.
int openDir(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(errnoText("open " + path));
  return fd;
}

// The write calls a process has made (syscw of /proc/PID/io: every write,
// whether it wrote anything or failed), or -1 when that cannot be read. The
// file of a process that has ended belongs to root, so IO_FD, opened while it
// ran, is read first: the kernel then asks only that the reader may trace it,
// which an unprivileged harness may for its own child. The path is the way
// for root, or when the process ended before the file could be opened.
long long writeCallsOf(pid_t pid, int ioFd) {
  std::string io;
  if (ioFd >= 0) {
    char buf[1024];
    const ssize_t n = pread(ioFd, buf, sizeof buf - 1, 0);
    if (n > 0) io.assign(buf, static_cast<std::size_t>(n));
  }
  if (io.empty()) {
    try {
      io = readFile("/proc/" + std::to_string(pid) + "/io");
    } catch (const std::exception&) {
      return -1;
    }
  }
  const std::size_t at = io.find("syscw: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// A copy of the launcher that any user can execute, whatever the build
// directory's permissions: for runs under another user ID.
// The copies go when the test process ends.
const std::string& sharedLauncherCopy(const std::string& launcher) {
  struct Copies {
    std::map<std::string, std::string> byLauncher;
    std::vector<std::string> dirs;
    ~Copies() {
      std::error_code ignored;
      for (const std::string& d : dirs) fs::remove_all(d, ignored);
    }
  };
  static Copies copies;
  auto it = copies.byLauncher.find(launcher);
  if (it == copies.byLauncher.end()) {
    const std::string dir = tempDir("qv-launcher-");
    copies.dirs.push_back(dir);
    chmod(dir.c_str(), 0755);
    const std::string copy = dir + "/quorvale";
    const Fd dirFd(openDir(dir));
    copyNew(launcher, dirFd.fd, "quorvale", copy, 0755);
    it = copies.byLauncher.emplace(launcher, copy).first;
  }
  return it->second;
}

// One of the launcher's standard descriptors, as prepared in the parent.
struct Prepared {
  int childFd = -1;   // what the child places at 0/1/2 (-1: closed)
  int readFd = -1;    // what the parent drains (pipe read end, pty master)
  int holdFd = -1;    // kept open by the parent for the whole run
  std::string filePath;
  std::size_t filler = 0;  // FullPipe: bytes put in before the start
  bool draining = true;
};

Prepared prepare(const Stream& s, int which, const std::string& scratch) {
  Prepared p;
  int fds[2];
  switch (s.kind) {
    case Stream::Kind::Closed:
      break;
    case Stream::Kind::Pipe:
      if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe"));
      if (which == 0) {
        p.childFd = high(fds[0]);
        p.holdFd = high(fds[1]);
      } else {
        p.childFd = high(fds[1]);
        p.readFd = high(fds[0]);
      }
      break;
    case Stream::Kind::DevNull:
      p.childFd = high(open("/dev/null", O_RDWR | O_CLOEXEC));
      break;
    case Stream::Kind::DevFull:
      p.childFd = high(open("/dev/full", O_RDWR | O_CLOEXEC));
      break;
    case Stream::Kind::File:
      p.filePath = scratch + "/stream." + std::to_string(which);
      p.childFd = high(open(p.filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      break;
    case Stream::Kind::BrokenPipe:
      if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe"));
      close(fds[0]);
      p.childFd = high(fds[1]);
      break;
    case Stream::Kind::FullPipe: {
      if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(errnoText("pipe"));
      if (s.pipeSize > 0 && fcntl(fds[1], F_SETPIPE_SZ, s.pipeSize) < 0) {
        throw std::runtime_error(errnoText("F_SETPIPE_SZ"));
      }
      static const std::string block(4096, 'f');
      for (;;) {
        const ssize_t w = write(fds[1], block.data(), block.size());
        if (w > 0) {
          p.filler += static_cast<std::size_t>(w);
          continue;
        }
        if (w < 0 && errno == EAGAIN) break;
        throw std::runtime_error(errnoText("filling a pipe"));
      }
      // Only the launcher's end stays non-blocking; the harness reads at will.
      fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
      p.childFd = high(fds[1]);
      p.readFd = high(fds[0]);
      p.draining = false;
      break;
    }
    case Stream::Kind::Pty: {
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error(errnoText("pty"));
      }
      const char* name = ptsname(master);
      const int slave = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave < 0) throw std::runtime_error(errnoText("pty slave"));
      p.childFd = high(slave);
      if (which == 0) {
        p.holdFd = high(master);
      } else {
        p.readFd = high(master);
      }
      break;
    }
    case Stream::Kind::Path:
      p.childFd = high(open(s.path.c_str(), s.flags | O_CLOEXEC, 0666));
      if (p.childFd < 0) throw std::runtime_error(errnoText("open " + s.path));
      break;
  }
  if (s.kind != Stream::Kind::Closed && p.childFd < 0) {
    throw std::runtime_error(errnoText("preparing descriptor " + std::to_string(which)));
  }
  return p;
}

struct ChildPlan {
  const char* program;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int stdFds[3];
  std::vector<std::pair<int, int>> extras;  // {target, source}
  std::vector<bool> extraCloexec;
  int reportFd;
  const LaunchOptions* o;
};

// A step of the child failed: tell the parent which, and with what error.
[[noreturn]] void childFail(int reportFd, const char* step) {
  const int e = errno;
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf, "%s: %s", step, std::strerror(e));
  if (n > 0) (void)!write(reportFd, buf, static_cast<std::size_t>(n));
  _exit(127);
}

[[noreturn]] void runChild(const ChildPlan& plan) {
  const LaunchOptions& o = *plan.o;
  const int report = plan.reportFd;

  // A known signal state: every disposition default, then the requested
  // ignores and mask. Raw calls in the kernel's own layout (the launcher's
  // kernel.hpp), since the C library refuses 32 and 33.
  quorvale::KernelSigaction dfl{};
  dfl.handler = SIG_DFL;
  quorvale::KernelSigaction ign{};
  ign.handler = SIG_IGN;
  for (int s = 1; s <= quorvale::kernelSignalCount; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    syscall(SYS_rt_sigaction, s, &dfl, nullptr, sizeof(quorvale::KernelSigset));
  }
  for (const int s : o.ignoredSignals) {
    if (syscall(SYS_rt_sigaction, s, &ign, nullptr, sizeof(quorvale::KernelSigset)) != 0) {
      childFail(report, "ignoring a signal");
    }
  }

  for (int fd = 0; fd < 3; ++fd) {
    if (plan.stdFds[fd] < 0) {
      close(fd);
    } else if (dup2(plan.stdFds[fd], fd) < 0) {
      childFail(report, "dup2");
    }
  }
  for (std::size_t i = 0; i < plan.extras.size(); ++i) {
    if (dup2(plan.extras[i].second, plan.extras[i].first) < 0) childFail(report, "dup2 extra");
    if (plan.extraCloexec[i]) fcntl(plan.extras[i].first, F_SETFD, FD_CLOEXEC);
  }
  // Nothing else of the test process may leak into the launcher.
  std::set<int> keep = {report};
  for (const auto& e : plan.extras) keep.insert(e.first);
  unsigned int from = 3;
  for (const int k : keep) {
    if (static_cast<unsigned int>(k) > from) syscall(SYS_close_range, from, k - 1, 0);
    from = static_cast<unsigned int>(k) + 1;
  }
  syscall(SYS_close_range, from, ~0U, 0);

  if (!o.cwd.empty()) {
    if (chdir(o.cwd.c_str()) != 0) childFail(report, "chdir");
    if (o.removeCwd && rmdir(o.cwd.c_str()) != 0) childFail(report, "rmdir");
  }
  for (const auto& [resource, value] : o.limits) {
    if (setrlimit(static_cast<__rlimit_resource_t>(resource), &value) != 0) childFail(report, "setrlimit");
  }

  const bool switching = o.uid.has_value() || o.gid.has_value() || o.groups.has_value();
  if (switching) {
    const std::vector<gid_t> groups = o.groups.value_or(std::vector<gid_t>{});
    if (setgroups(groups.size(), groups.data()) != 0) childFail(report, "setgroups");
    if (o.gid && setresgid(*o.gid, *o.gid, *o.gid) != 0) childFail(report, "setresgid");
  }
  if (o.capabilities && o.uid && *o.uid != 0) {
    if (prctl(PR_SET_KEEPCAPS, 1) != 0) childFail(report, "keepcaps");
  }
  if (o.uid && setresuid(*o.uid, *o.uid, *o.uid) != 0) childFail(report, "setresuid");
  if (o.capabilities) {
    const std::uint64_t mask = *o.capabilities;
    const bool root = !o.uid || *o.uid == 0;
    if (root) {
      for (int cap = 0; cap < 64; ++cap) {
        if ((mask & (std::uint64_t{1} << cap)) == 0) prctl(PR_CAPBSET_DROP, cap);  // EINVAL past the last
      }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    for (int i = 0; i < 2; ++i) {
      const auto part = static_cast<std::uint32_t>(mask >> (32 * i));
      data[i].effective = data[i].permitted = data[i].inheritable = part;
    }
    if (syscall(SYS_capset, &header, data) != 0) childFail(report, "capset");
    if (!root) {
      for (int cap = 0; cap < 64; ++cap) {
        if ((mask & (std::uint64_t{1} << cap)) != 0 &&
            prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0) {
          childFail(report, "ambient capability");
        }
      }
    }
  }

  quorvale::KernelSigset blocked{};
  for (const int s : o.blockedSignals) quorvale::addSignal(blocked, s);
  if (syscall(SYS_rt_sigprocmask, SIG_SETMASK, &blocked, nullptr, sizeof blocked) != 0) {
    childFail(report, "sigprocmask");
  }
  execve(plan.program, plan.argv.data(), plan.envp.data());
  childFail(report, "execve");
}

}  // namespace

bool LaunchResult::exited() const { return setupError.empty() && WIFEXITED(status); }
int LaunchResult::exitCode() const { return exited() ? WEXITSTATUS(status) : -1; }
bool LaunchResult::signaled() const { return setupError.empty() && WIFSIGNALED(status); }
int LaunchResult::termSignal() const { return signaled() ? WTERMSIG(status) : 0; }

std::string LaunchResult::describe() const {
  std::ostringstream s;
  if (!setupError.empty()) s << "harness setup failed: " << setupError << "\n";
  if (exited()) s << "exit status " << exitCode();
  if (signaled()) s << "killed by signal " << termSignal();
  if (timedOut) s << " (timed out)";
  s << " after " << launcherEndedAfter.count() << " ms\n";
  s << "stdout: " << quote(out) << "\nstderr: " << quote(err) << "\n";
  s << openers.size() << " opener record(s)";
  for (const Record& r : openers) {
    s << "\n  pid " << r.pid << " argv";
    for (const std::string& a : r.argv) s << " " << quote(a);
  }
  s << "\n" << orphans.size() << " orphan(s) reaped";
  for (const Orphan& o : orphans) s << " [pid " << o.pid << " status " << o.status << "]";
  if (!killed.empty()) s << "\n" << killed.size() << " orphan(s) killed at the deadline";
  return s.str();
}

LaunchResult launch(const LaunchOptions& o) {
  LaunchResult result;
  // Orphaned openers come to us, so that they can be reaped and waited for.
  try {
    becomeSubreaper();
  } catch (const std::exception& e) {
    result.setupError = e.what();
    return result;
  }

  std::vector<std::string> argvStrings = o.wrapper;
  if (!argvStrings.empty() && argvStrings[0].find('/') == std::string::npos) {
    const std::string found = findOnPath(argvStrings[0]);
    if (found.empty()) {
      result.setupError = "wrapper " + argvStrings[0] + " is not on the test process's PATH";
      return result;
    }
    argvStrings[0] = found;
  }
  const std::string launcher =
      o.uid && *o.uid != 0 ? sharedLauncherCopy(o.launcher) : o.launcher;
  argvStrings.push_back(launcher);
  argvStrings.insert(argvStrings.end(), o.args.begin(), o.args.end());

  if (!o.recordDir.empty()) {
    for (const auto& e : fs::directory_iterator(o.recordDir)) fs::remove(e.path());
  }

  std::string scratch;
  Prepared streams[3];
  std::vector<int> extraFds;
  int reportPipe[2] = {-1, -1};
  try {
    scratch = tempDir("qv-run-");
    chmod(scratch.c_str(), 0755);
    const Stream* specs[3] = {&o.in, &o.out, &o.err};
    for (int i = 0; i < 3; ++i) streams[i] = prepare(*specs[i], i, scratch);
    for (const ExtraFd& e : o.extraFds) {
      const int fd = high(open(e.path.c_str(), e.flags | O_CLOEXEC, 0666));
      if (fd < 0) throw std::runtime_error(errnoText("open " + e.path));
      extraFds.push_back(fd);
    }
    if (pipe2(reportPipe, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe"));
    reportPipe[0] = high(reportPipe[0]);
    reportPipe[1] = high(reportPipe[1]);
  } catch (const std::exception& e) {
    result.setupError = e.what();
  }

  for (int i = 0; i < 3; ++i) {
    struct stat st {};
    if (streams[i].childFd >= 0 && fstat(streams[i].childFd, &st) == 0) {
      result.streamDev[i] = st.st_dev;
      result.streamIno[i] = st.st_ino;
    }
  }

  ChildPlan plan{};
  std::vector<std::string> envCopy = o.env;
  if (result.setupError.empty()) {
    plan.program = argvStrings[0].c_str();
    for (std::string& a : argvStrings) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (std::string& e : envCopy) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    for (int i = 0; i < 3; ++i) plan.stdFds[i] = streams[i].childFd;
    for (std::size_t i = 0; i < o.extraFds.size(); ++i) {
      plan.extras.emplace_back(o.extraFds[i].fd, extraFds[i]);
      plan.extraCloexec.push_back(o.extraFds[i].cloexec);
    }
    plan.reportFd = reportPipe[1];
    plan.o = &o;
  }

  const Clock::time_point start = Clock::now();
  result.started = start;
  const pid_t pid = result.setupError.empty() ? fork() : -1;
  if (pid == 0) runChild(plan);
  if (pid < 0 && result.setupError.empty()) result.setupError = errnoText("fork");
  result.pid = pid;
  // Opened while the child still runs (see writeCallsOf); -1 is no failure.
  const int ioFd = pid > 0 ? ::open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY | O_CLOEXEC) : -1;

  // The parent's copies of the child's ends go, so that end of file can come.
  for (Prepared& p : streams) {
    if (p.childFd >= 0) close(p.childFd);
    p.childFd = -1;
  }
  for (const int fd : extraFds) close(fd);
  if (reportPipe[1] >= 0) close(reportPipe[1]);

  if (pid > 0) {
    const std::string report = readAll(reportPipe[0]);
    if (!report.empty()) result.setupError = "child: " + report;
    // The report pipe is close-on-exec: its end of file is the launcher's exec.
    result.execed = Clock::now();
  }
  if (reportPipe[0] >= 0) close(reportPipe[0]);
  // Readable once the launcher has ended, so that its end is seen at once
  // rather than at the next round of the loop; -1 (an old kernel): polling alone.
  const int launcherFd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;

  std::string* sinks[3] = {nullptr, &result.out, &result.err};
  bool launcherDone = pid <= 0;
  bool childrenLeft = pid > 0;
  Clock::time_point launcherEnd = start;
  // Orphans still running from this moment on are killed.
  Clock::time_point killFrom = Clock::time_point::max();
  for (;;) {
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now - start);

    std::vector<pollfd> polled;
    std::vector<int> which;
    for (int i = 1; i < 3; ++i) {
      Prepared& p = streams[i];
      if (p.readFd < 0) continue;
      if (!p.draining && elapsed >= (i == 1 ? o.out : o.err).drainAfter) {
        p.draining = true;
        result.drainedAfter = elapsed;
      }
      if (!p.draining) continue;
      polled.push_back({p.readFd, POLLIN, 0});
      which.push_back(i);
    }
    if (launcherFd >= 0 && !launcherDone) {
      polled.push_back({launcherFd, POLLIN, 0});
      which.push_back(0);
    }
    if (!polled.empty()) {
      poll(polled.data(), polled.size(), 5);
    } else if (childrenLeft) {
      usleep(2000);
    }
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0 || which[k] == 0) continue;
      Prepared& p = streams[which[k]];
      char buf[65536];
      const ssize_t n = read(p.readFd, buf, sizeof buf);
      if (n > 0) {
        std::size_t skip = std::min(p.filler, static_cast<std::size_t>(n));
        p.filler -= skip;
        sinks[which[k]]->append(buf + skip, static_cast<std::size_t>(n) - skip);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {  // a pty's master reads EIO
        close(p.readFd);
        p.readFd = -1;
      }
    }

    // The launcher's count of write calls, read while it is a zombie (its
    // /proc entry goes when it is reaped): a count that load cannot move.
    if (!launcherDone && pid > 0) {
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) {
        result.launcherWrites = writeCallsOf(pid, ioFd);
      }
    }
    for (;;) {
      int status = 0;
      rusage usage {};
      const pid_t got = wait4(-1, &status, WNOHANG, &usage);
      if (got == 0) break;
      if (got < 0) {
        if (errno == ECHILD) childrenLeft = false;
        break;
      }
      const auto when = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
      if (got == pid) {
        result.status = status;
        result.launcherEndedAfter = when;
        result.launcherCpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        launcherDone = true;
        launcherEnd = Clock::now();
        killFrom = launcherEnd + o.openerTimeout;
        result.launcherEnded = launcherEnd;
      } else {
        result.orphans.push_back({got, status, when});
      }
    }

    bool reading = false;
    for (int i = 1; i < 3; ++i) reading = reading || streams[i].readFd >= 0;
    if (launcherDone && !childrenLeft && !reading) break;

    if (!launcherDone && !result.timedOut && elapsed > o.timeout) {
      kill(pid, SIGKILL);
      result.timedOut = true;
    }
    if (launcherDone && o.stopWhen && Clock::now() < killFrom && o.stopWhen()) killFrom = Clock::now();
    if (launcherDone && Clock::now() > killFrom) {
      const std::vector<pid_t> left = childrenOf(getpid());
      for (const pid_t p : left) {
        if (std::find(result.killed.begin(), result.killed.end(), p) == result.killed.end()) {
          kill(p, SIGKILL);
          result.killed.push_back(p);
        }
      }
      // Descriptors held by something that is not ours cannot keep us here.
      if (left.empty() && !childrenLeft && Clock::now() > killFrom + milliseconds(1000)) {
        break;
      }
    }
  }

  if (launcherFd >= 0) close(launcherFd);
  if (ioFd >= 0) close(ioFd);
  for (Prepared& p : streams) {
    if (p.readFd >= 0) close(p.readFd);
    if (p.holdFd >= 0) close(p.holdFd);
  }
  for (int i = 1; i < 3; ++i) {
    if (!streams[i].filePath.empty()) *sinks[i] = readFile(streams[i].filePath);
  }
  if (!scratch.empty()) fs::remove_all(scratch);

  if (!o.recordDir.empty()) result.openers = takeRecords(o.recordDir);
  return result;
}

Sandbox::Sandbox() {
  root_ = tempDir("qv-box-");
  try {
    if (chmod(root_.c_str(), 0755) != 0) throw std::runtime_error(errnoText("chmod " + root_));
    records_ = dir(".records");
    // Any user's opener may add its record; only the harness removes others'.
    if (chmod(records_.c_str(), 01777) != 0) throw std::runtime_error(errnoText("chmod " + records_));
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    throw;
  }
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string Sandbox::path(const std::string& rel) const { return root_ + "/" + rel; }

std::string Sandbox::dir(const std::string& rel) const {
  const Fd root(openDir(root_));
  const Fd made(openBelow(root.fd, root_, rel, true, true));
  return path(rel);
}

std::string Sandbox::opener(const std::string& dirRel, const std::string& name, mode_t mode) const {
  const std::string p = dir(dirRel) + "/" + name;
  if (splitLast(name).first != "") {
    errno = EINVAL;
    throw std::runtime_error(errnoText("an opener's name holds no \"/\": " + name));
  }
  const Fd root(openDir(root_));
  const Fd in(openBelow(root.fd, root_, dirRel, false, false));
  copyNew(recorderPath(), in.fd, name, p, mode);
  return p;
}

std::string Sandbox::file(const std::string& rel, const std::string& content, mode_t mode) const {
  const auto [parent, name] = splitLast(rel);
  const Fd root(openDir(root_));
  const Fd in(openBelow(root.fd, root_, parent, true, false));
  writeNew(in.fd, name, path(rel), content, mode);
  return path(rel);
}

std::string Sandbox::symlink(const std::string& rel, const std::string& target) const {
  const auto [parent, name] = splitLast(rel);
  const Fd root(openDir(root_));
  const Fd in(openBelow(root.fd, root_, parent, true, false));
  // symlinkat never replaces: a name already there is EEXIST.
  if (symlinkat(target.c_str(), in.fd, name.c_str()) != 0) {
    throw std::runtime_error(errnoText("symlink " + path(rel)));
  }
  return path(rel);
}

LaunchOptions Sandbox::options(const std::string& pathEntry) const {
  LaunchOptions o;
  if (!pathEntry.empty()) o.env.push_back(pathEntry);
  o.env.push_back(recordEnv());
  o.cwd = root_;
  o.recordDir = records_;
  return o;
}

std::string quote(const std::string& bytes) {
  std::string q = "\"";
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c == '\n') {
      q += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(errnoText("open " + path));
  std::string text = readAll(fd);
  close(fd);
  return text;
}

std::string readAll(int fd) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::istringstream entries(path);
  std::string dir;
  while (std::getline(entries, dir, ':')) {
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace qv
