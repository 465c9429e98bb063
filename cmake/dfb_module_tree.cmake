# cmake -DACTION=make -DMODULES=<DirectFB module folder> -DTREE=<tree> -P dfb_module_tree.cmake
# cmake -DACTION=remove -DTREE=<tree> -P dfb_module_tree.cmake
# The tree DirectFB loads its modules from in a headless run: the dummy
# system, the default window manager and the interfaces, as symbolic links
# into DirectFB's own module folder, and no graphics or input driver, so
# nothing probes the machine's devices. The tests (TvmwDirectFB.cmake),
# `make run` and the examples use it; a host's headless run does too
# (installed as <prefix>/share/tvmw/dfb_module_tree.cmake, see
# docs/hosting.md):
#   cmake -DACTION=make -DTREE=/tmp/dfb-headless \
#     -DMODULES=$(pkg-config --variable=moduledir directfb-internal) -P dfb_module_tree.cmake
#   DFBARGS=system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=/tmp/dfb-headless ./host
#
# The script only ever deletes a tree of its own: TREE must be absent, an
# empty folder, or a folder that holds the tree's marker file (or, made
# before the marker existed, nothing but folders and links named as the
# modules they point to). Anything else is refused with a message and left
# as it is. A make that fails removes only what it made.
cmake_minimum_required(VERSION 3.25)
set(_marker .tvmw-dfb-module-tree)

if(NOT TREE)
  message(FATAL_ERROR "dfb_module_tree: no -DTREE=<folder> given")
endif()
if(NOT ACTION STREQUAL "make" AND NOT ACTION STREQUAL "remove")
  message(FATAL_ERROR "dfb_module_tree: -DACTION=make or -DACTION=remove, not '${ACTION}'")
endif()

# Whether TREE may be emptied or removed: "absent", "ours", or the reason why not.
function(_tree_state out)
  if(NOT EXISTS "${TREE}" AND NOT IS_SYMLINK "${TREE}")
    set(${out} absent PARENT_SCOPE)
    return()
  endif()
  if(IS_SYMLINK "${TREE}" OR NOT IS_DIRECTORY "${TREE}")
    set(${out} "it is not a folder" PARENT_SCOPE)
    return()
  endif()
  if(EXISTS "${TREE}/${_marker}")
    set(${out} ours PARENT_SCOPE)
    return()
  endif()
  file(GLOB_RECURSE _all LIST_DIRECTORIES true "${TREE}/*")
  foreach(p IN LISTS _all)
    file(RELATIVE_PATH rel "${TREE}" "${p}")
    if(IS_SYMLINK "${p}")
      file(READ_SYMLINK "${p}" target)
      string(LENGTH "${rel}" n)
      string(LENGTH "${target}" t)
      if(t GREATER n)
        math(EXPR from "${t} - ${n} - 1")
        string(SUBSTRING "${target}" ${from} -1 tail)
        if(tail STREQUAL "/${rel}")
          continue()
        endif()
      endif()
    elseif(IS_DIRECTORY "${p}")
      continue()
    endif()
    set(${out} "it holds ${rel}, which is not part of a module tree" PARENT_SCOPE)
    return()
  endforeach()
  set(${out} ours PARENT_SCOPE)
endfunction()

_tree_state(_state)
if(NOT _state STREQUAL "absent" AND NOT _state STREQUAL "ours")
  message(FATAL_ERROR "dfb_module_tree: refusing ${TREE}: ${_state}; nothing was removed "
    "(name an absent or empty folder)")
endif()

if(ACTION STREQUAL "remove")
  file(REMOVE_RECURSE "${TREE}")
  return()
endif()

# Everything is checked before anything is touched.
if(NOT MODULES OR NOT IS_DIRECTORY "${MODULES}")
  message(FATAL_ERROR "dfb_module_tree: -DMODULES=<DirectFB module folder> names no folder ('${MODULES}')")
endif()
file(GLOB _mods RELATIVE ${MODULES}
  ${MODULES}/systems/libdirectfb_dummy.so
  ${MODULES}/wm/libdirectfbwm_default.so
  ${MODULES}/interfaces/*/*.so)
if(NOT "systems/libdirectfb_dummy.so" IN_LIST _mods)
  message(FATAL_ERROR "dfb_module_tree: no dummy system in ${MODULES}")
endif()

# An earlier tree of ours is emptied, the folder itself kept.
if(_state STREQUAL "ours")
  file(GLOB _old LIST_DIRECTORIES true "${TREE}/*")
  if(_old)
    file(REMOVE_RECURSE ${_old})
  endif()
  set(_made_root OFF)
else()
  set(_made_root ON)
endif()
file(MAKE_DIRECTORY "${TREE}")
# The marker first: a tree left half made is still recognised as ours.
file(WRITE "${TREE}/${_marker}" "DirectFB module tree made by dfb_module_tree.cmake\n")
foreach(m IN LISTS _mods)
  get_filename_component(d ${TREE}/${m} DIRECTORY)
  file(MAKE_DIRECTORY ${d})
  file(CREATE_LINK ${MODULES}/${m} ${TREE}/${m} SYMBOLIC RESULT _r)
  if(NOT _r EQUAL 0)
    if(_made_root)
      file(REMOVE_RECURSE "${TREE}")
    else()
      file(GLOB _made LIST_DIRECTORIES true "${TREE}/*")
      file(REMOVE_RECURSE ${_made})
    endif()
    message(FATAL_ERROR "dfb_module_tree: cannot link ${TREE}/${m}: ${_r}")
  endif()
endforeach()
