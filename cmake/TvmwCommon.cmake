# Compiler settings shared by every target of the project.

# Every configuration compiles through ccache when it is there, so a fresh
# clone on a machine that built the project before (CI) compiles little.
option(TVMW_CCACHE "Compile through ccache when it is installed" ON)
if(TVMW_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TVMW_CCACHE_PROGRAM ccache)
  if(TVMW_CCACHE_PROGRAM)
    # The tests compile with a precompiled header, which ccache caches only
    # with this sloppiness (it hashes the header file itself). In its depend
    # mode a miss costs one compile: ccache takes the headers from the
    # compiler's dependency file instead of running the preprocessor first,
    # which cost a fresh build with an empty cache about a sixth more CPU
    # time than no cache at all (docs/testing-time.md).
    set(_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_DEPEND=1 ${TVMW_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  endif()
endif()

# Debug information: the build type's unless TVMW_DEBUG_INFO gives a level.
# The CI-only builds take 1 (line tables and function names: what sanitizer
# reports and backtraces under gdb need), which halves the time spent
# compiling the tests.
set(TVMW_DEBUG_INFO "" CACHE STRING "Debug information level (-g<level>); empty: the build type's")
if(TVMW_DEBUG_INFO)
  add_compile_options(-g${TVMW_DEBUG_INFO})
endif()

# The linker of the test and fuzz programs (target tvmw_test_linker): lld
# when it is there, which links these many statically linked programs
# several times faster than ld.bfd. What the set receives (libtvmw.so,
# libqor_watchdog.so, wdogd) keeps the toolchain's own linker, which also
# keeps every ARM build attribute.
option(TVMW_LLD "Link the test programs with lld when it is installed" ON)
add_library(tvmw_test_linker INTERFACE)
if(TVMW_LLD)
  find_program(TVMW_LLD_PROGRAM ld.lld)
  if(TVMW_LLD_PROGRAM)
    target_link_options(tvmw_test_linker INTERFACE -fuse-ld=lld)
  endif()
endif()

add_library(tvmw_warnings INTERFACE)
target_compile_options(tvmw_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wformat=2 -Wno-format-nonliteral
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<BOOL:${TVMW_WERROR}>:-Werror>)
# The set's ARM core traps on some unaligned loads (LDRD, LDM, VFP) that x86
# and qemu forgive: every cast of a pointer to a type of stricter alignment
# is an error, whatever the build's target allows. gcc's strict form sees
# every cast; clang's warning (armhf and fuzz builds) sees C-style casts only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tvmw_warnings INTERFACE -Wcast-align=strict)
else()
  target_compile_options(tvmw_warnings INTERFACE -Wcast-align)
endif()

add_library(tvmw_sanitizers INTERFACE)
if(TVMW_SANITIZE)
  target_compile_options(tvmw_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(tvmw_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(TVMW_TSAN)
  target_compile_options(tvmw_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tvmw_sanitizers INTERFACE -fsanitize=thread)
endif()

# Settings of code that goes into libtvmw.
add_library(tvmw_internal INTERFACE)
target_include_directories(tvmw_internal INTERFACE
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
target_compile_definitions(tvmw_internal INTERFACE TVMW_BUILDING_LIBRARY _GNU_SOURCE)
# The library throws nothing and catches nothing, but it is compiled with
# unwind cleanups (-fexceptions): a client that ends its thread inside one
# of the library's callbacks (pthread_exit, x_thread_exit) unwinds through
# the library's frames, and every guard on the way (a lock, an in-flight
# count, a turn) lets go of what it holds. Without them the thread ends with
# the library's locks held and every later call waits for good. No function
# on such a path may be noexcept: a forced unwind through one terminates.
target_compile_options(tvmw_internal INTERFACE -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden -fexceptions>)
target_link_libraries(tvmw_internal INTERFACE tvmw_warnings tvmw_sanitizers Threads::Threads)

include(${CMAKE_CURRENT_LIST_DIR}/seam_list.cmake)
set(TVMW_SEAM_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/seam_list.cmake)

# tvmw_component(NAME [SEAMS] src...): an object library that becomes part of
# libtvmw. With SEAMS the sources that hold test seams (they name
# TVMW_TEST_SEAMS or call seam::, see os/os_seams.h) are compiled once more,
# with the seams on, into a twin NAME_seams: the static library the tests
# link takes the twin's objects in place of theirs (tvmw_component_objects),
# libtvmw.so never does. The other sources compile to the same object either
# way and are compiled once.
#
# Which sources those are is read here, at configure time; the list follows
# the sources all the same: it is kept in the tree (seams/NAME.txt), which
# the configure depends on, and a build step that runs whenever a source of
# the component changed reads them again and writes the list anew only when
# a source gained or lost its seams. Ninja makes that step first, before it
# reads its build file, so an incremental build configures again and then
# compiles the new seamed source into the twin in the same run.
function(tvmw_component name)
  cmake_parse_arguments(C "SEAMS" "" "" ${ARGN})
  add_library(${name} OBJECT ${C_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE tvmw_internal)
  if(C_SEAMS)
    set(_names)
    tvmw_seam_lines(_lines _seamed ${C_UNPARSED_ARGUMENTS})
    foreach(src IN LISTS _seamed)
      get_filename_component(n ${src} NAME)
      string(REPLACE "." "[.]" n "${n}")
      list(APPEND _names "${n}")
    endforeach()
    if(NOT _seamed)
      message(FATAL_ERROR "${name}: SEAMS given, but no source holds a test seam")
    endif()
    add_library(${name}_seams OBJECT ${_seamed})
    target_link_libraries(${name}_seams PRIVATE tvmw_internal)
    target_compile_definitions(${name}_seams PRIVATE TVMW_TEST_SEAMS)
    string(JOIN "|" _re ${_names})
    set_target_properties(${name} PROPERTIES TVMW_SEAMED_OBJECTS "/(${_re})[.]o$")
    # The list, written only when it changed (its time stamp is the
    # configure's input), and the step that reads the sources again.
    set(_list ${PROJECT_BINARY_DIR}/seams/${name}.txt)
    file(CONFIGURE OUTPUT ${_list} CONTENT "${_lines}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
    set(_stamp ${PROJECT_BINARY_DIR}/seams/${name}.checked)
    set(_fail)
    if(NOT CMAKE_GENERATOR MATCHES "Ninja")
      set(_fail -DFAIL_ON_CHANGE=1)
    endif()
    add_custom_command(OUTPUT ${_stamp} BYPRODUCTS ${_list}
      COMMAND ${CMAKE_COMMAND} -DLIST=${_list} ${_fail} -P ${TVMW_SEAM_LIST_SCRIPT}
      COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
      DEPENDS ${C_UNPARSED_ARGUMENTS} ${TVMW_SEAM_LIST_SCRIPT}
      COMMENT "Reading ${name}'s sources for test seams" VERBATIM)
    add_custom_target(${name}_seam_list DEPENDS ${_stamp})
    add_dependencies(${name}_seams ${name}_seam_list)
  endif()
endfunction()

# tvmw_component_objects(VAR NAME SHARED|STATIC): the objects NAME gives to
# libtvmw.so (SHARED) or to the static test library (STATIC).
function(tvmw_component_objects var name kind)
  get_target_property(_re ${name} TVMW_SEAMED_OBJECTS)
  if(kind STREQUAL "STATIC" AND _re)
    set(${var} "$<FILTER:$<TARGET_OBJECTS:${name}>,EXCLUDE,${_re}>;$<TARGET_OBJECTS:${name}_seams>" PARENT_SCOPE)
  else()
    set(${var} "$<TARGET_OBJECTS:${name}>" PARENT_SCOPE)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TvmwDirectFB.cmake)
