// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of what the launcher writes, its banner and its error
// line: broken pipes (with SIGPIPE ignored or blocked), a full device, full
// non-blocking pipes (with poll refused too), output files at the file-size
// limit, one write per line and interrupted calls repeated (seen by strace
// in the launcher's own process), and the opener writing after the banner.
#include "expect.hpp"
#include "faults.hpp"
#include "launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using qv::Stream;

// A file already holding `size` bytes, opened for appending: every write to
// it lands past a file-size limit of `size`.
constexpr rlim_t kFileLimit = 1 << 20;  // room for the opener's own record file

Stream fileAtTheLimit(const Sandbox& box, const std::string& name) {
  return Stream::open(box.file(name, std::string(kFileLimit, 'x')), O_WRONLY | O_APPEND);
}

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A line that meets a pipe without reader kills the launcher by SIGPIPE,
// whatever SIGPIPE's state at start; before that line, nothing was started.
TEST(Output, BrokenPipes) {
  struct Case {
    const char* what;
    bool outBroken;
    bool errBroken;
    bool opener;
    bool ignored;
    bool blocked;
    bool diesOfSigpipe;
  };
  const std::vector<Case> cases = {
      {"stdout", true, false, true, false, false, true},
      {"stdout, SIGPIPE ignored", true, false, true, true, false, true},
      {"stdout, SIGPIPE blocked", true, false, true, false, true, true},
      {"stdout, SIGPIPE ignored and blocked", true, false, true, true, true, true},
      {"stdout, no opener either", true, false, false, false, false, true},
      {"stderr, no opener", false, true, false, false, false, true},
      {"stderr, no opener, SIGPIPE ignored", false, true, false, true, false, true},
      {"stderr, no opener, SIGPIPE blocked", false, true, false, false, true, true},
      {"stderr, opener found: nothing is written there", false, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = c.opener ? box.opener("bin", "xdg-open") : box.dir("bin");
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    if (c.outBroken) o.out = Stream::brokenPipe();
    if (c.errBroken) o.err = Stream::brokenPipe();
    if (c.ignored) o.ignoredSignals = {SIGPIPE};
    if (c.blocked) o.blockedSignals = {SIGPIPE};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    if (c.diesOfSigpipe) {
      EXPECT_EQ(r.termSignal(), SIGPIPE) << r.describe();
      qv::expectNothingStarted(r);
      EXPECT_EQ(qv::quote(r.out), qv::quote(c.outBroken ? "" : qv::banner));
      EXPECT_EQ(qv::quote(r.err), qv::quote(""));
    } else {
      EXPECT_TRUE(qv::exitedWith(r, 0));
      EXPECT_EQ(r.openers.size(), 1U) << r.describe();
    }
  }
}

// A banner that cannot be written for any other reason is lost silently.
TEST(Output, LostBanner) {
  struct Case {
    const char* what;
    Stream out;
  };
  const std::vector<Case> cases = {
      {"a full device", Stream::devFull()},
      {"a descriptor open only for reading", Stream::open("/dev/null", O_RDONLY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    o.out = c.out;
    LaunchResult r = qv::launch(o);
    EXPECT_EQ(r.out, "");
    r.out = qv::banner;  // nothing was read back from that descriptor
    qv::expectStarted(r, opener);
  }

  // The error line on a full device: the status is 1 all the same.
  Sandbox box;
  box.dir("bin");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.err = Stream::devFull();
  const LaunchResult r = qv::launch(o);
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  qv::expectNothingStarted(r);
}

// A full non-blocking pipe: the launcher waits until there is room, writes
// the whole banner, and leaves the pipe's mode as it found it.
TEST(Output, FullNonBlockingPipe) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.out = Stream::fullPipe(std::chrono::milliseconds(500));
  const LaunchResult r = qv::launch(o);
  qv::expectStarted(r, opener);
  qv::expectWaitedForRoom(r, std::chrono::milliseconds(500));
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_NE(qv::fdOf(r.openers[0], 1).statusFlags & O_NONBLOCK, 0) << "O_NONBLOCK was cleared";
}

// A line longer than the pipe's one page, onto a full non-blocking pipe that
// is emptied a page at a time: the system takes the line in parts, and each
// part must follow the last, so the whole line arrives once and uncut. The
// opener's path is near the longest a path may be, so no line buffer may
// be shorter either.
TEST(Output, LongErrorLineOntoAFullOnePagePipe) {
  Sandbox box;
  const std::size_t pathLength = 4090;  // with its NUL, under PATH_MAX (4096)
  const std::string tail = "/xdg-open";
  std::string dir = box.root();
  while (dir.size() + tail.size() < pathLength) {
    dir += '/';
    dir.append(std::min<std::size_t>(200, pathLength - tail.size() - dir.size()), 'd');
  }
  const std::string bad = box.file(dir.substr(box.root().size() + 1) + tail, "not a program\n", 0755);
  ASSERT_EQ(bad.size(), pathLength);
  LaunchOptions o = box.options("PATH=" + dir);
  o.err = Stream::fullPipe(std::chrono::milliseconds(200), 4096);
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  const std::string line = "error: fork/exec " + bad + ": exec format error\n";
  ASSERT_GT(line.size(), 4096U);
  EXPECT_EQ(r.err.size(), line.size());
  EXPECT_TRUE(r.err == line) << "the line arrived as " << qv::quote(r.err);
  qv::expectNothingStarted(r);
}

// A full non-blocking pipe on standard output must be waited out even when
// poll() cannot be used; the harness starts draining it after 500 ms. The
// wait stands in for poll's: a short sleep per try, never a loop that
// retries the write at once and burns the processor while it waits.
TEST(Output, FullPipeWhilePollFails) {
  {
    SCOPED_TRACE("poll and ppoll refused by a seccomp filter");
    auto&& [box, opener, o] = qv::OneOpener{};
    o.out = Stream::fullPipe(std::chrono::milliseconds(500));
#ifdef SYS_poll
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "EPERM", "poll,ppoll"};
#else
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, "EPERM", "ppoll"};
#endif
    const LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener);
    qv::expectWaitedForRoom(r, std::chrono::milliseconds(500));
    ASSERT_EQ(r.openers.size(), 1U);
    EXPECT_NE(qv::fdOf(r.openers[0], 1).statusFlags & O_NONBLOCK, 0) << "O_NONBLOCK was cleared";
  }
#if QUORVALE_STATIC_LAUNCHER
  {
    // poll() with one descriptor fails with EINVAL when none is allowed; the
    // opener's standard input cannot be opened either.
    SCOPED_TRACE("no descriptors allowed");
    auto&& [box, opener, o] = qv::OneOpener{};
    o.out = Stream::fullPipe();
    o.limits = {{RLIMIT_NOFILE, {0, 0}}};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 1));
    EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner)) << r.describe();
    EXPECT_EQ(qv::quote(r.err), qv::quote("error: open /dev/null: too many open files\n"));
    qv::expectNothingStarted(r);
  }
#endif
}

// A write past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the
// process. The banner is allowed to be lost; the run must go on, and the
// opener must still get SIGXFSZ at its default action.
TEST(Output, BannerPastTheFileSizeLimit) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.out = fileAtTheLimit(box, "out");
  o.limits = {{RLIMIT_FSIZE, {kFileLimit, RLIM_INFINITY}}};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 0));
  EXPECT_EQ(qv::quote(r.err), qv::quote("")) << r.describe();
  EXPECT_EQ(sizeOf(o.out.path), static_cast<off_t>(kFileLimit)) << "a write went past the limit";
  EXPECT_TRUE(r.killed.empty()) << r.describe();
  ASSERT_EQ(r.openers.size(), 1U) << r.describe();
  EXPECT_EQ(r.openers[0].argv, qv::openerArgv(opener));
  EXPECT_EQ(r.openers[0].sigIgn & qv::signalBit(SIGXFSZ), 0U) << "the opener starts with SIGXFSZ ignored";
  EXPECT_EQ(r.openers[0].sigBlk & qv::signalBit(SIGXFSZ), 0U) << "the opener starts with SIGXFSZ blocked";
}

// The error line that cannot be written is lost; the status stays 1.
TEST(Output, ErrorLinePastTheFileSizeLimit) {
  Sandbox box;
  box.dir("bin");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.err = fileAtTheLimit(box, "err");
  o.limits = {{RLIMIT_FSIZE, {kFileLimit, RLIM_INFINITY}}};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  EXPECT_EQ(sizeOf(o.err.path), static_cast<off_t>(kFileLimit)) << "a write went past the limit";
  qv::expectNothingStarted(r);
}

#if QUORVALE_STATIC_LAUNCHER
// The start-up guard's diagnostic that cannot be written is lost; the status
// stays 2. (One descriptor allowed: the null device cannot fill descriptor 1.)
TEST(Output, GuardDiagnosticPastTheFileSizeLimit) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.out = Stream::closed();
  o.err = fileAtTheLimit(box, "err");
  o.limits = {{RLIMIT_FSIZE, {kFileLimit, RLIM_INFINITY}}, {RLIMIT_NOFILE, {1, 1}}};
  const LaunchResult r = qv::launch(o);
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 2));
  EXPECT_EQ(sizeOf(o.err.path), static_cast<off_t>(kFileLimit)) << "a write went past the limit";
  qv::expectNothingStarted(r);
}

#endif

// Each line is handed to the system in one write by the launcher's own
// process (strace without -f does not follow the opener).
TEST(Output, OneWritePerLine) {
  struct Case {
    const char* what;
    std::string xdgOpen;  // "opener": a recorder; otherwise the file's content
    int writesToOut;
    int writesToErr;
  };
  const std::vector<Case> cases = {
      {"a normal run", "opener", 1, 0},
      {"no opener", "", 1, 1},
      {"a failed start", "not a program\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    if (c.xdgOpen == "opener") {
      box.opener("bin", "xdg-open");
    } else if (!c.xdgOpen.empty()) {
      box.file("bin/xdg-open", c.xdgOpen, 0755);
    } else {
      box.dir("bin");
    }
    const std::string trace = box.path("trace");
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.wrapper = {"strace", "-o", trace, "-e", "trace=write", "-e", "signal=none", "-qq"};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_EQ(r.exitCode(), c.writesToErr == 0 ? 0 : 1) << r.describe();
    EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
    const std::string lines = qv::readFile(trace);
    int toOut = 0;
    int toErr = 0;
    int other = 0;
    for (std::size_t pos = 0; pos < lines.size();) {
      std::size_t end = lines.find('\n', pos);
      if (end == std::string::npos) end = lines.size();
      const std::string line = lines.substr(pos, end - pos);
      pos = end + 1;
      if (line.rfind("write(1,", 0) == 0) {
        ++toOut;
      } else if (line.rfind("write(2,", 0) == 0) {
        ++toErr;
      } else if (line.rfind("write(", 0) == 0) {
        ++other;
      }
    }
    EXPECT_EQ(toOut, c.writesToOut) << lines;
    EXPECT_EQ(toErr, c.writesToErr) << lines;
    EXPECT_EQ(other, 0) << lines;
  }
}

// A signal that interrupts the banner's write or the open of the opener's
// standard input changes nothing: the call is repeated. strace makes the
// first such call fail with EINTR (its -P picks the null device's opens;
// with all three standard descriptors open, the first is the start's).
TEST(Output, InterruptedCallsAreRepeated) {
  struct Case {
    const char* what;
    std::vector<std::string> traceOptions;
  };
  const std::vector<Case> cases = {
      {"the banner's write", {"-e", "trace=write", "-e", "inject=write:error=EINTR:when=1"}},
      {"the open of /dev/null",
       // open too: a C library may use it where the architecture has it.
       {"-P", "/dev/null", "-e", "trace=openat,?open", "-e", "inject=openat,?open:error=EINTR:when=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = box.opener("bin", "xdg-open");
    const std::string trace = box.path("trace");
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    o.wrapper = {"strace", "-o", trace, "-e", "signal=none", "-qq"};
    o.wrapper.insert(o.wrapper.end(), c.traceOptions.begin(), c.traceOptions.end());
    const LaunchResult r = qv::launch(o);
    qv::expectStarted(r, opener);
    const std::string lines = qv::readFile(trace);
    EXPECT_NE(lines.find("= -1 EINTR (Interrupted system call) (INJECTED)"), std::string::npos)
        << "nothing was interrupted:\n" << lines;
  }
}

TEST(Output, OpenerWritesAfterTheBannerAtTheSharedFilePosition) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.env.push_back("QUORVALE_RECORD_STDOUT=opener out\n");
  o.env.push_back("QUORVALE_RECORD_STDERR=opener err\n");
  o.out = qv::Stream::file();
  o.err = qv::Stream::file();
  LaunchResult r = qv::launch(o);
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner + "opener out\n"));
  EXPECT_EQ(qv::quote(r.err), qv::quote("opener err\n"));
  r.out = qv::banner;  // the opener's own lines are not the launcher's
  r.err.clear();
  qv::expectStarted(r, opener);
  ASSERT_EQ(r.openers.size(), 1U);
  EXPECT_EQ(qv::fdOf(r.openers[0], 1).pos, std::to_string(qv::banner.size()));
}

}  // namespace
