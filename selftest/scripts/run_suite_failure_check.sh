#!/usr/bin/env bash
# scripts/run-suite.sh on a build that fails: in a scratch build tree, with a
# compiler that compiles CMake's own probes but fails on the project's code
# with a message of its own. The script must show that message and the log's
# path on standard error, end with a non-zero status, and run no case.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cat >"$scratch/failing-c++" <<SCRIPT
#!/bin/sh
for argument in "\$@"; do
  if [ "\$argument" = "-I$root" ]; then
    echo "runner/broken.cpp:1:1: error: deliberately broken build" >&2
    exit 1
  fi
done
exec g++ "\$@"
SCRIPT
chmod +x "$scratch/failing-c++"

failed=0
expect() { # expect LABEL CONDITION...
  local label="$1"
  shift
  if "$@"; then echo "ok    $label"; else echo "FAIL  $label"; failed=1; fi
}

set +e
env -u CMAKE_CXX_COMPILER_LAUNCHER CXX="$scratch/failing-c++" BUILD_DIR="$scratch/build" \
  "$root/scripts/run-suite.sh" >"$scratch/out" 2>"$scratch/err"
status=$?
set -e
echo "status $status"; echo "-- stdout"; cat "$scratch/out"; echo "-- stderr"; cat "$scratch/err"; echo "--"

expect "ends with a non-zero status" test "$status" -ne 0
expect "prints one line for set-up and building" \
  test "$(cat "$scratch/out")" = "run-suite: set-up and build of live-suite and the stand-in in $scratch/build"
expect "shows the compiler's message" grep -qF "runner/broken.cpp:1:1: error: deliberately broken build" "$scratch/err"
expect "names the failed build, its status and its log" \
  grep -qxF "run-suite: set-up or build failed with status $status; the whole log is $scratch/build/run-suite-build.log" \
  "$scratch/err"
expect "the log is there" test -s "$scratch/build/run-suite-build.log"
exit "$failed"
