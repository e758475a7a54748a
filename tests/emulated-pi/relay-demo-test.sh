#!/usr/bin/env bash
# Runs the armhf relay-demo from its Debian package on the kernel's GPIO driver
# of an emulated Raspberry Pi (run.sh): as a user in the gpio group, as one
# outside it, and with the GPIO writes failing mid-cycle (relay-demo-guest.sh);
# relay-demo-check.py then checks the GPIO registers, output and figures.
# Usage: relay-demo-test.sh MACHINE PACKAGE [LIBGPIOD_LIBDIR]
#   PACKAGE          the armhf .deb of a build with the gpiod backend
#   LIBGPIOD_LIBDIR  the folder of the libgpiod it links with, for a libgpiod
#                    the guest's Debian 12 lacks (libgpiod 2)
# Exits 77 (skipped) when a host tool is missing or the Debian archive cannot
# be reached, unless RELAY_DEMO_REQUIRE_ALL=1 makes that a failure.
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../script-helpers.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
machine=$1
package=$2
libgpiod_dir=${3:-}

missing=()
command -v qemu-system-aarch64 >/dev/null || missing+=(qemu-system-arm)
command -v cpio >/dev/null || missing+=(cpio)
[ -e /usr/share/keyrings/debian-archive-keyring.gpg ] || missing+=(debian-archive-keyring)
if [ "$machine" = raspi4b ]; then
  command -v debootstrap >/dev/null || missing+=(debootstrap)
  command -v dtc >/dev/null || missing+=(device-tree-compiler)
fi
[ ${#missing[@]} -eq 0 ] || skip "install ${missing[*]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/guest"
cp "$package" "$work/guest/relay-demo.deb"
arm-linux-gnueabihf-gcc -O2 -Wall -Wextra -Werror -shared -fPIC \
  -o "$work/guest/ioctl-fault.so" "$here/ioctl-fault.c" -ldl

dpkg-deb -x "$package" "$work/installed"
soname=$(readelf -d "$work/installed/usr/lib/relay-demo/librelay-demo-gpio.so" |
  sed -n 's/.*(NEEDED).*\[\(libgpiod\.so\.[0-9]*\)\]/\1/p')
echo "relay-demo on $machine: the package's GPIO layer needs $soname"
if [ -n "$libgpiod_dir" ]; then
  mkdir "$work/guest/lib"
  cp -L "$libgpiod_dir/$soname" "$work/guest/lib/"
fi

rc=0
RELAY_DEMO_SAMPLES=$work/samples RELAY_DEMO_CONSOLE_LOG=$work/console \
  "$here/run.sh" "$machine" "$work/guest" "$here/relay-demo-guest.sh" || rc=$?
[ "$rc" = 77 ] && skip "the Debian archive cannot be reached"
[ "$rc" = 0 ] || { echo "FAIL: run.sh exited $rc"; exit 1; }
python3 "$here/relay-demo-check.py" "$work/samples" "$work/console" "$soname"
