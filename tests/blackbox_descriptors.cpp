// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the launcher's first step, its standard descriptors
// and the start-up guard: closed ones become the null device at their own
// number (with an opener found or not), O_PATH ones count as open, a limit
// of three open files, the guard's own failure and a descriptor it cannot
// check.
#include "expect.hpp"
#include "faults.hpp"
#include "launch.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;
using qv::Stream;

std::set<int> openDescriptors(const qv::Record& rec) {
  std::set<int> open;
  for (const auto& entry : rec.fds) open.insert(entry.first);
  return open;
}

// A closed standard descriptor is replaced by the null device at that very
// number, and the opener inherits it there.
TEST(Descriptors, ClosedStandardDescriptorsBecomeTheNullDevice) {
  struct Case {
    const char* what;
    bool closed[3];
  };
  const std::vector<Case> cases = {
      {"standard input", {true, false, false}},
      {"standard output", {false, true, false}},
      {"standard error", {false, false, true}},
      {"output and error", {false, true, true}},
      {"all three", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    if (c.closed[0]) o.in = Stream::closed();
    if (c.closed[1]) o.out = Stream::closed();
    if (c.closed[2]) o.err = Stream::closed();
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 0));
    EXPECT_EQ(qv::quote(r.out), qv::quote(c.closed[1] ? "" : qv::banner));
    EXPECT_EQ(qv::quote(r.err), qv::quote(""));
    ASSERT_EQ(r.openers.size(), 1U) << r.describe();
    const qv::Record& rec = r.openers[0];
    EXPECT_EQ(rec.argv, (std::vector<std::string>{opener, qv::homeURL}));
    EXPECT_EQ(openDescriptors(rec), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(qv::fdOf(rec, 0).target, "/dev/null");
    EXPECT_EQ(qv::fdOf(rec, 0).statusFlags & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(rec.stdinRead, "eof");
    for (int fd = 1; fd <= 2; ++fd) {
      if (c.closed[fd]) {
        EXPECT_EQ(qv::fdOf(rec, fd).target, "/dev/null") << fd;
        // The opener must be able to write to its stand-in output.
        EXPECT_EQ(qv::fdOf(rec, fd).statusFlags & O_ACCMODE, O_RDWR) << fd;
      } else {
        EXPECT_EQ(qv::fdOf(rec, fd).ino, r.streamIno[fd]) << fd;
      }
    }
  }
}

TEST(Descriptors, ClosedStandardDescriptorsWhenNoOpenerIsFound) {
  Sandbox box;
  box.dir("bin");
  LaunchOptions o = box.options("PATH=" + box.path("bin"));
  o.out = Stream::closed();
  LaunchResult r = qv::launch(o);
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.err), qv::quote(qv::noOpenerLine));
  qv::expectNothingStarted(r);

  o.out = Stream::pipe();
  o.err = Stream::closed();
  r = qv::launch(o);
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  qv::expectNothingStarted(r);
}

// An O_PATH descriptor is open, though it can be neither read nor written
// nor polled: the guard must leave it alone. A banner written to it is lost,
// and the opener inherits it as it is.
TEST(Descriptors, OPathStandardDescriptorsAreOpen) {
  struct Case {
    const char* what;
    bool oPath[3];
  };
  const std::vector<Case> cases = {
      {"standard input", {true, false, false}},
      {"standard output", {false, true, false}},
      {"standard error", {false, false, true}},
      {"all three", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string opener = box.opener("bin", "xdg-open");
    const std::string target = box.file("target", "");
    LaunchOptions o = box.options("PATH=" + box.path("bin"));
    Stream* streams[3] = {&o.in, &o.out, &o.err};
    for (int fd = 0; fd < 3; ++fd) {
      if (c.oPath[fd]) *streams[fd] = Stream::open(target, O_PATH);
    }
    const LaunchResult r = qv::launch(o);
    EXPECT_TRUE(qv::exitedWith(r, 0));
    EXPECT_EQ(qv::quote(r.out), qv::quote(c.oPath[1] ? "" : qv::banner)) << r.describe();
    EXPECT_EQ(qv::quote(r.err), qv::quote("")) << r.describe();
    EXPECT_EQ(qv::readFile(target), "") << "something was written through an O_PATH descriptor";
    if (r.openers.size() != 1) {
      ADD_FAILURE() << "not exactly one opener\n" << r.describe();
      continue;
    }
    const qv::Record& rec = r.openers[0];
    EXPECT_EQ(rec.argv, qv::openerArgv(opener));
    EXPECT_EQ(qv::fdOf(rec, 0).target, "/dev/null");
    for (int fd = 1; fd <= 2; ++fd) {
      const qv::FdRecord got = qv::fdOf(rec, fd);
      EXPECT_EQ(got.dev, r.streamDev[fd]) << fd;
      EXPECT_EQ(got.ino, r.streamIno[fd]) << fd;
      EXPECT_EQ((got.statusFlags & O_PATH) != 0, c.oPath[fd]) << fd;
    }
  }
}

#if QUORVALE_STATIC_LAUNCHER
// With only descriptors 0, 1 and 2 allowed the launcher still starts (a
// dynamic loader would need a descriptor of its own), and reports that it
// cannot open the opener's standard input.
TEST(Descriptors, OpenFilesLimitOfThree) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.limits = {{RLIMIT_NOFILE, {3, 3}}};
  qv::expectErrorLine(qv::launch(o), "error: open /dev/null: too many open files\n");

  // The same limit stops a dynamically linked program, this test itself,
  // before its main runs: the check above is not vacuous.
  LaunchOptions dynamic = o;
  dynamic.launcher = "/proc/self/exe";
  dynamic.args = {"--gtest_list_tests"};
  const LaunchResult d = qv::launch(dynamic);
  EXPECT_TRUE(qv::exitedWith(d, 127));
  EXPECT_EQ(d.out, "");
}

// When the null device cannot take a closed descriptor's place, the launcher
// stops with status 2 before writing its banner, after at most a one-line
// diagnostic on standard error.
TEST(Descriptors, StartUpGuardFailure) {
  struct Case {
    const char* what;
    bool closed[3];
    rlim_t nofile;
    int status;
    std::string diagnostic;  // the whole of standard error, when it is open
  };
  const std::vector<Case> cases = {
      {"standard output, one descriptor allowed", {false, true, false}, 1, 2,
       "quorvale: standard descriptor 1 is closed and /dev/null cannot take its place: too many open files\n"},
      {"standard error, two descriptors allowed", {false, false, true}, 2, 2, ""},
      {"output and error, two allowed", {false, true, true}, 2, 2, ""},
      {"standard input, one allowed: it fits", {true, false, false}, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto&& [box, opener, o] = qv::OneOpener{};
    if (c.closed[0]) o.in = Stream::closed();
    if (c.closed[1]) o.out = Stream::closed();
    if (c.closed[2]) o.err = Stream::closed();
    o.limits = {{RLIMIT_NOFILE, {c.nofile, c.nofile}}};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, c.status));
    qv::expectNothingStarted(r);
    if (c.status == 2) {
      EXPECT_EQ(qv::quote(r.out), qv::quote("")) << "the banner came before the guard";
      EXPECT_EQ(qv::quote(r.err), qv::quote(c.diagnostic));
    } else {
      // The guard filled descriptor 0; then no descriptor is left for the
      // opener's standard input.
      EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
      EXPECT_EQ(qv::quote(r.err), qv::quote("error: open /dev/null: too many open files\n"));
    }
  }
}

#endif

// The guard asks whether each standard descriptor is open. When that
// question itself is refused (anything but "not open"), nothing can be
// known about the descriptor: the launcher stops with status 2 and says so,
// and neither writes its banner nor takes the descriptor for closed.
TEST(Descriptors, GuardCannotCheckADescriptor) {
  struct Case {
    int fd;
    const char* error;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "EPERM", "operation not permitted"},
      {1, "ENOMEM", "cannot allocate memory"},
      {2, "ENOSYS", "function not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("descriptor " + std::to_string(c.fd) + ", " + c.error);
    auto&& [box, opener, o] = qv::OneOpener{};
    // Only the question about this one descriptor is refused.
    o.wrapper = {QUORVALE_SECCOMP_ERRNO_PATH, c.error, "fcntl:" + std::to_string(c.fd)};
    const LaunchResult r = qv::launch(o);
    ASSERT_TRUE(r.setupError.empty()) << r.describe();
    EXPECT_TRUE(qv::exitedWith(r, 2));
    EXPECT_EQ(qv::quote(r.out), qv::quote("")) << "the banner came before the guard";
    EXPECT_EQ(qv::quote(r.err), qv::quote("quorvale: standard descriptor " + std::to_string(c.fd) +
                                          " cannot be checked: " + c.text + "\n"));
    qv::expectNothingStarted(r);
  }
}

}  // namespace
