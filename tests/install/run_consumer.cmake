# Installs the build into a fresh prefix under WORK, then configures, builds
# and runs the consumer against it through VIA (cmake or pkg-config).
# -DBUILD=<build tree> -DSOURCE=<source tree> -DWORK=<folder> -DVIA=<how>
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(prefix ${WORK}/prefix)
set(tree ${WORK}/consumer)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "")
if(VIA STREQUAL "pkg-config")
  file(GLOB_RECURSE _pc ${prefix}/libtvmw.pc)
  get_filename_component(_pcdir "${_pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${_pcdir}")
endif()
# The consumer's sources are copied out, so that nothing of the source tree
# is within its reach; it finds everything in the prefix, and runs by the
# run path the package gives (no LD_LIBRARY_PATH).
file(COPY ${SOURCE}/tests/install/consumer/ DESTINATION ${WORK}/src)
unset(ENV{LD_LIBRARY_PATH})
run(${CMAKE_COMMAND} -S ${WORK}/src -B ${tree} -G Ninja -DTVMW_VIA=${VIA}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${tree})
if(VIA STREQUAL "pkg-config")
  # A set's runtime image holds the libraries without the development files:
  # the run path the .pc files gave must not lead through lib/pkgconfig.
  file(REMOVE_RECURSE ${_pcdir})
endif()
run(${tree}/consumer)
message("${out}")
if(NOT out MATCHES "consumer: libtvmw [0-9]" OR NOT out MATCHES "consumer: libqor_watchdog loaded")
  message(FATAL_ERROR "the consumer printed no system information")
endif()
file(REMOVE_RECURSE ${WORK})
