#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Runs a command where /usr/bin holds qemu-user's plain names alone
# (qemu-aarch64, ...), as Debian unstable's qemu-user installs them, and none
# of the qemu-CPU-static names that qemu-user-static has up to Debian 13.
# Whatever looks for qemu (the cross build's emulator, the emulated and
# package checks) must find it under either name; .ci/run runs some of them
# through this script and the others as they are.
#
# Usage: plain-qemu.sh COMMAND [ARG...]
#
# /usr/bin becomes, in a mount namespace of the command's own, an overlay of
# itself in which each qemu-CPU-static is gone and a qemu-CPU (unless there is
# one) links to it; the real /usr/bin is never written. Needs root, a mount
# namespace and an overlay mount: without one it says which and exits 77
# (.ci/run fails on that, as on any skip).
set -eu
[ $# -gt 0 ] || { echo "usage: plain-qemu.sh COMMAND [ARG...]" >&2; exit 2; }

skip() {
  echo "SKIP: $*" >&2
  exit 77
}
[ "$(id -u)" = 0 ] || skip "not root: an overlay over /usr/bin needs root"
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace (unshare --mount fails)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-plain-qemu.XXXXXX")
scratch=$(cd "$scratch" && pwd -P)
# The namespace, and every mount in it, is gone once the command has ended:
# nothing may be mounted below the scratch when it is removed.
cleanup() {
  if grep -qF " $scratch/" /proc/self/mountinfo; then
    echo "FAIL: a mount outlived its namespace under $scratch; left in place" >&2
    exit 1
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

status=0
unshare --mount --propagation private -- /bin/bash -c '
  set -eu
  scratch=$1
  shift
  mkdir "$scratch/static" "$scratch/upper" "$scratch/work"
  # The static builds stay reachable, read-only, for the plain names to link to.
  mount --bind /usr/bin "$scratch/static"
  mount -o remount,bind,ro "$scratch/static"
  mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$scratch/upper,workdir=$scratch/work" /usr/bin ||
    { echo "SKIP: no overlay mount over /usr/bin" >&2; exit 77; }
  # Removing below is safe only in the overlay: it writes to $scratch/upper.
  [ "$(stat -f -c %T /usr/bin)" = overlayfs ] || { echo "FAIL: /usr/bin is no overlay" >&2; exit 1; }
  for static in /usr/bin/qemu-*-static; do
    [ -e "$static" ] || continue
    plain=${static%-static}
    [ -e "$plain" ] || ln -s "$scratch/static/${static##*/}" "$plain"
    rm "$static"
  done
  exec "$@"' sh "$scratch" "$@" || status=$?
exit "$status"
