# Runs the Windows live-suite.exe under Wine against the Windows stand-in and
# checks a clean run: exit status 0 and one "ok" line for each of the
# fourteen cases.
#   cmake -DEMULATOR=<wine> -DSUITE=<live-suite.exe> -DTOOL=<brix-stand-in.exe> -P this-file
# Wine shows the build machine's / as the drive Z:.
string(REPLACE "/" "\\" tool "Z:${TOOL}")
set(ENV{BRIX_BINARY} "${tool}")
execute_process(COMMAND ${EMULATOR} ${SUITE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE ";" "," lines "${out}")
string(REPLACE "\n" ";" lines "${lines}")
set(ok_count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^test [a-z0-9_]+ \\.\\.\\. ok$")
    math(EXPR ok_count "${ok_count} + 1")
  endif()
endforeach()
message("${out}")
if(NOT status EQUAL 0 OR NOT ok_count EQUAL 14)
  message(FATAL_ERROR "live-suite.exe: exit status ${status}, ${ok_count} ok lines (want 0 and 14)\n${err}")
endif()
