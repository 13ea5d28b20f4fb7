# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Install layout and the Debian package of the launcher.
#
# `cmake --install` puts exactly five files under the prefix: the binary, its
# manual page, the menu entry, the icon and the software centres' entry
# (AppStream metainfo). The .deb (`cpack -G DEB`) carries the same files laid
# out as Debian wants them: the manual gzip-compressed, plus the copyright
# file, the changelog and the lintian overrides, which mean nothing outside a
# Debian package and so stay out of a plain install. The RPM (`cpack -G RPM`)
# carries the compressed manual too, and the license where rpm wants it. Both
# packages carry the notice of the C library linked in, if any (below).

# The manual names the address the binary opens, so it is rendered from the
# configured one. A "-" in a host name is written "\-": a plain hyphen could
# be typeset as a hyphen sign, and the address must copy back as typed. For
# the same reason it starts with "\%", which keeps the word from being
# hyphenated at a line's end, whatever the host and the terminal's width.
string(REPLACE "-" "\\-" QUORVALE_HOME_URL_ROFF "${QUORVALE_HOME_URL}")
string(PREPEND QUORVALE_HOME_URL_ROFF "\\%")
# Its list of candidates and its texts come from the launcher's source, at
# build time (cmake/LauncherTexts.cmake).
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quorvale.1
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/build/src/main.cpp
          -DMAN_IN=${PROJECT_SOURCE_DIR}/data/quorvale.1.in -DMAN_OUT=${CMAKE_CURRENT_BINARY_DIR}/quorvale.1
          -DPROJECT_VERSION=${PROJECT_VERSION} -DQUORVALE_HOME_URL_ROFF=${QUORVALE_HOME_URL_ROFF}
          -P ${PROJECT_SOURCE_DIR}/cmake/LauncherTexts.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/data/quorvale.1.in ${PROJECT_SOURCE_DIR}/build/src/main.cpp
          ${PROJECT_SOURCE_DIR}/cmake/LauncherTexts.cmake
  VERBATIM)
# Installing needs the page: a build of the launcher alone renders it too.
add_custom_target(quorvale-manual DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quorvale.1)
add_dependencies(quorvale quorvale-manual)

# Debian ships manuals and changelogs as gzip -9n (no name, no timestamp, so
# the package is reproducible). gzip is part of every Debian system.
find_program(QUORVALE_GZIP gzip REQUIRED)
set(debStage ${CMAKE_CURRENT_BINARY_DIR}/deb)
# The CPack .deb is of the upstream version (1.0.0), so its changelog is the
# Debian recipe's without the Debian revision (1.0.0-1) of each entry.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/changelog debChangelog)
string(REGEX REPLACE "(^|\n)quorvale \\(([^)-]+)-[^)]+\\)" "\\1quorvale (\\2)" debChangelog "${debChangelog}")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb-changelog CONTENT "${debChangelog}")
add_custom_command(
  OUTPUT ${debStage}/quorvale.1.gz ${debStage}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${debStage}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/quorvale.1 ${debStage}/quorvale.1
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/deb-changelog ${debStage}/changelog
  COMMAND ${QUORVALE_GZIP} -9nf ${debStage}/quorvale.1 ${debStage}/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quorvale.1 ${CMAKE_CURRENT_BINARY_DIR}/deb-changelog
  VERBATIM)
add_custom_target(quorvale-deb-docs ALL DEPENDS ${debStage}/quorvale.1.gz ${debStage}/changelog.gz)
add_dependencies(quorvale-deb-docs quorvale-manual)  # renders the page once, not in each target

# Component "launcher" goes everywhere; "manual" (plain roff) only into a
# plain install; "packaged-manual" (gzip) into both packages; "debian" only
# into the .deb, "rpm" only into the RPM. Which package takes which is set
# per generator in CPackProjectConfig.cmake.in.
#
# The glibc fallback (static, where musl is missing) is for the machine that
# built it: `cmake --install` into a prefix stays open to it. A staged
# install (DESTDIR set) is how package recipes install (rpmbuild's %install,
# makepkg's package(), dh_auto_install), so that one is refused, as cpack
# refuses, before any file is written.
if(QUORVALE_LAUNCHER_LIBC STREQUAL "glibc" AND QUORVALE_STATIC_LAUNCHER)
  install(CODE [[
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
      message(FATAL_ERROR "refusing to install a launcher linked statically with glibc into "
                          "DESTDIR=$ENV{DESTDIR}: no package may carry one. Install musl and configure "
                          "again, or configure with -DQUORVALE_LINK=dynamic; for this machine alone, "
                          "install without DESTDIR")
    endif()]] COMPONENT launcher)
endif()
install(TARGETS quorvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
install(FILES data/quorvale.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT launcher)
install(FILES data/quorvale.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT launcher)
# Software centres (GNOME Software, KDE Discover) list what they find here.
install(FILES data/com.quorvale.launcher.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT launcher)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvale.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

install(FILES ${debStage}/quorvale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT packaged-manual EXCLUDE_FROM_ALL)
install(FILES packaging/debian/copyright ${debStage}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
# The only override is for the static binary (see the file).
if(QUORVALE_STATIC_LAUNCHER)
  install(FILES packaging/debian/quorvale.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME quorvale COMPONENT debian EXCLUDE_FROM_ALL)
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/quorvale COMPONENT rpm EXCLUDE_FROM_ALL)

# A binary linked statically against musl holds a copy of musl, whose
# licence (MIT) asks that its notice travel with every copy: both packages
# carry the copyright file of the Debian package that the link took musl
# from (musl-dev, or musl-dev:ARCH in a cross build). The package itself is
# recorded for cpack, which declares its version in each package's fields
# (CPackProjectConfig.cmake.in). A dynamic build embeds no C library and
# carries no such notice; cpack refuses a static glibc build outright.
set(QUORVALE_MUSL_PACKAGE "")
set(QUORVALE_MUSL_NOTICE "")
if(QUORVALE_STATIC_LAUNCHER AND QUORVALE_LAUNCHER_LIBC STREQUAL "musl")
  find_program(QUORVALE_DPKG_QUERY dpkg-query)
  if(QUORVALE_DPKG_QUERY)
    execute_process(COMMAND ${QUORVALE_DPKG_QUERY} -S ${QUORVALE_MUSL_SPECS}
                    OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    # "musl-dev:armel: /usr/lib/arm-linux-musleabi/musl-gcc.specs"
    if(NOT failed AND owner MATCHES "^([^ ,]+): /")
      set(QUORVALE_MUSL_PACKAGE ${CMAKE_MATCH_1})
      execute_process(COMMAND ${QUORVALE_DPKG_QUERY} -L ${QUORVALE_MUSL_PACKAGE}
                      OUTPUT_VARIABLE files RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND files MATCHES "(/usr/share/doc/[^/\n]+/copyright)\n")
        set(QUORVALE_MUSL_NOTICE ${CMAKE_MATCH_1})
      endif()
    endif()
  endif()
  if(QUORVALE_MUSL_NOTICE)
    # A copy of the build's own, so that it is no older than the sources: rpm
    # stamps only newer files with the sources' time (Install keeps times).
    file(READ ${QUORVALE_MUSL_NOTICE} notice)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright.musl "${notice}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright.musl DESTINATION ${CMAKE_INSTALL_DOCDIR}
            COMPONENT debian EXCLUDE_FROM_ALL)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright.musl DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/quorvale
            RENAME COPYRIGHT.musl COMPONENT rpm EXCLUDE_FROM_ALL)
  else()
    message(STATUS "quorvale: no Debian package owns ${QUORVALE_MUSL_SPECS}: cpack will refuse to package "
                   "this build, which could not say which musl it holds")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "Quorvale developers")
set(CPACK_PACKAGE_CONTACT "Quorvale developers <dev@quorvale.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the long description in lines of at most 80 columns. No
# program names: rpmlint's spelling check (Debian 13 on) takes them for
# misspelt words.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quorvale prints one line, then finds on PATH a program that can open a web"
  "address (the desktop's own opener, or failing that one of the common"
  "browsers), starts it on the Quorvale home page without waiting for it, and"
  "exits. The manual page lists the programs it looks for, in order."
  ""
  "The package adds a menu entry with its icon, so the home page is one click"
  "away in the desktop's application menu, and a manual page.")
set(CPACK_STRIP_FILES ON)
# The directories that the install rules make; cpack makes the staging
# tree's others as the umask allows, and StagingModes.cmake (run by cpack
# before it packs, CPackProjectConfig.cmake.in) sets every one to 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One package made of several components (CPACK_COMPONENTS_ALL, set per
# generator in CPackProjectConfig.cmake.in), named and versioned as Debian
# expects.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvale.com")
# The static binary needs no library (a dynamic one: the C library, which
# cpack adds), only something to open the page with. xdg-open comes first in
# its search; sensible-browser is one of the later candidates.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sensible-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Natively, cpack asks dpkg for the architecture; a cross build's toolchain
# file (cmake/toolchains/) names the target's.
if(CMAKE_CROSSCOMPILING AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(FATAL_ERROR "cross build without a Debian architecture: use a toolchain file from "
                      "cmake/toolchains/, or set CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
endif()
# The RPM, for Fedora, openSUSE and their kin: quorvale-VERSION-RELEASE.ARCH.rpm.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_PACKAGE_URL "https://quorvale.com")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Installed where the package manager puts it, so that the menu entry's
# Exec=quorvale is found on PATH: not relocatable.
set(CPACK_PACKAGE_RELOCATABLE OFF)
# A static binary requires nothing; rpm would find nothing anyway, but
# nothing it could invent by mistake is better. A dynamic one requires the C
# library's versions it uses, which rpm reads from it.
if(QUORVALE_STATIC_LAUNCHER)
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
else()
  set(CPACK_RPM_PACKAGE_AUTOREQ ON)
endif()
set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
# The icon goes into hicolor's directories, which hicolor-icon-theme owns.
set(CPACK_RPM_PACKAGE_REQUIRES hicolor-icon-theme)
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_SOURCE_DIR}/packaging/rpm/changelog)
# The directories that other packages own (filesystem, hicolor-icon-theme,
# man) stay theirs: the RPM owns only its own files and its license folder.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
     /usr/share/applications /usr/share/icons /usr/share/icons/hicolor /usr/share/icons/hicolor/scalable
     /usr/share/icons/hicolor/scalable/apps /usr/share/metainfo /usr/share/licenses /usr/share/man
     /usr/share/man/man1)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/quorvale/LICENSE")
if(QUORVALE_MUSL_NOTICE)
  list(APPEND CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/quorvale/COPYRIGHT.musl")
endif()
# cpack (3.25) has no variable for weak dependencies or the packager, but
# these lines land among the package's header tags, where a tag is a tag. xdg-open
# comes first in the launcher's search, as on Debian.
# rpmbuild's own clean-up (strip with the host's strip, compress the manual,
# fix ELF modes) stays off: cpack strips with the target's strip, the manual
# is compressed already, and the files are exactly what the install rules
# laid out, as in the .deb. No /usr/lib/.build-id links either: those
# belong to debuginfo packages, which this one has none of. The build time
# and every file time are the sources' (SOURCE_DATE_EPOCH), the build host a
# fixed name, so that two builds are the same byte for byte.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "Recommends: xdg-utils"
  "Packager: ${CPACK_PACKAGE_CONTACT}"
  "%define __os_install_post %{nil}"
  "%define _build_id_links none"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define _buildhost reproducible")
if(CMAKE_CROSSCOMPILING AND NOT CPACK_RPM_PACKAGE_ARCHITECTURE)
  message(FATAL_ERROR "cross build without an RPM architecture: use a toolchain file from "
                      "cmake/toolchains/, or set CPACK_RPM_PACKAGE_ARCHITECTURE")
endif()
# Same sources, same package: see the file for how.
configure_file(cmake/CPackProjectConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
