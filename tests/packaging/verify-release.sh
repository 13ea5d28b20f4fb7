#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# A release as a user receives it. tools/release.sh run in two clones of the
# commit gives the same release: the first clean, the second a hostile
# releaser's (a longer path, other file times, umask 077, git attributes
# that would turn line ends to CRLF and drop docs/ from the archive, a git
# configuration that asks for CRLF and another tar umask, GZIP, a Debug
# build type and flags in the environment, another time zone and locale).
# Both give the same SHA256SUMS, but for the line of the OpenPGP signature
# (which holds the time it was made); the tarball holds exactly the commit's
# files (names, modes, bytes: git ls-tree and git cat-file of the commit)
# with its time, and each package names the musl it was built with. A run
# that fails (an encrypted key, a TMPDIR with a space, a key missing)
# leaves no OUTDIR.
# SHA256SUMS covers what was written and checks; signed with throw-away keys,
# minisign verifies it and gpgv the tarball's OpenPGP signature with the
# public keys, not with other keys, and a changed byte in the tarball fails
# every check (sha256sum -c; minisign once SHA256SUMS is made to match;
# gpgv). uscan, with the Debian recipe's watch file pointed at a loopback
# HTTP copy of the release and the public key as
# debian/upstream/signing-key.asc, downloads and verifies the tarball, and
# refuses a changed one. The key is never on a command line and leaves
# nothing behind. The launcher builds from the unpacked tarball, with no
# .git, and runs.
# Usage: verify-release.sh CMAKE SOURCE_DIR URL   (run under packaging_reap)
set -eu
. "$(dirname "$0")/lib.sh"
need git git
need minisign minisign
need reuse reuse
need rpmbuild rpm
need gpgv gpgv
need uscan devscripts
need python3 python3
cmake=$1 src=$2 url=$3

needGitCheckout "$src"
commit=$(git -C "$src" rev-parse HEAD)
commitTime=$(git -C "$src" log -1 --format=%ct HEAD)
version=$(git -C "$src" show HEAD:VERSION)
name=quorvale-$version

# Everything the releases write goes under the scratch directory.
mkdir "$scratch/tmp"
export TMPDIR=$scratch/tmp
minisign -G -W -p "$scratch/key.pub" -s "$scratch/key.sec" >/dev/null || fail "minisign -G failed"
fingerprint=$(throwawayOpenpgpKey "$scratch/pgp")
clone() {  # DIR
  git clone -q --no-hardlinks "$src" "$1" || fail "git clone $src failed"
  git -C "$1" checkout -q "$commit" || fail "$commit is not in the clone"
}

# The clean run signs, with gpg behind a wrapper that records every
# command line it is given: none may hold the key.
mkdir "$scratch/wrap"
realGpg=$(command -v gpg)
cat >"$scratch/wrap/gpg" <<WRAPPER
#!/bin/sh
printf '%s\n' "\$*" >>"$scratch/gpg-argv"
exec "$realGpg" "\$@"
WRAPPER
chmod 755 "$scratch/wrap/gpg"
clone "$scratch/a"
(cd "$scratch/a" && PATH=$scratch/wrap:$PATH MINISIGN_KEY=$scratch/key.sec OPENPGP_KEY=$scratch/pgp/secret.asc \
  tools/release.sh --packages "$scratch/out") >"$scratch/a.log" 2>&1 ||
  fail "release.sh failed: $(tail -n 40 "$scratch/a.log")"
[ -s "$scratch/gpg-argv" ] || fail "release.sh signed without running gpg"
keyLines=$(grep -v -e '^-----' -e '^$' "$scratch/pgp/secret.asc")
! grep -qF -e "$keyLines" "$scratch/gpg-argv" || fail "a gpg command line held the secret key"
[ -z "$(ls -A "$TMPDIR")" ] || fail "release.sh left in TMPDIR: $(ls -A "$TMPDIR")"
! pgrep -f "$TMPDIR" >/dev/null || fail "release.sh left running: $(pgrep -af "$TMPDIR")"
sleep 1

# The hostile releaser: the git configuration's own attributes file, and
# the clone's .git/info/attributes.
hostile=$scratch/hostile
mkdir "$hostile"
printf '* text eol=crlf\n*.cmake export-ignore\n' >"$hostile/attributes"
cat >"$hostile/.gitconfig" <<CONFIG
[core]
	autocrlf = true
	attributesFile = $hostile/attributes
[tar]
	umask = 0077
CONFIG
(
  umask 077
  clone "$scratch/b at/a longer path"
  printf '* text eol=crlf\ndocs/* export-ignore\n' >"$scratch/b at/a longer path/.git/info/attributes"
  find "$scratch/b at" -exec touch -h -d '2001-02-03 04:05:06' {} +
  cd "$scratch/b at/a longer path" &&
    env MINISIGN_KEY="$scratch/key.sec" OPENPGP_KEY="$scratch/pgp/secret.asc" HOME="$hostile" GZIP=--rsyncable TZ=Pacific/Auckland \
      LC_ALL=C CMAKE_BUILD_TYPE=Debug CXXFLAGS='-O0 -g' CFLAGS=-O0 LDFLAGS=-Wl,--no-as-needed \
      CMAKE_GENERATOR=Ninja CMAKE_BUILD_PARALLEL_LEVEL=1 tools/release.sh --packages "$scratch/out-b"
) >"$scratch/b.log" 2>&1 || fail "release.sh in the second clone failed: $(tail -n 40 "$scratch/b.log")"
echo "SHA256SUMS of the clean run (signed):"
cat "$scratch/out/SHA256SUMS"
echo "SHA256SUMS of the hostile releaser's run (the same keys):"
cat "$scratch/out-b/SHA256SUMS"
# The OpenPGP signatures differ in the time they were made, and so in
# their checksums' line; every other line is the same.
diff <(grep -v "  $name\.tar\.gz\.asc\$" "$scratch/out/SHA256SUMS") \
  <(grep -v "  $name\.tar\.gz\.asc\$" "$scratch/out-b/SHA256SUMS") >&2 ||
  fail "the hostile releaser's SHA256SUMS differ from the clean run's (beyond the signature's line)"
[ "$(wc -l <"$scratch/out-b/SHA256SUMS")" = "$(wc -l <"$scratch/out/SHA256SUMS")" ] ||
  fail "the hostile releaser's SHA256SUMS list other files"
minisign -Vqm "$scratch/out-b/SHA256SUMS" -p "$scratch/key.pub" || fail "the hostile releaser's SHA256SUMS.minisig does not verify"

tarball=$scratch/out/$name.tar.gz
cmp "$tarball" "$scratch/out-b/$name.tar.gz" || fail "the two clones give different tarballs"
stamp=$(TZ=UTC date -d "@$commitTime" '+%Y-%m-%d %H:%M:%S')
others=$(TZ=UTC tar -tvzf "$tarball" --full-time | grep -vE "^[-dl][rwx-]{9} root/root .* $stamp $name/") || true
[ -z "$others" ] || fail "members not root's, not stamped $stamp or not under $name/:
$others"
echo "tarball $(sha256sum <"$tarball" | cut -d' ' -f1) from both clones, members stamped $stamp"

# The tarball is the commit: the same paths, each file with the commit's
# mode (0644 or 0755) and bytes, read here with git cat-file from the
# checkout under test, not the way release.sh compares them.
mkdir "$scratch/members"
tar -xpzf "$tarball" -C "$scratch/members"
commitTree=$scratch/members/$name
listed=0
while IFS=$'\t' read -r meta path; do
  read -r mode type blob <<<"$meta"
  [ "$type" = blob ] || fail "the commit holds a $type at $path: not covered here"
  file=$commitTree/$path
  case $mode in
    100644) [ -f "$file" ] && [ ! -L "$file" ] && [ "$(stat -c %a "$file")" = 644 ] ;;
    100755) [ -f "$file" ] && [ ! -L "$file" ] && [ "$(stat -c %a "$file")" = 755 ] ;;
    120000) [ -L "$file" ] && [ "$(readlink "$file")" = "$(git -C "$src" cat-file blob "$blob")" ] ;;
    *) false ;;
  esac || fail "$path: not a file of mode $mode in the tarball"
  [ "$mode" = 120000 ] || git -C "$src" cat-file blob "$blob" | cmp -s - "$file" ||
    fail "$path: the tarball's bytes are not the commit's"
  listed=$((listed + 1))
done < <(git -C "$src" -c core.quotePath=false ls-tree -r --full-tree "$commit")
inTarball=$(find "$commitTree" ! -type d | wc -l)
[ "$inTarball" = "$listed" ] || fail "the tarball holds $inTarball files, the commit $listed"
others=$(find "$commitTree" -type d ! -perm 0755) || true
[ -z "$others" ] || fail "directories not 0755 in the tarball: $others"
echo "tarball: the commit's $listed files, modes and bytes"

# A run that fails leaves no OUTDIR, nothing half-made beside it and
# nothing in TMPDIR, and says why: an encrypted minisign key (the last
# step) with a relative TMPDIR, an OpenPGP key with a passphrase, a TMPDIR
# with a space for the packages; a key missing, which would make a release
# that lacks its signature, or one with --unsigned.
printf 'pass\npass\n' | minisign -G -p "$scratch/enc.pub" -s "$scratch/enc.sec" >/dev/null 2>&1 ||
  fail "minisign -G with a passphrase failed"
mkdir -m 0700 "$scratch/pgp-enc"
gpg --homedir "$scratch/pgp-enc" --batch --quiet --passphrase pass --quick-gen-key 'Encrypted <e@quorvale.invalid>' \
  ed25519 sign never >/dev/null 2>&1 &&
  gpg --homedir "$scratch/pgp-enc" --batch --pinentry-mode loopback --passphrase pass --armor \
    --export-secret-keys >"$scratch/pgp-enc.asc" 2>/dev/null || fail "gpg could not make a key with a passphrase"
stopGpgAgent "$scratch/pgp-enc"
mkdir "$scratch/a/relative-tmp" "$scratch/tmp with space" "$scratch/failed"
good="MINISIGN_KEY=$scratch/key.sec;OPENPGP_KEY=$scratch/pgp/secret.asc"
while IFS='|' read -r what tmp options keys says; do
  status=0
  IFS=';' read -ra keys <<<"$keys"
  (cd "$scratch/a" && env -u MINISIGN_KEY -u OPENPGP_KEY TMPDIR="$tmp" "${keys[@]}" \
    tools/release.sh $options "$scratch/failed/out") </dev/null >"$scratch/failed.log" 2>&1 || status=$?
  [ "$status" != 0 ] || fail "$what: release.sh succeeds"
  [ -z "$(ls -A "$scratch/failed")" ] || fail "$what: release.sh exits $status and leaves $(ls -A "$scratch/failed")"
  leftover=$(find "$scratch/a/relative-tmp" "$scratch/tmp with space" "$TMPDIR" -mindepth 1) || true
  [ -z "$leftover" ] || fail "$what: release.sh leaves $leftover"
  grep -qF -- "release.sh: $says" "$scratch/failed.log" || fail "$what: release.sh does not say '$says': $(cat "$scratch/failed.log")"
  echo "$what: status $status, no OUTDIR: $(tail -n 1 "$scratch/failed.log")"
done <<CASES
an encrypted minisign key, a relative TMPDIR|relative-tmp||MINISIGN_KEY=$scratch/enc.sec;OPENPGP_KEY=$scratch/pgp/secret.asc|minisign could not sign
an OpenPGP key with a passphrase|$TMPDIR||MINISIGN_KEY=$scratch/key.sec;OPENPGP_KEY=$scratch/pgp-enc.asc|gpg could not sign
a TMPDIR with a space, --packages|$scratch/tmp with space|--packages|$good|rpmbuild cannot build under
no OPENPGP_KEY|$TMPDIR||MINISIGN_KEY=$scratch/key.sec|OPENPGP_KEY is not set
no MINISIGN_KEY|$TMPDIR||OPENPGP_KEY=$scratch/pgp/secret.asc|MINISIGN_KEY is not set
--unsigned, and a key|$TMPDIR|--unsigned|OPENPGP_KEY=$scratch/pgp/secret.asc|--unsigned, but
CASES

# SHA256SUMS names exactly the other files written, the signature aside.
listed=$(cut -d' ' -f3 "$scratch/out/SHA256SUMS" | LC_ALL=C sort)
present=$(find "$scratch/out" -mindepth 1 -printf '%P\n' | grep -vxE 'SHA256SUMS(\.minisig)?' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS lists:
$listed
the release holds:
$present"
for want in "$name.tar.gz" "$name.tar.gz.asc" "$name.spdx" PKGBUILD "quorvale_${version}_.*\.deb" \
  "quorvale-$version-1\..*\.rpm"; do
  grep -qxE "$want" <<<"$listed" || fail "SHA256SUMS does not cover $want"
done
(cd "$scratch/out" && sha256sum -c SHA256SUMS) || fail "sha256sum -c fails on the release as written"
minisign -Vm "$scratch/out/SHA256SUMS" -p "$scratch/key.pub" || fail "the signature does not verify"
minisign -G -W -p "$scratch/other.pub" -s "$scratch/other.sec" >/dev/null || fail "minisign -G failed"
! minisign -Vm "$scratch/out/SHA256SUMS" -p "$scratch/other.pub" >/dev/null 2>&1 ||
  fail "the signature verifies with another key"

# The OpenPGP signature: gpgv accepts it with the public key, not with
# another key.
gpgv --keyring "$scratch/pgp/public.gpg" "$scratch/out/$name.tar.gz.asc" "$tarball" 2>"$scratch/gpgv.log" ||
  fail "gpgv does not accept the signature: $(cat "$scratch/gpgv.log")"
echo "gpgv on the release:"
cat "$scratch/gpgv.log"
otherKey=$(throwawayOpenpgpKey "$scratch/pgp-other")
[ "$otherKey" != "$fingerprint" ] || fail "two throw-away keys are one"
! gpgv --keyring "$scratch/pgp-other/public.gpg" "$scratch/out/$name.tar.gz.asc" "$tarball" >/dev/null 2>&1 ||
  fail "gpgv accepts the signature with another key"
# The PKGBUILD beside the tarball: the tarball's checksum and the key.
grep -qx "sha256sums=('$(sha256sum <"$tarball" | cut -d' ' -f1)' 'SKIP')" "$scratch/out/PKGBUILD" ||
  fail "the PKGBUILD does not carry the tarball's checksum: $(grep sha256sums "$scratch/out/PKGBUILD")"
grep -qx "validpgpkeys=('$fingerprint')" "$scratch/out/PKGBUILD" ||
  fail "the PKGBUILD does not name the signing key: $(grep validpgpkeys "$scratch/out/PKGBUILD")"
grep -qF 'source=("https://quorvale.com/releases/$pkgname-$pkgver.tar.gz"{,.asc})' "$scratch/out/PKGBUILD" ||
  fail "the PKGBUILD does not fetch the tarball and its signature"

# One byte of the tarball changed: the checksums catch it; checksums made to
# match the change: the signature catches that; gpgv catches it too.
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
status=0
gpgv --keyring "$scratch/pgp/public.gpg" "$scratch/tampered/$name.tar.gz.asc" "$bad" 2>"$scratch/gpgv-bad.log" || status=$?
[ "$status" != 0 ] && grep -q 'BAD signature' "$scratch/gpgv-bad.log" ||
  fail "gpgv on a changed tarball: status $status, $(cat "$scratch/gpgv-bad.log")"
echo "gpgv on a changed tarball: status $status"
cat "$scratch/gpgv-bad.log"

# uscan, as a Debian packager runs it: the recipe's watch file with the
# release's address pointed at a copy served on the loopback, the public
# key as debian/upstream/signing-key.asc. It downloads the tarball and its
# signature, checks it, and refuses a changed tarball. The server is
# stopped when this part ends, however it ends.
uscanRun() {  # RELEASE-DIR LOG: status of uscan on a copy of the release served
  local www=$scratch/www port=
  rm -rf "$www" "$scratch/uscan"
  mkdir -p "$www" "$scratch/uscan/dl" "$scratch/uscan/home" "$scratch/uscan/src/debian/upstream"
  cp -r "$1" "$www/releases"
  tar -xzf "$tarball" -C "$scratch/uscan" "$name/packaging/debian/changelog" "$name/packaging/debian/watch"
  # The packaging of the release before (0.0.0, so that this one is new),
  # in the format a distribution's packaging has.
  sed '1s/^quorvale ([^)]*)/quorvale (0.0.0-1)/' "$scratch/uscan/$name/packaging/debian/changelog" \
    >"$scratch/uscan/src/debian/changelog"
  mkdir "$scratch/uscan/src/debian/source"
  echo '3.0 (quilt)' >"$scratch/uscan/src/debian/source/format"
  cp "$scratch/pgp/public.asc" "$scratch/uscan/src/debian/upstream/signing-key.asc"
  (
    python3 -u -m http.server --bind 127.0.0.1 --directory "$www" 0 >"$scratch/http.log" 2>&1 &
    server=$!
    # (exit with uscan's status, not the killed server's)
    trap 'status=$?; kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; exit "$status"' EXIT
    for _ in $(seq 100); do
      port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$scratch/http.log")
      [ -z "$port" ] || break
      sleep 0.1
    done
    [ -n "$port" ] || fail "the HTTP server did not start: $(cat "$scratch/http.log")"
    sed "s|https://quorvale.com/releases/|http://127.0.0.1:$port/releases/|" \
      "$scratch/uscan/$name/packaging/debian/watch" >"$scratch/uscan/src/debian/watch"
    grep -q "http://127.0.0.1:$port/releases/" "$scratch/uscan/src/debian/watch" || fail "the watch file names no release address"
    cd "$scratch/uscan/src" &&
      env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY HOME="$scratch/uscan/home" \
        uscan --no-conf --verbose --destdir "$scratch/uscan/dl" >"$2" 2>&1
  )
}
uscanRun "$scratch/out" "$scratch/uscan-good.log" || fail "uscan fails on the release: $(tail -n 20 "$scratch/uscan-good.log")"
grep -q 'Good signature' "$scratch/uscan-good.log" || fail "uscan did not check the signature: $(cat "$scratch/uscan-good.log")"
cmp "$scratch/uscan/dl/$name.tar.gz" "$tarball" || fail "uscan downloaded another tarball"
echo "uscan on the release:"
grep -E 'Good signature|gpgv|Successfully|Verifying|Newest|orig' "$scratch/uscan-good.log"
status=0
uscanRun "$scratch/tampered" "$scratch/uscan-bad.log" || status=$?
[ "$status" != 0 ] && grep -q 'BAD signature' "$scratch/uscan-bad.log" ||
  fail "uscan on a changed tarball: status $status, $(tail -n 20 "$scratch/uscan-bad.log")"
echo "uscan on a changed tarball: status $status"
grep -E 'BAD signature|die|gpgv|Verifying' "$scratch/uscan-bad.log"

# The SPDX document: every file of the tarball with the licence it carries,
# no file without one, and musl. reuse leaves out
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
# musl: the source's document names it without a version, which only a
# package can know; each package names the musl installed when it was built.
awk '/^PackageName: musl$/ { on = 1; next } /^PackageName: / { on = 0 } on && /^PackageVersion:/ { found = 1 }
  END { exit !found }' "$spdx" && fail "the SPDX document claims a musl version"
grep -qx 'PackageName: musl' "$spdx" || fail "the SPDX document does not name musl"
grep -qx 'Relationship: SPDXRef-Package-quorvale STATIC_LINK SPDXRef-Package-musl' "$spdx" ||
  fail "the SPDX document does not say that quorvale links musl statically"
muslPackage=musl-dev:$(dpkg --print-architecture)
muslSource=$(dpkg-query -W -f '${source:Package} (= ${source:Version})' "$muslPackage")
muslUpstream=$(dpkg-query -W -f '${source:Upstream-Version}' "$muslPackage")
deb=$(ls "$scratch/out"/quorvale_*.deb)
[ "$(dpkg-deb -f "$deb" Built-Using)" = "$muslSource" ] ||
  fail "the .deb's Built-Using is '$(dpkg-deb -f "$deb" Built-Using)', the installed musl $muslSource"
rpm -qp --provides "$scratch/out"/quorvale-*.rpm | grep -qxF "bundled(musl) = $muslUpstream" ||
  fail "the RPM does not provide bundled(musl) = $muslUpstream: $(rpm -qp --provides "$scratch/out"/quorvale-*.rpm)"
echo "musl: no version in the SPDX document; the .deb Built-Using: $muslSource, the RPM bundled(musl) = $muslUpstream"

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
echo "release ok: the hostile releaser's equals the clean one, checksums and signatures verify (minisign, gpgv, uscan), a changed byte fails them, failed runs leave nothing, the tarball builds and runs"
