#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The .deb that CPack made as a user would (packaging.stage, stage.sh),
# checked the way Debian does: control fields, file list with owners and modes, the unpacked binary
# run against a recorder opener, and lintian.
# Run it under packaging_reap: the recorder outlives the launcher.
# Usage: deb.sh PACKAGE_DIR VERSION HOME_URL
set -eu
. "$(dirname "$0")/lib.sh"
need dpkg-deb dpkg
need lintian lintian
need prlimit util-linux
packages=$1 version=$2 url=$3
arch=$(dpkg --print-architecture)

deb=$packages/quorvale_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$packages")"

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = quorvale ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Maintainer)" = "Quorvale developers <dev@quorvale.com>" ] || fail "Maintainer: $(field Maintainer)"
[ "$(field Recommends)" = xdg-utils ] || fail "Recommends: $(field Recommends)"
for none in Depends Pre-Depends; do
  [ -z "$(field $none)" ] || fail "the static binary needs nothing, yet $none: $(field $none)"
done
# musl is linked into the binary: the package names the musl source it was
# built from, as installed here, and carries musl's notice unchanged.
muslSource=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "musl-dev:$arch") ||
  fail "musl-dev:$arch is not installed: which musl did the build take?"
[ "$(field Built-Using)" = "$muslSource" ] || fail "Built-Using: '$(field Built-Using)', want '$muslSource'"
# A synopsis line, then an extended description of its own.
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description is too short:
$(field Description)"

# Every entry: type and mode, owner, path. Directories are all 755 root.
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort -k3)
expected="-rwxr-xr-x root/root ./usr/bin/quorvale
-rw-r--r-- root/root ./usr/share/applications/quorvale.desktop
-rw-r--r-- root/root ./usr/share/doc/quorvale/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quorvale/copyright
-rw-r--r-- root/root ./usr/share/doc/quorvale/copyright.musl
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/quorvale.svg
-rw-r--r-- root/root ./usr/share/lintian/overrides/quorvale
-rw-r--r-- root/root ./usr/share/man/man1/quorvale.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.quorvale.launcher.metainfo.xml"
[ "$got" = "$expected" ] || fail "package files differ:
$got"
odd=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')
[ -z "$odd" ] || fail "directories not 755 root:
$odd"

# No maintainer script may change a mode or set a capability behind the
# file list's back: the binary stays as unpacked, exactly 0755, no capability.
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm config triggers; do
  [ -e "$scratch/control/$script" ] || continue
  ! grep -nE 'setcap|chmod|chown|statoverride|capabilit' "$scratch/control/$script" ||
    fail "maintainer script $script changes modes or capabilities"
done

# Unpacked, the binary runs on its own with nothing but a recorder on PATH.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
noPrivileges "$root/usr/bin/quorvale"
cmp "$root/usr/share/doc/quorvale/copyright.musl" "$(dpkg-query -L "musl-dev:$arch" | grep '/copyright$')" ||
  fail "copyright.musl is not musl-dev's copyright file"
checkOpensWithRecorder "$root/usr/bin/quorvale" "$url"

# Static: with only descriptors 0, 1 and 2 allowed it still starts, and
# gets as far as opening the opener's standard input (a dynamic binary
# would die in its loader).
status=0
env -i PATH="$scratch/recorder/bin" "$(command -v prlimit)" --nofile=3 "$root/usr/bin/quorvale" \
  >/dev/null 2>"$scratch/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$scratch/err")" = "error: open /dev/null: too many open files" ] ||
  fail "with 3 descriptors: status $status, stderr: $(cat "$scratch/err")"

lintianClean "$deb" "$scratch/lintian.log"
echo "package ok"
