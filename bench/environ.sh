#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Compares two launcher builds on the environment they hand the opener: the
# same environments, of 50, 10,000 and 100,000 variables, with ordinary names
# or with names crafted to collide in a table hashed with FNV-1a, and every
# 50th variable repeating an earlier name. First each build's opener must get
# the very same entries in the same order; then both run in one interleaved
# harness run (bench/harness.c), and each once under callgrind, whose count
# of the launcher's own instructions does not move with the machine's load.
# Prints a Markdown table. For a change on the launcher's path: the build
# before it and the build after it.
#
#   bench/environ.sh [--rounds N] BEFORE AFTER
#
# BEFORE and AFTER are launcher binaries (cmake -DCMAKE_BUILD_TYPE=Release
# builds them as shipped). Wall and CPU times are the medians of each
# program's launches; "after/before" is the median of the paired ratios, a
# launch of AFTER over BEFORE's in the same round.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
rounds=200
if [ "${1:-}" = --rounds ]; then
  rounds=$2
  shift 2
fi
[ $# = 2 ] || { echo "usage: $0 [--rounds N] BEFORE AFTER" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
valgrind=$(command -v valgrind.bin || command -v valgrind || true)  # valgrind.bin: not through a shell
[ -n "$valgrind" ] || { echo "environ.sh: valgrind is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/quorvale-environ.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
cc=$(command -v cc || command -v gcc)
cflags=(-O2 -static -Wall -Wextra -Werror)
"$cc" "${cflags[@]}" -o harness "$bench/harness.c"
"$cc" "${cflags[@]}" -o standin "$bench/standin.c"
"$cc" "${cflags[@]}" -DENVIRONMENT="\"$work/received\"" -o dumper "$bench/standin.c"
c++ -O2 -std=c++20 -o names "$bench/crafted-names.cpp"
mkdir bin
# 100,000 variables take about 2 MiB; the kernel allows a quarter of the stack limit.
ulimit -s 65536

sizes=(50 10000 100000)
kinds=(ordinary crafted)
for n in "${sizes[@]}"; do
  for kind in "${kinds[@]}"; do
    if [ "$kind" = crafted ]; then ./names "$n" >names.txt; else ./names "$n" ordinary >names.txt; fi
    awk -v path="$work/bin" -v home="$work" '
      { name[NR] = $0; printf "%s=%d%c", $0, NR, 0; if (NR % 50 == 0) printf "%s=again%c", name[int(NR / 2)], 0 }
      END { printf "HOME=%s%cLANG=C.UTF-8%cPATH=%s%c", home, 0, 0, path, 0 }' names.txt >"env.$kind$n"
  done
done

# The same entries, in the same order, from both builds.
cp dumper bin/xdg-open
for n in "${sizes[@]}"; do
  for kind in "${kinds[@]}"; do
    for build in before after; do
      rm -f received
      ./harness run 0 "env.$kind$n" "${!build}" >/dev/null
      mv received "received.$build"
    done
    cmp -s received.before received.after || { echo "environ.sh: $kind$n: the openers' environments differ" >&2; exit 1; }
    awk -v RS='\0' 'END { print NR }' received.after >"kept.$kind$n"
  done
done
cp standin bin/xdg-open

: >plan
for n in "${sizes[@]}"; do
  for kind in "${kinds[@]}"; do
    for build in before after; do
      printf '%s\t1\t0\t%s\t%s\n' "$build.$kind$n" "$work/env.$kind$n" "${!build}" >>plan
    done
  done
done
echo "environ.sh: $rounds interleaved rounds of ${#sizes[@]} sizes, ${#kinds[@]} kinds, 2 builds" >&2
./harness time -r "$rounds" -w 5 -s samples plan >times.tsv

instructions() {  # ENVFILE LAUNCHER
  ./harness run 0 "$1" "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$2" >/dev/null 2>callgrind.log
  awk 'match($0, /^==[0-9]+==/) && main == "" { main = substr($0, 1, RLENGTH) }
       index($0, main " Collected : ") == 1 { print $NF; exit }' callgrind.log
}
median() {  # SAMPLEFILE NAME COLUMN
  awk -F'\t' -v n="$2" -v c="$3" '$1 == n { v[++k] = $c }
    END { for (i = 2; i <= k; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
          print v[int(0.5 * (k - 1) + 0.5) + 1] }' "$1"
}
pairedRatio() {  # SAMPLEFILE A B COLUMN
  awk -F'\t' -v a="$2" -v b="$3" -v c="$4" '$1 == a { ta[$2] = $c } $1 == b { tb[$2] = $c }
    END { for (r in ta) if ((r in tb) && tb[r] > 0) v[++n] = ta[r] / tb[r]
          for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
          printf "%.3f", v[int(0.5 * (n - 1) + 0.5) + 1] }' "$1"
}

echo "| variables | names | kept | instructions before | after | wall before (µs) | after | after/before | CPU before (µs) | after | after/before |"
echo "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${sizes[@]}"; do
  for kind in "${kinds[@]}"; do
    b=before.$kind$n a=after.$kind$n
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$kind" "$(cat "kept.$kind$n")" \
      "$(instructions "env.$kind$n" "$before")" "$(instructions "env.$kind$n" "$after")" \
      $(($(median samples "$b" 3) / 1000)) $(($(median samples "$a" 3) / 1000)) "$(pairedRatio samples "$a" "$b" 3)" \
      "$(median samples "$b" 4)" "$(median samples "$a" 4)" "$(pairedRatio samples "$a" "$b" 4)"
  done
done
