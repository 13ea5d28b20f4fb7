// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// recorder: stands in for a browser opener in the launcher's black-box tests.
// It writes down what it was started with into $QUORVALE_RECORD_DIR/record.<pid>:
// argument vector, environment (exact bytes, in order), open descriptors with
// their targets and flags, what standard input is, signal state, process
// relations, working directory and the open-files limit.
//
// Knobs, read from its own environment (first occurrence):
//   QUORVALE_RECORD_DIR        where the record goes; unset: no record
//   QUORVALE_RECORD_STDOUT     text written to fd 1 before the record (one write)
//   QUORVALE_RECORD_STDERR     text written to fd 2 before the record (one write)
//   QUORVALE_RECORD_SLEEP_MS   milliseconds to stay alive after the record
//   QUORVALE_RECORD_LIFT_DATA  set: raise the soft RLIMIT_DATA to the hard limit
//                              first, so that a run under a tight data limit
//                              (meant for the launcher) still gets a record
//
// Record format: a sequence of items "KEY LENGTH\nBYTES\n", where LENGTH is the
// decimal byte count of BYTES, so values may hold any byte. Keys repeat for
// "argv", "env" and the per-descriptor group that starts with "fd".
// The record is written to a temporary name and renamed, so a reader never
// sees half of one. Everything is gathered before the record file is opened,
// so one free descriptor is enough even under a tight RLIMIT_NOFILE.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string out;

void item(const char* key, const std::string& value) {
  out += key;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

void item(const char* key, long long value) { item(key, std::to_string(value)); }

// "?N" for a call that failed with error number N.
std::string failed(int number) {
  std::string text = "?";
  text += std::to_string(number);
  return text;
}

std::string readLink(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? failed(errno) : std::string(buf, static_cast<std::size_t>(n));
}

std::string readFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The value of "Name:\t..." in a /proc status-like text, without the line end.
std::string field(const std::string& text, const std::string& name) {
  const std::string key = name + ":";
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, key.size(), key) == 0) {
      std::size_t v = pos + key.size();
      while (v < end && (text[v] == '\t' || text[v] == ' ')) ++v;
      return text.substr(v, end - v);
    }
    pos = end + 1;
  }
  return "";
}

void writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void recordDescriptors() {
  std::vector<int> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != own) fds.push_back(fd);
    }
    closedir(d);
  } else {
    item("fd-error", errno);
  }
  for (const int fd : fds) {
    const std::string n = std::to_string(fd);
    item("fd", fd);
    item("fd.target", readLink("/proc/self/fd/" + n));
    item("fd.fl", fcntl(fd, F_GETFL));
    item("fd.fd", fcntl(fd, F_GETFD));
    const std::string info = readFile("/proc/self/fdinfo/" + n);
    item("fd.pos", field(info, "pos"));
    item("fd.flags", field(info, "flags"));  // octal, as the kernel shows it
    struct stat st {};
    if (fstat(fd, &st) == 0) {
      item("fd.dev", static_cast<long long>(st.st_dev));
      item("fd.ino", static_cast<long long>(st.st_ino));
      item("fd.mode", static_cast<long long>(st.st_mode));
      item("fd.rdev", static_cast<long long>(st.st_rdev));
    }
  }
}

// "eof": a read returned end of file at once; "data": it returned bytes;
// "wait": nothing to read within half a second; "error N": it failed.
std::string probeStandardInput() {
  pollfd p{0, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, 500);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return "wait";
  if (r < 0) return "error " + std::to_string(errno);
  if ((p.revents & POLLNVAL) != 0) return "error " + std::to_string(EBADF);
  char c;
  const ssize_t n = read(0, &c, 1);
  if (n == 0) return "eof";
  if (n > 0) return "data";
  return "error " + std::to_string(errno);
}

}  // namespace

int main(int argc, char** argv) {
  if (getenv("QUORVALE_RECORD_LIFT_DATA") != nullptr) {  // before anything allocates
    rlimit data{};
    if (getrlimit(RLIMIT_DATA, &data) == 0) {
      data.rlim_cur = data.rlim_max;
      setrlimit(RLIMIT_DATA, &data);
    }
  }
  // The parent first: once the launcher has ended, the process is reparented.
  item("ppid", getppid());
  item("pid", getpid());
  item("pgid", getpgrp());
  item("sid", getsid(0));
  for (int i = 0; i < argc; ++i) item("argv", argv[i]);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) item("env", *e);
  item("exe", readLink("/proc/self/exe"));

  const std::string status = readFile("/proc/self/status");
  for (const char* name : {"SigPnd", "ShdPnd", "SigBlk", "SigIgn", "SigCgt", "Uid", "Gid",
                           "Groups", "CapEff", "CapPrm", "NoNewPrivs"}) {
    item((std::string("status.") + name).c_str(), field(status, name));
  }

  recordDescriptors();

  struct stat in {};
  if (fstat(0, &in) == 0) {
    item("stdin.dev", static_cast<long long>(in.st_dev));
    item("stdin.rdev", static_cast<long long>(in.st_rdev));
    item("stdin.mode", static_cast<long long>(in.st_mode));
  }
  item("stdin.read", probeStandardInput());

  char cwd[4096];
  item("cwd.getcwd", getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : failed(errno));
  item("cwd.link", readLink("/proc/self/cwd"));

  rlimit nofile{};
  getrlimit(RLIMIT_NOFILE, &nofile);
  item("nofile.cur", static_cast<long long>(nofile.rlim_cur));
  item("nofile.max", static_cast<long long>(nofile.rlim_max));

  if (const char* text = getenv("QUORVALE_RECORD_STDOUT")) writeAll(1, text, strlen(text));
  if (const char* text = getenv("QUORVALE_RECORD_STDERR")) writeAll(2, text, strlen(text));

  int rc = 0;
  if (const char* dir = getenv("QUORVALE_RECORD_DIR")) {
    const std::string pid = std::to_string(getpid());
    const std::string tmp = std::string(dir) + "/.partial." + pid;
    const std::string done = std::string(dir) + "/record." + pid;
    // The record directory is writable by everybody (openers run as other
    // users too): a name planted there is never followed nor replaced.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      rc = 3;
    } else {
      writeAll(fd, out.data(), out.size());
      if (close(fd) != 0 || renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, done.c_str(), RENAME_NOREPLACE) != 0) {
        rc = 3;
      }
    }
    if (rc != 0) {
      const std::string msg = "recorder: cannot write " + done + ": " + strerror(errno) + "\n";
      writeAll(2, msg.data(), msg.size());
    }
  }

  if (const char* ms = getenv("QUORVALE_RECORD_SLEEP_MS")) {
    const long v = std::atol(ms);
    timespec t{v / 1000, (v % 1000) * 1000000L};
    while (nanosleep(&t, &t) < 0 && errno == EINTR) {
    }
  }
  return rc;
}
