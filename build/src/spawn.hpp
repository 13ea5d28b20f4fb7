// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Starting a program as a child: no shell, standard input on the null device,
// standard output and error shared with the launcher, signal state reset to
// what a freshly started program expects, and any failure of the child's
// steps reported synchronously as the start's own error.
//
// The child is created vfork-style (CLONE_VM | CLONE_VFORK): it borrows the
// launcher's memory until it execs or exits, so nothing is copied. The price
// is that the child may only make system calls, raw or through a bare
// wrapper: no allocation, no locks, nothing that touches state the suspended
// parent owns.
//
// The child reports a failure twice: into the borrowed memory, and into a
// close-on-exec pipe. Emulators (qemu-user, valgrind) turn the vfork into a
// plain fork, where the memory report never reaches the launcher and only
// the pipe does. When no pipe can be had, whatever the reason (no descriptor
// free, a sandbox refusing pipe2, memory short), the memory report alone
// serves, which suffices on a real kernel: only a start under an emulator
// loses the child's failure then.
#pragma once

#include "error.hpp"
#include "kernel.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvale {

// Signals whose "ignored" disposition the started program keeps, because
// job-control shells and nohup hand them down on purpose.
inline constexpr KernelSigset keepIgnored =
    signalSet(SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, kernelFirstRealtimeSignal,
               kernelFirstRealtimeSignal + 2);

// Signals never blocked in the started program: a program that cannot be
// interrupted, terminated or told of a fault or a child's end is broken.
inline constexpr KernelSigset neverBlocked =
    signalSet(SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGTERM, stackFaultSignal,
               SIGCHLD, SIGURG, SIGPROF, SIGSYS, kernelFirstRealtimeSignal, kernelFirstRealtimeSignal + 1,
               kernelFirstRealtimeSignal + 2);

// Reads the "SigIgn:" mask (one hex digit per four signals, as many as the
// kernel has) out of a /proc/<pid>/status text. Returns false when the line
// is missing or malformed, or of another width (an emulator showing its
// host's status).
inline bool parseIgnoredSignals(const char* text, size_t n, KernelSigset* ignored) {
  constexpr char key[] = "\nSigIgn:\t";
  constexpr size_t keyLen = sizeof key - 1;
  constexpr size_t digits = statusSigsetDigits;
  for (size_t i = 0; i + keyLen + digits < n; ++i) {
    if (memcmp(text + i, key, keyLen) != 0) continue;
    if (text[i + keyLen + digits] != '\n') return false;
    KernelSigset mask{};
    for (size_t k = 0; k < digits; ++k) {
      const char c = text[i + keyLen + k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      const size_t bit = (digits - 1 - k) * 4;  // the first digit holds the highest signals
      mask.words[bit / sigsetWordBits] |= static_cast<unsigned long>(digit) << (bit % sigsetWordBits);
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
  int reportFd;   // write end of the report pipe, or -1
  bool borrowed;  // set by the child: it runs in our memory, so `error` is final when we resume
  int error;      // set by the child when a step fails
};

// The child's way out after a failed step: the error number goes to both
// channels, and the launcher reaps the child. Not declared noreturn: that
// would have a sanitizer runtime inspect the child's borrowed stack.
inline int childFailed(ChildRequest* req, int number) {
  req->error = number;
  if (req->reportFd >= 0) {
    while (syscall(SYS_write, req->reportFd, &number, sizeof number) < 0 && errno == EINTR) {
    }
  }
  syscall(SYS_exit, 127);
  return 127;  // not reached
}

// Whether fd is open on procfs (PROC_SUPER_MAGIC). The C library's fstatfs
// is a bare system-call wrapper (no lock, no allocation), so the child may
// call it; it picks the call and the layout each architecture needs, and
// f_type's width differs between them, hence the cast.
inline bool isProcfs(int fd) {
  constexpr unsigned long procSuperMagic = 0x9fa0;
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == procSuperMagic;
}

// Runs in the child, on its own stack, in the parent's memory (or a copy of
// it): raw system calls (and isProcfs's wrapper) and plain loops only.
inline int childMain(void* arg) {
  auto* req = static_cast<ChildRequest*>(arg);
  req->borrowed = true;
  // dup3 clears close-on-exec on 0 only; the launcher's copy stays cloexec.
  if (syscall(SYS_dup3, req->stdinFd, 0, 0) < 0) return childFailed(req, errno);
  // Exec keeps "ignored" dispositions, so those must be reset by hand. The
  // launcher installs no handlers, so ignored signals are all there is to
  // undo; the kernel lists them in one read, far cheaper than asking it about
  // each signal. Only the kernel's own answer counts: in a chroot or another
  // mount namespace "/proc/self/status" may be any file, one that claims
  // nothing is ignored or a FIFO that would block an open. So it is opened
  // without blocking and believed only on procfs itself. Without /proc (or a
  // free descriptor), or with anything else there, reset every signal.
  KernelSigset reset = fullSignalSet();
  const long fd =
      syscall(SYS_openat, AT_FDCWD, "/proc/self/status", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && isProcfs(static_cast<int>(fd))) {  // left to exec to close
    char status[4096];
    const long got = syscall(SYS_read, fd, status, sizeof status);
    KernelSigset ignored{};
    if (got > 0 && parseIgnoredSignals(status, static_cast<size_t>(got), &ignored)) reset = ignored;
  }
  reset = withoutSignals(withoutSignals(reset, keepIgnored), signalSet(SIGKILL, SIGSTOP));
  const KernelSigaction dfl{};  // SIG_DFL, no flags, empty mask
  for (int s = 1; s <= kernelSignalCount; ++s) {
    if (hasSignal(reset, s) && syscall(SYS_rt_sigaction, s, &dfl, nullptr, sizeof(KernelSigset)) < 0) {
      return childFailed(req, errno);
    }
  }
  if (syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &neverBlocked, nullptr, sizeof neverBlocked) < 0) {
    return childFailed(req, errno);
  }
  syscall(SYS_execve, req->path, req->argv, req->envp);
  return childFailed(req, errno);
}

// The error number of a child that has resumed us: 0 once it runs the
// program. A child that borrowed our memory has exec'd or exited by now, and
// its report is already in `req`; otherwise the pipe tells, at end of file
// (the exec closed it) or with the number.
inline int childReport(const ChildRequest& req, int readFd) {
  if (req.borrowed || readFd < 0) return req.error;
  int number = 0;
  ssize_t got;
  do {
    got = read(readFd, &number, sizeof number);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof number) ? number : 0;
}

// Opens the null device, repeating an open that a signal interrupted.
inline int openNullDevice(int flags) {
  int fd;
  do {
    fd = openat(AT_FDCWD, "/dev/null", flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Starts `path` with `argv` and `envp`. Returns Error::none() once the
// program runs, else the error of the step that failed: "open /dev/null" or
// "fork/exec PATH".
inline Error startProcess(const char* path, char* const* argv, char* const* envp) {
  const int devNull = openNullDevice(O_RDONLY | O_CLOEXEC);
  if (devNull < 0) return Error::system("open", "/dev/null", errno);

  ChildRequest req{path, argv, envp, devNull, -1, false, 0};
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) == 0) {
    req.reportFd = report[1];
  } else {
    report[0] = report[1] = -1;  // any failure is fine: the memory report serves
  }
  int failure = 0;
  // The child runs on this only while we are suspended, or on its own copy.
  // On our stack, not in static memory: static data counts against the data
  // limit at exec, touched or not, and the stack does not.
  alignas(16) char childStack[32768];
  const pid_t pid = clone(childMain, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &req);
  const int cloneError = errno;
  if (report[1] >= 0) close(report[1]);  // now only the child's copy keeps the pipe open
  if (pid < 0) {
    failure = cloneError;
  } else if ((failure = childReport(req, report[0])) != 0) {
    // Reap the failed child so nothing defunct is left; ECHILD means the
    // launcher was started with SIGCHLD ignored and the kernel reaped it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (report[0] >= 0) close(report[0]);
  close(devNull);
  if (failure != 0) return Error::system("fork/exec", path, failure);
  return Error::none();
}

}  // namespace quorvale
