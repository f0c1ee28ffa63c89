#!/usr/bin/env bash
# Builds everything and runs all of the project's own tests, tree by tree:
# Linux, then the Linux suite in three shards under Bazel
# (integrations/bazel/check.sh; LIVE_SUITE_SKIP_BAZEL=1 leaves it out),
# Windows under Wine, then the release archives (scripts/package-check.sh:
# both archives run as a user would, and made again from a clone in another
# directory to the same bytes), then the Linux tests again under
# ThreadSanitizer and AddressSanitizer+UBSan (LIVE_SUITE_SKIP_SANITIZERS=1
# leaves those out).
# Ends with a table of the seconds each phase took, also after a failure: a
# figure to read, not a check.
#
# The sequence: set-up; then for each tree, configure and build it, and test
# it. While one tree is tested the next is built in the background at the
# lowest CPU priority, so the tests get the cores whenever they ask for them
# and no core idles while tests wait on child processes or Wine.
# LIVE_SUITE_SERIAL_PHASES=1 runs every phase on its own instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"

# seconds_since START: the seconds elapsed since START (a `date +%s.%N`
# reading), with a decimal point; awk is on every Debian, bc is not.
seconds_since() {
  awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", now - start }'
}
# children_ticks VARIABLE: sets VARIABLE to the CPU time (user and system,
# in clock ticks) of the children this shell has waited for. Read without a
# subshell, which would be another process.
children_ticks() {
  local fields
  read -r -a fields <"/proc/$BASHPID/stat"
  printf -v "$1" '%s' $((fields[15] + fields[16]))
}
hertz="$(getconf CLK_TCK)"

bazel=1
[[ "${LIVE_SUITE_SKIP_BAZEL:-0}" == 0 ]] || bazel=0

start="$(date +%s.%N)"
"$root/scripts/setup.sh" test
((bazel == 0)) || "$root/scripts/setup.sh" bazel
setup_seconds="$(seconds_since "$start")"

# The tree whose tests keep both cores busy comes last: nothing is left to
# build then, so a test phase that waits on its children would idle a core.
kinds=(native windows package)
[[ "${LIVE_SUITE_SKIP_SANITIZERS:-0}" != 0 ]] || kinds+=(thread address)

work="$(mktemp -d)"
times="$work/times"
: >"$times"

# phase KIND NAME COMMAND...: runs the command in a subshell and notes its
# wall-clock and CPU seconds and its status as a line of the table; returns
# its status.
phase() {
  local kind="$1" name="$2" begin ticks_before ticks_after status
  shift 2
  begin="$(date +%s.%N)"
  children_ticks ticks_before
  # Not in a condition, where errexit would be off inside the subshell too.
  set +e
  ( set -e; "$@" )
  status=$?
  set -e
  children_ticks ticks_after
  echo "$kind $name $(seconds_since "$begin") $(awk -v ticks=$((ticks_after - ticks_before)) -v hz="$hertz" \
    'BEGIN { printf "%.2f", ticks / hz }') $status" >>"$times"
  return "$status"
}

prepare() {
  echo "== $1: configure and build in $(tree_dir "$1")"
  phase "$1" configure tree_configure "$1"
  phase "$1" build tree_build "$1"
}

# A tree being built in the background: its process id, kind and log.
building="" building_kind=""
build_in_background() {
  building_kind="$1"
  # A process group of its own (job control), so that it can be ended whole.
  set -m
  (renice -n 19 -p "$BASHPID" >/dev/null; prepare "$1") </dev/null >"$work/$1.log" 2>&1 &
  building=$!
  set +m
}
# Waits for the background build, shows its output, and ends the run with
# its status when it failed.
wait_for_build() {
  local status=0
  wait "$building" || status=$?
  building=""
  cat "$work/$building_kind.log"
  if ((status)); then
    echo "test-all: building the $building_kind tree failed (status $status)" >&2
    exit "$status"
  fi
}

print_phases() {
  local total whole
  total="$(seconds_since "$start")"
  whole="${total%.*}"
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
  # Bazel's server runs the shards and is no child of this script: its CPU
  # time is not in the table, check.sh prints it.
  awk '$1 == "bazel" { printf "%-9s %10s %10s %10s %10.1f %10.1f\n", "bazel", "", "", "", $3, $4 }' "$times"
  awk '$5 != 0 { printf "failed: the %s %s phase (status %s)\n", $1, $2, $5 }' "$times"
  printf 'set-up    %10.1f s\n' "$setup_seconds"
  printf 'total     %10.1f s (%d min %02d s) on %s cores, load now %s\n' "$total" $((whole / 60)) $((whole % 60)) \
    "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
}
finish() {
  local status=$?
  if [[ -n "$building" ]]; then
    kill -TERM -- "-$building" 2>/dev/null || true
    wait "$building" 2>/dev/null || true
  fi
  print_phases
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

# After the native tree's tests: the suite that tree built, under Bazel.
test_tree() {
  echo "== $1: tests"
  phase "$1" test tree_test "$1"
  if [[ "$1" == native ]] && ((bazel)); then
    echo "== native: live-suite in three shards under Bazel"
    phase bazel test "$root/integrations/bazel/check.sh"
  fi
}

if [[ "${LIVE_SUITE_SERIAL_PHASES:-0}" != 0 ]]; then
  for kind in "${kinds[@]}"; do
    prepare "$kind"
    test_tree "$kind"
  done
  exit 0
fi

# The first tree is built in the foreground, its output shown as it comes.
prepare "${kinds[0]}"
for ((i = 0; i < ${#kinds[@]}; i++)); do
  kind="${kinds[i]}"
  ((i == 0)) || wait_for_build
  ((i + 1 == ${#kinds[@]})) || build_in_background "${kinds[i + 1]}"
  test_tree "$kind"
done
