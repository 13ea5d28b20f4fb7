# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# Run by cpack once it has installed what a package holds into its staging
# directory, before it packs it (CPACK_PRE_BUILD_SCRIPTS).
#
# The install rules give every file its mode, but the directories that hold
# them (usr/, usr/share/doc/quorvale/, the RPM's license folder) are made
# as the builder's umask allows: 0700 under umask 077, 0750 under 027, and
# the .deb and the RPM would carry those. Every directory of the package is
# 0755, as Debian's policy and rpm's defaults have them, whatever the umask.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "no staging directory '${CPACK_TEMPORARY_DIRECTORY}' to set the modes in")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(directories "${CPACK_TEMPORARY_DIRECTORY}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND directories "${entry}")
  endif()
endforeach()
file(CHMOD ${directories} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
