# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Checks that the child's stack (childStackBytes in build/src/spawn.hpp)
# holds what the child runs: childMain's frame, childFailed's if the compiler
# kept it apart, and an allowance for the C library's system-call wrapper and
# clone's entry code. The frames come from GCC's -fstack-usage file of the
# launcher's object; a frame whose size depends on run-time values ("dynamic")
# cannot be bounded and fails the check. A child that outgrows its stack
# does not fault on a real kernel: the stack is an array in startProcess's
# frame, and below it lie the live frames of the launcher, which waits
# inside clone (CLONE_VFORK) until the child has started the program. The
# child would write over them, and what that breaks shows later, if at all,
# so nothing else would catch it. The allowance covers the C library's own
# wrapper as linked in; a dynamic build's child calls whatever syscall() a
# preloaded library puts in its place, which no allowance can bound (an
# LD_PRELOAD interposer of what the child calls is not supported there).
#
#   cmake -DBUILD=<build dir> -DOBJECT=<main.cpp.o> -DSOURCE=<spawn.hpp> -P child_stack.cmake
#
# The launcher is built first (nothing to do when it is up to date), so that
# the frames are those of the source checked, also where only the unit tests
# were built (a cross build). GCC writes the frames of OBJECT's functions to
# the same name with ".su".
cmake_minimum_required(VERSION 3.25)

set(libcAllowance 1024)  # musl's syscall(): a varargs frame of a few hundred bytes

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target quorvale RESULT_VARIABLE built
                OUTPUT_VARIABLE ignored)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the launcher does not build in ${BUILD}")
endif()

file(READ "${SOURCE}" source)
if(NOT source MATCHES "childStackBytes = ([0-9]+);")
  message(FATAL_ERROR "no 'childStackBytes = N;' in ${SOURCE}")
endif()
set(stackBytes ${CMAKE_MATCH_1})

string(REGEX REPLACE "\\.o(bj)?$" ".su" USAGE "${OBJECT}")
if(NOT EXISTS "${USAGE}")
  # Under -flto GCC generates the code at link time and writes no .su beside
  # the object; CMakeLists.txt builds the launcher with -fno-lto for this.
  message(FATAL_ERROR "no stack-usage file ${USAGE}: is the launcher built with -fstack-usage, and without -flto?")
endif()
file(STRINGS "${USAGE}" lines)
set(need ${libcAllowance})
set(sawChildMain FALSE)
foreach(line IN LISTS lines)
  # FILE:LINE:COLUMN:SIGNATURE <tab> BYTES <tab> static|dynamic[,bounded]
  if(NOT line MATCHES "quorvale::(childMain|childFailed)\\(.*\t([0-9]+)\t([a-z,]+)$")
    continue()
  endif()
  set(function ${CMAKE_MATCH_1})
  set(bytes ${CMAKE_MATCH_2})
  if(NOT CMAKE_MATCH_3 STREQUAL "static")
    message(FATAL_ERROR "${function}'s frame is ${CMAKE_MATCH_3}: it cannot be bounded")
  endif()
  if(function STREQUAL "childMain")
    set(sawChildMain TRUE)
  endif()
  message(STATUS "${function}: ${bytes} bytes")
  math(EXPR need "${need} + ${bytes}")
endforeach()
if(NOT sawChildMain)
  message(FATAL_ERROR "childMain is not in ${USAGE}")
endif()
if(need GREATER stackBytes)
  message(FATAL_ERROR "the child needs up to ${need} bytes of stack (with ${libcAllowance} for the C library), "
                      "its stack has ${stackBytes}")
endif()
message(STATUS "the child needs up to ${need} bytes of stack (with ${libcAllowance} for the C library), "
               "its stack has ${stackBytes}")
