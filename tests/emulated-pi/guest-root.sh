#!/bin/bash
# guest-root.sh SUITE ARCH
#
# Builds, once, the root file system an emulated Pi boots for SUITE
# (bookworm, trixie) and ARCH (armhf, arm64): Debian's minbase variant, the
# system a user has before installing anything, with its documentation,
# manual pages and translations left out, as it is loaded into memory as the
# initramfs. The first stage downloads and unpacks on the host; the second
# runs the packages' own scripts through qemu-user (binfmt_misc), in a
# chroot.
#
# Result: $RELAY_DEMO_CACHE/guest-root/SUITE-ARCH/, marked by a file
# .complete next to it (SUITE-ARCH.complete) once finished. One build of a
# root at a time: SUITE-ARCH.lock.
# Needs root. Exit status 77 (one line on stderr) when the Debian archive
# cannot be reached, 1 for other failures.
set -euo pipefail

[[ $# == 2 ]] || {
    sed -n '2,16p' "${BASH_SOURCE[0]}" >&2
    exit 2
}
suite=$1 arch=$2
# shellcheck source=tests/scripts/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/script-helpers.sh"
case $arch in
armhf) qemu_arch=arm ;;
arm64) qemu_arch=aarch64 ;;
*) fail "unknown ARCH $arch (armhf or arm64)" ;;
esac

# shellcheck source=tests/scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/cache.sh"
roots=$cache/guest-root
root=$roots/$suite-$arch
# build_root TMP: debootstraps the root into TMP.
build_root() {
    local tmp=$1
    [[ $(id -u) == 0 ]] || fail "building $root needs root (debootstrap, chroot, binfmt_misc)"
    for tool in debootstrap update-binfmts "qemu-$qemu_arch-static" unshare; do
        command -v "$tool" >/dev/null ||
            fail "missing $tool (apt-get install debootstrap binfmt-support qemu-user-static)"
    done
    # shellcheck source=tests/scripts/private-apt.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../scripts/private-apt.sh"
    mirror=$(host_debian_mirror || true)
    [[ -n $mirror ]] || unreachable "no Debian mirror in the host's apt sources (set RELAY_DEMO_MIRROR)"
    debian_archive_reachable "$mirror" "$suite" || unreachable "cannot reach $mirror/dists/$suite"

    # The second stage runs ARCH's programs: the kernel hands them to qemu-user.
    # Roots of other suites and architectures build at the same time: one of
    # them mounts and registers, and whoever comes later finds it done.
    binfmt=/proc/sys/fs/binfmt_misc
    (
        flock 9
        [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt" ||
            fail "cannot mount $binfmt"
        grep -qx enabled "$binfmt/qemu-$qemu_arch" 2>/dev/null ||
            update-binfmts --enable "qemu-$qemu_arch" || fail "cannot enable binfmt qemu-$qemu_arch"
    ) 9>"$roots/binfmt.lock"

    log=$root.log
    echo "emulated-pi: building the $suite $arch root in $root (once)" >&2
    start=$SECONDS
    debootstrap --variant=minbase --foreign --arch="$arch" "$suite" "$tmp" "$mirror" >"$log" 2>&1 ||
        fail "debootstrap's first stage failed (see $log)"
    first=$((SECONDS - start))
    # A private mount namespace drops the second stage's mounts whatever way it ends.
    unshare --mount --propagation private chroot "$tmp" /debootstrap/debootstrap --second-stage \
        >>"$log" 2>&1 || fail "debootstrap's second stage failed (see $log)"
    # Lean: what no program reads, and apt's downloaded packages and lists.
    rm -rf "$tmp"/usr/share/{doc,man,info,locale,lintian}/* "$tmp"/var/cache/apt/archives/*.deb \
        "$tmp"/var/cache/apt/*.bin "$tmp"/var/lib/apt/lists/* "$tmp"/var/log/*.log
    echo "emulated-pi: $suite $arch root: first stage ${first} s, second stage $((SECONDS - start - first)) s," \
        "$(du -sh "$tmp" | cut -f1)" >&2
}

make_once "$root" build_root
