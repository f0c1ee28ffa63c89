#!/usr/bin/env bash
# Builds everything and runs all of the project's own tests, tree by tree:
# Linux, Windows under Wine, then the Linux tests again under
# ThreadSanitizer and AddressSanitizer+UBSan (LIVE_SUITE_SKIP_SANITIZERS=1
# leaves those out).
#
# The trees are built one after another in the background while those
# already built are tested: during tests the builds run at the lowest CPU
# priority, so the tests get the cores whenever they ask for them and the
# builds take the rest, and no core idles while tests wait on child
# processes, Wine or the minute-long warning test.
# LIVE_SUITE_SERIAL_PHASES=1 runs every phase on its own instead.
#
# Ends with a table of the seconds each phase took: a figure to read, not a
# check (a build that overlapped tests took longer than it would alone).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
# seconds_since START: the seconds elapsed since START (a `date +%s.%N`
# reading), with a decimal point; awk is on every Debian, bc is not.
seconds_since() {
  awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", now - start }'
}
start="$(date +%s.%N)"
"$root/scripts/setup.sh" test
setup_seconds="$(seconds_since "$start")"

# The tree whose tests keep both cores busy comes last: nothing is left to
# build then, so a test phase that waits on its children would idle a core.
kinds=(native windows)
[[ "${LIVE_SUITE_SKIP_SANITIZERS:-0}" != 0 ]] || kinds+=(thread address)

work="$(mktemp -d)"
times="$work/times"
: >"$times"
background=""
# The table of phases, also after a failure: what ran until then.
print_phases() {
  local total whole
  total="$(seconds_since "$start")"
  whole="${total%.*}"; whole="${whole:-0}"
  echo
  echo "Phases in seconds (wall clock; a build overlapping the tests before it is slowed by them;"
  echo "CPU is user and system time, less sensitive to other load on the machine):"
  printf '%-9s %10s %10s %10s %10s %10s\n' tree configure build 'build CPU' test 'test CPU'
  for kind in "${kinds[@]}"; do
    printf '%-9s %10s %10s %10s %10s %10s\n' "$kind" \
      "$(awk -v k="$kind" '$1 == k && $2 == "configure" { printf "%.1f", $3 }' "$times")" \
      "$(awk -v k="$kind" '$1 == k && $2 == "build" { printf "%.1f", $3 }' "$times")" \
      "$(awk -v k="$kind" '$1 == k && $2 == "build" { printf "%.1f", $4 }' "$times")" \
      "$(awk -v k="$kind" '$1 == k && $2 == "test" { printf "%.1f", $3 }' "$times")" \
      "$(awk -v k="$kind" '$1 == k && $2 == "test" { printf "%.1f", $4 }' "$times")"
  done
  awk '$5 != 0 { printf "failed: the %s %s phase (status %s)\n", $1, $2, $5 }' "$times"
  printf 'set-up    %10.1f s\n' "$setup_seconds"
  printf 'total     %10.1f s (%d min %02d s) on %s cores, load now %s\n' "$total" $((whole / 60)) $((whole % 60)) \
    "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
}
finish() {
  local status=$?
  if [[ -n "$background" ]]; then
    kill -TERM -- "-$background" 2>/dev/null || true
    wait "$background" 2>/dev/null || true
  fi
  print_phases
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
# Each background build in a process group of its own, so it can be ended whole.
set -m

# phase KIND NAME COMMAND...: runs the command and notes its wall-clock and
# CPU seconds, and its status. The command runs in a subshell that reports
# the CPU time of its own children, so a background build reaped meanwhile is
# not counted; errexit holds inside it, and a failed phase still gets its
# line in the table.
phase() {
  local kind="$1" name="$2" begin cpu_file status
  shift 2
  cpu_file="$work/cpu.$kind.$name"
  begin="$(date +%s.%N)"
  set +e
  (
    set -e
    trap 'times >"$cpu_file"' EXIT
    "$@"
  )
  status=$?
  set -e
  echo "$kind $name $(seconds_since "$begin") $(awk '
    { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); sum += t[1] * 60 + t[2] } }
    END { printf "%.2f", sum }' "$cpu_file") $status" >>"$times"
  return "$status"
}

prepare() {
  echo "== $1: configure and build in $(tree_dir "$1")"
  phase "$1" configure tree_configure "$1"
  phase "$1" build tree_build "$1"
}

# The builds, one tree after another, in a process group of their own; each
# leaves its output in $work/KIND.log and its status in $work/KIND.status.
build_chain() {
  local kind status
  for kind in "${kinds[@]}"; do
    # Started plainly and waited for in a condition, so that errexit still
    # holds inside the build.
    (prepare "$kind") </dev/null >"$work/$kind.log" 2>&1 &
    if wait "$!"; then status=0; else status=$?; fi
    echo "$status" >"$work/$kind.status"
    ((status == 0)) || return "$status"
  done
}

# Waits until the tree is built, shows its build output, and stops the run
# when the build failed.
wait_until_built() {
  local kind="$1" status
  while [[ ! -e "$work/$kind.status" ]]; do sleep 0.5; done
  cat "$work/$kind.log"
  status="$(cat "$work/$kind.status")"
  if ((status)); then
    echo "test-all: building the $kind tree failed" >&2
    exit "$status"
  fi
}

if [[ "${LIVE_SUITE_SERIAL_PHASES:-0}" != 0 ]]; then
  for kind in "${kinds[@]}"; do
    prepare "$kind"
    echo "== $kind: tests"
    phase "$kind" test tree_test "$kind"
  done
  exit 0
fi

# Every tree is built in turn in the background while the trees already
# built are tested in the foreground. During a test phase the builds run at
# the lowest CPU priority, so the tests get the cores whenever they ask for
# them and the builds take the rest; between test phases they get the usual
# priority back where that is allowed (root), so that other work on a shared
# machine does not starve them.
build_chain &
background=$!
# Job control was only needed to start the chain in a group of its own.
set +m
for kind in "${kinds[@]}"; do
  wait_until_built "$kind"
  renice -n 19 -g "$background" >/dev/null 2>&1 || true
  echo "== $kind: tests"
  phase "$kind" test tree_test "$kind"
  renice -n 0 -g "$background" >/dev/null 2>&1 || true
done
wait "$background" || true
background=""
