#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# cmake/architectures.txt is the one table of the architectures: its two
# readers (cmake/Architectures.cmake, tools/architectures.sh) must read every
# field alike and refuse a broken table, and what repeats the table for
# people or for apt must say the same: a toolchain file per row,
# tools/test-deps.txt's emulation group on each suite, the two tables at the
# top of docs/architectures.md.
#   architectures.sh SOURCE_DIR CMAKE
set -eu
# fail, and a scratch directory that goes with the script.
. "$(dirname "$0")/../packaging/lib.sh"
source=$1 cmake=$2
tool=$source/tools/architectures.sh
set -C  # every file below is new in the scratch

archs=$("$tool" list)
[ -n "$archs" ] || fail "the table lists no architecture"
field() {  # ARCH COLUMN
  "$tool" get "$1" "$2"
}

# --- the two readers: the same fields, every row ---
for arch in $archs; do
  for column in $("$tool" columns); do
    echo "$arch $column=$(field "$arch" "$column")"
  done
done >"$scratch/shell"
"$cmake" -DSOURCE="$source" -DARCHS="$(echo $archs | tr ' ' ';')" -P "$source/tests/config/architectures.cmake" \
  >"$scratch/cmake" || fail "cmake/Architectures.cmake cannot read the table"
cmp -s "$scratch/shell" "$scratch/cmake" || fail "the readers differ (shell, then CMake):
$(diff "$scratch/shell" "$scratch/cmake")"
# An empty field reads as one ("-"), and a field with spaces whole.
[ "$(field arm64 arm)" = "" ] && [ "$(field armhf arm)" = "v7 VFP registers" ] ||
  fail "arm64's arm field '$(field arm64 arm)', armhf's '$(field armhf arm)'"

# --- a broken table: each reader refuses it, naming what is wrong ---
# CASE;TABLE (\n for a new line);what the shell reader says;what CMake says
while IFS=';' read -r case table shellSays cmakeSays; do
  printf "$table" >"$scratch/$case.txt"
  for reader in shell cmake; do
    status=0
    if [ "$reader" = shell ]; then
      QUORVALE_ARCH_TABLE=$scratch/$case.txt "$tool" get b y >"$scratch/$case.$reader" 2>&1 || status=$?
      says=$shellSays
    else
      "$cmake" -DSOURCE="$source" -DARCHS=b -DTABLE="$scratch/$case.txt" -P "$source/tests/config/architectures.cmake" \
        >"$scratch/$case.$reader" 2>&1 || status=$?
      says=$cmakeSays
    fi
    [ "$status" != 0 ] || fail "$case: the $reader reader took the table: $(cat "$scratch/$case.$reader")"
    # CMake wraps its messages: compared with the lines joined.
    tr -s '\n ' '  ' <"$scratch/$case.$reader" | grep -qF "$says" ||
      fail "$case: the $reader reader says: $(cat "$scratch/$case.$reader")"
  done
done <<'CASES'
short-row;debian | x | y\na | 1 | 2\nb | 3\n;line 3 has 2 fields, the header 3;2 fields where the header has 3
long-row;debian | y\nb | 1 | 2\n;line 2 has 3 fields, the header 2;3 fields where the header has 2
twice;debian | y\nb | 1\nb | 2\n;line 3: b again;b has two rows
unknown;debian | y\na | 1\n;no architecture "b";no architecture 'b'
CASES

# --- a toolchain file per row, each naming its own row ---
toolchains=$(cd "$source/cmake/toolchains" && ls -- *.cmake | sed 's/[.]cmake$//' | LC_ALL=C sort)
[ "$toolchains" = "$(echo "$archs" | LC_ALL=C sort)" ] ||
  fail "cmake/toolchains/ holds $(echo $toolchains), the table $(echo $archs)"
for arch in $archs; do
  grep -qx "set(QUORVALE_ARCH $arch)" "$source/cmake/toolchains/$arch.cmake" ||
    fail "cmake/toolchains/$arch.cmake does not name its row: set(QUORVALE_ARCH $arch)"
done

# --- tools/test-deps.txt: each suite installs every cross compiler, and
# musl-dev:ARCH exactly where the table says the suite has it ---
for suite in bookworm trixie sid; do
  packages=" $(QUORVALE_SUITE=$suite "$source/tools/test-deps.sh" list emulation) "
  want=""
  for arch in $archs; do
    want="$want $(field "$arch" compiler)"
    case " $(field "$arch" musl_suites) " in
      *" $suite "*) want="$want musl-dev:$arch" ;;
    esac
  done
  have=$(printf '%s\n' $packages | grep -E '^(g[+][+]-.*-linux-|musl-dev:)' | LC_ALL=C sort)
  want=$(printf '%s\n' $want | LC_ALL=C sort)
  [ "$have" = "$want" ] || fail "tools/test-deps.txt, emulation on $suite: cross compilers and musl differ from the table (-table +list):
$(printf '%s\n' "$want" >"$scratch/want.$suite"; printf '%s\n' "$have" | diff "$scratch/want.$suite" - | grep '^[<>]')"
done

# --- docs/architectures.md: the table of compilers and the C library per suite ---
docs=$source/docs/architectures.md
# A table's rows that start with one of our architectures, cells trimmed and
# joined by "|", from the table whose header starts with HEADER.
docsRows() {  # HEADER
  awk -v header="$1" -v archs=" $(echo $archs) " '
    index($0, header) == 1 { inside = 1; next }
    inside && !/^\|/ { exit }
    inside {
      n = split($0, cell, "|")
      line = ""
      for (i = 2; i < n; i++) { gsub(/^ +| +$/, "", cell[i]); line = line (i > 2 ? "|" : "") cell[i] }
      split(line, first, "|")
      if (index(archs, " " first[1] " ")) print line
    }' "$docs"
}
expected=""
for arch in $archs; do
  expected="$expected$arch|\`$(field "$arch" compiler)\`|musl, static (\`musl-dev:$arch\`)|\`qemu-$(field "$arch" qemu)-static\`
"
done
[ "$(docsRows '| Debian architecture |')" = "${expected%?}" ] || fail "docs/architectures.md, the table of compilers (-table +docs):
$(printf '%s' "$expected" >"$scratch/compilers"; docsRows '| Debian architecture |' | diff "$scratch/compilers" - | grep '^[<>]')"
expected=""
for arch in $archs; do
  row=$arch
  for suite in bookworm trixie sid; do
    case " $(field "$arch" musl_suites) " in
      *" $suite "*) cell="musl, static" ;;
      *) [ "$(field "$arch" without_musl)" = dynamic ] && cell="glibc, dynamic" || cell='glibc, static \*' ;;
    esac
    row="$row|$cell"
  done
  expected="$expected$row
"
done
[ "$(docsRows '| architecture | Debian 12')" = "${expected%?}" ] || fail "docs/architectures.md, the C library per suite (-table +docs):
$(printf '%s' "$expected" >"$scratch/suites"; docsRows '| architecture | Debian 12' | diff "$scratch/suites" - | grep '^[<>]')"

echo "the table of architectures, its readers, toolchain files, dependency list and docs agree"
