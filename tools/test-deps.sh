#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Reads tools/test-deps.txt, the one list of the Debian packages that building
# and testing need, and prints or installs groups of it for this system's
# Debian suite.
#
#   tools/test-deps.sh groups              the group names, in file order
#   tools/test-deps.sh suite               the suite whose names the others give
#   tools/test-deps.sh list GROUP...       the packages of those groups, one line
#   tools/test-deps.sh install GROUP...    installs them (root; apt-get)
#   tools/test-deps.sh readme [GROUP...]   the copy-paste block README shows:
#                                          the install lines (every group if
#                                          none is named), then the test
#                                          command, as one command
#
# The suite is bookworm, trixie or sid, read from /etc/debian_version and
# /etc/os-release (testing, which says "…/sid" as unstable does, counts as
# sid); QUORVALE_SUITE=SUITE chooses another, to print its lines elsewhere.
# QUORVALE_ETC=DIR reads those two files from DIR instead (the tests do).
# An unknown group or suite is an error, never an empty list. `install`
# waits for another apt or dpkg run to let go of its lock instead of failing
# at once, installs in one apt-get call, and fails if any package cannot be
# had.
set -eu

list=${QUORVALE_TEST_DEPS:-$(dirname "$0")/test-deps.txt}
# README's test command: configure, build everything, run every test.
testCommand='cmake -S . -B out && cmake --build out -j"$(nproc)" && ctest --test-dir out --output-on-failure --no-tests=error'
[ -r "$list" ] || { echo "test-deps.sh: cannot read $list" >&2; exit 1; }
suites="bookworm trixie sid"

# Every line is a comment, blank, or "GROUP[@SUITE,...]: PACKAGE ...", and a
# suite named is one of ours: a typo must not make a line count nowhere.
bad=$(awk -v suites=" $suites " '
  /^[[:space:]]*(#|$)/ { next }
  !match($0, /^[a-z][a-z0-9-]*(@[a-z]+(,[a-z]+)*)?:/) { print NR ": " $0; next }
  {
    head = substr($0, 1, RLENGTH - 1)
    if (!index(head, "@")) next
    n = split(substr(head, index(head, "@") + 1), named, ",")
    for (i = 1; i <= n; i++)
      if (!index(suites, " " named[i] " ")) { print NR ": " $0 " (no suite " named[i] ")"; next }
  }' "$list")
[ -z "$bad" ] || {
  printf 'test-deps.sh: %s: not "GROUP[@SUITE,...]: PACKAGE ..." (suites: %s):\n%s\n' "$list" "$suites" "$bad" >&2
  exit 1
}

groups() {
  sed -n 's/^\([a-z][a-z0-9-]*\)[@:].*/\1/p' "$list" | awk '!seen[$0]++'
}

# The suite whose lines count: QUORVALE_SUITE, else this system's.
# Runs in the script's own shell, so that an unknown suite ends the script.
findSuite() {
  if [ -n "${QUORVALE_SUITE:-}" ]; then
    suite=$QUORVALE_SUITE
  else
    etc=${QUORVALE_ETC:-/etc}
    version=$(cat "$etc/debian_version" 2>/dev/null || true)
    codename=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([a-z]*\).*/\1/p' "$etc/os-release" 2>/dev/null || true)
    # Ubuntu and other derivatives keep Debian's debian_version ("…/sid"),
    # but not its package names.
    id=$(sed -n 's/^ID=["'\'']\{0,1\}\([a-z]*\).*/\1/p' "$etc/os-release" 2>/dev/null || true)
    case ${id:-debian}:$version in
      debian:*/sid) suite=sid ;;
      debian:12 | debian:12.*) suite=bookworm ;;
      debian:13 | debian:13.*) suite=trixie ;;
      debian:*) suite=$codename ;;
      *) suite="" ;;
    esac
  fi
  for known in $suites; do
    [ "$suite" != "$known" ] || return 0
  done
  echo "test-deps.sh: suite '$suite' is not one of: $suites" \
       "(${etc:-/etc}/debian_version: '${version:-}', ID=${id:-}; set QUORVALE_SUITE to choose)" >&2
  exit 1
}

# The packages of the named groups on $suite, each once, in file order, on
# one line. Runs in the script's own shell, so that an unknown group ends the
# script.
packagesOf() {
  all=""
  for group in "$@"; do
    groups | grep -qxF -- "$group" || {
      echo "test-deps.sh: no group '$group' in $list (groups: $(groups | tr '\n' ' '))" >&2
      exit 1
    }
    found=$(awk -v group="$group" -v suite="$suite" '
      match($0, /^[a-z][a-z0-9-]*(@[a-z,]+)?:/) {
        head = substr($0, 1, RLENGTH - 1)
        at = index(head, "@")
        name = at ? substr(head, 1, at - 1) : head
        if (name != group) next
        if (at && !index("," substr(head, at + 1) ",", "," suite ",")) next
        print substr($0, RLENGTH + 1)
      }' "$list")
    all="$all $found"
  done
  packages=$(printf '%s\n' $all | awk '!seen[$0]++' | tr '\n' ' ')
}

usage="usage: $0 groups | suite | list GROUP... | install GROUP... | readme [GROUP...]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
command=$1
shift
case $command in
  groups)
    groups
    ;;
  suite)
    findSuite
    echo "$suite"
    ;;
  list)
    [ $# -ge 1 ] || { echo "test-deps.sh: list needs a group" >&2; exit 2; }
    findSuite
    packagesOf "$@"
    echo $packages
    ;;
  readme)
    # One install line per group, as root, then the test command. The
    # lines make one command, joined by &&: pasted into a terminal, a shell
    # then reads them all before apt runs, since apt hands whatever is typed
    # while it runs on to dpkg, and a line after it would be lost. -y: apt
    # asks nothing. PACKAGE:ARCH entries need their architecture added to
    # dpkg first.
    findSuite
    # shellcheck disable=SC2046 # one word per group
    [ $# -ge 1 ] || set -- $(groups)
    packagesOf "$@"  # every group known, before anything is printed
    {
      echo "apt-get update"
      for group in "$@"; do
        packagesOf "$group"
        arches=$(printf '%s\n' $packages | sed -n 's/^[^:]*://p' | tr '\n' ' ' | sed 's/ $//')
        if [ -n "$arches" ]; then
          echo "for arch in $arches; do dpkg --add-architecture \$arch; done && apt-get update"
        fi
        echo "apt-get install -y --no-install-recommends $(echo $packages)  # $group"
      done
      printf '%s\n' "$testCommand"
    } | awk '
      NR > 1 {
        if (match(previous, /  # [a-z][a-z0-9-]*$/))
          previous = substr(previous, 1, RSTART - 1) " &&" substr(previous, RSTART)
        else
          previous = previous " &&"
        print previous
      }
      { previous = $0 }
      END { print previous }'
    ;;
  install)
    [ $# -ge 1 ] || { echo "test-deps.sh: install needs a group" >&2; exit 2; }
    findSuite
    packagesOf "$@"
    missing=""
    for package in $packages; do
      # PACKAGE:ARCH needs ARCH known to dpkg before apt can see the package.
      case $package in
        *:*)
          arch=${package#*:}
          if [ "$arch" != "$(dpkg --print-architecture)" ] &&
             ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            dpkg --add-architecture "$arch"
          fi
          ;;
      esac
      status=$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null || true)
      [ "$status" = installed ] || missing="$missing $package"
    done
    count=$(echo $packages | wc -w)
    if [ -z "$missing" ]; then
      echo "test dependencies ($*, $suite): all $count packages installed"
      exit 0
    fi
    echo "test dependencies ($*, $suite): installing$missing"
    # Another apt or dpkg run (unattended upgrades, a colleague) holds the
    # locks for a while: wait up to ten minutes for them. apt-get install
    # waits for dpkg's lock by itself (DPkg::Lock::Timeout); apt-get update
    # ignores that option for the package lists' lock, so it is tried again.
    tries=0
    until updateOutput=$(apt-get update -qq 2>&1); do
      case $updateOutput in
        *"Could not get lock"*) ;;
        *) printf '%s\n' "$updateOutput" >&2; echo "test-deps.sh: apt-get update failed" >&2; exit 1 ;;
      esac
      tries=$((tries + 1))
      [ "$tries" -lt 60 ] || { printf '%s\n' "$updateOutput" >&2; exit 1; }
      sleep 10
    done
    [ -z "$updateOutput" ] || printf '%s\n' "$updateOutput"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends $missing
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
