# The build's check of e-fuse table files: the default file passes, and every
# kind of bad file stops the build. Run as
#   cmake -DCHECK=<efuse_tables.cmake> -DGOOD=<table file> -DWORK=<dir> -P this
# Each file is checked in a cmake of its own (-DFILE=...), since a bad one
# ends the script that checks it.
if(DEFINED FILE)
  include(${CHECK})
  tvmw_dlm_efuse_tables(${FILE} ${WORK}/efuse_tables.inc)
  return()
endif()

file(MAKE_DIRECTORY ${WORK})
file(READ ${GOOD} _good)

# name, then the regular expression and its replacement that spoil the file.
set(_cases
  "efunc_entry_16|efunc 2 |efunc 16 "
  "sbox_short|sbox 9 |sbox "
  "pswap_not_a_permutation|pswap 0 8 |pswap 0 0 "
  "tail_above_a_byte|tail 151|tail 256"
  "unknown_table|tail 151|tail 151\nextra 1"
  "not_a_number|efunc 2 |efunc x "
)

function(check file want_ok name)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCHECK=${CHECK} -DFILE=${file} -DWORK=${WORK} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(want_ok AND NOT _rc EQUAL 0)
    message(FATAL_ERROR "${name}: refused: ${_err}")
  elseif(NOT want_ok AND _rc EQUAL 0)
    message(FATAL_ERROR "${name}: a bad table file passed the check")
  endif()
endfunction()

check(${GOOD} TRUE default)
check(${WORK}/missing.txt FALSE missing_file)
foreach(c IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${c}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _from)
  list(GET _parts 2 _to)
  string(REPLACE "\\n" "\n" _to "${_to}")
  string(REPLACE "${_from}" "${_to}" _bad "${_good}")
  if(_bad STREQUAL _good)
    message(FATAL_ERROR "${_name}: the case does not change the file")
  endif()
  file(WRITE ${WORK}/${_name}.txt "${_bad}")
  check(${WORK}/${_name}.txt FALSE ${_name})
endforeach()
message(STATUS "e-fuse table check: the default passes, every bad file fails")
