# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
#
# A .deb is an ar archive of three members: debian-binary, control.tar.*,
# data.tar.*. cpack gives each member the mode of the scratch file it was
# written from, and so the builder's umask (0644 under umask 022, 0664 under
# 002): two builds of the same sources would differ in those bytes alone.
# dpkg-deb always writes 0644; so is every member here, set in place in the
# fixed-width mode field of its header.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" total)
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  set(wanted "100644  ")  # the mode field: 8 columns, octal, space-padded
  set(modeFile "${CPACK_TOPLEVEL_DIRECTORY}/deb-member-mode")
  file(WRITE "${modeFile}" "${wanted}")
  set(offset 8)
  while(offset LESS total)
    # Header: name 16, mtime 12, uid 6, gid 6, mode 8, size 10, "`\n" 2.
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at offset ${offset}")
    endif()
    if(NOT mode STREQUAL wanted)
      math(EXPR at "${offset} + 40")
      execute_process(COMMAND dd "of=${package}" bs=1 seek=${at} conv=notrunc status=none
                      INPUT_FILE "${modeFile}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${package}: cannot set the mode of the member at ${offset}")
      endif()
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")  # members start on even offsets
  endwhile()
endforeach()
