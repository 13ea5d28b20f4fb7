#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Measures the launcher against the floor (floor.c: the least any launcher can
# do for the same job) and against what a user would reach for instead:
# Python's webbrowser module, the npm "open" package and xdg-open. The
# launcher is measured twice: as shipped (statically linked against musl
# where musl-gcc is installed) and as the glibc fallback (QUORVALE_LIBC=glibc);
# the floor likewise, static against glibc ("floor") and against musl
# ("floor-musl"). All run in one go, interleaved, with a no-op stand-in
# opener on PATH, in two scenarios:
# the stand-in is the first candidate in the first of 8 directories, or only
# the last candidate ("brave-browser") in the last of them. Prints a Markdown
# report, also kept in bench/.build/results.md. Time ratios are medians of
# paired ratios: each launch divided by the other program's in the same round.
#
#   bench/run.sh [--quick] [--launcher PATH] [--no-install]
#
#   --quick       20 launches each, small scaling sizes, no hyperfine; peers
#                 and tools that are missing are skipped and nothing is
#                 installed. For CI: it shows that the benchmark still works.
#                 The glibc launcher and the musl floor take seconds to build;
#                 if that fails here, they are skipped with a note.
#   --launcher    the launcher to measure; by default it is built as shipped
#                 (cmake, Release, static) into bench/.build/launcher. The
#                 glibc fallback is always built from this checkout, into
#                 bench/.build/launcher-glibc.
#   --no-install  do not install missing peers (xdg-utils, hyperfine, npm "open").
#
# No figure is checked against a limit: a benchmark is not a test. The run
# fails only when a program does not do the job (the stand-in not reached,
# a non-zero exit status) or a tool breaks.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
out=$bench/.build
url=https://quorvale.com
quick=0
install=1
launcher=

while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; install=0 ;;
    --no-install) install=0 ;;
    --launcher) launcher=$(realpath "$2"); shift ;;
    *) echo "usage: $0 [--quick] [--launcher PATH] [--no-install]" >&2; exit 2 ;;
  esac
  shift
done

if [ "$quick" = 1 ]; then
  rounds=20 warmup=3 peerEvery=5 scaleRounds=5
  pathSizes=(10 100 1000) envSizes=(100 1000 10000)
else
  rounds=600 warmup=20 peerEvery=10 scaleRounds=21
  pathSizes=(10 1000 5000 20000) envSizes=(100 1000 10000 50000)
fi

note() { echo "bench: $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

# --- tools and peers --------------------------------------------------------

mkdir -p "$out"
if [ "$install" = 1 ]; then
  missing=()
  have xdg-open || missing+=(xdg-utils)
  have hyperfine || missing+=(hyperfine)
  if [ ${#missing[@]} -gt 0 ]; then
    note "installing ${missing[*]}"
    apt-get update -qq >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
  fi
  if have npm && [ ! -f "$bench/node_modules/open/package.json" ]; then
    note "installing the npm package open into bench/node_modules"
    npm install --silent --no-save --no-package-lock --no-audit --no-fund --prefix "$bench" open@11 >&2
  fi
fi

cc=$(command -v cc || command -v gcc)
muslcc=$(command -v musl-gcc || true)
strace=$(command -v strace || true)
# Debian's valgrind is a shell script, and a shell rewrites the environment
# (duplicates merged, order changed): call the program behind it when it is there.
valgrind=$(command -v valgrind.bin || command -v valgrind || true)
hyperfine=$(command -v hyperfine || true)
[ "$quick" = 1 ] && hyperfine=
python=
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; elif have python3; then python=$(command -v python3); fi
node=$(command -v node || true)
xdgopen=$(command -v xdg-open || true)
[ -f "$bench/node_modules/open/package.json" ] || node=
if [ "$quick" = 0 ]; then
  for tool in strace valgrind; do
    [ -n "${!tool}" ] || { note "$tool is needed for a full run"; exit 1; }
  done
fi

buildLauncher() {  # DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j2 --target quorvale >>"$dir.log" 2>&1
}
if [ -z "$launcher" ]; then
  note "building the launcher as shipped into $out/launcher"
  buildLauncher "$out/launcher" || { cat "$out/launcher.log" >&2; exit 1; }
  launcher=$out/launcher/quorvale
fi
note "building the glibc fallback into $out/launcher-glibc"
launcherGlibc=$out/launcher-glibc/quorvale
if ! buildLauncher "$out/launcher-glibc" -DQUORVALE_LIBC=glibc; then
  [ "$quick" = 1 ] || { cat "$out/launcher-glibc.log" >&2; exit 1; }
  note "the glibc fallback did not build (see $out/launcher-glibc.log): skipped"
  launcherGlibc=
fi
[ -n "$muslcc" ] || note "musl-gcc not found (Debian: musl-tools): the musl floor is skipped"

# --- the stage: stand-ins on PATH, floor, harness, environments --------------

work=$(mktemp -d /tmp/quorvale-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

cflags=(-O2 -static -Wall -Wextra -Werror)
"$cc" "${cflags[@]}" -o harness "$bench/harness.c"
"$cc" "${cflags[@]}" -o standin "$bench/standin.c"
"$cc" "${cflags[@]}" -DRECORD="\"$work/record\"" -o recorder "$bench/standin.c"
harness=$work/harness

# Scenario "first": xdg-open in the first directory; "last": brave-browser,
# alone, in the last of 8. The floor goes straight to the launcher's stand-in.
# The peers are told BROWSER=brave-browser, found in the first directory or in
# the last (xdg-open ignores a BROWSER that names xdg-open itself).
declare -A opener standins launcherPath peerPath
systemPath=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
for scenario in first last; do
  dirs=()
  for i in 1 2 3 4 5 6 7 8; do mkdir -p "$scenario/d$i"; dirs+=("$work/$scenario/d$i"); done
  if [ $scenario = first ]; then
    opener[$scenario]=${dirs[0]}/xdg-open
    standins[$scenario]="${dirs[0]}/xdg-open ${dirs[0]}/brave-browser"
  else
    opener[$scenario]=${dirs[7]}/brave-browser
    standins[$scenario]=${dirs[7]}/brave-browser
  fi
  launcherPath[$scenario]=$(IFS=:; echo "${dirs[*]}")
  # The peers are scripts: their interpreters' helpers (sh, sed, ...) live in
  # the system's directories, which come after the 8. The launcher gets only
  # the 8, since /usr/bin may hold a real xdg-open.
  peerPath[$scenario]=${launcherPath[$scenario]}:$systemPath
  "$cc" "${cflags[@]}" -DOPENER="\"${opener[$scenario]}\"" -o "floor-$scenario" "$bench/floor.c"
  if [ -n "$muslcc" ] && ! "$muslcc" "${cflags[@]}" -DOPENER="\"${opener[$scenario]}\"" -o "floor-musl-$scenario" \
    "$bench/floor.c"; then
    [ "$quick" = 1 ] || { note "musl-gcc failed on floor.c"; exit 1; }
    note "musl-gcc failed on floor.c: the musl floor is skipped"
    muslcc=
  fi
done
mkdir -p home

# A small fixed session environment, without the variables that make openers
# look for a desktop (DISPLAY, XDG_CURRENT_DESKTOP, ...): each peer then takes
# its shortest road, straight to BROWSER.
writeEnv() {  # FILE PATH BROWSER
  printf '%s\0' "HOME=$work/home" USER=bench LOGNAME=bench SHELL=/bin/sh LANG=C.UTF-8 "PWD=$work" \
    "PATH=$2" "BROWSER=$3" >"$1"
}
baseVars=8
for scenario in first last; do
  writeEnv "env.$scenario.launcher" "${launcherPath[$scenario]}" brave-browser
  writeEnv "env.$scenario.peer" "${peerPath[$scenario]}" brave-browser
done

# Programs: name, environment kind, command line.
declare -A programEnv programCmd
programs=()
addProgram() {  # NAME ENVKIND COMMAND...
  local name=$1 kind=$2
  shift 2
  programs+=("$name")
  programEnv[$name]=$kind
  local line
  line=$(printf '%s\t' "$@")
  programCmd[$name]=${line%$'\t'}
}
addProgram launcher launcher "$launcher"
[ -n "$launcherGlibc" ] && addProgram launcher-glibc launcher "$launcherGlibc"
addProgram floor launcher "$work/floor-SCENARIO"
[ -n "$muslcc" ] && addProgram floor-musl launcher "$work/floor-musl-SCENARIO"
[ -n "$python" ] && addProgram python-webbrowser peer "$python" -m webbrowser -t "$url"
[ -n "$node" ] && addProgram node-open peer "$node" "$bench/open-url.mjs" "$url"
[ -n "$xdgopen" ] && addProgram xdg-open peer "$xdgopen" "$url"
[ -n "$python" ] || note "python3 not found: its peer is skipped"
[ -n "$node" ] || note "node or bench/node_modules/open not found: its peer is skipped"
[ -n "$xdgopen" ] || note "xdg-open not found: its peer is skipped"

cmdOf() {  # NAME SCENARIO -> tab-separated command line
  local c=${programCmd[$1]}
  printf '%s' "${c//SCENARIO/$2}"
}
envOf() { echo "$work/env.$2.${programEnv[$1]}"; }
argvOf() {  # NAME SCENARIO -> sets the array argv
  IFS=$'\t' read -r -a argv <<<"$(cmdOf "$1" "$2")"
}

planLine() {  # NAME SCENARIO EVERY-FOR-PEERS
  local every=1
  [ "${programEnv[$1]}" = peer ] && every=$3
  printf '%s\t%s\t0\t%s\t%s\n' "$1" "$every" "$(envOf "$1" "$2")" "$(cmdOf "$1" "$2")"
}
planFor() {  # SCENARIO EVERY-FOR-PEERS
  for name in "${programs[@]}"; do planLine "$name" "$1" "$2"; done
}

# --- does every program do the job? -----------------------------------------

# One launch with the recording stand-in: exit status 0, address received once.
reachesStandin() {  # NAME SCENARIO
  rm -f record
  planLine "$1" "$2" 1 >plan.check
  "$harness" time -r 1 -w 0 plan.check >check.tsv &&
    awk -F'\t' 'NR == 2 && $8 == 0 { ok = 1 } END { exit !ok }' check.tsv &&
    [ "$(grep -cx "$url" record 2>/dev/null)" = 1 ]
}

for scenario in first last; do
  for s in ${standins[$scenario]}; do cp recorder "$s"; done
done
kept=()
for name in "${programs[@]}"; do
  if reachesStandin "$name" first && reachesStandin "$name" last; then
    kept+=("$name")
  elif [ "${programEnv[$name]}" = peer ] && [ "$quick" = 1 ]; then
    note "peer $name did not open the address through the stand-in: skipped"
  else
    note "$name did not open the address through the stand-in"; exit 1
  fi
done
programs=("${kept[@]}")
for scenario in first last; do
  for s in ${standins[$scenario]}; do cp standin "$s"; done
done

# --- measurements -------------------------------------------------------------

declare -A wall cpu faults launches rss syscalls writes instr

for scenario in first last; do
  note "timing, scenario $scenario: $rounds rounds, peers every $peerEvery"
  planFor $scenario $peerEvery >plan.$scenario
  "$harness" time -r $rounds -w $warmup -s samples.$scenario.tsv plan.$scenario >time.$scenario.tsv
  while IFS=$'\t' read -r name n wmed _ _ cmed fmed failures; do
    [ "$name" = name ] && continue
    [ "$failures" = 0 ] || { note "$name failed $failures times"; exit 1; }
    launches[$name.$scenario]=$n wall[$name.$scenario]=$wmed cpu[$name.$scenario]=$cmed faults[$name.$scenario]=$fmed
  done <time.$scenario.tsv
done

# Paired ratios: A's wall time over B's in each round that ran both (a few
# milliseconds apart, so the machine's load weighs on both alike), then the
# median and the quartiles of those ratios, by nearest rank.
pairedRatio() {  # SAMPLEFILE A B [COLUMN: 3 wall, 4 CPU] -> "MEDIAN P25 P75 PAIRS", or nothing
  awk -F'\t' -v a="$2" -v b="$3" -v c="${4:-3}" '
    $1 == a { ta[$2] = $c } $1 == b { tb[$2] = $c }
    END {
      n = 0
      for (r in ta) if ((r in tb) && tb[r] > 0) v[++n] = ta[r] / tb[r]
      if (n == 0) exit
      for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
      printf "%.3f %.3f %.3f %d\n", v[int(0.5 * (n - 1) + 0.5) + 1], v[int(0.25 * (n - 1) + 0.5) + 1],
        v[int(0.75 * (n - 1) + 0.5) + 1], n
    }' "$1"
}
declare -A paired pairedCpu
pairs=(launcher:floor launcher:floor-musl launcher-glibc:floor floor-musl:floor launcher:launcher-glibc)
for scenario in first last; do
  for pair in "${pairs[@]}"; do
    paired[$pair.$scenario]=$(pairedRatio samples.$scenario.tsv "${pair%%:*}" "${pair#*:}")
    pairedCpu[$pair.$scenario]=$(pairedRatio samples.$scenario.tsv "${pair%%:*}" "${pair#*:}" 4)
  done
done

# System calls of the program's own process (all its threads, none of its
# children), from strace -f, following clone's CLONE_THREAD to tell them apart.
countSyscalls() {  # TRACEFILE -> "CALLS WRITES"
  awk '
    FNR == NR {
      if (FNR == 1) main = $1
      if ($0 ~ /<unfinished/ && $0 ~ /CLONE_THREAD/) pending[$1] = 1
      if ($0 ~ /(clone3?|fork|vfork)[(]/ || $0 ~ /<\.\.\. (clone3?|fork|vfork) resumed>/) {
        if (match($0, /= [0-9]+$/)) {
          child = substr($0, RSTART + 2) + 0
          parent[child] = $1
          thread[child] = ($0 ~ /CLONE_THREAD/ || pending[$1])
          delete pending[$1]
        }
      }
      next
    }
    function member(p) { return p == main || (thread[p] && member(parent[p])) }
    $2 ~ /^(\+\+\+|---|<\.\.\.)/ { next }
    member($1) { calls++; if ($2 ~ /^write[(]/) writes++ }
    END { print calls + 0, writes + 0 }
  ' "$1" "$1"
}

# Instructions the program's own process runs in user space (callgrind
# counts all its threads; children it forks report on their own lines).
countInstructions() {  # LOGFILE
  awk 'match($0, /^==[0-9]+==/) && main == "" { main = substr($0, 1, RLENGTH) }
       index($0, main " Collected : ") == 1 { print $NF; exit }' "$1"
}

for scenario in first last; do
  note "strace, valgrind and peak RSS, scenario $scenario"
  for name in "${programs[@]}"; do
    argvOf "$name" $scenario
    envFile=$(envOf "$name" $scenario)
    # Peak RSS: the median of three runs.
    rss[$name.$scenario]=$(for i in 1 2 3; do "$harness" rss 0 "$envFile" "${argv[@]}" 2>/dev/null; done |
      sort -n | sed -n 2p)
    if [ -n "$strace" ]; then
      "$harness" run 0 "$envFile" "$strace" -f -qq -o trace "${argv[@]}" >/dev/null 2>&1
      read -r syscalls[$name.$scenario] writes[$name.$scenario] < <(countSyscalls trace)
    fi
    # The peers take seconds each under valgrind: not in a quick run.
    if [ -n "$valgrind" ] && { [ "$quick" = 0 ] || [ "${programEnv[$name]}" = launcher ]; }; then
      "$harness" run 0 "$envFile" "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "${argv[@]}" \
        >/dev/null 2>valgrind.log
      instr[$name.$scenario]=$(countInstructions valgrind.log)
    fi
  done
done

# Scaling: the "last" scenario (seven walks of PATH, the most work), with PATH
# of N entries, the stand-in in the last; or with N variables in the
# environment, half of them repeating an earlier name, all before PATH.
# PATH may not exceed 128 KiB, so its filler entries are short existing
# directories that hold none of the candidates.
filler=
for d in /usr /etc /var /opt /srv /mnt; do
  [ -d "$d" ] || continue
  clean=1
  for c in xdg-open gio sensible-browser firefox chromium google-chrome brave-browser; do
    [ -e "$d/$c" ] && clean=0
  done
  [ $clean = 1 ] && filler=${filler:+$filler:}$d
done
[ -n "$filler" ] || { note "no short directory free of candidates for the PATH filler"; exit 1; }
IFS=: read -r -a fillerDirs <<<"$filler"

: >plan.scale
for n in "${pathSizes[@]}"; do
  path=
  for ((i = 0; i < n - 1; ++i)); do path+=${fillerDirs[i % ${#fillerDirs[@]}]}:; done
  path+=$work/last/d8
  writeEnv "env.path$n" "$path" brave-browser
  for name in "${programs[@]}"; do
    [ "${programEnv[$name]}" = launcher ] || continue
    printf '%s.path%s\t1\t0\t%s\t%s\n' "$name" "$n" "$work/env.path$n" "$(cmdOf "$name" last)" >>plan.scale
  done
done
for n in "${envSizes[@]}"; do
  for name in "${programs[@]}"; do
    [ "${programEnv[$name]}" = launcher ] || continue
    printf '%s.env%s\t1\t%s\t%s\t%s\n' "$name" "$n" $((n - baseVars)) "$work/env.last.launcher" \
      "$(cmdOf "$name" last)" >>plan.scale
  done
done
note "scaling: PATH of ${pathSizes[*]} entries, environments of ${envSizes[*]} variables"
"$harness" time -r $scaleRounds -w 2 plan.scale >time.scale.tsv
while IFS=$'\t' read -r name n wmed _ _ cmed fmed failures; do
  [ "$name" = name ] && continue
  [ "$failures" = 0 ] || { note "$name failed $failures times"; exit 1; }
  wall[$name]=$wmed cpu[$name]=$cmed
done <time.scale.tsv
if [ -n "$valgrind" ]; then
  while IFS=$'\t' read -r name _ extra envFile cmd; do
    "$harness" run "$extra" "$envFile" "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$cmd" \
      >/dev/null 2>valgrind.log
    instr[$name]=$(countInstructions valgrind.log)
  done <plan.scale
fi

# A cross-check of the two fastest with another tool's timing.
hyperfineLine=
if [ -n "$hyperfine" ]; then
  note "hyperfine cross-check, scenario first"
  "$harness" run 0 "$work/env.first.launcher" "$hyperfine" -N --warmup 20 --runs 300 --export-csv hf.csv \
    "$launcher" "$work/floor-first" >/dev/null 2>&1
  hyperfineLine=$(awk -F, 'NR == 2 { l = $4 } NR == 3 { f = $4 }
    END { printf "hyperfine (300 runs each, same scenario \"first\"): median launcher %.3f ms, floor %.3f ms, ratio %.3f", l * 1000, f * 1000, l / f }' hf.csv)
fi

cp time.*.tsv samples.*.tsv "$out/"  # the raw figures, for a closer look

# --- report -------------------------------------------------------------------

size() { stat -L -c %s "$1"; }
linkage() { if ldd "$1" >/dev/null 2>&1; then echo dynamic; else echo static; fi; }
# Every static glibc (2.26 on) reads GLIBC_TUNABLES at start-up and so holds
# the name; musl holds nothing like it.
libcOf() { if grep -qa GLIBC_TUNABLES "$1"; then echo glibc; else echo "not glibc (musl)"; fi; }
sizeNote() {  # NAME -> "BYTES<TAB>what"
  local deps
  case $1 in
    launcher) printf '%s\t%s' "$(size "$launcher")" "$(linkage "$launcher") executable, $(libcOf "$launcher")" ;;
    launcher-glibc)
      printf '%s\t%s' "$(size "$launcherGlibc")" "$(linkage "$launcherGlibc") executable, $(libcOf "$launcherGlibc")" ;;
    floor) printf '%s\t%s' "$(size "$work/floor-first")" "$(linkage "$work/floor-first") executable, glibc" ;;
    floor-musl) printf '%s\t%s' "$(size "$work/floor-musl-first")" "$(linkage "$work/floor-musl-first") executable, musl" ;;
    python-webbrowser)
      printf '%s\t%s' "$(size "$python")" "interpreter $(realpath "$python"), $(linkage "$python"), plus its standard library" ;;
    node-open)
      deps=$(($(find "$bench/node_modules" -mindepth 2 -maxdepth 2 -name package.json | wc -l) - 1))
      printf '%s\t%s' "$(size "$node")" "interpreter $(realpath "$node"), $(linkage "$node"), plus open and its $deps dependencies" ;;
    xdg-open)
      printf '%s\t%s' "$(size /bin/sh)" "shell $(realpath /bin/sh), $(linkage /bin/sh), running a $(size "$xdgopen")-byte script" ;;
  esac
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "–"; else { r = a / b; printf (r < 10 ? "%.2f×" : "%.0f×"), r } }'; }
cell() {  # VALUE FLOOR FORMAT-SCALE UNIT
  [ -n "$1" ] || { printf 'n/a'; return; }
  awk -v v="$1" -v d="$3" -v u="$4" 'BEGIN { printf "%s%s", (d == 1 ? sprintf("%d", v) : sprintf("%.3f", v / d)), u }'
  printf ' (%s)' "$(ratio "$1" "$2")"
}

machine() {
  local cpu kernel distro libc
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  kernel=$(uname -r)
  distro=$(. /etc/os-release && echo "$PRETTY_NAME")
  libc=$(ldd --version 2>/dev/null | sed -n '1s/.* //p')
  echo "Machine: $cpu, $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "Linux $kernel, $distro, glibc $libc, $("$cc" --version | sed -n 1p)."
  local peers=()
  [ -n "$python" ] && peers+=("Python $("$python" -c 'import platform; print(platform.python_version())')")
  [ -n "$node" ] && peers+=("Node $("$node" --version) with open $(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$bench/node_modules/open/package.json")")
  [ -n "$xdgopen" ] && peers+=("xdg-utils $(dpkg-query -W -f '${Version}' xdg-utils 2>/dev/null || echo '?')")
  echo "Peers: $(IFS=,; echo "${peers[*]}" | sed 's/,/, /g')."
  # The figures belong to the sources they were measured on.
  echo "Sources: commit $(git -C "$repo" describe --always --dirty 2>/dev/null || echo 'unknown (not a git checkout)')."
}

report() {
  echo "## Launch cost against the floor and the peers"
  echo
  machine
  echo "Environment: $baseVars variables (HOME, USER, LOGNAME, SHELL, LANG, PWD, PATH, BROWSER); no desktop session."
  echo
  for scenario in first last; do
    if [ $scenario = first ]; then echo "### Stand-in found at once: xdg-open in the first of 8 directories"
    else echo "### Stand-in found last: only brave-browser, in the last of 8 directories"; fi
    echo
    echo "| program | launches | wall median | CPU median | minor faults | peak RSS | system calls | instructions |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
    local f=floor.$scenario
    for name in "${programs[@]}"; do
      local k=$name.$scenario
      printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "${launches[$k]}" \
        "$(cell "${wall[$k]}" "${wall[$f]}" 1000000 ' ms')" \
        "$(cell "${cpu[$k]}" "${cpu[$f]}" 1000 ' ms')" \
        "$(cell "${faults[$k]}" "${faults[$f]}" 1 '')" \
        "$(cell "${rss[$k]:-}" "${rss[$f]:-}" 1 ' KiB')" \
        "$(cell "${syscalls[$k]:-}" "${syscalls[$f]:-}" 1 '')" \
        "$(cell "${instr[$k]:-}" "${instr[$f]:-}" 1 '')"
    done
    echo
  done
  echo "Each cell: the figure, then its ratio to the median of the floor (static glibc) in the same run."
  echo
  echo "Paired ratios: in every round, one program's launch over the other's; the median of those ratios"
  echo "(quartiles in brackets), of wall time and of CPU time. The floor is static glibc unless named floor-musl."
  echo
  echo "| pair | wall, found at once | wall, whole walk | CPU, found at once | CPU, whole walk | rounds |"
  echo "|---|---:|---:|---:|---:|---:|"
  for pair in "${pairs[@]}"; do
    local pf=${paired[$pair.first]:-} pl=${paired[$pair.last]:-}
    [ -n "$pf" ] || continue
    printf '| %s / %s | %s | %s | %s | %s | %s |\n' "${pair%%:*}" "${pair#*:}" "$(pairedCell "$pf")" \
      "$(pairedCell "$pl")" "$(pairedCell "${pairedCpu[$pair.first]:-}")" "$(pairedCell "${pairedCpu[$pair.last]:-}")" \
      "${pf##* }"
  done
  echo
  echo "Wall and CPU time, minor faults: medians over the launches, all programs interleaved; CPU and faults"
  echo "as wait4 reports them (the program and the children it waited for). Peak RSS: VmHWM at exit, median of 3."
  echo "System calls: strace, the program's own process (all its threads, not its children), execve included."
  echo "Instructions: valgrind --tool=callgrind, user space, the program's own process (valgrind adds LD_PRELOAD"
  echo "to the environment)."
  [ -n "$hyperfineLine" ] && { echo; echo "$hyperfineLine."; }
  echo
  echo "| executable | bytes | × floor | what |"
  echo "|---|---:|---:|---|"
  for name in "${programs[@]}"; do
    IFS=$'\t' read -r bytes what <<<"$(sizeNote "$name")"
    echo "| $name | $bytes | $(ratio "$bytes" "$(size "$work/floor-first")") | $what |"
  done
  echo
  echo "### Scaling (scenario \"last\": PATH walked seven times)"
  echo
  # Each launcher against the floor on the same C library.
  local shippedFloor=floor
  [ -n "${wall[floor-musl.path${pathSizes[0]}]:-}" ] && [ "$(libcOf "$launcher")" != glibc ] && shippedFloor=floor-musl
  scaleTable "PATH entries" path launcher $shippedFloor "${pathSizes[@]}"
  echo
  scaleTable "environment variables" env launcher $shippedFloor "${envSizes[@]}"
  echo
  if [ -n "$launcherGlibc" ]; then
    scaleTable "PATH entries" path launcher-glibc floor "${pathSizes[@]}"
    echo
    scaleTable "environment variables" env launcher-glibc floor "${envSizes[@]}"
    echo
  fi
  echo "Medians of $scaleRounds interleaved launches. \"Per added\": the growth from the size above, divided by"
  echo "the entries added; it stays flat while the cost is linear. Environment variables: half repeat an"
  echo "earlier name, all come before PATH. PATH filler: $filler, repeated."
  echo
  targets
}

pairedCell() {  # "MEDIAN P25 P75 PAIRS"
  [ -n "$1" ] || { printf 'n/a'; return; }
  local m p25 p75 _
  read -r m p25 p75 _ <<<"$1"
  printf '%s (%s–%s)' "$m" "$p25" "$p75"
}

scaleTable() {  # TITLE KEY PROGRAM FLOOR SIZES...
  local title=$1 key=$2 lp=$3 fp=$4
  shift 4
  echo "| $title | $lp wall | $fp wall | per added: $lp | per added: $lp − $fp |" \
    "$lp instructions | $fp instructions | per added: $lp | per added: $lp − $fp |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  local prev="- - - - -"
  for n in "$@"; do
    local l=$lp.$key$n f=$fp.$key$n
    echo "$n ${wall[$l]} ${wall[$f]} ${instr[$l]:--} ${instr[$f]:--} $prev"
    prev="$n ${wall[$l]} ${wall[$f]} ${instr[$l]:--} ${instr[$f]:--}"
  done | awk '{
    n = $1; lw = $2; fw = $3; li = $4; fi = $5; pn = $6; plw = $7; pfw = $8; pli = $9; pfi = $10
    first = pn == "-"; noi = li == "-" || fi == "-"
    printf "| %d | %.3f ms | %.3f ms | %s | %s | %s | %s | %s | %s |\n", n, lw / 1e6, fw / 1e6,
      first ? "–" : sprintf("%.0f ns", (lw - plw) / (n - pn)),
      first ? "–" : sprintf("%.0f ns", ((lw - fw) - (plw - pfw)) / (n - pn)),
      noi ? "n/a" : li, noi ? "n/a" : fi,
      first || noi ? "–" : sprintf("%.0f", (li - pli) / (n - pn)),
      first || noi ? "–" : sprintf("%.0f", ((li - fi) - (pli - pfi)) / (n - pn))
  }'
}

# The launcher's goals, read off this run. Informational only.
targets() {
  echo "### Goals"
  echo
  [ "$quick" = 0 ] || { echo "A quick run: too few launches for the time ratios to mean much."; echo; }
  echo "| goal | measured | met |"
  echo "|---|---|---|"
  goal() {  # TEXT MEASURED CONDITION(awk)
    local ok
    ok=$(awk "BEGIN { print ($3) ? \"yes\" : \"no\" }")
    echo "| $1 | $2 | $ok |"
  }
  local wf=${wall[launcher.first]} wl=${wall[launcher.last]} pf pl
  read -r pf _ <<<"${paired[launcher:floor.first]}"
  read -r pl _ <<<"${paired[launcher:floor.last]}"
  goal "wall ≤ 0.70 × static-glibc floor, found at once (paired median)" "$pf" "$pf <= 0.70"
  goal "wall ≤ 0.78 × static-glibc floor, whole walk (paired median)" "$pl" "$pl <= 0.78"
  # A floor-like count only makes sense where the floor's job is the whole
  # job: with the stand-in found at once. The walk's own calls come on top.
  if [ -n "${syscalls[launcher.first]:-}" ]; then
    goal "≤ 19 system calls, found at once" "${syscalls[launcher.first]} (whole walk: ${syscalls[launcher.last]})" \
      "${syscalls[launcher.first]} <= 19"
    goal "exactly one write" "${writes[launcher.first]} and ${writes[launcher.last]}" \
      "${writes[launcher.first]} == 1 && ${writes[launcher.last]} == 1"
  fi
  goal "peak RSS ≤ 160 KiB" "${rss[launcher.first]} and ${rss[launcher.last]} KiB" \
    "${rss[launcher.first]} <= 160 && ${rss[launcher.last]} <= 160"
  goal "executable ≤ 64 KiB" "$(size "$launcher") bytes" "$(size "$launcher") <= 65536"
  if [ -n "${instr[launcher.first]:-}" ]; then
    goal "≤ 8,000 user-space instructions, found at once" \
      "${instr[launcher.first]} (whole walk: ${instr[launcher.last]})" "${instr[launcher.first]} <= 8000"
  fi
  # Linear for PATH: the instructions per added entry, exact counts, stay
  # within 10 % from one step of sizes to the next. The environment is
  # sorted, so n log n: the same, once each step's figure is divided by the
  # log2 of its larger size.
  local key sizes
  for key in path env; do
    [ -n "${instr[launcher.${key}${pathSizes[0]}]:-}${instr[launcher.${key}${envSizes[0]}]:-}" ] || continue
    if [ $key = path ]; then sizes=("${pathSizes[@]}"); else sizes=("${envSizes[@]}"); fi
    local steps=() prevN= prevI= n
    for n in "${sizes[@]}"; do
      local i=${instr[launcher.$key$n]:-}
      [ -n "$i" ] || continue 2
      [ -n "$prevN" ] && steps+=("$(awk -v a="$i" -v b="$prevI" -v n="$n" -v p="$prevN" -v k=$key \
        'BEGIN { printf "%.0f", (a - b) / (n - p) / (k == "env" ? log(n) / log(2) : 1) }')")
      prevN=$n prevI=$i
    done
    local list
    list=$(IFS=,; echo "${steps[*]}" | sed 's/,/, /g')
    if [ $key = path ]; then
      local what="linear growth per PATH entry (instructions per added, by step)"
    else
      local what="n log n growth per environment variable (instructions per added ÷ log₂ n, by step)"
    fi
    goal "$what" \
      "$list" "$(printf '%s\n' "${steps[@]}" | awk 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
        END { printf "%s", (lo > 0 && hi <= 1.10 * lo) ? 1 : 0 }')"
  done
  for peer in python-webbrowser:25 xdg-open:25 node-open:55; do
    local name=${peer%%:*} times=${peer#*:}
    [ -n "${wall[$name.first]:-}" ] || continue
    goal "≥ $times × faster than $name" \
      "$(ratio "${wall[$name.first]}" "$wf") and $(ratio "${wall[$name.last]}" "$wl")" \
      "${wall[$name.first]} >= $times * $wf && ${wall[$name.last]} >= $times * $wl"
  done
  echo
  echo "Growth: see \"per added\" in the scaling tables."
}

report | tee "$out/results.md"
note "done in $SECONDS s"
