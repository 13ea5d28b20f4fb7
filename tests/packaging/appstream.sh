#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The software centres' entry: the metainfo file as written, and the staged
# install as a whole (validate-tree: the menu entry it names is there, and
# agrees with it). Both validators must find nothing at all, pedantic notes
# included. The newest release is the project's version, and what the entry
# says it launches and provides is installed.
# The staged install is packaging.stage's (stage.sh), under --prefix /usr.
# Usage: appstream.sh STAGED_ROOT METAINFO VERSION
set -eu
. "$(dirname "$0")/lib.sh"
need appstreamcli appstream
stage=$1 metainfo=$2 version=$3

# The entry names its developer with <developer_name>, the one form that
# Debian 12's appstreamcli (0.16) knows; it reports <developer> as an unknown
# tag. AppStream 1.0 (Debian 13) prefers <developer> and says so in two
# information lines: those two, and only on 1.0 and later, are expected, and
# each must still be reported, so that the exception goes when its reason does.
asVersion=$(appstreamcli --version | sed -n 's/^AppStream version: //p')
[ -n "$asVersion" ] || fail "appstreamcli --version names no version"
expectedInfo=""
if [ "$(printf '%s\n' "$asVersion" 1.0 | sort -V | head -n 1)" = 1.0 ]; then
  expectedInfo="developer-name-tag-deprecated developer-info-missing"
fi

# validate: exits non-zero on errors and warnings, lists every issue as a
# line "X: id:line: tag"; a clean file gets none but the expected ones.
validatorClean() {  # WHAT COMMAND...
  local status=0 log=$scratch/validator.log tag
  "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  [ "$status" = 0 ] || fail "$1 exits $status"
  for tag in $expectedInfo; do
    grep -qE "^ *I: [^ ]*: $tag( |\$)" "$log" || fail "appstreamcli $asVersion no longer reports $tag: drop its exception"
  done
  ! grep -E '^ *[EWIP]: ' "$log" | grep -vE "^ *I: [^ ]*: (${expectedInfo// /|})( |\$)" ||
    fail "$1 reports issues"
}
validatorClean appstreamcli validate --pedantic --no-net "$metainfo"

installed=$stage/usr/share/metainfo/$(basename "$metainfo")
cmp -s "$metainfo" "$installed" || fail "$installed is not the file in the sources"
validatorClean appstreamcli validate-tree --pedantic --no-net "$stage"

release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "newest release in $metainfo is '$release', the project is $version"
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "file name does not match the id $id"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -f "$stage/usr/share/applications/$launchable" ] || fail "launchable $launchable is not installed"
binary=$(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo")
[ -x "$stage/usr/bin/$binary" ] || fail "provided binary $binary is not installed"
echo "appstream ok: $id $release"
