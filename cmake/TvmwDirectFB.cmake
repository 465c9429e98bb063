# Tests that run DirectFB headless.
#
# tvmw_test_needs_directfb(test...) gives each test the fixture
# "tvmw_dfb_modules": before the first of them runs, a DirectFB module tree
# holding only the dummy system, the default window manager and the
# interfaces (no graphics or input drivers, so nothing probes the machine's
# devices) is made of symbolic links under /dev/shm, one tree per build
# folder; after the last one it is removed. 32-bit programs under qemu-user
# cannot list directories on ext4 (64-bit directory cookies), DirectFB's
# module loader included, hence tmpfs.
#
# Each test gets in its environment:
#   TVMW_DFB_MODULE_DIR  the tree
#   DFBARGS              system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=<tree>
#   LSAN_OPTIONS         suppressions of DirectFB's own process-long blocks
#   TSAN_OPTIONS         the ThreadSanitizer run's options, with DirectFB's own lock order suppressed
# DirectFB reads DFBARGS in every DirectFBInit; a test that wants other
# arguments sets DFBARGS itself and keeps module-dir=$TVMW_DFB_MODULE_DIR.

set(_tvmw_dfb_script ${CMAKE_CURRENT_LIST_DIR}/dfb_module_tree.cmake)
set(_tvmw_dfb_lsan ${CMAKE_CURRENT_LIST_DIR}/directfb.lsan.supp)
set(_tvmw_dfb_tsan ${CMAKE_CURRENT_LIST_DIR}/directfb.tsan.supp)

# One setup and one cleanup for the whole build tree: `if(TEST ...)` sees only
# the tests of the current folder, and more setups of the same tree could run
# side by side under `ctest -j`, one removing what the other is linking.
function(_tvmw_dfb_fixture)
  get_property(_made GLOBAL PROPERTY TVMW_DFB_FIXTURE_MADE)
  if(_made)
    return()
  endif()
  set_property(GLOBAL PROPERTY TVMW_DFB_FIXTURE_MADE ON)
  pkg_get_variable(_moddir directfb-internal moduledir)
  if(NOT _moddir OR NOT IS_DIRECTORY "${_moddir}")
    message(FATAL_ERROR "DirectFB's module folder not found (directfb-internal moduledir: '${_moddir}')")
  endif()
  string(MD5 _id "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${_id}" 0 12 _id)
  set(_tree /dev/shm/tvmw-dfb-${_id})
  set(TVMW_DFB_MODULE_TREE ${_tree} CACHE INTERNAL "DirectFB module tree of the tests")
  add_test(NAME tvmw_dfb_modules_setup
    COMMAND ${CMAKE_COMMAND} -DMODULES=${_moddir} -DTREE=${_tree} -DACTION=make -P ${_tvmw_dfb_script})
  add_test(NAME tvmw_dfb_modules_cleanup
    COMMAND ${CMAKE_COMMAND} -DTREE=${_tree} -DACTION=remove -P ${_tvmw_dfb_script})
  set_tests_properties(tvmw_dfb_modules_setup PROPERTIES FIXTURES_SETUP tvmw_dfb_modules)
  set_tests_properties(tvmw_dfb_modules_cleanup PROPERTIES FIXTURES_CLEANUP tvmw_dfb_modules)
endfunction()

function(tvmw_test_needs_directfb)
  _tvmw_dfb_fixture()
  set(_tree ${TVMW_DFB_MODULE_TREE})
  foreach(t IN LISTS ARGN)
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED tvmw_dfb_modules)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      "TVMW_DFB_MODULE_DIR=${_tree}"
      "DFBARGS=system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=${_tree}"
      "LSAN_OPTIONS=suppressions=${_tvmw_dfb_lsan}"
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${_tvmw_dfb_tsan}")
    set_property(TEST ${t} APPEND PROPERTY LABELS directfb)
  endforeach()
endfunction()
