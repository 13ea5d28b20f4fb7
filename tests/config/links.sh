#!/bin/sh
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Every relative link in the project's Markdown (README.md, CONTRIBUTING.md,
# NEWS.md, docs/*.md) must lead somewhere: to a file or directory that exists
# and, after a '#', to a heading of that file, named as GitHub names it.
# The checker is first run on a small fixture with known good and bad links,
# so that a checker that finds no links at all cannot pass.
#   links.sh SOURCE_DIR
set -eu
source=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# One line per link outside code: FILE<TAB>LINE<TAB>TARGET. Fenced blocks and
# `code spans` are skipped (a link there is text); web and mail addresses are
# not relative links.
links() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) \t]+\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        if (target ~ /^[A-Za-z][A-Za-z0-9+.-]*:/) continue
        printf "%s\t%d\t%s\n", FILENAME, FNR, target
      }
    }' "$@"
}

# The anchors of one Markdown file, one a line: each heading outside code,
# lower-cased, punctuation but '-' and '_' dropped, spaces made '-', and a
# repeated one numbered -1, -2, ... as GitHub does.
anchors() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    /^#+[ \t]/ {
      text = $0
      sub(/^#+[ \t]+/, "", text)
      sub(/[ \t]+#*[ \t]*$/, "", text)
      text = tolower(text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      if (text in seen) { n = seen[text]++; print text "-" n } else { seen[text] = 1; print text }
    }' "$1"
}

# Checks the links of the files given; prints each broken one and returns 1
# if there was any.
check() {
  broken=0
  links "$@" >"$scratch/links"
  while IFS='	' read -r file line target; do
    path=${target%%#*}
    anchor=
    case $target in *'#'*) anchor=${target#*#} ;; esac
    if [ -z "$path" ]; then
      resolved=$file
    else
      case $path in
        /*) resolved=$path ;;
        *) resolved=$(dirname -- "$file")/$path ;;
      esac
    fi
    if [ ! -e "$resolved" ]; then
      echo "$file:$line: $target: no such file or directory" >&2
      broken=1
      continue
    fi
    [ -n "$anchor" ] || continue
    if [ ! -f "$resolved" ]; then
      echo "$file:$line: $target: an anchor into something that is not a file" >&2
      broken=1
    elif ! anchors "$resolved" | grep -qxF -- "$anchor"; then
      echo "$file:$line: $target: no heading '$anchor' in $resolved" >&2
      broken=1
    fi
  done <"$scratch/links"
  return $broken
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-links.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The fixture: each link marked "bad" must be reported, no other.
mkdir "$scratch/fixture" "$scratch/fixture/docs"
set -C
cat >"$scratch/fixture/top.md" <<'FIXTURE'
# Top — the page
## Build and test
## A `code` heading, with punctuation!
## Build and test
[good](#build-and-test) [good](#build-and-test-1) [good](#top--the-page)
[good](#a-code-heading-with-punctuation) [good](docs/other.md#the-end)
[good](docs/) [good](https://example.com/missing) [good](mailto:nobody@example.com)
`[not a link](missing.md)`
```
[not a link](missing.md)
```
[bad](missing.md) [bad](#build-and-test-2) [bad](docs/other.md#top)
[bad](docs/other.md#the-end-1) [bad](docs/#the-end)
FIXTURE
cat >"$scratch/fixture/docs/other.md" <<'FIXTURE'
# The end
[good](../top.md#build-and-test) [bad](top.md)
```sh
# not a heading
```
[bad](#not-a-heading)
FIXTURE
set +C
(cd "$scratch/fixture" && check top.md docs/other.md) 2>"$scratch/fixture-report" && fail "the checker passed a fixture with broken links"
grep -o '^[^ ]*: [^:]*' "$scratch/fixture-report" >"$scratch/fixture-found"
cat >"$scratch/fixture-expected" <<'EXPECTED'
top.md:12: missing.md
top.md:12: #build-and-test-2
top.md:12: docs/other.md#top
top.md:13: docs/other.md#the-end-1
top.md:13: docs/#the-end
docs/other.md:2: top.md
docs/other.md:6: #not-a-heading
EXPECTED
diff -u "$scratch/fixture-expected" "$scratch/fixture-found" >&2 ||
  fail "the checker's report on its fixture differs (left: expected, right: reported)"

# The project's own pages.
cd "$source"
set -- README.md CONTRIBUTING.md NEWS.md docs/*.md
for page do
  [ -f "$page" ] || fail "no $page in $source"
done
check "$@" || fail "broken relative links above"
echo "relative links: $(wc -l <"$scratch/links") checked in $# files, all resolve"
