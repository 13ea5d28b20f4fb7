#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Prints, as a Markdown table, the size of each cross-built launcher once
# stripped (as the packages carry it), with the C library it is linked
# against and how. Reads the build directories that .ci/run's "other
# architectures" stage leaves, out-ARCH, and strips a copy of each binary in
# a scratch directory with the target's own strip.
#   tools/cross-sizes.sh [ARCH...]   (default: every one of cmake/architectures.txt)
set -eu
cd "$(dirname "$0")/.."

archs=${*:-$(tools/architectures.sh list)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-sizes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "| Architecture | C library | Stripped size (bytes) |"
echo "|:---|:---|---:|"
for arch in $archs; do
  build=out-$arch
  [ -x "$build/quorvale" ] || { echo "no $build/quorvale: build it first (docs/architectures.md)" >&2; exit 1; }
  triplet=$(tools/architectures.sh get "$arch" triplet)
  "$triplet-strip" -o "$scratch/$arch" "$build/quorvale"
  # Linked through musl-gcc's specs file: musl, statically; else glibc, and
  # a program interpreter says dynamically.
  if grep -q 'musl-gcc[.]specs' "$build/CMakeFiles/quorvale.dir/link.txt"; then
    libc="musl $(dpkg-query -W -f='${source:Upstream-Version}' "musl-dev:$arch"), static"
  elif readelf -l "$build/quorvale" | grep -q 'INTERP'; then
    libc="glibc, dynamic"
  else
    libc="glibc, static"
  fi
  echo "| $arch | $libc | $(stat -c %s "$scratch/$arch") |"
done
