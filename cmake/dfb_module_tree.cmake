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
