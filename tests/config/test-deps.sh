#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# tools/test-deps.sh reads the one list of test dependencies: an unknown or
# pattern-like group must fail instead of giving an empty list, groups that
# span lines or repeat packages come out whole and once, a line for some
# suites counts on those alone, and the suite is told from the system's own
# files. README's install lines must be exactly what the list gives, its
# test block must install what the registered tests need, and its first
# block must work on a bare system.
#   test-deps.sh SOURCE_DIR
set -eu
source=$1
deps=$source/tools/test-deps.sh
readme=$source/README.md
tests=$source/tests
testCommand='cmake -S . -B out && cmake --build out -j"$(nproc)" && ctest --test-dir out --output-on-failure --no-tests=error'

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
# first, the suite's own among them. The lines are one command, joined by &&
# (a line pasted after apt's would go to dpkg), and apt asks nothing (-y).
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
  'apt-get install -y --no-install-recommends b1 shared  # beta' >"$scratch/fixture-some-expected"
diff -u "$scratch/fixture-some-expected" "$scratch/fixture-some" >&2 ||
  fail "readme GROUP... does not give those groups' lines alone, in the order named"

# --- the real list: names for every suite ---
"$deps" groups >/dev/null || fail "tools/test-deps.txt does not read (above)"
# cmake runs make but only recommends it, and README's lines leave
# recommendations out: wherever cmake is installed, make must be too.
for suite in bookworm trixie sid; do
  QUORVALE_SUITE=$suite "$deps" readme >"$scratch/readme-$suite"
  grep 'apt-get install' "$scratch/readme-$suite" | grep -w cmake | grep -vw make >&2 &&
    fail "an install line of $suite has cmake without make (above)"
done

# --- README's "Build and test": its install lines, then the test command ---
# The begin marker names the suites whose lines README shows, as the list's
# qualifiers do: "<!-- test-deps:begin bookworm,trixie -->".
documented=$(sed -n 's/^<!-- test-deps:begin \([a-z][a-z,]*\) -->$/\1/p' "$readme" | tr ',' ' ')
[ -n "$documented" ] || fail "README.md has no <!-- test-deps:begin SUITE[,SUITE...] --> line"
sed -n '/^<!-- test-deps:begin [a-z][a-z,]* -->$/,/^<!-- test-deps:end -->$/p' "$readme" |
  sed '1,2d;$d' | sed '$d' >"$scratch/readme-block"
[ -s "$scratch/readme-block" ] || fail "README.md has no block between <!-- test-deps:begin ... --> and <!-- test-deps:end -->"
[ "$(tail -n 1 "$scratch/readme-block")" = "$testCommand" ] ||
  fail "README's test block does not end with the test command: $testCommand"
sed '$d' "$scratch/readme-block" >"$scratch/readme-lines"
readmeGroups=$(sed -n 's/^apt-get install .* \&\&  # \([a-z][a-z0-9-]*\)$/\1/p' "$scratch/readme-lines")
[ -n "$readmeGroups" ] || fail "README's test block installs no group"
for suite in $documented; do
  # shellcheck disable=SC2086 # one word per group
  QUORVALE_SUITE=$suite "$deps" readme $readmeGroups |
    sed '$s/^\(.*\)\(  # [a-z][a-z0-9-]*\)$/\1 \&\&\2/' >"$scratch/generated-lines-$suite"
  diff -u "$scratch/generated-lines-$suite" "$scratch/readme-lines" >&2 ||
    fail "README.md's install lines differ from QUORVALE_SUITE=$suite tools/test-deps.sh readme $(echo $readmeGroups) (left: the list, right: README)"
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
    case "$installed$essential" in
      *" $package "*) ;;
      *) fail "$package $why: in no group that README's test block installs on $suite ($(echo $readmeGroups))" ;;
    esac
  done <"$scratch/needed"
done

# --- README's "Build and run": install, build and run on a bare system ---
sed -n '/^## Build and run$/,/^## /p' "$readme" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d' >"$scratch/run-block"
[ -s "$scratch/run-block" ] || fail "README's Build and run section has no sh block"
# One command over its lines, as README's test block: a line pasted after
# apt's would be handed to dpkg and lost.
sed '$d' "$scratch/run-block" | grep -v '&&$' >&2 &&
  fail "README's Build and run block: a line above does not end with &&, and a paste would lose what follows it"
[ "$(grep -m1 'apt-get' "$scratch/run-block")" = 'apt-get update &&' ] ||
  fail "README's Build and run block does not start its apt lines with apt-get update"
runInstall=$(grep '^apt-get install ' "$scratch/run-block") || fail "README's Build and run block installs nothing"
case $runInstall in
  'apt-get install -y --no-install-recommends '*' &&') runInstall=${runInstall% &&} ;;
  *) fail "README's Build and run install line is not 'apt-get install -y --no-install-recommends ... &&': $runInstall" ;;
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
grep -q '^cmake -S . -B out .*&& out/quorvale$' "$scratch/run-block" ||
  fail "README's Build and run block does not build and run out/quorvale"

echo "test dependency list: all cases pass (README shows the lines of $documented for: $(echo $readmeGroups))"
