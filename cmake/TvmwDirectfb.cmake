# DirectFB for the tests: a headless display (the dummy system at 1280x720)
# that sees only a module tree holding the dummy system, the default window
# manager and the interfaces, so no test touches the machine's screens or
# input devices. The tree is a set of links on tmpfs (32-bit programs under
# qemu-user cannot read directories on ext4), made by a CTest fixture with a
# name unique to the build tree and removed after the last test using it.

find_package(PkgConfig REQUIRED)
pkg_get_variable(TVMW_DFB_MODULE_SRC directfb-internal moduledir)
string(MD5 _tvmw_dfb_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tvmw_dfb_hash}" 0 12 _tvmw_dfb_hash)
set(TVMW_DFB_MODULE_TREE "/dev/shm/tvmw-dfb-${_tvmw_dfb_hash}")
set(TVMW_DFBARGS "system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=${TVMW_DFB_MODULE_TREE}")
set(_tvmw_dfb_lsan "${CMAKE_CURRENT_LIST_DIR}/directfb-lsan.supp")

# tvmw_directfb_test(TEST): runs the CTest test TEST on that display.
function(tvmw_directfb_test test)
  get_property(_made GLOBAL PROPERTY TVMW_DFB_FIXTURE)
  if(NOT _made)
    set_property(GLOBAL PROPERTY TVMW_DFB_FIXTURE ON)
    add_test(NAME tvmw_dfb_module_tree COMMAND ${CMAKE_COMMAND} -DACTION=create
      -DTREE=${TVMW_DFB_MODULE_TREE} -DSRC=${TVMW_DFB_MODULE_SRC} -P ${PROJECT_SOURCE_DIR}/cmake/DfbModuleTree.cmake)
    add_test(NAME tvmw_dfb_module_tree_remove COMMAND ${CMAKE_COMMAND} -DACTION=remove
      -DTREE=${TVMW_DFB_MODULE_TREE} -P ${PROJECT_SOURCE_DIR}/cmake/DfbModuleTree.cmake)
    set_tests_properties(tvmw_dfb_module_tree PROPERTIES FIXTURES_SETUP tvmw_dfb)
    set_tests_properties(tvmw_dfb_module_tree_remove PROPERTIES FIXTURES_CLEANUP tvmw_dfb)
  endif()
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED tvmw_dfb
    ENVIRONMENT "DFBARGS=${TVMW_DFBARGS};LSAN_OPTIONS=suppressions=${_tvmw_dfb_lsan}:print_suppressions=0")
endfunction()
