#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Which C library a package may hold. Builds the launcher from the sources
# twice in a scratch directory, with glibc (the fallback where musl is not
# installed):
#   - linked statically: cpack refuses to make a .deb or an RPM of it, loudly,
#     and leaves no package behind;
#   - linked dynamically (QUORVALE_LINK=dynamic): both packages are made,
#     with no C library inside and no notice for one, and the .deb depends on
#     the libc6 that dpkg-shlibdeps names for the binary; lintian is clean.
# Usage: libc.sh CMAKE CPACK SOURCE_DIR
set -eu
. "$(dirname "$0")/lib.sh"
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need rpm rpm
need rpmbuild rpm
cmake=$1 cpack=$2 source=$3
arch=$(dpkg --print-architecture)
build=$scratch/build

configure() {  # LINK
  "$cmake" -S "$source" -B "$build" -DBUILD_TESTING=OFF -DQUORVALE_LIBC=glibc "-DQUORVALE_LINK=$1" \
    >"$scratch/configure.log" 2>&1 || fail "configure with QUORVALE_LINK=$1 failed:
$(cat "$scratch/configure.log")"
  "$cmake" --build "$build" --target quorvale >"$scratch/build.log" 2>&1 || fail "build failed:
$(cat "$scratch/build.log")"
}

# Static glibc: every generator refuses, saying why.
configure static
for generator in DEB RPM; do
  status=0
  (cd "$build" && "$cpack" -G $generator -B "$scratch/static-$generator") >"$scratch/cpack.log" 2>&1 || status=$?
  [ "$status" != 0 ] || fail "cpack -G $generator packaged a launcher linked statically with glibc"
  grep -q "refusing to package a launcher linked statically with glibc" "$scratch/cpack.log" ||
    fail "cpack -G $generator failed, but not for the static glibc:
$(cat "$scratch/cpack.log")"
  left=$(find "$scratch/static-$generator" -name '*.deb' -o -name '*.rpm' 2>/dev/null) || true
  [ -z "$left" ] || fail "cpack -G $generator left a package behind: $left"
done

# Dynamic glibc: packaged, depending on the C library instead of holding it.
configure dynamic
for generator in DEB RPM; do
  (cd "$build" && "$cpack" -G $generator -B "$scratch/dynamic") >"$scratch/cpack.log" 2>&1 ||
    fail "cpack -G $generator of the dynamic build failed:
$(cat "$scratch/cpack.log")"
done
deb=$(ls "$scratch"/dynamic/quorvale_*_"$arch".deb)
rpmPackage=$(ls "$scratch"/dynamic/quorvale-*.rpm)

mkdir "$scratch/shlibs" "$scratch/shlibs/debian"
: >"$scratch/shlibs/debian/control"
expected=$(cd "$scratch/shlibs" && dpkg-shlibdeps -O "$build/quorvale" 2>/dev/null) ||
  fail "dpkg-shlibdeps failed on the dynamic launcher"
[ "$(dpkg-deb -f "$deb" Depends)" = "${expected#shlibs:Depends=}" ] ||
  fail "Depends: '$(dpkg-deb -f "$deb" Depends)', dpkg-shlibdeps says '${expected#shlibs:Depends=}'"
[ -z "$(dpkg-deb -f "$deb" Built-Using)" ] || fail "Built-Using in a dynamic build: $(dpkg-deb -f "$deb" Built-Using)"
! dpkg-deb -c "$deb" | grep -E 'musl|lintian/overrides' ||
  fail "the dynamic build's .deb carries a musl notice or the static binary's lintian override"
! rpm -qp --provides "$rpmPackage" | grep bundled || fail "the dynamic build's RPM declares a bundled library"
rpm -qp --requires "$rpmPackage" | grep -qx 'libc.so.6(GLIBC_[0-9.]*)(64bit)\|libc.so.6(GLIBC_[0-9.]*)' ||
  fail "the dynamic build's RPM does not require the C library: $(rpm -qp --requires "$rpmPackage")"
! rpm -qpl "$rpmPackage" | grep musl || fail "the dynamic build's RPM carries a musl notice"
lintianClean "$deb" "$scratch/lintian.log"
echo "static glibc refused; dynamic glibc packaged"
