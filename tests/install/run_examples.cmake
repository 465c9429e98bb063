# Installs the build into a fresh prefix under WORK, builds the examples
# (examples/, copied out of the source tree) against it through
# find_package (their build makes the DirectFB module tree of a headless
# run with the installed script), and runs each example once as the README
# prints it, without DFBARGS: the pictures go to PICTURES, what they print
# is checked. wdogd is the installed one, its restart program /bin/true.
# -DBUILD=<build tree> -DSOURCE=<source tree> -DWORK=<folder> -DPICTURES=<folder>
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(prefix ${WORK}/prefix)
set(tree ${WORK}/examples)
file(REMOVE_RECURSE ${WORK} ${PICTURES})
file(MAKE_DIRECTORY ${PICTURES})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "")
file(COPY ${SOURCE}/examples/ DESTINATION ${WORK}/src)
unset(ENV{LD_LIBRARY_PATH})
run(${CMAKE_COMMAND} -S ${WORK}/src -B ${tree} -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${tree})

# The README's line as printed: no DFBARGS, the examples start headless by
# themselves on the module tree their build made with the installed script.
unset(ENV{DFBARGS})
if(NOT EXISTS ${tree}/dfb-modules/systems/libdirectfb_dummy.so)
  message(FATAL_ERROR "the examples' build made no DirectFB module tree")
endif()

# A picture folder or a storage folder that cannot be used is named, with
# what is wrong, before anything starts.
foreach(ex channel_menu record_database)
  execute_process(COMMAND ${tree}/${ex} ${WORK}/absent/dir RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(rc EQUAL 0 OR NOT e MATCHES "${WORK}/absent/dir[^\n]*: No such file or directory")
    message(FATAL_ERROR "${ex} with an absent folder answered ${rc}:\n${o}\n${e}")
  endif()
endforeach()

foreach(ex text_on_canvas channel_menu captions_608)
  run(${tree}/${ex} ${PICTURES})
  message("${out}")
  if(NOT EXISTS ${PICTURES}/${ex}.png)
    message(FATAL_ERROR "${ex} wrote no picture")
  endif()
endforeach()
run(${tree}/record_database ${WORK})
message("${out}")
if(NOT out MATCHES "channel 3: arte HD")
  message(FATAL_ERROR "record_database did not read the saved list back")
endif()
# The daemon in the background for as long as the client runs (the lines
# of the script are apart by newlines: a semicolon would split the argument
# into a list).
# The client's own pipe goes to a folder of 13 characters, the most its
# path leaves (qor_watchdog.h).
run(sh -c "w=$(mktemp -d /tmp/wdXXXXXX) || exit 1
\"$1\" -f \"$2\" -r /bin/true &
d=$!
QOR_WD_FIFO=\"$2\" QOR_WD_DIR=$w \"$3\"
r=$?
kill $d
wait $d
rm -rf $w
exit $r" sh ${prefix}/bin/wdogd ${WORK}/wd_fifo ${tree}/watchdog_client)
message("${out}")
if(NOT out MATCHES "watchdog_client: registered")
  message(FATAL_ERROR "the watchdog client did not register")
endif()
file(REMOVE_RECURSE ${WORK})
