# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Packaging tests: the menu entry, the software centres' entry, the install
# layout, the manual page, the Debian package and the RPM. Scripts and helpers live in packaging/.
find_program(QUORVALE_BASH bash REQUIRED)
set(packagingDir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

add_test(NAME packaging.desktop
         COMMAND ${QUORVALE_BASH} ${packagingDir}/desktop.sh ${PROJECT_SOURCE_DIR}/data/quorvale.desktop)
set_tests_properties(packaging.desktop PROPERTIES LABELS packaging)
# Needs bash alone: no label.
add_test(NAME packaging.libload
         COMMAND ${QUORVALE_BASH} ${packagingDir}/libload.sh ${CMAKE_CURRENT_SOURCE_DIR})
# VERSION against every file that spells the version out, and that check
# itself (with tools/set-version.sh) on a scratch copy of those files.
add_test(NAME packaging.version
         COMMAND ${QUORVALE_BASH} ${packagingDir}/version.sh ${PROJECT_SOURCE_DIR})
add_test(NAME packaging.version_check
         COMMAND ${QUORVALE_BASH} ${packagingDir}/version-check.sh ${PROJECT_SOURCE_DIR})
# Copyright and licence of every file of the sources: the files git tracks,
# whatever build directories sit beside them; and that choice itself, on a
# small project of its own.
add_test(NAME packaging.reuse
         COMMAND ${QUORVALE_BASH} ${packagingDir}/reuse.sh ${PROJECT_SOURCE_DIR})
add_test(NAME packaging.reuse_tree
         COMMAND ${QUORVALE_BASH} ${packagingDir}/reuse-tree.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(packaging.reuse packaging.reuse_tree PROPERTIES LABELS release)

# The rest checks what is built to ship; a sanitizer build is not.
if(QUORVALE_SANITIZE)
  return()
endif()

# The installs and the packages are made once, from this build, by one
# test that the checks below require (a fixture): they only read what it
# made, and run beside each other. Only that test writes in the build
# directory (cpack's make, the install manifests), and it runs alone.
set(packagingStage ${CMAKE_CURRENT_BINARY_DIR}/packaging-stage)
set(stageArgs ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${packagingStage})
if(QUORVALE_STATIC_LAUNCHER)
  list(APPEND stageArgs ${CMAKE_CPACK_COMMAND})  # the .deb and the RPM too
endif()
add_test(NAME packaging.stage COMMAND ${QUORVALE_BASH} ${packagingDir}/stage.sh ${stageArgs})
add_test(NAME packaging.unstage COMMAND ${CMAKE_COMMAND} -E rm -rf ${packagingStage})
set_tests_properties(packaging.stage PROPERTIES FIXTURES_SETUP quorvale_staged LABELS packaging)
set_tests_properties(packaging.unstage PROPERTIES FIXTURES_CLEANUP quorvale_staged LABELS packaging)

add_test(NAME packaging.install
         COMMAND ${QUORVALE_BASH} ${packagingDir}/install.sh ${packagingStage} $<TARGET_FILE:quorvale>)
add_test(NAME packaging.appstream
         COMMAND ${QUORVALE_BASH} ${packagingDir}/appstream.sh ${packagingStage}/destdir
                 ${PROJECT_SOURCE_DIR}/data/com.quorvale.launcher.metainfo.xml ${PROJECT_VERSION})
# getcap (install), appstreamcli (appstream).
set_tests_properties(packaging.install packaging.appstream PROPERTIES LABELS packaging
                     FIXTURES_REQUIRED quorvale_staged)

# From here on, the static release binary: a QUORVALE_LINK=dynamic build
# could not even load under the descriptor limits that these tests run the
# launcher with, and its packages are checked by packaging.libc.
if(NOT QUORVALE_STATIC_LAUNCHER)
  return()
endif()

add_test(NAME packaging.manual
         COMMAND ${QUORVALE_BASH} ${packagingDir}/manual.sh ${PROJECT_BINARY_DIR}/quorvale.1
                 $<TARGET_FILE:quorvale>)
# groff and man.
set_tests_properties(packaging.manual PROPERTIES LABELS packaging)

add_test(NAME packaging.deb
         COMMAND packaging_reap ${QUORVALE_BASH} ${packagingDir}/deb.sh ${packagingStage}/DEB
                 ${PROJECT_VERSION} ${QUORVALE_HOME_URL})
# lintian alone takes most of its time.
set_tests_properties(packaging.deb PROPERTIES TIMEOUT 600 LABELS packaging FIXTURES_REQUIRED quorvale_staged)

# The RPM, for Fedora and openSUSE: rpm -i into a scratch root, rpmlint.
# Under packaging_reap, like the .deb: the recorder outlives the launcher.
add_test(NAME packaging.rpm
         COMMAND packaging_reap ${QUORVALE_BASH} ${packagingDir}/rpm.sh ${packagingStage}/RPM
                 ${PROJECT_VERSION} ${QUORVALE_HOME_URL} ${PROJECT_SOURCE_DIR}/packaging/rpm/rpmlintrc)
set_tests_properties(packaging.rpm PROPERTIES TIMEOUT 600 LABELS packaging FIXTURES_REQUIRED quorvale_staged)

# Two clones, two builds, one package byte for byte. Builds the launcher
# twice from scratch (BUILD_TESTING off): about a minute.
add_test(NAME packaging.reproducible
         COMMAND ${QUORVALE_BASH} ${packagingDir}/reproducible.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                 ${PROJECT_SOURCE_DIR})
# It clones the sources: a git checkout and the git program; skipped in
# sources that are not one.
set_tests_properties(packaging.reproducible PROPERTIES TIMEOUT 900 LABELS "packaging;git")

# No package holds glibc linked statically: cpack refuses such a build, and
# packages a dynamic one as depending on the C library. Two builds of the
# launcher alone, each a few seconds, then lintian.
add_test(NAME packaging.libc
         COMMAND ${QUORVALE_BASH} ${packagingDir}/libc.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(packaging.libc PROPERTIES TIMEOUT 600 LABELS packaging)

# Signing a release with every OpenPGP key layout (a signing subkey, the
# primary offline), under TMPDIRs up to 200 bytes long, with and without
# /run/user/UID, each in a mount and PID namespace; makepkg --verifysource
# on a signed and an unsigned release. Skipped (77) outside a git checkout,
# not as root, or without namespaces.
add_test(NAME packaging.release_signing
         COMMAND ${QUORVALE_BASH} ${packagingDir}/release-signing.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(packaging.release_signing PROPERTIES TIMEOUT 600 LABELS "release;git;root;namespaces")

# A release: tools/release.sh in a clean clone and in a hostile releaser's
# clone gives the same release; the tarball is the commit's; checksums,
# minisign, gpgv and uscan (on a loopback copy) verify with throw-away keys,
# and catch a changed byte; failed runs leave nothing; the tarball builds the
# launcher without git. Builds the launcher three times, and the .deb and the
# RPM twice.
add_test(NAME packaging.release
         COMMAND packaging_reap ${QUORVALE_BASH} ${packagingDir}/verify-release.sh ${CMAKE_COMMAND}
                 ${PROJECT_SOURCE_DIR} ${QUORVALE_HOME_URL})
set_tests_properties(packaging.release PROPERTIES TIMEOUT 1800 LABELS "release;git;packaging")
# A script that lacks what it needs here says so on its first line
# (lib.sh's skip): ctest reports it skipped, and LastTest.log keeps the
# reason, which a skip by exit status alone would not (it logs a pass).
set_tests_properties(packaging.reproducible packaging.release packaging.release_signing PROPERTIES
                     SKIP_REGULAR_EXPRESSION "^skipped: ")
