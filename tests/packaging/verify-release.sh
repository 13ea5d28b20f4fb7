#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# A release as a user receives it. tools/release.sh run in two clones of the
# commit (other paths, umask and file times) gives the same tarball, its
# members stamped with the commit's time. SHA256SUMS covers what was written
# and checks; signed with a throw-away key it verifies with the public key,
# not with another key, and a changed byte in the tarball fails the check
# (sha256sum -c; minisign once SHA256SUMS is made to match). The SPDX
# document lists every file with its licence and the installed musl. The
# launcher builds from the unpacked tarball, with no .git, and runs.
# With --packages, the .deb and the RPM join SHA256SUMS.
# Usage: verify-release.sh CMAKE SOURCE_DIR URL   (run under packaging_reap)
set -eu
. "$(dirname "$0")/lib.sh"
need git git
need minisign minisign
need reuse reuse
need rpmbuild rpm
cmake=$1 src=$2 url=$3

git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || fail "$src is not a git checkout"
commit=$(git -C "$src" rev-parse HEAD)
commitTime=$(git -C "$src" log -1 --format=%ct HEAD)
version=$(git -C "$src" show HEAD:VERSION)
name=quorvale-$version

# The first clone signs and builds the packages; the second, made later
# under a longer path with another umask and older file times, does neither.
minisign -G -W -p "$scratch/key.pub" -s "$scratch/key.sec" >/dev/null || fail "minisign -G failed"
clone() {  # DIR
  git clone -q --no-hardlinks "$src" "$1" || fail "git clone $src failed"
  git -C "$1" checkout -q "$commit" || fail "$commit is not in the clone"
}
clone "$scratch/a"
(cd "$scratch/a" && MINISIGN_KEY=$scratch/key.sec tools/release.sh --packages "$scratch/out") \
  >"$scratch/a.log" 2>&1 || fail "release.sh failed: $(tail -n 40 "$scratch/a.log")"
sleep 1
(
  umask 077
  clone "$scratch/b at/a longer path"
  find "$scratch/b at" -exec touch -h -d '2001-02-03 04:05:06' {} +
  cd "$scratch/b at/a longer path" && env -u MINISIGN_KEY TZ=Pacific/Auckland tools/release.sh "$scratch/out-b"
) >"$scratch/b.log" 2>&1 || fail "release.sh in the second clone failed: $(tail -n 40 "$scratch/b.log")"

tarball=$scratch/out/$name.tar.gz
cmp "$tarball" "$scratch/out-b/$name.tar.gz" || fail "the two clones give different tarballs"
stamp=$(TZ=UTC date -d "@$commitTime" '+%Y-%m-%d %H:%M:%S')
others=$(TZ=UTC tar -tvzf "$tarball" --full-time | grep -vE "^[-dl][rwx-]{9} root/root .* $stamp $name/") || true
[ -z "$others" ] || fail "members not root's, not stamped $stamp or not under $name/:
$others"
[ ! -e "$scratch/out-b/SHA256SUMS.minisig" ] || fail "signed without MINISIGN_KEY"
echo "tarball $(sha256sum <"$tarball" | cut -d' ' -f1) from both clones, members stamped $stamp"

# SHA256SUMS names exactly the other files written, the signature aside.
listed=$(cut -d' ' -f3 "$scratch/out/SHA256SUMS" | LC_ALL=C sort)
present=$(find "$scratch/out" -mindepth 1 -printf '%P\n' | grep -vxE 'SHA256SUMS(\.minisig)?' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS lists:
$listed
the release holds:
$present"
for want in "$name.tar.gz" "$name.spdx" "quorvale_${version}_.*\.deb" "quorvale-$version-1\..*\.rpm"; do
  grep -qxE "$want" <<<"$listed" || fail "SHA256SUMS does not cover $want"
done
(cd "$scratch/out" && sha256sum -c SHA256SUMS) || fail "sha256sum -c fails on the release as written"
minisign -Vm "$scratch/out/SHA256SUMS" -p "$scratch/key.pub" || fail "the signature does not verify"
minisign -G -W -p "$scratch/other.pub" -s "$scratch/other.sec" >/dev/null || fail "minisign -G failed"
! minisign -Vm "$scratch/out/SHA256SUMS" -p "$scratch/other.pub" >/dev/null 2>&1 ||
  fail "the signature verifies with another key"

# One byte of the tarball changed: the checksums catch it; checksums made to
# match the change: the signature catches that.
cp -r "$scratch/out" "$scratch/tampered"
bad=$scratch/tampered/$name.tar.gz
size=$(stat -c %s "$bad")
printf '\x00' | dd of="$bad" bs=1 seek=$((size / 2)) conv=notrunc status=none
! cmp -s "$bad" "$tarball" || printf '\x01' | dd of="$bad" bs=1 seek=$((size / 2)) conv=notrunc status=none
! (cd "$scratch/tampered" && sha256sum -c --quiet SHA256SUMS) >"$scratch/sum.log" 2>&1 ||
  fail "sha256sum -c passes a changed tarball"
grep -q "^$name.tar.gz: FAILED" "$scratch/sum.log" || fail "sha256sum -c: $(cat "$scratch/sum.log")"
mapfile -t covered < <(cut -d' ' -f3 "$scratch/out/SHA256SUMS")
(cd "$scratch/tampered" && sha256sum -- "${covered[@]}" >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
! minisign -Vm "$scratch/tampered/SHA256SUMS" -p "$scratch/key.pub" >/dev/null 2>&1 ||
  fail "the signature verifies checksums of a changed tarball"

# The SPDX document: every file of the tarball with the licence it carries,
# no file without one, and the musl that is installed. reuse leaves out
# the licence texts, its own dep5 and empty files: there is no work in them.
spdx=$scratch/out/$name.spdx
files=$(mkdir "$scratch/listed" && tar -xzf "$tarball" -C "$scratch/listed" &&
  cd "$scratch/listed/$name" && find . -type f -size +0 | LC_ALL=C sort)
described=$(sed -n 's/^FileName: //p' "$spdx" | LC_ALL=C sort)
missing=$(LC_ALL=C comm -23 <(echo "$files") <(echo "$described") |
  grep -vxE '\./(LICENSE|LICENSES/.*|\.reuse/dep5)') || true
[ -z "$missing" ] || fail "files of the tarball not in the SPDX document:
$missing"
unlicensed=$(awk '/^FileName: / { if (file != "" && !lic) print file; file = $2; lic = 0 }
  /^LicenseInfoInFile: MIT$/ { lic = 1 }
  END { if (file != "" && !lic) print file }' "$spdx")
[ -z "$unlicensed" ] || fail "files without a licence in the SPDX document:
$unlicensed"
musl=$(dpkg-query -W -f '${Version}' "musl-dev:$(dpkg --print-architecture)")
musl=${musl#*:}
musl=${musl%-*}
grep -qx 'PackageName: musl' "$spdx" && grep -qx "PackageVersion: $musl" "$spdx" ||
  fail "the SPDX document does not name musl $musl"
grep -qx 'Relationship: SPDXRef-Package-quorvale STATIC_LINK SPDXRef-Package-musl' "$spdx" ||
  fail "the SPDX document does not say that quorvale links musl statically"

# Built from the unpacked tarball, as a distribution does: no .git, and
# nothing around it that git would take for a checkout.
mkdir "$scratch/unpacked"
tar -xzf "$tarball" -C "$scratch/unpacked"
tree=$scratch/unpacked/$name
[ ! -e "$tree/.git" ] || fail "the tarball holds .git"
! git -C "$tree" rev-parse --git-dir >/dev/null 2>&1 || fail "$tree is inside a git checkout"
("$cmake" -S "$tree" -B "$scratch/build" -DBUILD_TESTING=OFF && "$cmake" --build "$scratch/build") \
  >"$scratch/build.log" 2>&1 || fail "the tarball does not build: $(tail -n 40 "$scratch/build.log")"
checkOpensWithRecorder "$scratch/build/quorvale" "$url"
echo "release ok: checksums and signature verify, a changed byte fails them, the tarball builds and runs"
