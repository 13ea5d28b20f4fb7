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

# Where musl is: the first of these that names a specs file (musl-gcc.specs,
# which points GCC at musl's headers and start files; it works with the GCC
# driver only).
#   1. -DQUORVALE_MUSL_SPECS=FILE, as given: never searched past.
#   2. A cross build: /usr/lib/<musl triplet>, where Debian's musl-dev:ARCH
#      puts it (the toolchain file names the triplet, QUORVALE_MUSL_TRIPLET).
#      Host paths, not the cross compiler's sysroot; nothing of the host's
#      own musl is ever taken for another machine.
#   3. Natively, the file that musl-gcc names. musl-gcc is a wrapper script
#      that adds `-specs FILE` to the compiler's arguments, and each
#      distribution's names its own layout: Debian's
#      /usr/lib/x86_64-linux-musl/musl-gcc.specs, Arch's
#      /usr/lib/musl/lib/musl-gcc.specs, Fedora's under /usr/lib64/musl.
#      -DQUORVALE_MUSL_GCC=OFF skips it; another path names another wrapper.
#   4. Natively, the places distributions use without a wrapper: the
#      multiarch directory's musl twin (x86_64-linux-gnu gives
#      x86_64-linux-musl, arm-linux-gnueabihf arm-linux-musleabihf), Arch's
#      /usr/lib/musl/lib, Fedora's /usr/lib64/musl and /usr/lib/musl, and
#      musl's own default prefix /usr/local/musl/lib. Under
#      CMAKE_FIND_ROOT_PATH, when that is set (a sysroot).
set(QUORVALE_MUSL_SPECS "" CACHE FILEPATH "musl-gcc.specs to link the launcher through (empty: found as below)")
if(NOT DEFINED QUORVALE_MUSL_TRIPLET AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "^(.+)-gnu(eabihf|eabi)?")
  set(QUORVALE_MUSL_TRIPLET ${CMAKE_MATCH_1}-musl${CMAKE_MATCH_2})
endif()
set(muslSearched "")
set(muslSpecs "")
set(muslFrom "")
if(QUORVALE_MUSL_SPECS)
  if(NOT EXISTS "${QUORVALE_MUSL_SPECS}" OR IS_DIRECTORY "${QUORVALE_MUSL_SPECS}")
    message(FATAL_ERROR "QUORVALE_MUSL_SPECS=${QUORVALE_MUSL_SPECS}: no such file")
  endif()
  set(muslSpecs ${QUORVALE_MUSL_SPECS})
  set(muslFrom "QUORVALE_MUSL_SPECS")
elseif(CMAKE_CROSSCOMPILING)
  if(QUORVALE_MUSL_TRIPLET)
    list(APPEND muslSearched /usr/lib/${QUORVALE_MUSL_TRIPLET})
    if(EXISTS /usr/lib/${QUORVALE_MUSL_TRIPLET}/musl-gcc.specs)
      set(muslSpecs /usr/lib/${QUORVALE_MUSL_TRIPLET}/musl-gcc.specs)
      set(muslFrom "musl-dev:${QUORVALE_DEBIAN_ARCH}")
    endif()
  endif()
else()
  find_program(QUORVALE_MUSL_GCC musl-gcc DOC "musl's compiler wrapper, read for the specs file it names (OFF: not read)")
  list(APPEND muslSearched "the file musl-gcc names")
  if(QUORVALE_MUSL_GCC AND EXISTS "${QUORVALE_MUSL_GCC}")
    file(STRINGS "${QUORVALE_MUSL_GCC}" wrapperLines REGEX "-specs")
    if(wrapperLines MATCHES "-specs[= ]\"?([^\" ;]*musl-gcc\\.specs)")
      set(named ${CMAKE_MATCH_1})
      if(EXISTS "${named}")
        set(muslSpecs ${named})
        set(muslFrom "${QUORVALE_MUSL_GCC}")
      else()
        message(STATUS "quorvale: ${QUORVALE_MUSL_GCC} names ${named}, which does not exist")
      endif()
    endif()
  endif()
  if(NOT muslSpecs)
    set(muslDirs /usr/lib/musl/lib /usr/lib64/musl /usr/lib64/musl/lib /usr/lib/musl /usr/local/musl/lib)
    if(QUORVALE_MUSL_TRIPLET)
      list(PREPEND muslDirs /usr/lib/${QUORVALE_MUSL_TRIPLET})
    endif()
    list(APPEND muslSearched ${muslDirs})
    # Not cached: installing musl later and configuring again finds it.
    foreach(root IN LISTS CMAKE_FIND_ROOT_PATH ITEMS "")
      foreach(dir IN LISTS muslDirs)
        if(NOT muslSpecs AND EXISTS ${root}${dir}/musl-gcc.specs)
          set(muslSpecs ${root}${dir}/musl-gcc.specs)
          set(muslFrom "${root}${dir}")
        endif()
      endforeach()
    endforeach()
  endif()
endif()
# What the rest of the build (the musl notice, cpack) reads.
set(QUORVALE_MUSL_SPECS ${muslSpecs})

set(muslUsable FALSE)
if(muslSpecs AND QUORVALE_LAUNCHER_LINK STREQUAL "static" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(muslUsable TRUE)
endif()

if(QUORVALE_LIBC STREQUAL "musl" AND NOT muslUsable)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "QUORVALE_LIBC=musl links through musl-gcc.specs, which works with GCC only")
  elseif(NOT QUORVALE_LAUNCHER_LINK STREQUAL "static")
    message(FATAL_ERROR "QUORVALE_LIBC=musl is a static build: a sanitizer build links dynamically")
  endif()
  string(REPLACE ";" ", " searched "${muslSearched}")
  message(FATAL_ERROR "QUORVALE_LIBC=musl: no musl-gcc.specs found (looked at: ${searched}). Install musl "
                      "(Debian: musl-tools, or musl-dev:ARCH for a cross build; Fedora: musl-gcc and "
                      "musl-libc-static; Arch: musl), or name the file: -DQUORVALE_MUSL_SPECS=/path/to/musl-gcc.specs")
endif()

if(muslUsable AND NOT QUORVALE_LIBC STREQUAL "glibc")
  set(QUORVALE_LAUNCHER_LIBC musl)
  # musl's include directory has no kernel headers; the launcher takes the
  # few it needs (linux/capability.h, asm/unistd.h) from the compiler's own,
  # through a directory that holds nothing else. The compiler's search path
  # says where they are: /usr/include and its multiarch directory on Debian,
  # /usr/include alone on Fedora and Arch, /usr/<triplet>/include for a
  # Debian cross compiler.
  set(linuxHeaders "")
  set(asmHeaders "")
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(NOT linuxHeaders AND EXISTS ${dir}/linux/capability.h AND IS_DIRECTORY ${dir}/asm-generic)
      set(linuxHeaders ${dir})
    endif()
    if(NOT asmHeaders AND EXISTS ${dir}/asm/unistd.h)
      set(asmHeaders ${dir}/asm)
    endif()
  endforeach()
  if(NOT linuxHeaders OR NOT asmHeaders)
    message(FATAL_ERROR "no kernel headers (linux/capability.h, asm/unistd.h) on the compiler's include path "
                        "${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} (Debian: linux-libc-dev, or its cross "
                        "package; Fedora: kernel-headers; Arch: linux-api-headers)")
  endif()
  set(kernelInclude ${CMAKE_CURRENT_BINARY_DIR}/kernel-include)
  file(MAKE_DIRECTORY ${kernelInclude})
  foreach(dir ${linuxHeaders}/linux ${linuxHeaders}/asm-generic ${asmHeaders})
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
if(QUORVALE_LAUNCHER_LIBC STREQUAL "musl")
  message(STATUS "quorvale: launcher linked against musl, static (${muslSpecs}, from ${muslFrom})")
else()
  message(STATUS "quorvale: launcher linked against ${QUORVALE_LAUNCHER_LIBC}, ${QUORVALE_LAUNCHER_LINK}")
endif()
