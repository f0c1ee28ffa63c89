#!/usr/bin/env bash
# Fuzzes each target in fuzz/ for SECONDS (default 60) in turn, in a build of
# its own made with clang and the fuzzer (BUILD_FUZZ_DIR, default build-fuzz),
# and prints the executions and findings of each. New inputs the fuzzer keeps
# go to the build directory, never into the checked-in corpus; a finding is
# written to BUILD_FUZZ_DIR/findings/RUN/TARGET/, RUN naming this run, so the
# counts are this run's only and earlier findings stay where they were. Ends
# with 1 when anything was found (the fuzzer stops a target at its first
# finding).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2;; esac
build="${BUILD_FUZZ_DIR:-build-fuzz}"
compiler="${LIVE_SUITE_FUZZ_CXX:-clang++-16}"

bash scripts/setup.sh fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
        -DLIVE_SUITE_FUZZ=ON -DLIVE_SUITE_SELFTESTS=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_targets

found_any=0
run_findings="$build/findings/$(date -u +%Y%m%dT%H%M%SZ)-$$"
printf '%-28s %14s %9s\n' target executions findings
while IFS= read -r target; do
  [ -n "$target" ] || continue
  corpus="$build/fuzz-corpus/$target"
  findings="$run_findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$run_findings/$target.log"
  set +e
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  set -e
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
  count=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] && [ "$count" -eq 0 ]; then count=1; fi
  printf '%-28s %14s %9s\n' "$target" "${executions:-?}" "$count"
  if [ "$count" -ne 0 ]; then
    found_any=1
    echo "  see $log and $findings/" >&2
  fi
done < "$build/fuzz/fuzz-targets.txt"
exit "$found_any"
