# shellcheck shell=sh
# service-setup.sh SETUP REPO PACKAGE: what a user has and does before
# relay-demo runs as a service, on a root with systemd, then the install of
# PACKAGE from REPO (install-package.sh). SETUP "raspios": Raspberry Pi OS's
# gpio group, a system group, and its rule that gives it /dev/gpiochip*;
# "debian": Debian's own, neither, which the package then brings. Run by
# service-guest.sh in the guest, and for a second boot in a copy of the root
# on the host (service-test.sh --enabled).
set -eu
case $1 in
raspios)
    groupadd --system gpio
    echo 'SUBSYSTEM=="gpio", KERNEL=="gpiochip*", GROUP="gpio", MODE="0660"' >/etc/udev/rules.d/99-gpio.rules
    # The rule came after the chips, where Raspberry Pi OS has it from the
    # boot on: udev applies it to them now, where it runs (not in a chroot).
    if udevadm control --reload 2>/dev/null; then
        udevadm trigger --settle --subsystem-match=gpio --action=add
    fi
    ;;
debian) ;;
*) exit 2 ;;
esac
gid=$(getent group gpio | cut -d : -f 3)
echo "RD group before ${gid:-none}"
sh "$(dirname "$0")/install-package.sh" "$2" "$3"
