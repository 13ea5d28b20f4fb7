#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Which C library a package may hold, and where musl is found. Builds the
# launcher from the sources in a scratch directory:
#   - with glibc, linked statically (the fallback where musl is not
#     installed): cpack refuses to make a .deb or an RPM of it, and a staged
#     install (DESTDIR, as package recipes do) is refused too, each loudly and
#     leaving nothing behind; an install into a prefix of one's own works;
#   - with glibc, linked dynamically (QUORVALE_LINK=dynamic): both packages
#     are made, with no C library inside and no notice for one, and the .deb
#     depends on the libc6 that dpkg-shlibdeps names for the binary; lintian
#     is clean;
#   - with musl laid out as distributions without multiarch directories lay
#     it out (Arch, Fedora), from a scratch copy of the installed musl, with
#     the compiler's multiarch directory hidden: found through the musl-gcc
#     that names it, or in the distribution's place, or given with
#     -DQUORVALE_MUSL_SPECS (which wins over the machine's own musl); without
#     any, QUORVALE_LIBC=musl fails saying where it looked.
# Every launcher built carries a GNU build ID.
set -eu
. "$(dirname "$0")/lib.sh"
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need rpm rpm
need rpmbuild rpm
need readelf binutils
need musl-gcc musl-tools
cmake=$1 cpack=$2 source=$3
arch=$(dpkg --print-architecture)
build=$scratch/build

configure() {  # LINK
  "$cmake" -S "$source" -B "$build" -DBUILD_TESTING=OFF -DQUORVALE_LIBC=glibc "-DQUORVALE_LINK=$1" \
    >"$scratch/configure.log" 2>&1 || fail "configure with QUORVALE_LINK=$1 failed:
$(cat "$scratch/configure.log")"
  "$cmake" --build "$build" --target quorvale >"$scratch/build.log" 2>&1 || fail "build failed:
$(cat "$scratch/build.log")"
  hasBuildId "$build/quorvale"
}

# Debuggers, dh_strip, rpmbuild and makepkg find the separate debug
# information by the GNU build ID: without one, no debug package is made.
hasBuildId() {
  readelf -n "$1" | grep -q 'Build ID: [0-9a-f]\{40\}$' || fail "$1 has no GNU build ID (readelf -n):
$(readelf -n "$1")"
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
# A staged install, as a recipe makes it, is refused before anything is
# written; an install into a prefix of one's own is not.
status=0
DESTDIR=$scratch/stage "$cmake" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "cmake --install with DESTDIR installed a launcher linked statically with glibc"
grep -q "refusing to install a launcher linked statically with glibc" "$scratch/install.log" ||
  fail "cmake --install with DESTDIR failed, but not for the static glibc:
$(cat "$scratch/install.log")"
[ ! -e "$scratch/stage" ] || fail "the refused install left files: $(find "$scratch/stage" -type f)"
"$cmake" --install "$build" --prefix "$scratch/local" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install into a prefix of one's own failed:
$(cat "$scratch/install.log")"
[ -x "$scratch/local/bin/quorvale" ] || fail "cmake --install --prefix installed no launcher"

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
DESTDIR=$scratch/stage-dynamic "$cmake" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  fail "cmake --install with DESTDIR of the dynamic build failed:
$(cat "$scratch/install.log")"
echo "static glibc refused (cpack, staged install); dynamic glibc packaged"

# --- musl without a multiarch directory ---
# The installed musl (Debian's, under its multiarch directory), as musl-gcc
# names it: its libraries and start files beside the specs file, its headers
# where the specs file's first -isystem points.
hostSpecs=$(sed -n 's|.*-specs "*\([^" ]*musl-gcc[.]specs\).*|\1|p' "$(command -v musl-gcc)")
[ -f "$hostSpecs" ] || fail "musl-gcc names no specs file that exists: '$hostSpecs'"
hostLib=$(dirname "$hostSpecs")
hostInclude=$(sed -n 's|.*-isystem \(/[^ ]*\).*|\1|p' "$hostSpecs" | head -n 1)
[ -f "$hostInclude/stdio.h" ] || fail "$hostSpecs names no musl include directory: '$hostInclude'"
# CMake reads the multiarch directory off the compiler; Fedora's and Arch's
# compilers have none. Read last in project(), this makes it so here.
printf '%s\n' 'set(CMAKE_LIBRARY_ARCHITECTURE "")' 'set(CMAKE_CXX_LIBRARY_ARCHITECTURE "")' >"$scratch/no-multiarch.cmake"
noMultiarch=-DCMAKE_PROJECT_INCLUDE=$scratch/no-multiarch.cmake

# layMusl ROOT LIBDIR INCLUDEDIR: musl copied to ROOT/LIBDIR and
# ROOT/INCLUDEDIR, with a specs file in ROOT/LIBDIR that names those.
layMusl() {
  local lib=$1$2 include=$1$3
  mkdir -p "$lib" "$include"
  cp -L "$hostLib"/*.o "$hostLib"/*.a "$lib/"
  cp -r "$hostInclude/." "$include/"
  sed -e "s|$hostInclude|$include|g" -e "s|$hostLib|$lib|g" "$hostSpecs" >"$lib/musl-gcc.specs"
  ! grep -qF -e "$hostLib" -e "$hostInclude" "$lib/musl-gcc.specs" || fail "the copied specs still name $hostLib"
}

# muslCase NAME SPECS CMAKE-ARGS...: with PATH as the caller sets it, the
# launcher is linked statically through SPECS, and runs.
muslCase() {
  local name=$1 specs=$2 dir=$scratch/musl-$1
  shift 2
  "$cmake" -S "$source" -B "$dir" -DBUILD_TESTING=OFF -DQUORVALE_LIBC=musl "$@" >"$scratch/configure.log" 2>&1 ||
    fail "$name: configure failed:
$(cat "$scratch/configure.log")"
  grep -qF "launcher linked against musl, static ($specs," "$scratch/configure.log" ||
    fail "$name: not linked through $specs:
$(grep 'quorvale:' "$scratch/configure.log")"
  "$cmake" --build "$dir" --target quorvale --verbose >"$scratch/build.log" 2>&1 || fail "$name: build failed:
$(cat "$scratch/build.log")"
  grep -q -- "-specs=$specs .*-o quorvale" "$scratch/build.log" || fail "$name: the link did not use $specs"
  ! readelf -l "$dir/quorvale" | grep -q INTERP || fail "$name: the launcher is not static"
  hasBuildId "$dir/quorvale"
  checkNoOpener "$dir/quorvale" https://quorvale.com
  echo "$name: static musl through $specs"
}

# Arch: /usr/lib/musl/{lib,include}, found through Arch's musl-gcc, which
# comes first on PATH (the machine's own musl-gcc after it).
arch=$scratch/arch
layMusl "$arch" /usr/lib/musl/lib /usr/lib/musl/include
mkdir -p "$arch/usr/bin"
# shellcheck disable=SC2016 # the wrapper's own "$@", written as it stands
printf '#!/bin/sh\nexec "${REALGCC:-gcc}" "$@" -specs "%s"\n' "$arch/usr/lib/musl/lib/musl-gcc.specs" >"$arch/usr/bin/musl-gcc"
chmod 755 "$arch/usr/bin/musl-gcc"
PATH=$arch/usr/bin:$PATH muslCase arch "$arch/usr/lib/musl/lib/musl-gcc.specs" "$noMultiarch"

# Fedora: /usr/lib64/musl and /usr/include/musl, no musl-gcc to ask: found
# in the distribution's place, under the scratch root.
fedora=$scratch/fedora
layMusl "$fedora" /usr/lib64/musl /usr/include/musl
muslCase fedora "$fedora/usr/lib64/musl/musl-gcc.specs" "$noMultiarch" -DQUORVALE_MUSL_GCC=OFF \
  "-DCMAKE_FIND_ROOT_PATH=$fedora"

# Given by hand, somewhere else: it wins over the machine's own musl, which
# its multiarch directory and its musl-gcc both name.
given=$scratch/given
layMusl "$given" /opt/musl/lib /opt/musl/include
muslCase given "$given/opt/musl/lib/musl-gcc.specs" "-DQUORVALE_MUSL_SPECS=$given/opt/musl/lib/musl-gcc.specs"

# No musl anywhere: QUORVALE_LIBC=musl fails, saying where it looked and how
# to name the file; a file given that does not exist fails too.
while IFS='|' read -r what expected args; do
  status=0
  # shellcheck disable=SC2086 # ARGS: CMake arguments without spaces, split on purpose
  "$cmake" -S "$source" -B "$scratch/none" -DBUILD_TESTING=OFF -DQUORVALE_LIBC=musl $args \
    >"$scratch/configure.log" 2>&1 || status=$?
  [ "$status" != 0 ] || fail "$what: configured with QUORVALE_LIBC=musl"
  # CMake wraps its messages: compared with the lines joined.
  tr -s ' \n' '  ' <"$scratch/configure.log" | grep -qF -- "$expected" || fail "$what: failed without saying '$expected':
$(cat "$scratch/configure.log")"
  rm -rf "$scratch/none"
done <<CASES
no musl|-DQUORVALE_MUSL_SPECS=/path/to/musl-gcc.specs|$noMultiarch -DQUORVALE_MUSL_GCC=OFF
a specs file that is not there|QUORVALE_MUSL_SPECS=$scratch/nothing/musl-gcc.specs: no such file|-DQUORVALE_MUSL_SPECS=$scratch/nothing/musl-gcc.specs
CASES
echo "musl found in Arch's and Fedora's layouts and where given; missing, a clear failure"
