# What `cmake --install` gives a host's build: libtvmw::tvmw,
# libtvmw::refhost (the reference handle library) and libtvmw::qor_watchdog
# through find_package(libtvmw), and libtvmw.pc, libtvmw_refhost.pc and
# libqor_watchdog.pc for pkg-config. Both work for a prefix chosen at install
# time (cmake --install --prefix): the CMake package finds the rest relative
# to where it is installed, the .pc files are written with that prefix.
include(CMakePackageConfigHelpers)
set(_dir ${CMAKE_INSTALL_LIBDIR}/cmake/libtvmw)
install(EXPORT libtvmwTargets NAMESPACE libtvmw:: DESTINATION ${_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/libtvmwConfig.cmake.in
  ${CMAKE_BINARY_DIR}/libtvmwConfig.cmake INSTALL_DESTINATION ${_dir})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/libtvmwConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/libtvmwConfig.cmake ${CMAKE_BINARY_DIR}/libtvmwConfigVersion.cmake
  DESTINATION ${_dir})

# The .pc files name the prefix the package is installed to (the one given
# to `cmake --install --prefix`, read at install time), and carry the plain
# library folder as run path too, so that a program linked through them runs
# without LD_LIBRARY_PATH, also from a runtime image that holds lib/ but not
# lib/pkgconfig/.
function(tvmw_install_pc name template)
  # Configured twice: now with everything but the prefix, then at install
  # time with the prefix the install was given, straight into the install
  # tree (installs into several prefixes at once share no file).
  set(TVMW_PC_PREFIX "@TVMW_PC_PREFIX@")
  set(_stage ${CMAKE_BINARY_DIR}/pc/${name}.pc.in)
  configure_file(${template} ${_stage} @ONLY)
  set(_dest "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${name}.pc")
  install(CODE "set(TVMW_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    message(STATUS \"Installing: ${_dest}\")
    configure_file(\"${_stage}\" \"${_dest}\" @ONLY)")
endfunction()
foreach(pc libtvmw libtvmw_refhost libqor_watchdog)
  tvmw_install_pc(${pc} ${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in)
endforeach()
