// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// quorvale: prints one banner line, starts the first browser opener found on
// PATH on the home page, and exits without waiting for it.
//
// A run reads top-down: guard the standard descriptors, write the banner,
// openURL (lookup, start, outcome), then end through _exit. Nothing is
// buffered and nothing runs on the way out.
//
// Only C headers are used, so the same unit builds against glibc and musl.
#include "environ.hpp"
#include "error.hpp"
#include "lookpath.hpp"
#include "spawn.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <time.h>
#include <unistd.h>

#ifndef QUORVALE_HOME_URL
#define QUORVALE_HOME_URL "https://quorvale.com"
#endif

using quorvale::Error;

namespace {

constexpr char homeURL[] = QUORVALE_HOME_URL;
// "\xE2\x80\x94" is U+2014 EM DASH in UTF-8, whatever the compiler's charset.
constexpr char bannerLine[] = "Quorvale launcher \xE2\x80\x94 opening " QUORVALE_HOME_URL "\n";

// A program that can open a web address, and the argument it needs before
// the address, if any: gio does nothing with a bare address, only with "open".
struct OpenerCandidate {
  const char* name;
  const char* argBeforeURL;  // nullptr: the address is the only argument
};

// In order of preference: desktop openers first, then known browsers.
constexpr OpenerCandidate openerCandidates[] = {
    {"xdg-open", nullptr}, {"gio", "open"},            {"sensible-browser", nullptr}, {"firefox", nullptr},
    {"chromium", nullptr}, {"google-chrome", nullptr}, {"brave-browser", nullptr},
};

constexpr char noOpenerText[] = "no browser opener found (tried xdg-open and common browsers)";

// The found opener's path outlives openURL: an error value may point at it.
char openerPath[PATH_MAX];

// A write that met a reader-less pipe ends the process the way the shell
// expects (status 141), even when SIGPIPE was ignored or blocked at start.
[[noreturn]] void dieOfBrokenPipe() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);  // a pending SIGPIPE lands here
  kill(getpid(), SIGPIPE);
  _exit(128 + SIGPIPE);  // not reached: the default action has ended us
}

// Waits until fd can take more bytes. poll() can itself fail (no descriptor
// allowed at all, or filtered out); then a short sleep stands in for it.
void awaitWritable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  if (poll(&ready, 1, -1) >= 0 || errno == EINTR) return;
  const timespec pause{0, 1000000};  // 1 ms
  nanosleep(&pause, nullptr);
}

// Hands one whole line to the system, finishing partial writes, repeating
// interrupted ones and waiting out a full non-blocking descriptor (whose mode
// is not ours to change). Any failure other than a broken pipe is ignored:
// a lost line changes nothing else.
void writeLine(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      awaitWritable(fd);
    } else if (w < 0 && errno == EPIPE) {
      dieOfBrokenPipe();
    } else {
      return;
    }
  }
}

// A write past the file-size limit must fail like any other write (EFBIG)
// instead of killing the launcher. The opener does not inherit this: the
// child resets every signal whose "ignored" it has no reason to keep,
// SIGXFSZ included. Ignored, not caught: the launcher installs no signal
// handler anywhere (dieOfBrokenPipe restores a default), and the start's
// clone relies on that to need no signal mask (spawn.hpp).
void surviveFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);  // if refused, the default stays: nothing better to do
}

[[noreturn]] void failGuard(int fd, bool closed, int number) {
  char buf[160];
  quorvale::LineBuffer line(buf, sizeof buf);
  line.append("quorvale: standard descriptor ");
  line.appendDecimal(static_cast<unsigned long>(fd));
  line.append(closed ? " is closed and /dev/null cannot take its place" : " cannot be checked");
  if (number != 0) {
    line.append(": ");
    quorvale::appendErrorText(line, number);
  }
  line.append('\n');
  writeLine(2, line.data(), line.size());
  _exit(2);
}

// Descriptors 0, 1 and 2 must be open before anything else: a later open
// would otherwise land on one of them, and the opener would write into it.
// A closed one gets the null device, inheritable, since it must reach the
// opener as that same descriptor. F_GETFD asks only the descriptor table:
// nothing that reaches a driver or a file server, and true for O_PATH too.
void guardStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    if (errno != EBADF) failGuard(fd, false, errno);
    const int got = quorvale::openNullDevice(O_RDWR);
    if (got != fd) failGuard(fd, true, got < 0 ? errno : 0);
  }
}

}  // namespace

// Starts the first opener of openerCandidates that PATH resolves to an
// absolute path, on `url`. A failed start is final: no other candidate.
Error openURL(const char* url) {
  for (const OpenerCandidate& candidate : openerCandidates) {
    if (quorvale::lookPath(candidate.name, quorvale::environmentValue(environ, "PATH"), openerPath,
                           sizeof openerPath) == 0) {
      continue;
    }
    const quorvale::ChildEnvironment env(environ);
    if (env.entries() == nullptr) return Error::system("fork/exec", openerPath, ENOMEM);
    char* argv[4] = {openerPath, nullptr, nullptr, nullptr};
    size_t argc = 1;
    if (candidate.argBeforeURL != nullptr) argv[argc++] = const_cast<char*>(candidate.argBeforeURL);
    argv[argc] = const_cast<char*>(url);
    return quorvale::startProcess(openerPath, argv, env.entries());
  }
  return Error::fixed(noOpenerText);
}

namespace {

// The error line and status 1. Never inlined: its line buffer, the largest
// of the launcher's frames, must not sit on the stack while the child's
// stack does (the launcher runs under a stack limit of 16 KiB).
[[noreturn, gnu::noinline]] void failRun(const Error& err) {
  char buf[PATH_MAX + 256];  // the longest line: a found path plus fixed words
  quorvale::LineBuffer line(buf, sizeof buf);
  line.append("error: ");
  quorvale::appendText(line, err);
  line.append('\n');
  writeLine(2, line.data(), line.size());
  _exit(1);
}

}  // namespace

int main() {
  surviveFileSizeLimit();
  guardStandardDescriptors();
  writeLine(1, bannerLine, sizeof bannerLine - 1);
  if (const Error err = openURL(homeURL)) failRun(err);
  _exit(0);  // the opener lives on; nothing of ours is left to run or flush
}
