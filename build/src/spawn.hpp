// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Starting a program as a child: no shell, standard input on the null device,
// standard output and error shared with the launcher, signal state reset to
// what a freshly started program expects, and any failure of the child's
// steps reported synchronously as the start's own error.
//
// Why not posix_spawn(3). With POSIX_SPAWN_SETSIGDEF, POSIX_SPAWN_SETSIGMASK
// and an open of the null device added as a file action it comes close, but
// not close enough, in three ways:
// - Its set of signals to reset is a C library's sigset_t, which cannot
//   hold the signals the library keeps for itself: glibc's sigaddset
//   refuses 32 and 33, musl's 32 to 34, and their sigaction refuses the
//   same. Those keep an inherited "ignored" through the spawn whatever the
//   default set holds (with every signal in it, glibc's child still has 32
//   and 33 ignored, musl's 32 to 34), where the opener must get 33 at its
//   default. Hence the kernel's own types and raw calls here, and
//   kernel.hpp's rows for them.
// - An added open runs in the child, so its failure comes back as the one
//   error number posix_spawn returns, not to be told from the exec's: "open
//   /dev/null" would read "fork/exec PATH". The null device is opened here,
//   before any child exists, and the child only moves it to 0.
// - Its report of a failed exec. glibc's travels through the memory the
//   vfork-style child shares; qemu-user (and valgrind) turn that into a plain
//   fork, where a file that is no program is reported started. musl's
//   travels through a pipe, and with no descriptor free for one (the limit
//   on open files reached) the start fails. The launcher needs both
//   channels, each where the other fails (below).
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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvale {

// Signals whose "ignored" disposition the started program keeps. SIGHUP,
// SIGINT and the job-control signals SIGCONT, SIGTSTP, SIGTTIN and SIGTTOU:
// nohup and shells hand an ignored one down on purpose, for the program and
// whatever it starts. The real-time signals 32 and 34 but not 33: no
// property of the kernel or of the C libraries sets 33 apart (glibc keeps 32
// and 33 for itself, musl 32 to 34); this is the state openers are promised
// (README, "What the opener gets") and the black-box tests hold the launcher
// to, 33 reset like every signal outside this set. Changing it changes what
// every opener sees.
inline constexpr KernelSigset keepIgnored =
    signalSet(SIGHUP, SIGINT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, kernelFirstRealtimeSignal,
               kernelFirstRealtimeSignal + 2);

// Signals never blocked in the started program, whatever the launcher's
// mask: a program that cannot be interrupted or terminated (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM), told of a fault (SIGILL, SIGTRAP, SIGABRT, SIGBUS,
// SIGFPE, SIGSEGV, SIGSTKFLT, and SIGSYS, which a seccomp filter's trap
// raises) or of a child's end (SIGCHLD) is broken. 32 to 34 are the C
// libraries' own (thread cancellation, timers, set*id across threads), and
// a block inherited on them is not the program's to undo: its library's
// sigaddset will not name them. SIGURG and SIGPROF are in the set as README
// promises; the tree records no reason of their own for them. Every other
// signal keeps the launcher's mask: blocking it was the caller's choice.
inline constexpr KernelSigset neverBlocked =
    signalSet(SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGTERM, stackFaultSignal,
               SIGCHLD, SIGURG, SIGPROF, SIGSYS, kernelFirstRealtimeSignal, kernelFirstRealtimeSignal + 1,
               kernelFirstRealtimeSignal + 2);

// Signals the child resets to their default action before the exec: every
// one but those whose "ignored" it keeps, and the two no process may change.
// Which of them were ignored is not asked: the only answer (procfs's status
// file) can be anyone's file, or block an open for ever, in a chroot or
// another mount namespace, and the 54 calls (118 on MIPS) take no longer
// than the open, check and read of that file did.
inline constexpr KernelSigset resetInChild =
    withoutSignals(withoutSignals(fullSignalSet(), keepIgnored), signalSet(SIGKILL, SIGSTOP));

// The first signal after `s` that the child resets, or 0 after the last.
// The kernel numbers signals from 1 to kernelSignalCount (128 on MIPS).
constexpr int nextSignalToReset(int s) {
  while (++s <= kernelSignalCount) {
    if (hasSignal(resetInChild, s)) return s;
  }
  return 0;
}

// The child's stack. The child runs on it only while we are suspended, or
// on its own copy. It lies on our stack, not in static memory: static data
// counts against the data limit at exec, touched or not, and the stack does
// not. It counts against the stack limit instead, and the launcher must run
// under a limit as small as /bin/sh runs under (16 KiB), so it holds what
// childMain needs, the C library's system-call wrapper included, with a
// margin, and no more. The build's tests compare childMain's frame with it.
inline constexpr size_t childStackBytes = 4096;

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

// Runs in the child, on its own stack, in the parent's memory (or a copy of
// it): raw system calls and plain loops only.
inline int childMain(void* arg) {
  auto* req = static_cast<ChildRequest*>(arg);
  req->borrowed = true;
  // dup3 clears close-on-exec on 0 only; the launcher's copy stays cloexec.
  if (syscall(SYS_dup3, req->stdinFd, 0, 0) < 0) return childFailed(req, errno);
  // Exec keeps "ignored" dispositions: each signal that may be ignored and
  // must not stay so is reset by hand, whatever it was.
  const KernelSigaction dfl{};  // SIG_DFL, no flags, empty mask
  for (int s = nextSignalToReset(0); s != 0; s = nextSignalToReset(s)) {
    if (syscall(SYS_rt_sigaction, s, &dfl, nullptr, sizeof(KernelSigset)) < 0) return childFailed(req, errno);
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
  alignas(16) char childStack[childStackBytes];
  // No signal is blocked around the clone. A signal that reaches the child
  // before its exec meets the launcher's dispositions, and the launcher
  // installs no handler (main.cpp sets SIGXFSZ to ignored, SIGPIPE to its
  // default, nothing else; neither C library installs one at start-up): it
  // is ignored, or ends or stops the child by its default action. So no
  // handler can run on the child's small stack, in memory the suspended
  // launcher owns, which is what a mask around the clone would guard
  // against. A child ended so before its exec has made no report, and the
  // start counts as done, as it would had the signal come just after.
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
