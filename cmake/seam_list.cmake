# Which sources of a component hold test seams: those that name
# TVMW_TEST_SEAMS or call seam:: (os/os_seams.h). Included by
# TvmwCommon.cmake at configure time, and run as a script at build time:
#
#   cmake -DLIST=<file> -P seam_list.cmake
#
# LIST holds one line a source of the component, "1 <path>" for a seamed
# one and "0 <path>" for the rest, as the configure wrote it. The script
# reads every source again and, only where one gained or lost its seams,
# writes LIST anew: the build tree lists LIST among the files its configure
# depends on, so the next step of the build is a configure that compiles the
# source into the seamed twin (or takes it out). A source that is gone is
# passed over: its folder's glob configures again of itself.

# tvmw_seam_lines(VAR SEAMED src...): the lines of LIST for these sources
# in VAR, and the seamed sources in SEAMED.
function(tvmw_seam_lines var seamed)
  set(_lines)
  set(_seamed)
  foreach(src IN LISTS ARGN)
    set(_hit)
    if(EXISTS ${src})
      file(STRINGS ${src} _hit REGEX "TVMW_TEST_SEAMS|seam::" LIMIT_COUNT 1)
    endif()
    if(_hit)
      list(APPEND _lines "1 ${src}")
      list(APPEND _seamed ${src})
    else()
      list(APPEND _lines "0 ${src}")
    endif()
  endforeach()
  string(JOIN "\n" _text ${_lines})
  set(${var} "${_text}\n" PARENT_SCOPE)
  set(${seamed} "${_seamed}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND LIST AND NOT EXISTS ${LIST})
  # Cleaned away: an empty list is older than nothing, and the configure
  # that its new time stamp calls for writes it whole again.
  file(WRITE ${LIST} "")
elseif(CMAKE_SCRIPT_MODE_FILE AND LIST)
  file(STRINGS ${LIST} _old)
  set(_srcs)
  foreach(line IN LISTS _old)
    string(SUBSTRING "${line}" 2 -1 _src)
    list(APPEND _srcs ${_src})
  endforeach()
  tvmw_seam_lines(_now _seamed ${_srcs})
  file(READ ${LIST} _was)
  if(NOT _now STREQUAL _was)
    file(WRITE ${LIST} "${_now}")
    message(STATUS "Test seams gained or lost in ${LIST}: the tree configures again")
    if(FAIL_ON_CHANGE)
      # A generator that reads its configure's inputs only when a build
      # starts: this build compiled with the old list.
      message(FATAL_ERROR "The seamed sources changed: build again (it configures first)")
    endif()
  endif()
endif()
