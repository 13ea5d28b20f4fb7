#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Reads tools/test-deps.txt, the one list of the Debian packages that building
# and testing need, and prints or installs groups of it.
#
#   tools/test-deps.sh groups              the group names, in file order
#   tools/test-deps.sh list GROUP...       the packages of those groups, one line
#   tools/test-deps.sh install GROUP...    installs them (root; apt-get)
#   tools/test-deps.sh readme              the copy-paste lines README shows
#
# An unknown group is an error, never an empty list. `install` waits for
# another apt or dpkg run to let go of its lock instead of failing at once,
# installs in one apt-get call, and fails if any package cannot be had.
set -eu

list=${QUORVALE_TEST_DEPS:-$(dirname "$0")/test-deps.txt}
[ -r "$list" ] || { echo "test-deps.sh: cannot read $list" >&2; exit 1; }

groups() {
  sed -n 's/^\([a-z][a-z0-9-]*\):.*/\1/p' "$list" | awk '!seen[$0]++'
}

# The packages of the named groups, each once, in file order, on one line.
# Runs in the script's own shell, so that an unknown group ends the script.
packagesOf() {
  all=""
  for group in "$@"; do
    groups | grep -qxF -- "$group" || {
      echo "test-deps.sh: no group '$group' in $list (groups: $(groups | tr '\n' ' '))" >&2
      exit 1
    }
    found=$(sed -n "s/^$group:[[:space:]]*//p" "$list")
    all="$all $found"
  done
  packages=$(printf '%s\n' $all | awk '!seen[$0]++' | tr '\n' ' ')
}

usage="usage: $0 groups | list GROUP... | install GROUP... | readme"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
command=$1
shift
case $command in
  groups)
    groups
    ;;
  list)
    [ $# -ge 1 ] || { echo "test-deps.sh: list needs a group" >&2; exit 2; }
    packagesOf "$@"
    echo $packages
    ;;
  readme)
    # One install line per group, as root; PACKAGE:ARCH entries need their
    # architecture added to dpkg first.
    echo "apt-get update"
    for group in $(groups); do
      packagesOf "$group"
      arches=$(printf '%s\n' $packages | sed -n 's/^[^:]*://p' | tr '\n' ' ' | sed 's/ $//')
      if [ -n "$arches" ]; then
        echo "for arch in $arches; do dpkg --add-architecture \$arch; done; apt-get update"
      fi
      echo "apt-get install --no-install-recommends $(echo $packages)  # $group"
    done
    ;;
  install)
    [ $# -ge 1 ] || { echo "test-deps.sh: install needs a group" >&2; exit 2; }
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
      echo "test dependencies ($*): all $count packages installed"
      exit 0
    fi
    echo "test dependencies ($*): installing$missing"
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
