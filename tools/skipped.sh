#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Lists the tests that skipped themselves in the last ctest run of a build
# directory, each with the one line saying what this place lacks:
#
#   tools/skipped.sh [BUILD_DIR]      (default: out)
#
# prints "TEST: REASON" per skipped test, nothing when none was skipped.
# ctest's own summary shows a skip as "***Skipped" and hides its output
# (even with --output-on-failure); the reason is in the run's log,
# BUILD_DIR/Testing/Temporary/LastTest.log. Every skip of this tree goes
# through a SKIP_REGULAR_EXPRESSION (GoogleTest's "[  SKIPPED ]" and the
# scripts' first line "skipped: ", from QV_NEED and lib.sh's skip), which the
# log names; the reason is the test's line that starts "skipped: ".
# Exits 1 when a skipped test gave no such line, or when a test is set to
# skip by exit status (SKIP_RETURN_CODE): the log reports that as a pass,
# so such a skip could not be listed. 2: no log of a run to read.
set -eu
dir=${1:-out}
log=$dir/Testing/Temporary/LastTest.log
[ -r "$log" ] || { echo "skipped.sh: cannot read $log (no ctest run in $dir?)" >&2; exit 2; }

status=0
# Read from the registered tests' files, not asked of ctest: any ctest
# command, a listing too, writes a new LastTest.log over the one to read.
if grep -rq --include=CTestTestfile.cmake SKIP_RETURN_CODE "$dir"; then
  echo "skipped.sh: a test in $dir skips by exit status (SKIP_RETURN_CODE), which the log cannot show;" \
    "say why on its first line instead (tests/packaging/lib.sh's skip)" >&2
  status=1
fi
# A log with no test in it is a listing's (ctest -N), not a run's.
grep -q '^[0-9][0-9]*/[0-9][0-9]* Test: ' "$log" ||
  { echo "skipped.sh: no test ran in the last ctest command in $dir (a listing, ctest -N?)" >&2; exit 2; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; inOutput = 0; next }
  /^Output:$/ { inOutput = 1; next }
  /<end of output>$/ { inOutput = 0; next }
  inOutput && reason == "" && /^skipped: / { reason = substr($0, 10) }
  /^Skip regular expression found in output/ {
    if (reason == "") { reason = "(no line starting \"skipped: \" says why)"; bad = 1 }
    print name ": " reason
  }
  END { exit bad }
' "$log" || status=1
exit $status
