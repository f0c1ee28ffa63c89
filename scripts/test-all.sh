#!/usr/bin/env bash
# Builds everything and runs all of the project's own tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"

# The Windows build: cross-compiled with MinGW-w64 and run under Wine.
"$root/scripts/test-windows.sh"
