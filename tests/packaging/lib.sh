# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Shared by the packaging test scripts: failure reporting and a scratch
# directory that goes away with the script.
# Source it after `set -eu`: bash goes on past a `.` of a missing or broken
# file, and the script would then run without `fail`, `need` or a scratch
# directory and could pass having checked nothing. `. lib.sh || exit 1` is
# no cure: -e is off inside the `.` then, so a failure in here (mktemp, say)
# would go unseen too.
set -eu

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# System tools such as getcap live in /usr/sbin, which Debian leaves out of
# a normal user's PATH.
PATH=$PATH:/usr/sbin:/sbin

# Fails unless the tool is there; CI installs them (.ci/run).
need() {
  command -v "$1" >/dev/null 2>&1 || fail "$1 not found (Debian package: $2)"
}

# skip REASON: this place lacks what the test needs (never: the launcher
# did something), so the test cannot run here. The reason is the first line
# of the output, which ctest's SKIP_REGULAR_EXPRESSION "^skipped: " (see
# tests/packaging.cmake) reports as a skip and tools/skipped.sh lists; any
# other output before it makes the test fail instead, as does the status.
skip() {
  echo "skipped: $*"
  exit 77
}

# needGitCheckout DIR: skips unless DIR is a git checkout (or worktree) of
# its own; sources unpacked from a release tarball are none, even inside
# another repository.
needGitCheckout() {
  [ -e "$1/.git" ] || skip "needs a git checkout: $1 has no .git (sources from a tarball?)"
}

# Physical and clean, so that it reads the same as the paths the launcher
# builds from PATH entries under it.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-packaging.XXXXXX")
# Everything a script and the tools it runs leave goes with the scratch, and
# the user that throwawayUser made goes after it; a scratch that cannot be
# removed, or a user that userdel keeps (it refuses while the user has a
# process left), fails the script.
throwaway=
cleanUp() {
  local status=0
  rm -rf "$scratch" && [ ! -e "$scratch" ] || { echo "FAIL: $scratch left behind" >&2; status=1; }
  [ -z "$throwaway" ] || userdel "$throwaway" || { echo "FAIL: the user $throwaway left behind" >&2; status=1; }
  [ "$status" = 0 ] || exit 1
}
trap cleanUp EXIT
scratch=$(cd "$scratch" && pwd -P)

# The one top-level directory of a release tarball, quorvale-VERSION, as its
# members name it (never from the file's name, which a download may change).
# Anything else in it is refused, so that the name is safe to use as a path.
tarTopDirectory() {  # TARBALL
  local top
  top=$(tar -tzf "$1" | sed 's|^\./||; s|/.*||' | sort -u) || fail "cannot list $1"
  [[ "$top" =~ ^quorvale-[0-9][0-9A-Za-z.+~-]*$ ]] || fail "$1 does not hold one directory quorvale-VERSION: $(echo $top)"
  echo "$top"
}

# lintian on a package: no error and no warning, and every override still
# matches a tag. The report stays in the file named second, for comparisons.
# lintian leaves its ELF cache (mldbm-elf-*) in its temporary directory when
# it ends: that is one of the scratch's own, so nothing stays in /tmp.
# --allow-root: the packages are our own, just built; CI runs as root, and
# lintian's warning about that is not about the package.
lintianClean() {
  local status=0 tmp
  tmp=$(mktemp -d "$scratch/lintian-tmp.XXXXXX")
  TMPDIR=$tmp lintian --allow-root --fail-on error,warning --display-info "$1" >"$2" 2>&1 || status=$?
  cat "$2"
  [ "$status" = 0 ] || fail "lintian exits $status on $1"
  ! grep -E '(unused|mismatched)-override' "$2" || fail "an override no longer applies"
}

# The Debian recipe's lintian report: LOG holds `lintian --pedantic
# --display-info` on a source-and-binary .changes; no error, no warning, no
# override left unused. The recipe is written for unstable, and an older
# lintian (Debian 12's, 13's) reports what it does not know yet: exactly those
# findings are expected there, and each must be reported, so that the
# exception goes when its reason does. ROOT is the system that ran lintian
# (/ or a chroot), CONTROL the recipe's debian/control.
recipeLintianClean() {  # ROOT LOG CONTROL
  local root=$1 log=$2 control=$3 version standards expected="" line
  version=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' lintian) || fail "no lintian in $root"
  standards=$(sed -n 's/^Standards-Version: *//p' "$control")
  [ -n "$standards" ] || fail "$control has no Standards-Version"
  # Static-Built-Using, which dpkg writes for the musl in the binary, is
  # known to lintian from 2.122.0 (Debian 13) on; Debian 12's debhelper
  # copies it into the -dbgsym package too.
  if dpkg --compare-versions "$version" lt 2.122.0; then
    expected="W: quorvale: unknown-field Static-Built-Using
W: quorvale-dbgsym: unknown-field Static-Built-Using"
  fi
  # A Standards-Version newer than this lintian's policy data.
  if ! grep -qE "\"version\" *: *\"${standards//./\\.}(\\.[0-9]+)?\"" \
    "$root/usr/share/lintian/data/debian-policy/releases.json"; then
    expected+="${expected:+
}W: quorvale source: newer-standards-version $standards "
  fi
  cat "$log"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qF -- "$line" "$log" || fail "lintian $version no longer reports '$line': drop its exception"
  done <<<"$expected"
  ! grep -E '^[EW]: ' "$log" | grep -vF -- "${expected:-no exception}" ||
    fail "lintian $version: errors or warnings (above)"
  ! grep -E '(unused|mismatched)-override' "$log" || fail "an override no longer applies"
  echo "lintian $version --pedantic: no error, no warning, no unused override${expected:+; expected from this older lintian:
$expected}"
}

# The launcher must never run in secure-execution mode (README, "How it
# works"): its file is exactly mode 0755, with no set-user-ID, set-group-ID
# or sticky bit, and carries no file capabilities.
noPrivileges() {
  need getcap libcap2-bin
  local mode caps
  mode=$(stat -c %a "$1")
  [ "$mode" = 755 ] || fail "$1 has mode $mode, want exactly 755"
  caps=$(getcap "$1") || fail "getcap $1 failed"
  [ -z "$caps" ] || fail "$1 carries file capabilities: $caps"
}

# writeRecorder PROGRAM: a recorder opener at PROGRAM, which writes its
# arguments (its own name first, one a line) to PROGRAM.argv, then a mark
# that they are complete, PROGRAM.done, with shell built-ins only: the PATH
# it runs with may hold nothing else. It outlives the launcher that starts
# it: a script that starts one runs under packaging_reap, or where an init
# reaps (a test bed).
writeRecorder() {
  cat >"$1" <<RECORDER
#!/bin/sh
printf '%s\n' "\$0" "\$@" >"$1.argv" && : >"$1.done"
RECORDER
  chmod 755 "$1"
}

# The launcher's two fixed texts as the checks expect them: the banner line
# for an address, and the one line an empty PATH gives. Their home is
# build/src/main.cpp; config.texts holds these copies to it.
bannerLine() {  # URL
  echo "Quorvale launcher — opening $1"
}
noOpenerLine="error: no browser opener found (tried xdg-open and common browsers)"

# checkStarts BINARY URL RECORDER ENV...: BINARY, run with exactly the
# environment ENV, exits 0 with the banner alone on standard output and
# nothing on standard error, and the recorder at RECORDER (writeRecorder)
# runs, whoever starts it, with exactly its own name and URL.
checkStarts() {
  local binary=$1 url=$2 recorder=$3 status=0
  shift 3
  env -i "$@" "$binary" >"$recorder.out" 2>"$recorder.err" || status=$?
  [ "$status" = 0 ] || fail "$binary exits $status; stderr: $(cat "$recorder.err")"
  [ "$(cat "$recorder.out")" = "$(bannerLine "$url")" ] || fail "banner: $(cat "$recorder.out")"
  [ ! -s "$recorder.err" ] || fail "stderr: $(cat "$recorder.err")"
  for _ in $(seq 100); do
    [ -e "$recorder.done" ] && break
    sleep 0.1
  done
  [ -e "$recorder.done" ] || fail "the recorder opener never ran"
  [ "$(cat "$recorder.argv")" = "$recorder
$url" ] || fail "the opener got: $(cat "$recorder.argv")"
}

# An unpacked package's binary, run with nothing but a recorder opener on
# PATH (as xdg-open): started on the address, as checkStarts has it.
checkOpensWithRecorder() {  # BINARY URL
  mkdir "$scratch/recorder" "$scratch/recorder/bin"
  writeRecorder "$scratch/recorder/bin/xdg-open"
  checkStarts "$1" "$2" "$scratch/recorder/bin/xdg-open" PATH="$scratch/recorder/bin"
}

# checkNoOpener BINARY URL [EMULATOR...]: with nothing on PATH (an empty
# directory of its own), BINARY, run by EMULATOR if one is given (qemu-user
# for a cross-built binary), prints the banner and the one no-opener line,
# and exits 1. Any number of calls may share a scratch directory.
checkNoOpener() {
  local binary=$1 url=$2 dir status=0
  shift 2
  dir=$(mktemp -d "$scratch/no-opener.XXXXXX")
  mkdir "$dir/bin"
  env -i PATH="$dir/bin" "$@" "$binary" >"$dir/out" 2>"$dir/err" || status=$?
  local how="$binary${1:+ under $1}"
  [ "$status" = 1 ] || fail "$how exits $status with no opener on PATH, want 1; stderr: $(cat "$dir/err")"
  [ "$(cat "$dir/out")" = "$(bannerLine "$url")" ] || fail "$how printed '$(cat "$dir/out")'"
  [ "$(cat "$dir/err")" = "$noOpenerLine" ] || fail "$how reported '$(cat "$dir/err")'"
}

# The rpmlintrc files named, then the filters that only this rpmlint's
# version needs, each with its reason. rpmlint reads one file (-r).
rpmlintFilters() {  # RPMLINTRC...
  local version
  version=$(rpmlint --version) || fail "rpmlint --version failed"
  cat "$@"
  # rpmlint 2.4 (Debian 12) records the section of each manual page ("1")
  # where it should record the page's name, so it reports every binary as
  # lacking one; 2.7 (Debian 13) reads it right and calls this filter unused.
  # The package has /usr/share/man/man1/quorvale.1.gz (the packaging test
  # checks).
  if [ "$(printf '%s\n' "$version" 2.5 | sort -V | head -n 1)" != 2.5 ]; then
    echo 'addFilter("W: no-manual-page-for-binary quorvale$")'
  fi
}

# rpmlint on a package with the project's filters: no error and no warning.
# A filter that matches nothing is an error of its own to rpmlint
# (unused-rpmlintrc-filter), so none stays once its reason is gone. The
# report stays in the file named third.
rpmlintClean() {  # PACKAGE RPMLINTRC LOGFILE
  local status=0
  rpmlintFilters "$2" >"$scratch/rpmlintrc.all"
  rpmlint -r "$scratch/rpmlintrc.all" "$1" >"$3" 2>&1 || status=$?
  cat "$3"
  [ "$status" = 0 ] || fail "rpmlint exits $status on $1"
  grep -qE '(^| )0 errors, 0 warnings' "$3" || fail "rpmlint reports errors or warnings on $1"
}

# stopGpgAgent GNUPGHOME: the agent that gpg started for that home, and its
# socket directory, gone, so that nothing outlives the script.
stopGpgAgent() {
  gpgconf --homedir "$1" --kill all >/dev/null 2>&1 || true
  gpgconf --homedir "$1" --remove-socketdir >/dev/null 2>&1 || true
}

# throwawayOpenpgpKey DIR: a new OpenPGP signing key without a passphrase,
# made in a keyring of its own under DIR (mode 0700), whose agent is
# stopped at once so that nothing outlives the script: DIR/secret.asc (the
# armoured secret key), DIR/public.asc (armoured) and DIR/public.gpg (a
# binary keyring, as gpgv reads it). Prints the key's fingerprint.
throwawayOpenpgpKey() {
  need gpg gpg
  need gpgconf gpgconf
  local dir=$1 status=0
  mkdir -m 0700 "$dir" "$dir/gnupg"
  gpg --homedir "$dir/gnupg" --batch --quiet --passphrase '' \
    --quick-gen-key 'Quorvale test release <test@quorvale.invalid>' ed25519 sign never >"$dir/gpg.log" 2>&1 &&
    gpg --homedir "$dir/gnupg" --batch --armor --export-secret-keys >"$dir/secret.asc" 2>>"$dir/gpg.log" &&
    gpg --homedir "$dir/gnupg" --batch --armor --export >"$dir/public.asc" 2>>"$dir/gpg.log" &&
    gpg --homedir "$dir/gnupg" --batch --export >"$dir/public.gpg" 2>>"$dir/gpg.log" || status=$?
  stopGpgAgent "$dir/gnupg"
  [ "$status" = 0 ] && [ -s "$dir/secret.asc" ] || fail "gpg could not make a key: $(cat "$dir/gpg.log")"
  gpg --homedir "$dir/gnupg" --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}

# openpgpSign KEYDIR FILE SIGNATURE: an armoured detached signature of FILE
# by throwawayOpenpgpKey KEYDIR's key, its agent stopped again after.
openpgpSign() {
  local status=0
  gpg --homedir "$1/gnupg" --batch --quiet --armor --detach-sign --output "$3" "$2" >"$1/gpg.log" 2>&1 || status=$?
  stopGpgAgent "$1/gnupg"
  [ "$status" = 0 ] || fail "gpg could not sign $2: $(cat "$1/gpg.log")"
}

# throwawayUser: a system user of the script's own, for builds that must not
# run as root: made now, with a group of its own, no home and no login
# shell, and removed when the script ends. Its name is in $throwaway. Unlike
# a shared account (nobody), no other process runs as it, so nothing but the
# script's own commands can write what it owns. The script needs useradd
# and userdel (package passwd).
throwawayUser() {
  local name=quorvale-build-$$
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$name" ||
    fail "useradd $name failed"
  throwaway=$name
}

# noProcessOf USER: fails if any process runs as USER (its real, effective,
# saved or file system user ID), listing them.
noProcessOf() {
  local uid left
  uid=$(id -u "$1") || fail "no user $1"
  left=$(grep -lE "^Uid:.*[[:space:]]$uid([[:space:]]|\$)" /proc/[0-9]*/status 2>/dev/null) || true
  [ -z "$left" ] || fail "processes of $1 are left: $(echo $left)"
}

# debianUpload SOURCES TARBALL KEYDIR: the Debian recipe in SOURCES (the
# unpacked release TARBALL) as a maintainer uploads it, with what
# docs/packaging.md says the maintainer adds and nothing else: their name
# as Maintainer and on the changelog's entry, the ITP bug that entry closes
# (stand-ins for both), and the upstream key they checked as
# debian/upstream/signing-key.asc (KEYDIR's, from throwawayOpenpgpKey).
# Beside SOURCES: the orig tarball, which is the release tarball renamed,
# and its signature by that key, as uscan would download them.
debianUpload() {
  local src=$1 tarball=$2 key=$3 upstream orig
  local maintainer="Test Maintainer <maintainer@packager.invalid>"
  cp -r "$src/packaging/debian" "$src/debian"
  upstream=$(sed -n '1s/^quorvale (\([^)]*\)-[^-)]*).*/\1/p' "$src/debian/changelog")
  [ -n "$upstream" ] || fail "the Debian changelog's newest entry has no Debian revision: $(head -n 1 "$src/debian/changelog")"
  orig=$(dirname "$src")/quorvale_$upstream.orig.tar.gz
  cp "$tarball" "$orig"
  openpgpSign "$key" "$orig" "$orig.asc"
  cp "$key/public.asc" "$src/debian/upstream/signing-key.asc"
  sed -i "s/^Maintainer: .*/Maintainer: $maintainer/" "$src/debian/control"
  sed -i -e "3i\\  * Initial upload (Closes: #1000000)." \
    -e "0,/^ -- /s/^ -- .*>  / -- $maintainer  /" "$src/debian/changelog"
  grep -qx "Maintainer: $maintainer" "$src/debian/control" || fail "debian/control has no Maintainer field"
  [ "$(sed -n 3p "$src/debian/changelog")" = "  * Initial upload (Closes: #1000000)." ] &&
    grep -m 1 '^ -- ' "$src/debian/changelog" | grep -qF -- " -- $maintainer  " ||
    fail "the changelog's newest entry is not the maintainer's: $(sed -n '1,/^ -- /p' "$src/debian/changelog")"
}

# inChroot COMMAND...: COMMAND inside the chroot at $root (the caller's), with
# procfs, a pseudo-terminal file system and shared memory mounted as a build
# chroot has them, in a mount and PID namespace of its own, so that nothing
# stays mounted and nothing it starts outlives it.
inChroot() {
  unshare --mount --pid --fork --propagation private -- /bin/sh -c '
    set -e
    r=$1
    shift
    mount -t proc proc "$r/proc"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts"
    mount --bind "$r/dev/pts/ptmx" "$r/dev/ptmx"
    mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
    exec chroot "$r" "$@"' sh "$root" "$@"
}
