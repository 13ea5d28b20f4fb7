#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Measures what each group of tools/test-deps.txt downloads on a minimal
# Debian (mmdebstrap --variant=minbase), with no recommended packages: the
# figures CONTRIBUTING gives. Needs root, mmdebstrap and Debian's mirror.
# Nothing is installed: apt only reports what it would fetch.
#
#   tools/test-deps-size.sh            makes a scratch system of this
#                                      system's suite (QUORVALE_SUITE: another)
#                                      and removes it
#   tools/test-deps-size.sh ROOT       uses an existing minbase system at ROOT,
#                                      and its suite
#
# Prints, per group, the packages and MiB it fetches on top of `core`
# (`core` itself on the bare system), then whole sets of groups.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
deps=$here/test-deps.sh

if [ $# -ge 1 ]; then
  root=$1
  # The list's names are those of the measured system's suite.
  [ -n "${QUORVALE_SUITE:-}" ] || QUORVALE_ETC=$root/etc
  export QUORVALE_ETC
else
  suite=$("$deps" suite)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  root=$scratch/root
  case $suite in
    # The mirror's copy of unstable may carry an expired Release date.
    sid) mmdebstrap --quiet --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' unstable "$root" ;;
    *) mmdebstrap --quiet --variant=minbase "$suite" "$root" ;;
  esac
fi
QUORVALE_SUITE=$("$deps" suite)
export QUORVALE_SUITE
echo "suite: $QUORVALE_SUITE"

# The foreign architectures that PACKAGE:ARCH entries name.
for arch in $("$deps" list $("$deps" groups) | tr ' ' '\n' | sed -n 's/.*://p' | sort -u); do
  chroot "$root" dpkg --add-architecture "$arch"
done
chroot "$root" apt-get update -qq

# "PACKAGES BYTES" that installing the given packages would fetch.
fetch() {
  uris=$(chroot "$root" apt-get install --print-uris -qq --no-install-recommends "$@")
  printf '%s\n' "$uris" | awk '/^\x27/ { n++; bytes += $3 } END { printf "%d %d\n", n, bytes }'
}

mib() {
  awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'
}

set -- $(fetch $("$deps" list core))
corePackages=$1
coreBytes=$2
echo "core: $corePackages packages, $(mib "$coreBytes") MiB"
for group in $("$deps" groups); do
  [ "$group" != core ] || continue
  set -- $(fetch $("$deps" list core "$group"))
  echo "$group (on top of core): $(($1 - corePackages)) packages, $(mib $(($2 - coreBytes))) MiB"
done
for set in "core openers browsers packaging release lint" "core openers browsers packaging release lint emulation" \
           "$("$deps" groups | tr '\n' ' ' | sed 's/ $//')"; do
  set -- $(fetch $("$deps" list $set))
  echo "all of $set: $1 packages, $(mib "$2") MiB"
done
