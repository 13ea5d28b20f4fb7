#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross-built .debs against the native one: each is for the architecture its
# name says, otherwise the same package (name, version, files, modes,
# owners), with a binary that runs under that machine's qemu, and lintian
# finds in it what it finds in the native package and nothing more.
# Usage: deb.sh NATIVE_DEB DEB...   (each DEB named quorvale_VERSION_ARCH.deb)
set -eu
. "$(dirname "$0")/../packaging/lib.sh"
need dpkg-deb dpkg
need lintian lintian
native=${1:?usage: deb.sh NATIVE_DEB DEB...}
shift

# Type, mode, owner and path of every entry (sizes differ by machine).
listing() {
  dpkg-deb -c "$1" | awk '{print $1, $2, $6}'
}
# lintian's tags in a log of lintian --display-info, without their details.
tags() {
  grep -E '^[EWIXOP]: ' "$1" | sed 's/ *\[.*//' | LC_ALL=C sort
}

lintianClean "$native" "$scratch/native.log" >/dev/null

checkPackage() {
  local deb=$1
  local arch=${deb##*_}
  arch=${arch%.deb}
  local qemu status
  case $arch in
    arm64) qemu=qemu-aarch64-static ;;
    armel | armhf) qemu=qemu-arm-static ;;
    i386) qemu=qemu-i386-static ;;
    mipsel) qemu=qemu-mipsel-static ;;
    mips64el) qemu=qemu-mips64el-static ;;
    riscv64) qemu=qemu-riscv64-static ;;
    ppc64el) qemu=qemu-ppc64le-static ;;
    s390x) qemu=qemu-s390x-static ;;
    *) fail "unknown architecture $arch" ;;
  esac
  need $qemu qemu-user-static

  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
  for field in Package Version Maintainer Section Priority Homepage Recommends Suggests Description; do
    [ "$(dpkg-deb -f "$deb" $field)" = "$(dpkg-deb -f "$native" $field)" ] ||
      fail "$field differs from the native package: $(dpkg-deb -f "$deb" $field)"
  done

  [ "$(listing "$deb")" = "$(listing "$native")" ] || fail "files differ from the native package:
  $(diff <(listing "$native") <(listing "$deb"))"

  # The packaged (stripped) binary is one for the target, and it runs there.
  rm -rf "$scratch/root" "$scratch/empty"
  dpkg-deb -x "$deb" "$scratch/root"
  mkdir "$scratch/empty"
  status=0
  env -i PATH="$scratch/empty" "$(command -v $qemu)" "$scratch/root/usr/bin/quorvale" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" = 1 ] && [ "$(cat "$scratch/err")" = \
    "error: no browser opener found (tried xdg-open and common browsers)" ] ||
    fail "the packaged binary under $qemu: status $status, stderr: $(cat "$scratch/err")"

  # lintian: no error or warning, no override left unused, and the same tags
  # as for the native package.
  lintianClean "$deb" "$scratch/lintian.log"
  [ "$(tags "$scratch/lintian.log")" = "$(tags "$scratch/native.log")" ] ||
    fail "lintian tags of $arch differ from the native package's:
  $(diff <(tags "$scratch/native.log") <(tags "$scratch/lintian.log"))"
  echo "package ok: $(basename "$deb")"
}

[ $# -gt 0 ] || fail "no package to check"
for deb in "$@"; do
  checkPackage "$deb"
done
