#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# reuse.sh judges the files that ship, whatever else sits in the tree: on a
# small project of two files, in a git checkout and as an unpacked tarball,
# a build directory with header-less CMake files passes, a file not yet
# added passes until it is added, and a tracked file that loses its header
# fails before it is committed.
# Usage: reuse-tree.sh SOURCE_DIR (for its LICENSES/MIT.txt)
set -eu
. "$(dirname "$0")/lib.sh"
need reuse reuse
need git git
src=$1
check=$(dirname "$0")/reuse.sh

# Spelled out whole, these lines would be this file's own tags to reuse.
spdx=SPDX
header="# $spdx-FileCopyrightText: 2026 Quorvale developers
# $spdx-License-Identifier: MIT"
project=$scratch/project
mkdir -p "$project/LICENSES" "$project/src"
cp "$src/LICENSES/MIT.txt" "$project/LICENSES/"
printf '%s\nprint("a")\n' "$header" >"$project/src/a.py"
printf '%s\nproject(p)\n' "$header" >"$project/CMakeLists.txt"
git() {
  command git -C "$project" -c user.name=test -c user.email=test@example.com -c init.defaultBranch=main "$@" >/dev/null
}
git init -q
git add .
git commit -q -m sources

# expect pass|fail WHAT [FILE]: reuse.sh on $project passes, or fails naming FILE.
expect() {
  local want=$1 what=$2 status=0
  bash "$check" "$project" >"$scratch/out" 2>&1 || status=$?
  if [ "$want" = pass ]; then
    [ "$status" = 0 ] || fail "$what: fails: $(cat "$scratch/out")"
  else
    [ "$status" != 0 ] || fail "$what: passes: $(cat "$scratch/out")"
    grep -qE "^\* $3\$" "$scratch/out" || fail "$what: fails without naming $3: $(cat "$scratch/out")"
  fi
}
expect pass "the committed project"

# A configured build directory that .gitignore does not name, as CLion makes.
build=$project/cmake-build-debug
mkdir -p "$build/CMakeFiles"
printf 'CMAKE_BUILD_TYPE:STRING=Debug\n' >"$build/CMakeCache.txt"
printf 'set(CMAKE_CXX_COMPILER "/usr/bin/c++")\n' >"$build/CMakeFiles/CMakeCXXCompiler.cmake"
printf 'include(x)\n' >"$build/cmake_install.cmake"
# reuse alone would fail on it: the case is a real one.
! reuse --root "$project" lint >"$scratch/out" 2>&1 || fail "reuse itself passes the build directory: the case shows nothing"
grep -qF 'cmake-build-debug/cmake_install.cmake' "$scratch/out" || fail "reuse fails, not on the build directory: $(cat "$scratch/out")"
expect pass "an untracked build directory"

# Not yet added: no part of the sources. Added (not committed): judged.
printf 'print("b")\n' >"$project/src/b.py"
expect pass "an untracked file"
git add src/b.py
expect fail "an added file without a header" src/b.py
git rm -q --cached src/b.py
rm "$project/src/b.py"

# A tracked file's header dropped in the working tree; a tracked file deleted.
cp "$project/src/a.py" "$scratch/a.py"
printf 'print("a")\n' >"$project/src/a.py"
expect fail "a tracked file edited to drop its header" src/a.py
rm "$project/src/a.py"
expect pass "a tracked file deleted"
mv "$scratch/a.py" "$project/src/a.py"
expect pass "the project restored"

# Unpacked from a tarball: no .git. The build directory still passes; a file
# without a header fails.
rm -rf "$project/.git"
expect pass "sources without git, with a build directory"
printf 'print("b")\n' >"$project/src/b.py"
expect fail "sources without git, a file without a header" src/b.py
echo "reuse.sh: build directories and untracked files pass, a tracked or shipped file without a header fails"
