#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Makes, once, what the packaging checks look at: the install under a prefix
# and under DESTDIR and, given cpack, the .deb and the RPM, all from the
# build directory, into one directory that those checks only read (a CTest
# fixture: packaging.cmake). cpack runs make in the build directory, and
# every install writes its install_manifest*.txt there: done here, one after
# the other, instead of by each check while the others run beside it.
# Usage: stage.sh CMAKE BUILD_DIR STAGE_DIR [CPACK]
set -eu
. "$(dirname "$0")/lib.sh"
cmake=$1 build=$2 stage=$3 cpack=${4:-}
[ -z "$cpack" ] || need rpmbuild rpm

# run LOG COMMAND...: fails with the command's output.
run() {
  local log=$scratch/$1
  shift
  "$@" >"$log" 2>&1 || fail "$* failed:
$(cat "$log")"
}

# What an interrupted run left is made again from nothing.
rm -rf "$stage"
mkdir "$stage"
run prefix.log "$cmake" --install "$build" --prefix "$stage/prefix"
run destdir.log env DESTDIR="$stage/destdir" "$cmake" --install "$build" --prefix /usr
if [ -n "$cpack" ]; then
  cd "$build"
  for generator in DEB RPM; do
    run cpack.log "$cpack" -G $generator -B "$stage/$generator"
  done
fi
echo "staged in $stage: $(cd "$stage" && echo *)"
