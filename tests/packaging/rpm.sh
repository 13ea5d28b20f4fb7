#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The RPM that CPack made as a user would (packaging.stage, stage.sh),
# checked the way Fedora and openSUSE would take it: header fields, no scriptlet and no file
# capability, file list with owners and modes, the files installed into a
# scratch root (rpm -i --root as root, else rpm2cpio | cpio) and the binary
# run from there, and rpmlint with the project's filters.
# Run it under packaging_reap: the recorder outlives the launcher.
# Usage: rpm.sh PACKAGE_DIR VERSION HOME_URL RPMLINTRC
set -eu
. "$(dirname "$0")/lib.sh"
need rpm rpm
need rpm2cpio rpm
need cpio cpio
need rpmlint rpmlint
need getcap libcap2-bin
need prlimit util-linux
packages=$1 version=$2 url=$3 rpmlintrc=$4
arch=$(uname -m)

pkg=$packages/quorvale-$version-1.$arch.rpm
[ -f "$pkg" ] || fail "no $pkg; cpack made: $(ls "$packages")"

query() {
  rpm -qp --qf "$1" "$pkg"
}
[ "$(query '%{NAME} %{VERSION} %{RELEASE} %{ARCH}')" = "quorvale $version 1 $arch" ] ||
  fail "name, version, release, arch: $(query '%{NAME} %{VERSION} %{RELEASE} %{ARCH}')"
[ "$(query '%{LICENSE}')" = MIT ] || fail "License: $(query '%{LICENSE}')"
[ "$(query '%{URL}')" = "$url" ] || fail "URL: $(query '%{URL}')"
[ "$(query '%{PACKAGER}')" = "Quorvale developers <dev@quorvale.com>" ] || fail "Packager: $(query '%{PACKAGER}')"
[ "$(rpm -qp --recommends "$pkg")" = xdg-utils ] || fail "Recommends: $(rpm -qp --recommends "$pkg")"
# The static binary needs nothing but what rpm itself stamps on every
# package, and hicolor-icon-theme, which owns the icon's directories.
others=$(rpm -qp --requires "$pkg" | grep -v '^rpmlib(') || true
[ "$others" = hicolor-icon-theme ] || fail "Requires: '$others', want hicolor-icon-theme alone"
# musl is linked into the binary: the package declares it, at the upstream
# version of the musl installed here.
need dpkg-query dpkg
muslVersion=$(dpkg-query -W -f='${source:Upstream-Version}' "musl-dev:$(dpkg --print-architecture)") ||
  fail "musl-dev is not installed: which musl did the build take?"
rpm -qp --provides "$pkg" | grep -qx "bundled(musl) = $muslVersion" ||
  fail "no 'bundled(musl) = $muslVersion' among: $(rpm -qp --provides "$pkg")"
[ "$(query '%{DESCRIPTION}' | wc -l)" -ge 3 ] || fail "Description is too short:
$(query '%{DESCRIPTION}')"

# Nothing runs at install or removal, and nothing gains privileges: no
# scriptlet or trigger (which could setcap or chmod), no file capability.
[ -z "$(rpm -qp --scripts --triggers "$pkg")" ] || fail "scriptlets: $(rpm -qp --scripts --triggers "$pkg")"
caps=$(query '[%{FILECAPS}\n]' | grep -v '^$') || true
[ -z "$caps" ] || fail "file capabilities in the package: $caps"

# Every entry: octal mode, owner, flags (l: %license; d: documentation,
# which rpm makes of every manual page), path. The binary is exactly 0755,
# owned by root: no set-id bit.
got=$(query '[%{FILEMODES:octal} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILEFLAGS:fflags}- %{FILENAMES}\n]' |
  LC_ALL=C sort -k4)
expected="100755 root:root - /usr/bin/quorvale
100644 root:root - /usr/share/applications/quorvale.desktop
100644 root:root - /usr/share/icons/hicolor/scalable/apps/quorvale.svg
40755 root:root - /usr/share/licenses/quorvale
100644 root:root l- /usr/share/licenses/quorvale/COPYRIGHT.musl
100644 root:root l- /usr/share/licenses/quorvale/LICENSE
100644 root:root d- /usr/share/man/man1/quorvale.1.gz
100644 root:root - /usr/share/metainfo/com.quorvale.launcher.metainfo.xml"
[ "$got" = "$expected" ] || fail "package files differ:
$got"

# Installed: the same files with the same modes, and no capability on any.
# rpm -i keeps its database inside the scratch root.
root=$scratch/root
mkdir "$root"
if [ "$(id -u)" = 0 ]; then
  rpm --root "$root" --initdb || fail "rpm --initdb in $root failed"
  rpm --root "$root" -i --nodeps "$pkg" 2>"$scratch/rpm.err" ||
    fail "rpm -i --root failed: $(cat "$scratch/rpm.err")"
  owners=$(find "$root/usr" ! -user root -o ! -group root)
  [ -z "$owners" ] || fail "installed but not root:root: $owners"
else
  (cd "$root" && rpm2cpio "$pkg" | cpio -idm --quiet) || fail "rpm2cpio | cpio failed"
fi
installed=$(cd "$root" && find usr ! -type d -printf '%m %p\n' | LC_ALL=C sort -k2)
[ "$installed" = "755 usr/bin/quorvale
644 usr/share/applications/quorvale.desktop
644 usr/share/icons/hicolor/scalable/apps/quorvale.svg
644 usr/share/licenses/quorvale/COPYRIGHT.musl
644 usr/share/licenses/quorvale/LICENSE
644 usr/share/man/man1/quorvale.1.gz
644 usr/share/metainfo/com.quorvale.launcher.metainfo.xml" ] || fail "installed files differ:
$installed"
caps=$(getcap -r "$root/usr") || fail "getcap -r failed"
[ -z "$caps" ] || fail "installed files carry capabilities: $caps"
gzip -t "$root/usr/share/man/man1/quorvale.1.gz" || fail "the manual is not gzip"
cmp "$root/usr/share/licenses/quorvale/COPYRIGHT.musl" \
  "$(dpkg-query -L "musl-dev:$(dpkg --print-architecture)" | grep '/copyright$')" ||
  fail "COPYRIGHT.musl is not musl-dev's copyright file"

binary=$root/usr/bin/quorvale
noPrivileges "$binary"
checkOpensWithRecorder "$binary" "$url"
# No opener anywhere on PATH: the banner, then one line on standard error.
checkNoOpener "$binary" "$url"
# Static: with only descriptors 0, 1 and 2 allowed it still starts.
status=0
env -i PATH="$scratch/recorder/bin" "$(command -v prlimit)" --nofile=3 "$binary" \
  >/dev/null 2>"$scratch/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$scratch/err")" = "error: open /dev/null: too many open files" ] ||
  fail "with 3 descriptors: status $status, stderr: $(cat "$scratch/err")"

rpmlintClean "$pkg" "$rpmlintrc" "$scratch/rpmlint.log"
echo "package ok: $(basename "$pkg")"
