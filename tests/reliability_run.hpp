// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// A lean way to run the launcher for the load and hostile-input tests: many
// launches in flight at once, and a wall time measured from just before the
// launcher's start to its end with nothing else in between (the general
// harness in support/launch.hpp runs one launch at a time and polls).
//
// The calling process is a child subreaper: openers orphaned by a launcher,
// and any child a launcher failed to reap, come back to it and are reaped here.
#pragma once

#include "launch.hpp"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace rel {

using Clock = std::chrono::steady_clock;

struct Launch {
  std::vector<std::string> env;                // exactly the launcher's environment
  std::string cwd;                             // the launcher's working directory
  std::string out, err;                        // files that take its standard output and error
  std::string inherited;                       // if set: opened read-only at fd 5, without close-on-exec
  std::vector<std::pair<int, rlimit>> limits;  // e.g. {RLIMIT_STACK, ...} for a huge environment
};

// Starts qv::launcherPath() as `l` says, without waiting; returns its pid.
// Standard input is /dev/null; nothing else of this process reaches it.
pid_t start(const Launch& l);

struct Outcome {
  int status = 0;  // raw wait status of the launcher
  std::string out, err;
  std::chrono::microseconds wall{0};  // start to the launcher's end
  std::chrono::microseconds cpu{0};   // the launcher's own user + system time
  std::vector<qv::Record> openers;    // records written into the sandbox's record directory
  std::vector<pid_t> others;          // every process reaped besides the launcher
  std::vector<pid_t> killed;          // children still alive after the linger time
  std::string describe() const;
};

// Runs one launch to its end and reaps everything it left behind, waiting at
// most `linger` for orphans before killing them (listed in `killed`).
// Records are collected from, then removed from, `recordDir`.
Outcome runOne(const Launch& l, const std::string& recordDir,
               std::chrono::milliseconds linger = std::chrono::milliseconds(10000));

// Reads and removes every record file of `recordDir`.
std::vector<qv::Record> takeRecords(const std::string& recordDir);

// Pids whose parent is this process, from /proc.
std::vector<pid_t> ownChildren();

// Appends a line of figures to the build's figures file and to stdout.
void figures(const std::string& line);

}  // namespace rel
