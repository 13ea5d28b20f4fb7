#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Puts the copyright and licence lines into every tracked file that can
# carry a comment and has none yet, as the file's first lines (after a `#!`
# line or an XML declaration), right above its own first line. Files that
# cannot carry a comment are covered by .reuse/dep5 instead; the script lists
# any it does not know so that they go there. Run it after adding files;
# `reuse lint` then says whether the tree is in order.
# Usage: tools/reuse-headers.sh
set -eu
cd "$(dirname "$0")/.."
# REUSE-IgnoreStart (the lines below are what the script writes, not this file's own)
copyright="SPDX-FileCopyrightText: 2026 Quorvale developers"
license="SPDX-License-Identifier: MIT"
# REUSE-IgnoreEnd

# The comment style of a file: its line prefix and suffix, or nothing when
# it cannot carry a comment (then .reuse/dep5 must cover it).
style() {
  case $1 in
  *.cpp | *.hpp | *.c | *.mjs) echo '// |' ;;
  *.sh | *.cmake | *.cmake.in | */CMakeLists.txt | CMakeLists.txt | .ci/run | .clang-tidy | .gitignore | \
    *.desktop | *.lintian-overrides | */rpmlintrc | *.spec | */PKGBUILD | */rules | */watch | \
    */control | *.yml | *.yaml | *.toml | *.cfg) echo '# |' ;;
  *.md | *.xml | *.svg | *.html) echo '<!-- | -->' ;;
  *.1 | *.1.in) echo '.\" |' ;;
  *) echo '' ;;
  esac
}

unknown=""
while IFS= read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  head -n 5 "$file" | grep -qF "${license%%:*}:" && continue
  s=$(style "$file")
  if [ -z "$s" ]; then
    unknown="$unknown $file"
    continue
  fi
  prefix=${s%%|*} suffix=${s#*|}
  # Keep a first line that must stay first: an interpreter line, an XML declaration.
  keep=0
  case $(head -n 1 "$file") in
  '#!'* | '<?xml'*) keep=1 ;;
  esac
  tmp=$(mktemp "$file.XXXXXX")
  {
    head -n "$keep" "$file"
    printf '%s%s%s\n' "$prefix" "$copyright" "$suffix" "$prefix" "$license" "$suffix"
    tail -n "+$((keep + 1))" "$file"
  } >"$tmp"
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  echo "annotated $file"
done < <(git ls-files)
[ -z "$unknown" ] || echo "no comment style (cover these in .reuse/dep5 unless they are already):$unknown"
