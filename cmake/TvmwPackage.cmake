# What `cmake --install` gives a host's build: libtvmw::tvmw,
# libtvmw::refhost (the reference handle library) and libtvmw::qor_watchdog
# through find_package(libtvmw), and libtvmw.pc, libtvmw_refhost.pc and
# libqor_watchdog.pc for pkg-config. Both find the rest relative to where they are installed, so a
# prefix chosen at install time (cmake --install --prefix) works.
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

# The .pc files carry the library folder as run path too, so that a program
# linked through them runs without LD_LIBRARY_PATH.
file(RELATIVE_PATH TVMW_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
foreach(pc libtvmw libtvmw_refhost libqor_watchdog)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
