#!/usr/bin/env bash
# gpio-sim-test.sh SUITE ARCH PACKAGE EMULATED_PI_CHECK
#
# relay-demo's package on the header chips of every Pi with the 40-pin
# header, as the kernel's own GPIO character device has them: an arm64
# machine without the Pi's GPIO block (boot-pi.sh virt) on Debian 12's
# kernel, with the kernel's simulated chips (gpio-sim, which Debian's
# kernels lack: gpio-sim-module.sh builds it from Debian's kernel source),
# laid out as on a Pi 4B and as on a Pi 5 with its header chip at gpiochip4,
# at gpiochip0, and at gpiochip11 with no gpiochip0, each with the header's
# label and line names. The guest, gpio-sim-guest.sh, boots systemd,
# installs PACKAGE from the offline repository as Debian is set up (the
# package brings the group and the rules), and on each layout runs the
# program, the package's switch-off and README's, records the kernel's
# trace of every line write, and then does the same with relay 3's line
# hogged. emulated_pi_check checks it (mode "gpio-sim").
#   SUITE  bookworm or trixie (Debian 12's kernel either way);  ARCH  arm64
# Needs root for the roots. Exit status 0 pass, 1 fail, 77 skipped (a host
# package is missing, or the Debian archive cannot be reached);
# RELAY_DEMO_REQUIRE_ALL=1 makes a skip a failure.
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=gpio-sim
[[ $# == 4 && $2 == arm64 ]] || usage
suite=$1 arch=$2 package=$3 check=$4
# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need cpio cpio
need python3 python3
need mmdebstrap mmdebstrap
need qemu-system-aarch64 qemu-system-arm
need fdtput device-tree-compiler
need dpkg-scanpackages dpkg-dev
need readelf binutils
need_debian_keyring
needed skip
[[ $(id -u) == 0 ]] || skip "the systemd guest's roots need root"
prerequisites_met
# shellcheck source=tests/lib/emulated-pi-test.sh
source "$here/../lib/emulated-pi-test.sh"
given "$package" "$check"
systemd_roots "$suite" "$arch"
rc=0
modules=$("$here/gpio-sim-module.sh") || rc=$?
on_harness_status "$rc" gpio-sim-module.sh
offline_repo "$suite" "$arch" "$package"
guest_folder gpio-sim "$mode"
cp "$package" "$work/guest/relay-demo.deb"
cp "$here/service-setup.sh" "$modules"/*.ko "$work/guest/"
cp -r "$repo" "$work/guest/repo"
soname=$(package_soname "$package")
echo "relay-demo $(dpkg-deb -f "$package" Version) $arch on the kernel's simulated GPIO chips" \
  "(Debian 12's kernel, a Debian $suite root with systemd)"
boot_and_check virt "$suite-$arch-systemd" "$here/gpio-sim-guest.sh" "$check" "$mode" "$soname"
