# Compiler settings shared by every target of the project.

# Every configuration compiles through ccache when it is there, so a fresh
# clone on a machine that built the project before (CI) compiles little.
option(TVMW_CCACHE "Compile through ccache when it is installed" ON)
if(TVMW_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TVMW_CCACHE_PROGRAM ccache)
  if(TVMW_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${TVMW_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TVMW_CCACHE_PROGRAM})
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
target_compile_options(tvmw_internal INTERFACE -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden -fno-exceptions>)
target_link_libraries(tvmw_internal INTERFACE tvmw_warnings tvmw_sanitizers Threads::Threads)

# tvmw_component(NAME [SEAMS] src...): an object library that becomes part of
# libtvmw. With SEAMS a twin NAME_seams is compiled with the test seams on
# (TVMW_TEST_SEAMS, see os/os_seams.h): the static library the tests link
# takes the twin, libtvmw.so never does.
function(tvmw_component name)
  cmake_parse_arguments(C "SEAMS" "" "" ${ARGN})
  add_library(${name} OBJECT ${C_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE tvmw_internal)
  if(C_SEAMS)
    add_library(${name}_seams OBJECT ${C_UNPARSED_ARGUMENTS})
    target_link_libraries(${name}_seams PRIVATE tvmw_internal)
    target_compile_definitions(${name}_seams PRIVATE TVMW_TEST_SEAMS)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TvmwDirectFB.cmake)
