#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Every test script that sources lib.sh stops, with a non-zero status, when
# lib.sh cannot be loaded: missing, broken, or failing in one of its commands.
# Otherwise it would go on without `fail` and `need` and could report success
# having checked nothing.
# Usage: libload.sh TESTS_DIR
set -eu
. "$(dirname "$0")/lib.sh"
tests=$1

# Each script runs from a copy of the tree (so that both "lib.sh" and
# "../packaging/lib.sh" name the stand-in), with dirname alone on PATH and
# `scratch` preset: a script that goes on anyway can run no other program,
# and what it writes lands in a directory of ours.
mkdir "$scratch/bin"
ln -s "$(command -v dirname)" "$scratch/bin/dirname"

# case name, then the stand-in lib.sh ("" for none at all). "failing" fails
# early and ends well, as a library whose mktemp fails would: `. lib.sh ||
# exit 1` lets it through, since -e is off inside the `.` then.
cases=(
  missing ""
  broken 'fail() {'
  failing $'set -eu\nfalse\n:'
)

# Whatever way a script sources it, that is, any `.` or `source` of lib.sh.
scripts=$(cd "$tests" && grep -lE '^[[:space:]]*(\.|source)[[:space:]].*lib\.sh' packaging/*.sh emulated/*.sh)
[ -n "$scripts" ] || fail "no script in $tests sources lib.sh"

for ((i = 0; i < ${#cases[@]}; i += 2)); do
  name=${cases[i]} lib=${cases[i + 1]}
  tree=$scratch/$name
  mkdir -p "$tree/packaging" "$tree/emulated" "$tree/junk"
  [ -z "$lib" ] || printf '%s\n' "$lib" >"$tree/packaging/lib.sh"
  for script in $scripts; do
    cp "$tests/$script" "$tree/$script"
    status=0
    env -i PATH="$scratch/bin" scratch="$tree/junk" TMPDIR="$tree/junk" \
      "$BASH" "$tree/$script" 1 2 3 4 >"$tree/out" 2>"$tree/err" || status=$?
    [ "$status" != 0 ] || fail "$script goes on with lib.sh $name: exit 0"
    [ ! -s "$tree/out" ] || fail "$script goes on with lib.sh $name: $(cat "$tree/out")"
    # bash's own complaint names lib.sh; anything else is the script going on
    ! grep -v 'lib\.sh' "$tree/err" || fail "$script goes on with lib.sh $name (exit $status)"
  done
done
echo "library load ok: $(echo $scripts)"
