#!/usr/bin/env bash
# Cross-builds the Windows x86-64 executables (MinGW-w64) into build-win/
# (override with BUILD_WIN_DIR): live-suite.exe, the stand-in and the
# project's own tests. Every .exe is statically linked and needs no DLLs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
"$root/scripts/setup.sh" test
tree_configure windows
tree_build windows
