#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# tools/release.sh signing with the keys and on the machines releasers
# have. Three OpenPGP key layouts: a primary key that signs; a primary
# that only certifies with a subkey that signs (what the distributions'
# key guides recommend); that key with its primary kept offline (only the
# subkey's secret in the file). Each is used under TMPDIRs of several
# lengths (the agent's socket names under the longest overflow a socket
# address: gpg takes 106 bytes at most) with and without /run/user/UID,
# where gpg puts its sockets when it exists. Each release runs in a mount
# and PID namespace with a fresh /tmp and /run: gpgv accepts its
# signature, whose primary key is the one the PKGBUILD names in
# validpgpkeys; the tarball is the same in every place; and the run leaves
# nothing in /tmp, TMPDIR or /run/user, and no process. makepkg
# --verifysource, as a packager runs it on the PKGBUILD published beside
# the tarball, passes on a signed release (checking the signature against
# validpgpkeys) and on an unsigned one (--unsigned: no signature, and a
# PKGBUILD that names none).
# Usage (as root): release-signing.sh SOURCE_DIR
# Skipped (lib.sh's skip, saying why) when SOURCE_DIR is not a git
# checkout, when not run as root, or without mount and PID namespaces.
set -eu
. "$(dirname "$0")/lib.sh"
src=$1
needGitCheckout "$src"
[ "$(id -u)" = 0 ] || skip "not root: the releases run in mount namespaces, makepkg as another user (nobody)"
need unshare util-linux
unshare --mount --pid --fork --mount-proc true 2>"$scratch/unshare.log" ||
  skip "no mount and PID namespace: $(cat "$scratch/unshare.log")"
need minisign minisign
need reuse reuse
need gpgv gpgv
need makepkg makepkg
need curl curl
need runuser util-linux
commit=$(git -C "$src" rev-parse HEAD)
version=$(git -C "$src" show HEAD:VERSION)
name=quorvale-$version
echo "$(gpg --version | head -n 1), $(minisign -v), $(makepkg --version | head -n 1)"

git clone -q --no-hardlinks "$src" "$scratch/clone" && git -C "$scratch/clone" checkout -q "$commit" ||
  fail "cloning $src failed"
minisign -G -W -p "$scratch/minisign.pub" -s "$scratch/minisign.sec" >/dev/null || fail "minisign -G failed"

# The key layouts, each in DIR: secret.asc (what OPENPGP_KEY names),
# public.gpg (the whole public key, as gpgv reads it) and signer (the
# fingerprint of the key or subkey that signs); the primary fingerprint is
# printed.
primaryFingerprint=$(throwawayOpenpgpKey "$scratch/key-primary")
echo "$primaryFingerprint" >"$scratch/key-primary/signer"
subkeyLayout() {  # DIR: a primary that only certifies, a subkey that signs
  local home=$1/gnupg status=0 primary
  mkdir -m 0700 "$1" "$home"
  gpg --homedir "$home" --batch --quiet --passphrase '' \
    --quick-gen-key 'Quorvale test release <test@quorvale.invalid>' ed25519 cert never >"$1/gpg.log" 2>&1 &&
    primary=$(gpg --homedir "$home" --batch --with-colons --list-keys 2>>"$1/gpg.log" | awk -F: '$1 == "fpr" { print $10; exit }') &&
    gpg --homedir "$home" --batch --quiet --passphrase '' --quick-add-key "$primary" ed25519 sign never \
      >>"$1/gpg.log" 2>&1 &&
    gpg --homedir "$home" --batch --armor --export-secret-keys >"$1/secret.asc" 2>>"$1/gpg.log" &&
    gpg --homedir "$home" --batch --armor --export-secret-subkeys >"$1/offline.asc" 2>>"$1/gpg.log" &&
    gpg --homedir "$home" --batch --export >"$1/public.gpg" 2>>"$1/gpg.log" &&
    gpg --homedir "$home" --batch --armor --export >"$1/public.asc" 2>>"$1/gpg.log" &&
    gpg --homedir "$home" --batch --with-colons --list-keys 2>>"$1/gpg.log" |
    awk -F: '$1 == "sub" { subkey = 1 } $1 == "fpr" && subkey { print $10; exit }' >"$1/signer" || status=$?
  stopGpgAgent "$home"
  [ "$status" = 0 ] && [ -s "$1/signer" ] || fail "gpg could not make a key with a signing subkey: $(cat "$1/gpg.log")"
  echo "$primary"
}
subkeyFingerprint=$(subkeyLayout "$scratch/key-subkey")
# The same key with its primary offline: only the subkey's secret.
mkdir "$scratch/key-offline"
cp "$scratch/key-subkey/offline.asc" "$scratch/key-offline/secret.asc"
cp "$scratch/key-subkey/public.gpg" "$scratch/key-subkey/signer" "$scratch/key-offline/"
[ "$(cat "$scratch/key-subkey/signer")" != "$subkeyFingerprint" ] || fail "the subkey is the primary"

# A TMPDIR of exactly LENGTH bytes under the namespace's /tmp.
tmpOf() {  # LENGTH
  local dir=/tmp/
  while [ "${#dir}" -lt "$1" ]; do dir+=x; done
  echo "$dir"
}
# The keyring's sockets are TMPDIR plus 50 bytes today: 56 and 57 put the
# longest name at the most gpg takes (106 bytes) and one past it; 200 puts
# even TMPDIR/S.gpg-agent past it.
places="short|/tmp/t|absent
at the limit|$(tmpOf 56)|absent
one past it|$(tmpOf 57)|absent
long|$(tmpOf 200)|absent
short|/tmp/t|present
long|$(tmpOf 200)|present"

# release DIR TMPDIR RUNUSER COMMAND...: COMMAND (tools/release.sh, in
# the clone, with TMPDIR and no key of the caller's environment) in a mount
# and PID namespace with a fresh /tmp and /run (with /run/user/UID if
# RUNUSER is "present") and the scratch directory at /mnt; then what the
# run left there, as "left: ...". The output goes to DIR/log.
release() {
  local dir=$1 status=0
  shift
  mkdir -p "$dir"
  unshare --mount --pid --fork --mount-proc --propagation private -- /bin/bash -c '
    set -e
    scratch=$1 tmp=$2 runUser=$3
    shift 3
    mount --bind "$scratch" /mnt
    mount -t tmpfs -o mode=1777 quorvale-tmp /tmp
    # a /run of its own, which a machine without /run/user has too
    mount -t tmpfs -o mode=0755 quorvale-run /run
    mkdir -m 0755 /run/user
    [ "$runUser" = absent ] || mkdir -m 0700 "/run/user/$(id -u)"
    mkdir -p "$tmp"
    status=0
    (cd /mnt/clone && env -u MINISIGN_KEY -u OPENPGP_KEY TMPDIR="$tmp" "$@") || status=$?
    find /tmp /run/user -mindepth 1 ! -path "$tmp" ! -path "/run/user/$(id -u)" -printf "left: %p\n"
    # (pid, name, state: a zombie has ended)
    cat /proc/[0-9]*/stat 2>/dev/null |
      awk '\''$3 != "Z" && $2 ~ /^\((gpg|gpg-agent|dirmngr|keyboxd|scdaemon|minisign)\)$/ { print "left: process " $2 }'\''
    exit "$status"' sh "$scratch" "$@" >"$dir/log" 2>&1 || status=$?
  return "$status"
}

# Every layout in every place: the signature, its key, the PKGBUILD, the
# tarball, nothing left.
mkdir "$scratch/out"
runs=0
offlineOut=
for layout in primary subkey offline; do
  key=$scratch/key-$layout
  case $layout in primary) primary=$primaryFingerprint ;; *) primary=$subkeyFingerprint ;; esac
  while IFS='|' read -r place tmp runUser; do
    what="$layout key, TMPDIR $place (${#tmp} bytes), /run/user/UID $runUser"
    dir=$scratch/runs/$runs
    release "$dir" "$tmp" "$runUser" \
      env MINISIGN_KEY=/mnt/minisign.sec OPENPGP_KEY="/mnt/key-$layout/secret.asc" tools/release.sh "/mnt/out/$runs" ||
      fail "$what: release.sh failed: $(tail -n 20 "$dir/log")"
    ! grep '^left: ' "$dir/log" || fail "$what: release.sh left the above"
    out=$scratch/out/$runs
    gpgv --status-fd 3 --keyring "$key/public.gpg" "$out/$name.tar.gz.asc" "$out/$name.tar.gz" \
      3>"$dir/status" 2>"$dir/gpgv.log" || fail "$what: gpgv refuses the signature: $(cat "$dir/gpgv.log")"
    # VALIDSIG: the key or subkey that signed first, the primary last.
    read -r signer signedPrimary < <(awk '$2 == "VALIDSIG" { print $3, $NF }' "$dir/status")
    [ "$signer" = "$(cat "$key/signer")" ] && [ "$signedPrimary" = "$primary" ] ||
      fail "$what: signed by $signer of $signedPrimary, want $(cat "$key/signer") of $primary"
    grep -qx "validpgpkeys=('$primary')" "$out/PKGBUILD" ||
      fail "$what: the PKGBUILD names $(grep '^validpgpkeys=' "$out/PKGBUILD"), want $primary"
    minisign -Vqm "$out/SHA256SUMS" -p "$scratch/minisign.pub" || fail "$what: minisign refuses SHA256SUMS"
    cmp "$out/$name.tar.gz" "$scratch/out/0/$name.tar.gz" || fail "$what: another tarball than the first run's"
    echo "$what: signed by $signer, primary $primary in validpgpkeys; nothing left"
    [ "$layout/$place/$runUser" != offline/long/absent ] || offlineOut=$out
    runs=$((runs + 1))
  done <<<"$places"
done

# The unsigned release: says so, holds no signature, and its PKGBUILD
# names none.
release "$scratch/runs/unsigned" /tmp/t absent tools/release.sh --unsigned /mnt/out/unsigned ||
  fail "release.sh --unsigned failed: $(tail -n 20 "$scratch/runs/unsigned/log")"
unsigned=$scratch/out/unsigned
grep -q '^unsigned release ' "$scratch/runs/unsigned/log" && grep -q 'UNSIGNED' "$scratch/runs/unsigned/log" ||
  fail "release.sh --unsigned does not say that the release is unsigned: $(cat "$scratch/runs/unsigned/log")"
signatures=$(find "$unsigned" -name '*.asc' -o -name '*.minisig' -o -name '*.sig')
[ -z "$signatures" ] || fail "the unsigned release holds $signatures"
(cd "$unsigned" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c fails on the unsigned release"
cmp "$unsigned/$name.tar.gz" "$scratch/out/0/$name.tar.gz" || fail "the unsigned release has another tarball"
echo "unsigned: $(grep '^release.sh: ' "$scratch/runs/unsigned/log")"

# makepkg --verifysource as nobody, in a PID namespace that nothing it
# starts outlives, on the published PKGBUILD pointed at a copy of the
# release (file://, through makepkg's own curl), with the public key in
# the builder's keyring for a signed one.
verifySource() {  # RELEASE-DIR LOG [PUBLIC-KEY]
  local dir=$scratch/makepkg status=0
  rm -rf "$dir"
  mkdir -p "$dir/build" "$dir/home"
  cp -r "$1" "$dir/releases"
  sed 's|https://quorvale.com/releases/|file:///mnt/releases/|' "$1/PKGBUILD" >"$dir/build/PKGBUILD"
  grep -q 'file:///mnt/releases/' "$dir/build/PKGBUILD" || fail "the PKGBUILD names no release address"
  if [ -n "${3:-}" ]; then
    mkdir -m 0700 "$dir/home/.gnupg"
    gpg --homedir "$dir/home/.gnupg" --batch --quiet --no-autostart --import "$3" 2>"$dir/import.log" ||
      fail "gpg --import: $(cat "$dir/import.log")"
  fi
  chown -R nobody: "$dir"
  unshare --mount --pid --fork --propagation private -- /bin/sh -c '
    set -e
    mount --bind "$1" /mnt
    mount -t tmpfs -o mode=1777 quorvale-tmp /tmp
    cd /mnt/build
    exec runuser -u nobody -- env -i HOME=/mnt/home PATH=/usr/bin:/bin LANG=C.UTF-8 makepkg --verifysource' \
    sh "$dir" >"$2" 2>&1 || status=$?
  return "$status"
}
verifySource "$offlineOut" "$scratch/makepkg-signed.log" "$scratch/key-subkey/public.asc" ||
  fail "makepkg --verifysource fails on a release signed by a subkey: $(cat "$scratch/makepkg-signed.log")"
grep -q "$name.tar.gz ... Passed" "$scratch/makepkg-signed.log" &&
  grep -q 'Verifying source file signatures with gpg' "$scratch/makepkg-signed.log" ||
  fail "makepkg did not check the signature: $(cat "$scratch/makepkg-signed.log")"
echo "makepkg --verifysource on the release signed by a subkey, primary offline:"
grep -E 'Validating|Verifying|Passed|FAILED' "$scratch/makepkg-signed.log"
verifySource "$unsigned" "$scratch/makepkg-unsigned.log" ||
  fail "makepkg --verifysource fails on the unsigned release: $(cat "$scratch/makepkg-unsigned.log")"
echo "makepkg --verifysource on the unsigned release:"
grep -E 'Validating|Verifying|Passed|FAILED' "$scratch/makepkg-unsigned.log"
echo "release signing ok: $runs signed releases (3 key layouts, $(wc -l <<<"$places") places), one unsigned; makepkg accepts both"
