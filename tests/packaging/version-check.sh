#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The version check and tools/set-version.sh, on a copy of the files that
# spell the version out: the copy as it is passes; a different version in
# any one file, a missing file, a malformed VERSION or an RPM recipe whose
# newest %changelog entry is not of its Version and Release fails and names
# it; set-version.sh gives a copy that passes, with the new version first
# everywhere (each changelog a recipe carries at the packaging's revision 1)
# and the old entries kept below it, and refuses a version that is not
# later or a day that is earlier than the newest entry's.
# Usage: version-check.sh SOURCE_DIR
set -eu
. "$(dirname "$0")/lib.sh"
src=$1
check=$(dirname "$0")/version.sh
version=$(cat "$src/VERSION")

files=(VERSION NEWS.md packaging/debian/changelog packaging/rpm/changelog packaging/rpm/quorvale.spec
  packaging/arch/PKGBUILD data/com.quorvale.launcher.metainfo.xml)
tree=$scratch/tree
mkdir -p "$tree/tools" "$tree/packaging/debian" "$tree/packaging/rpm" "$tree/packaging/arch" "$tree/data"
cp "$src/tools/set-version.sh" "$tree/tools/"
for file in "${files[@]}"; do
  [ -f "$src/$file" ] || fail "no $file in $src to check with"
  cp "$src/$file" "$tree/$file"
done
bash "$check" "$tree" >/dev/null 2>"$scratch/err" || fail "the tree as it is fails: $(cat "$scratch/err")"

# FILE and a sed script that gives its newest entry another version.
slips=(
  NEWS.md '0,/^## /s/^## [^ ]*/## 9.9.9/'
  packaging/debian/changelog '1s/(\([^)-]*\)/(9.9.9/'
  packaging/rpm/changelog '1s/ - [0-9.]*/ - 9.9.9/'
  packaging/rpm/quorvale.spec 's/^Version:\([[:space:]]*\).*/Version:\19.9.9/'
  packaging/arch/PKGBUILD 's/^pkgver=.*/pkgver=9.9.9/'
  data/com.quorvale.launcher.metainfo.xml '0,/<release /s/\(<release [^>]*version="\)[^"]*/\19.9.9/'
)
# expectFailure WHAT PATTERN: the check fails and its message matches.
expectFailure() {
  local status=0
  bash "$check" "$tree" >/dev/null 2>"$scratch/err" || status=$?
  [ "$status" != 0 ] || fail "$1: the check passes"
  grep -qE "$2" "$scratch/err" || fail "$1: the message does not say '$2': $(cat "$scratch/err")"
}
for ((i = 0; i < ${#slips[@]}; i += 2)); do
  file=${slips[i]}
  cp "$tree/$file" "$scratch/saved"
  sed -i "${slips[i + 1]}" "$tree/$file"
  ! cmp -s "$tree/$file" "$scratch/saved" || fail "the slip changed nothing in $file"
  expectFailure "$file at 9.9.9" "^$file: says '9\.9\.9', VERSION says $version"
  mv "$scratch/saved" "$tree/$file"
  mv "$tree/$file" "$scratch/saved"
  expectFailure "$file missing" "^$file: missing"
  mv "$scratch/saved" "$tree/$file"
done
# The RPM recipe's newest %changelog entry against its Version and Release.
rpmRecipe=packaging/rpm/quorvale.spec
while IFS='|' read -r slip message; do
  cp "$tree/$rpmRecipe" "$scratch/saved"
  sed -i "$slip" "$tree/$rpmRecipe"
  ! cmp -s "$tree/$rpmRecipe" "$scratch/saved" || fail "the slip '$slip' changed nothing in $rpmRecipe"
  expectFailure "$rpmRecipe with '$slip'" "^$rpmRecipe: the newest %changelog entry is $message"
  mv "$scratch/saved" "$tree/$rpmRecipe"
done <<CASES
/^%changelog\$/,/^\* /s/ - [0-9.]*-1 *\$/ - 9.9.9-1/|'9\.9\.9-1', Version and Release say $version-1
s/^Release:\([[:space:]]*\)1/Release:\12/|'$version-1', Version and Release say $version-2
CASES
# A packaging revision after the version is the packaging's own.
cp "$tree/packaging/debian/changelog" "$scratch/saved"
sed -i "1s/^quorvale ([^)]*)/quorvale ($version-2)/" "$tree/packaging/debian/changelog"
bash "$check" "$tree" >/dev/null 2>"$scratch/err" || fail "a Debian revision $version-2 fails: $(cat "$scratch/err")"
mv "$scratch/saved" "$tree/packaging/debian/changelog"
for bad in "1.0" "v$version" "$version
$version"; do
  printf '%s\n' "$bad" >"$tree/VERSION"
  expectFailure "VERSION '$bad'" "not one line MAJOR\.MINOR\.PATCH"
done
printf '%s\n' "$version" >"$tree/VERSION"

# A version that is not later than the newest entry, or a day before it, is
# refused, and nothing is written. The newest day is that of the metainfo's
# first release; numbers compare as numbers (7.10.0 comes after 7.8.9).
newestDay=$(sed -n 's/.*<release [^>]*date="\([0-9-]*\)".*/\1/p' "$tree/data/com.quorvale.launcher.metainfo.xml" | head -n 1)
[ -n "$newestDay" ] || fail "no release date in the metainfo"
dayBefore=$(date -u -d "$newestDay -1 day" +%F)
IFS=. read -r major minor patch <<<"$version"
(cd "$tree" && sha256sum "${files[@]}") >"$scratch/before.sums"
while IFS='|' read -r newVersion newDay message; do
  status=0
  bash "$tree/tools/set-version.sh" "$newVersion" "$newDay" >/dev/null 2>"$scratch/err" || status=$?
  [ "$status" != 0 ] || fail "set-version.sh $newVersion $newDay passes"
  grep -qF "$message" "$scratch/err" || fail "set-version.sh $newVersion $newDay: not '$message': $(cat "$scratch/err")"
  (cd "$tree" && sha256sum -c --quiet "$scratch/before.sums") || fail "set-version.sh $newVersion $newDay wrote files"
done <<CASES
$version|$newestDay|$version is not newer than $version
0.0.0|2000-01-01|0.0.0 is not newer than $version
$major.$minor.0$patch|$newestDay|$major.$minor.0$patch is not newer than $version
$((major - 1)).$((minor + 1)).$((patch + 1))|$newestDay|is not newer than $version
$major.$minor.$((patch + 1))|$dayBefore|$dayBefore is older than $newestDay
CASES
# Another file's newest entry may be the newest day: each file's counts.
sed -i "1,/^ -- /s/^\( -- .*>  \).*/\1$(LC_ALL=C date -u -d '2030-01-01 09:00' -R)/" "$tree/packaging/debian/changelog"
status=0
bash "$tree/tools/set-version.sh" "$major.$minor.$((patch + 1))" 2029-12-31 >/dev/null 2>"$scratch/err" || status=$?
[ "$status" != 0 ] && grep -qF "2029-12-31 is older than 2030-01-01, the newest entry of packaging/debian/changelog" "$scratch/err" ||
  fail "a day before the Debian changelog's newest: $(cat "$scratch/err")"
cp "$src/packaging/debian/changelog" "$tree/packaging/debian/changelog"

# A new release: every file follows, the older entries stay.
# Each changelog a recipe carries, and a sed script that prints the version
# of each of its entries with the packaging's revision, newest first: after
# the release, the newest is 7.8.9-1 and the one before is the old newest.
changelogs=(
  packaging/debian/changelog 's/^quorvale (\([^)]*\)).*/\1/p'
  packaging/rpm/changelog 's/^\* .* - \([^ ]*\) *$/\1/p'
  packaging/rpm/quorvale.spec '/^%changelog$/,$s/^\* .* - \([^ ]*\) *$/\1/p'
)
oldNewest=()
for ((i = 0; i < ${#changelogs[@]}; i += 2)); do
  oldNewest+=("$(sed -n "${changelogs[i + 1]}" "$tree/${changelogs[i]}" | head -n 1)")
done
bash "$tree/tools/set-version.sh" 7.8.9 2027-02-03 >/dev/null
for ((i = 0; i < ${#changelogs[@]}; i += 2)); do
  file=${changelogs[i]} entries=$(sed -n "${changelogs[i + 1]}" "$tree/${changelogs[i]}" | head -n 2)
  [ "$entries" = "7.8.9-1
${oldNewest[i / 2]}" ] || fail "$file: the newest entries after set-version.sh 7.8.9 are $(echo $entries), want 7.8.9-1 ${oldNewest[i / 2]}"
done
[ "$(cat "$tree/VERSION")" = 7.8.9 ] || fail "set-version.sh wrote VERSION $(cat "$tree/VERSION")"
bash "$check" "$tree" >/dev/null 2>"$scratch/err" || fail "after set-version.sh: $(cat "$scratch/err")"
for file in NEWS.md packaging/debian/changelog packaging/rpm/changelog data/com.quorvale.launcher.metainfo.xml; do
  grep -qF "$version" "$tree/$file" || fail "set-version.sh dropped the $version entry of $file"
done
grep -q '^pkgrel=1$' "$tree/packaging/arch/PKGBUILD" || fail "pkgrel did not start again at 1"
grep -qE '^Release:[[:space:]]*1' "$tree/packaging/rpm/quorvale.spec" || fail "Release did not start again at 1"
bash "$tree/tools/set-version.sh" 7.10.0 2027-02-03 >/dev/null 2>"$scratch/err" ||
  fail "7.10.0 after 7.8.9 is refused: $(cat "$scratch/err")"
bash "$check" "$tree" >/dev/null 2>"$scratch/err" || fail "after set-version.sh 7.10.0: $(cat "$scratch/err")"
# Only the newest entry counts: the old version, still in every file below
# the new entry, is not the newest anywhere.
printf '%s\n' "$version" >"$tree/VERSION"
expectFailure "VERSION back at $version" "^NEWS\.md: says '7\.10\.0'"
for file in "${files[@]:1}"; do
  grep -q "^$file: says '7\.10\.0'" "$scratch/err" || fail "$file: its old entry was taken for the newest"
done
echo "version check: each file at another version or missing fails, set-version.sh passes and refuses a downgrade or an older day"
