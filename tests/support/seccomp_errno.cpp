// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Runs a program with some system calls made to fail, the way a sandbox or
// an old kernel refuses them:
//   seccomp_errno ENOSYS|EPERM|ENOMEM SYSCALL[,SYSCALL...] PROGRAM [ARG...]
// SYSCALL is one of faccessat2, capget, getgroups, rt_sigaction, ppoll,
// fcntl, pipe2, mmap, clone, clone3, dup3, and poll and pipe where the
// architecture has them, optionally followed by ":N" to refuse
// only calls whose first argument is N (e.g. rt_sigaction:10 refuses to
// change SIGUSR1 alone). The filter survives the exec and is inherited by
// every child of PROGRAM.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "seccomp_errno knows the audit architecture of x86_64 and aarch64 only"
#endif

namespace {

struct Named {
  const char* name;
  long number;
};
constexpr Named kSyscalls[] = {
    {"faccessat2", SYS_faccessat2}, {"capget", SYS_capget}, {"getgroups", SYS_getgroups},
    {"rt_sigaction", SYS_rt_sigaction}, {"ppoll", SYS_ppoll}, {"fcntl", SYS_fcntl}, {"pipe2", SYS_pipe2},
    {"mmap", SYS_mmap}, {"clone", SYS_clone}, {"clone3", SYS_clone3}, {"dup3", SYS_dup3},
#ifdef SYS_poll
    {"poll", SYS_poll},
#endif
#ifdef SYS_pipe
    {"pipe", SYS_pipe},
#endif
};
constexpr Named kErrors[] = {{"ENOSYS", ENOSYS}, {"EPERM", EPERM}, {"ENOMEM", ENOMEM}};

long lookUp(const Named* table, std::size_t n, const char* name, std::size_t len) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::strlen(table[i].name) == len && std::strncmp(table[i].name, name, len) == 0)
      return table[i].number;
  }
  return -1;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "seccomp_errno: %s\nusage: seccomp_errno ENOSYS|EPERM|ENOMEM SYSCALL[,SYSCALL...] PROGRAM [ARG...]\n",
               why);
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage("too few arguments");
  const long error = lookUp(kErrors, sizeof kErrors / sizeof *kErrors, argv[1], std::strlen(argv[1]));
  if (error < 0) return usage("unknown error name");

  // Foreign architectures are killed outright: their numbers mean other calls.
  std::vector<sock_filter> prog = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  const sock_filter refuse =
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
  for (const char* p = argv[2]; *p != '\0';) {
    const char* comma = std::strchr(p, ',');
    const std::size_t len = comma == nullptr ? std::strlen(p) : static_cast<std::size_t>(comma - p);
    const char* colon = static_cast<const char*>(std::memchr(p, ':', len));
    const std::size_t nameLen = colon == nullptr ? len : static_cast<std::size_t>(colon - p);
    const long nr = lookUp(kSyscalls, sizeof kSyscalls / sizeof *kSyscalls, p, nameLen);
    if (nr < 0) return usage("unknown system call name");
    // Each rule loads the number afresh: an argument test replaces it.
    prog.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    if (colon == nullptr) {
      prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
    } else {
      char* numberEnd = nullptr;
      const unsigned long arg = std::strtoul(colon + 1, &numberEnd, 10);
      if (numberEnd != p + len || numberEnd == colon + 1) return usage("malformed first argument");
      prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 3));
      // The low half of the 64-bit argument (both architectures are little-endian).
      prog.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
      prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(arg), 0, 1));
    }
    prog.push_back(refuse);
    p += len + (comma != nullptr ? 1 : 0);
  }
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

  const sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
  // A privileged caller installs the filter as it is, so that a program's
  // file capabilities still count at its exec. An unprivileged one needs
  // no_new_privs first, which ignores file capabilities but keeps ambient
  // ones (what a CAP_DAC_OVERRIDE test as another user needs).
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0 &&
      (errno != EACCES || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0)) {
    std::perror("seccomp_errno: installing the filter");
    return 125;
  }
  execv(argv[3], argv + 3);
  std::perror("seccomp_errno: exec");
  return 127;
}
