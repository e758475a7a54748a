#!/usr/bin/env bash
# program-test.sh [--persist-gpio-outputs] MACHINE SUITE ARCH PACKAGE EMULATED_PI_CHECK
#
# Proves a relay-demo Debian package the way a user installs it, on an
# emulated Raspberry Pi (boot-pi.sh) whose root is Debian SUITE's minbase system
# for ARCH (guest-root.sh): apt installs the package and what it depends on
# from an offline repository of SUITE's packages (guest-repo.sh); the program
# runs from /usr/bin/relay-demo as a user in the gpio group, as one outside
# it, with the GPIO writes failing mid-cycle, and is killed; gpiod's gpioset
# switches the relays off (program-guest.sh, mode "program").
# EMULATED_PI_CHECK, in the same mode, then checks the GPIO registers, the
# output and what apt installed.
#   --persist-gpio-outputs  boots the kernel with
#            pinctrl_bcm2835.persist_gpio_outputs=1, which keeps a released
#            line as it was, as Raspberry Pi OS's kernels do; the program
#            is then stopped and started again while relay 3 is on, in
#            place of the runs above (mode
#            "program-persist-gpio-outputs")
#   MACHINE  raspi3b or raspi4b
#   SUITE    bookworm or trixie;  ARCH  armhf or arm64
#   PACKAGE  the package's .deb, built with the gpiod backend
#   EMULATED_PI_CHECK  the check of the run: a host build's
#            tests/emulated_pi_check (tests/harness/emulated_pi_check.cpp)
# Exit status 0 pass, 1 fail, 77 skipped (a host package is missing, or the
# Debian archive cannot be reached); RELAY_DEMO_REQUIRE_ALL=1 makes a skip a
# failure.
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
# shellcheck source=tests/lib/qemu.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/qemu.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=program
if [[ ${1:-} == --persist-gpio-outputs ]]; then
  mode=program-persist-gpio-outputs
  export RELAY_DEMO_KERNEL_ARGS=pinctrl_bcm2835.persist_gpio_outputs=1
  shift
fi
[[ $# == 5 ]] || usage
machine=$1 suite=$2 arch=$3 package=$4 check=$5
qemu_arch=$(qemu_name "$arch") || exit
case $arch in
armhf) cc=arm-linux-gnueabihf-gcc cc_package=gcc-arm-linux-gnueabihf ;;
arm64) cc=aarch64-linux-gnu-gcc cc_package=gcc-aarch64-linux-gnu ;;
esac
# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need qemu-system-aarch64 qemu-system-arm
need cpio cpio
need python3 python3 # boot-pi.sh's supervise.py
need mmdebstrap mmdebstrap # guest-root.sh
need arch-test arch-test   # mmdebstrap, for a root of another architecture
need "qemu-$qemu_arch-static" qemu-user-static
need update-binfmts binfmt-support
need dpkg-scanpackages dpkg-dev
need readelf binutils
need "$cc" "$cc_package"
need xz xz-utils
if [[ $machine == raspi4b ]]; then
  need dtc device-tree-compiler
fi
need_debian_keyring
needed skip

# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
if [[ ! -e $cache/guest-roots/$suite-$arch.complete && $(id -u) != 0 ]]; then
  skip "the $suite $arch guest root is not in $cache/guest-root yet: run once as root to build it"
fi
prerequisites_met
# shellcheck source=tests/lib/emulated-pi-test.sh
source "$here/../lib/emulated-pi-test.sh"
given "$package" "$check"
rc=0
"$here/guest-root.sh" "$suite" "$arch" || rc=$?
on_harness_status "$rc" guest-root.sh
offline_repo "$suite" "$arch" "$package"
guest_folder package "$mode"
cp "$package" "$work/guest/relay-demo.deb"
cp -r "$repo" "$work/guest/repo"
"$cc" -O2 -Wall -Wextra -Werror -shared -fPIC \
  -o "$work/guest/ioctl-fault.so" "$here/ioctl-fault.c" -ldl

soname=$(package_soname "$package")
echo "relay-demo $(dpkg-deb -f "$package" Version) $arch on $machine with Debian $suite:" \
  "the package's GPIO layer needs $soname${RELAY_DEMO_KERNEL_ARGS:+, kernel booted with $RELAY_DEMO_KERNEL_ARGS}"
boot_and_check "$machine" "$suite-$arch" "$here/program-guest.sh" "$check" "$mode" "$soname"
