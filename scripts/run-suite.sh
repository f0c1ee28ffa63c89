#!/usr/bin/env bash
# The main job: builds everything and runs live-suite against the bundled
# stand-in tool (or against BRIX_BINARY when it is set). Arguments are passed
# to live-suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
export BRIX_BINARY="${BRIX_BINARY-$build/stand-in/brix-stand-in}"
exec "$build/tests/live-suite" "$@"
