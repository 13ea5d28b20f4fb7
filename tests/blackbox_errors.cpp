// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Black-box tests of the launcher's error line in each of its three forms,
// of the static link (a limit of three open files), and of one write per
// line, seen by strace in the launcher's own process.
#include "expect.hpp"
#include "launch.hpp"
#include "needs.hpp"

#include <elf.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qv::LaunchOptions;
using qv::LaunchResult;
using qv::Sandbox;

void expectErrorLine(const LaunchResult& r, const std::string& line) {
  ASSERT_TRUE(r.setupError.empty()) << r.describe();
  EXPECT_TRUE(qv::exitedWith(r, 1));
  EXPECT_EQ(qv::quote(r.out), qv::quote(qv::banner));
  EXPECT_EQ(qv::quote(r.err), qv::quote(line));
  qv::expectNothingStarted(r);
}

TEST(Errors, NoOpenerFound) {
  EXPECT_EQ(qv::noOpenerLine.size(), 68U);
  Sandbox box;
  box.dir("empty");
  box.opener("other", "x-www-browser");
  box.file("bin/xdg-open", "", 0644);
  const std::vector<std::string> paths = {
      box.path("empty"),
      box.path("missing"),
      box.path("other") + ":" + box.path("bin") + ":" + box.path("empty"),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    LaunchOptions o = box.options("PATH=" + path);
    o.args = {"--some", "argument"};
    expectErrorLine(qv::launch(o), qv::noOpenerLine);
  }
}

// A found opener that cannot be executed ends the run: the next candidate is
// not tried, and nothing re-runs the file through a shell (which would have
// created the marker).
TEST(Errors, StartFailureNamesThePathAndTheSystemError) {
  struct Case {
    const char* what;
    std::string content;  // "{marker}" and "{root}" expanded
    std::string text;
    bool sigchldIgnored;
  };
  const std::vector<Case> cases = {
      {"shell commands without an interpreter line", "touch {marker}\n", "exec format error", false},
      {"an empty file", "", "exec format error", false},
      {"the same with SIGCHLD ignored", "touch {marker}\n", "exec format error", true},
      {"a missing interpreter", "#!{root}/no-such-interpreter\ntouch {marker}\n", "no such file or directory",
       false},
      {"an interpreter that is a directory", "#!{root}\ntouch {marker}\n", "permission denied", false},
      {"an interpreter that is a symbolic-link loop", "#!{root}/loop\ntouch {marker}\n",
       "too many levels of symbolic links", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.symlink("loop", "loop");
    const std::string marker = box.path("a shell ran me");
    std::string content = qv::expand(c.content, box);
    if (const std::size_t at = content.find("{marker}"); at != std::string::npos) {
      content.replace(at, 8, "'" + marker + "'");
    }
    const std::string bad = box.file("dir with space/xdg-open", content, 0755);
    box.opener("later", "gio");
    LaunchOptions o = box.options("PATH=" + box.path("dir with space") + ":" + box.path("later"));
    if (c.sigchldIgnored) o.ignoredSignals = {SIGCHLD};
    const LaunchResult r = qv::launch(o);
    expectErrorLine(r, "error: fork/exec " + bad + ": " + c.text + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the file was run by a shell";
  }
}

TEST(Errors, ProcessLimitReached) {
  QV_NEED(qv::missingOtherUsers());
  auto&& [box, opener, o] = qv::OneOpener{};
  // A user of its own, so that no other process counts against the limit.
  o.uid = 40000 + static_cast<uid_t>(getpid() % 20000);
  o.gid = *o.uid;
  o.groups = std::vector<gid_t>{};
  o.limits = {{RLIMIT_NPROC, {1, 1}}};
  expectErrorLine(qv::launch(o), "error: fork/exec " + opener + ": resource temporarily unavailable\n");
}

#if QUORVALE_STATIC_LAUNCHER
// With only descriptors 0, 1 and 2 allowed the launcher still starts (a
// dynamic loader would need a descriptor of its own), and reports that it
// cannot open the opener's standard input.
TEST(Errors, OpenFilesLimitOfThree) {
  auto&& [box, opener, o] = qv::OneOpener{};
  o.limits = {{RLIMIT_NOFILE, {3, 3}}};
  expectErrorLine(qv::launch(o), "error: open /dev/null: too many open files\n");

  // The same limit stops a dynamically linked program, this test itself,
  // before its main runs: the check above is not vacuous.
  LaunchOptions dynamic = o;
  dynamic.launcher = "/proc/self/exe";
  dynamic.args = {"--gtest_list_tests"};
  const LaunchResult d = qv::launch(dynamic);
  EXPECT_TRUE(qv::exitedWith(d, 127));
  EXPECT_EQ(d.out, "");
}

TEST(Errors, LauncherHasNoProgramInterpreter) {
  const std::string elf = qv::readFile(qv::launcherPath());
  ASSERT_GE(elf.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  ASSERT_LE(header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr), elf.size());
  int loads = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, elf.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof ph);
    EXPECT_NE(ph.p_type, static_cast<Elf64_Word>(PT_INTERP)) << "the launcher needs a dynamic loader";
    loads += ph.p_type == PT_LOAD;
  }
  EXPECT_GT(loads, 0);
}
#endif

// Each line is handed to the system in one write by the launcher's own
// process (strace without -f does not follow the opener).
TEST(Errors, OneWritePerLine) {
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
TEST(Errors, InterruptedCallsAreRepeated) {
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

}  // namespace
