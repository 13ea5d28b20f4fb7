#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The end-to-end table of docs/performance.md: runs the realbrowser tests of
# a build directory and prints their figures as a Markdown table, labelled
# with the commit, the date and the machine's load. Each case measures from
# the start of the launcher to the browser's own request for the home page,
# and to the launcher's exit (tests/realbrowser.cpp).
#
#   bench/realbrowser.sh [BUILD_DIR]     (default: out, configured with the tests)
#
# Fails when a case fails: a table is printed only from a run in which every
# browser asked for the page.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-out}
figures=$build/realbrowser-figures.txt
rm -f "$figures"
ctest --test-dir "$build" -L realbrowser --output-on-failure >&2
dirty=""
git diff --quiet HEAD || dirty=" with uncommitted changes"
echo "Commit $(git rev-parse --short HEAD)$dirty, $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) before the run ended."
echo
echo "| browser | opener | start to the browser's request | start to the launcher's exit |"
echo "|---|---|---:|---:|"
# Lines: "BROWSER OPENER request after N ms; launcher ended after M ms"
awk '{ printf "| %s | %s | %s ms | %s ms |\n", $1, $2, $5, $10 }' "$figures"
