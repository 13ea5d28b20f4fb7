#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Cross-built RPMs against the native one: each carries rpm's name for its
# Debian architecture, holds a binary for that machine (ELF class, byte
# order, machine; for ARM the CPU level and float ABI too) that runs under
# its qemu, and is otherwise the same package (files, modes, owners, flags,
# Recommends, Requires), rpmlint clean with the project's filters.
# Where musl-dev:ARCH is installed the binary holds that musl: the RPM
# provides bundled(musl) at its upstream version and carries its notice.
# Elsewhere (riscv64) the binary is linked dynamically against glibc: the
# RPM requires the C library instead, has no notice, and the filters for the
# static binary are left out (rpmlint reports a filter that matches nothing).
# Usage: cross-rpm.sh RPMLINTRC NATIVE_RPM DEBIAN_ARCH:RPM...
set -eu
. "$(dirname "$0")/lib.sh"
need rpm rpm
need rpm2cpio rpm
need cpio cpio
need rpmlint rpmlint
need readelf binutils
need dpkg-query dpkg
architectures=$(dirname "$0")/../../tools/architectures.sh
rpmlintrc=$1 native=$2
shift 2

listing() {
  rpm -qp --qf '[%{FILEMODES:octal} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILEFLAGS:fflags}- %{FILENAMES}\n]' "$1"
}

checkPackage() {
  local debianArch=${1%%:*} pkg=${1#*:}
  # rpm's architecture, the ELF header readelf shows (for ARM the CPU level
  # and float ABI too), qemu-user: from the table.
  local rpmArch elf arm emulator qemu=()
  rpmArch=$("$architectures" get "$debianArch" rpm) && elf=$("$architectures" get "$debianArch" elf) &&
    arm=$("$architectures" get "$debianArch" arm) && emulator=$("$architectures" emulator "$debianArch") ||
    fail "no row or no emulator for $debianArch (above)"
  mapfile -t qemu <<<"$emulator"

  local tag
  tag=$(rpm -qp --qf '%{ARCH}' "$pkg")
  [ "$tag" = "$rpmArch" ] || fail "$pkg: arch $tag, want $rpmArch for Debian's $debianArch"
  [ "$(basename "$pkg")" = "$(rpm -qp --qf '%{NAME}-%{VERSION}-%{RELEASE}' "$native").$rpmArch.rpm" ] ||
    fail "$pkg is not named as the native package for $rpmArch"
  local nativeListing muslVersion filters=$rpmlintrc
  nativeListing=$(listing "$native")
  if muslVersion=$(dpkg-query -W -f='${source:Upstream-Version}' "musl-dev:$debianArch" 2>/dev/null); then
    rpm -qp --provides "$pkg" | grep -qx "bundled(musl) = $muslVersion" ||
      fail "$pkg: no 'bundled(musl) = $muslVersion' among: $(rpm -qp --provides "$pkg")"
    [ "$(rpm -qp --requires "$pkg")" = "$(rpm -qp --requires "$native")" ] || fail "Requires differ"
  else
    ! rpm -qp --provides "$pkg" | grep bundled || fail "$pkg: a bundled library in a dynamic build"
    rpm -qp --requires "$pkg" | grep -q '^libc\.so\.6(GLIBC_' || fail "$pkg: no C library required"
    nativeListing=$(grep -v '/COPYRIGHT\.musl$' <<<"$nativeListing")
    filters=$scratch/rpmlintrc.dynamic
    grep -v -e statically-linked-binary -e position-independent-executable-suggested "$rpmlintrc" >"$filters"
  fi
  [ "$(listing "$pkg")" = "$nativeListing" ] || fail "files differ from the native package:
$(diff <(echo "$nativeListing") <(listing "$pkg"))"
  [ "$(rpm -qp --recommends "$pkg")" = "$(rpm -qp --recommends "$native")" ] || fail "Recommends differ"

  rm -rf "$scratch/root"
  mkdir "$scratch/root"
  rpm2cpio "$pkg" | (cd "$scratch/root" && cpio -idm --quiet) || fail "rpm2cpio | cpio $pkg failed"
  local binary=$scratch/root/usr/bin/quorvale header
  header=$(readelf -h "$binary" | awk -F': *' '
    /Class:/ {c = $2} /Data:/ {split($2, d, ", "); o = d[2]} /Machine:/ {m = $2}
    END {sub(/ endian/, "", o); print c, o, m}')
  [[ "$header" == "$elf"* ]] || fail "$pkg: the binary is $header, want $elf"
  if [ -n "$arm" ]; then
    local attributes
    attributes=$(readelf -A "$binary" | awk -F': *' '/Tag_CPU_arch:/ {a = $2} /Tag_ABI_VFP_args:/ {v = $2}
      END {print a, (v == "" ? "AAPCS" : v)}')
    [ "$attributes" = "$arm" ] || fail "$pkg: ARM attributes $attributes, want $arm"
  fi
  checkNoOpener "$binary" https://quorvale.com "${qemu[@]}"
  if [ -n "$muslVersion" ]; then
    cmp "$scratch/root/usr/share/licenses/quorvale/COPYRIGHT.musl" \
      "$(dpkg-query -L "musl-dev:$debianArch" | grep '/copyright$')" || fail "COPYRIGHT.musl is not musl-dev:$debianArch's"
  fi

  rpmlintClean "$pkg" "$filters" "$scratch/rpmlint.log" >/dev/null
  echo "package ok: $(basename "$pkg") ($rpmArch, $header)"
}

[ $# -gt 0 ] || fail "no package to check"
for pair in "$@"; do
  checkPackage "$pair"
done
