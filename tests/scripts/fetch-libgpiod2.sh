#!/usr/bin/env bash
# Puts libgpiod 2 (Debian 12's bookworm-backports: libgpiod-dev and libgpiod3)
# for one architecture under a private prefix, so that the gpiod backend can be
# built and tested against the 2.x API on a system that has libgpiod 1.6.
#
# Usage: fetch-libgpiod2.sh ARCH [PREFIX]    (ARCH: amd64, armhf, ...)
# PREFIX defaults to libgpiod2/ARCH in the cache that the emulated Pi uses too,
# ${RELAY_DEMO_CACHE:-$HOME/.cache/relay-demo}; the preset gpiod2 builds
# against the amd64 one there. A prefix is fetched only once (make_once).
# Then:  cmake ... -DRELAY_DEMO_GPIO=gpiod -DCMAKE_PREFIX_PATH=PREFIX/usr
#
# The Debian mirror is the one in the host's apt sources. The host's apt state
# and sources are left alone: apt runs on a chdist tree of its own under
# PREFIX/apt.
set -euo pipefail

# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
[[ $# == 1 || $# == 2 ]] || usage
arch=$1
# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
prefix=$(realpath -m "${2:-$cache/libgpiod2/$arch}")
suite=bookworm-backports
packages=(libgpiod-dev libgpiod3)
# shellcheck source=tests/lib/private-apt.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/private-apt.sh"

# fetch_libgpiod2 TMP: unpacks the packages into TMP, to be used from PREFIX.
fetch_libgpiod2() {
    local tmp=$1 apt_dir=$1/apt mirror deb pc
    mirror=$(host_debian_mirror) || {
        echo "$0: no Debian archive in the host's apt sources" >&2
        exit 1
    }
    private_apt_init "$apt_dir" "$arch" "$mirror" "$suite"
    private_apt "$apt_dir" apt-get -q update >&2
    mkdir -p "$apt_dir/debs"
    (cd "$apt_dir/debs" && private_apt "$apt_dir" apt-get -q download "${packages[@]/%//$suite}" >&2)
    for deb in "$apt_dir"/debs/*.deb; do
        dpkg-deb -x "$deb" "$tmp"
    done
    rm -rf "$apt_dir"
    # Debian's .pc files say prefix=/usr; everything else in them follows prefix.
    # CMake looks in lib/pkgconfig of CMAKE_PREFIX_PATH, but in the multiarch
    # folder only when it builds for the machine it runs on.
    mkdir -p "$tmp/usr/lib/pkgconfig"
    for pc in "$tmp"/usr/lib/*-*/pkgconfig/libgpiod.pc; do
        sed -i "s|^prefix=.*|prefix=$prefix/usr|" "$pc"
        ln -sfr "$pc" "$tmp/usr/lib/pkgconfig/libgpiod.pc"
    done
    echo "libgpiod $(sed -n 's/^Version: //p' "$pc") for $arch in $prefix/usr" >&2
}

make_once "$prefix" fetch_libgpiod2
echo "$prefix/usr"
