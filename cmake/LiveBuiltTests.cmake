# A tree registers the tests of what it built: one made for a few targets
# (scripts/run-suite.sh builds only the suite and the stand-in) lists no test
# whose program or inputs are missing, instead of tests that can only fail.
# Each test below is added when CTest starts, by a small include file, and
# only when the files of the targets it needs exist.

# live_test_when_built(NAME <name> COMMAND <program or target> <argument>...
#                      [NEEDS <target>...] [PROPERTIES <property> <value>...])
# A target as the program is needed too. Values must not hold semicolons.
function(live_test_when_built)
  cmake_parse_arguments(ARG "" "NAME" "COMMAND;NEEDS;PROPERTIES" ${ARGN})
  list(POP_FRONT ARG_COMMAND program)
  set(needs ${ARG_NEEDS})
  if(TARGET ${program})
    list(APPEND needs ${program})
    set(program "$<TARGET_FILE:${program}>")
  endif()
  set(condition)
  foreach(target IN LISTS needs)
    list(APPEND condition "EXISTS [==[$<TARGET_FILE:${target}>]==]")
  endforeach()
  if(NOT condition)
    message(FATAL_ERROR "live_test_when_built(${ARG_NAME}): it needs no target; use add_test")
  endif()
  list(JOIN condition " AND " condition)
  set(text "if(${condition})\n  add_test([==[${ARG_NAME}]==] [==[${program}]==]")
  foreach(argument IN LISTS ARG_COMMAND)
    string(APPEND text " [==[${argument}]==]")
  endforeach()
  string(APPEND text ")\n")
  if(ARG_PROPERTIES)
    string(APPEND text "  set_tests_properties([==[${ARG_NAME}]==] PROPERTIES")
    foreach(item IN LISTS ARG_PROPERTIES)
      string(APPEND text " [==[${item}]==]")
    endforeach()
    string(APPEND text ")\n")
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/built-tests/${ARG_NAME}.cmake")
  file(GENERATE OUTPUT "${file}" CONTENT "${text}endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# live_gtest_when_built(<target> <gtest_discover_tests arguments>...): the
# target's GoogleTest tests once it is built, and none before (where
# gtest_discover_tests alone registers one test that fails).
function(live_gtest_when_built target)
  get_property(before DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  gtest_discover_tests(${target} ${ARGN})
  get_property(after DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(LENGTH before kept)
  list(SUBLIST after ${kept} -1 added)
  list(SUBLIST after 0 ${kept} files)
  foreach(include IN LISTS added)
    # The discovered tests, written after each build beside the include file.
    string(REGEX REPLACE "_include\\.cmake$" "_tests.cmake" tests "${include}")
    if(tests STREQUAL include)
      message(FATAL_ERROR "live_gtest_when_built: unexpected include file ${include}")
    endif()
    set(own "${CMAKE_CURRENT_BINARY_DIR}/built-tests/${target}.cmake")
    file(WRITE "${own}" "if(EXISTS [==[${tests}]==])\n  include([==[${tests}]==])\nendif()\n")
    list(APPEND files "${own}")
  endforeach()
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES "${files}")
endfunction()
