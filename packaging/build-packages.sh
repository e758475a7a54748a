#!/usr/bin/env bash
# Builds relay-demo's Debian package (debian/) for each Raspberry Pi OS a Pi
# 4B runs, each with dpkg-buildpackage and its suite's cross compilers
# against its suite's libgpiod and C library, in a build root of that suite
# that mmdebstrap makes for the build and throws away afterwards:
#   relay-demo_VERSION~deb12_{armhf,arm64}.deb   Bookworm (Debian 12)
#   relay-demo_VERSION~deb13_{armhf,arm64}.deb   Trixie (Debian 13)
# The four build at the same time. Prints each package's path and Depends;
# each one's debug symbols (relay-demo-dbgsym_...) are left beside it.
#
# Usage: packaging/build-packages.sh [OUTDIR]   (default: build/packages/ in the source tree)
# The build logs go into OUTDIR too. Runs as a user where mmdebstrap can make
# an unprivileged user namespace (uidmap, subordinate ids), or as root; what
# it writes into OUTDIR belongs to whoever owns OUTDIR or the folder it is made in.
# Mirror: RELAY_DEMO_MIRROR where set, else mmdebstrap's default.
# Cache: ${RELAY_DEMO_CACHE:-$HOME/.cache/relay-demo}/build-roots/SUITE-ARCH/,
# the downloaded packages and package lists, so that a second run downloads nothing.
set -euo pipefail
# The packages take their compiler and linker flags, hardening included, from
# dpkg-buildflags alone: debhelper leaves any already in the environment as
# they are, and mmdebstrap passes the environment into the build root.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/cache.sh
source "$source_dir/scripts/cache.sh"
declare -A suites=([deb12]=bookworm [deb13]=trixie)
architectures=(armhf arm64)

fail() {
  echo "build-packages.sh: $*" >&2
  exit 1
}

missing=()
need() { command -v "$1" >/dev/null || missing+=("$2"); }
need mmdebstrap mmdebstrap
need dch devscripts
[ "$(id -u)" -eq 0 ] || need newuidmap uidmap
[ ${#missing[@]} -eq 0 ] || fail "missing tools: apt-get install ${missing[*]}"

outdir=${1:-$source_dir/build/packages}
existing=$outdir
while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
owner=$(stat -c %u:%g "$existing")
# As root, make OUTDIR as its owner-to-be and hand over what lands in it.
as_owner=()
[ "$(id -u)" -eq 0 ] && as_owner=(setpriv --reuid "${owner%:*}" --regid "${owner#*:}" --clear-groups)
"${as_owner[@]}" mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
hand_over() { [ $# -eq 0 ] || [ ${#as_owner[@]} -eq 0 ] || chown "$owner" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
changelog=$source_dir/debian/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
host_architecture=$(dpkg --print-architecture)

# build RELEASE ARCHITECTURE: the package for one suite and architecture.
build() {
  local release=$1 architecture=$2 suite=${suites[$1]} copy cache_dir
  copy=$work/$release-$architecture/relay-demo
  cache_dir=$cache/build-roots/$suite-$architecture
  mkdir -p "$copy" "$cache_dir/archives" "$cache_dir/lists"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
  # The suite's suffix goes into the version as Debian's backports do it.
  (cd "$copy" && DEBEMAIL=$maintainer dch --force-bad-version --newversion "$version~$release" \
    --force-distribution --distribution "$suite" "Build for Debian ${release#deb}.")
  # One build at a time fills this cache. The hooks expand $1, the root.
  # shellcheck disable=SC2016
  flock "$cache_dir.lock" mmdebstrap --variant=apt \
    --architectures="$host_architecture,$architecture" \
    --include="build-essential,crossbuild-essential-$architecture" \
    --skip=essential/unlink,cleanup/apt \
    --dpkgopt=force-unsafe-io \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives" "$1/var/lib/apt/lists"' \
    --setup-hook="sync-in $cache_dir/archives /var/cache/apt/archives" \
    --setup-hook="sync-in $cache_dir/lists /var/lib/apt/lists" \
    --customize-hook='mkdir "$1/build"' \
    --customize-hook="copy-in $copy /build" \
    --customize-hook="chroot \"\$1\" sh -c 'cd /build/relay-demo && \
      apt-get -y build-dep -a $architecture ./ &&
      DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -a $architecture -b -us -uc'" \
    --customize-hook="sync-out /var/cache/apt/archives $cache_dir/archives" \
    --customize-hook="sync-out /var/lib/apt/lists $cache_dir/lists" \
    --customize-hook="copy-out /build/relay-demo_${version}~${release}_$architecture.deb \
      /build/relay-demo-dbgsym_${version}~${release}_$architecture.deb $outdir" \
    "$suite" /dev/null ${RELAY_DEMO_MIRROR:+"$RELAY_DEMO_MIRROR"}
}

rm -f "$outdir"/relay-demo_*.deb "$outdir"/relay-demo-dbgsym_*.deb
pids=()
logs=()
for release in deb12 deb13; do
  for architecture in "${architectures[@]}"; do
    log=$outdir/$release-$architecture.log
    echo "building the $release $architecture package (log: $log)" >&2
    "${as_owner[@]}" touch "$log"
    build "$release" "$architecture" >"$log" 2>&1 &
    pids+=($!)
    logs+=("$log")
  done
done
failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${logs[$i]}")
done
shopt -s nullglob
hand_over "$outdir"/relay-demo*.deb
for log in "${failed[@]}"; do
  echo "build-packages.sh: failed, the end of $log:" >&2
  tail -n 20 "$log" >&2
done
[ ${#failed[@]} -eq 0 ] || fail "not all packages built: see the logs above"

for deb in "$outdir"/relay-demo_*.deb; do
  echo "$deb"
  echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
done
