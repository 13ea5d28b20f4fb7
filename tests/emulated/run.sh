#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Black-box checks of a launcher binary that runs through an emulator: a
# cross-built one under qemu-user, or the native one under valgrind.
#
# Usage: run.sh MODE LAUNCHER [HOME_URL]
#   MODE  a Debian architecture of cmake/architectures.txt, or amd64: the
#         launcher runs under that machine's qemu-user (qemu-CPU-static, or
#         qemu-CPU as on Debian unstable);
#         "native": it runs directly (checks this script against the host);
#         "valgrind": the native launcher under `valgrind --tool=none`, exec
#         failures only.
#   HOME_URL  the address the launcher was configured with
#             (default https://quorvale.com).
# Run it under a child subreaper (out/tests/packaging_reap): the stand-in opener
# outlives the launcher, and process 1 may reap nothing.
#
# Under qemu-user the launcher's execve goes to the host kernel, so the
# stand-in opener, a shell script, runs natively and records what it got.
# Only what qemu passes through unchanged is checked here: the bytes written,
# the exit status or the signal, the opener's arguments and its standard
# input. qemu keeps descriptors and threads of its own and rewrites the
# environment, so descriptor, environment and signal-state checks stay in the
# native black-box tests.
# The scratch directory, fail, need and the launcher's texts are the
# packaging checks' (tests/packaging/lib.sh); a check of a case records its
# failure and goes on (bad), so that one run under qemu, which is slow to
# start, shows every case that fails, not just the first.
set -eu
. "$(dirname "$0")/../packaging/lib.sh"

mode=${1:?usage: run.sh MODE LAUNCHER [HOME_URL]}
launcher=${2:?usage: run.sh MODE LAUNCHER [HOME_URL]}
url=${3:-https://quorvale.com}

architectures=$(dirname "$0")/../../tools/architectures.sh

[ -x "$launcher" ] || fail "no launcher at $launcher"
launcher=$(cd "$(dirname "$launcher")" && pwd -P)/$(basename "$launcher")
# perl-base is essential on Debian: it tells an exit status from a signal.
need perl perl-base

wrapper=()
bits=64
case $mode in
  native) ;;
  valgrind)
    need valgrind valgrind
    wrapper=("$(command -v valgrind)" --tool=none -q)
    ;;
  # The build machine itself, under the emulator.
  amd64) wrapper=("$("$architectures" qemu x86_64)") || exit 1 ;;
  # The others as the table has them. qemu takes the loader and the C library
  # of a dynamic launcher (riscv64 where the suite has no musl) from the cross
  # compiler's sysroot; a static launcher needs neither.
  *)
    emulator=$("$architectures" emulator "$mode") && elf=$("$architectures" get "$mode" elf) ||
      fail "mode $mode: no row or no emulator (above)"
    mapfile -t wrapper <<<"$emulator"
    [[ $elf != ELF32* ]] || bits=32
    ;;
esac

bannerLine "$url" >"$scratch/banner"
failures=0
current=""

# check CONDITION-TEXT: records a failed check of the current case.
bad() {
  echo "  FAIL [$mode] $current: $*" >&2
  failures=$((failures + 1))
}

# A fresh sandbox for one case: $box/bin is the launcher's whole PATH.
newBox() {
  current=$1
  box=$scratch/$((++boxCount))
  mkdir -p "$box/bin"
}
boxCount=0

# The stand-in opener: records its arguments, where its standard input
# points and what it reads from it, then a mark that the record is complete.
# Absolute paths only: its PATH holds nothing else.
recorder() {
  cat >"$1" <<RECORDER
#!/bin/sh
printf '%s\n' "\$0" "\$@" >"$box/argv"
/usr/bin/readlink /proc/self/fd/0 >"$box/stdin-target"
/bin/cat >"$box/stdin-bytes"
: >"$box/done"
exit 0
RECORDER
  chmod 755 "$1"
}

# launch: runs the launcher in $box with PATH=$box/bin and nothing else in
# its environment, its standard input from $stdinSource (default the null
# device), its standard output into $box/out or onto descriptor $stdoutFd.
# Sets $result to "exit N" or "signal N"; stderr lands in $box/err.
launch() {
  local run=(perl -e '
    system { $ARGV[0] } @ARGV;
    open(my $r, ">", $ENV{QV_RESULT}) or die "$ENV{QV_RESULT}: $!";
    print $r ($? & 127) ? "signal " . ($? & 127) : "exit " . ($? >> 8);
  ' /usr/bin/env -i PATH="$box/bin" "${wrapper[@]}" "$launcher")
  if [ -n "${stdoutFd:-}" ]; then
    "${run[@]}" <"${stdinSource:-/dev/null}" 2>"$box/err" >&"$stdoutFd"
  else
    "${run[@]}" <"${stdinSource:-/dev/null}" 2>"$box/err" >"$box/out"
  fi
  result=$(cat "$QV_RESULT")
}
export QV_RESULT=$scratch/result

# Waits up to 10 s for the recorder's mark; true once it is there.
recorded() {
  for _ in $(seq 100); do
    [ -e "$box/done" ] && return 0
    sleep 0.1
  done
  return 1
}

# expectStarted OPENER ARG...: the launcher exited 0 with the banner alone,
# and the opener ran with exactly this argument vector, its standard input
# on the null device.
expectStarted() {
  [ "$result" = "exit 0" ] || bad "status: $result, stderr: $(cat "$box/err")"
  cmp -s "$box/out" "$scratch/banner" || bad "stdout: $(od -c "$box/out" | head -5)"
  [ ! -s "$box/err" ] || bad "stderr: $(cat "$box/err")"
  recorded || {
    bad "the opener never ran"
    return
  }
  [ "$(cat "$box/argv")" = "$(printf '%s\n' "$@")" ] || bad "the opener got: $(cat "$box/argv")"
  [ "$(cat "$box/stdin-target")" = /dev/null ] || bad "the opener's stdin is $(cat "$box/stdin-target")"
  [ ! -s "$box/stdin-bytes" ] || bad "the opener read: $(cat "$box/stdin-bytes")"
}

# expectError LINE: exit 1, the banner on stdout, exactly LINE on stderr,
# and no opener ran.
expectError() {
  [ "$result" = "exit 1" ] || bad "status: $result, want exit 1"
  cmp -s "$box/out" "$scratch/banner" || bad "stdout: $(od -c "$box/out" | head -5)"
  [ "$(cat "$box/err")" = "$1" ] || bad "stderr: '$(cat "$box/err")', want '$1'"
}

# Unrunnable openers: found on PATH, but the kernel refuses to execute them.
# A shell must not run the file instead (it would create the marker), and a
# later candidate (gio) must not be tried.
execFailures() {
  local what content text
  while IFS='|' read -r what content text; do
    newBox "$what"
    recorder "$box/bin/gio"
    printf "$content" "$box/marker" >"$box/bin/xdg-open"
    ln -s "$box/marker.loop" "$box/marker.loop"  # a symbolic-link loop
    chmod 755 "$box/bin/xdg-open"
    launch
    local line="error: fork/exec $box/bin/xdg-open: $text"
    if [ "$mode" = valgrind ] && [ "$result" = "exit 0" ]; then
      # valgrind runs the exec itself. A file that its own check rejects
      # comes back as an error like under the kernel; a failure that only
      # the real execve meets (the interpreter) is beyond recovery for
      # valgrind, which ends the child with a message of its own. The
      # launcher then cannot tell the child's end from a start. That message
      # must be there, with the right error number: never a silent success.
      local errno
      case $text in
        "no such file or directory") errno=2 ;;
        "permission denied") errno=13 ;;
        "too many levels of symbolic links") errno=40 ;;
        *) errno=none ;;
      esac
      cmp -s "$box/out" "$scratch/banner" || bad "stdout: $(od -c "$box/out" | head -5)"
      if grep -q "execve(.*/bin/xdg-open.*) failed, errno $errno\$" "$box/err" &&
        grep -q "EXEC FAILED: I can't recover from execve() failing" "$box/err"; then
        echo "  note [$mode] $what: valgrind itself ended the child (errno $errno); status 0"
      else
        bad "status 0 and no report of the failure; stderr: '$(cat "$box/err")'"
      fi
    else
      expectError "$line"
    fi
    [ ! -e "$box/marker" ] || bad "a shell ran the file"
    [ ! -e "$box/done" ] || bad "the next candidate was started"
  done <<'CASES'
an executable that is no program|garbage\001\002\ntouch '%s'\n|exec format error
an empty executable||exec format error
a missing interpreter|#!/nonexistent/interpreter\ntouch '%s'\n|no such file or directory
an interpreter that is a directory|#!/tmp\ntouch '%s'\n|permission denied
an interpreter that is a symbolic-link loop (another number on MIPS)|#!%s.loop\n|too many levels of symbolic links
CASES
}

echo "emulated black-box checks: $mode, $launcher"
execFailures
if [ "$mode" != valgrind ]; then
  newBox "xdg-open: banner, argument vector, standard input"
  recorder "$box/bin/xdg-open"
  echo "input for the launcher, never for the opener" >"$box/stdin"
  stdinSource=$box/stdin launch
  expectStarted "$box/bin/xdg-open" "$url"

  newBox "gio: \"open\" before the address"
  recorder "$box/bin/gio"
  launch
  expectStarted "$box/bin/gio" open "$url"

  newBox "no opener on PATH"
  mkdir "$box/bin/xdg-open"  # a directory is no opener
  launch
  expectError "$noOpenerLine"

  # A banner that meets a pipe without reader ends the launcher by SIGPIPE,
  # also when it started with SIGPIPE ignored; nothing was started. The
  # pipe: a FIFO opened for reading and writing, then only the write end
  # kept, so the first write fails for sure.
  for ignored in no yes; do
    newBox "broken stdout, SIGPIPE ignored: $ignored"
    recorder "$box/bin/xdg-open"
    mkfifo "$box/fifo"
    exec 7<>"$box/fifo" 8>"$box/fifo"
    exec 7<&-
    if [ "$ignored" = yes ]; then
      (trap '' PIPE && stdoutFd=8 launch)
    else
      stdoutFd=8 launch
    fi
    exec 8>&-
    result=$(cat "$QV_RESULT")
    [ "$result" = "signal 13" ] || bad "status: $result, want death by SIGPIPE; stderr: $(cat "$box/err")"
    [ ! -s "$box/err" ] || bad "stderr: $(cat "$box/err")"
    sleep 0.2
    [ ! -e "$box/done" ] || bad "an opener was started"
  done

  if [ "$bits" = 32 ]; then
    # An opener over 2 GiB (sparse): a stat without large-file support fails
    # with EOVERFLOW, and a present opener would be "not found".
    newBox "an opener file of 3 GiB"
    recorder "$box/bin/xdg-open"
    truncate -s 3G "$box/bin/xdg-open"
    launch
    expectStarted "$box/bin/xdg-open" "$url"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "FAILED: $failures check(s) under $mode" >&2
  exit 1
fi
echo "all emulated black-box checks passed under $mode"
