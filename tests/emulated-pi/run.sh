#!/bin/bash
# run.sh MACHINE GUEST_DIR GUEST_SCRIPT
#
# Boots an emulated Raspberry Pi under QEMU (TCG) and runs GUEST_SCRIPT in it.
#   MACHINE       raspi3b (BCM2837, host QEMU) or raspi4b (BCM2711, Debian 13 QEMU
#                 from the cache)
#   GUEST_DIR     host folder copied to /guest in the guest; /guest is the working
#                 folder and /guest/lib, if present, leads LD_LIBRARY_PATH
#   GUEST_SCRIPT  host file run as "sh GUEST_SCRIPT" by the guest's busybox
# The guest has busybox (arm64, static) on PATH, the armhf libc, libstdc++,
# libgcc_s and libgpiod 1.6 in the usual multiarch folders, and proc, sysfs,
# devtmpfs and debugfs mounted. Its console goes to stdout.
#
# Environment:
#   RELAY_DEMO_SAMPLES      file that gets one line per register sample:
#                           "<host-monotonic-ms> <gpfsel0> <gpfsel1> <gpfsel2> <gplev0>"
#                           (8 hex digits each; default: a temp file, discarded)
#   RELAY_DEMO_SAMPLE_MS    sampling period in ms (default 50)
#   RELAY_DEMO_CONSOLE_LOG  also append the console here, each line prefixed with
#                           its host-monotonic-ms arrival time
#   RELAY_DEMO_TIMEOUT      seconds before QEMU is killed (default 120)
#   RELAY_DEMO_CACHE        cache folder, see fetch.sh (filled on first use)
#
# Exit status: the guest script's; 124 on timeout; 77 when the cache cannot be
# fetched (no archive); 1 or 2 for other harness failures.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() {
    echo "emulated-pi: $*" >&2
    exit 1
}

[[ $# == 3 ]] || {
    sed -n '2,9p' "${BASH_SOURCE[0]}" >&2
    exit 2
}
machine=$1 guest_dir=$2 guest_script=$3
[[ $machine == raspi3b || $machine == raspi4b ]] || die "unknown MACHINE $machine (raspi3b or raspi4b)"
[[ -d $guest_dir ]] || die "GUEST_DIR $guest_dir is not a folder"
[[ -f $guest_script ]] || die "GUEST_SCRIPT $guest_script is not a file"
for tool in cpio gzip python3; do
    command -v "$tool" >/dev/null || die "missing $tool (apt-get install $tool)"
done

cache=${RELAY_DEMO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/relay-demo}
"$here/fetch.sh" "$machine"
kernel=$cache/kernel

tmp=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- initramfs -------------------------------------------------------------
root=$tmp/root
mkdir -p "$root"/{bin,proc,sys,dev,tmp,lib/modules,guest}
cp "$cache/busybox" "$root/bin/busybox"
cp -a "$cache/armhf/lib" "$cache/armhf/usr" "$cache/armhf/etc" "$root/"
cp "$kernel/bcm2835_wdt.ko" "$root/lib/modules/"
cp -a "$guest_dir/." "$root/guest/"
cp "$guest_script" "$root/guest-script"
cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t debugfs debugfs /sys/kernel/debug
# The initramfs has no /dev/console node, so stdio opens only now.
exec </dev/console >/dev/console 2>&1
export PATH=/bin HOME=/guest
[ -d /guest/lib ] && export LD_LIBRARY_PATH=/guest/lib
cd /guest
echo; echo "EMULATED-PI-START" # own line: opening the tty can emit a stray byte
sh /guest-script
echo "EMULATED-PI-END rc=$?"
# QEMU's raspi boards leave only through the watchdog's reset.
insmod /lib/modules/bcm2835_wdt.ko
reboot -f
sleep 60
EOF
chmod 755 "$root/init"
(cd "$root" && find . -print0 | cpio --null -o -H newc --owner=0:0 --quiet) |
    gzip -1 >"$tmp/initrd.gz"

# --- QEMU --------------------------------------------------------------------
# -nodefaults: the default devices make Debian 13's QEMU probe display modules,
# and run from the cache it would find the host QEMU's, of another build.
common=(-nodefaults -smp 4 -accel "tcg,thread=single" -kernel "$kernel/Image" -initrd "$tmp/initrd.gz"
    -display none -monitor none -qmp "unix:$tmp/qmp.sock,server=on,wait=off" -no-reboot)
cmdline="rdinit=/init loglevel=4 panic=-1"
case $machine in
raspi3b)
    gpio_base=0x3f200000
    command -v qemu-system-aarch64 >/dev/null ||
        die "missing qemu-system-aarch64 (apt-get install qemu-system-arm)"
    # The PL011 (first serial) is wired to Bluetooth; the console is the mini UART.
    qemu=(qemu-system-aarch64 -M raspi3b -m 1G -dtb "$kernel/bcm2837-rpi-3-b.dtb"
        -append "console=ttyS1,115200 $cmdline" -serial null -serial stdio)
    ;;
raspi4b)
    gpio_base=0xfe200000
    q=$cache/trixie-qemu
    # Run Debian 13's QEMU on its own loader and libraries: no chroot, no root.
    export QEMU_MODULE_DIR=$q/usr/lib/x86_64-linux-gnu/qemu
    qemu=("$q/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" --library-path "$q/usr/lib/x86_64-linux-gnu"
        "$q/usr/bin/qemu-system-aarch64" -L "$q/usr/share/qemu"
        -M raspi4b -m 2G -dtb "$kernel/bcm2711-rpi-4-b-qemu.dtb"
        # The mini UART console hangs on this model; the PL011 works.
        -append "console=ttyAMA0,115200 $cmdline" -serial stdio -serial null)
    ;;
esac

sup=(python3 "$here/supervise.py" --qmp "$tmp/qmp.sock" --gpio-base "$gpio_base"
    --samples "${RELAY_DEMO_SAMPLES:-$tmp/samples}"
    --sample-ms "${RELAY_DEMO_SAMPLE_MS:-50}" --timeout "${RELAY_DEMO_TIMEOUT:-120}")
[[ -n ${RELAY_DEMO_CONSOLE_LOG:-} ]] && sup+=(--console-log "$RELAY_DEMO_CONSOLE_LOG")
rc=0
"${sup[@]}" -- "${qemu[@]}" "${common[@]}" || rc=$?
exit "$rc"
