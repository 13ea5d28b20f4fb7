#!/bin/bash
# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The release where a distribution builds it, on one Debian suite with that
# suite's own tools, in one fresh minimal chroot, from the tarball:
#   bookworm (Debian 12): the "package" test preset with only the build
#     dependencies docs/packaging.md lists for packagers, built and run by a
#     normal user, then run once more as root; both runs must pass.
#   trixie, sid: the Debian recipe built by a normal user (its test run is
#     the "package" preset), lintian --pedantic on it, its autopkgtest (the
#     package installed and run), then the lint and packaging tests; on
#     trixie also the riscv64 build on musl, under qemu; on sid README's test
#     command as a normal user.
# Usage (as root, with Debian's package mirror reachable): chroot.sh SUITE TARBALL
# The build and test dependencies of trixie and sid come from the tarball's
# tools/test-deps.sh. /proc, /dev/pts and /dev/shm are mounted in the chroot
# only inside a mount and PID namespace of the run's own, so they go when
# the run ends, however it ends.
set -eu
. "$(dirname "$0")/lib.sh"
need mmdebstrap mmdebstrap
need unshare util-linux
[ "$(id -u)" = 0 ] || fail "run as root: mmdebstrap and chroot need it"
[ $# = 2 ] || fail "usage: chroot.sh SUITE TARBALL"
suite=$1
tarball=$(realpath "$2")
# The package preset's build dependencies, as docs/packaging.md lists them:
# all that the Debian 12 chroot holds beyond minbase.
buildDeps=cmake,make,g++,libc6-dev,libgtest-dev,musl-tools
mmdebstrapOptions=() holds=""
case $suite in
  bookworm) mmdebstrapOptions=(--include="$buildDeps") holds=" + $buildDeps" ;;
  trixie) ;;
  # The mirror's copy of unstable carries an expired Release date.
  sid | unstable) mmdebstrapOptions=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
  *) fail "suite '$suite': bookworm, trixie or sid" ;;
esac
# The sources' directory as the tarball names it, whatever the file is called
# (a browser saves a second download as "quorvale-1.0.0 (1).tar.gz"). It is
# passed to the commands below as an argument, never pasted into a shell line.
name=$(tarTopDirectory "$tarball")
stageStart=$(date +%s)

root=$scratch/root
start=$(date +%s)
mmdebstrap --quiet --variant=minbase "${mmdebstrapOptions[@]}" \
  --customize-hook='chroot "$1" useradd --create-home builder' \
  "$suite" "$root" >"$scratch/mmdebstrap.log" 2>&1 || {
  cat "$scratch/mmdebstrap.log"
  fail "mmdebstrap $suite failed"
}
echo "chroot: $suite minbase$holds, $(du -sm "$root" | cut -f1) MB, $(($(date +%s) - start)) s"
cp "$tarball" "$root/home/builder/source.tar.gz"
chroot "$root" chown builder: /home/builder/source.tar.gz

# step LOG WHAT COMMAND...: COMMAND in the chroot, its output in LOG, shown
# (the end of it) only when it fails.
step() {
  local log=$scratch/$1 what=$2
  shift 2
  inChroot "$@" >"$log" 2>&1 || {
    sed -n '/\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception/,/^ *Start /p' "$log"
    tail -n 40 "$log"
    fail "$suite: $what"
  }
}
asBuilder() {
  inChroot runuser -u builder -- env -i HOME=/home/builder PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}

# --- the package preset as a normal user, then as root (bookworm) ---
packagePreset() {
  local start
  echo "=== as a normal user (builder): configure, build and test with the presets"
  start=$(date +%s)
  step user.log "the package preset failed as a normal user" runuser -u builder -- /bin/sh -c 'set -e; cd
    tar -xzf source.tar.gz; cd "$1"
    cmake --preset package >/dev/null
    cmake --build --preset package -j 2 >/dev/null
    ctest --preset package' sh "$name"
  grep -E '^[0-9]+% tests passed' "$scratch/user.log" || fail "$suite: no tests ran as a normal user"
  echo "as a normal user: $(($(date +%s) - start)) s"

  echo "=== as root, in the same build"
  start=$(date +%s)
  step root.log "the package preset failed as root" /bin/sh -c 'cd "/home/builder/$1" && ctest --preset package' sh "$name"
  grep -E '^[0-9]+% tests passed' "$scratch/root.log" || fail "$suite: no tests ran as root"
  echo "as root: $(($(date +%s) - start)) s"

  echo "=== registered and left out"
  cat >"$root/tmp/summary.sh" <<'SUMMARY'
set -e
echo "registered in this build: $(ctest --test-dir out-package -N | sed -n 's/^Total Tests: //p') tests"
echo "labels in this build: $(ctest --test-dir out-package --print-labels | sed -n 's/^  //p' | tr '\n' ' ')"
echo "the package preset runs: $(ctest --preset package -N | sed -n 's/^Total Tests: //p') tests"
SUMMARY
  inChroot /bin/sh -c 'cd "/home/builder/$1" && sh /tmp/summary.sh' sh "$name"
  echo "it leaves out the labels: $(tar -xzOf "$tarball" "$name/CMakePresets.json" | grep -o '"label": *"[^"]*"')"
}
# --- end of the package preset ---

# --- the Debian recipe, lintian, the autopkgtest, the lint and packaging tests (trixie, sid) ---
buildWarnings=""
recipe() {
  local start
  # Two copies of the sources: the recipe's (debian/ added, built by the
  # builder), and the tests' (built and tested by root, as CI does).
  mkdir "$root/home/builder/deb" "$root/root/tests"
  chroot "$root" chown builder: /home/builder/deb
  chroot "$root" runuser -u builder -- tar -xzf /home/builder/source.tar.gz -C /home/builder/deb
  tar -xzf "$tarball" -C "$root/root/tests"
  deb=/home/builder/deb/$name
  tests=/root/tests/$name
  # The recipe with the maintainer's additions, a throw-away key as the
  # upstream key they checked, and the orig tarball with its signature.
  throwawayOpenpgpKey "$scratch/key" >/dev/null
  debianUpload "$root$deb" "$tarball" "$scratch/key"
  debVersion=$(sed -n '1s/^quorvale (\([^)]*\)).*/\1/p' "$root$deb/debian/changelog")
  chroot "$root" chown -R builder: /home/builder/deb

  echo "=== build dependencies (tools/test-deps.sh install core recipes)"
  start=$(date +%s)
  step deps-build.log "installing the build dependencies" sh "$tests/tools/test-deps.sh" install core recipes
  echo "build dependencies: $(($(date +%s) - start)) s"
  inChroot dpkg-query -W -f '${Package} ${Version}\n' gcc cmake libgtest-dev musl-dev debhelper | sed 's/^/  /'
  echo "  GCC $(inChroot g++ -dumpfullversion)"

  echo "=== the Debian recipe as the builder: dpkg-buildpackage -us -uc (source and binary)"
  start=$(date +%s)
  step recipe.log "dpkg-buildpackage failed" runuser -u builder -- env -i HOME=/home/builder PATH=/usr/bin:/bin \
    LANG=C.UTF-8 env -C "$deb" dpkg-buildpackage -us -uc
  grep -E '^[0-9]+% tests passed' "$scratch/recipe.log" || fail "$suite: the recipe ran no tests"
  # A warning fails the stage at its end, after everything else has been seen.
  buildWarnings=$(grep -E '(^|: )warning: ' "$scratch/recipe.log" || true)
  echo "recipe: $(($(date +%s) - start)) s"

  echo "=== test dependencies (tools/test-deps.sh install packaging lint release)"
  start=$(date +%s)
  step deps-test.log "installing the test dependencies" sh "$tests/tools/test-deps.sh" install packaging lint release
  echo "test dependencies: $(($(date +%s) - start)) s"
  inChroot dpkg-query -W -f '${Package} ${Version}\n' lintian autopkgtest dpkg-dev clang-tidy cppcheck rpmlint appstream |
    sed 's/^/  /'

  echo "=== lintian --pedantic on the recipe's packages"
  changes=/home/builder/deb/quorvale_${debVersion}_amd64.changes
  [ -f "$root$changes" ] || fail "$suite: no $changes"
  asBuilder lintian --pedantic --display-info --fail-on none "$changes" >"$scratch/lintian.txt" 2>&1 ||
    { cat "$scratch/lintian.txt"; fail "$suite: lintian failed to run"; }
  recipeLintianClean "$root" "$scratch/lintian.txt" "$root$deb/debian/control"

  echo "=== autopkgtest of the upload, as the builder (the null runner: this chroot is the test bed)"
  # It installs the package and each test's dependencies with apt, and runs
  # debian/tests from the source package; the package stays installed.
  start=$(date +%s)
  step autopkgtest.log "autopkgtest failed" autopkgtest --user builder "$changes" -- null
  sed -n '/@@@@ summary/,$p' "$scratch/autopkgtest.log" | sed -n 's/^\([a-z-]*\) *\([A-Z]*\)$/  \1 \2/p'
  autopkgtests=$(sed -n 's/^Tests: *//p' "$root$deb/debian/tests/control")
  [ -n "$autopkgtests" ] || fail "debian/tests/control names no test"
  for test in $autopkgtests; do
    grep -qx "$test *PASS" "$scratch/autopkgtest.log" || fail "$suite: the autopkgtest $test did not pass"
  done
  echo "autopkgtest: $(($(date +%s) - start)) s; the installed package: $(inChroot dpkg-query -W -f \
    '${Version}, ${Static-Built-Using}' quorvale)"

  echo "=== lint and packaging tests, with $suite's tools"
  start=$(date +%s)
  # The launcher and what these tests run alone: no GoogleTest programs. The
  # tests that clone a git checkout (label git) need one, and a tarball is none.
  step tests.log "the lint or packaging tests failed" /bin/sh -c 'set -e; cd "$1"
    cmake -S . -B out -DQUORVALE_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
    cmake --build out -j2 >/dev/null
    ctest --test-dir out -R "^(lint|packaging)[.]" -LE "^git\$" --output-on-failure --no-tests=error' sh "$tests"
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: //p; /tests passed/p' "$scratch/tests.log"
  for test in lint.clang_tidy lint.cppcheck lint.child_stack packaging.rpm packaging.appstream packaging.deb; do
    grep -q " $test [.]* *Passed" "$scratch/tests.log" || fail "$suite: $test did not run and pass"
  done
  echo "lint and packaging tests: $(($(date +%s) - start)) s"
}
# --- end of the Debian recipe ---

# --- README's test command as a normal user, from the tarball (sid) ---
# README's whole block: its dependencies installed by root, then its last
# line run by the builder in a fresh copy of the tarball's sources, where a
# contributor without root or a git checkout stands, in a chroot. It must
# pass; each test that skips itself is listed with its reason (tests that
# need root, other users' identities, or a git checkout, on this machine).
readmeAsUser() {
  local start dir=/home/builder/readme/$name
  echo "=== README's test command as a normal user, from the tarball"
  start=$(date +%s)
  step deps-readme.log "installing README's test dependencies" \
    sh "$tests/tools/test-deps.sh" install core openers browsers packaging release lint
  asBuilder mkdir /home/builder/readme
  asBuilder tar -xzf /home/builder/source.tar.gz -C /home/builder/readme
  step readme.log "README's test command failed as a normal user" runuser -u builder -- env -i \
    HOME=/home/builder PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 /bin/sh -c 'cd "$1" &&
    cmake -S . -B out && cmake --build out -j"$(nproc)" && ctest --test-dir out --output-on-failure' sh "$dir"
  grep -E '^[0-9]+% tests passed' "$scratch/readme.log"
  echo "skipped, with the reasons (tools/skipped.sh):"
  asBuilder sh "$dir/tools/skipped.sh" "$dir/out" | sed 's/^/  /'
  # The list again, for its status: a skip that says not why fails the stage.
  asBuilder sh "$dir/tools/skipped.sh" "$dir/out" >/dev/null || fail "$suite: a test skipped without saying why"
  echo "README's test command as a normal user: $(($(date +%s) - start)) s"
}

# --- riscv64 on musl, under qemu (trixie) ---
riscv64() {
  local start binary muslRiscv
  echo "=== riscv64 on musl (musl-dev:riscv64), under qemu"
  start=$(date +%s)
  step riscv64-deps.log "installing the riscv64 cross tools" /bin/sh -c 'set -e
    dpkg --add-architecture riscv64
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      musl-dev:riscv64 g++-riscv64-linux-gnu qemu-user-static'
  step riscv64.log "the riscv64 build or its run under qemu failed" /bin/sh -c 'set -e; cd "$1"
    cmake -S . -B out-riscv64 --toolchain cmake/toolchains/riscv64.cmake -DBUILD_TESTING=OFF \
      -DQUORVALE_WERROR=ON -DQUORVALE_LIBC=musl >/dev/null
    cmake --build out-riscv64 -j2 >/dev/null
    out/tests/packaging_reap bash tests/emulated/run.sh riscv64 out-riscv64/quorvale' sh "$tests"
  tail -n 5 "$scratch/riscv64.log"
  binary=$root$tests/out-riscv64/quorvale
  ! readelf -l "$binary" | grep -q INTERP || fail "$suite: the riscv64 launcher is not static"
  muslRiscv=$(inChroot dpkg-query -W -f '${Version}' musl-dev:riscv64)
  echo "riscv64: static, musl-dev:riscv64 $muslRiscv, $(stat -c %s "$binary") bytes unstripped; $(($(date +%s) - start)) s"
}
# --- end of riscv64 ---

case $suite in
  bookworm) packagePreset ;;
  trixie)
    recipe
    riscv64
    ;;
  *)
    recipe
    readmeAsUser
    ;;
esac

echo "$suite: $(($(date +%s) - stageStart)) s"
[ -z "$buildWarnings" ] || fail "$suite: the recipe's build warns:
$buildWarnings"
# Nothing may be mounted below the scratch directory when it is removed.
! grep -qF " $scratch/" /proc/self/mountinfo || fail "a mount outlived its namespace under $scratch"
