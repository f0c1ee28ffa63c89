@echo off
rem live-suite in CI on Windows (cmd): the human report goes to the job's log,
rem and the JUnit document to live-suite.xml for the CI's test-result
rem publisher, written whole even when the job is cut short. The suite's status
rem (0 all passed, 101 otherwise) becomes the step's status.
rem   LIVE_SUITE   the suite (default live-suite.exe beside this folder, as the
rem                release archive holds it; else build-win\tests\live-suite.exe)
rem   BRIX_BINARY  the tool under test, with its extension
rem   LIVE_SUITE_PROJECT_ROOT  where the golden files are (tests\golden\live
rem                below it), for a suite without them beside it
rem Arguments go to the suite: filters, or --shard INDEX/TOTAL for one job of
rem a matrix.
setlocal
set LIVE_SUITE_EXPERIMENTAL_BUILD=1
rem Seconds a single run of the tool may take.
set LIVE_SUITE_TOOL_TIMEOUT=300
set LIVE_SUITE_JUNIT_FILE=live-suite.xml
if not defined LIVE_SUITE if exist "%~dp0..\live-suite.exe" set "LIVE_SUITE=%~dp0..\live-suite.exe"
if not defined LIVE_SUITE set LIVE_SUITE=build-win\tests\live-suite.exe
"%LIVE_SUITE%" -X experimental %*
set status=%ERRORLEVEL%
echo live-suite: status %status%, JUnit in live-suite.xml
exit /b %status%
