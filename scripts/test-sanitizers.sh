#!/usr/bin/env bash
# Builds the project with sanitizers and runs its Linux tests and live-suite
# against the stand-in under each; any sanitizer report fails the run.
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, into build-asan/
#   thread   ThreadSanitizer, into build-tsan/
# Usage: test-sanitizers.sh [address|thread]...   (default: both)
# Left out: the slow-warning test and the tmux colour test; both run in the
# plain build and add nothing here but time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
"$root/scripts/setup.sh" test

kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
for kind in "${kinds[@]}"; do
  case "$kind" in
    address|thread) ;;
    *) echo "test-sanitizers: unknown sanitizer '$kind' (address or thread)" >&2; exit 2 ;;
  esac
done
for kind in "${kinds[@]}"; do
  echo "== $kind sanitizer: $(tree_dir "$kind")"
  tree_configure "$kind"
  tree_build "$kind"
  tree_test "$kind"
done
