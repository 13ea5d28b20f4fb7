#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Builds the launcher from a release tarball with each distribution recipe
# under packaging/ (debian/, rpm/quorvale.spec, arch/PKGBUILD), as a
# distribution would and without a patch, each with the recipe's own test
# run; then checks each package with its distribution's linter, checks that
# each debug package holds the sources its debug information names, builds
# the RPM and the Arch package once more in another directory to compare,
# installs each package into a scratch root and runs the installed launcher
# from there.
# Usage (as root): recipes.sh TARBALL [debian] [rpm] [arch]   e.g. quorvale-1.0.0.tar.gz
# (all three when none is named)
# The builds run as a user of the script's own (throwawayUser), in a
# directory only that user may enter, in a mount and PID namespace of their
# own: a fresh /tmp, /var/tmp and /dev/shm, their directory at /mnt, and
# nothing they start outlives them. Once a recipe's builds have ended and no
# process of the builder is left, root takes its directory over (seal), and
# only then reads, installs and runs what the builds made.
set -eu
. "$(dirname "$0")/lib.sh"
need dpkg-buildpackage dpkg-dev
need dh debhelper
need dpkg-deb dpkg
need lintian lintian
need blhc blhc
need rpmbuild rpm
need rpmlint rpmlint
need rpm2cpio rpm
need cpio cpio
need find-debuginfo debugedit
need debugedit debugedit
need eu-strip elfutils
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need makepkg makepkg
need pacman pacman-package-manager
need unshare util-linux
need runuser util-linux
need musl-gcc musl-tools
need readelf binutils
need useradd passwd
need userdel passwd
[ "$(id -u)" = 0 ] || fail "run as root: the builds run as a user of their own, the packages are installed as root"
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
echo "tools: $(dpkg-query -W -f='${Package} ${Version}, ' rpm rpmlint debugedit elfutils dwz \
  makepkg pacman-package-manager desktop-file-utils appstream | sed 's/, $//')"

throwawayUser
# Everything below /mnt in the namespace is $build here: it belongs to the
# builder, and only it (and root) may enter. $conf, /mnt/conf there, holds
# what sets up the distributions that the builds simulate.
build=$scratch/build
logs=$scratch/logs
conf=$build/conf
mkdir "$build" "$logs" "$conf" "$build/home" "$build/deb"
tar -xzf "$tarball" -C "$build/deb"
src=$build/deb/$name
[ -d "$src/packaging/debian" ] || fail "$tarball holds no $name/packaging/debian"
# The tarball with one byte changed, for the recipes' signature checks.
cp "$tarball" "$scratch/changed.tar.gz"
printf '\x00' | dd of="$scratch/changed.tar.gz" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
! cmp -s "$scratch/changed.tar.gz" "$tarball" ||
  printf '\x01' | dd of="$scratch/changed.tar.gz" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
# The tarball's OpenPGP signature, as a release has it beside the tarball,
# made with a throw-away key whose public half the packager keeps: the RPM
# recipe checks it with the key in SOURCES (quorvale.gpg); makepkg with the
# key in the builder's keyring, named in validpgpkeys of the PKGBUILD filled
# in as tools/release.sh writes it beside a signed release.
need gpgv gpgv
fingerprint=$(throwawayOpenpgpKey "$scratch/key")
openpgpSign "$scratch/key" "$tarball" "$scratch/$name.tar.gz.asc"
# rpmTopdir DIR TARBALL: an rpmbuild tree: the tarball, its signature and the
# key in SOURCES, the recipe as a packager keeps it (mode 0644; git archive
# writes 0664) in SPECS.
rpmTopdir() {
  mkdir "$build/$1" "$build/$1/SOURCES" "$build/$1/SPECS"
  cp "$2" "$build/$1/SOURCES/$name.tar.gz"
  cp "$scratch/$name.tar.gz.asc" "$build/$1/SOURCES/"
  cp "$scratch/key/public.gpg" "$build/$1/SOURCES/quorvale.gpg"
  install -m 0644 "$src/packaging/rpm/quorvale.spec" "$build/$1/SPECS/"
}
# The recipe built, then built again in another tree (paths of the same
# length: see the RPM part), and read on a changed tarball.
rpmTopdir rpm-1 "$tarball"
rpmTopdir rpm-2 "$tarball"
rpmTopdir rpm-changed "$scratch/changed.tar.gz"
# archDir DIR TARBALL: the PKGBUILD filled in as tools/release.sh writes it
# beside a signed release, the tarball and its signature beside it.
archDir() {
  mkdir -p "$build/$1"
  cp "$2" "$build/$1/$name.tar.gz"
  cp "$scratch/$name.tar.gz.asc" "$src/packaging/arch/PKGBUILD" "$build/$1/"
  sed -i -e "s/^sha256sums=.*/sha256sums=('$(sha256sum <"$tarball" | cut -d' ' -f1)' 'SKIP')/" \
    -e "s/^validpgpkeys=.*/validpgpkeys=('$fingerprint')/" "$build/$1/PKGBUILD"
  grep -q "^validpgpkeys=('$fingerprint')$" "$build/$1/PKGBUILD" || fail "the PKGBUILD has no validpgpkeys line"
}
archDir arch "$tarball"
archDir arch-2/at-a-longer-path "$tarball"
archDir arch-changed "$scratch/changed.tar.gz"

# Fedora as far as this package meets it, on Debian's rpm: redhat-rpm-config's
# and cmake-rpm-macros' definitions that the recipe uses, which Debian's rpm
# lacks, loaded after rpm's own (--load). The recipe itself is Fedora's and
# defines none of them.
# - Compiler and linker flags (%optflags, %build_ldflags on x86_64), LTO
#   included. Left out: the GCC specs files that Debian does not have
#   (redhat-hardened-cc1, which adds -fPIE, written out instead;
#   redhat-hardened-ld, which adds -pie to dynamic links only; annobin's
#   and the package note's), and -Wno-complain-wrong-lang, which GCC 12
#   lacks.
# - Debug packages: a debuginfo package for each package, the sources in a
#   debugsource package, a build that stops at a binary without a build ID,
#   the mini debug information (.gnu_debugdata) and dwz; %install made to
#   add %debug_package, as redhat-rpm-config does. Left out: the GDB index
#   (gdb-add-index, which the tests do not install): it adds a section to
#   the debug files and changes nothing of which sources they name.
# - /bin/sh is bash on Fedora, and rpm's brp-compress is written for it
#   (read -d ''): under Debian's dash it compresses nothing. The build
#   scripts and brp-compress run under bash, then.
# - %cmake, %cmake_build, %cmake_install and %ctest as Fedora defines them.
cat >"$conf/fedora.macros" <<'EOF'
%optflags -O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS -fPIE -fstack-protector-strong -m64 -march=x86-64 -mtune=generic -fasynchronous-unwind-tables -fstack-clash-protection -fcf-protection -mtls-dialect=gnu2 -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer
%build_ldflags -Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now -flto=auto -ffat-lto-objects -Wl,--build-id=sha1
%build_cflags %{optflags}
%build_cxxflags %{optflags}
%set_build_flags \
  CFLAGS="${CFLAGS:-%{build_cflags}}" ; export CFLAGS ; \
  CXXFLAGS="${CXXFLAGS:-%{build_cxxflags}}" ; export CXXFLAGS ; \
  LDFLAGS="${LDFLAGS:-%{build_ldflags}}" ; export LDFLAGS ;
%_metainfodir %{_datadir}/metainfo

%_enable_debug_packages 1
%_debugsource_packages 1
%_debuginfo_subpackages 1
%_missing_build_ids_terminate_build 1
%_include_minidebuginfo 1
%_find_debuginfo_dwz_opts --run-dwz --dwz-low-mem-die-limit 10000000 --dwz-max-die-limit 110000000
%install %{?_enable_debug_packages:%{?buildsubdir:%{debug_package}}}\
%%install\
%{nil}

%_buildshell /bin/bash
%__os_install_post \
    /bin/bash %{_rpmconfigdir}/brp-compress %{_prefix} \
    %{_rpmconfigdir}/brp-elfperms \
    %{!?__debug_package:%{_rpmconfigdir}/brp-strip %{__strip}} \
    %{_rpmconfigdir}/brp-strip-static-archive %{__strip} \
    %{_rpmconfigdir}/brp-remove-la-files \
%{nil}

%__cmake /usr/bin/cmake
%__ctest /usr/bin/ctest
%_vpath_srcdir .
%_vpath_builddir %{_vendor}-%{_target_os}-build
%__cmake_builddir %{!?__cmake_in_source_build:%{_vpath_builddir}}%{?__cmake_in_source_build:.}
%cmake \
  %{set_build_flags} \
  %__cmake \\\
    %{!?__cmake_in_source_build:-S "%{_vpath_srcdir}"} \\\
    %{!?__cmake_in_source_build:-B "%{__cmake_builddir}"} \\\
    -DCMAKE_C_FLAGS_RELEASE:STRING="-DNDEBUG" \\\
    -DCMAKE_CXX_FLAGS_RELEASE:STRING="-DNDEBUG" \\\
    -DCMAKE_VERBOSE_MAKEFILE:BOOL=ON \\\
    -DCMAKE_INSTALL_DO_STRIP:BOOL=OFF \\\
    -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} \\\
    -DINCLUDE_INSTALL_DIR:PATH=%{_includedir} \\\
    -DLIB_INSTALL_DIR:PATH=%{_libdir} \\\
    -DSYSCONF_INSTALL_DIR:PATH=%{_sysconfdir} \\\
    -DSHARE_INSTALL_PREFIX:PATH=%{_datadir} \\\
    -DBUILD_SHARED_LIBS:BOOL=ON
%cmake_build %__cmake --build "%{__cmake_builddir}" %{?_smp_mflags} --verbose
%cmake_install DESTDIR="%{buildroot}" %__cmake --install "%{__cmake_builddir}"
%ctest(:-:) %__ctest --test-dir "%{__cmake_builddir}" --output-on-failure --force-new-ctest-process %{?_smp_mflags} %{**}
EOF

# Arch's compiler and linker flags and options (its makepkg.conf): LTO
# (-flto=auto, added to all three by the lto option) and a -debug package
# (the debug option, which needs the binary's build ID), on top of Debian's
# makepkg.conf, which sets neither; Arch's zstd packages; four jobs, as
# the machines are shared.
cat >"$conf/makepkg.conf" <<'EOF'
source /etc/makepkg.conf
CFLAGS="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
CXXFLAGS="$CFLAGS -Wp,-D_GLIBCXX_ASSERTIONS"
LDFLAGS="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs"
LTOFLAGS="-flto=auto"
DEBUG_CFLAGS="-g"
DEBUG_CXXFLAGS="$DEBUG_CFLAGS"
MAKEFLAGS="-j4"
PKGEXT='.pkg.tar.zst'
OPTIONS=(strip docs !libtool !staticlibs emptydirs zipman purge debug lto)
EOF
# Arch's makepkg (pacman 7) strips and collects debug sources in two ways
# that Debian's (6.0.2) does not, and both reach this package: it strips an
# executable without a dynamic section (static, as this one) with
# STRIP_STATIC (--strip-debug), not STRIP_BINARIES; and its -debug package
# puts the sources under /usr/src/debug/PKGBASE, where its compiler flags'
# -ffile-prefix-map points the debug information, not under /usr/src/debug.
# Debian's library, with those two rules as Arch has them.
cp -r /usr/share/makepkg "$conf/libmakepkg"
strip=$conf/libmakepkg/tidy/strip.sh
sed -i -e '/Type:\*.EXEC (Executable file).\*) # Binaries/{n;s/strip_flags="\$STRIP_BINARIES";;/if [[ "$(readelf -x .dynamic "$binary" 2>\/dev\/null)" ]]; then strip_flags="$STRIP_BINARIES"; else strip_flags="$STRIP_STATIC"; fi;;/}' \
  -e 's|--dest-dir "${dbgsrcdir}/${pkgbase}"|--dest-dir "${dbgsrcdir}"|' \
  -e 's|dbgsrcdir="${DBGSRCDIR:-/usr/src/debug}"$|dbgsrcdir="${DBGSRCDIR:-/usr/src/debug}/${pkgbase}"|' "$strip"
grep -q 'else strip_flags="$STRIP_STATIC"; fi;;' "$strip" && grep -q -- '--dest-dir "${dbgsrcdir}"' "$strip" &&
  grep -q 'dbgsrcdir="${DBGSRCDIR:-/usr/src/debug}/${pkgbase}"$' "$strip" ||
  fail "makepkg's strip.sh is not the one this script knows: $(diff /usr/share/makepkg/tidy/strip.sh "$strip")"

mkdir -m 0700 "$build/home/.gnupg"
# (a public key needs no agent: none is started to outlive the script)
gpg --homedir "$build/home/.gnupg" --batch --quiet --no-autostart --import "$scratch/key/public.asc" \
  2>"$logs/gpg-import.log" || fail "gpg --import: $(cat "$logs/gpg-import.log")"
# The Debian recipe with the maintainer's additions (their copy of the
# maintainers' public key among them, where debian/watch has uscan check
# the tarball's signature), and the orig tarball with its signature.
debianUpload "$src" "$tarball" "$scratch/key"
debVersion=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
# Everything the builds get is in place: from here on root writes nothing
# into $build, where the builder could have put a link.
chown -R "$throwaway:" "$build"
chmod 0700 "$build"

# asBuilder LOG DIR COMMAND...: COMMAND as the builder in DIR (relative to
# the scratch directory), its output in LOG, in a mount and PID namespace:
# when COMMAND ends, so does every process it started (the namespace's
# first process ends, and the kernel ends the rest), and none of the
# builder's may be left. Returns COMMAND's status.
asBuilder() {
  local log=$1 dir=$2 status=0
  shift 2
  unshare --mount --pid --fork --mount-proc --propagation private -- /bin/sh -c '
    set -e
    mount --bind "$1" /mnt
    for tmp in /tmp /var/tmp /dev/shm; do
      mount -t tmpfs -o mode=1777,size=2g quorvale-tmp "$tmp"
    done
    cd "/mnt/$2"
    user=$3
    shift 3
    exec runuser -u "$user" -- env -i HOME=/mnt/home PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"' \
    sh "$build" "$dir" "$throwaway" "$@" >"$log" 2>&1 || status=$?
  noProcessOf "$throwaway"
  return "$status"
}

# asUser LOG DIR COMMAND...: asBuilder, which must succeed and run tests.
asUser() {
  local log=$1 dir=$2
  shift 2
  asBuilder "$log" "$dir" "$@" || {
    # each failed test's own output, then the end of the log
    sed -n '/\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception/,/^ *Start /p' "$log"
    tail -n 30 "$log"
    fail "$* failed in $dir (log above)"
  }
  grep -E '^[0-9]+% tests passed' "$log" || fail "no tests ran: $log"
}

# seal DIR...: the builds in DIR (below $build) have ended: root takes the
# directories over, so that what is read, installed and run from them below
# is what the builds left, and no one else may change it. No process of the
# builder is left (asBuilder checked); a DIR that is a link is refused, and
# chown -R changes links themselves, never what they point to.
seal() {
  local dir
  noProcessOf "$throwaway"
  for dir in "$@"; do
    [ -d "$build/$dir" ] && [ ! -L "$build/$dir" ] || fail "$build/$dir is not a directory"
    chown -R root:root "$build/$dir"
    chmod -R go-w "$build/$dir"
    [ -z "$(find "$build/$dir" ! -user root -print -quit)" ] || fail "$build/$dir: files not root's after chown"
  done
}

# built FILE: FILE, a package a sealed build made, is a file of its own,
# not a link to another one. Prints it.
built() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %h "$1")" = 1 ] || fail "$1 is not a regular file of the build's own"
  echo "$1"
}

# runInstalled ROOT: the installed launcher, exactly mode 0755 without
# capabilities and stripped as a package ships it (no symbol table, no debug
# information: those are in the debug package), finds no opener on an empty
# PATH: the banner, the exact error line, status 1.
runInstalled() {
  local bin=$1/usr/bin/quorvale sections
  [ -x "$bin" ] || fail "$bin is not installed"
  noPrivileges "$bin"
  sections=$(readelf -S -W "$bin") || fail "readelf -S $bin failed"
  ! grep -E ' [.](symtab|debug_[a-z_]*) ' <<<"$sections" || fail "$bin is not stripped: it has the sections above"
  checkNoOpener "$bin" https://quorvale.com
  echo "$bin: stripped, status 1, banner and no-opener line as documented"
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

buildId() {
  readelf -n "$1" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p'
}

# debugSourcesHeld DEBUG ROOT: the debug package unpacked in ROOT holds
# every source file that the debug file DEBUG names under /usr/src/debug
# (read by debugedit, as rpm's find-debuginfo and makepkg read them), each
# the same as in the tarball; the launcher's own main.cpp is among them.
debugSourcesHeld() {
  local debug=$1 root=$2 entry inTree count=0
  cp "$debug" "$scratch/debug-copy"
  rm -f "$scratch/debug-sources" # debugedit appends to its list
  debugedit --no-recompute-build-id --base-dir /usr/src/debug --list-file "$scratch/debug-sources" \
    "$scratch/debug-copy" || fail "debugedit cannot read $debug"
  while IFS= read -r -d '' entry; do
    case $entry in */) continue ;; esac
    [ -f "$root/usr/src/debug/$entry" ] ||
      fail "$debug names /usr/src/debug/$entry, which the debug package lacks: $(cd "$root" && find usr/src -type f)"
    case $entry in
    */build/src/*)
      inTree=build/src/${entry##*/build/src/}
      cmp -s "$root/usr/src/debug/$entry" "$src/$inTree" || fail "/usr/src/debug/$entry is not the tarball's $inTree"
      count=$((count + 1))
      ;;
    esac
  done < <(sort -zu "$scratch/debug-sources")
  grep -qz '/build/src/main[.]cpp$' "$scratch/debug-sources" ||
    fail "$debug names no build/src/main.cpp under /usr/src/debug: $(tr '\0' ' ' <"$scratch/debug-sources")"
  echo "$debug: the $count sources of build/src/ it names are in the debug package, as in the tarball"
}

# sameBuild FIRST SECOND BUILDDIR...: the two launchers (stripped, from two
# builds in two directories) have the same build ID and are the same file,
# and neither names any of the build directories.
sameBuild() {
  local first=$1 second=$2 dir
  shift 2
  hasBuildId "$first"
  [ "$(buildId "$first")" = "$(buildId "$second")" ] ||
    fail "two directories, two build IDs: $(buildId "$first") and $(buildId "$second")"
  cmp "$first" "$second" || fail "two directories: $first and $second differ"
  for dir in "$@"; do
    ! grep -qaF "$dir" "$first" "$second" || fail "a build path, $dir, is in the launcher"
  done
  echo "built in two directories: the same launcher, build ID $(buildId "$first")"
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
  seal deb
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
  echo "=== RPM: rpmbuild -ba, with Fedora's macros"
  # --noclean: the build tree stays for the checks below (the scratch goes
  # anyway). Four jobs at most: the machines are shared.
  rpmOptions=(--nodeps --load /mnt/conf/fedora.macros --define "_smp_ncpus_max 4")
  asUser "$logs/rpm.log" rpm-1 rpmbuild -ba --noclean "${rpmOptions[@]}" --define "_topdir /mnt/rpm-1" \
    /mnt/rpm-1/SPECS/quorvale.spec
  for check in '+ desktop-file-validate /' '+ appstreamcli validate --no-net /'; do
    grep -qF "$check" "$logs/rpm.log" || fail "%check did not run ${check#+ }"
  done
  underLto "rpm-1/BUILD/$name"
  # Once more in another tree, without the tests. find-debuginfo rewrites
  # the build's paths in the debug information and computes the build ID
  # again, and debugedit's new build ID depends on the length of the path it
  # replaced (debugedit 5.0; Debian 13's 5.1 too): the second tree is at a
  # path of the same length, as Fedora builds every package at one path
  # (mock's /builddir/build).
  asBuilder "$logs/rpm-2.log" rpm-2 rpmbuild -bb --nocheck "${rpmOptions[@]}" --define "_topdir /mnt/rpm-2" \
    /mnt/rpm-2/SPECS/quorvale.spec || {
    tail -n 30 "$logs/rpm-2.log"
    fail "rpmbuild -bb --nocheck failed in rpm-2"
  }
  # A changed byte in the tarball: %prep stops at the signature.
  status=0
  asBuilder "$logs/rpm-bad.log" rpm-changed rpmbuild -bp "${rpmOptions[@]}" --define "_topdir /mnt/rpm-changed" \
    /mnt/rpm-changed/SPECS/quorvale.spec || status=$?
  [ "$status" != 0 ] && grep -q 'BAD signature' "$logs/rpm-bad.log" ||
    fail "rpmbuild -bp on a changed tarball: status $status, $(tail -n 5 "$logs/rpm-bad.log")"
  echo "RPM: a changed tarball stops %prep: $(grep 'BAD signature' "$logs/rpm-bad.log")"
  seal rpm-1 rpm-2 rpm-changed
  rpms=$build/rpm-1/RPMS/x86_64
  [ "$(ls "$rpms")" = "quorvale-$version-1.x86_64.rpm
quorvale-debuginfo-$version-1.x86_64.rpm
quorvale-debugsource-$version-1.x86_64.rpm" ] || fail "the recipe made: $(ls "$rpms")"
  rpm=$(built "$rpms/quorvale-$version-1.x86_64.rpm")
  debuginfo=$(built "$rpms/quorvale-debuginfo-$version-1.x86_64.rpm")
  debugsource=$(built "$rpms/quorvale-debugsource-$version-1.x86_64.rpm")
  srpm=$(built "$build/rpm-1/SRPMS/quorvale-$version-1.src.rpm")
  # The CPack RPM's filters and the recipe's own, in one file: rpmlint takes one.
  rpmlintFilters "$src/packaging/rpm/rpmlintrc" "$src/packaging/rpm/quorvale.rpmlintrc" >"$scratch/rpmlintrc"
  rpmlint -r "$scratch/rpmlintrc" "$build/rpm-1/SPECS/quorvale.spec" "$srpm" "$rpm" "$debuginfo" "$debugsource" \
    >"$logs/rpmlint.txt" 2>&1 || true
  cat "$logs/rpmlint.txt"
  grep -q ' 0 errors, 0 warnings' "$logs/rpmlint.txt" || fail "rpmlint: errors or warnings"
  grep -q '^checks: [0-9]*, packages: 5$' "$logs/rpmlint.txt" || fail "rpmlint did not check the five packages"
  rpm -qp --provides "$rpm" | grep -qxF "bundled(musl) = $muslVersion" ||
    fail "the RPM does not provide bundled(musl) = $muslVersion: $(rpm -qp --provides "$rpm")"
  rpm -qp --requires "$rpm" | grep -qx hicolor-icon-theme || fail "the RPM does not require hicolor-icon-theme"
  rpm -qlp "$rpm" | grep -qx "/usr/share/licenses/quorvale-$version/musl-COPYRIGHT" || fail "the RPM lacks musl's licence"
  # The recipe installs the page as it is; rpm's brp-compress compresses it.
  rpm -qlp "$rpm" | grep -qx /usr/share/man/man1/quorvale.1.gz || fail "the manual page is not compressed: $(rpm -qlp "$rpm")"
  mkdir "$scratch/rpm-root" "$scratch/rpm-debug" "$scratch/rpm-2"
  rpm --root "$scratch/rpm-root" --initdb
  # --force-debian: Debian's rpm otherwise warns that it is not Debian's
  # package manager; this root is a scratch one of its own.
  rpm --root "$scratch/rpm-root" -i --nodeps --force-debian "$rpm"
  hasBuildId "$scratch/rpm-root/usr/bin/quorvale"
  runInstalled "$scratch/rpm-root"
  # The debug file under the binary's build ID, and the sources it names in
  # the debugsource package.
  for package in "$debuginfo" "$debugsource"; do
    (cd "$scratch/rpm-debug" && rpm2cpio "$package" | cpio -idm --quiet) || fail "cannot unpack $package"
  done
  debugFile=/usr/lib/debug/usr/bin/quorvale-$version-1.x86_64.debug
  id=$(buildId "$scratch/rpm-root/usr/bin/quorvale")
  [ "$scratch/rpm-debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" -ef "$scratch/rpm-debug$debugFile" ] ||
    fail "the debuginfo package has no debug file under the build ID $id: $(rpm -qlp "$debuginfo")"
  debugSourcesHeld "$scratch/rpm-debug$debugFile" "$scratch/rpm-debug"
  # The same launcher and debug file from the second tree, and no build
  # path in either.
  for package in "$build/rpm-2/RPMS/x86_64/quorvale-$version-1.x86_64.rpm" \
    "$build/rpm-2/RPMS/x86_64/quorvale-debuginfo-$version-1.x86_64.rpm"; do
    (cd "$scratch/rpm-2" && rpm2cpio "$(built "$package")" | cpio -idm --quiet) || fail "cannot unpack $package"
  done
  sameBuild "$scratch/rpm-root/usr/bin/quorvale" "$scratch/rpm-2/usr/bin/quorvale" /mnt/rpm-1 /mnt/rpm-2
  sameBuild "$scratch/rpm-debug$debugFile" "$scratch/rpm-2$debugFile" /mnt/rpm-1 /mnt/rpm-2
  echo "RPM: $(($(date +%s) - start)) s"
fi

if wanted arch; then
  start=$(date +%s)
  echo "=== Arch: makepkg"
  makepkgArch=(env LIBRARY=/mnt/conf/libmakepkg makepkg --config /mnt/conf/makepkg.conf)
  asUser "$logs/arch.log" arch "${makepkgArch[@]}" --nodeps --noconfirm
  grep -q "Starting check()" "$logs/arch.log" || fail "makepkg did not run check()"
  # check() adds the tests to build()'s build: the launcher it tests is the
  # one packaged, not built again.
  ! sed -n '/Starting check()/,/Entering fakeroot/p' "$logs/arch.log" |
    grep -E 'CMakeFiles/quorvale[.]dir|Linking CXX executable quorvale$' || fail "check() built the launcher again"
  underLto "arch/src/$name"
  # Once more, at a longer path, with makepkg --nocheck: build() builds no
  # test, and GoogleTest is a dependency of check() alone.
  asBuilder "$logs/arch-2.log" arch-2/at-a-longer-path "${makepkgArch[@]}" --nodeps --noconfirm --nocheck || {
    tail -n 30 "$logs/arch-2.log"
    fail "makepkg --nocheck failed in arch-2"
  }
  asBuilder "$logs/srcinfo.txt" arch "${makepkgArch[@]}" --printsrcinfo || fail "makepkg --printsrcinfo failed"
  grep -qx $'\tcheckdepends = gtest' "$logs/srcinfo.txt" && ! grep -q 'makedepends = gtest' "$logs/srcinfo.txt" ||
    fail "GoogleTest is not a check dependency alone: $(grep depends "$logs/srcinfo.txt")"
  # A changed byte in the tarball: makepkg's signature check refuses it
  # (the checksum, which would refuse it first, is skipped to see that).
  status=0
  asBuilder "$logs/arch-bad.log" arch-changed "${makepkgArch[@]}" --verifysource --skipchecksums -f || status=$?
  [ "$status" != 0 ] && grep -q 'PGP signatures could not be verified' "$logs/arch-bad.log" ||
    fail "makepkg --verifysource on a changed tarball: status $status, $(tail -n 5 "$logs/arch-bad.log")"
  echo "Arch: a changed tarball fails makepkg's signature check: $(grep -i 'bad signature\|FAILED' "$logs/arch-bad.log" | head -n 1)"
  seal arch arch-2 arch-changed
  second=$build/arch-2/at-a-longer-path
  grep -qx 'BUILD_TESTING:BOOL=OFF' "$second/src/$name/out-package/CMakeCache.txt" &&
    [ -z "$(find "$second/src/$name/out-package" -name unit_tests -print -quit)" ] ||
    fail "makepkg --nocheck built the tests"
  pkg=$(built "$build/arch/quorvale-$version-1-x86_64.pkg.tar.zst")
  debugPkg=$(built "$build/arch/quorvale-debug-$version-1-x86_64.pkg.tar.zst")
  tar -tf "$debugPkg" | grep -q '^usr/lib/debug/[.]build-id/../.*[.]debug$' ||
    fail "the -debug package holds no debug file under its build ID: $(tar -tf "$debugPkg")"
  mkdir -p "$scratch/arch-root/var/lib/pacman" "$scratch/arch-hooks" "$scratch/arch-debug" "$scratch/arch-2"
  # No hooks: they would run programs inside the scratch root, which has none.
  pacman -U --noconfirm --nodeps --nodeps --root "$scratch/arch-root" --hookdir "$scratch/arch-hooks" \
    --cachedir "$scratch/arch-cache" --logfile "$scratch/pacman.log" "$pkg" >"$logs/pacman.txt" 2>&1 || {
    cat "$logs/pacman.txt"
    fail "pacman -U --root failed"
  }
  [ -f "$scratch/arch-root/usr/share/licenses/quorvale/musl-COPYRIGHT" ] || fail "the Arch package lacks musl's licence"
  hasBuildId "$scratch/arch-root/usr/bin/quorvale"
  runInstalled "$scratch/arch-root"
  tar -xf "$debugPkg" -C "$scratch/arch-debug"
  debugSourcesHeld "$scratch/arch-debug/usr/lib/debug/usr/bin/quorvale.debug" "$scratch/arch-debug"
  tar -xf "$(built "$second/quorvale-$version-1-x86_64.pkg.tar.zst")" -C "$scratch/arch-2" usr/bin/quorvale
  tar -xf "$(built "$second/quorvale-debug-$version-1-x86_64.pkg.tar.zst")" -C "$scratch/arch-2" usr/lib/debug/usr/bin/quorvale.debug
  sameBuild "$scratch/arch-root/usr/bin/quorvale" "$scratch/arch-2/usr/bin/quorvale" /mnt/arch/ /mnt/arch-2/
  sameBuild "$scratch/arch-debug/usr/lib/debug/usr/bin/quorvale.debug" "$scratch/arch-2/usr/lib/debug/usr/bin/quorvale.debug" \
    /mnt/arch/ /mnt/arch-2/
  echo "Arch: $(($(date +%s) - start)) s"
fi
