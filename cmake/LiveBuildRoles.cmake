# How every target is compiled and linked, decided here alone: by the tree
# being built and by the target's role. docs/development.md has the table,
# and the measurements behind each choice.
#
# The tree, `live_tree`:
#   native   g++ on Linux
#   windows  the MinGW-w64 cross build, run under Wine
#   address  AddressSanitizer with UndefinedBehaviorSanitizer (LIVE_SUITE_SANITIZE=address)
#   thread   ThreadSanitizer (LIVE_SUITE_SANITIZE=thread)
#   fuzz     clang with the fuzzer, AddressSanitizer and UBSan (LIVE_SUITE_FUZZ=ON)
# A sanitizer or fuzz tree instruments all of its code, libraries included;
# every report is fatal, so a test that triggers one fails.
#
#   live_role(<target> shipped|equipment|test [SINGLE_THREADED])
#
#   shipped    what users run (live-suite and its seam build): the build
#              type's flags; on Windows a long-path manifest and the debug
#              information beside the program; linked statically where the
#              tree has no sanitizer runtime.
#   equipment  programs the tests start thousands of times (the stand-in,
#              test children): compiled like the tests, the debug information
#              beside the program on Windows, linked statically where it
#              carries no sanitizer runtime. SINGLE_THREADED: the thread tree
#              builds it without ThreadSanitizer, which has nothing to check
#              in a program of one thread and would make each start dear.
#   test       the project's own test programs, the fuzz replays and the test
#              framework built from source: light optimisation and line
#              tables (LIVE_SUITE_TEST_PROGRAM_FLAGS) in RelWithDebInfo,
#              except in a sanitizer tree, which sets one level for all code.
# Libraries keep the tree's flags: they are the code the tests check.

if(LIVE_SUITE_FUZZ)
  set(live_tree fuzz)
elseif(LIVE_SUITE_SANITIZE)
  set(live_tree "${LIVE_SUITE_SANITIZE}")
elseif(WIN32)
  set(live_tree windows)
else()
  set(live_tree native)
endif()

# Our own code builds warning-free; third-party headers come in as SYSTEM.
add_library(live_warnings INTERFACE)
target_compile_options(live_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
# Source locations in failure reports name files relative to the project root.
target_compile_options(live_warnings INTERFACE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

# Release archives (LiveSuitePackage.cmake) are the same bytes wherever they
# were built: paths in the binaries (file names of assertions) relative to
# the tree, the build tree last as it lies inside the source tree in the usual
# layout and the last matching map wins; no symbols, and on Windows no link
# time stamp.
if(LIVE_SUITE_RELEASE)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
  add_link_options(-s)
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()

# Debug information without the locations of variables through optimised
# code: the same code, compiled faster. Types, functions, lines and
# backtraces stay; a debugger shows more variables as optimised out.
option(LIVE_SUITE_TRACK_VARIABLES "Track variable locations in optimised code's debug information" OFF)
if(NOT LIVE_SUITE_TRACK_VARIABLES AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-fno-var-tracking>)
endif()

set(live_sanitize_flags "")
if(live_tree STREQUAL "address" OR live_tree STREQUAL "thread")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR WIN32)
    message(FATAL_ERROR "LIVE_SUITE_SANITIZE needs g++ on Linux")
  endif()
  if(live_tree STREQUAL "address")
    set(live_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
    # Unoptimised, so every memory access stays instrumented; line tables are
    # enough for the reports.
    set(live_tree_level -O0 -g1)
  else()
    set(live_sanitize_flags -fsanitize=thread)
    # The level ThreadSanitizer is made for.
    set(live_tree_level -O1 -g1)
  endif()
  add_compile_options(${live_sanitize_flags} -fno-omit-frame-pointer)
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:${live_tree_level}>")
  add_link_options(${live_sanitize_flags})
  if(live_tree STREQUAL "address")
    # The runtimes linked in, and programs at a fixed address: no shared
    # runtime to relocate at each start, nor the relocations of the
    # instrumented globals of a position-independent program.
    add_link_options(-static-libasan -static-libubsan -no-pie)
  endif()
  # The instrumentation makes g++ 12 see uninitialised values in <regex> and
  # <functional> that are not there; not about our code.
  target_compile_options(live_warnings INTERFACE -Wno-maybe-uninitialized)
  if(live_tree STREQUAL "thread")
    # ...nor that the standard library's fences are not instrumented.
    target_compile_options(live_warnings INTERFACE -Wno-tsan)
  endif()
elseif(LIVE_SUITE_SANITIZE)
  message(FATAL_ERROR "LIVE_SUITE_SANITIZE must be address or thread, not '${LIVE_SUITE_SANITIZE}'")
elseif(live_tree STREQUAL "fuzz")
  set(live_sanitize_flags -fsanitize=address,undefined)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(${live_sanitize_flags})
endif()

set(LIVE_SUITE_TEST_PROGRAM_FLAGS "-O1 -g1" CACHE STRING
    "Optimisation and debug information of the test programs in RelWithDebInfo builds")
separate_arguments(live_test_program_flags UNIX_COMMAND "${LIVE_SUITE_TEST_PROGRAM_FLAGS}")

function(live_role target role)
  cmake_parse_arguments(ARG "SINGLE_THREADED" "" "" ${ARGN})
  if(NOT role MATCHES "^(shipped|equipment|test)$")
    message(FATAL_ERROR "live_role(${target}): unknown role '${role}' (shipped, equipment or test)")
  endif()

  if(role STREQUAL "equipment" AND ARG_SINGLE_THREADED AND live_tree STREQUAL "thread")
    set(runtime_free ON)
    _live_remove_sanitizer(${target})
  elseif(live_tree STREQUAL "native")
    set(runtime_free ON)
  else()
    set(runtime_free OFF)
  endif()

  if(NOT role STREQUAL "shipped" AND NOT live_tree MATCHES "^(address|thread)$")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${live_test_program_flags}>)
  endif()
  if(role STREQUAL "test")
    return()
  endif()

  # A program started at every case, or thousands of times by the tests:
  # without the dynamic loader a start is far cheaper.
  if(runtime_free)
    target_link_options(${target} PRIVATE -static)
  endif()
  if(role STREQUAL "shipped" AND WIN32)
    # Declared long-path aware, so that a tool, sandbox or golden path beyond
    # MAX_PATH works where the system allows it.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/long-paths.rc)
  endif()
  if(WIN32 AND CMAKE_OBJCOPY AND NOT LIVE_SUITE_RELEASE)
    # Wine's loader reads every section of a program at each start, debug
    # ones too; the debugger finds them beside it through a debug link.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
              $<TARGET_FILE:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()

function(_live_remove_sanitizer target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(REMOVE_ITEM options ${live_sanitize_flags})
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
