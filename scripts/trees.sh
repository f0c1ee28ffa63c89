# Sourced by the build and test scripts: the project's four build trees, how
# each is configured, built and tested. A tree is named by its kind:
#   native   Linux, g++                          BUILD_DIR       (build/)
#   windows  MinGW-w64 cross build, under Wine   BUILD_WIN_DIR   (build-win/)
#   address  AddressSanitizer + UBSan            BUILD_ASAN_DIR  (build-asan/)
#   thread   ThreadSanitizer                     BUILD_TSAN_DIR  (build-tsan/)
#   package-linux    release build for the .tar.gz  BUILD_PACKAGE_DIR     (build-package/)
#   package-windows  release build for the ZIP      BUILD_PACKAGE_WIN_DIR (build-package-win/)
# and one kind of phase over both release trees:
#   package  builds both, packs them, checks the archives (scripts/package-check.sh)
# Expects $root, the project root.

tree_dir() {
  case "$1" in
    native) echo "${BUILD_DIR:-$root/build}" ;;
    windows) echo "${BUILD_WIN_DIR:-$root/build-win}" ;;
    address) echo "${BUILD_ASAN_DIR:-$root/build-asan}" ;;
    thread) echo "${BUILD_TSAN_DIR:-$root/build-tsan}" ;;
    package-linux) echo "${BUILD_PACKAGE_DIR:-$root/build-package}" ;;
    package-windows) echo "${BUILD_PACKAGE_WIN_DIR:-$root/build-package-win}" ;;
    package) echo "$(tree_dir package-linux) $(tree_dir package-windows)" ;;
    *) echo "unknown build tree '$1' (native, windows, address or thread)" >&2; return 2 ;;
  esac
}

# tree_configure KIND [CMAKE-OPTION...]: the options given last win.
tree_configure() {
  local kind="$1" build options=()
  local release=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DLIVE_SUITE_RELEASE=ON
                 -DLIVE_SUITE_SELFTESTS=OFF)
  shift
  build="$(tree_dir "$kind")"
  case "$kind" in
    # Explicitly on: scripts/run-suite.sh may have made the tree without them.
    native) options=(-DLIVE_SUITE_SELFTESTS=ON) ;;
    windows) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DLIVE_SUITE_SELFTESTS=ON) ;;
    thread) options=(-DCMAKE_CXX_COMPILER=g++ -DLIVE_SUITE_SANITIZE=thread) ;;
    # Every target compiled as one batch: a clash of names between any two
    # files of a target fails here, whatever batches the other trees make.
    # One batch also costs less CPU than several (each reads the headers once).
    address) options=(-DCMAKE_CXX_COMPILER=g++ -DLIVE_SUITE_SANITIZE=address -DCMAKE_UNITY_BUILD_BATCH_SIZE=0) ;;
    # The shipped programs alone, as the archives hold them: the level the
    # tested trees use (g++ 12 warns falsely of overlapping copies at -O3).
    package-linux) options=("${release[@]}") ;;
    package-windows) options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${release[@]}") ;;
    package) tree_configure package-linux "$@" && tree_configure package-windows "$@"; return ;;
  esac
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" "$@" >/dev/null
}

# tree_build KIND [TARGET...]: without targets, everything the tree's tests use.
tree_build() {
  local kind="$1" build
  shift
  case "$kind" in
    package) tree_build package-linux && tree_build package-windows; return ;;
    package-*) (($#)) || set -- live-suite brix-stand-in ;;
  esac
  build="$(tree_dir "$kind")"
  cmake --build "$build" -j "${LIVE_SUITE_BUILD_JOBS:-$(nproc)}" ${1+--target "$@"}
}

# tree_pack KIND OUTPUT-DIRECTORY: the release tree's archive (CPack, then
# its entries normalised), also copied to the directory. Needs
# SOURCE_DATE_EPOCH.
tree_pack() {
  local build
  build="$(tree_dir "$1")"
  rm -rf "$build/package"
  (cd "$build" && cpack -C Release --config CPackConfig.cmake >cpack.log) || {
    cat "$build/cpack.log" >&2; echo "package: cpack failed in $build" >&2; return 1; }
  local archive
  for archive in "$build"/package/live-suite-*.zip "$build"/package/live-suite-*.tar.gz; do
    [[ -e "$archive" ]] || continue
    python3 "$root/scripts/normalise-archive.py" "$archive"
    cp "$archive" "$2"/
  done
}

tree_test() {
  case "$1" in
    native) (cd "$(tree_dir native)" && ctest --output-on-failure --timeout 600 -j "$(nproc)") ;;
    windows) tree_test_windows ;;
    address|thread) tree_test_sanitizer "$1" ;;
    package) "$root/scripts/package-check.sh" ;;
    *) tree_dir "$1" >/dev/null ;;
  esac
}

# The Windows tests run under Wine, in a private prefix inside the build tree.
# Among them: the Windows platform layer, the command-line quoting, and
# live-suite.exe against the Windows stand-in (an "ok" line for each listed
# case, status 0).
tree_test_windows() (
  build="$(tree_dir windows)"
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
  # Made whole before any test starts: a test program started while the
  # prefix is being made may end without a word. wineboot writes
  # .update-timestamp once the prefix is complete (the persistent server
  # writes the registry files only later).
  if ! "$wine" wineboot -i </dev/null >"$build/wineboot.log" 2>&1 || [[ ! -f "$WINEPREFIX/.update-timestamp" ]]; then
    cat "$build/wineboot.log" >&2
    echo "test-windows: the Wine prefix $WINEPREFIX could not be made (wineboot -i; log above)" >&2
    return 1
  fi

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
)

# The Linux tests under a sanitizer, then live-suite against the stand-in;
# every sanitizer report ends the process that made it with a failure, so the
# test that saw it fails. Left out: the slow-warning test and the tmux colour
# test; both run in the plain build and add nothing here but time (the
# sanitizer trees do not build them).
tree_test_sanitizer() (
  kind="$1"
  build="$(tree_dir "$kind")"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
  export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"
  (cd "$build" && ctest --output-on-failure --timeout 600 -j "$(nproc)" -E '^ColourTerminal')

  # The suite against the stand-in: every case it lists passes, nothing reported.
  cases="$("$build/tests/live-suite" --list | grep -c ': test$')" || {
    echo "test-sanitizers: live-suite --list names no case under the $kind sanitizer" >&2; exit 1; }
  tmp="$(mktemp -d)"
  if ! TMPDIR="$tmp" BRIX_BINARY="$build/stand-in/brix-stand-in" "$build/tests/live-suite" >"$tmp.out" 2>&1; then
    cat "$tmp.out"
    echo "test-sanitizers: live-suite against the stand-in failed under the $kind sanitizer" >&2
    rm -rf "$tmp" "$tmp.out"
    exit 1
  fi
  grep -q "^test result: ok\\. $cases passed; 0 failed;" "$tmp.out" || {
    cat "$tmp.out"; echo "test-sanitizers: expected $cases passed" >&2; rm -rf "$tmp" "$tmp.out"; exit 1; }
  [[ -z "$(ls -A "$tmp")" ]] || {
    ls -A "$tmp"; echo "test-sanitizers: live-suite left files in its temporary directory" >&2
    rm -rf "$tmp" "$tmp.out"; exit 1; }
  rm -rf "$tmp" "$tmp.out"
  echo "== $kind sanitizer: live-suite against the stand-in: $cases passed"
)
