#!/usr/bin/env bash
# Builds everything and runs all of the project's own tests, tree by tree:
# Linux, Windows under Wine, then the Linux tests again under
# AddressSanitizer+UBSan and ThreadSanitizer (LIVE_SUITE_SKIP_SANITIZERS=1
# leaves those out).
#
# While one tree's tests run, the next tree is configured and built at the
# lowest CPU priority: the tests get the cores whenever they ask for them and
# the build takes the rest, so neither core idles while tests wait on child
# processes, Wine or the minute-long warning test. Once the tests are done,
# the build continues at the usual priority where that is allowed (root).
# LIVE_SUITE_SERIAL_PHASES=1 runs every phase on its own instead.
#
# Ends with a table of the seconds each phase took: a figure to read, not a
# check (a build that overlapped tests took longer than it would alone).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
start="$(date +%s.%N)"
"$root/scripts/setup.sh"
setup_seconds="$(echo "$(date +%s.%N) - $start" | bc)"

kinds=(native windows)
[[ "${LIVE_SUITE_SKIP_SANITIZERS:-0}" != 0 ]] || kinds+=(address thread)

work="$(mktemp -d)"
times="$work/times"
: >"$times"
background=""
# The table of phases, also after a failure: what ran until then.
print_phases() {
  local total whole
  total="$(echo "$(date +%s.%N) - $start" | bc)"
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
# CPU seconds. The command runs in a subshell that reports the CPU time of
# its own children, so a background build reaped meanwhile is not counted.
# Called plainly, never in a condition, so that errexit holds inside it.
phase() {
  local kind="$1" name="$2" begin cpu_file
  shift 2
  cpu_file="$work/cpu.$kind.$name"
  begin="$(date +%s.%N)"
  ( "$@"; times >"$cpu_file" )
  echo "$kind $name $(echo "$(date +%s.%N) - $begin" | bc) $(awk '
    { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); sum += t[1] * 60 + t[2] } }
    END { printf "%.2f", sum }' "$cpu_file")" >>"$times"
}

prepare() {
  echo "== $1: configure and build in $(tree_dir "$1")"
  phase "$1" configure tree_configure "$1"
  phase "$1" build tree_build "$1"
}

wait_for_background() {
  local kind="$1" status=0
  wait "$background" || status=$?
  background=""
  cat "$work/$kind.log"
  if ((status)); then
    echo "test-all: building the $kind tree failed" >&2
    exit "$status"
  fi
}

prepare "${kinds[0]}"
for ((i = 0; i < ${#kinds[@]}; i++)); do
  kind="${kinds[i]}"
  next="${kinds[i + 1]:-}"
  if [[ -n "$next" && "${LIVE_SUITE_SERIAL_PHASES:-0}" == 0 ]]; then
    (
      renice -n 19 -p "$BASHPID" >/dev/null
      prepare "$next"
    ) </dev/null >"$work/$next.log" 2>&1 &
    background=$!
  fi
  echo "== $kind: tests"
  phase "$kind" test tree_test "$kind"
  if [[ -n "$next" ]]; then
    if [[ -n "$background" ]]; then
      # The tests are done: the build gets the usual priority back, so that it
      # is not starved by other work on a shared machine (only root may lower
      # a niceness; elsewhere it keeps the lowest, which costs nothing when
      # the machine is otherwise idle).
      renice -n 0 -g "$background" >/dev/null 2>&1 || true
      wait_for_background "$next"
    else
      prepare "$next"
    fi
  fi
done
