# Runs the Windows live-suite.exe under Wine against the Windows stand-in and
# checks a clean run: exit status 0 and one "ok" line for each case that the
# suite lists, none missing and none more.
#   cmake -DEMULATOR=<wine> -DSUITE=<live-suite.exe> -DTOOL=<brix-stand-in.exe> -P this-file
include(${CMAKE_CURRENT_LIST_DIR}/live-suite-listed-cases.cmake)
live_suite_listed_cases(listed ${EMULATOR} ${SUITE})
# Wine shows the build machine's / as the drive Z:.
string(REPLACE "/" "\\" tool "Z:${TOOL}")
set(ENV{BRIX_BINARY} "${tool}")
execute_process(COMMAND ${EMULATOR} ${SUITE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
live_suite_matching_lines(passed "${out}" "^test ([a-z0-9_]+) \\.\\.\\. ok$")
message("${out}")
list(SORT listed)
list(SORT passed)
if(NOT status EQUAL 0 OR NOT passed STREQUAL listed)
  list(LENGTH listed want)
  list(LENGTH passed got)
  message(FATAL_ERROR "live-suite.exe: exit status ${status}, ${got} ok lines (want 0 and one for each of the "
                      "${want} listed cases)\nlisted: ${listed}\nok: ${passed}\n${err}")
endif()
