# Helpers of the CMake checks that run a built live-suite.

# live_suite_matching_lines(OUT_VAR TEXT REGEX): the first group of REGEX in
# each line of TEXT that it matches, in order.
function(live_suite_matching_lines out_var text regex)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "${regex}")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# live_suite_listed_cases(OUT_VAR COMMAND...): the case names that the
# command (a live-suite, possibly through an emulator) lists with --list, in
# order. The one place the CMake checks take the suite's cases from, so none
# of them lists or counts the cases itself.
function(live_suite_listed_cases out_var)
  execute_process(COMMAND ${ARGN} --list
                  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} --list: exit status ${status}\n${err}")
  endif()
  live_suite_matching_lines(names "${listing}" "^([a-z0-9_]+): test$")
  if(NOT names)
    message(FATAL_ERROR "${ARGN} --list names no case")
  endif()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()
