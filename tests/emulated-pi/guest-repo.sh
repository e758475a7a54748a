#!/bin/bash
# guest-repo.sh SUITE ARCH PACKAGE [STATUS]
#
# Makes, once per set of dependencies, the offline apt repository from which
# a guest root of guest-root.sh installs PACKAGE, and gpiod (libgpiod's
# tools, which switch the relays off after a stop): apt resolves their
# dependencies against SUITE's archive and what the root already holds, and
# downloads the Debian packages it would install; dpkg-scanpackages indexes
# them. The guest reads it as a file: source, marked trusted.
# STATUS: the dpkg status of another root of SUITE and ARCH to resolve
# against, such as the package checks' root: the host's apt resolves in
# seconds what the root's own apt, under qemu-user, takes minutes for.
#
# Prints the repository's folder:
#   $RELAY_DEMO_CACHE/guest-repo/SUITE-ARCH/<hash of PACKAGE's dependency fields and the status>/
# Exit status 77 (one line on stderr) when the Debian archive cannot be
# reached, 1 when apt cannot resolve the dependencies or for other failures.
set -euo pipefail

# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
[[ $# == 3 || $# == 4 ]] || usage
suite=$1 arch=$2 package=$3 status=${4:-}
# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
if [[ -z $status ]]; then
    root=$cache/guest-roots/$suite-$arch
    [[ -e $root.complete ]] || fail "no $suite $arch root in $root (guest-root.sh $suite $arch)"
    status=$root/var/lib/dpkg/status
fi
[[ -f $status ]] || fail "no dpkg status $status"
[[ -f $package ]] || fail "no package $package"

extra=gpiod
fields="$(dpkg-deb -f "$package" Pre-Depends Depends Recommends) $extra"
repo=$cache/guest-repo/$suite-$arch/$( (echo "$fields" && cat "$status") | sha256sum | cut -c1-16)
# make_repo TMP: downloads what apt would install into TMP and indexes it.
make_repo() {
    local tmp=$1 apt=$1.apt
    # shellcheck source=tests/lib/private-apt.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../lib/private-apt.sh"
    mirror=$(host_debian_mirror || true)
    rm -rf "$apt"
    private_apt_init "$apt" "$arch" "$mirror" "$suite"
    # Resolve against what the guest has, as its own apt would.
    cp "$status" "$apt/var/lib/dpkg/status"
    if ! private_apt_update "$apt"; then
        echo "emulated-pi: cannot reach the Debian archive at ${mirror:-(no mirror)} (see $apt/update.log)" >&2
        exit 77
    fi
    private_apt "$apt" apt-get -q -y install --download-only "$(realpath "$package")" "$extra" \
        >"$apt/install.log" 2>&1 ||
        fail "apt cannot install $package on $suite $arch: $(grep -E '^(E:| )' "$apt/install.log" | tr -s ' \n' ' ')"
    mkdir "$tmp"
    find "$apt/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv {} "$tmp/" \;
    (cd "$tmp" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
    rm -rf "$apt"
}

make_once "$repo" make_repo
echo "$repo"
