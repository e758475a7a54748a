#!/bin/bash
# gpio-sim-module.sh
#
# Builds the kernel's GPIO simulator, gpio-sim (drivers/gpio/gpio-sim.c with
# kernel/irq/irq_sim.c linked into the same module), as gpio-sim.ko for the
# Debian 12 arm64 kernel that the emulated Pis boot: Debian builds neither
# CONFIG_GPIO_SIM nor CONFIG_IRQ_SIM. It needs configfs, a module of that
# kernel, which is built beside it from the same source rather than
# downloaded with the kernel's whole image package. Takes no arguments and
# prints the folder of the two modules, gpio-sim.ko and configfs.ko, on
# stdout (gpio-sim-test.sh).
#
# First runs fetch-boot-files.sh raspi3b bookworm for the kernel and its release
# (kernel-bookworm/package). Downloads, through a private apt as that script
# does, that kernel's exact version of linux-source-6.1, linux-headers-RELEASE
# and its -common package, and linux-kbuild-6.1 for the host's architecture,
# whose fixdep and modpost run here (about 170 MB with the package lists,
# deleted once built).
#
# Cache: $RELAY_DEMO_CACHE (default $HOME/.cache/relay-demo), the module in
# gpio-sim-RELEASE/, built once.
# Exit status: 0; 1 on failure; 77 (one line on stderr) when the Debian archive
# cannot be reached.
set -euo pipefail

here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tests/lib/exits.sh
source "$here/../lib/exits.sh"
[[ $# == 0 ]] || usage
# shellcheck source=scripts/cache.sh
source "$here/../../scripts/cache.sh"
# shellcheck source=tests/lib/private-apt.sh
source "$here/../lib/private-apt.sh"

need dpkg-deb dpkg
need apt-get apt
need chdist devscripts
need flock util-linux
need xz xz-utils
need make make
# The compiler the kernel was built with: its Makefile calls gcc-12 by name.
need aarch64-linux-gnu-gcc-12 gcc-12-aarch64-linux-gnu
need modinfo kmod
need_debian_keyring
needed fail

# Its standard output is not ours: only the module's path goes there.
"$here/fetch-boot-files.sh" raspi3b bookworm >&2
kernel=$cache/kernel-bookworm
package=$(<"$kernel/package")
release=${package#linux-image-}
# The Debian version of the very kernel fetched, from its banner.
version=$(grep -aom1 'SMP Debian [^ ]*' "$kernel/Image" | cut -d' ' -f3) ||
    fail "no Debian version in $kernel/Image"

# build_module OUT: downloads, builds and checks the module, into OUT.
build_module() {
    local out=$1 work=$1/work pkg host_arch headers
    local mirror
    mirror=$(host_debian_mirror) || unreachable "no Debian mirror in the host's apt sources (set RELAY_DEMO_MIRROR)"
    host_arch=$(dpkg --print-architecture)
    mkdir -p "$work/debs" "$work/tree" "$work/module"

    private_apt_init "$work/apt" arm64 "$mirror" bookworm bookworm-updates
    # The host's architecture besides arm64, for linux-kbuild.
    sed -i "s/^\( *Architectures\) \"arm64\";/\1 { \"arm64\"; \"$host_arch\"; };/" "$work/apt/etc/apt/apt.conf"
    private_apt_update "$work/apt" ||
        unreachable "cannot reach the Debian archive at $mirror (see $work/apt/update.log)"
    for pkg in "$package" "linux-kbuild-6.1:$host_arch"; do
        private_apt "$work/apt" apt-cache show "$pkg=$version" >/dev/null 2>&1 ||
            fail "$pkg $version is no longer in the archive: remove $kernel and $kernel.complete to fetch the current kernel"
    done
    (cd "$work/debs" && private_apt "$work/apt" apt-get -q download \
        "linux-source-6.1=$version" "linux-headers-$release=$version" \
        "linux-headers-${release%-arm64}-common=$version" "linux-kbuild-6.1:$host_arch=$version" >/dev/null) ||
        unreachable "cannot download the kernel's source and headers from $mirror"
    for pkg in "$work"/debs/linux-{headers,kbuild}-*.deb; do
        dpkg-deb -x "$pkg" "$work/tree"
    done
    headers=$work/tree/usr/src/linux-headers-$release
    [[ -e $headers/.config ]] || fail "no .config in linux-headers-$release"
    # It names the -common folder where it would be installed; here it is unpacked.
    sed -i "s|^include /usr/src/|include $work/tree/usr/src/|" "$headers/Makefile"

    # Only the files the modules need, out of the whole tree.
    dpkg-deb --fsys-tarfile "$work"/debs/linux-source-6.1_*.deb |
        tar -xO ./usr/src/linux-source-6.1.tar.xz |
        tar -xJ -C "$work" --strip-components=1 --wildcards \
            '*/drivers/gpio/gpio-sim.c' '*/drivers/gpio/gpiolib.h' '*/kernel/irq/irq_sim.c' '*/fs/configfs/*'
    cd "$work/module"
    # Renamed: a module of several objects cannot share its name with one of them.
    cp ../drivers/gpio/gpio-sim.c gpio-sim-main.c
    cp ../drivers/gpio/gpiolib.h ../kernel/irq/irq_sim.c .
    printf '%s\n' 'obj-m := gpio-sim.o' 'gpio-sim-y := gpio-sim-main.o irq_sim.o' >Kbuild
    # irq_to_desc is not exported to modules; generic_handle_irq (exported) looks
    # the descriptor up and calls its handler, which irq_sim sets to
    # handle_simple_irq, so the interrupt is handled the same.
    sed -i 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' irq_sim.c
    if grep -q irq_to_desc irq_sim.c || ! grep -q 'generic_handle_irq(irqnum);' irq_sim.c; then
        fail "irq_sim.c of $version no longer calls handle_simple_irq(irq_to_desc(irqnum)): update the fix-up"
    fi

    make -C "$headers" M="$PWD" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- >build.log 2>&1 || {
        grep -E 'error|ERROR' build.log >&2 || tail -n 20 build.log >&2
        fail "building gpio-sim.ko failed (see $PWD/build.log)"
    }
    local vermagic
    vermagic=$(modinfo -F vermagic gpio-sim.ko)
    [[ $vermagic == "$release "* ]] ||
        fail "gpio-sim.ko's vermagic is \"$vermagic\", not for $release"
    # configfs as Debian builds it: its own Makefile, CONFIG_CONFIGFS_FS=m.
    make -C "$headers" M="$work/fs/configfs" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- >configfs.log 2>&1 || {
        tail -n 20 configfs.log >&2
        fail "building configfs.ko failed (see $PWD/configfs.log)"
    }
    cp gpio-sim.ko "$work/fs/configfs/configfs.ko" "$out"
    cd "$out"
    rm -rf "$work"
}

module_dir=$cache/gpio-sim-$release
make_once "$module_dir" build_module
echo "$module_dir"
