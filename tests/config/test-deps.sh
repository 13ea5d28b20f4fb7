#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# tools/test-deps.sh reads the one list of test dependencies: an unknown or
# pattern-like group must fail instead of giving an empty list, groups that
# span lines or repeat packages come out whole and once, a line for some
# suites counts on those alone, and the suite is told from the system's own
# files. README's test blocks must be exactly what the script prints for
# each suite, must install what the registered tests need, and its first
# block must work on a bare system.
#   test-deps.sh SOURCE_DIR
set -eu
source=$1
deps=$source/tools/test-deps.sh
readme=$source/README.md
tests=$source/tests

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-config.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
set -C  # every file below is new in the scratch

# --- the reader, on small lists of our own ---
cat >"$scratch/list" <<'LIST'
# a comment: not a group
alpha: a1 a2
beta: b1 shared
alpha: a3 shared
gamma: g1:arm64 g2 g3:s390x
alpha@bookworm: old1 old2:mipsel
alpha@trixie,sid: new1
delta@sid: d1
LIST
printf 'alpha: a1\nalpha@trixe: a2\n' >"$scratch/typo-suite"
printf 'alpha: a1\nAlpha: a2\n' >"$scratch/bad-name"
printf 'alpha: a1\nalpha@: a2\n' >"$scratch/empty-suite"
for dir in sid testing bookworm trixie bullseye noversion ubuntu; do mkdir "$scratch/etc-$dir"; done
echo 'forky/sid' >"$scratch/etc-sid/debian_version"
echo 'VERSION_CODENAME=forky' >"$scratch/etc-sid/os-release"
echo 'trixie/sid' >"$scratch/etc-testing/debian_version"
echo '12.8' >"$scratch/etc-bookworm/debian_version"
echo '13.1' >"$scratch/etc-trixie/debian_version"
echo '11.11' >"$scratch/etc-bullseye/debian_version"
echo 'VERSION_CODENAME=bullseye' >"$scratch/etc-bullseye/os-release"
echo 'VERSION_CODENAME="trixie"' >"$scratch/etc-noversion/os-release"
echo 'bookworm/sid' >"$scratch/etc-ubuntu/debian_version"
printf 'ID=ubuntu\nVERSION_CODENAME=noble\n' >"$scratch/etc-ubuntu/os-release"

# environment | command | expected status | expected standard output, lines joined by spaces
set -f  # "a.*" is a group name here, not a file pattern
while IFS='|' read -r environment command status expected; do
  [ -n "$command" ] || continue
  actual=$(env QUORVALE_TEST_DEPS="$scratch/list" $environment $command 2>/dev/null) && got=0 || got=$?
  actual=$(printf '%s' "$actual" | tr '\n' ' ')
  [ "$got" = "$status" ] || fail "'$environment $command' exits $got, not $status"
  [ "$actual" = "$expected" ] || fail "'$environment $command' prints '$actual', not '$expected'"
done <<TABLE
|$deps groups|0|alpha beta gamma delta
QUORVALE_SUITE=trixie|$deps list alpha|0|a1 a2 a3 shared new1
QUORVALE_SUITE=bookworm|$deps list alpha|0|a1 a2 a3 shared old1 old2:mipsel
QUORVALE_SUITE=sid|$deps list alpha|0|a1 a2 a3 shared new1
QUORVALE_SUITE=trixie|$deps list beta alpha beta|0|b1 shared a1 a2 a3 new1
QUORVALE_SUITE=trixie|$deps list gamma|0|g1:arm64 g2 g3:s390x
QUORVALE_SUITE=sid|$deps list delta|0|d1
QUORVALE_SUITE=trixie|$deps list delta|0|
QUORVALE_SUITE=trixie|$deps list epsilon|1|
QUORVALE_SUITE=trixie|$deps list alpha epsilon|1|
QUORVALE_SUITE=trixie|$deps list a.*|1|
QUORVALE_SUITE=trixie|$deps list|2|
QUORVALE_SUITE=trixie|$deps install|2|
QUORVALE_SUITE=trixie|$deps frobnicate|2|
QUORVALE_SUITE=forky|$deps list alpha|1|
QUORVALE_SUITE=forky|$deps readme|1|
QUORVALE_SUITE=forky|$deps install alpha|1|
QUORVALE_TEST_DEPS=$scratch/typo-suite QUORVALE_SUITE=trixie|$deps list alpha|1|
QUORVALE_TEST_DEPS=$scratch/typo-suite|$deps groups|1|
QUORVALE_TEST_DEPS=$scratch/bad-name QUORVALE_SUITE=trixie|$deps list alpha|1|
QUORVALE_TEST_DEPS=$scratch/empty-suite QUORVALE_SUITE=trixie|$deps list alpha|1|
QUORVALE_ETC=$scratch/etc-sid|$deps suite|0|sid
QUORVALE_ETC=$scratch/etc-testing|$deps suite|0|sid
QUORVALE_ETC=$scratch/etc-bookworm|$deps suite|0|bookworm
QUORVALE_ETC=$scratch/etc-trixie|$deps suite|0|trixie
QUORVALE_ETC=$scratch/etc-noversion|$deps suite|0|trixie
QUORVALE_ETC=$scratch/etc-sid|$deps list alpha|0|a1 a2 a3 shared new1
QUORVALE_ETC=$scratch/etc-bookworm|$deps list alpha|0|a1 a2 a3 shared old1 old2:mipsel
QUORVALE_ETC=$scratch/etc-bookworm QUORVALE_SUITE=sid|$deps list alpha|0|a1 a2 a3 shared new1
QUORVALE_ETC=$scratch/etc-bullseye|$deps suite|1|
QUORVALE_ETC=$scratch/etc-ubuntu|$deps suite|1|
QUORVALE_ETC=$scratch/etc-none|$deps suite|1|
TABLE
set +f

# The install lines for a group with foreign packages add their architectures
# first, the suite's own among them. The lines and the test command after
# them are one command, joined by && (a line pasted after apt's would go to
# dpkg), and apt asks nothing (-y).
QUORVALE_TEST_DEPS=$scratch/list QUORVALE_SUITE=bookworm "$deps" readme >"$scratch/fixture-readme"
grep -qxF 'for arch in mipsel; do dpkg --add-architecture $arch; done && apt-get update &&' "$scratch/fixture-readme" ||
  fail "no dpkg --add-architecture line for alpha's mipsel on bookworm"
grep -qxF 'for arch in arm64 s390x; do dpkg --add-architecture $arch; done && apt-get update &&' "$scratch/fixture-readme" ||
  fail "no dpkg --add-architecture line for gamma's arm64 and s390x"
grep -qxF 'apt-get install -y --no-install-recommends a1 a2 a3 shared old1 old2:mipsel &&  # alpha' "$scratch/fixture-readme" ||
  fail "alpha's install line is not one line of all its bookworm packages"
QUORVALE_TEST_DEPS=$scratch/list QUORVALE_SUITE=trixie "$deps" readme gamma beta >"$scratch/fixture-some"
printf '%s\n' 'apt-get update &&' \
  'for arch in arm64 s390x; do dpkg --add-architecture $arch; done && apt-get update &&' \
  'apt-get install -y --no-install-recommends g1:arm64 g2 g3:s390x &&  # gamma' \
  'apt-get install -y --no-install-recommends b1 shared &&  # beta' >"$scratch/fixture-some-expected"
sed '$d' "$scratch/fixture-some" | diff -u "$scratch/fixture-some-expected" - >&2 ||
  fail "readme GROUP... does not give those groups' lines alone, in the order named, each ending in &&"
tail -n 1 "$scratch/fixture-some" | grep -q '^cmake -S [.] -B out && cmake --build out .*&& ctest --test-dir out ' ||
  fail "readme GROUP... does not end with the test command (configure, build, ctest): $(tail -n 1 "$scratch/fixture-some")"

# --- the real list: names for every suite ---
"$deps" groups >/dev/null || fail "tools/test-deps.txt does not read (above)"
# cmake runs make but only recommends it, and README's lines leave
# recommendations out: wherever cmake is installed, make must be too.
for suite in bookworm trixie sid; do
  QUORVALE_SUITE=$suite "$deps" readme >"$scratch/readme-$suite"
  grep 'apt-get install' "$scratch/readme-$suite" | grep -w cmake | grep -vw make >&2 &&
    fail "an install line of $suite has cmake without make (above)"
done

# --- README's "Build and test": a block per set of suites, as pasted ---
# Each block is marked with the suites it is for, as the list's qualifiers
# name them, "<!-- test-deps:begin bookworm,trixie -->" ... "<!-- test-deps:end -->",
# and is exactly what tools/test-deps.sh readme prints for its groups on
# each of them: the install lines and the test command, as one command.
sed -n '/^<!-- test-deps:begin [a-z][a-z,]* -->$/,/^<!-- test-deps:end -->$/p' "$readme" |
  awk -v dir="$scratch" '
    /^<!-- test-deps:begin / { n++; suites = $3; gsub(",", " ", suites); print suites >(dir "/suites-" n); next }
    /^<!-- test-deps:end -->$/ || /^```/ { next }
    { print >(dir "/block-" n) }'
documented=""
readmeGroups=""
for suitesFile in "$scratch"/suites-*; do
  [ -e "$suitesFile" ] || fail "README.md has no block between <!-- test-deps:begin SUITE[,SUITE...] --> and <!-- test-deps:end -->"
  block=$scratch/block-${suitesFile##*-}
  suites=$(cat "$suitesFile")
  [ -s "$block" ] || fail "README's test block for $suites is empty"
  groups=$(sed -n 's/^apt-get install .* \&\&  # \([a-z][a-z0-9-]*\)$/\1/p' "$block" | tr '\n' ' ')
  [ -n "$groups" ] || fail "README's test block for $suites installs no group"
  [ -z "$readmeGroups" ] || [ "$groups" = "$readmeGroups" ] ||
    fail "README's test blocks install different groups: $readmeGroups; $groups ($suites)"
  readmeGroups=$groups
  for suite in $suites; do
    case " $documented " in *" $suite "*) fail "README has two test blocks for $suite" ;; esac
    documented="$documented $suite"
    # shellcheck disable=SC2086 # one word per group
    QUORVALE_SUITE=$suite "$deps" readme $groups >"$scratch/generated-$suite"
    diff -u "$scratch/generated-$suite" "$block" >&2 ||
      fail "README.md's test block for $suites differs from QUORVALE_SUITE=$suite tools/test-deps.sh readme $groups(left: the list, right: README)"
  done
done
for suite in bookworm trixie sid; do
  case " $documented " in *" $suite "*) ;; *) fail "README has no test block for $suite" ;; esac
done

# What the registered tests need, as the project states it: the Debian
# package in a packaging script's `need PROGRAM PACKAGE` (those scripts that
# tests/*.cmake runs, and the library they all read), in a CMake file's
# "(Debian: PACKAGE)" for a program it looks for, and, for each label a
# test carries, in this table. dpkg is Essential: on every Debian system.
# label | Debian packages of what the label's tests run
cat >"$scratch/labels" <<'LABELS'
root|
reliability|
strace|strace
namespaces|util-linux
git|git
realopener|xdg-utils libglib2.0-bin sensible-utils
realbrowser|firefox-esr chromium xvfb xauth xdg-utils libglib2.0-bin sensible-utils
packaging|desktop-file-utils lintian groff-base man-db rpm rpmlint appstream cpio libcap2-bin dpkg-dev
emulator|qemu-user-static
lint|clang-tidy cppcheck
release|reuse minisign
LABELS
essential=" dpkg "
# The tests name a package as Debian 12 and 13 call it; where another suite
# has it under another name (tools/test-deps.txt's GROUP@SUITE lines), that
# name counts there. suite | name stated | the suite's package
renamed='sid|qemu-user-static|qemu-user'

# The test files without their comments, which may name anything.
sed '/^[[:space:]]*#/d' "$tests"/CMakeLists.txt "$tests"/*.cmake >"$scratch/cmake"
scripts=$(sed -n 's/.*[$]{packagingDir}\/\([a-z][a-z-]*[.]sh\).*/\1/p' "$scratch/cmake" | sort -u)
[ -n "$scripts" ] || fail "no packaging script found in tests/*.cmake"
{
  for script in lib.sh $scripts; do
    [ -r "$tests/packaging/$script" ] || fail "tests/packaging/$script, run by a test, is not there"
    sed -n "s/^[[:space:]]*need [^[:space:]]* \([a-z0-9][a-z0-9.+-]*\).*/\1 (need in tests\/packaging\/$script)/p" \
      "$tests/packaging/$script"
  done
  grep -o '(Debian: [^)]*)' "$scratch/cmake" | sed 's/^(Debian: \(apt-get install \)\{0,1\}\([^)]*\))$/\2 (CMake)/'
  # The labels on registered tests: "LABELS x" or "LABELS "x;y"", and a
  # NEEDS pair's labels after its quoted filter.
  labels=$( {
    sed -n 's/.*LABELS "\{0,1\}\([a-z;]*\).*/\1/p' "$scratch/cmake"
    awk '
      /[[:space:]]NEEDS[[:space:]]/ { needs = 1; sub(/.*[[:space:]]NEEDS[[:space:]]+/, "") }
      needs {
        if (!match($0, /^[[:space:]]*"[^" ]*"[[:space:]]+[a-z][a-z,]*/)) { needs = 0; next }
        pair = substr($0, RSTART, RLENGTH)
        sub(/.*"[[:space:]]+/, "", pair)
        print pair
        if ($0 ~ /\)[[:space:]]*$/) needs = 0
      }' "$scratch/cmake"
  } | tr ';,' '\n\n' | sed '/^$/d' | sort -u)
  [ -n "$labels" ] || fail "no test label found in tests/*.cmake"
  for label in $labels; do
    grep -q "^$label|" "$scratch/labels" || fail "label $label: not in this test's table of what each label needs"
    for package in $(sed -n "s/^$label|//p" "$scratch/labels"); do
      echo "$package (label $label)"
    done
  done
} >"$scratch/needed"
grep -q 'need in tests/packaging/reuse.sh' "$scratch/needed" || fail "no need line read from tests/packaging/reuse.sh"
grep -q '^libgtest-dev (CMake)$' "$scratch/needed" || fail "GoogleTest's package not read from tests/CMakeLists.txt"
for suite in $documented; do
  # shellcheck disable=SC2086
  installed=" $(QUORVALE_SUITE=$suite "$deps" list $readmeGroups) "
  while read -r package why; do
    for rename in $renamed; do
      case $rename in "$suite|$package|"*) package=${rename##*|} ;; esac
    done
    case "$installed$essential" in
      *" $package "*) ;;
      *) fail "$package $why: in no group that README's test block installs on $suite ($(echo $readmeGroups))" ;;
    esac
  done <"$scratch/needed"
done

# --- README's "Build and run": install as root, then build and run ---
# Its first sh block installs, its second builds and runs the launcher.
sed -n '/^## Build and run$/,/^## /p' "$readme" | awk -v dir="$scratch" '
  /^```sh$/ { n++; inside = 1; next }
  /^```$/ { inside = 0; next }
  inside && n <= 2 { print >(dir "/run-block-" n) }'
[ -s "$scratch/run-block-1" ] && [ -s "$scratch/run-block-2" ] ||
  fail "README's Build and run section has not two sh blocks (install; build and run)"
# One command over its lines, as README's test block: a line pasted after
# apt's would be handed to dpkg and lost.
sed '$d' "$scratch/run-block-1" | grep -v '&&$' >&2 &&
  fail "README's Build and run install block: a line above does not end with &&, and a paste would lose what follows it"
[ "$(head -n 1 "$scratch/run-block-1")" = 'apt-get update &&' ] ||
  fail "README's Build and run install block does not start with apt-get update"
runInstall=$(tail -n 1 "$scratch/run-block-1")
case $runInstall in
  'apt-get install -y --no-install-recommends '*) ;;
  *) fail "README's Build and run install block does not end with 'apt-get install -y --no-install-recommends ...': $runInstall" ;;
esac
runPackages=" ${runInstall#apt-get install -y --no-install-recommends } "
case $runPackages in
  *" cmake "*) case $runPackages in *" make "*) ;; *) fail "README's Build and run installs cmake without make" ;; esac ;;
esac
# Every name there is one the list has, on every suite.
for suite in bookworm trixie sid; do
  # shellcheck disable=SC2046 # one word per group
  listed=" $(QUORVALE_SUITE=$suite "$deps" list $("$deps" groups)) "
  for package in $runPackages; do
    case $listed in
      *" $package "*) ;;
      *) fail "README's Build and run installs $package, which tools/test-deps.txt does not name for $suite" ;;
    esac
  done
done
grep -q '^cmake -S . -B out .*&& out/quorvale$' "$scratch/run-block-2" ||
  fail "README's Build and run: its second block does not build and run out/quorvale"

echo "test dependency list: all cases pass (README shows the blocks of $(echo $documented) for: $(echo $readmeGroups))"
