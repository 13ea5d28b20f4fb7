# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Reads architectures.txt, the one table of the architectures the launcher
# is cross-built for, for CMake (the scripts read it through
# tools/architectures.sh, by the same rules):
#   quorvale_architecture(ARCH)
# sets QUORVALE_ARCH_<COLUMN> for each column of ARCH's row (QUORVALE_ARCH_
# TRIPLET, QUORVALE_ARCH_QEMU, ...; "-" reads as empty) and
# QUORVALE_ARCH_COLUMNS, the column names, in the caller's scope. An unknown
# architecture, one named twice, or a row whose number of fields is not the
# header's, stops the configure.
set(QUORVALE_ARCH_TABLE ${CMAKE_CURRENT_LIST_DIR}/architectures.txt)

function(quorvale_architecture arch)
  # No field holds a ";", so "|" to ";" makes each line a list of fields.
  file(STRINGS ${QUORVALE_ARCH_TABLE} lines REGEX "^[^#]")
  set(columns "")
  set(found "")
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields width)
    if(NOT columns)
      foreach(field IN LISTS fields)
        string(STRIP "${field}" field)
        list(APPEND columns ${field})
      endforeach()
      list(LENGTH columns header)
      continue()
    endif()
    if(NOT width EQUAL header)
      message(FATAL_ERROR "${QUORVALE_ARCH_TABLE}: ${width} fields where the header has ${header}: ${line}")
    endif()
    list(GET fields 0 name)
    string(STRIP "${name}" name)
    if(name STREQUAL arch)
      if(found)
        message(FATAL_ERROR "${QUORVALE_ARCH_TABLE}: ${arch} has two rows")
      endif()
      set(found ${fields})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no architecture '${arch}' in ${QUORVALE_ARCH_TABLE}")
  endif()
  foreach(column field IN ZIP_LISTS columns found)
    string(STRIP "${field}" field)
    if(field STREQUAL "-")
      set(field "")
    endif()
    string(TOUPPER ${column} column)
    set(QUORVALE_ARCH_${column} "${field}" PARENT_SCOPE)
  endforeach()
  set(QUORVALE_ARCH_COLUMNS ${columns} PARENT_SCOPE)
endfunction()
