// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// The floor: the least any launcher can do for the same job, to measure the
// launcher against. One write of the banner, the null device opened
// close-on-exec and put on the child's standard input, one vfork, one execve
// of a path fixed at build time (OPENER) with the address, and _exit(0).
// No descriptor guard, no PATH lookup, no environment filtering, no signal
// reset, no error handling: it is a yardstick, not a launcher.
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>

#ifndef OPENER
#error "build with -DOPENER='\"/absolute/path\"'"
#endif

static const char banner[] = "Quorvale launcher \xE2\x80\x94 opening https://quorvale.com\n";

int main(void) {
  write(1, banner, sizeof banner - 1);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  char* const argv[] = {OPENER, "https://quorvale.com", 0};
  if (vfork() == 0) {
    dup2(devNull, 0);
    execve(OPENER, argv, environ);
    _exit(127);
  }
  _exit(0);
}
