# live_split_debug_info(<target>): on Windows, the program's debug
# information moves to NAME.exe.debug beside it, and the debugger finds it
# through a link left in the program. Wine's loader reads every section of a
# program at each start, debug ones too: for the stand-in that is 7 MB, and
# about a third of the CPU of each start. For the programs the tests start
# hundreds of times; elsewhere it does nothing.
function(live_split_debug_info target)
  if(WIN32 AND CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
              $<TARGET_FILE:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()
