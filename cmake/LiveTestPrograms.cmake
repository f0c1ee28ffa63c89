# How the project's own test programs are compiled. Their compile time is
# most of every build: the same test framework, JSON and standard templates
# instantiated, optimised and described for the debugger again in each file.
#
#   live_test_program(<target>)
#
# - Like every target, in unity batches (see the top CMakeLists.txt); a test
#   file whose helpers would clash takes a namespace of its own.
# - In RelWithDebInfo, light optimisation and line tables only (-O1 -g1):
#   enough for backtraces and sanitizer reports, and the warnings that need
#   data-flow analysis still run. The code the tests check (the libraries and
#   the programs they start) is built as always.
#   -DLIVE_SUITE_TEST_PROGRAM_FLAGS="-O2 -g" gives the usual flags back.
set(LIVE_SUITE_TEST_PROGRAM_FLAGS "-O1 -g1" CACHE STRING
    "Optimisation and debug information of the test programs in RelWithDebInfo builds")
separate_arguments(live_test_program_flags UNIX_COMMAND "${LIVE_SUITE_TEST_PROGRAM_FLAGS}")

function(live_test_program target)
  if(NOT LIVE_SUITE_SANITIZE)
    # A sanitizer build sets one level for all of its code.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${live_test_program_flags}>)
  endif()
endfunction()
