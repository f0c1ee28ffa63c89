#!/usr/bin/env bash
# Builds the project with sanitizers and runs its Linux tests and live-suite
# against the stand-in under each; any sanitizer report fails the run.
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, into build-asan/
#   thread   ThreadSanitizer, into build-tsan/
# Usage: test-sanitizers.sh [address|thread]...   (default: both)
# Left out: the minute-long slow-warning test (label "slow") and the tmux
# colour test; both run in the plain build and add nothing here but time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

# Every report ends the process with a failure, so the test that saw it fails.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"

run_one() {
  local kind="$1" build
  case "$kind" in
    address) build="${BUILD_ASAN_DIR:-$root/build-asan}" ;;
    thread) build="${BUILD_TSAN_DIR:-$root/build-tsan}" ;;
    *) echo "test-sanitizers: unknown sanitizer '$kind' (address or thread)" >&2; exit 2 ;;
  esac
  echo "== $kind sanitizer: $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ -DLIVE_SUITE_SANITIZE="$kind" >/dev/null
  cmake --build "$build" -j "${LIVE_SUITE_BUILD_JOBS:-$(nproc)}"
  (cd "$build" && ctest --output-on-failure --timeout 600 -j "$(nproc)" -LE slow -E '^ColourTerminal')

  # The suite against the stand-in: all fourteen pass, nothing reported.
  local tmp
  tmp="$(mktemp -d)"
  if ! TMPDIR="$tmp" BRIX_BINARY="$build/stand-in/brix-stand-in" "$build/tests/live-suite" >"$tmp.out" 2>&1; then
    cat "$tmp.out"
    echo "test-sanitizers: live-suite against the stand-in failed under the $kind sanitizer" >&2
    rm -rf "$tmp" "$tmp.out"
    exit 1
  fi
  grep -q '^test result: ok\. 14 passed; 0 failed;' "$tmp.out" || {
    cat "$tmp.out"; echo "test-sanitizers: expected 14 passed" >&2; rm -rf "$tmp" "$tmp.out"; exit 1; }
  [[ -z "$(ls -A "$tmp")" ]] || {
    ls -A "$tmp"; echo "test-sanitizers: live-suite left files in its temporary directory" >&2
    rm -rf "$tmp" "$tmp.out"; exit 1; }
  rm -rf "$tmp" "$tmp.out"
  echo "== $kind sanitizer: live-suite against the stand-in: 14 passed"
}

kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
for kind in "${kinds[@]}"; do
  run_one "$kind"
done
