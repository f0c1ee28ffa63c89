#!/usr/bin/env bash
# One shard of //:live_suite: the built live-suite against the stand-in, with
# the golden files from this test's runfiles. Bazel hands the suite its
# shard, its JUnit file, its temporary directory, its premature-exit file and
# any test filter through the environment; the JUnit file is written with the
# experimental switch, as every report file is. Ends with the suite's status,
# or 1 when the premature-exit file outlived a run that ended normally.
set -euo pipefail
case "$TEST_SRCDIR" in /*) runfiles="$TEST_SRCDIR" ;; *) runfiles="$PWD/$TEST_SRCDIR" ;; esac
build_tree="$runfiles/live_suite_build"

# The stand-in is started through tool_probe.sh, which notes in $probe_dir
# that the premature-exit file exists while the cases run, and where the
# cases' homes are.
probe_dir="$(mktemp -d "$TEST_TMPDIR/tool-probe.XXXXXX")"
trap 'rm -rf "$probe_dir"' EXIT
export LIVE_SUITE_BAZEL_PROBE_DIR="$probe_dir"
export LIVE_SUITE_BAZEL_TOOL="$build_tree/stand-in/brix-stand-in"
export BRIX_BINARY="$runfiles/live_suite_bazel/tool_probe.sh"
export LIVE_SUITE_PROJECT_ROOT="$build_tree"
export LIVE_SUITE_EXPERIMENTAL_BUILD=1

status=0
"$build_tree/tests/live-suite" -X experimental || status=$?

premature="${TEST_PREMATURE_EXIT_FILE:-}"
if [[ -z "$premature" ]]; then
  echo "live-suite-bazel: TEST_PREMATURE_EXIT_FILE is not set" >&2
  exit 1
fi
seen="not seen while the cases ran"
[[ ! -e "$probe_dir/premature-exit-file-seen" ]] || seen="there while the cases ran"
if [[ -e "$premature" ]]; then
  echo "live-suite-bazel: the premature-exit file is $seen and still there after live-suite ended with status $status: $premature" >&2
  exit 1
fi
echo "live-suite-bazel: the premature-exit file is $seen and gone after live-suite ended with status $status"
if [[ -e "$probe_dir/home-elsewhere" ]]; then
  echo "live-suite-bazel: a case's home was not below TEST_TMPDIR ($TEST_TMPDIR)" >&2
  exit 1
fi
[[ ! -e "$probe_dir/home-below-test-tmpdir" ]] || echo "live-suite-bazel: the cases' homes were below TEST_TMPDIR"
exit "$status"
