#!/bin/sh
# live-suite in CI on Linux: the human report goes to the job's log, and the
# JUnit document to live-suite.xml for the CI's test-result publisher, written
# whole even when the job is cut short. The suite's status (0 all passed, 101
# otherwise) becomes the step's status.
#   LIVE_SUITE   the suite (default live-suite beside this folder, as the release
#                archive holds it; else build/tests/live-suite)
#   BRIX_BINARY  the tool under test
#   LIVE_SUITE_PROJECT_ROOT  where the golden files are (tests/golden/live below
#                it), for a suite without them beside it
# Arguments go to the suite: filters, or --shard INDEX/TOTAL for one job of a
# matrix.
export LIVE_SUITE_EXPERIMENTAL_BUILD=1
export LIVE_SUITE_TOOL_TIMEOUT=300      # seconds a single run of the tool may take
export LIVE_SUITE_JUNIT_FILE=live-suite.xml
suite="$(dirname "$0")/../live-suite"
[ -x "$suite" ] || suite=build/tests/live-suite
set +e
"${LIVE_SUITE:-$suite}" -X experimental "$@"
status=$?
set -e
echo "live-suite: status $status, JUnit in live-suite.xml"
exit $status
