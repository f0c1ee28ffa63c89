# The suite's cases as CTest tests: the tests that a CTest name filter finds
# are the listed cases whose names match it.
#   cmake -DCTEST=<ctest> -DDIR=<dir of the generated include> [-DEMULATOR=<wine>] -DSUITE=<live-suite>
#         -DFILTER=<regex> -P this-file
include(${CMAKE_CURRENT_LIST_DIR}/live-suite-listed-cases.cmake)
live_suite_listed_cases(listed ${EMULATOR} ${SUITE})
list(FILTER listed INCLUDE REGEX "${FILTER}")
execute_process(COMMAND ${CTEST} --test-dir ${DIR} -N -R "${FILTER}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
live_suite_matching_lines(found "${out}" "^ *Test +#[0-9]+: (.+)$")
if(NOT status EQUAL 0 OR NOT listed OR NOT found STREQUAL listed)
  message(FATAL_ERROR "ctest -N -R ${FILTER}: status ${status}\nfound: ${found}\nlisted by the suite: ${listed}\n${out}${err}")
endif()
