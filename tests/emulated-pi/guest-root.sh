#!/bin/bash
# guest-root.sh SUITE ARCH [systemd]
#
# Builds, once, the root file system an emulated Pi boots for SUITE
# (bookworm, trixie) and ARCH (armhf, arm64): Debian's minbase variant, the
# system a user has before installing anything, with its documentation,
# manual pages and translations left out, as it is loaded into memory as the
# initramfs. With "systemd", also systemd as init (systemd, systemd-sysv,
# udev), man-db and apt-utils, without what they recommend and with every
# file kept: boot-pi.sh then boots systemd, and the same root is the one the
# package checks' piuparts and autopkgtest start from (check-packages.sh),
# where debsums wants every file a package lists, systemd-analyze man for
# the unit's Documentation= and autopkgtest apt-utils. mmdebstrap builds it
# for ARCH and runs the packages' own scripts through qemu-user
# (binfmt_misc).
#
# Result: $RELAY_DEMO_CACHE/guest-root/SUITE-ARCH/ (SUITE-ARCH-systemd/),
# marked by a file .complete next to it (SUITE-ARCH.complete) once finished.
# One build of a root at a time: SUITE-ARCH.lock.
# Needs root. Exit status 77 (one line on stderr) when the Debian archive
# cannot be reached, 1 for other failures.
set -euo pipefail

# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
# shellcheck source=tests/lib/qemu.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/qemu.sh"
[[ $# == 2 || ($# == 3 && $3 == systemd) ]] || usage
suite=$1 arch=$2 variant=${3:-}
qemu_arch=$(qemu_name "$arch") || exit
include=()
[[ -z $variant ]] || include=("--include=systemd,systemd-sysv,udev,man-db,apt-utils")

# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
roots=$cache/guest-root
root=$roots/$suite-$arch${variant:+-$variant}
# build_root TMP: builds the root in TMP.
build_root() {
    local tmp=$1
    [[ $(id -u) == 0 ]] || fail "building $root needs root (mmdebstrap, binfmt_misc)"
    # shellcheck source=scripts/need.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
    need mmdebstrap mmdebstrap
    need update-binfmts binfmt-support
    need "qemu-$qemu_arch-static" qemu-user-static
    needed fail
    # shellcheck source=tests/lib/private-apt.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../lib/private-apt.sh"
    mirror=$(host_debian_mirror || true)
    [[ -n $mirror ]] || unreachable "no Debian mirror in the host's apt sources (set RELAY_DEMO_MIRROR)"
    debian_archive_reachable "$mirror" "$suite" || unreachable "cannot reach $mirror/dists/$suite"

    # The packages' scripts are ARCH's programs: the kernel hands them to qemu-user.
    enable_qemu_user "$arch"

    log=$root.log
    echo "emulated-pi: building the $suite $arch${variant:+ $variant} root in $root (once)" >&2
    start=$SECONDS
    mmdebstrap --variant=minbase --architectures="$arch" "${include[@]}" \
        --aptopt='APT::Install-Recommends "false"' "$suite" "$tmp" "$mirror" >"$log" 2>&1 ||
        fail "mmdebstrap failed (see $log)"
    # Lean: apt's downloaded packages and lists, and but for systemd's root,
    # what no program reads.
    rm -rf "$tmp"/var/cache/apt/archives/*.deb "$tmp"/var/cache/apt/*.bin "$tmp"/var/lib/apt/lists/* \
        "$tmp"/var/log/*.log
    [[ -n $variant ]] || rm -rf "$tmp"/usr/share/{doc,man,info,locale,lintian}/*
    echo "emulated-pi: $suite $arch${variant:+ $variant} root: $((SECONDS - start)) s," \
        "$(du -sh "$tmp" | cut -f1)" >&2
}

make_once "$root" build_root
