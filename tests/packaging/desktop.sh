#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The menu entry passes desktop-file-validate without a single remark, and
# carries the keys a menu needs to show it and start the launcher.
# Usage: desktop.sh DESKTOP_FILE
set -eu
. "$(dirname "$0")/lib.sh"
need desktop-file-validate desktop-file-utils
entry=$1

report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $entry:
$report"
[ -z "$report" ] || fail "desktop-file-validate remarks on $entry:
$report"

# Each key once, in the [Desktop Entry] group, with this exact value.
for pair in Type=Application Exec=quorvale Icon=quorvale Terminal=false; do
  n=$(sed -n '/^\[Desktop Entry\]/,/^\[/p' "$entry" | grep -cx -- "$pair" || true)
  [ "$n" = 1 ] || fail "want exactly one '$pair' in [Desktop Entry], found $n"
done
for key in Name Comment Categories; do
  grep -q "^$key=." "$entry" || fail "$key is missing or empty"
done
echo "desktop entry ok"
