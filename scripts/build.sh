#!/usr/bin/env bash
# Configures and builds into build/ (override with BUILD_DIR): the targets
# named as arguments, with their libraries, or everything without any.
#   scripts/build.sh                           everything
#   scripts/build.sh live-suite brix-stand-in  those two and their libraries
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
"$root/scripts/setup.sh" test
tree_configure native
tree_build native "$@"
