#!/bin/bash
# fetch-boot-files.sh MACHINE SUITE
#
# Fills the emulated-Pi cache with what a boot of MACHINE (raspi3b, raspi4b)
# on SUITE's kernel (bookworm: Debian 12's, trixie: Debian 13's) needs:
#   kernel-SUITE/  SUITE's arm64 kernel Image, the Pi device trees, bcm2835_wdt.ko,
#                  and a static arm64 busybox (the guest's init: mounts, watchdog, reset)
# and with "raspi4b" also
#   trixie-qemu/   a Debian 13 root (mmdebstrap) holding QEMU 9+ (raspi4b model)
#   kernel-SUITE/bcm2711-rpi-4-b-qemu.dtb  the bcm2711 tree with nodes QEMU lacks disabled
#
# Cache folder: $RELAY_DEMO_CACHE, default $HOME/.cache/relay-demo.
# Idempotent: each part is built in a temp folder and marked complete last,
# so an interrupted run is simply redone.
# The Debian mirror is read from the host's apt sources (override: RELAY_DEMO_MIRROR).
# The host's apt configuration is never changed: foreign packages come through
# a private apt (chdist) inside the cache. The guests' root file systems come
# from guest-root.sh.
# Exit status 77 (one line on stderr) when the archive cannot be reached.
set -euo pipefail

# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
machine=${1:-} kernel_suite=${2:-}
[[ $machine =~ ^raspi[34]b$ && $kernel_suite =~ ^(bookworm|trixie)$ ]] || usage

# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
qemu_suite=trixie    # Debian 13 is the first with a QEMU that models raspi4b

# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need dpkg-deb dpkg
need apt-get apt
need flock util-linux
need xz xz-utils
needed fail

# shellcheck source=tests/lib/private-apt.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/private-apt.sh"
mirror=$(host_debian_mirror || true)
kernel=$cache/kernel-$kernel_suite

# --- private apt for arm64 downloads ---------------------------------------
aptdir=$cache/apt-$kernel_suite
setup_apt() {
    [[ -n $mirror ]] || unreachable "no Debian mirror in the host's apt sources (set RELAY_DEMO_MIRROR)"
    need_debian_keyring
    needed fail
    private_apt_init "$aptdir" arm64 "$mirror" "$kernel_suite" "$kernel_suite-updates"
    private_apt_update "$aptdir" ||
        unreachable "cannot reach the Debian archive at $mirror (see $aptdir/update.log)"
}

# download PKG... into the current folder
download() {
    private_apt "$aptdir" apt-get -q download "$@" >/dev/null ||
        unreachable "cannot download $* from $mirror"
}

# --- guest: kernel and busybox ---------------------------------------------
# fetch_kernel TMP: SUITE's kernel, device trees, watchdog module and busybox.
fetch_kernel() {
    local tmp=$1 image
    setup_apt
    mkdir -p "$tmp/unpack"
    cd "$tmp"
    # The metapackage names the current kernel ABI package.
    image=$(private_apt "$aptdir" apt-cache depends linux-image-arm64 |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9].*-arm64$/ { print $2; exit }')
    [[ -n $image ]] || fail "cannot resolve linux-image-arm64"
    download "$image" busybox-static

    dpkg-deb -x "$image"_*.deb unpack
    cp unpack/boot/vmlinuz-* Image
    cp unpack/usr/lib/linux-image-*/broadcom/bcm2837-rpi-3-b.dtb \
        unpack/usr/lib/linux-image-*/broadcom/bcm2711-rpi-4-b.dtb .
    find unpack -name 'bcm2835_wdt.ko*' -exec cp {} . \;
    # Debian 13 compresses its modules; busybox's insmod takes them plain.
    [[ ! -e bcm2835_wdt.ko.xz ]] || xz -d bcm2835_wdt.ko.xz
    [[ -e bcm2835_wdt.ko ]] || fail "no bcm2835_wdt.ko in $image"
    echo "$image" >package

    dpkg-deb -x busybox-static_*.deb bb
    find bb -path '*bin/busybox' -exec install -m 755 {} . \;
    [[ -x busybox ]] || fail "no busybox in busybox-static"
    rm -rf unpack bb ./*.deb "$aptdir/var/lib/apt/lists" # the package lists are needed only once
}

# --- raspi4b: Debian 13 QEMU and a device tree it can boot -----------------
# make_qemu_root TMP: a Debian 13 root holding its QEMU.
make_qemu_root() {
    [[ $(id -u) == 0 ]] || fail "building $cache/trixie-qemu needs root (mmdebstrap)"
    need mmdebstrap mmdebstrap
    needed fail
    [[ -n $mirror ]] || unreachable "no Debian mirror in the host's apt sources (set RELAY_DEMO_MIRROR)"
    debian_archive_reachable "$mirror" "$qemu_suite" || unreachable "cannot reach $mirror/dists/$qemu_suite"
    echo "emulated-pi: making the Debian $qemu_suite root with QEMU in $1 (once)" >&2
    mmdebstrap --variant=minbase --include=qemu-system-arm "$qemu_suite" "$1" "$mirror" \
        >"$1.log" 2>&1 || fail "mmdebstrap $qemu_suite into $1 failed (see $1.log)"
}

patch_bcm2711_dtb() {
    local out=$kernel/bcm2711-rpi-4-b-qemu.dtb node tmp
    [[ -e $out ]] && return 0
    need fdtput device-tree-compiler
    needed fail
    # Its own name until complete: runs at the same time may patch it too.
    tmp=$(mktemp "$out.XXXXXX")
    cp "$kernel/bcm2711-rpi-4-b.dtb" "$tmp"
    # QEMU's raspi4b lacks these blocks; the kernel aborts probing them.
    for node in interrupt-controller@7ef00100 clock@7ef00000 hdmi@7ef00700 \
        hdmi@7ef05700 i2c@7ef04500 i2c@7ef09500; do
        fdtput -t s "$tmp" "/soc/$node" status disabled
    done
    chmod 644 "$tmp"
    mv "$tmp" "$out"
}

make_once "$kernel" fetch_kernel
if [[ $machine == raspi4b ]]; then
    make_once "$cache/trixie-qemu" make_qemu_root
    patch_bcm2711_dtb
fi
