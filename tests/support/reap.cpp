// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// packaging_reap COMMAND [ARG...]: runs COMMAND as a child subreaper and
// exits with its status once every descendant has ended. An opener that the
// launcher leaves behind is re-parented here and reaped, instead of lingering
// as a zombie under a process 1 that reaps nothing.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: packaging_reap COMMAND [ARG...]\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("packaging_reap: prctl");
    return 2;
  }
  const pid_t command = fork();
  if (command < 0) {
    std::perror("packaging_reap: fork");
    return 2;
  }
  if (command == 0) {
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  int result = 2;
  for (;;) {
    int status = 0;
    const pid_t ended = wait(&status);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: nothing of ours is left
    }
    if (ended == command) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}
