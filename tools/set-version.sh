#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Sets the version for a new release: VERSION, and a new newest entry in
# each file that spells the version out (the changelogs, NEWS.md, the
# metainfo's releases) or a new version in it (the RPM and Arch recipes,
# whose release number starts again at 1). The new entries say only that
# there is a new release: write what changed into them before committing.
# It refuses a version that is not later than every newest entry, or a day
# earlier than theirs.
# Usage: tools/set-version.sh NEW [DATE]   (DATE: YYYY-MM-DD, default today, UTC)
set -eu
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 NEW [YYYY-MM-DD]" >&2; exit 2; }
new=$1
day=${2:-$(date -u +%F)}
[[ $new =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: '$new' is not MAJOR.MINOR.PATCH" >&2; exit 2; }
[[ $day =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && date -u -d "$day" >/dev/null 2>&1 ||
  { echo "$0: '$day' is not a date YYYY-MM-DD" >&2; exit 2; }
cd "$(dirname "$0")/.."
old=$(cat VERSION)
for file in packaging/debian/changelog packaging/rpm/changelog packaging/rpm/quorvale.spec \
  packaging/arch/PKGBUILD data/com.quorvale.launcher.metainfo.xml NEWS.md; do
  [ -f "$file" ] || { echo "$0: $file is missing" >&2; exit 1; }
done
who="Quorvale developers <dev@quorvale.com>"

# The new release comes after every newest entry: a later version, and a
# day no earlier than theirs (the software centres and the changelogs'
# readers take the entries to be in order, newest first).
# newer A B: version A is later than version B.
newer() {
  local a b i
  IFS=. read -r -a a <<<"$1"
  IFS=. read -r -a b <<<"$2"
  for i in 0 1 2; do
    ((10#${a[i]} > 10#${b[i]})) && return 0
    ((10#${a[i]} < 10#${b[i]})) && return 1
  done
  return 1
}
# FILE, the version and the day of its newest entry (sed scripts, first
# line printed counts; a day in any form that date -d reads).
tops=(
  VERSION 's/^\(.*\)$/\1/p' ''
  packaging/debian/changelog 's/^quorvale (\([^)-]*\).*/\1/p' 's/^ -- .*>  \(.*\)$/\1/p'
  packaging/rpm/changelog 's/^\* .* - \([^ -]*\)\(-[^ ]*\)\? *$/\1/p' 's/^\* [A-Z][a-z]* \([A-Z][a-z]* [0-9]* [0-9]*\) .*/\1/p'
  packaging/rpm/quorvale.spec '/^%changelog$/,$s/^\* .* - \([^ -]*\)\(-[^ ]*\)\? *$/\1/p' '/^%changelog$/,$s/^\* [A-Z][a-z]* \([A-Z][a-z]* [0-9]* [0-9]*\) .*/\1/p'
  data/com.quorvale.launcher.metainfo.xml 's/.*<release [^>]*version="\([^"]*\)".*/\1/p' 's/.*<release [^>]*date="\([^"]*\)".*/\1/p'
  NEWS.md 's/^## \([^ ]*\).*/\1/p' 's/^## [^ ]* (\([0-9-]*\)).*/\1/p'
)
for ((i = 0; i < ${#tops[@]}; i += 3)); do
  file=${tops[i]}
  top=$(sed -n "${tops[i + 1]}" "$file" | head -n 1)
  [[ $top =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: $file: the newest entry's version '$top' is not MAJOR.MINOR.PATCH" >&2; exit 1; }
  newer "$new" "$top" || { echo "$0: $new is not newer than $top, the newest entry of $file" >&2; exit 1; }
  [ -n "${tops[i + 2]}" ] || continue
  when=$(sed -n "${tops[i + 2]}" "$file" | head -n 1)
  topDay=$(date -u -d "$when" +%F 2>/dev/null) || { echo "$0: $file: the newest entry's date '$when' is unreadable" >&2; exit 1; }
  [[ ! $day < $topDay ]] || { echo "$0: $day is older than $topDay, the newest entry of $file" >&2; exit 1; }
done

# prepend FILE [LINE]: standard input put first in FILE, or after its first
# line that is exactly LINE (no regular expression characters in it); FILE
# replaced, its mode kept.
prepend() {
  local tmp
  [ $# = 1 ] || grep -qx -- "$2" "$1" || { echo "$0: $1 has no line $2" >&2; exit 1; }
  tmp=$(mktemp "$1.XXXXXX")
  if [ $# = 1 ]; then
    cat - "$1"
  else
    sed -n "0,/^$2\$/p" "$1" && cat - && sed "0,/^$2\$/d" "$1"
  fi >"$tmp"
  chmod --reference="$1" "$tmp"
  mv "$tmp" "$1"
}

printf '%s\n' "$new" >VERSION

# Debian: keep the kind of version the top entry has (native 1.0.0, or a
# packaging revision 1.0.0-1).
revision=$(sed -n '1s/^quorvale ([^)-]*\(-[^)]*\)\?).*/\1/p' packaging/debian/changelog)
[ -z "$revision" ] || revision=-1
prepend packaging/debian/changelog <<ENTRY
quorvale ($new$revision) unstable; urgency=medium

  * New upstream release $new.

 -- $who  $(LC_ALL=C date -u -d "$day 09:00" -R)

ENTRY
# The RPM entry twice: in CPack's changelog, and in the recipe's own
# %changelog, whose newest entry rpm takes to be of the package's Version
# and Release.
rpmEntry="* $(LC_ALL=C date -u -d "$day" '+%a %b %d %Y') $who - $new-1
- New upstream release $new.
"
prepend packaging/rpm/changelog <<<"$rpmEntry"
prepend packaging/rpm/quorvale.spec %changelog <<<"$rpmEntry"
sed -i -e "s/^Version:\([[:space:]]*\).*/Version:\1$new/" -e "s/^Release:\([[:space:]]*\)[0-9]*/Release:\11/" \
  packaging/rpm/quorvale.spec
sed -i -e "s/^pkgver=.*/pkgver=$new/" -e "s/^pkgrel=.*/pkgrel=1/" packaging/arch/PKGBUILD
sed -i "0,/<release /s|^\( *\)<release |\1<release version=\"$new\" date=\"$day\"/>\n\1<release |" \
  data/com.quorvale.launcher.metainfo.xml
awk -v entry="## $new ($day)" '
  !done && /^## / { print entry; print ""; print "- (what changed)"; print ""; done = 1 }
  { print }' NEWS.md >NEWS.md.new
mv NEWS.md.new NEWS.md
echo "version $old -> $new ($day); now describe the changes in NEWS.md and the changelogs"
