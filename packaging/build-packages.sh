#!/usr/bin/env bash
# Builds relay-demo's Debian package for each Raspberry Pi OS a Pi 4B runs,
# each against its own Debian suite's libgpiod and C library:
#   Bookworm (Debian 12), armhf and arm64: cross-built on this Debian 12 host;
#   Trixie (Debian 13), armhf and arm64: cross-built in a Debian 13 root,
#     made once with debootstrap and kept in the cache.
# Prints each package's path and its Depends line.
#
# Usage: packaging/build-packages.sh [OUTDIR]   (default: build/packages/ in the source tree)
# The build folders and logs go into OUTDIR too. Needs root for the Debian 13
# root (debootstrap, chroot); the host's apt set-up is left alone.
# Cache: ${RELAY_DEMO_CACHE:-$HOME/.cache/relay-demo}/trixie-build/
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
architectures=(armhf arm64)
# shellcheck source=cmake/cache.sh
source "$source_dir/cmake/cache.sh"
# shellcheck source=cmake/private-apt.sh
source "$source_dir/cmake/private-apt.sh"
# shellcheck source=cmake/debian-root.sh
source "$source_dir/cmake/debian-root.sh"
cache=$cache/trixie-build
root=$cache/root
# What the Debian 13 root holds beyond minbase: the cross compilers and the
# build tools, and libgpiod for both architectures.
root_packages=(g++-arm-linux-gnueabihf g++-aarch64-linux-gnu cmake make pkg-config file dpkg-dev
  libgpiod-dev:armhf libgpiod-dev:arm64)

fail() {
  echo "build-packages.sh: $*" >&2
  exit 1
}

# Everything missing at once, with the packages that bring it.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$2"); }
need cmake cmake
need make make
need pkg-config pkg-config
need file file
need dpkg-shlibdeps dpkg-dev
need arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need debootstrap debootstrap
[ -e /usr/lib/arm-linux-gnueabihf/pkgconfig/libgpiod.pc ] || missing+=(libgpiod-dev:armhf)
[ -e /usr/lib/aarch64-linux-gnu/pkgconfig/libgpiod.pc ] || missing+=(libgpiod-dev:arm64)
[ -r "$debian_keyring" ] || missing+=(debian-archive-keyring)
if [ ${#missing[@]} -gt 0 ]; then
  foreign=
  [[ ${missing[*]} == *:* ]] &&
    foreign=" (first: dpkg --add-architecture armhf; dpkg --add-architecture arm64; apt-get update)"
  fail "missing tools: apt-get install ${missing[*]}$foreign"
fi
[ "$(id -u)" -eq 0 ] ||
  fail "the Debian 13 packages are built in a Debian 13 root made with debootstrap and" \
    "entered with chroot, which need root: run as root (e.g. sudo $0${1:+ $1})"
mkdir -p "${1:-$source_dir/build/packages}"
outdir=$(cd "${1:-$source_dir/build/packages}" && pwd)

# run_in_root DIR COMMAND...: runs COMMAND in the root DIR, with /proc, /dev,
# the source (read-only, at /src) and OUTDIR (at /out) mounted in a mount
# namespace of its own, which drops them however this ends.
run_in_root() {
  # shellcheck disable=SC2016 # the inner script expands its own arguments
  unshare --mount --propagation private bash -euo pipefail -c '
    dir=$1 source_dir=$2 outdir=$3
    shift 3
    mount --bind /proc "$dir/proc"
    mount --bind /dev "$dir/dev"
    mount --bind "$source_dir" "$dir/src"
    mount -o remount,bind,ro "$dir/src"
    mount --bind "$outdir" "$dir/out"
    chroot "$dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"
  ' run_in_root "$1" "$source_dir" "$outdir" "${@:2}"
}

make_root() {
  local mirror
  mirror=$(host_debian_mirror) || fail "no Debian archive in the host's apt sources (set RELAY_DEMO_MIRROR)"
  debian_root "$root" trixie "$mirror" "${root_packages[@]}" || exit 1
  mkdir -p "$root/src" "$root/out"
}

# The Debian 13 packages, in the background while the host builds Debian 12's.
mkdir -p "$cache"
rm -f "$outdir"/relay-demo_*.deb
(
  exec 9>"$cache/.lock" # one run at a time makes or uses the root
  flock 9
  make_root
  for architecture in "${architectures[@]}"; do
    run_in_root "$root" /src/packaging/build-package.sh /src "/out/deb13-$architecture" \
      "$architecture" 1~deb13 /out
  done
) >"$outdir/deb13.log" 2>&1 &
deb13=$!

failed=()
for architecture in "${architectures[@]}"; do
  log=$outdir/deb12-$architecture.log
  echo "building the Debian 12 $architecture package (log: $log)" >&2
  "$source_dir/packaging/build-package.sh" "$source_dir" "$outdir/deb12-$architecture" \
    "$architecture" 1~deb12 "$outdir" >"$log" 2>&1 || failed+=("$log")
done
echo "building the Debian 13 packages (log: $outdir/deb13.log)" >&2
wait "$deb13" || failed+=("$outdir/deb13.log")
for log in "${failed[@]}"; do
  echo "build-packages.sh: failed, the end of $log:" >&2
  tail -n 20 "$log" >&2
done
[ ${#failed[@]} -eq 0 ] || fail "no packages: see the logs above"

for deb in "$outdir"/relay-demo_*.deb; do
  echo "$deb"
  echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
done
