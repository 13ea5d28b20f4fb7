# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Which C library the launcher is linked against, and how.
#
# musl's static start-up is a fraction of glibc's (no tunables, no CPU
# probing, a 40 KB image instead of 700 KB), and a static binary starts even
# when only descriptors 0, 1 and 2 may be open (a dynamic loader must open
# libraries first). So the shipped binary is linked statically against musl
# wherever musl is installed: natively Debian's musl-tools, in a cross build
# the target's musl-dev:ARCH. Everything else (tests, sanitizer and fuzz
# builds) stays on the compiler's own C library: the launcher's code is the
# same either way.
#
#   -DQUORVALE_LIBC=auto   musl when found, else glibc (the default)
#   -DQUORVALE_LIBC=musl   musl or a configure error
#   -DQUORVALE_LIBC=glibc  the compiler's C library
#   -DQUORVALE_LINK=static   one self-contained binary (the default)
#   -DQUORVALE_LINK=dynamic  the system's C library, linked dynamically, as a
#                            position-independent executable, with the flags
#                            the distribution passes (CXXFLAGS, LDFLAGS)
#
# A static glibc binary (the fallback without musl) is fine to run where it
# was built, but no package may carry one: glibc is not meant to be linked
# statically into what others install. cpack refuses it (CPackProjectConfig).
set(QUORVALE_LIBC auto CACHE STRING "C library of the launcher: auto, musl or glibc")
set_property(CACHE QUORVALE_LIBC PROPERTY STRINGS auto musl glibc)
set(QUORVALE_LINK static CACHE STRING "Link the launcher: static or dynamic")
set_property(CACHE QUORVALE_LINK PROPERTY STRINGS static dynamic)

if(NOT QUORVALE_LIBC MATCHES "^(auto|musl|glibc)$")
  message(FATAL_ERROR "QUORVALE_LIBC must be auto, musl or glibc; got '${QUORVALE_LIBC}'")
endif()
if(NOT QUORVALE_LINK MATCHES "^(static|dynamic)$")
  message(FATAL_ERROR "QUORVALE_LINK must be static or dynamic; got '${QUORVALE_LINK}'")
endif()
if(QUORVALE_LINK STREQUAL "dynamic" AND QUORVALE_LIBC STREQUAL "musl")
  message(FATAL_ERROR "QUORVALE_LINK=dynamic links the system's C library: QUORVALE_LIBC=musl is for static builds")
endif()

# A sanitizer runtime needs the dynamic glibc, whatever was asked.
if(QUORVALE_SANITIZE)
  set(QUORVALE_LAUNCHER_LINK dynamic)
else()
  set(QUORVALE_LAUNCHER_LINK ${QUORVALE_LINK})
endif()

# musl's directory for this machine: a toolchain file names it
# (QUORVALE_MUSL_TRIPLET); natively it follows from the multiarch directory,
# x86_64-linux-gnu giving x86_64-linux-musl, arm-linux-gnueabihf giving
# arm-linux-musleabihf. musl-gcc's specs file there names musl's headers and
# start files; it works with the GCC driver only.
if(NOT DEFINED QUORVALE_MUSL_TRIPLET AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "^(.+)-gnu(eabihf|eabi)?")
  set(QUORVALE_MUSL_TRIPLET ${CMAKE_MATCH_1}-musl${CMAKE_MATCH_2})
endif()
set(muslUsable FALSE)
if(QUORVALE_MUSL_TRIPLET AND QUORVALE_LAUNCHER_LINK STREQUAL "static")
  # Host paths even in a cross build: musl-dev:ARCH installs under /usr/lib,
  # not into the cross compiler's sysroot.
  find_file(QUORVALE_MUSL_SPECS musl-gcc.specs
            PATHS /usr/lib/${QUORVALE_MUSL_TRIPLET} /usr/local/musl/lib /usr/lib/musl/lib
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(QUORVALE_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(muslUsable TRUE)
  endif()
endif()

if(QUORVALE_LIBC STREQUAL "musl" AND NOT muslUsable)
  message(FATAL_ERROR "QUORVALE_LIBC=musl needs musl-gcc.specs in /usr/lib/${QUORVALE_MUSL_TRIPLET} "
                      "(Debian: musl-tools natively, musl-dev:ARCH for a cross build), GCC and no sanitizer")
endif()

if(muslUsable AND NOT QUORVALE_LIBC STREQUAL "glibc")
  set(QUORVALE_LAUNCHER_LIBC musl)
  # musl's include directory has no kernel headers; the launcher takes the
  # few it needs (linux/capability.h) from the target's kernel headers,
  # through a directory that holds nothing else.
  if(CMAKE_CROSSCOMPILING)
    set(kernelHeaders /usr/${QUORVALE_CROSS_TRIPLET}/include)
    set(asmHeaders ${kernelHeaders}/asm)
  else()
    set(kernelHeaders /usr/include)
    set(asmHeaders /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/asm)
  endif()
  set(kernelInclude ${CMAKE_CURRENT_BINARY_DIR}/kernel-include)
  file(MAKE_DIRECTORY ${kernelInclude})
  foreach(dir ${kernelHeaders}/linux ${kernelHeaders}/asm-generic ${asmHeaders})
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "no kernel headers in ${dir} (Debian: linux-libc-dev, or its cross package)")
    endif()
    get_filename_component(name ${dir} NAME)
    file(CREATE_LINK ${dir} ${kernelInclude}/${name} SYMBOLIC)
  endforeach()
  target_compile_options(quorvale PRIVATE -specs=${QUORVALE_MUSL_SPECS})
  target_include_directories(quorvale SYSTEM PRIVATE ${kernelInclude})
  # No C++ library is used: nothing of libstdc++ may be pulled in.
  target_link_options(quorvale PRIVATE -specs=${QUORVALE_MUSL_SPECS} -nodefaultlibs)
  # libgcc's helpers may call back into the C library (32-bit ARM's
  # division by zero raises SIGFPE through raise()): c once more after gcc.
  target_link_libraries(quorvale PRIVATE c gcc c)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    # 32-bit ARM: unwind tables (which some distributions' flags ask for)
    # name the unwinder's personality routines, __aeabi_unwind_cpp_pr0 and
    # pr1, and only libgcc_eh has them. The launcher throws nothing, and
    # nothing unwinds through it (a debugger reads the separate debug
    # information), so it is built without the tables rather than linked
    # with an unwinder it would never call.
    target_compile_options(quorvale PRIVATE -fno-unwind-tables -fno-asynchronous-unwind-tables)
  endif()
else()
  set(QUORVALE_LAUNCHER_LIBC glibc)
endif()

if(QUORVALE_LAUNCHER_LINK STREQUAL "static")
  target_link_options(quorvale PRIVATE -static)
else()
  # What a distribution checks in a dynamic binary: position-independent,
  # stack protector, fortified calls, read-only relocations bound at start.
  # Its own flags come on top (CMake reads CXXFLAGS and LDFLAGS); a
  # _FORTIFY_SOURCE it already sets is left alone, and fortifying needs an
  # optimised build.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set_property(TARGET quorvale PROPERTY POSITION_INDEPENDENT_CODE ON)
  if(NOT QUORVALE_SANITIZE)
    target_compile_options(quorvale PRIVATE -fstack-protector-strong)
    if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
      target_compile_definitions(quorvale PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
    target_link_options(quorvale PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endif()
# Tests that need the launcher linked statically (it must start with a limit
# of three open files, say) look at this.
if(QUORVALE_LAUNCHER_LINK STREQUAL "static")
  set(QUORVALE_STATIC_LAUNCHER ON)
else()
  set(QUORVALE_STATIC_LAUNCHER OFF)
endif()
message(STATUS "quorvale: launcher linked against ${QUORVALE_LAUNCHER_LIBC}, ${QUORVALE_LAUNCHER_LINK}")
