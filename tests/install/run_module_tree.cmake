# The module-tree script (cmake/dfb_module_tree.cmake, installed as
# share/tvmw/dfb_module_tree.cmake) against folders a user may name by
# mistake: it makes and removes a tree of its own, refuses any other folder
# and deletes nothing there, and a make that fails leaves nothing behind.
# The module folder is a stand-in of plain files.
# -DSCRIPT=<dfb_module_tree.cmake> -DWORK=<folder>
file(REMOVE_RECURSE ${WORK})
set(mods ${WORK}/modules)
foreach(f systems/libdirectfb_dummy.so wm/libdirectfbwm_default.so interfaces/IDirectFBFont/libidirectfbfont_ft2.so)
  file(WRITE ${mods}/${f} "")
endforeach()
file(WRITE ${WORK}/no-dummy/wm/libdirectfbwm_default.so "")

# tree_script(<expected: ok|fail> <what> <TREE> <ACTION> [MODULES])
function(tree_script expect what tree action)
  set(args -DTREE=${tree} -DACTION=${action})
  if(ARGC GREATER 4)
    list(APPEND args -DMODULES=${ARGV4})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${SCRIPT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the script failed (${rc}):\n${out}")
  elseif(expect STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "${what}: the script did not refuse")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_kept what file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${what}: ${file} was deleted")
  endif()
endfunction()

# A folder with a file of its own: refused for make (with or without a
# module folder) and for remove, and kept.
set(own ${WORK}/own)
file(WRITE ${own}/notes.txt "mine")
file(WRITE ${own}/systems/libdirectfb_dummy.so "not a link")
tree_script(fail "make in a folder of one's own" ${own} make ${mods})
if(NOT out MATCHES "refusing")
  message(FATAL_ERROR "make in a folder of one's own: no reason given:\n${out}")
endif()
tree_script(fail "make without a module folder" ${own} make)
tree_script(fail "remove of a folder of one's own" ${own} remove)
expect_kept("a folder of one's own" ${own}/notes.txt)
expect_kept("a folder of one's own" ${own}/systems/libdirectfb_dummy.so)

# A file, not a folder.
tree_script(fail "make over a file" ${own}/notes.txt make ${mods})
expect_kept("make over a file" ${own}/notes.txt)

# A link to somebody's folder is not followed.
file(CREATE_LINK ${own} ${WORK}/link SYMBOLIC)
tree_script(fail "remove through a link" ${WORK}/link remove)
expect_kept("remove through a link" ${own}/notes.txt)

# An absent folder: made, made again, removed.
set(tree ${WORK}/tree)
tree_script(ok "make in an absent folder" ${tree} make ${mods})
if(NOT IS_SYMLINK ${tree}/systems/libdirectfb_dummy.so OR NOT IS_SYMLINK ${tree}/interfaces/IDirectFBFont/libidirectfbfont_ft2.so)
  message(FATAL_ERROR "the tree holds no links")
endif()
tree_script(ok "make over its own tree" ${tree} make ${mods})
tree_script(ok "remove of its own tree" ${tree} remove)
if(EXISTS ${tree})
  message(FATAL_ERROR "the tree was not removed")
endif()
tree_script(ok "remove of an absent tree" ${tree} remove)

# A tree made before the marker (only links named as their modules) is
# still taken as the script's own.
file(MAKE_DIRECTORY ${WORK}/old/systems)
file(CREATE_LINK ${mods}/systems/libdirectfb_dummy.so ${WORK}/old/systems/libdirectfb_dummy.so SYMBOLIC)
tree_script(ok "make over an older tree" ${WORK}/old make ${mods})
tree_script(ok "remove of an older tree" ${WORK}/old remove)

# A failing make (no dummy system) leaves an absent folder absent and an
# empty one empty.
tree_script(fail "make without a dummy system" ${WORK}/new make ${WORK}/no-dummy)
if(EXISTS ${WORK}/new)
  message(FATAL_ERROR "a failed make left ${WORK}/new")
endif()
file(MAKE_DIRECTORY ${WORK}/empty)
tree_script(fail "make without a dummy system" ${WORK}/empty make ${WORK}/no-dummy)
file(GLOB left ${WORK}/empty/*)
if(left OR NOT IS_DIRECTORY ${WORK}/empty)
  message(FATAL_ERROR "a failed make changed an empty folder: ${left}")
endif()
tree_script(ok "make in an empty folder" ${WORK}/empty make ${mods})

file(REMOVE_RECURSE ${WORK})
