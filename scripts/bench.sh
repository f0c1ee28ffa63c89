#!/usr/bin/env bash
# Benchmarks (bench/README.md): builds in release mode into build-bench/ (and
# build-bench-win/ for P3) and prints each figure beside its target.
#
#   scripts/bench.sh [p1] [startup] [p2] [p3] [cases]     (no argument: all five)
#
# BENCH_PAIRS sets the number of alternating pairs (default 15; the whole runs
# of the cases figure take BENCH_CASES_PAIRS, default 5);
# BENCH_THREADS the worker threads of both sides of P1 and P3 (default nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
build_win="${BENCH_BUILD_WIN_DIR:-$root/build-bench-win}"
pairs="${BENCH_PAIRS:-15}"
threads="${BENCH_THREADS:-$(nproc)}"
figures=("$@")
((${#figures[@]})) || figures=(p1 startup p2 p3 cases)
for figure in "${figures[@]}"; do
  case "$figure" in
    p1|startup|p2|p3|cases) ;;
    *) echo "bench.sh: unknown figure '$figure' (p1, startup, p2, p3, cases)" >&2; exit 2 ;;
  esac
done
wants() { [[ " ${figures[*]} " == *" $1 "* ]]; }

"$root/scripts/setup.sh" test
# -O2 as the normal build has it (g++ 12 at -O3 raises a false -Wrestrict).
release=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g -DNDEBUG"
         -DLIVE_SUITE_SELFTESTS=OFF -DLIVE_SUITE_BENCH=ON)
linux_targets=(live-suite brix-stand-in bench-compare bench-trivial bench-baseline bench-drain bench-flood)

if wants p1 || wants startup || wants p2 || wants cases; then
  cmake -S "$root" -B "$build" "${release[@]}" >/dev/null
  cmake --build "$build" -j 2 --target "${linux_targets[@]}" >/dev/null
fi
if wants p3; then
  cmake -S "$root" -B "$build_win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    "${release[@]}" >/dev/null
  cmake --build "$build_win" -j 2 --target live-suite brix-stand-in bench-compare bench-baseline >/dev/null
fi

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
     "$(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg); $pairs pairs, $threads threads"
compare="$build/bench/bench-compare"
suite="$build/tests/live-suite"
stand_in="$build/stand-in/brix-stand-in"

# The baseline mirrors the suite's cases row by row: measured against a suite
# with other cases, the ratio would mean nothing.
same_cases() { # SUITE_LISTING BASELINE_LISTING
  if [[ "$1" != "$2" ]]; then
    echo "bench: bench/baseline_cases.h does not mirror the suite's cases; make its rows those of" \
         "live-suite --list (< suite, > baseline):" >&2
    diff <(echo "$1") <(echo "$2") >&2
    exit 1
  fi
}

if wants p1; then
  same_cases "$("$suite" --list | grep ': test$')" "$("$build/bench/bench-baseline" --cases)"
  BRIX_BINARY="$stand_in" "$compare" "P1 suite / baseline" 1.10 "$pairs" \
    -- "$suite" --test-threads "$threads" \
    -- "$build/bench/bench-baseline" "$stand_in" "$root" "$threads"
fi
if wants startup; then
  # Each side takes milliseconds: ten times the pairs cost little and steady the median.
  "$compare" "start-up --list / trivial" 1.30 $((pairs * 10)) -- "$suite" --list -- "$build/bench/bench-trivial"
fi
if wants p2; then
  flood="$build/bench/bench-flood"
  mib=256
  BENCH_FLOOD_MIB=$mib BRIX_BINARY="$flood" "$compare" "P2 capture suite / drain" 1.05 "$pairs" \
    --memory $((2 * mib * 1024 * 1024)) 1.25 \
    -- "$suite" --exact golden_list_psyches_empty \
    -- "$build/bench/bench-drain" "$flood" live list-psyches
fi
if wants p3; then
  export WINEPREFIX="$build_win/wineprefix" WINEDEBUG=-all
  wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p </dev/null >/dev/null 2>&1
  trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  windows() { echo "Z:${1//\//\\}"; }
  win_stand_in="$(windows "$build_win/stand-in/brix-stand-in.exe")"
  same_cases "$("$wine" "$build_win/tests/live-suite.exe" --list </dev/null | tr -d '\r' | grep ': test$')" \
             "$("$wine" "$build_win/bench/bench-baseline.exe" --cases </dev/null | tr -d '\r')"
  BRIX_BINARY="$win_stand_in" "$wine" "$build_win/bench/bench-compare.exe" "P3 Wine suite / baseline" 1.10 "$pairs" \
    -- "$(windows "$build_win/tests/live-suite.exe")" --test-threads "$threads" \
    -- "$(windows "$build_win/bench/bench-baseline.exe")" "$win_stand_in" "$(windows "$root")" "$threads" \
    </dev/null 2>&1 | tr -d '\r'
fi
if wants cases; then
  # Generated case files (scripts/generate-case-files.sh) on two cores: the
  # load and listing time, the peak memory of a listing, and a whole run
  # against the baseline making the same number of cases.
  two_cores=(taskset -c 0,1)
  generated="$build/case-files"
  median_ms() { # RUNS COMMAND...
    local runs=$1 r start end times=()
    shift
    for ((r = 0; r < runs; r++)); do
      start=$(date +%s%N)
      "$@" >/dev/null
      end=$(date +%s%N)
      times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
  }
  peak_kib() { # COMMAND...
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
  }
  for count in 0 1000 10000; do
    "$root/scripts/generate-case-files.sh" "$generated" "$count"
    export LIVE_SUITE_PROJECT_ROOT="$generated"
    listed=$("$suite" --list | grep -c ': test$')
    echo "cases $count files: --list median $(median_ms 11 "${two_cores[@]}" "$suite" --list) ms" \
         "(target <= 1000 ms at 10000), peak $(peak_kib "$suite" --list) KiB, $listed cases listed"
    if ((count > 0)); then
      BENCH_BASELINE_RUNS=$listed BRIX_BINARY="$stand_in" "${two_cores[@]}" "$compare" \
        "cases $count files whole run / baseline" 1.10 "${BENCH_CASES_PAIRS:-5}" \
        -- "$suite" --test-threads 2 \
        -- "$build/bench/bench-baseline" "$stand_in" "$generated" 2
    fi
    unset LIVE_SUITE_PROJECT_ROOT
  done
fi
