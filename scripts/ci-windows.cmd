@echo off
rem live-suite in CI on Windows (cmd): the JUnit document goes to a file for
rem the CI's test-result publisher, and the suite's status (0 all passed, 101
rem otherwise) becomes the step's status once the document is safe.
rem   LIVE_SUITE   the built suite (default build\tests\live-suite.exe)
rem   BRIX_BINARY  the tool under test, with its extension
setlocal
set LIVE_SUITE_EXPERIMENTAL_BUILD=1
rem Seconds a single run of the tool may take.
set LIVE_SUITE_TOOL_TIMEOUT=300
if not defined LIVE_SUITE set LIVE_SUITE=build\tests\live-suite.exe
"%LIVE_SUITE%" -X experimental --format junit > live-suite.xml
set status=%ERRORLEVEL%
echo live-suite: status %status%, JUnit in live-suite.xml
exit /b %status%
