# cmake -DACTION=make -DMODULES=<DirectFB module folder> -DTREE=<tree> -P dfb_module_tree.cmake
# cmake -DACTION=remove -DTREE=<tree> -P dfb_module_tree.cmake
# The tree DirectFB's headless tests load their modules from (see TvmwDirectFB.cmake).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${TREE})
if(ACTION STREQUAL "remove")
  return()
endif()
file(GLOB _mods RELATIVE ${MODULES}
  ${MODULES}/systems/libdirectfb_dummy.so
  ${MODULES}/wm/libdirectfbwm_default.so
  ${MODULES}/interfaces/*/*.so)
if(NOT "systems/libdirectfb_dummy.so" IN_LIST _mods)
  message(FATAL_ERROR "no dummy system in ${MODULES}")
endif()
foreach(m IN LISTS _mods)
  get_filename_component(d ${TREE}/${m} DIRECTORY)
  file(MAKE_DIRECTORY ${d})
  file(CREATE_LINK ${MODULES}/${m} ${TREE}/${m} SYMBOLIC)
endforeach()
