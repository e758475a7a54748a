#!/usr/bin/env bash
# Puts libgpiod 2 (Debian 12's bookworm-backports: libgpiod-dev and libgpiod3)
# for one architecture under a private prefix, so that the gpiod backend can be
# built and tested against the 2.x API on a system that has libgpiod 1.6.
#
# Usage: fetch-libgpiod2.sh ARCH PREFIX      (ARCH: amd64, armhf, ...)
# Then:  cmake ... -DRELAY_DEMO_GPIO=gpiod -DCMAKE_PREFIX_PATH=PREFIX/usr
#
# The Debian mirror is the one in the host's apt sources. The host's apt state
# and sources are left alone: apt runs on a sources list, package lists and
# cache of its own under PREFIX/apt.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 ARCH PREFIX" >&2
    exit 2
fi
arch=$1
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
suite=bookworm-backports
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
packages=(libgpiod-dev libgpiod3)

# The first Debian archive in the host's one-line or deb822 apt sources.
host_mirror() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -r $f ]] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; break } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -r $f ]] && awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$f"
    done
}
mirror=$(host_mirror | grep -E '/debian/?$' | head -n 1 || true)
if [[ -z $mirror ]]; then
    echo "$0: no Debian archive in the host's apt sources" >&2
    exit 1
fi

apt_dir=$prefix/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs" \
    "$apt_dir/sources.list.d" "$apt_dir/preferences.d"
echo "deb [arch=$arch signed-by=$keyring] ${mirror%/} $suite main" >"$apt_dir/sources.list"
: >"$apt_dir/status"
# The download sandbox's user could not write into a private folder of root's.
private_apt() {
    apt-get -q -o Dir::Etc::SourceList="$apt_dir/sources.list" \
        -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::Etc::Preferences="$apt_dir/preferences" \
        -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::Status="$apt_dir/status" \
        -o Dir::Cache="$apt_dir/cache" -o APT::Architecture="$arch" -o APT::Architectures="$arch" \
        -o APT::Sandbox::User=root "$@"
}
private_apt update >&2
(cd "$apt_dir/debs" && rm -f ./*.deb && private_apt download "${packages[@]/%//$suite}" >&2)

for deb in "$apt_dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$prefix"
done
# Debian's .pc files say prefix=/usr; everything else in them follows prefix.
# CMake looks in lib/pkgconfig of CMAKE_PREFIX_PATH, but in the multiarch
# folder only when it builds for the machine it runs on.
mkdir -p "$prefix/usr/lib/pkgconfig"
for pc in "$prefix"/usr/lib/*-*/pkgconfig/libgpiod.pc; do
    sed -i "s|^prefix=.*|prefix=$prefix/usr|" "$pc"
    ln -sfr "$pc" "$prefix/usr/lib/pkgconfig/libgpiod.pc"
done
echo "libgpiod $(sed -n 's/^Version: //p' "$pc") for $arch in $prefix/usr" >&2
echo "$prefix/usr"
