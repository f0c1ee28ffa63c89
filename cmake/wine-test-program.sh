#!/usr/bin/env bash
# Runs one of our Windows test programs under Wine for CTest, and says why
# when it ends without having written anything: otherwise a program that
# cannot start under Wine fails with an empty log.
#   wine-test-program.sh EMULATOR... -- PROGRAM [ARGUMENTS...]
# Every test program prints its framework's banner first, so one that wrote
# nothing ran no test: it is started once more, with Wine's error messages
# on, and that start decides the status. Standard output and standard error
# are shown when the program ends (also when CTest's time limit ends it).
set -uo pipefail
emulator=()
while (($#)) && [[ "$1" != "--" ]]; do emulator+=("$1"); shift; done
if ((${#emulator[@]} == 0 || $# < 2)); then
  echo "usage: wine-test-program.sh EMULATOR... -- PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
shift
program="$1"
name="$(basename "$program")"
work="$(mktemp -d)"
child=""
show() { cat "$work/out"; cat "$work/err" >&2; }
ended_by() { # ended_by SIGNAL: CTest's time limit or an interrupt
  [[ -n "$child" ]] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
  show
  echo "wine-test-program: $name was ended by $1" >&2
  rm -rf "$work"
  exit 128
}
trap 'ended_by SIGTERM' TERM
trap 'ended_by SIGINT' INT
trap 'rm -rf "$work"' EXIT

# start [VARIABLE=VALUE...]: runs the program once; sets $status.
start() {
  : >"$work/out"; : >"$work/err"
  env "$@" "${emulator[@]}" "${program_and_arguments[@]}" >"$work/out" 2>"$work/err" </dev/null &
  child=$!
  wait "$child"; status=$?
  child=""
  show
}
# Why a start may have failed, as far as can be seen from here.
reason() {
  if [[ ! -f "$program" ]]; then echo "the program is missing"
  elif [[ -n "${WINEPREFIX-}" && ! -f "$WINEPREFIX/.update-timestamp" ]]; then
    echo "the Wine prefix $WINEPREFIX is not made yet (no .update-timestamp)"
  elif ((status == 126 || status == 127)); then echo "Wine itself could not be started (${emulator[0]})"
  else echo "Wine said nothing"
  fi
}

program_and_arguments=("$@")
start
if ((status != 0)) && [[ ! -s "$work/out" && ! -s "$work/err" ]]; then
  echo "wine-test-program: $name ended with status $status under Wine without writing anything, so no test ran: $(reason)" >&2
  echo "wine-test-program: starting $name once more, with Wine's error messages on (WINEDEBUG=err+all)" >&2
  start WINEDEBUG=err+all
  if ((status != 0)) && [[ ! -s "$work/out" && ! -s "$work/err" ]]; then
    echo "wine-test-program: $name again ended with status $status without writing anything: $(reason)" >&2
  fi
fi
exit "$status"
