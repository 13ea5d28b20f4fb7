// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The stand-in opener put on PATH under a candidate's name: it exits 0 at
// once, so the opener costs the same whoever starts it. Built with
// -DRECORD='"/path"' it instead appends its arguments to that file, so a
// benchmark can first check that every program really reached it; with
// -DENVIRONMENT='"/path"' it writes its environment there, each entry
// followed by a NUL, so that two launchers' openers can be compared.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
#ifdef ENVIRONMENT
  const int fd = open(ENVIRONMENT, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (char** e = environ; *e != NULL; ++e) write(fd, *e, strlen(*e) + 1);
#endif
#ifdef RECORD
  const int fd = open(RECORD, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (int i = 1; i < argc; ++i) {
    write(fd, argv[i], strlen(argv[i]));
    write(fd, "\n", 1);
  }
#else
  (void)argc;
  (void)argv;
#endif
  return 0;
}
