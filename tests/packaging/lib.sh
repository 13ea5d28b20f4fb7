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
# Everything a script and the tools it runs leave goes with the scratch; a
# scratch that cannot be removed fails the script.
trap 'rm -rf "$scratch" && [ ! -e "$scratch" ] || { echo "FAIL: $scratch left behind" >&2; exit 1; }' EXIT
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
  # A watch file in a package kept native upstream (it is for the Debian
  # maintainer's 3.0 (quilt) package): unstable's lintian (2.143.0) no longer
  # has the tag, and calls an override of it alien, so it is expected from
  # the older ones (Debian 12's and 13's) instead.
  if dpkg --compare-versions "$version" lt 2.123; then
    expected+="${expected:+
}W: quorvale source: debian-watch-file-in-native-package [debian/watch]"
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

# An unpacked package's binary, run with nothing but a recorder opener on
# PATH: exit status 0, the banner alone on standard output, nothing on
# standard error, and the opener started on the address. The recorder writes
# its arguments, then a mark that they are complete, with shell built-ins
# only: its PATH holds nothing else. Run the script under packaging_reap:
# the recorder outlives the launcher.
checkOpensWithRecorder() {  # BINARY URL
  local binary=$1 url=$2 dir=$scratch/recorder status=0
  mkdir "$dir" "$dir/bin"
  cat >"$dir/bin/xdg-open" <<RECORDER
#!/bin/sh
printf '%s\n' "\$0" "\$@" >"$dir/argv" && : >"$dir/done"
RECORDER
  chmod 755 "$dir/bin/xdg-open"
  env -i PATH="$dir/bin" "$binary" >"$dir/out" 2>"$dir/err" || status=$?
  [ "$status" = 0 ] || fail "$binary exits $status; stderr: $(cat "$dir/err")"
  [ "$(cat "$dir/out")" = "Quorvale launcher — opening $url" ] || fail "banner: $(cat "$dir/out")"
  [ ! -s "$dir/err" ] || fail "stderr: $(cat "$dir/err")"
  for _ in $(seq 100); do
    [ -e "$dir/done" ] && break
    sleep 0.1
  done
  [ -e "$dir/done" ] || fail "the recorder opener never ran"
  [ "$(cat "$dir/argv")" = "$dir/bin/xdg-open
$url" ] || fail "the opener got: $(cat "$dir/argv")"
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
