#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross-built .debs against the native one: each is for the architecture its
# name says, otherwise the same package (name, version, files, modes,
# owners), with a binary that runs under that machine's qemu, and lintian
# finds in it what it finds in the native package and nothing more.
# Where musl-dev:ARCH is installed the binary holds that musl: the package
# says so in Built-Using, at that package's version, and carries its notice.
# Elsewhere (riscv64) it is linked dynamically against glibc: the package
# depends on libc6 instead, and has neither the notice nor the static
# binary's lintian override.
# Usage: deb.sh NATIVE_DEB DEB...   (each DEB named quorvale_VERSION_ARCH.deb)
set -eu
. "$(dirname "$0")/../packaging/lib.sh"
need dpkg-deb dpkg
need lintian lintian
architectures=$(dirname "$0")/../../tools/architectures.sh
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
  local emulator qemu=()
  emulator=$("$architectures" emulator "$arch") || fail "no row or no emulator for $arch (above)"
  mapfile -t qemu <<<"$emulator"

  # What the C library makes differ from the native (musl) package.
  local muslSource="" nativeListing nativeTags
  nativeListing=$(listing "$native")
  nativeTags=$(tags "$scratch/native.log")
  if muslSource=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "musl-dev:$arch" 2>/dev/null); then
    [ "$(dpkg-deb -f "$deb" Built-Using)" = "$muslSource" ] ||
      fail "Built-Using: '$(dpkg-deb -f "$deb" Built-Using)', want '$muslSource'"
    [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "the static binary needs nothing, yet Depends: $(dpkg-deb -f "$deb" Depends)"
  else
    [[ "$(dpkg-deb -f "$deb" Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] ||
      fail "no musl-dev:$arch, so a dynamic binary, yet Depends: '$(dpkg-deb -f "$deb" Depends)'"
    [ -z "$(dpkg-deb -f "$deb" Built-Using)" ] || fail "Built-Using: $(dpkg-deb -f "$deb" Built-Using)"
    nativeListing=$(grep -v -e '/copyright\.musl$' -e '/usr/share/lintian' <<<"$nativeListing")
    # Info only: no call of the launcher is one that fortifying would check
    # (no buffer size the compiler knew and could not prove enough).
    nativeTags=$(printf '%s\n%s\n' "$nativeTags" "I: quorvale: hardening-no-fortify-functions" | LC_ALL=C sort)
  fi

  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
  for field in Package Version Maintainer Section Priority Homepage Recommends Suggests Description; do
    [ "$(dpkg-deb -f "$deb" $field)" = "$(dpkg-deb -f "$native" $field)" ] ||
      fail "$field differs from the native package: $(dpkg-deb -f "$deb" $field)"
  done

  [ "$(listing "$deb")" = "$nativeListing" ] || fail "files differ from the native package:
  $(diff <(echo "$nativeListing") <(listing "$deb"))"

  # The packaged (stripped) binary is one for the target, and it runs there.
  rm -rf "$scratch/root"
  dpkg-deb -x "$deb" "$scratch/root"
  checkNoOpener "$scratch/root/usr/bin/quorvale" https://quorvale.com "${qemu[@]}"
  if [ -n "$muslSource" ]; then
    cmp "$scratch/root/usr/share/doc/quorvale/copyright.musl" \
      "$(dpkg-query -L "musl-dev:$arch" | grep '/copyright$')" || fail "copyright.musl is not musl-dev:$arch's"
  fi

  # lintian: no error or warning, no override left unused, and the same tags
  # as for the native package.
  lintianClean "$deb" "$scratch/lintian.log"
  [ "$(tags "$scratch/lintian.log")" = "$nativeTags" ] ||
    fail "lintian tags of $arch differ from the native package's:
  $(diff <(echo "$nativeTags") <(tags "$scratch/lintian.log"))"
  echo "package ok: $(basename "$deb")"
}

[ $# -gt 0 ] || fail "no package to check"
for deb in "$@"; do
  checkPackage "$deb"
done
