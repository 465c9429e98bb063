# Installs the build into a fresh prefix under WORK, builds the host's widget
# test (widget/) against it through pkg-config, and runs it with the canvas
# in each colour mode of MODES.
# -DBUILD=<build tree> -DSOURCE=<source tree> -DWORK=<folder> -DMODES=<a,b>
# (commas: a semicolon reaches the script escaped, and the modes would run as
# one run with the last of them).
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
file(GLOB_RECURSE _pc ${prefix}/libtvmw.pc)
get_filename_component(_pcdir "${_pc}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${_pcdir}")
file(COPY ${SOURCE}/tests/install/widget/ DESTINATION ${WORK}/src)
unset(ENV{LD_LIBRARY_PATH})
run(${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/host -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DKIT_GOLDEN_DIR=${SOURCE}/tests/golden)
run(${CMAKE_COMMAND} --build ${WORK}/host)
set(ENV{TEST_TMPDIR} ${WORK}/)
string(REPLACE "," ";" _modes "${MODES}")
foreach(mode IN LISTS _modes)
  run(${WORK}/host/widget_host ${mode})
  message("${out}")
endforeach()
file(REMOVE_RECURSE ${WORK})
