#!/usr/bin/env bash
# Configures and builds into build/ (override with BUILD_DIR): the targets
# named as arguments, with their libraries, or everything without any.
#   scripts/build.sh                           everything
#   scripts/build.sh live-suite brix-stand-in  those two and their libraries
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if (($#)); then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
