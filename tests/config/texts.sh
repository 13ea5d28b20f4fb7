#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The banner, the no-opener text, the descriptor guard's words and the
# candidate list live in the launcher's source (build/src/main.cpp); the
# manual page is rendered from it. Every other copy is listed below and must match the source: a changed
# text or an added, dropped or moved candidate fails here, naming each file
# whose copy is now stale. A copy in a file the list does not name fails too,
# so that the next change cannot miss it. The reasons that README and the
# manual quote must be texts of build/src/errtext.hpp.
#   texts.sh SOURCE_DIR CMAKE
set -eu
source=$1
cmake=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-texts.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
set -C  # every file below is new in the scratch

"$cmake" -DSOURCE="$source/build/src/main.cpp" -DTEXTS="$scratch" -P "$source/cmake/LauncherTexts.cmake" ||
  { echo "FAIL: cmake/LauncherTexts.cmake cannot read build/src/main.cpp (above)" >&2; exit 1; }
candidates=$(cat "$scratch/candidates")
texts="no-opener banner-label guard-prefix guard-closed guard-unchecked"

# The copies: text | file | form | how many. Forms: "plain" is the text as
# it is; "c" the banner as main.cpp's literal spells it; for the candidates,
# "md" is "`a`, `b`, ... `z`." (README's sentence), "c" is {"a", "b", ... "z"}
# and "words" is " a b ... z;" (a shell loop), read with the file's lines
# joined and its runs of blanks made one space.
cat >"$scratch/copies" <<'COPIES'
no-opener|README.md|plain|2
no-opener|tests/support/expect.hpp|plain|1
no-opener|tests/unit_errors.cpp|plain|2
no-opener|tests/packaging/lib.sh|plain|1
banner-label|README.md|plain|2
banner-label|tests/packaging/lib.sh|plain|1
banner-label|tests/support/expect.hpp|c|1
banner-label|bench/floor.c|c|1
guard-prefix|README.md|plain|2
guard-prefix|tests/blackbox_descriptors.cpp|plain|2
guard-closed|README.md|plain|1
guard-closed|tests/blackbox_descriptors.cpp|plain|1
guard-unchecked|README.md|plain|1
guard-unchecked|tests/blackbox_descriptors.cpp|plain|1
candidates|README.md|md|1
candidates|tests/blackbox_lookup.cpp|c|1
candidates|bench/run.sh|words|1
COPIES
# What a release said at its time, which later changes must not rewrite.
history="NEWS.md packaging/debian/changelog packaging/rpm/changelog packaging/rpm/quorvale.spec"

# count FILE STRING: how many times STRING occurs in FILE, lines joined.
# (Through the environment: awk -v would take a backslash for an escape.)
count() {
  tr '\n' ' ' <"$1" | tr -s ' \t' ' ' | wanted=$2 awk '
    BEGIN { s = ENVIRON["wanted"] }
    { while ((at = index($0, s)) > 0) { n++; $0 = substr($0, at + length(s)) } }
    END { print n + 0 }'
}

# The candidate list in each form.
md=$(printf '`%s`, ' $candidates | sed 's/, $/./')
c="{$(printf '"%s", ' $candidates | sed 's/, $//')}"
words=" $(echo $candidates);"

stale=""
while IFS='|' read -r text file form want; do
  case $text:$form in
    candidates:*) ;;
    *:plain) expected=$(cat "$scratch/$text") ;;
    banner-label:c) expected=$(cat "$scratch/banner-label-c") ;;
  esac
  case $text:$form in
    *:plain | banner-label:c) ;;
    candidates:md) expected=$md ;;
    candidates:c) expected=$c ;;
    candidates:words) expected=$words ;;
    *) echo "FAIL: this test's table: no form $form for $text" >&2; exit 1 ;;
  esac
  [ -r "$source/$file" ] || { stale="$stale
  $file: not there (this test's table names it for the $text text)"; continue; }
  got=$(count "$source/$file" "$expected")
  [ "$got" = "$want" ] || stale="$stale
  $file: $got copies of the $text text as main.cpp has it, not $want: '$expected'"
done <"$scratch/copies"

# The length that tests/blackbox_lookup.cpp expects of the no-opener line.
line="error: $(cat "$scratch/no-opener")"
length=$((${#line} + 1))
file=tests/blackbox_lookup.cpp
written=$(sed -n 's/.*noOpenerLine[.]size(), \([0-9]*\)U).*/\1/p' "$source/$file")
[ "$written" = "$length" ] || stale="$stale
  $file: the no-opener line's length is $length bytes, not ${written:-(none found)}"

# Every file of the tree that holds a copy is in the table. In a git
# checkout the tree is what git tracks or would add (not build directories,
# chroots or clones a contributor keeps beside the sources, which can be
# large); elsewhere, as in a release tarball, the source less any build
# directory inside it and the debian/ that a Debian build copies from
# packaging/debian (checked under that name).
if [ -e "$source/.git" ] && command -v git >/dev/null 2>&1; then
  git -C "$source" ls-files --cached --others --exclude-standard >"$scratch/files"
else
  prune=$(find "$source" -name CMakeCache.txt -print | sed 's|/CMakeCache.txt$||')
  [ ! -d "$source/packaging/debian" ] || prune="$prune $source/debian"
  find "$source" -type f -print | while read -r path; do
    for dir in $prune; do
      case $path in "$dir"/*) continue 2 ;; esac
    done
    echo "${path#"$source"/}"
  done >"$scratch/files"
fi
while read -r file; do
  case " $history " in *" $file "*) continue ;; esac
  case $file in build/src/main.cpp) continue ;; esac
  grep -Iq . "$source/$file" 2>/dev/null || continue  # binary or empty
  holds=""
  for text in $texts; do
    grep -qF -f "$scratch/$text" "$source/$file" && holds="$holds $text"
  done
  grep -qF -f "$scratch/banner-label-c" "$source/$file" && holds="$holds banner-label"
  # A file that names every candidate holds a copy of the list.
  all=yes
  for name in $candidates; do
    grep -qw -e "$name" "$source/$file" || { all=no; break; }
  done
  [ "$all" = no ] || holds="$holds candidates"
  for text in $holds; do
    grep -q "^$text|$file|" "$scratch/copies" || stale="$stale
  $file: holds a copy of the $text text that this test does not check: add it to its table"
  done
done <"$scratch/files"

# The reasons quoted: README's after "the reason, e.g.", the manual's after
# "such as".
sed -n 's/^[[:space:]]*case [A-Z0-9]*: return "\([^"]*\)";.*/\1/p' "$source/build/src/errtext.hpp" >"$scratch/reasons"
[ -s "$scratch/reasons" ] || { echo "FAIL: no 'case ENAME: return \"TEXT\";' read from build/src/errtext.hpp" >&2; exit 1; }
sed -n 's/.*the reason, e\.g\. \(.*\) |$/\1/p' "$source/README.md" | grep -o '`[^`]*`' | tr -d '`' >"$scratch/quoted-README.md"
sed -n '/such as$/,/^an error number without/p' "$source/data/quorvale.1.in" |
  sed -n 's/^\.BR\{0,1\} "\([^"]*\)".*/\1/p' >"$scratch/quoted-quorvale.1.in"
for quoted in README.md quorvale.1.in; do
  [ -s "$scratch/quoted-$quoted" ] || stale="$stale
  $quoted: no reason quoted where this test looks (README: 'the reason, e.g. \`...\`'; manual: after 'such as')"
  while read -r reason; do
    grep -qxF -e "$reason" "$scratch/reasons" || stale="$stale
  $quoted: quotes the reason '$reason', which build/src/errtext.hpp does not have"
  done <"$scratch/quoted-$quoted"
done

if [ -n "$stale" ]; then
  echo "FAIL: copies of the launcher's texts that differ from its source:$stale" >&2
  exit 1
fi
echo "launcher texts: $(wc -l <"$scratch/copies") copies match build/src/main.cpp, and the $(cat "$scratch"/quoted-* | wc -l) reasons quoted are errtext.hpp's"
