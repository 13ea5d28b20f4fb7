# SPDX-FileCopyrightText: 2026 Quorvale developers
# SPDX-License-Identifier: MIT
# The launcher's user-visible texts, read from their one home: the banner,
# the no-opener text, the descriptor guard's words and the candidate table
# in build/src/main.cpp. The
# manual page is rendered from them, and tests/config/texts.sh checks every
# other copy (README, the tests' expectations, the packaging scripts)
# against them. A table this file cannot read stops the run, rather than
# leaving a manual without the list.
#
# In a build, as a script that renders the manual page at build time (so
# that an edit of main.cpp does not reconfigure the tree):
#   cmake -DSOURCE=main.cpp -DMAN_IN=quorvale.1.in -DMAN_OUT=quorvale.1
#         -DPROJECT_VERSION=V -DQUORVALE_HOME_URL_ROFF=U -P LauncherTexts.cmake
# For the check, writing banner-label (and banner-label-c, as the C literal
# spells it), no-opener, guard-prefix, guard-closed, guard-unchecked and
# candidates (one name a line) into DIR:
#   cmake -DSOURCE=main.cpp -DTEXTS=DIR -P LauncherTexts.cmake

# Sets quorvaleBannerLabel (UTF-8, without the space before the address),
# quorvaleNoOpenerText, the guard's line before and after the descriptor's
# number (quorvaleGuardPrefix; quorvaleGuardClosed, quorvaleGuardUnchecked,
# each before ": REASON") and quorvaleCandidates (a list, in order).
function(quorvale_read_launcher_texts source)
  file(READ "${source}" code)
  if(NOT code MATCHES "constexpr char bannerLine\\[\\] = \"([^\"]*) \" QUORVALE_HOME_URL \"\\\\n\";")
    message(FATAL_ERROR "${source}: no 'constexpr char bannerLine[] = \"LABEL \" QUORVALE_HOME_URL \"\\n\";'")
  endif()
  set(quorvaleBannerLabelC "${CMAKE_MATCH_1}" PARENT_SCOPE)
  # The only escape the label holds; another one needs its UTF-8 form here.
  string(REPLACE "\\xE2\\x80\\x94" "—" label "${CMAKE_MATCH_1}")
  if(NOT code MATCHES "constexpr char noOpenerText\\[\\] = \"([^\"]*)\";")
    message(FATAL_ERROR "${source}: no 'constexpr char noOpenerText[] = \"TEXT\";'")
  endif()
  set(noOpener "${CMAKE_MATCH_1}")
  if(NOT code MATCHES "line[.]append\\(\"(quorvale: [^\"]*)\"\\);[^;]*line[.]appendDecimal[^;]*;[^;]*line[.]append\\(closed [?] \"([^\"]*)\" : \"([^\"]*)\"\\);")
    message(FATAL_ERROR "${source}: no guard line 'line.append(\"quorvale: ...\"); line.appendDecimal(...); line.append(closed ? \"...\" : \"...\");'")
  endif()
  set(quorvaleGuardPrefix "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(quorvaleGuardClosed "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(quorvaleGuardUnchecked "${CMAKE_MATCH_3}" PARENT_SCOPE)
  foreach(text IN ITEMS "${label}" "${noOpener}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
    if(text MATCHES "\\\\")
      message(FATAL_ERROR "${source}: an escape this file cannot render in '${text}'")
    endif()
  endforeach()
  if(NOT code MATCHES "constexpr OpenerCandidate openerCandidates\\[\\] = {([^;]*)};")
    message(FATAL_ERROR "${source}: no 'constexpr OpenerCandidate openerCandidates[] = { ... };'")
  endif()
  string(REGEX MATCHALL "{\"[^\"]+\"" names "${CMAKE_MATCH_1}")
  list(TRANSFORM names REPLACE "^{\"(.*)\"$" "\\1")
  list(LENGTH names count)
  if(count LESS 2)
    message(FATAL_ERROR "${source}: fewer than two names read from openerCandidates")
  endif()
  set(quorvaleBannerLabel "${label}" PARENT_SCOPE)
  set(quorvaleNoOpenerText "${noOpener}" PARENT_SCOPE)
  set(quorvaleCandidates "${names}" PARENT_SCOPE)
endfunction()

# roff: a hyphen written "\-" stays a hyphen that copies back as typed, as
# the command names and the message must.
function(quorvale_roff out text)
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "—" "\\(em" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  quorvale_read_launcher_texts("${SOURCE}")
  if(DEFINED TEXTS)
    file(WRITE "${TEXTS}/banner-label" "${quorvaleBannerLabel}\n")
    file(WRITE "${TEXTS}/banner-label-c" "${quorvaleBannerLabelC}\n")
    file(WRITE "${TEXTS}/no-opener" "${quorvaleNoOpenerText}\n")
    file(WRITE "${TEXTS}/guard-prefix" "${quorvaleGuardPrefix}\n")
    file(WRITE "${TEXTS}/guard-closed" "${quorvaleGuardClosed}\n")
    file(WRITE "${TEXTS}/guard-unchecked" "${quorvaleGuardUnchecked}\n")
    list(JOIN quorvaleCandidates "\n" lines)
    file(WRITE "${TEXTS}/candidates" "${lines}\n")
  endif()
  if(DEFINED MAN_OUT)
    # The manual names every candidate in order: ".BR a ," for all but the
    # last two, then ".B y", "and", ".BR z .".
    quorvale_roff(QUORVALE_BANNER_LABEL_ROFF "${quorvaleBannerLabel}")
    quorvale_roff(QUORVALE_NO_OPENER_ROFF "${quorvaleNoOpenerText}")
    quorvale_roff(QUORVALE_GUARD_PREFIX_ROFF "${quorvaleGuardPrefix}")
    quorvale_roff(QUORVALE_GUARD_CLOSED_ROFF "${quorvaleGuardClosed}")
    quorvale_roff(QUORVALE_GUARD_UNCHECKED_ROFF "${quorvaleGuardUnchecked}")
    set(QUORVALE_CANDIDATES_ROFF "")
    list(POP_BACK quorvaleCandidates last)
    list(POP_BACK quorvaleCandidates beforeLast)
    foreach(name IN LISTS quorvaleCandidates)
      quorvale_roff(name "${name}")
      string(APPEND QUORVALE_CANDIDATES_ROFF ".BR ${name} ,\n")
    endforeach()
    quorvale_roff(beforeLast "${beforeLast}")
    quorvale_roff(last "${last}")
    string(APPEND QUORVALE_CANDIDATES_ROFF ".B ${beforeLast}\nand\n.BR ${last} .")
    configure_file("${MAN_IN}" "${MAN_OUT}" @ONLY)
  endif()
endif()
