#!/usr/bin/env bash
# Cross-builds the Windows executables and runs the project's tests on them
# under Wine, in a private Wine prefix inside the build directory. Among them:
# the Windows platform layer, the command-line quoting, and live-suite.exe
# against the Windows stand-in (an "ok" line for each listed case, status 0).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
"$root/scripts/build-windows.sh"
tree_test windows
