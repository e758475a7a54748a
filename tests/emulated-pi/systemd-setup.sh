# shellcheck shell=sh
# systemd-setup.sh REPO PACKAGE: what a Raspberry Pi OS user has and does
# before relay-demo runs as a service, on a root with systemd: the gpio
# group, a system group, and Raspberry Pi OS's rule that gives it
# /dev/gpiochip*, then apt installs PACKAGE from the offline repository in
# the folder REPO. Run by systemd-guest.sh in the guest, and for a second
# boot in a copy of the root on the host (systemd-test.sh --enabled).
set -eu
export DEBIAN_FRONTEND=noninteractive
groupadd --system gpio
echo 'SUBSYSTEM=="gpio", KERNEL=="gpiochip*", GROUP="gpio", MODE="0660"' >/etc/udev/rules.d/99-gpio.rules
dpkg-query -W -f '${Package}\n' | sort >/tmp/packages.before
echo "RD install start"
echo "deb [trusted=yes] file:$1 ./" >/etc/apt/sources.list
status=0
apt-get -q update && apt-get -q -y install "$2" || status=$?
echo "RD install status $status"
[ "$status" = 0 ] || exit 1
dpkg-query -W -f '${Package}\n' | sort | comm -13 /tmp/packages.before - | sed 's/^/RD install new /'
