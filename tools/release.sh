#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Makes a release of the commit checked out here: the source tarball, its
# SPDX document, a PKGBUILD that carries the tarball's checksum and, with
# --packages, the .deb and the RPM built from that tarball; then SHA256SUMS
# over all of them. MINISIGN_KEY names an unencrypted minisign secret key,
# with which SHA256SUMS.minisig signs SHA256SUMS; OPENPGP_KEY an armoured
# OpenPGP secret key without a passphrase (its primary, or a subkey, signs),
# with which quorvale-VERSION.tar.gz.asc signs the tarball (what uscan,
# rpm's gpgverify and makepkg check), and SHA256SUMS lists it. Both are
# needed, unless --unsigned asks for a release without any signature, whose
# PKGBUILD names none.
# The tarball is the commit's content, byte for byte the same from any
# clone: git archive runs with no configuration or attributes but its own
# (not the user's, the system's or the clone's .git/info/attributes),
# stamps every member with the commit's time and root's ownership, takes
# the modes from git alone, and gzip -n stores no name or time. Before
# anything is published, the tarball's files are compared with the
# commit's (git ls-tree): same names, same modes, same blob hashes.
# Everything is made in a directory beside OUTDIR and renamed to OUTDIR only
# once all of it, signatures included, has succeeded: a failed run leaves
# no OUTDIR with a release in it.
# Usage: tools/release.sh [--packages] [--unsigned] OUTDIR   (OUTDIR: new or empty)
set -eu -o pipefail

die() {
  echo "release.sh: $*" >&2
  exit 1
}

usage() {
  echo "usage: $0 [--packages] [--unsigned] OUTDIR" >&2
  exit 2
}
packages=0
unsigned=0
while [ $# -gt 1 ]; do
  case $1 in
    --packages) packages=1 ;;
    --unsigned) unsigned=1 ;;
    *) usage ;;
  esac
  shift
done
[ $# = 1 ] && [[ $1 != --* ]] || usage
out=$1

# A release is signed with both keys, or plainly not at all: a forgotten
# key must not make a release that looks like the others and lacks what
# users and packagers check (the PKGBUILD names the .asc and its key).
if [ "$unsigned" = 1 ]; then
  [ -z "${OPENPGP_KEY:-}" ] && [ -z "${MINISIGN_KEY:-}" ] ||
    die "--unsigned, but OPENPGP_KEY or MINISIGN_KEY is set: drop --unsigned to sign, or unset them"
else
  for key in OPENPGP_KEY MINISIGN_KEY; do
    [ -n "${!key:-}" ] || die "$key is not set: a release is signed (OPENPGP_KEY and MINISIGN_KEY); --unsigned makes one without signatures"
  done
fi

# What the releaser's shell may carry and the tools below would obey: a
# GZIP or TAR_OPTIONS that changes the archive's bytes, git variables that
# point git elsewhere, a locale or time zone in a date. The output's modes
# are the usual ones whatever the releaser's umask.
unset GZIP TAR_OPTIONS
unset $(git rev-parse --local-env-vars 2>/dev/null) GIT_CONFIG_GLOBAL GIT_CONFIG_SYSTEM GIT_CONFIG_NOSYSTEM \
  GIT_ATTR_NOSYSTEM GIT_NO_REPLACE_OBJECTS GIT_REPLACE_REF_BASE
export LC_ALL=C.UTF-8 TZ=UTC
umask 022

for tool in git gzip tar sha256sum reuse realpath; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found"
done
if [ -n "${MINISIGN_KEY:-}" ]; then
  command -v minisign >/dev/null 2>&1 || die "MINISIGN_KEY is set but minisign is not installed"
  [ -f "$MINISIGN_KEY" ] || die "MINISIGN_KEY: no file $MINISIGN_KEY"
  MINISIGN_KEY=$(realpath -- "$MINISIGN_KEY")
fi
if [ -n "${OPENPGP_KEY:-}" ]; then
  for tool in gpg gpgv gpgconf gpg-connect-agent; do
    command -v "$tool" >/dev/null 2>&1 || die "OPENPGP_KEY is set but $tool is not installed (Debian: gpg, gpgv, gpgconf)"
  done
  [ -f "$OPENPGP_KEY" ] || die "OPENPGP_KEY: no file $OPENPGP_KEY"
  OPENPGP_KEY=$(realpath -- "$OPENPGP_KEY")
fi

src=$(cd "$(dirname "$0")/.." && pwd -P)
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) || die "$src is not a git checkout"
[ "$(realpath "$top")" = "$src" ] || die "$src is not the top of a git checkout"
# What is released is the commit: changes not committed would be left out unseen.
git -C "$src" diff --quiet HEAD -- || die "uncommitted changes in $src: commit them first"
commit=$(git -C "$src" rev-parse --verify HEAD^{commit})
commitTime=$(git -C "$src" log -1 --format=%ct "$commit")
version=$(git -C "$src" show "$commit:VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "VERSION at $commit is '$version'"
name=quorvale-$version
objects=$(cd "$src" && realpath -- "$(git rev-parse --git-common-dir)/objects")

# OUTDIR is made last, by renaming the finished release: here it must be
# absent or an empty directory, and its parent is where the release grows.
case $out in /*) ;; *) out=$PWD/$out ;; esac
out=${out%/}
if [ -e "$out" ] || [ -L "$out" ]; then
  [ -d "$out" ] && [ ! -L "$out" ] || die "$out is not a directory"
  [ -z "$(ls -A "$out")" ] || die "$out is not empty"
fi
parent=$(dirname "$out")
mkdir -p -- "$parent"
parent=$(cd "$parent" && pwd -P)
out=$parent/$(basename "$out")

# The work directory: an absolute TMPDIR (a relative one would move with
# every cd below). rpmbuild cannot build under a path with white space, so
# the packages' work directory must have none; better to stop now than
# after the tarball.
tmp=${TMPDIR:-/tmp}
[ -d "$tmp" ] || die "TMPDIR: no directory $tmp"
tmp=$(cd "$tmp" && pwd -P)
work=$(mktemp -d "$tmp/quorvale-release.XXXXXX")
stage=
gnupg=
sockets=
madeRunSockets=
# gpgconf --kill asks the agent to end and returns before it has: the run
# waits for it (a while at most), so that nothing of the run outlives it.
stopAgent() {
  local pid state
  pid=$(gpg-connect-agent --homedir "$gnupg" --no-autostart 'getinfo pid' /bye 2>/dev/null |
    sed -n 's/^D \([0-9][0-9]*\)$/\1/p') || true
  gpgconf --homedir "$gnupg" --kill all >/dev/null 2>&1 || true
  [ -n "$pid" ] || return 0
  for _ in $(seq 100); do
    state=$(sed -n 's/^[0-9]* (.*) \(.\) .*/\1/p' "/proc/$pid/stat" 2>/dev/null) || break
    case $state in '' | Z) break ;; esac
    sleep 0.05
  done
}
cleanUp() {
  if [ -n "$gnupg" ]; then
    stopAgent
    gpgconf --homedir "$gnupg" --remove-socketdir >/dev/null 2>&1 || true
    [ -z "$madeRunSockets" ] || rmdir -- "$madeRunSockets" 2>/dev/null || true
  fi
  rm -rf -- "$work" ${stage:+"$stage"} ${sockets:+"$sockets"}
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
if [ "$packages" = 1 ] && [[ $work =~ [[:space:]] ]]; then
  die "rpmbuild cannot build under '$work' (white space in the path): set TMPDIR to a directory without"
fi
stage=$(mktemp -d "$parent/.$(basename "$out").partial.XXXXXX")
chmod 0755 "$stage"
written=()

# git with nothing of the releaser's: no global, system or XDG configuration
# or attributes, and a repository of its own (it borrows the checkout's
# objects) whose info/attributes is empty and which has no replace refs.
cleanGit() {
  env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1 GIT_NO_REPLACE_OBJECTS=1 \
    HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent GIT_DIR="$work/repo.git" \
    git -c core.attributesFile=/dev/null -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf "$@"
}
cleanGit init -q --bare "$work/repo.git"
echo "$objects" >"$work/repo.git/objects/info/alternates"
: >"$work/repo.git/info/attributes"
[ "$(cleanGit cat-file -t "$commit")" = commit ] || die "the clean repository cannot read $commit"

# The source tarball.
cleanGit archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$stage/$name.tar.gz"
gzip -t "$stage/$name.tar.gz" || die "gzip -t fails on the tarball"
written+=("$name.tar.gz")

# The tarball against the commit: every member under $name/, directories
# 0755, each file or link exactly one of the commit's, with its mode and its
# blob hash, and none of the commit's missing. Unpacked with the modes as
# stored (-p), whoever runs this.
mkdir "$work/unpacked"
tar -xpzf "$stage/$name.tar.gz" -C "$work/unpacked"
[ "$(ls -A "$work/unpacked")" = "$name" ] || die "the tarball holds more than $name/: $(ls -A "$work/unpacked")"
tree=$work/unpacked/$name
badDirs=$(cd "$tree" && find . -type d ! -perm 0755 -printf '%m %P\n')
[ -z "$badDirs" ] || die "directories in the tarball not 0755: $badDirs"
cleanGit -c core.quotePath=false ls-tree -r --full-tree "$commit" |
  awk -F '\t' '{ split($1, f, " "); print f[1], f[3], $2 }' | LC_ALL=C sort -k3 >"$work/commit.list"
(
  cd "$tree"
  find . ! -type d ! -type f ! -type l -printf '%y %P\n' | sed 's/^/unexpected /'
  find . -type f -printf '%m %P\n' | while read -r mode path; do
    printf '100%s %s %s\n' "$mode" "$(cleanGit hash-object --no-filters -- "$path")" "$path"
  done
  find . -type l -printf '%P\n' | while read -r path; do
    printf '120000 %s %s\n' "$(printf '%s' "$(readlink -- "$path")" | cleanGit hash-object --stdin)" "$path"
  done
) | LC_ALL=C sort -k3 >"$work/tarball.list"
diff -u "$work/commit.list" "$work/tarball.list" >"$work/tarball.diff" ||
  die "the tarball is not commit $commit (-: the commit, +: the tarball; mode, blob, path):
$(head -n 40 "$work/tarball.diff")"

# The SPDX document: the files and their licences as reuse reads them from
# the unpacked tarball, then the package and the C library its binary is
# linked with. Which musl that is, only a package built from the tarball
# can say (each package names its own: Debian's Built-Using, the RPM's
# bundled(musl)), so no version is claimed here. Its own name, namespace
# and date come from the commit, so it too is the same from every clone.
created=$(date -u -d "@$commitTime" +%Y-%m-%dT%H:%M:%SZ)
tarSum=$(sha256sum <"$stage/$name.tar.gz" | cut -d' ' -f1)
(cd "$tree" && reuse spdx) >"$work/files.spdx" 2>"$work/reuse.log" ||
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
PackageDownloadLocation: https://musl.libc.org/releases/
FilesAnalyzed: false
PackageLicenseConcluded: MIT
PackageLicenseDeclared: MIT
PackageCopyrightText: NOASSERTION
PackageComment: <text>The C library, linked statically into the quorvale binary. Which version is up to the builder: each package names the musl it was built with (Debian: Built-Using or Static-Built-Using; RPM: Provides bundled(musl) = VERSION).</text>

Relationship: SPDXRef-DOCUMENT DESCRIBES SPDXRef-Package-quorvale
Relationship: SPDXRef-Package-quorvale STATIC_LINK SPDXRef-Package-musl
PACKAGES
} >"$stage/$name.spdx"
written+=("$name.spdx")

# The Arch recipe with the tarball's checksum: the copy inside the tarball
# cannot hold it. The signature's own checksum stays SKIP, as Arch has it:
# makepkg checks the signature itself, against validpgpkeys, which names
# the key that signed this release. An unsigned release has no signature:
# its recipe fetches the tarball alone, checked by its checksum, and names
# no key.
pkgSource='source=("https://quorvale.com/releases/$pkgname-$pkgver.tar.gz"{,.asc})'
grep -qxF "$pkgSource" "$tree/packaging/arch/PKGBUILD" || die "packaging/arch/PKGBUILD has no line $pkgSource"
if [ "$unsigned" = 1 ]; then
  sed -e "s/^sha256sums=.*/sha256sums=('$tarSum')/" -e '/^validpgpkeys=/d' \
    -e 's/^\(source=(.*\.tar\.gz"\){,\.asc})$/# An unsigned release (no .asc): only the checksum below vouches for the tarball.\n\1)/' \
    "$tree/packaging/arch/PKGBUILD" >"$stage/PKGBUILD"
  grep -qx "sha256sums=('$tarSum')" "$stage/PKGBUILD" || die "packaging/arch/PKGBUILD has no sha256sums line"
  ! grep -v '^ *#' "$stage/PKGBUILD" | grep -q -e '\.asc' -e '^validpgpkeys=' ||
    die "the unsigned release's PKGBUILD still names a signature"
else
  sed -e "s/^sha256sums=.*/sha256sums=('$tarSum' 'SKIP')/" "$tree/packaging/arch/PKGBUILD" >"$stage/PKGBUILD"
  grep -qx "sha256sums=('$tarSum' 'SKIP')" "$stage/PKGBUILD" || die "packaging/arch/PKGBUILD has no sha256sums line"
fi
written+=(PKGBUILD)

# The packages, from the unpacked tarball as a distribution would build
# them, stamped with the commit's time like packages built from a clone,
# in an environment of their own: nothing of the releaser's (build type,
# compiler, flags, CMake or make variables) but the PATH to find the tools.
if [ "$packages" = 1 ]; then
  build=$work/build
  env -i PATH="$PATH" HOME="$work" TMPDIR="$work" LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH="$commitTime" \
    bash -c 'set -e
      cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVALE_LIBC=musl
      cmake --build "$2" -j2
      cd "$2"
      cpack -G DEB
      cpack -G RPM -B "$3"' sh "$tree" "$build" "$work/rpm" >"$work/packages.log" 2>&1 ||
    die "building the packages failed:
$(tail -n 40 "$work/packages.log")"
  for package in "$build"/quorvale_*.deb "$work/rpm"/quorvale-*.rpm; do
    [ -f "$package" ] || die "no package made: $package"
    cp -- "$package" "$stage/"
    written+=("$(basename "$package")")
  done
fi

# The OpenPGP signature of the tarball, made in a keyring of its own that
# goes with the work directory: the key is read from its file (never from
# the command line), must need no passphrase, and is checked with gpgv
# against its public half before the signature is kept.
if [ -n "${OPENPGP_KEY:-}" ]; then
  gnupg=$work/gnupg
  mkdir -m 0700 "$gnupg"
  # gpg-agent's sockets: gpg puts them in /run/user/UID/gnupg/d.HASH where
  # /run/user/UID exists, and otherwise (root, su, cron, containers, CI) in
  # the keyring's directory, where under a long TMPDIR a name may not fit
  # in a socket address (108 bytes with its NUL, of which gpg takes at
  # most 106), and gpg could not start its agent. Such names become
  # redirections (a file "%Assuan%", "socket=PATH" that gpg and gpg-agent
  # follow) to a directory of the run's own under /tmp; the keyring
  # itself, with the secret key, stays in TMPDIR.
  # gpg makes /run/user/UID/gnupg when it first needs it (gpgconf too,
  # when asked where the sockets go): a run that made it removes it again
  # if it is empty then (its d.HASH goes with --remove-socketdir).
  runSockets=/run/user/$(id -u)/gnupg
  [ ! -e "$runSockets" ] || runSockets=
  socketNames=$(gpgconf --homedir "$gnupg" --list-dirs | sed -n 's/^[a-z-]*-socket://p' | sed 's/%3a/:/g; s/%25/%/g')
  [ -n "$socketNames" ] || die "gpgconf --list-dirs names no socket"
  if LC_ALL=C awk 'length > 106 { long = 1 } END { exit !long }' <<<"$socketNames"; then
    sockets=$(mktemp -d /tmp/quorvale-gpg.XXXXXX) ||
      die "gpg's sockets under TMPDIR $tmp would be too long, and no directory for them could be made in /tmp"
    while IFS= read -r socket; do
      [ "${socket%/*}" = "$gnupg" ] || die "gpg's socket $socket is too long and not in $gnupg"
      printf '%%Assuan%%\nsocket=%s\n' "$sockets/${socket##*/}" >"$socket"
    done <<<"$socketNames"
  fi
  socketDir=$(gpgconf --homedir "$gnupg" --list-dirs socketdir | sed 's/%3a/:/g; s/%25/%/g')
  [ "${socketDir%/*}" != "$runSockets" ] || madeRunSockets=$runSockets
  pgp() {
    gpg --homedir "$gnupg" --batch --no-tty --quiet --pinentry-mode error "$@"
  }
  pgp --import "$OPENPGP_KEY" 2>"$work/gpg.log" || die "gpg could not import $OPENPGP_KEY: $(cat "$work/gpg.log")"
  fingerprints=$(pgp --with-colons --list-secret-keys | awk -F: '$1 == "sec" { primary = 1; next }
    $1 == "fpr" && primary { print $10; primary = 0 }')
  [ -n "$fingerprints" ] || die "OPENPGP_KEY: $OPENPGP_KEY holds no secret key"
  [ "$(wc -l <<<"$fingerprints")" = 1 ] || die "OPENPGP_KEY: $OPENPGP_KEY holds more than one key: $fingerprints"
  # The key by its primary fingerprint, without "!": gpg signs with the
  # newest subkey that can sign, or with the primary if none can, as it
  # does for any releaser. A primary that only certifies, or is kept
  # offline (its secret not in the file), is the layout the distributions'
  # key guides recommend.
  pgp --local-user "$fingerprints" --armor --detach-sign --output "$stage/$name.tar.gz.asc" \
    "$stage/$name.tar.gz" 2>"$work/gpg.log" </dev/null ||
    die "gpg could not sign with $OPENPGP_KEY (a key with a passphrase, or no key or subkey that can sign?): $(cat "$work/gpg.log")"
  pgp --export "$fingerprints" >"$work/public.gpg"
  gpgv --status-fd 3 --keyring "$work/public.gpg" "$stage/$name.tar.gz.asc" "$stage/$name.tar.gz" \
    3>"$work/gpgv.status" 2>"$work/gpg.log" ||
    die "gpgv does not accept the signature just made: $(cat "$work/gpg.log")"
  # What packagers check against is the primary key's fingerprint (makepkg
  # reads it from VALIDSIG's last field, uscan and rpm keep the whole key):
  # the one validpgpkeys names below.
  signedBy=$(awk '$2 == "VALIDSIG" { print $NF " " $3 }' "$work/gpgv.status")
  [ "${signedBy% *}" = "$fingerprints" ] ||
    die "the signature names the primary key '${signedBy% *}', not $fingerprints: $(cat "$work/gpgv.status")"
  written+=("$name.tar.gz.asc")
  sed -i "s/^validpgpkeys=.*/validpgpkeys=('$fingerprints')/" "$stage/PKGBUILD"
  grep -qx "validpgpkeys=('$fingerprints')" "$stage/PKGBUILD" || die "packaging/arch/PKGBUILD has no validpgpkeys line"
fi

(cd "$stage" && sha256sum -- "${written[@]}") >"$stage/SHA256SUMS"
if [ -n "${MINISIGN_KEY:-}" ]; then
  minisign -S -s "$MINISIGN_KEY" -m "$stage/SHA256SUMS" -x "$stage/SHA256SUMS.minisig" \
    -c "signature of the checksums of quorvale $version" -t "quorvale $version, commit $commit" \
    </dev/null >/dev/null || die "minisign could not sign with $MINISIGN_KEY (an encrypted key?)"
fi

# All made: the release takes OUTDIR's place in one rename.
if [ -d "$out" ]; then
  rmdir -- "$out" || die "$out is no longer empty"
fi
mv -T -- "$stage" "$out" || die "could not move the release to $out"
stage=
if [ "$unsigned" = 1 ]; then
  echo "release.sh: UNSIGNED release: no OpenPGP signature, no SHA256SUMS.minisig; not for publishing" >&2
  echo "unsigned release $version of $commit in $out:"
else
  signer="OpenPGP key $fingerprints"
  [ "${signedBy#* }" = "$fingerprints" ] || signer+=" (its subkey ${signedBy#* })"
  echo "release $version of $commit in $out, signed by $signer and minisign:"
fi
(cd "$out" && ls -l)
