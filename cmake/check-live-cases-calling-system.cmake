# The suite's cases as CTest tests whatever the calling system's selection in
# the environment of ctest: a listing made under its filter or shard still
# registers every case, and is what a later plain run finds; a broken case
# chosen by name fails under each of them.
#   cmake -DCTEST=<ctest> -DINCLUDE=<generated include> -DDIR=<a directory of its own>
#         [-DEMULATOR=<wine>] -DSUITE=<live-suite> -P this-file
include(${CMAKE_CURRENT_LIST_DIR}/live-suite-listed-cases.cmake)
set(selections "TESTBRIDGE_TEST_ONLY=pick_spec" "TESTBRIDGE_TEST_ONLY=nomatch"
    "TEST_TOTAL_SHARDS=3,TEST_SHARD_INDEX=0" "TEST_TOTAL_SHARDS=3,TEST_SHARD_INDEX=1"
    "TEST_TOTAL_SHARDS=3,TEST_SHARD_INDEX=2")
foreach(variable TESTBRIDGE_TEST_ONLY TEST_TOTAL_SHARDS TEST_SHARD_INDEX BRIX_STAND_IN_FAULT)
  unset(ENV{${variable}})
endforeach()
live_suite_listed_cases(listed ${EMULATOR} ${SUITE})

# The generated registration with a case list of this check's own, so that
# the ctest running beside it keeps reading its list undisturbed.
file(READ "${INCLUDE}" registration)
string(REGEX REPLACE "set\\(live_suite_list_file \\[==\\[[^]]*\\]==\\]\\)"
       "set(live_suite_list_file [==[${DIR}/cases.txt]==])" registration "${registration}")
file(MAKE_DIRECTORY "${DIR}")
file(WRITE "${DIR}/CTestTestfile.cmake" "${registration}")

function(registered out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${CTEST} --test-dir ${DIR} -N -L live
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  live_suite_matching_lines(found "${out}" "^ *Test +#[0-9]+: (.+)$")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N -L live with ${ARGN}: status ${status}\n${out}${err}")
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

set(failures)
foreach(selection IN LISTS selections)
  string(REPLACE "," ";" variables "${selection}")
  file(REMOVE "${DIR}/cases.txt") # listed anew, under the selection
  registered(under ${variables})
  registered(later)
  if(NOT under STREQUAL listed OR NOT later STREQUAL listed)
    string(APPEND failures "with ${selection}: registered ${under}, then without it ${later}; listed: ${listed}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${variables} BRIX_STAND_IN_FAULT=list-exit-1
                          ${CTEST} --test-dir ${DIR} -R "^golden_list_empty$"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT out MATCHES "0% tests passed, 1 tests failed out of 1")
    string(APPEND failures "with ${selection}: the broken golden_list_empty did not fail (status ${status}):\n${out}${err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
