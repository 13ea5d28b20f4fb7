// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// launch_support: runs the built launcher under controlled conditions and
// returns everything it did, for the black-box, reliability, real-opener and
// real-browser tests.
//
//   qv::Sandbox box;                                  // temp dir, removed at the end
//   std::string bin = box.dir("bin");                 // mkdir -p, 0755, absolute path
//   box.opener("bin", "xdg-open");                    // copy of the recorder, 0755
//   qv::LaunchOptions o = box.options("PATH=" + bin); // env {PATH..., QUORVALE_RECORD_DIR=...},
//                                                     // cwd = box.root(), records collected
//   o.out = qv::Stream::devFull();                    // fds 0/1/2: see Stream
//   qv::LaunchResult r = qv::launch(o);
//   r.out, r.err        bytes the launcher and its opener wrote to fds 1 and 2
//   r.exited(), r.exitCode(), r.signaled(), r.termSignal()   (r.status: raw wait status)
//   r.launcherEndedAfter, r.launcherCpu   wall time to the launcher's end, its CPU time
//   r.launcherWrites    how many write calls the launcher made (a count load cannot move)
//   r.openers           one qv::Record per opener that wrote a record (argv, env, fds, ...)
//   r.orphans           every process reaped after the launcher ended (pid, status)
//   r.killed            orphans still alive at the deadline, killed: a test should expect none
//   r.started, r.execed, r.launcherEnded   the fork, the launcher's exec and its end, as
//                       steady_clock time points
//   o.stopWhen          ends the wait for the orphans early (a browser that has done its part)
//   r.describe()        a readable summary for assertion messages
//
//   qv::SpawnOptions l{env, cwd, outFile, errFile};   // for load and hostile input:
//   pid_t pid = qv::spawn(l);                         // started at once, not waited for
//   qv::SpawnResult s = qv::spawnAndReap(l, box.recordDir());  // or run to its end:
//   s.status, s.out, s.err, s.wall, s.cpu, s.openers, s.others, s.killed
//   qv::childrenOf(getpid()), qv::takeRecords(box.recordDir())  // for many at once
//
// Everything that reaches the launcher is set explicitly: the exact environment
// (entries may be empty, repeated, lack "=" or hold any byte but NUL), argv
// after argv[0], the working directory (optionally removed before the start),
// each of fds 0/1/2, extra inherited descriptors, resource limits, ignored and
// blocked signals (raw system calls, so 32 and 33 work), user/group IDs,
// capabilities and a wrapper command (strace, a seccomp helper) to run the
// launcher under. The calling process becomes a child subreaper, so openers
// orphaned by the launcher are reaped here; a run ends when the launcher and
// all orphans have ended and both output streams are at end of file.
//
// spawn() is the lean way, for load and hostile input: many launches in
// flight at once, and a wall time from just before the start to the
// launcher's end with nothing in between (launch() runs one at a time and
// polls). It sets only the environment, the working directory, the output
// files, one inherited descriptor and limits; the caller reaps.
//
// expect.hpp adds the launcher's fixed texts (qv::banner, qv::noOpenerLine,
// qv::homeURL) and the shared checks qv::expectStarted, qv::expectNothingStarted.
//
// The recorder (target `recorder`) is the stand-in opener: see its first lines
// for the knobs QUORVALE_RECORD_DIR, _STDOUT, _STDERR, _SLEEP_MS. Its path and
// the launcher's are compiled in: qv::launcherPath(), qv::recorderPath();
// QUORVALE_TEST_LAUNCHER in the test process's environment names another
// launcher binary to test instead (a variant build, a deliberately broken one).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

using Clock = std::chrono::steady_clock;

std::string launcherPath();
std::string recorderPath();

// How one of the launcher's descriptors 0, 1 and 2 is set up.
struct Stream {
  enum class Kind {
    Pipe,          // fd 0: a pipe the harness holds open and never writes (a read would wait);
                   // fd 1/2: a pipe the harness drains into LaunchResult::out / err
    Closed,        // not open when the launcher starts
    DevNull,       // /dev/null, read-write
    DevFull,       // /dev/full, read-write: every write fails with ENOSPC
    File,          // a fresh empty file (read-write, no O_APPEND); fd 1/2: contents returned
    BrokenPipe,    // the write end of a pipe whose read end is already closed
    FullPipe,      // the write end of a non-blocking pipe, filled up; the harness starts to
                   // drain it drainAfter after the start; the filler is not part of out/err;
                   // pipeSize, if set, is its capacity (F_SETPIPE_SZ: 4096 holds one page)
    Pty,           // the slave side of a fresh pseudo-terminal (not the controlling one);
                   // fd 1/2: what the master reads (the terminal turns "\n" into "\r\n")
    Path,          // open(path, flags)
  };
  Kind kind = Kind::Pipe;
  std::string path;  // Path only
  int flags = 0;     // Path only
  std::chrono::milliseconds drainAfter{300};  // FullPipe only
  int pipeSize = 0;                           // FullPipe only; 0: the system's default

  static Stream of(Kind kind) {
    Stream s;
    s.kind = kind;
    return s;
  }
  static Stream pipe() { return of(Kind::Pipe); }
  static Stream closed() { return of(Kind::Closed); }
  static Stream devNull() { return of(Kind::DevNull); }
  static Stream devFull() { return of(Kind::DevFull); }
  static Stream file() { return of(Kind::File); }
  static Stream brokenPipe() { return of(Kind::BrokenPipe); }
  static Stream fullPipe(std::chrono::milliseconds drainAfter = std::chrono::milliseconds(300),
                         int pipeSize = 0) {
    Stream s = of(Kind::FullPipe);
    s.drainAfter = drainAfter;
    s.pipeSize = pipeSize;
    return s;
  }
  static Stream pty() { return of(Kind::Pty); }
  static Stream open(std::string path, int flags) {
    Stream s = of(Kind::Path);
    s.path = std::move(path);
    s.flags = flags;
    return s;
  }
};

// An extra descriptor the launcher inherits: open(path, flags) placed at `fd`
// (3..63); close-on-exec only if `cloexec`.
struct ExtraFd {
  int fd;
  std::string path;
  int flags;
  bool cloexec = false;
};

struct LaunchOptions {
  std::string launcher = launcherPath();
  std::vector<std::string> wrapper;  // argv prefix; wrapper[0] without "/" is looked up
                                     // on the PATH of the test process
  std::vector<std::string> args;     // after argv[0]
  std::vector<std::string> env;      // exactly the launcher's environment
  std::string cwd;                   // empty: the test process's own
  bool removeCwd = false;            // rmdir(cwd) after entering it, before the start
  Stream in = Stream::pipe(), out = Stream::pipe(), err = Stream::pipe();
  std::vector<ExtraFd> extraFds;
  std::vector<std::pair<int, rlimit>> limits;  // e.g. {RLIMIT_NOFILE, {3, 3}}
  std::vector<int> ignoredSignals;             // 1..64
  std::vector<int> blockedSignals;             // 1..64
  std::optional<gid_t> gid;                    // real, effective and saved
  std::optional<std::vector<gid_t>> groups;    // supplementary groups (set when gid or uid is)
  std::optional<uid_t> uid;                    // real, effective and saved; a uid other than
                                               // 0 runs a copy of the launcher under /tmp
  // Capabilities the launcher runs with (bit n = capability n). For a uid
  // other than 0 they are handed on as ambient capabilities; as root every
  // capability outside the mask is dropped from the bounding set.
  std::optional<std::uint64_t> capabilities;
  std::string recordDir;                       // where openers' records are collected; empty: none
  std::chrono::milliseconds timeout{10000};        // launcher: killed after this
  std::chrono::milliseconds openerTimeout{5000};   // orphans: killed this long after the launcher
  // Polled once the launcher has ended: when it returns true, the orphans
  // still running are killed at once, as at openerTimeout. For programs that
  // never end by themselves (a browser) once they have shown what a test
  // waits for.
  std::function<bool()> stopWhen;
};

struct FdRecord {
  int fd = -1;
  std::string target;      // readlink of /proc/self/fd/N
  int statusFlags = 0;     // fcntl F_GETFL (access mode, O_NONBLOCK, O_APPEND, ...)
  int fdFlags = 0;         // fcntl F_GETFD (FD_CLOEXEC)
  std::string pos;         // fdinfo "pos"
  unsigned long kernelFlags = 0;  // fdinfo "flags" (includes O_CLOEXEC)
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  dev_t rdev = 0;
};

// What one opener wrote down about itself.
struct Record {
  pid_t pid = 0, ppid = 0, pgid = 0, sid = 0;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string exe;                          // readlink /proc/self/exe
  std::map<int, FdRecord> fds;              // every open descriptor
  dev_t stdinDev = 0, stdinRdev = 0;
  mode_t stdinMode = 0;
  std::string stdinRead;                    // "eof", "data", "wait" or "error N"
  std::string cwd;                          // getcwd, or "?ERRNO"
  std::string cwdLink;                      // readlink /proc/self/cwd
  rlim_t nofileCur = 0, nofileMax = 0;
  std::uint64_t sigIgn = 0, sigBlk = 0, sigPnd = 0, shdPnd = 0, sigCgt = 0;
  std::uint64_t capEff = 0;
  std::map<std::string, std::string> status;  // the raw /proc/self/status fields recorded
  std::map<std::string, std::vector<std::string>> raw;  // every item as written
};

struct Orphan {
  pid_t pid = 0;
  int status = 0;                             // raw wait status
  std::chrono::milliseconds endedAfter{0};    // since the launcher was started
};

struct LaunchResult {
  std::string out, err;
  int status = 0;                             // raw wait status of the launcher (or wrapper)
  bool timedOut = false;                      // the launcher had to be killed
  std::string setupError;                     // the harness could not start it (empty: fine)
  pid_t pid = 0;
  std::chrono::milliseconds launcherEndedAfter{0};
  std::chrono::microseconds launcherCpu{0};   // user + system time of the launcher (or wrapper)
  // Write calls the launcher's process made, failed ones included (the
  // harness's set-up in it and a wrapper's writes count too); -1: unknown.
  long long launcherWrites = -1;
  // For timing events outside the harness: just before the fork; when the
  // launcher (or wrapper) was executed, after the harness's set-up in the
  // child; when its end was seen.
  std::chrono::steady_clock::time_point started{}, execed{}, launcherEnded{};
  std::vector<Record> openers;
  std::vector<Orphan> orphans;
  std::vector<pid_t> killed;
  // Identity of what fds 0/1/2 were when the launcher started (0/0 if closed).
  dev_t streamDev[3] = {0, 0, 0};
  ino_t streamIno[3] = {0, 0, 0};
  // FullPipe: when the harness began to drain the pipe, since the start.
  std::chrono::milliseconds drainedAfter{-1};

  bool exited() const;
  int exitCode() const;       // -1 unless exited()
  bool signaled() const;
  int termSignal() const;     // 0 unless signaled()
  std::string describe() const;
};

LaunchResult launch(const LaunchOptions& options);

// Parses one record file's bytes; throws std::runtime_error on a malformed one.
Record parseRecord(const std::string& bytes);
// Reads and removes every record file of `dir`; sorted by pid.
std::vector<Record> takeRecords(const std::string& dir);

// Makes the test process a child subreaper (SIGCHLD at its default), so that
// what a launcher leaves behind comes back to it to be reaped; throws
// std::runtime_error when the kernel refuses. launch() and spawn() call it.
void becomeSubreaper();
// The processes /proc lists for which keep(pid) is true; one that ends while
// keep reads its files (which then throw) is passed over.
std::vector<pid_t> processesWhere(const std::function<bool(pid_t)>& keep);
// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent);

// Signal sets as /proc/PID/status shows them (Record::sigIgn, sigBlk, ...):
// bit s-1 is signal s.
constexpr std::uint64_t signalBit(int s) { return std::uint64_t{1} << (s - 1); }
std::uint64_t signalMask(const std::vector<int>& signals);

// One launch for spawn(): exactly this environment, and nothing else of the
// test process; standard input is /dev/null.
struct SpawnOptions {
  std::vector<std::string> env;                // exactly the launcher's environment
  std::string cwd;                             // the launcher's working directory
  std::string out, err;                        // files that take its standard output and error
  std::string inherited;                       // if set: opened read-only at fd 5, without close-on-exec
  std::vector<std::pair<int, rlimit>> limits;  // e.g. {RLIMIT_STACK, ...} for a huge environment
};

// Starts launcherPath() as `l` says, without waiting; returns its pid.
pid_t spawn(const SpawnOptions& l);

struct SpawnResult {
  int status = 0;  // raw wait status of the launcher
  std::string out, err;
  std::chrono::microseconds wall{0};  // start to the launcher's end
  std::chrono::microseconds cpu{0};   // the launcher's own user + system time
  std::vector<Record> openers;        // records written into the record directory
  std::vector<pid_t> others;          // every process reaped besides the launcher
  std::vector<pid_t> killed;          // children still alive after the linger time
  std::string describe() const;
};

// Runs one launch to its end and reaps everything it left behind, waiting at
// most `linger` for orphans before killing them (listed in `killed`).
// Records are taken from `recordDir`.
SpawnResult spawnAndReap(const SpawnOptions& l, const std::string& recordDir,
                         std::chrono::milliseconds linger = std::chrono::milliseconds(10000));

// Appends a line of figures (load, timings) to the build's
// reliability-figures.txt and to stdout.
void figures(const std::string& line);

// A temporary directory tree for one test under /tmp, mode 0755 so that
// another user can reach it; removed with everything in it when it goes.
// A sandbox may hold links to the machine's real programs, so its writes
// never follow a link nor replace anything: dir, opener, file and symlink
// throw std::runtime_error when a name on the way is a link (or "..") or the
// name to create exists already, even as a dangling link.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const;  // root/rel, nothing created
  std::string dir(const std::string& rel) const;   // mkdir -p root/rel, 0755
  // A copy of the recorder at root/dirRel/name, with `mode`; returns its path.
  std::string opener(const std::string& dirRel, const std::string& name, mode_t mode = 0755) const;
  std::string file(const std::string& rel, const std::string& content, mode_t mode = 0644) const;
  std::string symlink(const std::string& rel, const std::string& target) const;
  const std::string& recordDir() const { return records_; }  // mode 01777
  std::string recordEnv() const { return "QUORVALE_RECORD_DIR=" + records_; }
  // env = {pathEntry, recordEnv()}, cwd = root(), recordDir = recordDir().
  // pathEntry is a whole entry ("PATH=/x:/y"), or empty for none.
  LaunchOptions options(const std::string& pathEntry) const;

 private:
  std::string root_;
  std::string records_;
};

// Bytes as a C-like literal, for readable assertion messages.
std::string quote(const std::string& bytes);
// Reads a whole file; throws std::runtime_error when it cannot.
std::string readFile(const std::string& path);
// Everything left to read on `fd`, to end of file; a read error other than
// EINTR ends it early (a pipe whose writer is gone reads end of file).
std::string readAll(int fd);
// The path of `name` on the test process's own PATH, or "" if absent.
std::string findOnPath(const std::string& name);

}  // namespace qv
