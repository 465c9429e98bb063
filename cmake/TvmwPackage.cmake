# What `cmake --install` gives a host's build: libtvmw::tvmw and
# libtvmw::qor_watchdog through find_package(libtvmw), and libtvmw.pc for
# pkg-config. Both find the rest relative to where they are installed, so a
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

file(RELATIVE_PATH TVMW_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${CMAKE_CURRENT_LIST_DIR}/libtvmw.pc.in ${CMAKE_BINARY_DIR}/libtvmw.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/libtvmw.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
