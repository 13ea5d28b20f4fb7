// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// launch_support: what the harness knows of the processes it starts, for
// launch() and spawn() alike: the test process as their child subreaper,
// its children as /proc lists them, and the records the openers leave.
#include "launch.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace qv {

namespace fs = std::filesystem;

// The prctl result sits in a function-local static, so the call is made once and a failure is
// thrown again at every later call. The SIGCHLD reset is not cached: it runs each time, which
// undoes an ignore set between two launches.
void becomeSubreaper() {
  // Once for the whole test process: orphans come to it from then on.
  static const int failed = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0 ? 0 : errno;
  if (failed != 0) throw std::runtime_error(std::string("PR_SET_CHILD_SUBREAPER: ") + std::strerror(failed));
  // Ignored, SIGCHLD would make the kernel reap the orphans before we can.
  if (signal(SIGCHLD, SIG_DFL) == SIG_ERR) throw std::runtime_error(std::string("SIGCHLD: ") + std::strerror(errno));
}

// Walks /proc once and asks `keep` about each process. The result is no atomic snapshot: processes
// may start or end during the walk. An exception from `keep` drops that one pid and the scan goes
// on.
std::vector<pid_t> processesWhere(const std::function<bool(pid_t)>& keep) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; letting only digits through keeps
    // std::stol from throwing outside the try below.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    try {
      if (keep(pid)) found.push_back(pid);
    } catch (const std::exception&) {
      // it has just gone
    }
  }
  return found;
}

// Finds direct children only, zombies not yet waited for included. A grandchild appears here only
// after it has been re-parented to `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  return processesWhere([parent](pid_t pid) {
    // "PID (COMMAND) STATE PPID ...", where COMMAND may hold spaces and ")".
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The last ")" ends the command, since only a state letter and numbers follow it. For "7 (a)
    // b) S 3" the rest is " S 3", so the parent is 3.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    return ppid == parent;
  });
}

namespace {

// Takes hexadecimal without a prefix; an empty field counts as no bits set.
std::uint64_t hex(const std::string& s) { return s.empty() ? 0 : std::stoull(s, nullptr, 16); }

}  // namespace

std::uint64_t signalMask(const std::vector<int>& signals) {
  std::uint64_t mask = 0;
  for (const int s : signals) mask |= signalBit(s);
  return mask;
}

// Reads the items by their stated length, never by searching for a value's end, so values may hold
// newlines. Keys it does not know, such as "fd-error", are kept in `raw` alone.
Record parseRecord(const std::string& bytes) {
  Record r;
  FdRecord* fd = nullptr;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t space = bytes.find(' ', pos);
    const std::size_t eol = space == std::string::npos ? space : bytes.find('\n', space);
    if (eol == std::string::npos) throw std::runtime_error("malformed record header");
    const std::string key = bytes.substr(pos, space - pos);
    const std::size_t len = std::stoul(bytes.substr(space + 1, eol - space - 1));
    // For "pid 3\n123\n" `eol` is 5 and `len` 3: 10 bytes are needed, byte 9 must be the newline,
    // and `pos` moves to 10. The size is tested first, so the index stays in range.
    if (eol + 1 + len + 1 > bytes.size() || bytes[eol + 1 + len] != '\n') {
      throw std::runtime_error("malformed record value for " + key);
    }
    const std::string v = bytes.substr(eol + 1, len);
    pos = eol + 1 + len + 1;
    r.raw[key].push_back(v);

    auto num = [&v]() { return std::stoll(v); };
    if (key == "pid") r.pid = static_cast<pid_t>(num());
    else if (key == "ppid") r.ppid = static_cast<pid_t>(num());
    else if (key == "pgid") r.pgid = static_cast<pid_t>(num());
    else if (key == "sid") r.sid = static_cast<pid_t>(num());
    else if (key == "argv") r.argv.push_back(v);
    else if (key == "env") r.env.push_back(v);
    else if (key == "exe") r.exe = v;
    else if (key == "fd") {
      const int n = static_cast<int>(num());
      // Later "fd." items fill this entry until the next "fd" item moves the pointer, so their
      // order in the record matters.
      fd = &r.fds[n];
      fd->fd = n;
    } else if (key.rfind("fd.", 0) == 0) {
      if (fd == nullptr) throw std::runtime_error("descriptor field before descriptor");
      if (key == "fd.target") fd->target = v;
      else if (key == "fd.fl") fd->statusFlags = static_cast<int>(num());
      else if (key == "fd.fd") fd->fdFlags = static_cast<int>(num());
      else if (key == "fd.pos") fd->pos = v;
      else if (key == "fd.flags") fd->kernelFlags = v.empty() ? 0 : std::stoul(v, nullptr, 8);
      else if (key == "fd.dev") fd->dev = static_cast<dev_t>(num());
      else if (key == "fd.ino") fd->ino = static_cast<ino_t>(num());
      else if (key == "fd.mode") fd->mode = static_cast<mode_t>(num());
      else if (key == "fd.rdev") fd->rdev = static_cast<dev_t>(num());
    } else if (key == "stdin.dev") r.stdinDev = static_cast<dev_t>(num());
    else if (key == "stdin.rdev") r.stdinRdev = static_cast<dev_t>(num());
    else if (key == "stdin.mode") r.stdinMode = static_cast<mode_t>(num());
    else if (key == "stdin.read") r.stdinRead = v;
    else if (key == "cwd.getcwd") r.cwd = v;
    else if (key == "cwd.link") r.cwdLink = v;
    else if (key == "nofile.cur") r.nofileCur = static_cast<rlim_t>(std::stoull(v));
    else if (key == "nofile.max") r.nofileMax = static_cast<rlim_t>(std::stoull(v));
    else if (key.rfind("status.", 0) == 0) r.status[key.substr(7)] = v;
  }
  // Done after the loop, when all status items are in. A missing one is added to `status` as an
  // empty string and gives 0.
  r.sigIgn = hex(r.status["SigIgn"]);
  r.sigBlk = hex(r.status["SigBlk"]);
  r.sigPnd = hex(r.status["SigPnd"]);
  r.shdPnd = hex(r.status["ShdPnd"]);
  r.sigCgt = hex(r.status["SigCgt"]);
  r.capEff = hex(r.status["CapEff"]);
  return r;
}

// Consumes the records: each file is removed once parsed, so a second call returns only newer
// ones. A malformed record throws and its file stays.
std::vector<Record> takeRecords(const std::string& dir) {
  std::vector<Record> records;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("record.", 0) != 0) continue;
    records.push_back(parseRecord(readFile(e.path().string())));
    fs::remove(e.path());
  }
  // Directory order is arbitrary; sorting by pid makes the result repeatable, though pids can wrap
  // and so do not prove start order.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.pid < b.pid; });
  return records;
}

}  // namespace qv
