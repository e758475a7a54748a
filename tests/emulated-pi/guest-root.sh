#!/bin/bash
# guest-root.sh SUITE ARCH [systemd]
#
# Builds, once, the root file system an emulated Pi boots for SUITE
# (bookworm, trixie) and ARCH (armhf, arm64): Debian's minbase variant, the
# system a user has before installing anything. With "systemd", that root
# with systemd as init (systemd, systemd-sysv, udev), man-db and apt-utils
# added, without what they recommend: boot-pi.sh then boots systemd, and the
# same root is the one the package checks' piuparts and autopkgtest start
# from (check-packages.sh), where debsums wants every file a package lists,
# systemd-analyze man for the unit's Documentation= and autopkgtest
# apt-utils. Both keep every file. mmdebstrap builds them for ARCH and runs
# the packages' own scripts through qemu-user (binfmt_misc); the root with
# systemd starts from a copy of the minbase one, so that qemu-user installs
# the minbase system once.
#
# Result: $RELAY_DEMO_CACHE/guest-roots/SUITE-ARCH/ (SUITE-ARCH-systemd/),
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
systemd_packages=systemd,systemd-sysv,udev,man-db,apt-utils

# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
roots=$cache/guest-roots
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
    if [[ -z $variant ]]; then
        mmdebstrap --variant=minbase --architectures="$arch" \
            --aptopt='APT::Install-Recommends "false"' "$suite" "$tmp" "$mirror" >"$log" 2>&1 ||
            fail "mmdebstrap failed (see $log)"
    else
        # The custom variant installs only what the minbase root lacks, with
        # dpkg, which marks nothing as installed automatically: what the
        # packages pulled in is marked as apt would have marked it.
        minbase=$roots/$suite-$arch
        dpkg-query --admindir="$minbase/var/lib/dpkg" -W -f '${Package}\n' | sort >"$tmp.minbase"
        tr , '\n' <<<"$systemd_packages" >"$tmp.asked"
        # shellcheck disable=SC2016 # the hooks' shell expands them
        MINBASE=$minbase MINBASE_PACKAGES=$tmp.minbase ASKED=$tmp.asked \
            mmdebstrap --variant=custom --architectures="$arch" --include="$systemd_packages" \
            --aptopt='APT::Install-Recommends "false"' --setup-hook='cp -a "$MINBASE"/. "$1"/' \
            --customize-hook='dpkg-query --admindir="$1/var/lib/dpkg" -W -f "\${Package}\n" | sort |
                comm -13 "$MINBASE_PACKAGES" - | grep -vxF -f "$ASKED" |
                APT_CONFIG=$MMDEBSTRAP_APT_CONFIG xargs apt-mark auto >/dev/null' \
            "$suite" "$tmp" "$mirror" >"$log" 2>&1 ||
            fail "mmdebstrap failed (see $log)"
        rm "$tmp.minbase" "$tmp.asked"
    fi
    # Lean: apt's downloaded packages and lists.
    rm -rf "$tmp"/var/cache/apt/archives/*.deb "$tmp"/var/cache/apt/*.bin "$tmp"/var/lib/apt/lists/* \
        "$tmp"/var/log/*.log
    echo "emulated-pi: $suite $arch${variant:+ $variant} root: $((SECONDS - start)) s," \
        "$(du -sh "$tmp" | cut -f1)" >&2
}

# The root with systemd starts from the minbase one.
[[ -z $variant ]] || "${BASH_SOURCE[0]}" "$suite" "$arch"
make_once "$root" build_root
