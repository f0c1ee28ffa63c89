# How the project's own test programs are compiled. Their compile time is
# most of every build: the same test framework, JSON and standard templates
# instantiated, optimised and described for the debugger again in each file.
#
#   live_test_program(<target>)
#
# - Unity build: the target's sources are compiled a few at a time as one
#   file, so what they share is generated once per batch. Names at file scope
#   (in anonymous namespaces too) must therefore differ between the files of
#   one program.
# - Line tables only (-g1) in RelWithDebInfo: enough for backtraces and
#   sanitizer reports, and the generated code is the same as with full debug
#   information. LIVE_SUITE_TEST_DEBUG_INFO=-g gives the full information back.
# The code the tests check (the libraries and the programs they start) is
# built as always.
set(LIVE_SUITE_TEST_DEBUG_INFO "-g1" CACHE STRING
    "Debug information of the test programs in RelWithDebInfo builds (-g1 or -g)")

function(live_test_program target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${LIVE_SUITE_TEST_DEBUG_INFO}>)
endfunction()
