#!/usr/bin/env bash
# The main job: installs what it needs (scripts/setup.sh run), builds
# live-suite and the stand-in tool (with their libraries, nothing else) and
# runs live-suite against the stand-in (or against BRIX_BINARY when it is
# set). Arguments are passed to live-suite.
# Set-up and build print one line; their output goes to a log in the build
# tree, shown when they fail: the compiler's messages, else the log's end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
build="$(tree_dir native)"
mkdir -p "$build"
log="$build/run-suite-build.log"

# A tree this script makes leaves out the project's own tests, which need
# packages the run does not; one that has them keeps them.
options=()
grep -qs '^LIVE_SUITE_SELFTESTS:BOOL=ON$' "$build/CMakeCache.txt" || options=(-DLIVE_SUITE_SELFTESTS=OFF)

echo "run-suite: set-up and build of live-suite and the stand-in in $build"
set +e
(
  set -e
  "$root/scripts/setup.sh" run
  tree_configure native "${options[@]}"
  tree_build native live-suite brix-stand-in
) </dev/null >"$log" 2>&1
status=$?
set -e
if ((status != 0)); then
  # Ninja prints "FAILED: <target>" and then the failing command's output.
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | grep -Ev '^(ninja: build stopped|\[[0-9]+/[0-9]+\] )' | head -n 200 >&2
  else
    tail -n 40 "$log" >&2
  fi
  echo "run-suite: set-up or build failed with status $status; the whole log is $log" >&2
  exit "$status"
fi
export BRIX_BINARY="${BRIX_BINARY-$build/stand-in/brix-stand-in}"
exec "$build/tests/live-suite" "$@"
