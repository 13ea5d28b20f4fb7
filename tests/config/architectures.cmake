# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Prints every field of the rows ARCHS (a list) as cmake/Architectures.cmake
# reads them, one "ARCH COLUMN=VALUE" a line, for tests/config/architectures.sh
# to compare with tools/architectures.sh. TABLE, if given, is read instead of
# cmake/architectures.txt.
#   cmake -DSOURCE=DIR -DARCHS="arm64;armel" [-DTABLE=FILE] -P architectures.cmake
include(${SOURCE}/cmake/Architectures.cmake)
if(TABLE)
  set(QUORVALE_ARCH_TABLE ${TABLE})
endif()
foreach(arch IN LISTS ARCHS)
  quorvale_architecture(${arch})
  foreach(column IN LISTS QUORVALE_ARCH_COLUMNS)
    string(TOUPPER ${column} upper)
    # To standard output: message() without a mode writes to standard error.
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${arch} ${column}=${QUORVALE_ARCH_${upper}}")
  endforeach()
endforeach()
