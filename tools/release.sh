#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Makes a release of the commit checked out here: the source tarball, its
# SPDX document and, with --packages, the .deb and the RPM built from that
# tarball; then SHA256SUMS over all of them and, when MINISIGN_KEY names an
# unencrypted minisign secret key, its signature SHA256SUMS.minisig.
# The tarball is the same byte for byte from any clone of the commit: git
# archive stamps every member with the commit's time and root's ownership,
# the modes come from git alone, and gzip -n stores no name or time.
# Usage: tools/release.sh [--packages] OUTDIR   (OUTDIR: new or empty)
set -eu -o pipefail

die() {
  echo "release.sh: $*" >&2
  exit 1
}

packages=0
if [ "${1:-}" = --packages ]; then
  packages=1
  shift
fi
[ $# = 1 ] || {
  echo "usage: $0 [--packages] OUTDIR" >&2
  exit 2
}
out=$1
for tool in git gzip tar sha256sum reuse dpkg-query; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found"
done
if [ -n "${MINISIGN_KEY:-}" ]; then
  command -v minisign >/dev/null 2>&1 || die "MINISIGN_KEY is set but minisign is not installed"
  [ -f "$MINISIGN_KEY" ] || die "MINISIGN_KEY: no file $MINISIGN_KEY"
  MINISIGN_KEY=$(realpath "$MINISIGN_KEY")
fi

src=$(cd "$(dirname "$0")/.." && pwd -P)
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) || die "$src is not a git checkout"
[ "$(realpath "$top")" = "$src" ] || die "$src is not the top of a git checkout"
# What is released is the commit: changes not committed would be left out unseen.
git -C "$src" diff --quiet HEAD -- || die "uncommitted changes in $src: commit them first"
commit=$(git -C "$src" rev-parse HEAD)
commitTime=$(git -C "$src" log -1 --format=%ct "$commit")
version=$(git -C "$src" show "$commit:VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "VERSION at $commit is '$version'"
name=quorvale-$version

mkdir -p -- "$out"
out=$(cd "$out" && pwd -P)
[ -z "$(ls -A "$out")" ] || die "$out is not empty"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
written=()

# The source tarball. The settings a user's git configuration could change
# (the mode mask, line-end conversion) are fixed here.
git -C "$src" -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf \
  archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$out/$name.tar.gz"
written+=("$name.tar.gz")
tar -xzf "$out/$name.tar.gz" -C "$work"

# The SPDX document: the files and their licences as reuse reads them from
# the unpacked tarball, then the package and the C library it links
# statically, whose version is that of the installed package. Its own
# name, namespace and date come from the commit, so it too is the same
# from every clone.
arch=$(dpkg --print-architecture)
muslPackage=musl-dev:$arch
muslDebian=$(dpkg-query -W -f '${Version}' "$muslPackage" 2>/dev/null) ||
  die "$muslPackage is not installed: the launcher is linked against it (apt-get install musl-tools)"
muslVersion=${muslDebian#*:}
muslVersion=${muslVersion%-*}
created=$(date -u -d "@$commitTime" +%Y-%m-%dT%H:%M:%SZ)
tarSum=$(sha256sum <"$out/$name.tar.gz" | cut -d' ' -f1)
(cd "$work/$name" && reuse spdx 2>"$work/reuse.log") >"$work/files.spdx" ||
  die "reuse spdx failed: $(cat "$work/reuse.log")"
{
  sed -e "s|^DocumentName: .*|DocumentName: $name|" \
    -e "s|^DocumentNamespace: .*|DocumentNamespace: https://quorvale.com/spdx/$name-$commit|" \
    -e "s|^Creator: Person: .*|Creator: Organization: Quorvale developers|" \
    -e "/^Creator: Organization: Anonymous/d" \
    -e "s|^Created: .*|Created: $created|" "$work/files.spdx"
  cat <<PACKAGES

PackageName: quorvale
SPDXID: SPDXRef-Package-quorvale
PackageVersion: $version
PackageFileName: $name.tar.gz
PackageSupplier: Organization: Quorvale developers
PackageDownloadLocation: NOASSERTION
FilesAnalyzed: false
PackageChecksum: SHA256: $tarSum
PackageLicenseConcluded: MIT
PackageLicenseDeclared: MIT
PackageCopyrightText: 2026 Quorvale developers
PackageComment: <text>Source of commit $commit. Its binary is linked statically against musl.</text>

PackageName: musl
SPDXID: SPDXRef-Package-musl
PackageVersion: $muslVersion
PackageSupplier: Organization: Debian
PackageDownloadLocation: https://musl.libc.org/releases/musl-$muslVersion.tar.gz
FilesAnalyzed: false
PackageLicenseConcluded: MIT
PackageLicenseDeclared: MIT
PackageCopyrightText: NOASSERTION
PackageComment: <text>The C library, linked statically into the quorvale binary: Debian's $muslPackage $muslDebian.</text>

Relationship: SPDXRef-DOCUMENT DESCRIBES SPDXRef-Package-quorvale
Relationship: SPDXRef-Package-quorvale STATIC_LINK SPDXRef-Package-musl
PACKAGES
} >"$out/$name.spdx"
written+=("$name.spdx")

# The packages, from the unpacked tarball as a distribution would build
# them, stamped with the commit's time like packages built from a clone.
if [ "$packages" = 1 ]; then
  build=$work/build
  (
    export SOURCE_DATE_EPOCH=$commitTime
    cmake -S "$work/$name" -B "$build" -DBUILD_TESTING=OFF -DQUORVALE_LIBC=musl &&
      cmake --build "$build" &&
      cd "$build" && cpack -G DEB && cpack -G RPM -B "$work/rpm"
  ) >"$work/packages.log" 2>&1 || die "building the packages failed:
$(tail -n 40 "$work/packages.log")"
  for package in "$build"/quorvale_*.deb "$work/rpm"/quorvale-*.rpm; do
    [ -f "$package" ] || die "no package made: $package"
    cp -- "$package" "$out/"
    written+=("$(basename "$package")")
  done
fi

(cd "$out" && sha256sum -- "${written[@]}") >"$out/SHA256SUMS"
if [ -n "${MINISIGN_KEY:-}" ]; then
  minisign -S -s "$MINISIGN_KEY" -m "$out/SHA256SUMS" -x "$out/SHA256SUMS.minisig" \
    -c "signature of the checksums of quorvale $version" -t "quorvale $version, commit $commit" \
    </dev/null >/dev/null || die "minisign could not sign with $MINISIGN_KEY (an encrypted key?)"
fi
echo "release $version of $commit in $out:"
(cd "$out" && ls -l)
