#!/usr/bin/env bash
# Makes a project root with COUNT generated case files, for the scale figures
# of scripts/bench.sh: ROOT/tests/golden/live (a copy of the project's) and
# ROOT/tests/cases/NAME.toml, the fourteen cases written as files
# (selftest/data/cases) taken round and round under names of their own, so
# the stand-in passes every one.
#   scripts/generate-case-files.sh ROOT COUNT
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if (($# != 2)) || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/generate-case-files.sh ROOT COUNT" >&2
  exit 2
fi
out="$1"
count="$2"
rm -rf "$out/tests/cases"
mkdir -p "$out/tests/cases" "$out/tests/golden"
rm -rf "$out/tests/golden/live"
cp -r "$root/tests/golden/live" "$out/tests/golden/live"
sources=("$root"/selftest/data/cases/*.toml)
texts=()
for source in "${sources[@]}"; do
  texts+=("$(cat "$source")")
done
for ((i = 0; i < count; i++)); do
  k=$((i % ${#sources[@]}))
  base="${sources[$k]##*/}"
  name="${base%.toml}_copy_$i"
  printf '%s\n' "${texts[$k]}" >"$out/tests/cases/$name.toml"
done
