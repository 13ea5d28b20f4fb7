# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Black-box tests of the built launcher: a recorder program stands in for the
# opener, and the launch_support harness runs `quorvale` under controlled
# descriptors, environment, limits, signals and identity (support.cmake).

file(GLOB blackbox_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/blackbox_*.cpp)
if(blackbox_sources)
  add_executable(blackbox_tests ${blackbox_sources})
  target_link_libraries(blackbox_tests PRIVATE launch_support GTest::gtest GTest::gtest_main)
  # The tests check the launcher as configured: its address, and whether it is
  # linked statically (a sanitized or QUORVALE_LINK=dynamic build is not).
  target_compile_definitions(blackbox_tests PRIVATE
    QUORVALE_HOME_URL="${QUORVALE_HOME_URL}"
    QUORVALE_STATIC_LAUNCHER=$<BOOL:${QUORVALE_STATIC_LAUNCHER}>)
  # Some hostile start states need system calls refused (seccomp_errno), or
  # a FUSE server that never answers (fuse_stall).
  target_compile_definitions(blackbox_tests PRIVATE QUORVALE_SECCOMP_ERRNO_PATH="$<TARGET_FILE:seccomp_errno>"
                                                    QUORVALE_FUSE_STALL_PATH="$<TARGET_FILE:fuse_stall>")
  add_dependencies(blackbox_tests seccomp_errno fuse_stall)
  # root: a resource limit that binds only other users, or the identity and
  # capabilities of other users; strace: the launcher's system calls as
  # they happen; namespaces: a mount namespace of its own, with procfs
  # covered (unshare, which needs CAP_SYS_ADMIN; see support/needs.hpp for
  # how it works in a chroot too), and for the stalled one a FUSE mount
  # (/dev/fuse); a root of their own (a chroot in a mount namespace) for the
  # root as an entry. Each skips, saying why, where what it needs is missing.
  quorvale_discover_tests(blackbox_tests DISCOVERY TEST_PREFIX blackbox.
    NEEDS "Start.ProcessLimitReached:Lookup.ExecutableForTheEffectiveUser" root
          "Output.OneWritePerLine:Output.InterruptedCallsAreRepeated" strace
          "Signals.FakeProcSelfIsNotBelieved:Start.StalledFileSystemOverProc:Lookup.TheRootAsAnEntry"
          root,namespaces)
endif()

# The report pipe carries a failed child's error number only where the start
# is a plain fork, as under an emulator; a native run reads the child's
# report from the borrowed memory and never needs it. So the launcher also
# runs under qemu-user whenever qemu-user-static is installed, through the
# checks of tests/emulated/run.sh (exec failures among them), under a child
# subreaper (packaging_reap, support.cmake) since the stand-in opener outlives
# the launcher.
if(QUORVALE_STATIC_LAUNCHER AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  # qemu-user-static's name; Debian unstable's qemu-user has the static
  # builds under the plain names.
  find_program(QUORVALE_QEMU_X86_64 NAMES qemu-x86_64-static qemu-x86_64)
  find_program(QUORVALE_BASH bash REQUIRED)
  if(QUORVALE_QEMU_X86_64)
    add_test(NAME blackbox.emulated_amd64
             COMMAND packaging_reap ${QUORVALE_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/emulated/run.sh amd64
                     $<TARGET_FILE:quorvale> ${QUORVALE_HOME_URL})
    # A report pipe left open in the launcher hangs the start: fail, not wait.
    set_tests_properties(blackbox.emulated_amd64 PROPERTIES TIMEOUT 60 LABELS emulator)
  else()
    list(APPEND quorvaleLeftOut "blackbox.emulated_amd64 (Debian: qemu-user-static)")
  endif()
endif()
