#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The "package" test preset where a distribution runs it: in a minimal
# Debian 12 chroot that holds only the build dependencies README documents
# for packagers, built from a release tarball by a normal user, then run
# once more as root. Both runs must pass.
# Usage (as root, with Debian's package mirror reachable): chroot-package.sh TARBALL
# The chroot is made with mmdebstrap inside the script's scratch directory.
# /proc, /dev/pts and /dev/shm are mounted in it only inside a mount and PID
# namespace of the run's own, so they go when the run ends, however it ends.
set -eu
. "$(dirname "$0")/lib.sh"
need mmdebstrap mmdebstrap
need unshare util-linux
[ "$(id -u)" = 0 ] || fail "run as root: mmdebstrap and chroot need it"
[ $# = 1 ] || fail "usage: chroot-package.sh TARBALL"
tarball=$(realpath "$1")
# The sources' directory as the tarball names it, whatever the file is called
# (a browser saves a second download as "quorvale-1.0.0 (1).tar.gz"). It is
# passed to the commands below as an argument, never pasted into a shell line.
name=$(tarTopDirectory "$tarball")

# The build dependencies, as docs/packaging.md lists them.
buildDeps=cmake,make,g++,libc6-dev,libgtest-dev,musl-tools

root=$scratch/root
start=$(date +%s)
mmdebstrap --quiet --variant=minbase --include="$buildDeps" \
  --customize-hook='chroot "$1" useradd --create-home builder' \
  bookworm "$root" >"$scratch/mmdebstrap.log" 2>&1 || {
  cat "$scratch/mmdebstrap.log"
  fail "mmdebstrap failed"
}
echo "chroot: Debian 12 minbase + $buildDeps, $(du -sm "$root" | cut -f1) MB, $(($(date +%s) - start)) s"
cp "$tarball" "$root/home/builder/source.tar.gz"
chroot "$root" chown builder: /home/builder/source.tar.gz


start=$(date +%s)
echo "=== as a normal user (builder): configure, build and test with the presets"
inChroot runuser -u builder -- /bin/sh -c 'set -e; cd; tar -xzf source.tar.gz; cd "$1"
  cmake --preset package >/dev/null
  cmake --build --preset package -j 2 >/dev/null
  ctest --preset package' sh "$name" >"$scratch/user.log" 2>&1 || {
  cat "$scratch/user.log"
  fail "the package preset failed as a normal user"
}
grep -E '^[0-9]+% tests passed' "$scratch/user.log" || fail "no tests ran as a normal user"
echo "as a normal user: $(($(date +%s) - start)) s"

start=$(date +%s)
echo "=== as root, in the same build"
inChroot /bin/sh -c 'cd "/home/builder/$1" && ctest --preset package' sh "$name" >"$scratch/root.log" 2>&1 || {
  cat "$scratch/root.log"
  fail "the package preset failed as root"
}
grep -E '^[0-9]+% tests passed' "$scratch/root.log" || fail "no tests ran as root"
echo "as root: $(($(date +%s) - start)) s"

echo "=== registered and left out"
cat >"$root/tmp/summary.sh" <<'EOF'
set -e
echo "registered in this build: $(ctest --test-dir out-package -N | sed -n 's/^Total Tests: //p') tests"
echo "labels in this build: $(ctest --test-dir out-package --print-labels | sed -n 's/^  //p' | tr '\n' ' ')"
echo "the package preset runs: $(ctest --preset package -N | sed -n 's/^Total Tests: //p') tests"
EOF
inChroot /bin/sh -c 'cd "/home/builder/$1" && sh /tmp/summary.sh' sh "$name"
echo "it leaves out the labels: $(tar -xzOf "$tarball" "$name/CMakePresets.json" | grep -o '"label": *"[^"]*"')"

# Nothing may be mounted below the scratch directory when it is removed.
! grep -qF " $scratch/" /proc/self/mountinfo || fail "a mount outlived its namespace under $scratch"
