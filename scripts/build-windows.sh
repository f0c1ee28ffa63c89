#!/usr/bin/env bash
# Cross-builds the Windows x86-64 executables (MinGW-w64) into build-win/
# (override with BUILD_WIN_DIR): live-suite.exe, the stand-in and the
# project's own tests. Every .exe is statically linked and needs no DLLs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_WIN_DIR:-$root/build-win}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIVE_SUITE_SELFTESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
