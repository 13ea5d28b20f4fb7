#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# `cmake --install` with --prefix and with DESTDIR (made by packaging.stage,
# stage.sh: STAGE_DIR/prefix, and STAGE_DIR/destdir with --prefix /usr):
# exactly the binary, the manual, the menu entry, the icon and the software
# centres' entry, where man, the desktop and the software centres look.
# Usage: install.sh STAGE_DIR BUILT_BINARY
set -eu
. "$(dirname "$0")/lib.sh"
stage=$1 built=$2

expected='bin/quorvale
share/applications/quorvale.desktop
share/icons/hicolor/scalable/apps/quorvale.svg
share/man/man1/quorvale.1
share/metainfo/com.quorvale.launcher.metainfo.xml'

# Lists every non-directory under $1, relative to $1, sorted.
listTree() {
  (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

prefix=$stage/prefix
got=$(listTree "$prefix")
[ "$got" = "$expected" ] || fail "installed files under --prefix differ:
$got"

for f in $expected; do
  want=644
  [ "$f" = bin/quorvale ] && want=755
  mode=$(stat -c %a "$prefix/$f")
  [ "$mode" = "$want" ] || fail "$f has mode $mode, want $want"
done
cmp -s "$built" "$prefix/bin/quorvale" || fail "installed binary differs from the built one"
# Never setuid, setgid or with file capabilities: in secure-execution mode
# the C library acts on descriptors 0-2 before the launcher can (see README).
# The mode check above already sees an s-bit (4755, 2755); getcap sees the rest.
noPrivileges "$prefix/bin/quorvale"

page=$prefix/share/man/man1/quorvale.1
! grep -n '@[A-Za-z_]*@' "$page" || fail "unfilled placeholder in the installed manual"
found=$(MANPATH=$prefix/share/man man -w quorvale) || fail "man -w does not find quorvale under $prefix"
[ "$found" = "$page" ] || fail "man -w found $found, want $page"

# The menu entry must name what was installed: the command and the icon.
entry=$prefix/share/applications/quorvale.desktop
exec=$(sed -n 's/^Exec=//p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$prefix/bin/$exec" ] || fail "Exec=$exec is not an installed command"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not an installed icon"

# DESTDIR stages the same files under the prefix, and nothing beside it.
got=$(listTree "$stage/destdir")
[ "$got" = "$(sed 's|^|usr/|' <<<"$expected")" ] || fail "files staged with DESTDIR differ:
$got"
echo "install layout ok"
