#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# tools/test-deps.sh reads the one list of test dependencies: an unknown or
# pattern-like group must fail instead of giving an empty list, groups that
# span lines or repeat packages come out whole and once, and README's
# copy-paste lines must be exactly what the list gives.
#   test-deps.sh SOURCE_DIR
set -eu
source=$1
deps=$source/tools/test-deps.sh

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-config.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# README shows the list between two markers; it must match, line for line.
sed -n '/^<!-- test-deps:begin -->$/,/^<!-- test-deps:end -->$/p' "$source/README.md" |
  sed '1,2d;$d' | sed '$d' >"$scratch/readme-lines"
[ -s "$scratch/readme-lines" ] || fail "README.md has no block between <!-- test-deps:begin --> and <!-- test-deps:end -->"
"$deps" readme >"$scratch/generated-lines"
diff -u "$scratch/generated-lines" "$scratch/readme-lines" >&2 ||
  fail "README.md's install lines differ from tools/test-deps.sh readme (left: the list, right: README)"

# A small list of our own, written where nothing was before.
set -C
cat >"$scratch/list" <<'LIST'
# a comment: not a group
alpha: a1 a2
beta: b1 shared
alpha: a3 shared
gamma: g1:arm64 g2 g3:s390x
LIST
set +C
export QUORVALE_TEST_DEPS="$scratch/list"

# command | expected status | expected standard output, lines joined by spaces
set -f  # "a.*" is a group name here, not a file pattern
while IFS='|' read -r command status expected; do
  [ -n "$command" ] || continue
  actual=$($command 2>/dev/null) && got=0 || got=$?
  actual=$(printf '%s' "$actual" | tr '\n' ' ')
  [ "$got" = "$status" ] || fail "'$command' exits $got, not $status"
  [ "$actual" = "$expected" ] || fail "'$command' prints '$actual', not '$expected'"
done <<TABLE
$deps groups|0|alpha beta gamma
$deps list alpha|0|a1 a2 a3 shared
$deps list beta alpha beta|0|b1 shared a1 a2 a3
$deps list gamma|0|g1:arm64 g2 g3:s390x
$deps list delta|1|
$deps list alpha delta|1|
$deps list a.*|1|
$deps list|2|
$deps install|2|
$deps frobnicate|2|
TABLE
set +f

# The install lines for a group with foreign packages add their architectures first.
"$deps" readme >"$scratch/fixture-readme"
grep -qxF 'for arch in arm64 s390x; do dpkg --add-architecture $arch; done; apt-get update' "$scratch/fixture-readme" ||
  fail "no dpkg --add-architecture line for gamma's arm64 and s390x"
grep -qxF 'apt-get install --no-install-recommends a1 a2 a3 shared  # alpha' "$scratch/fixture-readme" ||
  fail "alpha's install line is not one line of all its packages"

echo "test dependency list: all cases pass"
