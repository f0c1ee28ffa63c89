#!/usr/bin/env bash
# Builds everything and runs all of the project's own tests: Linux, Windows
# under Wine, then the Linux tests again under the sanitizers
# (LIVE_SUITE_SKIP_SANITIZERS=1 leaves those out). Ends with a table of the
# seconds each phase took: a figure to read, not a check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

phases=()
started=$SECONDS
phase() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  phases+=("$(printf '%-34s %6d s' "$name" $((SECONDS - start)))")
}
print_phases() {
  echo
  echo "phase                               seconds"
  local line
  for line in "${phases[@]}"; do echo "$line"; done
  printf '%-34s %6d s\n' "total" $((SECONDS - started))
}
trap print_phases EXIT

phase "set-up (packages)" "$root/scripts/setup.sh"
phase "native: configure and build" "$root/scripts/build.sh"
phase "native: test" bash -c 'cd "$1" && ctest --output-on-failure --timeout 600 -j "$(nproc)"' _ "$build"

# The Windows build: cross-compiled with MinGW-w64 and run under Wine.
phase "windows: configure and build" "$root/scripts/build-windows.sh"
phase "windows: test (Wine)" "$root/scripts/test-windows.sh"

# AddressSanitizer+UndefinedBehaviorSanitizer and ThreadSanitizer builds.
if [[ "${LIVE_SUITE_SKIP_SANITIZERS:-0}" == 0 ]]; then
  phase "address sanitizer: build and test" "$root/scripts/test-sanitizers.sh" address
  phase "thread sanitizer: build and test" "$root/scripts/test-sanitizers.sh" thread
fi
