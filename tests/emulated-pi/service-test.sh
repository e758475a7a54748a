#!/usr/bin/env bash
# service-test.sh [--enabled [--persist-gpio-outputs]] SUITE ARCH PACKAGE EMULATED_PI_CHECK
#
# Proves the systemd unit of a relay-demo Debian package on an emulated
# Raspberry Pi 4B (boot-pi.sh) that boots systemd: its root is Debian SUITE's
# minbase system for ARCH with systemd (guest-root.sh SUITE ARCH systemd),
# apt installs the package from an offline repository (guest-repo.sh), and
# systemctl starts, stops and kills the service (service-guest.sh, mode
# "service"). EMULATED_PI_CHECK, in the same mode, then checks the
# registers, the journal and the service's state.
#   --enabled  the second boot: the guest's changes are lost with its
#              memory, so the package is installed (service-setup.sh) and
#              the unit enabled with "systemctl enable" in a copy of the root,
#              in a chroot through qemu-user, and the guest boots that
#              (mode "service-enabled": the service runs from boot); it
#              also reinstalls and upgrades it to versions VERSION+up1 and
#              +up2, made here from PACKAGE
#   --persist-gpio-outputs  with --enabled: boots the kernel with
#              pinctrl_bcm2835.persist_gpio_outputs=1 (trixie's has it),
#              the stops' other kernel behaviour (mode
#              "service-enabled-persist-gpio-outputs")
# bookworm is set up as Debian is, without the gpio group or a rule for the
# chips, which the package then brings; trixie as Raspberry Pi OS is, with
# both before the package (service-setup.sh). With --enabled, both then
# have an admin's group rule without the systemd tag in place of the
# package's.
#   SUITE  bookworm or trixie;  ARCH  armhf or arm64
#   PACKAGE  the package's .deb;  EMULATED_PI_CHECK  tests/emulated_pi_check
# Needs root for the roots (and with --enabled for its chroot). Exit status
# 0 pass, 1 fail, 77 skipped (a host package is missing, or the Debian
# archive cannot be reached); RELAY_DEMO_REQUIRE_ALL=1 makes a skip a failure.
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
# shellcheck source=tests/lib/qemu.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/qemu.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=service
if [[ ${1:-} == --enabled ]]; then
  mode=service-enabled
  shift
  if [[ ${1:-} == --persist-gpio-outputs ]]; then
    mode=service-enabled-persist-gpio-outputs
    export RELAY_DEMO_KERNEL_ARGS=pinctrl_bcm2835.persist_gpio_outputs=1
    shift
  fi
fi
[[ $# == 4 ]] || usage
suite=$1 arch=$2 package=$3 check=$4
# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need cpio cpio
need python3 python3
need mmdebstrap mmdebstrap
need arch-test arch-test
need update-binfmts binfmt-support
need dpkg-scanpackages dpkg-dev
need dtc device-tree-compiler
need xz xz-utils
need readelf binutils
qemu_arch=$(qemu_name "$arch") || exit
need "qemu-$qemu_arch-static" qemu-user-static
need_debian_keyring
needed skip
[[ $(id -u) == 0 ]] || skip "the systemd guest's roots and its chroot need root"
prerequisites_met
# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
# shellcheck source=tests/lib/emulated-pi-test.sh
source "$here/../lib/emulated-pi-test.sh"
given "$package" "$check"
systemd_roots "$suite" "$arch"
offline_repo "$suite" "$arch" "$package"
guest_folder systemd "$mode"
setup=raspios
[[ $suite != bookworm ]] || setup=debian

root=$suite-$arch-systemd
if [[ $mode == service ]]; then
  cp "$package" "$work/guest/relay-demo.deb"
  cp "$here/service-setup.sh" "$work/guest/"
  echo "$setup" >"$work/guest/setup"
  cp -r "$repo" "$work/guest/repo"
else
  # What the enabled boots upgrade to: the package as it is, and as two
  # versions higher, as a reinstall and upgrades bring it.
  cp "$package" "$work/guest/relay-demo.deb"
  version=$(dpkg-deb -f "$package" Version)
  for up in 1 2; do
    rm -rf "$work/repack"
    dpkg-deb -R "$package" "$work/repack"
    sed -i "s/^Version: .*/Version: $version+up$up/" "$work/repack/DEBIAN/control"
    dpkg-deb -b --root-owner-group "$work/repack" "$work/guest/relay-demo-up$up.deb" >/dev/null
  done
  root=$work/root
  made=$SECONDS
  cp -a "$cache/guest-roots/$suite-$arch-systemd" "$root"
  mkdir "$root/emulated-pi-setup"
  cp -r "$repo" "$root/emulated-pi-setup/repo"
  cp "$package" "$root/emulated-pi-setup/relay-demo.deb"
  cp "$here/service-setup.sh" "$here/install-package.sh" "$root/emulated-pi-setup/"
  # A private mount namespace drops the chroot's /proc whatever way it ends.
  # shellcheck disable=SC2016 # for the chroot's shell
  unshare --mount --propagation private sh -c 'mount -t proc proc "$1/proc" && chroot "$1" sh -c "
      sh /emulated-pi-setup/service-setup.sh $2 /emulated-pi-setup/repo /emulated-pi-setup/relay-demo.deb &&
      systemctl enable relay-demo"' sh "$root" "$setup" >"$work/setup.log" 2>&1 ||
    fail "installing and enabling relay-demo in a copy of the root failed: $(tail -n 5 "$work/setup.log")"
  # What systemctl enable says, as a user sees it.
  sed -n 's/^/emulated-pi: systemctl enable relay-demo: /; /Created symlink\|added as a dependency/p' "$work/setup.log" >&2
  # An admin's rule in place of the package's group rule, without the
  # systemd tag, which must not keep the service from its start at boot.
  echo 'SUBSYSTEM=="gpio", KERNEL=="gpiochip*", GROUP="gpio", MODE="0660"' >"$root/etc/udev/rules.d/60-relay-demo.rules"
  setup="$setup, with an admin's 60-relay-demo.rules without the tag"
  rm -rf "$root/emulated-pi-setup" "$root"/var/lib/apt/lists/* "$root"/var/cache/apt/archives/*.deb
  echo "emulated-pi: relay-demo installed and enabled in a copy of the root in $((SECONDS - made)) s" >&2
fi
# The check names the libgpiod package apt must install for it.
soname=$(package_soname "$package")
echo "relay-demo $(dpkg-deb -f "$package" Version) $arch as a systemd service on raspi4b with Debian $suite" \
  "($mode, set up as $setup)${RELAY_DEMO_KERNEL_ARGS:+, kernel booted with $RELAY_DEMO_KERNEL_ARGS}"
boot_and_check raspi4b "$root" "$here/service-guest.sh" "$check" "$mode" "$soname"
