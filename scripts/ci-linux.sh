#!/bin/sh
# live-suite in CI on Linux: the JUnit document goes to a file for the CI's
# test-result publisher, and the suite's status (0 all passed, 101 otherwise)
# becomes the step's status once the document is safe.
#   LIVE_SUITE   the built suite (default build/tests/live-suite)
#   BRIX_BINARY  the tool under test
export LIVE_SUITE_EXPERIMENTAL_BUILD=1
export LIVE_SUITE_TOOL_TIMEOUT=300      # seconds a single run of the tool may take
set +e
"${LIVE_SUITE:-build/tests/live-suite}" -X experimental --format junit > live-suite.xml
status=$?
set -e
echo "live-suite: status $status, JUnit in live-suite.xml"
exit $status
