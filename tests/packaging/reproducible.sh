#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The .deb and the RPM are reproducible: two clones of the sources at different paths,
# built at different times, by builders with a different umask (077 and
# 002), time zone, locale and job count, and nothing set by hand (no
# SOURCE_DATE_EPOCH), give the same packages byte for byte, their files
# stamped with the last commit's time and every directory 0755. With debug
# information (RelWithDebInfo), built in a directory inside one clone and
# outside the other, the two launchers have the same build ID and, once
# stripped, are the same: no build path went into them.
# Usage: reproducible.sh CMAKE CPACK SOURCE_DIR
set -eu
. "$(dirname "$0")/lib.sh"
cmake=$1 cpack=$2 src=$3
# It clones the sources' last commit, so it needs a checkout of its own.
# tools/release.sh's tarball is checked by packaging.release instead.
needGitCheckout "$src"
need git git
need dpkg-deb dpkg
need rpm rpm
need rpmbuild rpm
need readelf binutils
need strip binutils
commit=$(git -C "$src" rev-parse HEAD)
commitTime=$(git -C "$src" log -1 --format=%ct HEAD)

# build NAME DEBUG-DIR EXTRA-ENV...: clones HEAD to $scratch/NAME, builds the
# launcher and packages it; leaves the packages as $scratch/NAME.deb and
# NAME.rpm. Then the launcher alone again with debug information, in
# DEBUG-DIR (relative to the clone), as $scratch/NAME.debug.
build() {
  local name=$1 dir=$scratch/$1 debugDir=$2
  # rpmbuild takes no path with a space: the RPM is made beside the clone,
  # still under a path of its own.
  local rpmDir=$scratch/rpm-${name//[ \/]/-}
  shift 2
  git clone -q --no-hardlinks "$src" "$dir" || fail "git clone $src failed"
  git -C "$dir" checkout -q "$commit" || fail "$commit is not in the clone"
  (
    cd "$dir" &&
      env -u SOURCE_DATE_EPOCH "$@" "$cmake" -S . -B out -DBUILD_TESTING=OFF &&
      env -u SOURCE_DATE_EPOCH "$@" "$cmake" --build out &&
      cd out && env -u SOURCE_DATE_EPOCH "$@" "$cpack" -G DEB &&
      env -u SOURCE_DATE_EPOCH "$@" "$cpack" -G RPM -B "$rpmDir" &&
      cd "$dir" &&
      env -u SOURCE_DATE_EPOCH "$@" "$cmake" -S . -B "$debugDir" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
      env -u SOURCE_DATE_EPOCH "$@" "$cmake" --build "$debugDir" --target quorvale
  ) >"$scratch/$name.log" 2>&1 || fail "build $name failed:
$(tail -n 40 "$scratch/$name.log")"
  cp "$dir/$debugDir/quorvale" "$scratch/$name.debug"
  local debs=("$dir"/out/quorvale_*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "build $name made: $(ls "$dir/out")"
  cp "${debs[0]}" "$scratch/$name.deb"
  local rpms=("$rpmDir"/quorvale-*.rpm)
  [ ${#rpms[@]} = 1 ] && [ -f "${rpms[0]}" ] || fail "build $name made: $(ls "$rpmDir")"
  cp "${rpms[0]}" "$scratch/$name.rpm"
}

# The first clone's files look two hours old; the second clone is made and
# built later (at least a few seconds: every time stamp taken from the clock
# would differ) under a deeper, longer path.
(umask 077 && build a out-debug TZ=UTC LC_ALL=C) || exit 1
find "$scratch/a" -exec touch -h -d "@$(($(date +%s) - 7200))" {} +
sleep 3
(umask 002 && build "second clone/at a longer path" "../debug build of the second clone" \
  TZ=Pacific/Auckland LC_ALL=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL=2) || exit 1
b="$scratch/second clone/at a longer path.deb"
bRpm="$scratch/second clone/at a longer path.rpm"
bDebug="$scratch/second clone/at a longer path.debug"

# With -g, the build ID covers the debug information too, and with it any
# path written there (the compilation directory, the sources' names).
buildId() {
  readelf -n "$1" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p'
}
[ -n "$(buildId "$scratch/a.debug")" ] || fail "the RelWithDebInfo launcher has no build ID"
readelf -S "$scratch/a.debug" | grep -q ' [.]debug_info ' || fail "the RelWithDebInfo launcher has no debug information"
[ "$(buildId "$scratch/a.debug")" = "$(buildId "$bDebug")" ] ||
  fail "RelWithDebInfo in two directories: build IDs $(buildId "$scratch/a.debug") and $(buildId "$bDebug")"
strip -o "$scratch/a.stripped" "$scratch/a.debug"
strip -o "$scratch/b.stripped" "$bDebug"
cmp "$scratch/a.stripped" "$scratch/b.stripped" || fail "RelWithDebInfo in two directories: the stripped launchers differ"

if ! cmp "$scratch/a.deb" "$b"; then
  echo "ar members:" >&2
  diff <(ar tv "$scratch/a.deb") <(ar tv "$b") >&2
  echo "files:" >&2
  diff <(dpkg-deb -c "$scratch/a.deb") <(dpkg-deb -c "$b") >&2
  fail "the two builds of commit $commit differ"
fi
if ! cmp "$scratch/a.rpm" "$bRpm"; then
  echo "header:" >&2
  diff <(rpm -qpi "$scratch/a.rpm") <(rpm -qpi "$bRpm") >&2
  echo "files:" >&2
  diff <(rpm -qp --dump "$scratch/a.rpm") <(rpm -qp --dump "$bRpm") >&2
  fail "the two RPMs of commit $commit differ"
fi

# Every directory is 0755 (umask 077 would make them 0700), every file 0644
# or 0755, as the install rules set them.
modes=$(dpkg-deb --fsys-tarfile "$scratch/a.deb" | tar -tv | awk '{ print $1 }' | sort | uniq -c)
others=$(grep -vE ' (drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$' <<<"$modes") || true
[ -z "$others" ] || fail "the .deb built under umask 077 holds other modes:
$modes"
modes=$(rpm -qp --dump "$scratch/a.rpm" | awk '{ print $5 }' | sort | uniq -c)
others=$(grep -vE ' 0?(40755|100644|100755)$' <<<"$modes") || true
[ -z "$others" ] || fail "the RPM built under umask 077 holds other modes:
$modes"

# Every file carries the time of the sources, not of the build.
stamp=$(TZ=UTC date -d "@$commitTime" '+%Y-%m-%d %H:%M:%S')
others=$(dpkg-deb --fsys-tarfile "$b" | TZ=UTC tar -tv --full-time | grep -vF " $stamp ") || true
[ -z "$others" ] || fail "files not stamped $stamp (the last commit):
$others"
others=$(rpm -qp --qf '%{BUILDTIME} build time\n[%{FILEMTIMES} %{FILENAMES}\n]' "$bRpm" | grep -v "^$commitTime ") ||
  true
[ -z "$others" ] || fail "RPM times not $commitTime (the last commit):
$others"
# Nor the name of the machine that built it.
host=$(rpm -qp --qf '%{BUILDHOST}' "$bRpm")
[ "$host" != "$(uname -n)" ] || fail "the RPM names the build host $host"
echo "reproducible: .deb $(sha256sum <"$b" | cut -d' ' -f1) from both builds, files stamped $stamp"
echo "reproducible: .rpm $(sha256sum <"$scratch/a.rpm" | cut -d' ' -f1) and" \
  "$(sha256sum <"$bRpm" | cut -d' ' -f1), times $commitTime"
echo "reproducible: RelWithDebInfo in and outside the sources, build ID $(buildId "$bDebug") from both"
