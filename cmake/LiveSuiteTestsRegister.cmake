# Read by CTest through the include file that live_suite_discover_tests()
# generates (see LiveSuiteTests.cmake), with the live_suite_* variables set.
# Lists the cases of the built suite, once per build, and registers a test for
# each of them.

# The calling system's selection of a test program's cases (a shard, a name
# filter) and its shard status file. CTest chooses the cases itself: a
# listing made under them would register only some cases, and be kept for
# every later run; a case chosen by name and run under them might not run
# at all and still pass. Neither the listing nor a case's run sees them.
set(_live_suite_calling_system_variables TEST_TOTAL_SHARDS TEST_SHARD_INDEX TEST_SHARD_STATUS_FILE
    TESTBRIDGE_TEST_ONLY)

function(_live_suite_register)
  set(exe "${live_suite_exe}")
  set(list_file "${live_suite_list_file}")

  if(NOT EXISTS "${exe}")
    # Not built yet: one test that says so instead of silently none.
    add_test("${live_suite_prefix}live_suite_not_built" "${live_suite_cmake}" -E echo
             "${exe} is not built: build it, then run ctest again")
    set_tests_properties("${live_suite_prefix}live_suite_not_built" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()

  # The case files the suite reads at start: those of the root it will use.
  set(root "${live_suite_project_root}")
  if(NOT "$ENV{LIVE_SUITE_PROJECT_ROOT}" STREQUAL "" AND NOT live_suite_windows_under_emulator)
    set(root "$ENV{LIVE_SUITE_PROJECT_ROOT}")
  endif()
  string(MD5 root_key "${root}")
  string(SUBSTRING "${root_key}" 0 12 root_key)
  string(REGEX REPLACE "\\.txt$" "-${root_key}.txt" list_file "${list_file}")
  file(GLOB_RECURSE case_files LIST_DIRECTORIES false "${root}/tests/cases/*.toml")
  list(SORT case_files)
  set(case_files_state "${root}\n")
  foreach(case_file IN LISTS case_files)
    file(SIZE "${case_file}" size)
    file(TIMESTAMP "${case_file}" stamp "%s" UTC)
    string(APPEND case_files_state "${case_file} ${size} ${stamp}\n")
  endforeach()
  string(MD5 case_files_state "${case_files_state}")
  set(listed_state "")
  if(EXISTS "${list_file}.state")
    file(READ "${list_file}.state" listed_state)
  endif()

  # IS_NEWER_THAN also holds for equal times: list again rather than trust a
  # list that may be as old as a rebuilt executable.
  if(NOT EXISTS "${list_file}" OR "${exe}" IS_NEWER_THAN "${list_file}" OR
     NOT listed_state STREQUAL case_files_state)
    file(REMOVE "${list_file}" "${list_file}.state")
    # Files, not pipes: a process the emulator leaves running in the
    # background (Wine's first program starts some) would hold a pipe open.
    set(unset)
    foreach(variable IN LISTS _live_suite_calling_system_variables)
      list(APPEND unset "--unset=${variable}")
    endforeach()
    execute_process(COMMAND "${live_suite_cmake}" -E env ${unset} ${live_suite_emulator} "${exe}" --list --format terse
                    RESULT_VARIABLE status OUTPUT_FILE "${list_file}.out"
                    ERROR_FILE "${list_file}.err" TIMEOUT 300)
    file(READ "${list_file}.out" listing)
    file(READ "${list_file}.err" errors)
    file(REMOVE "${list_file}.out" "${list_file}.err")
    if(NOT status EQUAL 0)
      string(REPLACE "\n" " " errors "${errors}")
      add_test("${live_suite_prefix}live_suite_listing_failed" "${live_suite_cmake}" -E echo
               "listing the cases of ${exe} failed (${status}): ${errors}")
      set_tests_properties("${live_suite_prefix}live_suite_listing_failed" PROPERTIES WILL_FAIL TRUE)
      return()
    endif()
    file(WRITE "${list_file}" "${listing}")
    file(WRITE "${list_file}.state" "${case_files_state}")
  endif()
  file(READ "${list_file}" listing)

  # A list in which every line is one case, "NAME: test"; the CR of a console
  # that writes CR LF is dropped. Brackets would end a list element early.
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(tool "${live_suite_tool}")
  if(live_suite_windows_under_emulator AND tool MATCHES "^/")
    string(REPLACE "/" "\\" tool "Z:${tool}")
  endif()

  set(unset)
  foreach(variable IN LISTS _live_suite_calling_system_variables)
    list(APPEND unset "${variable}=unset:")
  endforeach()

  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(.+): test$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(test_name "${live_suite_prefix}${name}")
    add_test("${test_name}" ${live_suite_emulator} "${exe}" --exact -- "${name}")
    # A case chosen by name that did not run has not passed, whatever the
    # status says.
    set_tests_properties("${test_name}" PROPERTIES LABELS "${live_suite_labels}"
                         ENVIRONMENT_MODIFICATION "${unset}" FAIL_REGULAR_EXPRESSION "running 0 tests")
    if(NOT DEFINED ENV{BRIX_BINARY})
      set_tests_properties("${test_name}" PROPERTIES ENVIRONMENT "BRIX_BINARY=${tool}")
    endif()
    if(live_suite_timeout)
      set_tests_properties("${test_name}" PROPERTIES TIMEOUT "${live_suite_timeout}")
    endif()
  endforeach()
endfunction()

_live_suite_register()
