#!/usr/bin/env bash
# Makes the two release archives of the checked-out commit into dist/ (or the
# directory given): live-suite-VERSION-windows-x86_64.zip from the MinGW-w64
# cross build and live-suite-VERSION-linux-x86_64.tar.gz from the Linux
# build, each with live-suite, the stand-in, the golden files, the README,
# the stand-in's contract and the CI recipes (cmake/LiveSuitePackage.cmake).
# Two runs on the same commit give byte-identical archives, from any
# directory: the time of every entry is the commit's (SOURCE_DATE_EPOCH).
#   scripts/package.sh [OUTPUT-DIRECTORY]
# The trees are build-package/ and build-package-win/ (BUILD_PACKAGE_DIR,
# BUILD_PACKAGE_WIN_DIR); their archives stay in each tree's package/ too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
"$root/scripts/setup.sh" test
output="${1:-$root/dist}"

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct HEAD 2>/dev/null)" || {
    echo "package: $root is no Git work tree; set SOURCE_DATE_EPOCH to the release's time in seconds" >&2
    exit 2
  }
fi
export SOURCE_DATE_EPOCH

mkdir -p "$output"
for kind in package-linux package-windows; do
  tree_configure "$kind"
  tree_build "$kind"
  tree_pack "$kind" "$output"
done
