#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# What a position-independent launcher costs. The launcher's source, compiled
# as the build directory compiles it plus -fPIE, linked two ways against
# musl, beside that build's own fixed-address binary:
#   fixed       the shipped link (-static)
#   static-pie  a true static PIE: musl's rcrt1.o relocates the image itself
#               (-static -pie --no-dynamic-linker, -z relro -z now)
#   dynamic-pie what `-static-pie` gives through musl-gcc.specs: its link rule
#               drops the driver's static-pie handling, so the result loads
#               musl's dynamic loader (libc.so) at start
# For each: user-space instructions of the launcher's own process
# (callgrind), peak RSS (VmHWM at exit, median of 3), its system calls
# (strace), relocations applied at start-up, and whether it still starts
# with only descriptors 0, 1 and 2. A no-op stand-in xdg-open is on PATH.
# Usage: bench/pie.sh BUILD_DIR   (a build linked against musl, e.g. out)
set -eu
build=$(cd "${1:?usage: bench/pie.sh BUILD_DIR}" && pwd)
bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
flagsFile=$build/CMakeFiles/quorvale.dir/flags.make
for tool in valgrind strace readelf prlimit; do
  command -v $tool >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
grep -q 'musl-gcc.specs' "$flagsFile" || { echo "$build is not linked against musl" >&2; exit 1; }

work=$(mktemp -d /tmp/quorvale-pie.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The build's own compile flags: defines, include directories, options.
eval "flags=($(sed -n 's/^CXX_\(DEFINES\|INCLUDES\|FLAGS\) = //p' "$flagsFile" | tr '\n' ' '))"
specs=$(grep -o -- '-specs=[^ ]*' "$flagsFile" | head -n 1)
muslLib=$(dirname "${specs#-specs=}")
c++ "${flags[@]}" -fPIE -c "$repo/build/src/main.cpp" -o main.o
cp "$build/quorvale" fixed
c++ -nostdlib -Wl,--gc-sections -Wl,-static,-pie,--no-dynamic-linker,-z,text,-z,relro,-z,now \
  "$muslLib/rcrt1.o" "$muslLib/crti.o" "$(c++ -print-file-name=crtbeginS.o)" main.o "$muslLib/libc.a" \
  "$(c++ -print-file-name=libgcc.a)" "$(c++ -print-file-name=crtendS.o)" "$muslLib/crtn.o" -o static-pie
c++ -Wl,--gc-sections -static-pie -Wl,-z,relro,-z,now "$specs" -nodefaultlibs main.o -o dynamic-pie -lc -lgcc

cc -O2 -o harness "$bench/harness.c"
cc -O2 -static -o standin "$bench/standin.c"
mkdir bin empty
cp standin bin/xdg-open
printf 'PATH=%s\0' "$work/bin" >env

echo "| build | ELF | instructions | peak RSS | system calls | relocations | 3 descriptors |"
echo "|---|---|---:|---:|---:|---:|---|"
for name in fixed static-pie dynamic-pie; do
  elf=$(file -b "$name" | grep -o -E 'static-pie linked|statically linked|dynamically linked')
  ./harness run 0 env "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null "$work/$name" >/dev/null 2>vg.log
  instr=$(awk 'match($0, /^==[0-9]+==/) && m == "" { m = substr($0, 1, RLENGTH) }
               index($0, m " Collected : ") == 1 { print $NF; exit }' vg.log)
  rss=$(for i in 1 2 3; do ./harness rss 0 env "$work/$name"; done | sort -n | sed -n 2p)
  ./harness run 0 env "$(command -v strace)" -f -qq -o trace "$work/$name" >/dev/null 2>&1
  main=$(head -n 1 trace | cut -d' ' -f1)
  calls=$(awk -v p="$main" '$1 == p && $2 !~ /^(<\.\.\.|\+\+\+|---)/' trace | wc -l)
  relocs=$(readelf -r "$name" | grep -c -E 'R_[A-Z0-9_]+_(RELATIVE|GLOB_DAT|JUMP_SLOT|64)' || true)
  status=0
  env -i PATH="$work/empty" "$(command -v prlimit)" --nofile=3 "$work/$name" >/dev/null 2>&1 || status=$?
  [ "$status" = 1 ] && starts=yes || starts="no (status $status)"
  echo "| $name | $elf | $instr | $rss KiB | $calls | $relocs | $starts |"
done
