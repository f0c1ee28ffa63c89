#!/usr/bin/env bash
# Checks the release archives of the checked-out commit (test-all's package
# phase, after the two release trees are built):
#   1. packs the release trees build-package/ and build-package-win/;
#   2. runs each archive as a user would (selftest/consumers/archive_check.py):
#      unpacked into a folder whose name has a blank and a non-ASCII letter,
#      the build tree out of reach, only BRIX_BINARY set; and adds a case
#      file there, creates its golden files and runs it, as the README says;
#   3. makes the archives again from a clone in another directory and
#      compares the bytes with cmp; on a difference diffoscope shows it.
# Prints each archive's size. A work tree with uncommitted changes is packed
# from a clone too, so that both sides are the commit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/trees.sh"
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct HEAD)"
export SOURCE_DATE_EPOCH
work="$(mktemp -d "${TMPDIR:-/tmp}/live-suite-packages.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# pack_clone DIRECTORY OUTPUT: the archives of HEAD, built in a clone at DIRECTORY.
pack_clone() {
  git clone --quiet --no-hardlinks "$root" "$1"
  git -C "$1" checkout --quiet --detach "$(git -C "$root" rev-parse HEAD)"
  mkdir -p "$2"
  (unset BUILD_PACKAGE_DIR BUILD_PACKAGE_WIN_DIR
   root="$1"
   for kind in package-linux package-windows; do
     tree_configure "$kind" && tree_build "$kind" >"$1/build-$kind.log" || {
       cat "$1/build-$kind.log"; exit 1; }
     tree_pack "$kind" "$2"
   done)
}

first="$work/first" second="$work/second"
mkdir -p "$first"
if [[ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]]; then
  echo "package-check: the work tree has uncommitted changes; both sides are packed from clones of HEAD"
  pack_clone "$work/one/live-suite" "$first"
else
  tree_pack package-linux "$first"
  tree_pack package-windows "$first"
fi

linux=("$first"/live-suite-*-linux-x86_64.tar.gz)
windows=("$first"/live-suite-*-windows-x86_64.zip)
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
python3 "$root/selftest/consumers/archive_check.py" --linux "${linux[0]}" --windows "${windows[0]}" --wine "$wine"

# Another directory, another path length: nothing of it may reach the bytes.
pack_clone "$work/a second clone/of live-suite" "$second"
status=0
for archive in "${linux[0]}" "${windows[0]}"; do
  name="$(basename "$archive")"
  if cmp "$archive" "$second/$name"; then
    echo "ok    $name: the same bytes from two clones in two directories ($(stat -c %s "$archive") bytes)"
  else
    status=1
    echo "FAIL  $name differs between two clones of one commit:"
    if command -v diffoscope >/dev/null; then
      diffoscope --no-progress "$archive" "$second/$name" || true
    else
      echo "(diffoscope is not installed: scripts/setup.sh test installs it)"
    fi
  fi
done
exit "$status"
