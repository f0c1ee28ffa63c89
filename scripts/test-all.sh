#!/usr/bin/env bash
# Builds everything and runs all of the project's own tests: Linux, Windows
# under Wine, then the Linux tests again under the sanitizers
# (LIVE_SUITE_SKIP_SANITIZERS=1 leaves those out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"

# The Windows build: cross-compiled with MinGW-w64 and run under Wine.
"$root/scripts/test-windows.sh"

# AddressSanitizer+UndefinedBehaviorSanitizer and ThreadSanitizer builds.
if [[ "${LIVE_SUITE_SKIP_SANITIZERS:-0}" == 0 ]]; then
  "$root/scripts/test-sanitizers.sh"
fi
