#!/usr/bin/env bash
# Cross-builds the Windows executables and runs the project's tests on them
# under Wine, in a private Wine prefix inside the build directory. Among them:
# the Windows platform layer, the command-line quoting, and live-suite.exe
# against the Windows stand-in (fourteen "ok" lines, status 0).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_WIN_DIR:-$root/build-win}"
"$root/scripts/build-windows.sh"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
wine_dir=/usr/lib/wine
wine="$(command -v wine64 || echo "$wine_dir/wine64")"
wineserver="$(command -v wineserver || echo "$wine_dir/wineserver")"

# One server for the whole run, started here with its output discarded: the
# background processes Wine starts with its first program would otherwise
# keep that test's output pipe open until the end of the run. The first use
# of the prefix initialises it.
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot -i </dev/null >/dev/null 2>&1

# No crash debugger: a tool that really crashes (an access violation) must end
# at once with its status, as on a machine without a debugger, instead of
# being held, pipes and all, by the debugger Wine would start.
for view in /reg:64 /reg:32; do
  for value in Debugger Auto; do
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v "$value" /d "" /f "$view" </dev/null >/dev/null 2>&1 || true
  done
done

exclude="${LIVE_SUITE_WINDOWS_EXCLUDE-}"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" ${exclude:+-E "$exclude"}
