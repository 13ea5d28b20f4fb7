// Starting a program as a child: no shell, standard input on the null device,
// standard output and error shared with the launcher, signal state reset to
// what a freshly started program expects, and the exec's failure reported
// synchronously as the start's own error.
//
// The child is created vfork-style (CLONE_VM | CLONE_VFORK): it borrows the
// launcher's memory until it execs or exits, so nothing is copied, and an
// error number stored by the child is simply there when the launcher resumes.
// The price is that the child may only make raw system calls: no allocation,
// no locks, nothing that touches state the suspended parent owns.
#pragma once

#include "error.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quorvale {

// Kernel signal-set bit of signal s.
constexpr std::uint64_t signalBit(int s) { return std::uint64_t{1} << (s - 1); }

// Signals whose "ignored" disposition the started program keeps, because
// job-control shells and nohup hand them down on purpose.
inline constexpr std::uint64_t keepIgnored =
    signalBit(SIGHUP) | signalBit(SIGINT) | signalBit(SIGCONT) | signalBit(SIGTSTP) |
    signalBit(SIGTTIN) | signalBit(SIGTTOU) | signalBit(32) | signalBit(34);

// Signals never blocked in the started program: a program that cannot be
// interrupted, terminated or told of a fault or a child's end is broken.
inline constexpr std::uint64_t neverBlocked =
    signalBit(SIGHUP) | signalBit(SIGINT) | signalBit(SIGQUIT) | signalBit(SIGILL) |
    signalBit(SIGTRAP) | signalBit(SIGABRT) | signalBit(SIGBUS) | signalBit(SIGFPE) |
    signalBit(SIGSEGV) | signalBit(SIGTERM) | signalBit(SIGSTKFLT) | signalBit(SIGCHLD) |
    signalBit(SIGURG) | signalBit(SIGPROF) | signalBit(SIGSYS) | signalBit(32) | signalBit(33) |
    signalBit(34);

inline constexpr int kernelSignalCount = 64;

// The kernel's own sigaction layout: glibc's wrapper refuses signals 32 and 33.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// Reads the "SigIgn:" mask out of a /proc/<pid>/status text. Returns false
// when the line is missing or malformed.
inline bool parseIgnoredSignals(const char* text, std::size_t n, std::uint64_t* ignored) {
  constexpr char key[] = "\nSigIgn:\t";
  constexpr std::size_t keyLen = sizeof key - 1;
  for (std::size_t i = 0; i + keyLen + 16 <= n; ++i) {
    if (std::memcmp(text + i, key, keyLen) != 0) continue;
    std::uint64_t mask = 0;
    for (std::size_t k = i + keyLen; k < i + keyLen + 16; ++k) {
      const char c = text[k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      mask = mask << 4 | static_cast<std::uint64_t>(digit);
    }
    *ignored = mask;
    return true;
  }
  return false;
}

struct ChildRequest {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdinFd;
  int error;  // written by the child when it fails before or at exec
};

// Runs in the child, on its own stack, in the parent's memory: raw system
// calls and plain loops only.
inline int childMain(void* arg) {
  auto* req = static_cast<ChildRequest*>(arg);
  // dup2 clears close-on-exec on 0 only; the launcher's copy stays cloexec.
  if (syscall(SYS_dup2, req->stdinFd, 0) < 0) {
    req->error = errno;
    syscall(SYS_exit, 127);
  }
  // Exec keeps "ignored" dispositions, so those must be reset by hand. The
  // launcher installs no handlers, so ignored signals are all there is to
  // undo; the kernel lists them in one read, far cheaper than asking it about
  // each signal. Without /proc (or a free descriptor), reset every one.
  std::uint64_t reset = ~std::uint64_t{0};
  const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {  // left to exec to close
    char status[4096];
    const long got = syscall(SYS_read, fd, status, sizeof status);
    std::uint64_t ignored = 0;
    if (got > 0 && parseIgnoredSignals(status, static_cast<std::size_t>(got), &ignored)) {
      reset = ignored;
    }
  }
  reset &= ~(keepIgnored | signalBit(SIGKILL) | signalBit(SIGSTOP));
  const KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  for (int s = 1; s <= kernelSignalCount; ++s) {
    if ((reset & signalBit(s)) != 0) syscall(SYS_rt_sigaction, s, &dfl, nullptr, sizeof(std::uint64_t));
  }
  const std::uint64_t unblock = neverBlocked;
  if (syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &unblock, nullptr, sizeof unblock) < 0 ||
      syscall(SYS_execve, req->path, req->argv, req->envp) < 0) {
    req->error = errno;
  }
  syscall(SYS_exit, 127);
  return 127;
}

// Starts `path` with `argv` and `envp`. Returns nothing once the program runs,
// else the error of the step that failed: "open /dev/null" or "fork/exec PATH".
inline std::optional<Error> startProcess(const char* path, char* const* argv, char* const* envp) {
  int devNull;
  do {
    devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } while (devNull < 0 && errno == EINTR);
  if (devNull < 0) return Error::system("open", "/dev/null", errno);

  ChildRequest req{path, argv, envp, devNull, 0};
  alignas(16) static char childStack[16384];  // static: the child only ever runs while we wait
  const pid_t pid = clone(childMain, childStack + sizeof childStack,
                          CLONE_VM | CLONE_VFORK | SIGCHLD, &req);

  int failure = pid < 0 ? errno : req.error;
  if (pid > 0 && failure != 0) {
    // Reap the failed child so nothing defunct is left; ECHILD means the
    // launcher was started with SIGCHLD ignored and the kernel reaped it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(devNull);
  if (failure != 0) return Error::system("fork/exec", path, failure);
  return std::nullopt;
}

}  // namespace quorvale
