#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Builds the launcher from a release tarball with each distribution recipe
# under packaging/ (debian/, rpm/quorvale.spec, arch/PKGBUILD), as a
# distribution would and without a patch, each with the recipe's own test
# run; then checks each package with its distribution's linter, installs it
# into a scratch root and runs the installed launcher from there.
# Usage (as root): recipes.sh TARBALL [debian] [rpm] [arch]   e.g. quorvale-1.0.0.tar.gz
# (all three when none is named)
# The builds run as a normal user (nobody) in a mount namespace of their own
# that gives them a fresh /tmp (mode 1777) and their scratch directory at
# /mnt: nothing outside the scratch directory is written, and the namespace,
# with its mounts, ends with each build.
set -eu
. "$(dirname "$0")/lib.sh"
need dpkg-buildpackage dpkg-dev
need dh debhelper
need dpkg-deb dpkg
need lintian lintian
need blhc blhc
need rpmbuild rpm
need rpmlint rpmlint
need makepkg makepkg
need pacman pacman-package-manager
need unshare util-linux
need runuser util-linux
need musl-gcc musl-tools
need readelf binutils
need debugedit debugedit
[ "$(id -u)" = 0 ] || fail "run as root: the builds run as nobody, the packages are installed as root"
[ $# -ge 1 ] || fail "usage: recipes.sh TARBALL [debian] [rpm] [arch]"
tarball=$(realpath "$1")
shift
recipes=${*:-debian rpm arch}
for recipe in $recipes; do
  case $recipe in debian | rpm | arch) ;; *) fail "no recipe '$recipe': debian, rpm or arch" ;; esac
done
wanted() {
  case " $recipes " in *" $1 "*) return 0 ;; *) return 1 ;; esac
}
name=$(basename "$tarball" .tar.gz)
version=${name#quorvale-}
[ "$name" != "$version" ] || fail "$tarball is not named quorvale-VERSION.tar.gz"
arch=$(dpkg --print-architecture)
[ "$arch" = amd64 ] || fail "amd64 only, not $arch"
# musl as this build links it: Debian's package version, and musl's own.
muslDeb=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "musl-dev:$arch")
muslVersion=$(/usr/lib/x86_64-linux-musl/libc.so 2>&1 | sed -n 's/^Version //p')
[ -n "$muslVersion" ] || fail "musl's version unknown: /usr/lib/x86_64-linux-musl/libc.so says no Version"

# Everything below /mnt in the namespace is $build here; it belongs to nobody.
chmod 0711 "$scratch"
build=$scratch/build
logs=$scratch/logs
mkdir "$build" "$logs" "$build/home" "$build/deb" "$build/arch" "$build/rpm" "$build/rpm/SOURCES"
tar -xzf "$tarball" -C "$build/deb"
src=$build/deb/$name
[ -d "$src/packaging/debian" ] || fail "$tarball holds no $name/packaging/debian"
cp "$tarball" "$build/rpm/SOURCES/"
# The RPM recipe as a packager keeps it (mode 0644; git archive writes 0664).
mkdir "$build/rpm/SPECS"
install -m 0644 "$src/packaging/rpm/quorvale.spec" "$build/rpm/SPECS/"
cp "$tarball" "$src/packaging/arch/PKGBUILD" "$build/arch/"
# Arch's own compiler and linker flags and options (its makepkg.conf): LTO
# (-flto=auto, added to all three by the lto option) and a -debug package
# (the debug option, which needs the binary's build ID), on top of Debian's
# makepkg.conf, which sets neither.
cat >"$build/arch/makepkg.conf" <<'EOF'
source /etc/makepkg.conf
CFLAGS="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
CXXFLAGS="$CFLAGS -Wp,-D_GLIBCXX_ASSERTIONS"
LDFLAGS="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs"
LTOFLAGS="-flto=auto"
DEBUG_CFLAGS="-g"
DEBUG_CXXFLAGS="$DEBUG_CFLAGS"
OPTIONS=(strip docs !libtool !staticlibs emptydirs zipman purge debug lto)
EOF
# The tarball's OpenPGP signature, as a release has it beside the tarball,
# made with a throw-away key whose public half the packager keeps: the RPM
# recipe checks it with the key in SOURCES (quorvale.gpg); makepkg with the
# key in the builder's keyring, named in validpgpkeys of the PKGBUILD filled
# in as tools/release.sh writes it beside a signed release.
need gpgv gpgv
fingerprint=$(throwawayOpenpgpKey "$scratch/key")
openpgpSign "$scratch/key" "$tarball" "$build/rpm/SOURCES/$name.tar.gz.asc"
cp "$scratch/key/public.gpg" "$build/rpm/SOURCES/quorvale.gpg"
cp "$build/rpm/SOURCES/$name.tar.gz.asc" "$build/arch/"
sed -i -e "s/^sha256sums=.*/sha256sums=('$(sha256sum <"$tarball" | cut -d' ' -f1)' 'SKIP')/" \
  -e "s/^validpgpkeys=.*/validpgpkeys=('$fingerprint')/" "$build/arch/PKGBUILD"
grep -q "^validpgpkeys=('$fingerprint')$" "$build/arch/PKGBUILD" || fail "the PKGBUILD has no validpgpkeys line"
mkdir -m 0700 "$build/home/.gnupg"
# (a public key needs no agent: none is started to outlive the script)
gpg --homedir "$build/home/.gnupg" --batch --quiet --no-autostart --import "$scratch/key/public.asc" \
  2>"$logs/gpg-import.log" || fail "gpg --import: $(cat "$logs/gpg-import.log")"
# The Debian recipe with the maintainer's additions (their copy of the
# maintainers' public key among them, where debian/watch has uscan check
# the tarball's signature), and the orig tarball with its signature.
debianUpload "$src" "$tarball" "$scratch/key"
debVersion=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
chown -R nobody: "$build"

# asUser LOG DIR COMMAND...: COMMAND as nobody in DIR (relative to the
# scratch directory), its output in LOG.
asUser() {
  local log=$1 dir=$2
  shift 2
  unshare --mount --propagation private -- /bin/sh -c '
    set -e
    mount --bind "$1" /mnt
    mount -t tmpfs -o mode=1777,size=2g quorvale-tmp /tmp
    cd "/mnt/$2"
    shift 2
    exec runuser -u nobody -- env -i HOME=/mnt/home PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"' \
    sh "$build" "$dir" "$@" >"$log" 2>&1 || {
    # each failed test's own output, then the end of the log
    sed -n '/\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception/,/^ *Start /p' "$log"
    tail -n 30 "$log"
    fail "$* failed in $dir (log above)"
  }
  grep -E '^[0-9]+% tests passed' "$log" || fail "no tests ran: $log"
}

# runInstalled ROOT: the installed launcher, exactly mode 0755 without
# capabilities, finds no opener on an empty PATH: the banner, the exact
# error line, status 1.
runInstalled() {
  local bin=$1/usr/bin/quorvale status=0
  [ -x "$bin" ] || fail "$bin is not installed"
  noPrivileges "$bin"
  env -i PATH=/nonexistent "$bin" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" = 1 ] || fail "$bin exits $status, want 1"
  [ "$(cat "$scratch/out")" = "Quorvale launcher — opening https://quorvale.com" ] ||
    fail "$bin printed '$(cat "$scratch/out")'"
  [ "$(cat "$scratch/err")" = "error: no browser opener found (tried xdg-open and common browsers)" ] ||
    fail "$bin reported '$(cat "$scratch/err")'"
  echo "$bin: status 1, banner and no-opener line as documented"
}

# underLto DIR: the build in DIR (relative to the scratch directory)
# compiled its tests with LTO, as the flags asked, and the launcher without
# it (compile_commands.json: CMake's record of each compile line); the
# child's stack check holds there (lint.child_stack, left out of the package
# preset with the other linters, run on that build as it stands).
underLto() {
  local commands=$build/$1/out-package/compile_commands.json
  grep -q '"command": .*-flto=auto.* -o CMakeFiles/unit_tests[.]dir/' "$commands" ||
    fail "$1: the tests were not compiled with -flto=auto"
  grep -q '"command": .*-flto=auto.*-fno-lto.* -o CMakeFiles/quorvale[.]dir/' "$commands" ||
    fail "$1: the launcher was not compiled with -fno-lto after the flags' -flto=auto"
  asUser "$logs/child-stack.log" "$1" ctest --test-dir out-package -R '^lint[.]child_stack$' --output-on-failure --no-tests=error
}

# hasBuildId FILE: a GNU build ID, by which debug packages are made.
hasBuildId() {
  readelf -n "$1" | grep -q 'Build ID: [0-9a-f]\{40\}$' || fail "$1 has no GNU build ID"
}

if wanted debian; then
  start=$(date +%s)
  # Source and binary, as an upload has them: lintian checks the source
  # package's fields (Standards-Version) only in a source build.
  # The jobs, as a buildd's log states them: blhc reads that line to know
  # how far apart a job's progress line and its compile line may be, and
  # without it takes 10, which a busy -j15 build exceeds.
  jobs=$(nproc)
  echo "=== Debian: dpkg-buildpackage -us -uc (DEB_BUILD_OPTIONS=parallel=$jobs)"
  asUser "$logs/deb.log" "deb/$name" env DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc
  dpkg-query -W -f '  ${Package} ${Version}\n' dpkg-dev debhelper lintian
  deb=$build/deb/quorvale_${debVersion}_$arch.deb
  TMPDIR=$(mktemp -d "$scratch/lintian-tmp.XXXXXX") lintian --allow-root --pedantic --display-info --fail-on none \
    "$build/deb/quorvale_${debVersion}_$arch.changes" >"$logs/lintian.txt" 2>&1 || {
    cat "$logs/lintian.txt"
    fail "lintian failed to run"
  }
  recipeLintianClean / "$logs/lintian.txt" "$src/debian/control"
  echo "the overrides, each with its reason:"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/lintian/overrides/quorvale
  { echo "DEB_BUILD_OPTIONS=parallel=$jobs"; cat "$logs/deb.log"; } >"$logs/deb-blhc.log"
  blhc --debian --all "$logs/deb-blhc.log" || fail "blhc: the build log lacks hardening flags"
  echo "blhc --debian --all: clean"
  [ "$(dpkg-deb -f "$deb" Static-Built-Using)" = "$muslDeb" ] ||
    fail "Static-Built-Using: '$(dpkg-deb -f "$deb" Static-Built-Using)', want '$muslDeb'"
  dpkg-deb -x "$deb" "$scratch/deb-root"
  [ -f "$scratch/deb-root/usr/share/doc/quorvale/copyright.musl.gz" ] || fail "the .deb lacks musl's licence"
  # dh_strip moved the symbols into a -dbgsym package, under the build ID.
  hasBuildId "$scratch/deb-root/usr/bin/quorvale"
  dbgsym=$build/deb/quorvale-dbgsym_${debVersion}_$arch.deb
  [ -f "$dbgsym" ] || fail "no -dbgsym package: $(ls "$build/deb")"
  dpkg-deb -c "$dbgsym" | grep -q '/usr/lib/debug/[.]build-id/../.*[.]debug$' ||
    fail "the -dbgsym package holds no debug file under its build ID: $(dpkg-deb -c "$dbgsym")"
  runInstalled "$scratch/deb-root"
  echo "Debian: $(($(date +%s) - start)) s"
fi

if wanted rpm; then
  start=$(date +%s)
  echo "=== RPM: rpmbuild -ba"
  # Fedora's compiler and linker flags (redhat-rpm-config's %optflags and
  # %build_ldflags on x86_64), LTO included; Debian's rpm would pass -O2 -g
  # alone. On the command line: rpm takes %optflags from its rpmrc over
  # ~/.rpmmacros. Left out: the GCC specs files that Debian does not have
  # (redhat-hardened-cc1, which adds -fPIE, written out instead;
  # redhat-hardened-ld, which adds -pie to dynamic links only; annobin's and
  # the package note's), and -Wno-complain-wrong-lang, which GCC 12 lacks.
  # Fedora's debuginfo package is not made here: rpm's find-debuginfo needs
  # elfutils' eu-strip. --noclean: the build tree stays for the checks below
  # (the scratch goes anyway).
  fedoraFlags="-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS -fPIE -fstack-protector-strong -m64 -march=x86-64 -mtune=generic -fasynchronous-unwind-tables -fstack-clash-protection -fcf-protection -mtls-dialect=gnu2 -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
  fedoraLdflags="-Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now -flto=auto -ffat-lto-objects -Wl,--build-id=sha1"
  asUser "$logs/rpm.log" rpm rpmbuild -ba --noclean --nodeps --define "_topdir /mnt/rpm" --define "optflags $fedoraFlags" \
    --define "build_ldflags $fedoraLdflags" /mnt/rpm/SPECS/quorvale.spec
  # A changed byte in the tarball: %prep stops at the signature.
  cp -p "$tarball" "$scratch/good.tar.gz"
  printf '\x00' | dd of="$build/rpm/SOURCES/$name.tar.gz" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
  ! cmp -s "$build/rpm/SOURCES/$name.tar.gz" "$tarball" ||
    printf '\x01' | dd of="$build/rpm/SOURCES/$name.tar.gz" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
  status=0
  runuser -u nobody -- env -i HOME="$build/home" PATH=/usr/bin:/bin rpmbuild -bp --nodeps --define "_topdir $build/rpm" --define "_tmppath $build/rpm" \
    "$build/rpm/SPECS/quorvale.spec" >"$logs/rpm-bad.log" 2>&1 || status=$?
  [ "$status" != 0 ] && grep -q 'BAD signature' "$logs/rpm-bad.log" ||
    fail "rpmbuild -bp on a changed tarball: status $status, $(tail -n 5 "$logs/rpm-bad.log")"
  cp "$scratch/good.tar.gz" "$build/rpm/SOURCES/$name.tar.gz"
  echo "RPM: a changed tarball stops %prep: $(grep 'BAD signature' "$logs/rpm-bad.log")"
  rpm=$build/rpm/RPMS/x86_64/quorvale-$version-1.x86_64.rpm
  srpm=$build/rpm/SRPMS/quorvale-$version-1.src.rpm
  underLto "rpm/BUILD/$name"
  # The CPack RPM's filters and the recipe's own, in one file: rpmlint takes one.
  rpmlintFilters "$src/packaging/rpm/rpmlintrc" "$src/packaging/rpm/quorvale.rpmlintrc" >"$scratch/rpmlintrc"
  rpmlint -r "$scratch/rpmlintrc" "$build/rpm/SPECS/quorvale.spec" "$srpm" "$rpm" >"$logs/rpmlint.txt" 2>&1 || true
  cat "$logs/rpmlint.txt"
  grep -q ' 0 errors, 0 warnings' "$logs/rpmlint.txt" || fail "rpmlint: errors or warnings"
  rpm -qp --provides "$rpm" | grep -qxF "bundled(musl) = $muslVersion" ||
    fail "the RPM does not provide bundled(musl) = $muslVersion: $(rpm -qp --provides "$rpm")"
  rpm -qp --requires "$rpm" | grep -qx hicolor-icon-theme || fail "the RPM does not require hicolor-icon-theme"
  rpm -qlp "$rpm" | grep -qx /usr/share/licenses/quorvale-$version/musl-COPYRIGHT || fail "the RPM lacks musl's licence"
  mkdir "$scratch/rpm-root"
  rpm --root "$scratch/rpm-root" --initdb
  # --force-debian: Debian's rpm otherwise warns that it is not Debian's
  # package manager; this root is a scratch one of its own.
  rpm --root "$scratch/rpm-root" -i --nodeps --force-debian "$rpm"
  hasBuildId "$scratch/rpm-root/usr/bin/quorvale"
  runInstalled "$scratch/rpm-root"
  echo "RPM: $(($(date +%s) - start)) s"
fi

if wanted arch; then
  start=$(date +%s)
  echo "=== Arch: makepkg"
  asUser "$logs/arch.log" arch makepkg --config /mnt/arch/makepkg.conf --nodeps --noconfirm
  grep -q "Starting check()" "$logs/arch.log" || fail "makepkg did not run check()"
  # A changed byte in the tarball: makepkg's signature check refuses it
  # (the checksum, which would refuse it first, is skipped to see that).
  cp -p "$build/arch/$name.tar.gz" "$scratch/good.tar.gz"
  printf '\x00' | dd of="$build/arch/$name.tar.gz" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
  ! cmp -s "$build/arch/$name.tar.gz" "$tarball" ||
    printf '\x01' | dd of="$build/arch/$name.tar.gz" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
  status=0
  (cd "$build/arch" && runuser -u nobody -- env -i HOME="$build/home" PATH=/usr/bin:/bin \
    makepkg --config "$build/arch/makepkg.conf" --verifysource --skipchecksums -f) >"$logs/arch-bad.log" 2>&1 || status=$?
  [ "$status" != 0 ] && grep -q 'PGP signatures could not be verified' "$logs/arch-bad.log" ||
    fail "makepkg --verifysource on a changed tarball: status $status, $(tail -n 5 "$logs/arch-bad.log")"
  cp "$scratch/good.tar.gz" "$build/arch/$name.tar.gz"
  echo "Arch: a changed tarball fails makepkg's signature check: $(grep -i 'bad signature\|FAILED' "$logs/arch-bad.log" | head -n 1)"
  pkg=$(ls "$build"/arch/quorvale-"$version"-1-x86_64.pkg.tar.*)
  underLto "arch/src/$name"
  debugPkg=$(ls "$build"/arch/quorvale-debug-"$version"-1-x86_64.pkg.tar.*) || fail "makepkg made no -debug package"
  tar -tf "$debugPkg" | grep -q '^usr/lib/debug/[.]build-id/../.*[.]debug$' ||
    fail "the -debug package holds no debug file under its build ID: $(tar -tf "$debugPkg")"
  mkdir -p "$scratch/arch-root/var/lib/pacman" "$scratch/arch-hooks"
  # No hooks: they would run programs inside the scratch root, which has none.
  pacman -U --noconfirm --nodeps --nodeps --root "$scratch/arch-root" --hookdir "$scratch/arch-hooks" \
    --cachedir "$scratch/arch-cache" --logfile "$scratch/pacman.log" "$pkg" >"$logs/pacman.txt" 2>&1 || {
    cat "$logs/pacman.txt"
    fail "pacman -U --root failed"
  }
  [ -f "$scratch/arch-root/usr/share/licenses/quorvale/musl-COPYRIGHT" ] || fail "the Arch package lacks musl's licence"
  hasBuildId "$scratch/arch-root/usr/bin/quorvale"
  runInstalled "$scratch/arch-root"
  echo "Arch: $(($(date +%s) - start)) s"
fi
