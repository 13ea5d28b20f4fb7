#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The manual page formats without a warning, and documents every line the
# launcher can print, word for word: the lines are taken from the built
# binary itself, so the page cannot drift from the code.
# Usage: manual.sh MANUAL_PAGE BUILT_BINARY
set -eu
. "$(dirname "$0")/lib.sh"
need groff groff-base
need man man-db
need prlimit util-linux
page=$1 bin=$2
prlimit=$(command -v prlimit)

warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff fails on the page:
$warnings"
[ -z "$warnings" ] || fail "groff -man -ww reports:
$warnings"
# man reads the page from standard input: as root it may read files as
# another user, who need not see the build tree.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l - <"$page" 2>&1 >/dev/null) ||
  fail "man fails on the page:
$warnings"
[ -z "$warnings" ] || fail "man --warnings reports:
$warnings"

# Plain text, lines long enough and no hyphenation, so that a documented
# line appears whole; leading indentation dropped.
text=$scratch/page.txt
# groff 1.24 (Debian unstable) sets an em dash on a terminal as two of them,
# as wide as a typeset one; its pairs are read back as the one the launcher
# prints. Older groff sets one, and its text is left as it is.
emDash=''
groffVersion=$(groff --version | sed -n '1s/.* version //p')
if [ "$(printf '%s\n' "$groffVersion" 1.24 | sort -V | head -n 1)" = 1.24 ]; then
  emDash='s/——/—/g'
fi
groff -man -Tutf8 -P-cbou -rLL=300n -rHY=0 "$page" | sed 's/^ *//' | sed "$emDash" >"$text"
documents() {
  grep -qxF -- "$1" "$text" || fail "the page has no line '$1'"
}

# The banner and the no-opener error: no PATH at all.
status=0
env -i "$bin" >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "with no PATH the launcher exits $status, want 1"
banner=$(cat "$scratch/out")
noOpener=$(cat "$scratch/err")
documents "$banner"
documents "$noOpener"

# Each remaining line has variable parts, which the page names instead:
# the program's path "path", the descriptor "n" and the error's "reason".
# Runs the launcher with the given leading arguments, checks its status and
# sets $line, $reason and $template (the line in the page's wording).
reasons=()
failWith() {
  local want=$1 status=0
  shift
  "$@" >/dev/null 2>"$scratch/err" || status=$?
  line=$(cat "$scratch/err")
  [ "$status" = "$want" ] || fail "$* exits $status, want $want; stderr: $line"
  reason=${line##*: }
  [ -n "$reason" ] && [ "$reason" != "$line" ] || fail "no reason in: $line"
  reasons+=("$reason")
  template="${line%: *}: reason"
}

# A stand-in "xdg-open" without an executable format: the start fails in
# the child, or, with only three descriptors allowed, before it.
bin_dir=$scratch/bin
mkdir "$bin_dir"
printf 'not a program\n' >"$bin_dir/xdg-open"
chmod 755 "$bin_dir/xdg-open"

failWith 1 env -i PATH="$bin_dir" "$prlimit" --nofile=3 "$bin"
[[ $line == "error: open /dev/null: "* ]] || fail "not the /dev/null error: $line"
documents "$template"

failWith 1 env -i PATH="$bin_dir" "$bin"
[[ $line == *" $bin_dir/xdg-open: "* ]] || fail "the found path is missing from: $line"
documents "${template/"$bin_dir/xdg-open"/path}"

# The guard's diagnostic: descriptor 0 closed and no descriptor allowed.
failWith 2 "$prlimit" --nofile=0 "$bin" <&-
[[ $line == *" 0 "* ]] || fail "the descriptor number is missing from: $line"
documents "${template/ 0 / n }"

# The address is never hyphenated, nor the name split, at any width between
# 40 and 120 columns (man formats with groff the same way, at its terminal's
# width less a margin). The last word of a line that ends in a hyphenation
# is joined to the next line's first to see what was broken.
url=${banner##* }
for width in $(seq 40 120); do
  broken=$(groff -man -Tutf8 -P-cbou -rLL="${width}n" "$page" 2>/dev/null | awk -v url="$url" '
    held != "" {
      word = held $1
      name = index(tolower(word), "quorvale") && !index(tolower(held), "quorvale") && !index(tolower($1), "quorvale")
      if (index(word, url) || name) print held "‐" $1
    }
    { held = "" }
    /‐$/ { held = $NF; sub(/‐$/, "", held) }')
  [ -z "$broken" ] || fail "at $width columns the page hyphenates: $broken"
done

# The reasons met here are among the examples the page gives.
flat=$(tr -s ' \n' '  ' <"$text")
for reason in "${reasons[@]}"; do
  grep -qF -- "$reason" <<<"$flat" || fail "the page does not mention the reason '$reason'"
done
echo "manual ok"
