#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian/Ubuntu).
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev googletest nlohmann-json3-dev python3 tmux
          libxml2-utils ncurses-bin g++-mingw-w64-x86-64-posix wine64
          python3-junitparser chromium libxml2-dev clang-16 libclang-rt-16-dev)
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
