# Fails when PROGRAM links the C++ runtime's thread-exit destructor
# registration. With MinGW's threads a thread-local object with a destructor
# can be destroyed after the thread's own storage was freed, which crashed
# live-suite.exe now and then as a case thread ended; the shipped programs
# keep their thread-local state trivially destructible.
#   cmake -DNM=<nm> -DPROGRAM=<exe> -P check-no-thread-exit-destructors.cmake
execute_process(COMMAND "${NM}" "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE symbols
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${PROGRAM} failed (${status}): ${errors}")
endif()
if(symbols MATCHES "__cxa_thread_atexit")
  message(FATAL_ERROR "${PROGRAM} registers a thread-local destructor (__cxa_thread_atexit is linked): "
                      "hold that thread-local state through a plain pointer or a trivially "
                      "destructible type")
endif()
message(STATUS "${PROGRAM}: no thread-local destructors")
