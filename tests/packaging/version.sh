#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# VERSION is the one place the version is set; every file that must spell it
# out says the same, and the RPM recipe's newest %changelog entry is of its
# Version and Release. Each missing file and each other version is
# reported, then the script fails.
# Usage: version.sh SOURCE_DIR
set -eu
. "$(dirname "$0")/lib.sh"
src=$1

[ -f "$src/VERSION" ] || fail "$src/VERSION is missing"
version=$(cat "$src/VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION holds '$version', not one line MAJOR.MINOR.PATCH"

# FILE and a sed script that prints the version it carries, newest first:
# only the first line printed counts. A Debian or RPM revision after the
# version (1.0.0-1) is the packaging's own, not part of it.
checks=(
  "packaging/debian/changelog" 's/^quorvale (\([^)-]*\)\(-[^)]*\)\?).*/\1/p'
  "packaging/rpm/changelog" 's/^\* .* - \([^ -]*\)\(-[^ ]*\)\? *$/\1/p'
  "packaging/rpm/quorvale.spec" 's/^Version:[[:space:]]*\([^[:space:]]*\)[[:space:]]*$/\1/p'
  "packaging/arch/PKGBUILD" 's/^pkgver=\([^[:space:]#]*\).*/\1/p'
  "data/com.quorvale.launcher.metainfo.xml" 's/.*<release [^>]*version="\([^"]*\)".*/\1/p'
  "NEWS.md" 's/^## \([^ ]*\).*/\1/p'
)
bad=0
for ((i = 0; i < ${#checks[@]}; i += 2)); do
  file=${checks[i]} script=${checks[i + 1]}
  if [ ! -f "$src/$file" ]; then
    echo "$file: missing" >&2
    bad=1
    continue
  fi
  found=$(sed -n "$script" "$src/$file" | head -n 1)
  if [ "$found" != "$version" ]; then
    echo "$file: says '$found', VERSION says $version" >&2
    bad=1
  fi
done
# rpm's own rule for the RPM recipe (rpmlint's
# incoherent-version-in-changelog): the newest %changelog entry is of the
# package's Version and Release.
rpmRecipe=packaging/rpm/quorvale.spec
if [ -f "$src/$rpmRecipe" ]; then
  release=$(sed -n 's/^Release:[[:space:]]*\([0-9][0-9.]*\).*/\1/p' "$src/$rpmRecipe")
  found=$(sed -n '/^%changelog$/,$s/^\* .* - \([^ ]*\) *$/\1/p' "$src/$rpmRecipe" | head -n 1)
  if [ "$found" != "$version-$release" ]; then
    echo "$rpmRecipe: the newest %changelog entry is '$found', Version and Release say $version-$release" >&2
    bad=1
  fi
fi
[ "$bad" = 0 ] || fail "the version is not the same everywhere (tools/set-version.sh sets it)"
echo "version $version in VERSION and every file that spells it out"
