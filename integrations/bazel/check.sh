#!/usr/bin/env bash
# Runs the native tree's live-suite under Bazel, as the test target
# //:live_suite in three shards, and checks what Bazel's shards saw
# (check_shards.py): disjoint shards that together run every listed case, each
# shard's JUnit document where Bazel collects it, its status file, its homes
# below its temporary directory, the premature-exit file gone after each
# shard; then the same with Bazel's name filter (--test_filter), which must
# narrow the shards to the cases it lists; then, with a stand-in fault that
# fails one case, that only the shard running that case fails.
#   integrations/bazel/check.sh      (after scripts/build.sh live-suite brix-stand-in)
# Offline: the workspace gets the rules Bazel's own tools load from Debian's
# packages and from stubs/. Everything Bazel writes stays below
# <build tree>/bazel: its output root (root/) and the links to its outputs
# (bazel-testlogs and the like). The Bazel server is shut down at the end,
# however the check ends. Ends with 0 when everything holds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/trees.sh"
"$root/scripts/setup.sh" bazel

build="$(tree_dir native)"
[[ ! -d "$build" ]] || build="$(cd "$build" && pwd)"
for program in tests/live-suite stand-in/brix-stand-in; do
  [[ -x "$build/$program" ]] || {
    echo "bazel-check: $build/$program is missing: build it first (scripts/build.sh live-suite brix-stand-in)" >&2
    exit 2
  }
done
out="$build/bazel"
mkdir -p "$out"
work="$(mktemp -d "$out/check.XXXXXX")"
testlogs="$out/bazel-testlogs/live_suite"
shards=3
# A fault of the stand-in and the one case it fails (stand-in/README.md).
fault=list-exit-1
fault_case=golden_list_empty
# A name filter that holds some cases and not others.
name_filter=golden_list

# The server is left after 10 idle minutes should the shutdown below never
# run (the check killed outright). Only Debian's system rc file is read: it
# names the package's install base. The server lives for three commands: its
# JVM's first compiler tier and simplest collector make a run of the check
# about a fifth shorter.
startup=(--nohome_rc --noworkspace_rc "--output_user_root=$out/root" --max_idle_secs=600
         --host_jvm_args=-XX:TieredStopAtLevel=1 --host_jvm_args=-XX:+UseSerialGC)
options=(
  --override_repository=rules_java=/usr/share/bazel/rules/java
  "--override_repository=rules_cc=$here/stubs/rules_cc"
  "--override_repository=remote_coverage_tools=$here/stubs/remote_coverage_tools"
  "--repo_env=LIVE_SUITE_BUILD_DIR=$build"
  "--repo_env=LIVE_SUITE_SOURCE_DIR=$root"
  # The links to Bazel's outputs in the build tree, not in the workspace.
  "--symlink_prefix=$out/bazel-"
  --experimental_no_product_name_out_symlink
  # Each check runs the shards, even when nothing changed since the last.
  --nocache_test_results
  --test_summary=detailed
  --nosandbox_debug
  --color=no --curses=no
)
in_workspace() { (cd "$here" && bazel "${startup[@]}" "$@"); }
# Bazel's output base for this workspace: named after its path's MD5 sum.
output_base="$out/root/$(printf %s "$here" | md5sum | cut -d' ' -f1)"

server_started=0
# The script's own output, for finish: an interrupt's trap runs while the
# output of the command it cut short is still redirected to a file.
exec 3>&1 4>&2
finish() {
  local status=$? pid=""
  trap - EXIT INT TERM HUP
  exec 1>&3 2>&4
  if ((server_started)); then
    pid="$(cat "$output_base/server/server.pid.txt" 2>/dev/null || true)"
    # The server's CPU time, with the tests it ran: it is no child of ours.
    [[ -z "$pid" || ! -r "/proc/$pid/stat" ]] || awk -v hz="$(getconf CLK_TCK)" \
      '{ sub(/^.*\) /, ""); printf "bazel-check: the Bazel server used %.1f s of CPU\n", ($12 + $13 + $14 + $15) / hz }' \
      "/proc/$pid/stat"
    in_workspace shutdown >/dev/null 2>&1 || true
    for _ in $(seq 50); do
      [[ -n "$pid" && -d "/proc/$pid" ]] || break
      sleep 0.1
    done
    if [[ -n "$pid" && -d "/proc/$pid" ]]; then
      echo "bazel-check: the Bazel server (process $pid) is still running after 'bazel shutdown'" >&2
      ((status)) || status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
interrupted() { echo "bazel-check: ended by $1" >&4; exit "$2"; }
trap 'interrupted SIGHUP 129' HUP
trap 'interrupted SIGINT 130' INT
trap 'interrupted SIGTERM 143' TERM

# The whole list: the protocol's variables, set in this environment, would
# make it one shard's.
env -u TEST_TOTAL_SHARDS -u TEST_SHARD_INDEX -u TEST_SHARD_STATUS_FILE -u TESTBRIDGE_TEST_ONLY \
  "$build/tests/live-suite" --list >"$work/cases"

# run NAME [OPTION...]: bazel test //:live_suite, its output shown and kept in
# $work/NAME.out, its status in $work/NAME.status.
run() {
  local name="$1" status=0
  shift
  echo "== bazel test //:live_suite${*:+ $*}"
  server_started=1
  in_workspace test //:live_suite "${options[@]}" "$@" >"$work/$name.out" 2>&1 || status=$?
  # Bazel's progress lines left out.
  grep -v -e '^Loading' -e '^Analyzing' -e '^\[[0-9,]* / [0-9,]*\]' "$work/$name.out" || true
  echo "$status" >"$work/$name.status"
}

status=0
run passing
python3 "$here/check_shards.py" "$work/cases" "$testlogs" "$shards" "$work/passing.out" \
  "$(cat "$work/passing.status")" || status=1
# Bazel hands --test_filter to the test as TESTBRIDGE_TEST_ONLY: the shards
# together run the cases the same filter lists, and no other.
env -u TEST_TOTAL_SHARDS -u TEST_SHARD_INDEX -u TEST_SHARD_STATUS_FILE -u TESTBRIDGE_TEST_ONLY \
  "$build/tests/live-suite" --list "$name_filter" >"$work/filtered-cases"
run filtered "--test_filter=$name_filter"
python3 "$here/check_shards.py" "$work/filtered-cases" "$testlogs" "$shards" "$work/filtered.out" \
  "$(cat "$work/filtered.status")" || status=1
run failing "--test_env=BRIX_STAND_IN_FAULT=$fault"
python3 "$here/check_shards.py" "$work/cases" "$testlogs" "$shards" "$work/failing.out" \
  "$(cat "$work/failing.status")" "$fault_case" || status=1

if compgen -G "$here/bazel-*" >/dev/null; then
  echo "bazel-check: Bazel left links in the workspace: $(echo "$here"/bazel-*)" >&2
  status=1
fi
if ((status)); then
  echo "bazel-check: FAILED (the lines above say what); Bazel's logs: $testlogs/shard_K_of_$shards/test.log" >&2
  exit 1
fi
echo "bazel-check: ok: $shards shards under Bazel, disjoint, every listed case in one, also under --test_filter; one failing case fails only its shard"
