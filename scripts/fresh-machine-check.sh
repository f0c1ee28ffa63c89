#!/usr/bin/env bash
# Tries the README's commands as a newcomer would: on a minimal Debian 12
# made with debootstrap in a temporary directory, with nothing installed but
# the base system, this clone copied in and one or both commands run there.
# Prints, for each command, its status, its wall-clock seconds and the
# megabytes of packages it installed. Ends with the first failing command's
# status, else 0. Needs root (or sudo) for debootstrap, the mounts and chroot.
#   scripts/fresh-machine-check.sh [run|test|both]   (default: run)
# The base system's packages are kept between checks in
# LIVE_SUITE_FRESH_CACHE (default ~/.cache/live-suite/debootstrap); the
# packages the commands install are downloaded afresh each time, as on a new
# machine. The system comes from the first Debian source of the host's apt
# settings, and the host's sources are copied in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:-run}"
case "$what" in
  run) commands=(scripts/run-suite.sh) ;;
  test) commands=(scripts/test-all.sh) ;;
  both) commands=(scripts/run-suite.sh scripts/test-all.sh) ;;
  *) echo "usage: scripts/fresh-machine-check.sh [run|test|both]" >&2; exit 2 ;;
esac
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
"$root/scripts/setup.sh" fresh-machine

# The first Debian archive among the host's sources (one-line or deb822 form).
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk '/^deb[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; next } }
       /^URIs:/ { print $2 }' | grep -v -- '-security' | head -n 1 || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
cache="${LIVE_SUITE_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/live-suite/debootstrap}"
mkdir -p "$cache"

machine="$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine.XXXXXX")"
# The machine's / as on any machine: ordinary users (the tests' dropped
# privileges) must be able to walk it.
chmod 755 "$machine"
mounted=()
# Unmounts everything before anything is removed: a bind mount of /dev left in
# place would make the removal reach the host's devices.
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    $sudo umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if findmnt -rn -o TARGET | grep -q -F -- "$machine/"; then
    echo "fresh-machine-check: $machine still has mounts; left in place" >&2
  else
    $sudo rm -rf --one-file-system "$machine"
  fi
}
trap cleanup EXIT
mount_into() { # mount_into TARGET MOUNT-ARGUMENTS...
  local target="$machine/$1"
  shift
  $sudo mkdir -p "$target"
  $sudo mount "$@" "$target"
  mounted+=("$target")
}

start="$(date +%s.%N)"
echo "fresh-machine-check: making a minimal Debian bookworm from $mirror in $machine"
if ! $sudo debootstrap --variant=minbase --cache-dir="$cache" bookworm "$machine" "$mirror" \
    >"$machine.debootstrap.log" 2>&1; then
  tail -n 30 "$machine.debootstrap.log" >&2
  echo "fresh-machine-check: debootstrap failed; its log is $machine.debootstrap.log" >&2
  exit 1
fi
rm -f "$machine.debootstrap.log"
# The host's package sources and name resolution.
$sudo cp /etc/resolv.conf "$machine/etc/resolv.conf"
$sudo rm -f "$machine/etc/apt/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && $sudo cp "$file" "$machine$file"
done
mount_into proc -t proc proc
mount_into sys -t sysfs sysfs
mount_into dev --bind /dev
mount_into dev/pts -t devpts devpts
mount_into dev/shm -t tmpfs tmpfs

# The clone as git has it: tracked files and new ones not ignored, no build
# trees; with a repository of its own at the same commit, since the tests
# clone the commit (the line-ending and the archive checks).
$sudo mkdir -p "$machine/clone"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf -) | $sudo tar -xf - -C "$machine/clone"
$sudo git clone --quiet --no-checkout --no-hardlinks "$root" "$machine/clone-repository"
$sudo mv "$machine/clone-repository/.git" "$machine/clone/.git"
$sudo rmdir "$machine/clone-repository"
$sudo git -C "$machine/clone" update-ref --no-deref HEAD "$(git -C "$root" rev-parse HEAD)"
$sudo git -C "$machine/clone" reset --quiet
awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "fresh-machine-check: base system ready after %.0f s\n", n - s }'

installed_mb() {
  $sudo chroot "$machine" dpkg-query -W -f='${Installed-Size}\n' |
    awk '{ kb += $1 } END { printf "%.0f", kb / 1024 }'
}
in_machine() {
  $sudo chroot "$machine" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb bash -c 'cd /clone && "$@"' bash "$@"
}

results=()
overall=0
for command in "${commands[@]}"; do
  before="$(installed_mb)"
  begin="$(date +%s.%N)"
  echo "== fresh machine: $command"
  if in_machine "$command"; then status=0; else status=$?; fi
  seconds="$(awk -v s="$begin" -v n="$(date +%s.%N)" 'BEGIN { printf "%.0f", n - s }')"
  after="$(installed_mb)"
  results+=("$(printf '%-22s status %3d  %5d s  %6d MB installed' "$command" "$status" "$seconds" $((after - before)))")
  if ((status != 0)); then
    overall="$status"
    break
  fi
done
echo
echo "Fresh machine (Debian bookworm, minbase: $(installed_mb) MB of packages now):"
printf '%s\n' "${results[@]}"
exit "$overall"
