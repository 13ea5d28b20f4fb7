#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Reads cmake/architectures.txt, the one table of the architectures the
# launcher is cross-built for, for the scripts (CMake reads it through
# cmake/Architectures.cmake).
#
#   tools/architectures.sh list               the Debian architectures, one a line
#   tools/architectures.sh columns            the column names, one a line
#   tools/architectures.sh get ARCH COLUMN    one field of ARCH's row ("-": empty)
#   tools/architectures.sh qemu CPU           the path of qemu-user for qemu's CPU
#                                             name (the qemu column, or x86_64):
#                                             qemu-CPU-static, else qemu-CPU
#   tools/architectures.sh emulator ARCH      the command that runs ARCH's
#                                             programs here, one word a line:
#                                             its qemu, -L and the cross
#                                             sysroot (a dynamic program's
#                                             loader and libraries)
#
# A row whose number of fields is not the header's, a Debian architecture
# named twice, an unknown architecture or column: an error, never an empty
# field. QUORVALE_ARCH_TABLE=FILE reads another table (the tests do).
set -eu

table=${QUORVALE_ARCH_TABLE:-$(dirname "$0")/../cmake/architectures.txt}
[ -r "$table" ] || { echo "architectures.sh: cannot read $table" >&2; exit 1; }

# query MODE [ARCH COLUMN]: the table checked whole, then what MODE asks for.
query() {
  awk -F'|' -v mode="$1" -v want="${2:-}" -v column="${3:-}" '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    function die(message) { printf "architectures.sh: %s: %s\n", FILENAME, message >"/dev/stderr"; failed = 1; exit 1 }
    /^[ \t]*(#|$)/ { next }
    !width {
      width = NF
      for (i = 1; i <= NF; i++) { name[i] = trim($i); index_of[name[i]] = i }
      next
    }
    NF != width { die("line " NR " has " NF " fields, the header " width ": " $0) }
    {
      arch = trim($1)
      if (arch in row) die("line " NR ": " arch " again")
      row[arch] = NR
      order[++count] = arch
      for (i = 1; i <= NF; i++) { field = trim($i); cell[arch, i] = field == "-" ? "" : field }
    }
    END {
      if (failed) exit 1
      if (!width) die("no header")
      if (mode == "list") { for (i = 1; i <= count; i++) print order[i]; exit }
      if (mode == "columns") { for (i = 1; i <= width; i++) print name[i]; exit }
      if (!(want in row)) die("no architecture \"" want "\"")
      if (!(column in index_of)) die("no column \"" column "\"")
      print cell[want, index_of[column]]
    }' "$table"
}

# qemu CPU: prints the path, or fails naming both names and the packages.
qemu() {
  command -v "qemu-$1-static" || command -v "qemu-$1" || {
    echo "architectures.sh: neither qemu-$1-static nor qemu-$1 found (Debian package qemu-user-static; qemu-user on unstable)" >&2
    exit 1
  }
}

case ${1:-} in
  list | columns) [ $# = 1 ] || { echo "usage: architectures.sh $1" >&2; exit 2; }; query "$1" ;;
  get) [ $# = 3 ] || { echo "usage: architectures.sh get ARCH COLUMN" >&2; exit 2; }; query get "$2" "$3" ;;
  qemu)
    [ $# = 2 ] || { echo "usage: architectures.sh qemu CPU" >&2; exit 2; }
    qemu "$2"
    ;;
  emulator)
    [ $# = 2 ] || { echo "usage: architectures.sh emulator ARCH" >&2; exit 2; }
    cpu=$(query get "$2" qemu)
    triplet=$(query get "$2" triplet)
    path=$(qemu "$cpu")
    printf '%s\n' "$path" -L "/usr/$triplet"
    ;;
  *) echo "usage: architectures.sh list | columns | get ARCH COLUMN | qemu CPU | emulator ARCH" >&2; exit 2 ;;
esac
