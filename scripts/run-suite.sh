#!/usr/bin/env bash
# The main job: builds live-suite and the stand-in tool (with their libraries,
# nothing else) and runs live-suite against the stand-in (or against
# BRIX_BINARY when it is set). Arguments are passed to live-suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" live-suite brix-stand-in >/dev/null
export BRIX_BINARY="${BRIX_BINARY-$build/stand-in/brix-stand-in}"
exec "$build/tests/live-suite" "$@"
