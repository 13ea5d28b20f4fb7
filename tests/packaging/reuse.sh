#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Every file of the sources says who holds its copyright and under which
# licence, in a header or in .reuse/dep5: `reuse lint` finds nothing missing.
# tools/reuse-headers.sh adds the header to new files.
# In a git checkout, reuse reads only the files git tracks. In sources
# unpacked from a tarball it would read every file, the build's too when the
# build directory is inside: there it reads a copy without that directory.
# Usage: reuse.sh SOURCE_DIR BUILD_DIR
set -eu
. "$(dirname "$0")/lib.sh"
need reuse reuse
src=$(cd "$1" && pwd -P) build=$(cd "$2" && pwd -P)
root=$src
if [ ! -e "$src/.git" ]; then
  root=$scratch/sources
  mkdir "$root"
  exclude=()
  case $build/ in "$src"/*) exclude=("--exclude=./${build#"$src"/}") ;; esac
  tar -C "$src" "${exclude[@]}" -cf - . | tar -C "$root" -xf -
fi
reuse --root "$root" lint || fail "reuse lint: files without copyright or licence (tools/reuse-headers.sh, .reuse/dep5)"
