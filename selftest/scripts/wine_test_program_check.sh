#!/usr/bin/env bash
# cmake/wine-test-program.sh with a stand-in for Wine: a program that wrote
# nothing is reported with the reason and started once more (with Wine's
# error messages on), and the second start decides; a program that wrote
# something keeps its status and output and is not started again.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
wrapper="$root/cmake/wine-test-program.sh"
touch "$scratch/program.exe"

# The stand-in for Wine: BEHAVIOUR names what each start does, one word per
# start (silent: no output, status 3; pass: a banner, status 0; fail: a
# banner, status 1); it notes the WINEDEBUG of each start.
cat >"$scratch/emulator" <<'SCRIPT'
#!/bin/sh
count=$(($(cat "$SCRATCH/starts" 2>/dev/null || echo 0) + 1))
echo "$count" >"$SCRATCH/starts"
echo "${WINEDEBUG-unset}" >>"$SCRATCH/winedebug"
case "$(echo "$BEHAVIOUR" | cut -d' ' -f"$count")" in
  silent) exit 3 ;;
  pass) echo "[==========] Running 1 test"; exit 0 ;;
  fail) echo "[==========] Running 1 test"; echo "a failure" >&2; exit 1 ;;
esac
SCRIPT
chmod +x "$scratch/emulator"

failed=0
# expect LABEL BEHAVIOUR STATUS STARTS STDOUT-GREP STDERR-GREP...
expect() {
  local label="$1" behaviour="$2" want_status="$3" want_starts="$4" want_out="$5" status pattern ok=1
  shift 5
  rm -f "$scratch/starts" "$scratch/winedebug"
  set +e
  SCRATCH="$scratch" BEHAVIOUR="$behaviour" WINEDEBUG=-all WINEPREFIX="$scratch" \
    "$wrapper" "$scratch/emulator" -- "$scratch/program.exe" >"$scratch/out" 2>"$scratch/err"
  status=$?
  set -e
  [[ "$status" == "$want_status" && "$(cat "$scratch/starts")" == "$want_starts" ]] || ok=0
  if [[ -n "$want_out" ]]; then grep -qF -- "$want_out" "$scratch/out" || ok=0; else [[ ! -s "$scratch/out" ]] || ok=0; fi
  for pattern in "$@"; do grep -qF -- "$pattern" "$scratch/err" || ok=0; done
  if ((ok)); then echo "ok    $label"; else
    echo "FAIL  $label: status $status, $(cat "$scratch/starts") starts"
    cat "$scratch/out" "$scratch/err"; failed=1
  fi
}

touch "$scratch/.update-timestamp"
expect "a silent failed start is reported and started once more, with Wine's errors on" "silent pass" 0 2 \
  "[==========] Running 1 test" \
  "wine-test-program: program.exe ended with status 3 under Wine without writing anything, so no test ran: Wine said nothing" \
  "wine-test-program: starting program.exe once more, with Wine's error messages on (WINEDEBUG=err+all)"
[[ "$(tr '\n' ' ' <"$scratch/winedebug")" == "-all err+all " ]] || { echo "FAIL  WINEDEBUG of the two starts"; failed=1; }
expect "a failing program that wrote something keeps its status and output, one start" "fail" 1 1 \
  "[==========] Running 1 test" "a failure"
rm "$scratch/.update-timestamp"
expect "two silent starts: the status, and the prefix not made named as the reason" "silent silent" 3 2 "" \
  "so no test ran: the Wine prefix $scratch is not made yet (no .update-timestamp)" \
  "wine-test-program: program.exe again ended with status 3 without writing anything: the Wine prefix"
exit "$failed"
