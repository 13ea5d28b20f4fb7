# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Which C library the launcher is linked against. musl's static start-up is
# a fraction of glibc's (no tunables, no CPU probing, a 40 KB image instead of
# 700 KB), so the shipped binary uses it wherever it is installed (Debian:
# musl-tools). Everything else (tests, sanitizer and fuzz builds) stays on
# the compiler's own C library: the launcher's code is the same either way.
#
#   -DQUORVALE_LIBC=auto   musl when found, else glibc (the default)
#   -DQUORVALE_LIBC=musl   musl or a configure error
#   -DQUORVALE_LIBC=glibc  the compiler's C library
set(QUORVALE_LIBC auto CACHE STRING "C library of the launcher: auto, musl or glibc")
set_property(CACHE QUORVALE_LIBC PROPERTY STRINGS auto musl glibc)

# musl-gcc's specs file names the musl headers and start files; it works with
# the GCC driver only, and a sanitizer runtime needs glibc.
set(muslTriple "")
if(CMAKE_LIBRARY_ARCHITECTURE)
  string(REGEX REPLACE "-gnu.*$" "-musl" muslTriple "${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
find_file(QUORVALE_MUSL_SPECS musl-gcc.specs PATHS /usr/lib/${muslTriple} /usr/local/musl/lib /usr/lib/musl/lib
          NO_DEFAULT_PATH)
set(muslUsable FALSE)
if(QUORVALE_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUORVALE_SANITIZE)
  set(muslUsable TRUE)
endif()

if(QUORVALE_LIBC STREQUAL "musl" AND NOT muslUsable)
  message(FATAL_ERROR "QUORVALE_LIBC=musl needs musl-gcc.specs (Debian: musl-tools), GCC and no sanitizer")
elseif(NOT QUORVALE_LIBC MATCHES "^(auto|musl|glibc)$")
  message(FATAL_ERROR "QUORVALE_LIBC must be auto, musl or glibc; got '${QUORVALE_LIBC}'")
endif()

if(muslUsable AND NOT QUORVALE_LIBC STREQUAL "glibc")
  set(QUORVALE_LAUNCHER_LIBC musl)
  # musl's include directory has no kernel headers; the launcher takes the
  # few it needs (linux/capability.h) from the kernel's own include
  # directory, through a directory that holds nothing else.
  set(kernelInclude ${CMAKE_CURRENT_BINARY_DIR}/kernel-include)
  file(MAKE_DIRECTORY ${kernelInclude})
  foreach(dir linux asm-generic)
    file(CREATE_LINK /usr/include/${dir} ${kernelInclude}/${dir} SYMBOLIC)
  endforeach()
  file(CREATE_LINK /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/asm ${kernelInclude}/asm SYMBOLIC)
  target_compile_options(quorvale PRIVATE -specs=${QUORVALE_MUSL_SPECS})
  target_include_directories(quorvale SYSTEM PRIVATE ${kernelInclude})
  # No C++ library is used: nothing of libstdc++ may be pulled in.
  target_link_options(quorvale PRIVATE -specs=${QUORVALE_MUSL_SPECS} -nodefaultlibs)
  target_link_libraries(quorvale PRIVATE c gcc)
else()
  set(QUORVALE_LAUNCHER_LIBC glibc)
endif()
message(STATUS "quorvale: launcher linked against ${QUORVALE_LAUNCHER_LIBC}")
