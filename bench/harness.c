// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Benchmark harness: launches programs back to back, interleaved, and reports
// per program the medians of wall time, CPU time and minor page faults, as
// the kernel accounts them to the launched process; measures one program's
// peak resident set size; runs tools in a given environment.
//
//   harness time [-r ROUNDS] [-w WARMUP] [-s SAMPLEFILE] PLANFILE
//   harness run EXTRA ENVFILE PROGRAM [ARG...]
//   harness rss EXTRA ENVFILE PROGRAM [ARG...]
//
// PLANFILE has one program per line, fields separated by tabs:
//   NAME  EVERY  EXTRA  ENVFILE  PROGRAM  [ARG...]
// The program runs in every round whose number is a multiple of EVERY, so a
// slow peer can run less often while staying interleaved with the others.
// ENVFILE holds the environment as NUL-terminated entries; EXTRA synthetic
// variables (half of them repeating an earlier name) are put before them.
//
// Each launch is timed from just before vfork to the return of wait4 for that
// process, whose rusage gives its CPU time and minor faults (its own and those
// of the children it waited for). Its other descendants are reaped after
// that, untimed: the harness is a child subreaper, so an opener left behind
// comes back to it. The round's order rotates, so that no program always
// follows the same one. With -s, every timed launch is also written to
// SAMPLEFILE (name, round, wall ns, CPU µs, minor faults; tab-separated), so
// that two programs can be compared round by round: a ratio of launches a few
// milliseconds apart cancels most of what a shared machine's load does to both.
//
// "run" runs one program (an absolute path, no PATH search) in such an
// environment, with inherited standard streams, then reaps every orphan it
// left and exits with the program's status: strace, valgrind and hyperfine
// go through it.
//
// "rss" runs one program likewise, its standard streams on the null device,
// under ptrace, stops it as it exits and prints its peak resident set size
// (VmHWM) in KiB. wait4's ru_maxrss cannot serve:
// exec folds the peak of the address space it replaces (the harness's) into
// it, and the kernel's running RSS counters, which it reads, lag by up to a
// per-CPU batch of pages, a large share of a process this small.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { maxPrograms = 64, maxArgs = 32 };

struct Sample {
  uint64_t wallNs;
  int round;
  uint32_t cpuUs;
  uint32_t minflt;
};

struct Program {
  char name[64];
  int every;
  char* argv[maxArgs + 1];
  char** envp;
  struct Sample* samples;
  int count;
  int failures;
};

static struct Program programs[maxPrograms];
static int programCount;
static FILE* report;

static void die(const char* what) {
  fprintf(report != NULL ? report : stderr, "harness: %s: %s\n", what, strerror(errno));
  exit(2);
}

static void reapAll(void) {
  for (;;) {
    if (waitpid(-1, NULL, 0) >= 0) continue;
    if (errno == EINTR) continue;
    return;  // ECHILD: nothing left
  }
}

static char* readFile(const char* path, size_t* size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  struct stat st;
  if (fstat(fd, &st) < 0) die(path);
  char* data = malloc((size_t)st.st_size + 1);
  if (data == NULL) die("malloc");
  size_t got = 0;
  while (got < (size_t)st.st_size) {
    const ssize_t r = read(fd, data + got, (size_t)st.st_size - got);
    if (r <= 0) die(path);
    got += (size_t)r;
  }
  data[got] = '\0';
  close(fd);
  *size = got;
  return data;
}

// The environment: `extra` synthetic variables, the second half repeating the
// names of the first, then the file's NUL-terminated entries. Every synthetic
// entry has the same length, 18 bytes, so that the cost per added variable is
// comparable from one size to the next (about 80,000 of them fill the
// kernel's 2 MiB for arguments and environment).
static char** buildEnvironment(const char* path, long extra) {
  size_t size;
  char* data = readFile(path, &size);
  size_t fileEntries = 0;
  for (size_t i = 0; i < size; ++i) fileEntries += data[i] == '\0';
  char** envp = calloc((size_t)extra + fileEntries + 1, sizeof *envp);
  char* text = malloc((size_t)extra * 24 + 1);
  if (envp == NULL || text == NULL) die("malloc");
  size_t n = 0;
  const long half = extra / 2 > 0 ? extra / 2 : 1;
  for (long i = 0; i < extra; ++i) {
    envp[n++] = text;
    text += sprintf(text, "QV%07lx=%07lx", i % half, i) + 1;
  }
  for (size_t i = 0; i < size; i += strlen(data + i) + 1) envp[n++] = data + i;
  envp[n] = NULL;
  return envp;
}

static void loadPlan(const char* path, int rounds) {
  size_t size;
  char* data = readFile(path, &size);
  for (char* line = strtok(data, "\n"); line != NULL; line = strtok(NULL, "\n")) {
    if (programCount == maxPrograms) {
      errno = E2BIG;
      die("too many programs");
    }
    struct Program* p = &programs[programCount];
    char* fields[maxArgs + 4];
    int n = 0;
    for (char* f = line; f != NULL && n < maxArgs + 4;) {
      fields[n++] = f;
      f = strchr(f, '\t');
      if (f != NULL) *f++ = '\0';
    }
    if (n < 5) {
      errno = EINVAL;
      die(line);
    }
    snprintf(p->name, sizeof p->name, "%s", fields[0]);
    p->every = atoi(fields[1]) > 0 ? atoi(fields[1]) : 1;
    p->envp = buildEnvironment(fields[3], atol(fields[2]));
    for (int i = 4; i < n; ++i) p->argv[i - 4] = fields[i];
    p->argv[n - 4] = NULL;
    p->samples = calloc((size_t)(rounds / p->every + 1), sizeof *p->samples);
    if (p->samples == NULL) die("calloc");
    ++programCount;
  }
}

static uint64_t nowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void launch(struct Program* p, int record, int round) {
  const uint64_t start = nowNs();
  // vfork: the harness's own start cost is the same small one for every program.
  const pid_t pid = vfork();
  if (pid == 0) {
    execve(p->argv[0], p->argv, p->envp);
    _exit(127);
  }
  if (pid < 0) die("vfork");
  int status;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) die("wait4");
  }
  const uint64_t end = nowNs();
  reapAll();
  if (!record) return;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++p->failures;
  struct Sample* s = &p->samples[p->count++];
  s->wallNs = end - start;
  s->round = round;
  s->cpuUs = (uint32_t)(ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec + ru.ru_stime.tv_sec * 1000000 +
                        ru.ru_stime.tv_usec);
  s->minflt = (uint32_t)ru.ru_minflt;
}

static int compareU64(const void* a, const void* b) {
  const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
  return (x > y) - (x < y);
}

// The q-quantile (0..1) of one field of p's samples, by nearest rank.
static uint64_t quantile(const struct Program* p, size_t offset, int bits, double q) {
  uint64_t* v = malloc((size_t)p->count * sizeof *v);
  if (v == NULL) die("malloc");
  for (int i = 0; i < p->count; ++i) {
    const char* field = (const char*)&p->samples[i] + offset;
    v[i] = bits == 64 ? *(const uint64_t*)field : *(const uint32_t*)field;
  }
  qsort(v, (size_t)p->count, sizeof *v, compareU64);
  const uint64_t r = v[(size_t)(q * (p->count - 1) + 0.5)];
  free(v);
  return r;
}

static int timeMain(int argc, char** argv) {
  int rounds = 300, warmup = 10, opt;
  const char* sampleFile = NULL;
  while ((opt = getopt(argc, argv, "r:w:s:")) != -1) {
    if (opt == 'r') rounds = atoi(optarg);
    else if (opt == 'w') warmup = atoi(optarg);
    else if (opt == 's') sampleFile = optarg;
    else return 2;
  }
  if (optind + 1 != argc || rounds < 1) {
    fprintf(stderr, "usage: harness time [-r ROUNDS] [-w WARMUP] [-s SAMPLEFILE] PLANFILE\n");
    return 2;
  }
  // The report keeps the real standard output; every launched program gets
  // the null device on 0, 1 and 2, so no terminal or pipe cost is measured.
  report = fdopen(fcntl(1, F_DUPFD_CLOEXEC, 3), "w");
  if (report == NULL) die("report stream");
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) die("/dev/null");
  if (null > 2) close(null);

  loadPlan(argv[optind], rounds);
  for (int r = -warmup; r < rounds; ++r) {
    const int round = r < 0 ? r + warmup : r;
    for (int k = 0; k < programCount; ++k) {
      struct Program* p = &programs[(k + round) % programCount];
      if (round % p->every == 0) launch(p, r >= 0, round);
    }
  }

  fprintf(report, "name\tlaunches\twall_median_ns\twall_p25_ns\twall_p75_ns\tcpu_median_us\tminflt_median\t"
                  "failures\n");
  for (int k = 0; k < programCount; ++k) {
    const struct Program* p = &programs[k];
    if (p->count == 0) continue;
    fprintf(report, "%s\t%d\t%llu\t%llu\t%llu\t%llu\t%llu\t%d\n", p->name, p->count,
            (unsigned long long)quantile(p, offsetof(struct Sample, wallNs), 64, 0.5),
            (unsigned long long)quantile(p, offsetof(struct Sample, wallNs), 64, 0.25),
            (unsigned long long)quantile(p, offsetof(struct Sample, wallNs), 64, 0.75),
            (unsigned long long)quantile(p, offsetof(struct Sample, cpuUs), 32, 0.5),
            (unsigned long long)quantile(p, offsetof(struct Sample, minflt), 32, 0.5), p->failures);
  }
  fflush(report);
  if (sampleFile != NULL) {
    FILE* f = fopen(sampleFile, "w");
    if (f == NULL) die(sampleFile);
    for (int k = 0; k < programCount; ++k) {
      const struct Program* p = &programs[k];
      for (int i = 0; i < p->count; ++i) {
        const struct Sample* s = &p->samples[i];
        fprintf(f, "%s\t%d\t%llu\t%u\t%u\n", p->name, s->round, (unsigned long long)s->wallNs, s->cpuUs,
                s->minflt);
      }
    }
    if (fclose(f) != 0) die(sampleFile);
  }
  return 0;
}

static int runMain(char** argv) {
  char** envp = buildEnvironment(argv[1], atol(argv[0]));
  argv += 2;
  const pid_t pid = fork();
  if (pid == 0) {
    execve(argv[0], argv, envp);
    fprintf(stderr, "harness: %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  if (pid < 0) die("fork");
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid");
  }
  reapAll();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// VmHWM of a process, in KiB, or -1.
static long peakRssKiB(pid_t pid) {
  char path[64], text[4096];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* line = strstr(text, "\nVmHWM:");
  return line != NULL ? strtol(line + 7, NULL, 10) : -1;
}

static int rssMain(char** argv) {
  char** envp = buildEnvironment(argv[1], atol(argv[0]));
  argv += 2;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);  // the figure alone goes to standard output
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execve(argv[0], argv, envp);  // stops with SIGTRAP once the new image is in place
    _exit(127);
  }
  if (pid < 0) die("fork");
  int status;
  if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) die("exec stop");
  // Only the program itself is traced: its children and threads run free.
  if (ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) < 0) {
    die("PTRACE_SETOPTIONS");
  }
  long peak = -1;
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal) < 0) die("PTRACE_CONT");
    if (waitpid(pid, &status, 0) < 0) die("waitpid");
    if (!WIFSTOPPED(status)) break;
    signal = 0;
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      peak = peakRssKiB(pid);  // the address space is still whole here
    } else {
      signal = WSTOPSIG(status);  // a signal for the program: hand it on
    }
  }
  reapAll();
  printf("%ld\n", peak);
  return peak < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

int main(int argc, char** argv) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) die("PR_SET_CHILD_SUBREAPER");
  if (argc >= 2 && strcmp(argv[1], "time") == 0) return timeMain(argc - 1, argv + 1);
  if (argc >= 5 && strcmp(argv[1], "run") == 0) return runMain(argv + 2);
  if (argc >= 5 && strcmp(argv[1], "rss") == 0) return rssMain(argv + 2);
  fprintf(stderr, "usage: harness time [-r ROUNDS] [-w WARMUP] [-s SAMPLEFILE] PLANFILE\n"
                  "       harness run|rss EXTRA ENVFILE PROGRAM [ARG...]\n");
  return 2;
}
