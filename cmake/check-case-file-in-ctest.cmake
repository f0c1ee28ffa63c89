# A case file added after the build is a CTest test at the next ctest, and
# gone at the one after its removal, without a rebuild: the include file that
# live_suite_discover_tests() generates is read from a directory of its own,
# with LIVE_SUITE_PROJECT_ROOT naming a project root made here.
#   cmake -DCTEST=<ctest> -DDIR=<dir of the generated include> -DWORK=<scratch dir>
#         -DGOLDEN=<tests/golden/live> -DCASE=<a case file> -P this-file
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/root/tests/cases" "${WORK}/root/tests/golden")
file(COPY "${GOLDEN}" DESTINATION "${WORK}/root/tests/golden")
set(ENV{LIVE_SUITE_PROJECT_ROOT} "${WORK}/root")
set(name golden_list_empty_added_later)

function(listed_tests out_var)
  execute_process(COMMAND ${CTEST} --test-dir ${DIR} -N RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N: status ${status}\n${out}${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

listed_tests(before)
if(before MATCHES "${name}")
  message(FATAL_ERROR "${name} is a test before its file exists:\n${before}")
endif()

file(COPY_FILE "${CASE}" "${WORK}/root/tests/cases/${name}.toml")
listed_tests(added)
if(NOT added MATCHES "Test +#[0-9]+: ${name}\n")
  message(FATAL_ERROR "${name} is no test once its file is added:\n${added}")
endif()
execute_process(COMMAND ${CTEST} --test-dir ${DIR} --output-on-failure -R "^${name}$"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "100% tests passed, 0 tests failed out of 1")
  message(FATAL_ERROR "ctest -R ${name}: status ${status}\n${out}${err}")
endif()

file(REMOVE "${WORK}/root/tests/cases/${name}.toml")
listed_tests(removed)
if(removed MATCHES "${name}")
  message(FATAL_ERROR "${name} is still a test after its file is removed:\n${removed}")
endif()
file(REMOVE_RECURSE "${WORK}")
