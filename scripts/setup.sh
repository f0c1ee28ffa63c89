#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages a purpose needs, when they are missing:
#   scripts/setup.sh run            build live-suite and the stand-in, run one against the other
#   scripts/setup.sh test           the project's own tests too: all four trees, Wine, the
#                                   report readers (the default)
#   scripts/setup.sh fuzz           the fuzz build: clang and its fuzzer runtime
#   scripts/setup.sh bazel          integrations/bazel/check.sh: the build system and the
#                                   rules its workspace is given offline
#   scripts/setup.sh fresh-machine  scripts/fresh-machine-check.sh on the host
# Each list below is the only place that names a purpose's packages; each
# purpose also gets those of the purposes it builds on.
set -euo pipefail
purpose="${1:-test}"

run=(cmake ninja-build g++ nlohmann-json3-dev libtomlplusplus-dev)
# The sanitizer runtimes come with g++.
test=("${run[@]}" libgtest-dev googletest python3 python3-junitparser tmux libxml2-utils libxml2-dev
      ncurses-bin g++-mingw-w64-x86-64-posix wine64 chromium diffoscope-minimal git)
fuzz=("${run[@]}" clang-16 libclang-rt-16-dev)
bazel=(bazel-bootstrap bazel-rules-java python3)
fresh_machine=(debootstrap)

case "$purpose" in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  fuzz) packages=("${fuzz[@]}") ;;
  bazel) packages=("${bazel[@]}") ;;
  fresh-machine) packages=("${fresh_machine[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|fuzz|bazel|fresh-machine]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
