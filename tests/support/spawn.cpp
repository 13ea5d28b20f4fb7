// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// launch_support: spawn() of launch.hpp, the lean way to run the launcher
// for load and hostile input, and the figures those tests print.
#include "launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef QUORVALE_FIGURES_PATH
#define QUORVALE_FIGURES_PATH "reliability-figures.txt"
#endif

namespace qv {

namespace {

// Puts `path`, opened with `flags`, at descriptor `target`; false on failure.
bool place(const char* path, int flags, int target) {
  const int fd = open(path, flags, 0644);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool ok = dup2(fd, target) == target;
  close(fd);
  return ok;
}

}  // namespace

pid_t spawn(const SpawnOptions& l) {
  becomeSubreaper();
  const std::string launcher = launcherPath();
  std::vector<std::string> env = l.env;
  std::vector<char*> argv = {const_cast<char*>(launcher.c_str()), nullptr};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  if (!l.limits.empty()) {
    // Limits need a step of our own between fork and exec. Everything the
    // child uses was built above: it makes only system calls.
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid > 0) return pid;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    syscall(SYS_close_range, 3U, ~0U, 0U);  // nothing of the test process leaks in
    if (!place("/dev/null", O_RDONLY, 0) || !place(l.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 1) ||
        !place(l.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 2) ||
        (!l.inherited.empty() && !place(l.inherited.c_str(), O_RDONLY, 5)) ||
        (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0)) {
      _exit(126);
    }
    for (const auto& [resource, value] : l.limits) {
      if (setrlimit(static_cast<__rlimit_resource_t>(resource), &value) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // Otherwise posix_spawn: it does not copy this process's page tables, which
  // matters for a test process that carries a sanitizer's shadow memory.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of the test process leaks in
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, l.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, l.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (!l.inherited.empty()) posix_spawn_file_actions_addopen(&actions, 5, l.inherited.c_str(), O_RDONLY, 0);
  if (!l.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, l.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(failed));
  return pid;
}

SpawnResult spawnAndReap(const SpawnOptions& l, const std::string& recordDir, std::chrono::milliseconds linger) {
  SpawnResult o;
  const Clock::time_point begin = Clock::now();
  const pid_t pid = spawn(l);
  rusage usage{};
  while (wait4(pid, &o.status, 0, &usage) < 0 && errno == EINTR) {
  }
  o.wall = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
  o.cpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);

  const Clock::time_point deadline = Clock::now() + linger;
  for (;;) {
    const pid_t got = waitpid(-1, nullptr, WNOHANG);
    if (got > 0) {
      o.others.push_back(got);
      continue;
    }
    if (got < 0) break;  // ECHILD: nothing left
    if (Clock::now() > deadline) {
      for (const pid_t p : childrenOf(getpid())) {
        kill(p, SIGKILL);
        o.killed.push_back(p);
      }
      while (waitpid(-1, nullptr, 0) > 0) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  o.out = readFile(l.out);
  o.err = readFile(l.err);
  o.openers = takeRecords(recordDir);
  return o;
}

std::string SpawnResult::describe() const {
  std::ostringstream s;
  if (WIFEXITED(status)) s << "exit status " << WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s << "killed by signal " << WTERMSIG(status);
  s << " after " << wall.count() << " us\nstdout: " << quote(out)
    << "\nstderr: " << quote(err.substr(0, 4096)) << "\n"
    << openers.size() << " opener record(s), " << others.size() << " other process(es) reaped, "
    << killed.size() << " killed";
  return s.str();
}

void figures(const std::string& line) {
  std::printf("figures: %s\n", line.c_str());
  std::fflush(stdout);
  // The build's own file: appended to, never through a link.
  const int fd = open(QUORVALE_FIGURES_PATH, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (FILE* f = fd < 0 ? nullptr : fdopen(fd, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  } else if (fd >= 0) {
    close(fd);
  }
}

}  // namespace qv
