#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Every file of the sources says who holds its copyright and under which
# licence, in a header or in .reuse/dep5: `reuse lint` finds nothing missing.
# tools/reuse-headers.sh adds the header to new files.
#
# reuse reads every file under its root that git does not ignore, tracked
# or not (it asks git only for the ignored ones), but for its own
# exceptions: .git, LICENSES/, .reuse/, LICENSE* and COPYING*, symbolic
# links, empty files. So a build directory inside the sources that
# .gitignore does not name (CLion's cmake-build-debug/, san/) would fail it
# on every CMake file there. What ships is what git tracks (a
# release is `git archive` of a commit), so reuse reads a copy of exactly
# the tracked files, as they are in the working tree: an edit that drops a
# header fails before it is committed, a new file once it is `git add`ed.
# Until then it is no part of the sources, like a build tree or an editor's
# file. Outside a git checkout (sources from a tarball, which hold only what
# was tracked) the copy is the tree without its CMake build directories,
# each known by its CMakeCache.txt.
# Usage: reuse.sh SOURCE_DIR
set -eu
. "$(dirname "$0")/lib.sh"
need reuse reuse
src=$(cd "$1" && pwd -P)
root=$scratch/sources
mkdir "$root"

# The files to lint, relative to $src, each followed by a NUL byte.
list=$scratch/list
if [ -e "$src/.git" ]; then
  need git git
  top=$(git -C "$src" rev-parse --show-toplevel) || fail "$src has a .git, but git does not take it for a checkout"
  [ "$(cd "$top" && pwd -P)" = "$src" ] || fail "$src/.git belongs to the checkout at $top"
  git -C "$src" ls-files -z >"$scratch/tracked" || fail "git ls-files failed in $src"
  # A tracked file deleted in the working tree is not there to read.
  while IFS= read -r -d '' path; do
    [ -e "$src/$path" ] || [ -L "$src/$path" ] || continue
    printf '%s\0' "$path"
  done <"$scratch/tracked" >"$list"
else
  (cd "$src" && find . -type d -exec test -e '{}/CMakeCache.txt' ';' -prune -o ! -type d -print0) >"$list" ||
    fail "cannot list the files of $src"
fi
[ -s "$list" ] || fail "no files to lint in $src"
tar -C "$src" --null --verbatim-files-from --no-recursion -T "$list" -cf "$scratch/sources.tar" || fail "cannot copy the files of $src"
tar -C "$root" -xf "$scratch/sources.tar" || fail "cannot unpack the copy of $src"
# From inside the copy, so that it names files as the sources do. The copy
# has no .git, which reuse mentions: that line alone is dropped.
status=0
(cd "$root" && reuse --root . lint) >"$scratch/reuse.log" 2>&1 || status=$?
grep -vF 'WARNING - could not find supported VCS' "$scratch/reuse.log" || true
[ "$status" = 0 ] || fail "reuse lint: files without copyright or licence (tools/reuse-headers.sh, .reuse/dep5)"
