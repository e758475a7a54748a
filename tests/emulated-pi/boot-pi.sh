#!/bin/bash
# boot-pi.sh MACHINE ROOT GUEST_DIR GUEST_SCRIPT
#
# Boots an emulated Raspberry Pi under QEMU (TCG) and runs GUEST_SCRIPT in it.
#   MACHINE       raspi3b (BCM2837, host QEMU), raspi4b (BCM2711, Debian 13 QEMU
#                 from the cache), or virt (QEMU's own arm64 board, host QEMU,
#                 with no GPIO chip of its own and so no register samples:
#                 gpio-sim-test.sh's)
#   ROOT          SUITE-ARCH: the guest's root file system, Debian's minbase
#                 system from guest-root.sh (bookworm-armhf, trixie-arm64, ...);
#                 SUITE-ARCH-systemd: the one with systemd, which then boots as
#                 init and runs GUEST_SCRIPT from a unit after multi-user.target;
#                 or a folder holding a copy of one (its suite read from its
#                 /etc/os-release); raspi4b boots SUITE's own kernel, raspi3b
#                 and virt Debian 12's
#   GUEST_DIR     host folder copied to /guest in the guest, the working folder
#   GUEST_SCRIPT  host file run as "sh GUEST_SCRIPT" by the root's shell, as root
# The whole root is the initramfs, in memory; the guest has proc, sysfs,
# devtmpfs and debugfs mounted and no network. Its console goes to stdout.
#
# Environment:
#   RELAY_DEMO_SAMPLES      file that gets one line per register sample:
#                           "<host-monotonic-ms> <gpfsel0> <gpfsel1> <gpfsel2> <gplev0>"
#                           (8 hex digits each; default: a temp file, discarded)
#   RELAY_DEMO_SAMPLE_MS    sampling period in ms (default: SAMPLE_MS of
#                           tests/expected/emulated-pi.env, by which the guests
#                           hold what the check judges)
#   RELAY_DEMO_CONSOLE_LOG  also append the console here, each line prefixed with
#                           its host-monotonic-ms arrival time
#   RELAY_DEMO_TIMEOUT      seconds before QEMU is killed (default 120)
#   RELAY_DEMO_KERNEL_ARGS  more of the kernel's command line
#   RELAY_DEMO_CACHE        cache folder, see fetch-boot-files.sh (filled on first use)
#
# Exit status: the guest script's; 124 on timeout; 77 when the cache cannot be
# fetched (no archive); 1 or 2 for other harness failures.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"

[[ $# == 4 ]] || usage
machine=$1 root_name=$2 guest_dir=$3 guest_script=$4
[[ $machine =~ ^(raspi3b|raspi4b|virt)$ ]] || fail "unknown MACHINE $machine (raspi3b, raspi4b or virt)"
[[ -d $guest_dir ]] || fail "GUEST_DIR $guest_dir is not a folder"
[[ -f $guest_script ]] || fail "GUEST_SCRIPT $guest_script is not a file"
# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need cpio cpio
need python3 python3
[[ $machine != raspi4b ]] && need qemu-system-aarch64 qemu-system-arm
[[ $machine != raspi3b ]] && need fdtput device-tree-compiler
needed fail

# shellcheck source=scripts/cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cache.sh"
# shellcheck source=tests/expected/emulated-pi.env
source "$here/../expected/emulated-pi.env"
if [[ -d $root_name ]]; then
    root=$root_name
    # shellcheck source=/dev/null # the guest root's
    suite=$(. "$root/etc/os-release" && echo "$VERSION_CODENAME")
else
    [[ $root_name =~ ^[a-z]+-[a-z0-9]+(-systemd)?$ ]] ||
        fail "ROOT $root_name is not SUITE-ARCH[-systemd] (bookworm-armhf, ...) nor a folder"
    IFS=- read -r suite arch variant <<<"$root_name"
    "$here/guest-root.sh" "$suite" "$arch" ${variant:+"$variant"}
    root=$cache/guest-roots/$root_name
fi
# raspi3b and virt boot Debian 12's kernel whatever the root.
[[ $machine == raspi4b ]] || suite=bookworm
"$here/fetch-boot-files.sh" "${machine/virt/raspi3b}" "$suite"
kernel=$cache/kernel-$suite

tmp=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- initramfs -------------------------------------------------------------
# Two cpio archives in one file, which the kernel unpacks in turn: the root as
# it is, with its owners, then the init and the guest's files, root's.
extra=$tmp/extra
mkdir -p "$extra/emulated-pi" "$extra/guest"
cp "$kernel/busybox" "$kernel/bcm2835_wdt.ko" "$extra/emulated-pi/"
cp -a "$guest_dir/." "$extra/guest/"
cp "$guest_script" "$extra/guest-script"
# run: the guest script, between the markers supervise.py reads, then the reset.
cat >"$extra/emulated-pi/run" <<'EOF'
#!/emulated-pi/busybox sh
bb=/emulated-pi/busybox
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
cd /guest
echo; echo "EMULATED-PI-START" # own line: opening the tty can emit a stray byte
/bin/sh /guest-script # the root's shell: busybox's "sh" would be its own
echo "EMULATED-PI-END rc=$?"
# QEMU's raspi boards leave only through the watchdog's reset.
$bb insmod /emulated-pi/bcm2835_wdt.ko 2>/dev/null
$bb reboot -f
$bb sleep 60
EOF
chmod 755 "$extra/emulated-pi/run"
lean=()
# A root with systemd-sysv boots systemd, which runs it as a unit once the
# system is up, its output on the console.
if [[ -L $root/sbin/init ]]; then
    # It as a unit once the system is up, its output on the console.
    units=$extra/etc/systemd/system
    mkdir -p "$units/multi-user.target.wants"
    cat >"$units/emulated-pi.service" <<'EOF'
[Unit]
Description=The emulated Pi's guest script
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/emulated-pi/run
StandardOutput=tty
StandardError=tty
TTYPath=/dev/console
EOF
    ln -s ../emulated-pi.service "$units/multi-user.target.wants/"
    # What a Pi without a screen or network does not need, and what would
    # only slow the emulated boot: the consoles' gettys (which would read the
    # console), logind (it needs D-Bus), timers, and caches a real boot keeps.
    for unit in getty.target timers.target systemd-logind.service ldconfig.service \
        systemd-update-done.service systemd-hwdb-update.service systemd-journal-catalog-update.service \
        systemd-modules-load.service systemd-random-seed.service systemd-remount-fs.service \
        systemd-firstboot.service systemd-sysusers.service systemd-machine-id-commit.service \
        systemd-binfmt.service systemd-pstore.service systemd-journal-flush.service \
        e2scrub_reap.service dev-hugepages.mount dev-mqueue.mount sys-kernel-tracing.mount \
        sys-kernel-config.mount sys-fs-fuse-connections.mount; do
        ln -s /dev/null "$units/$unit"
    done
    cmdline_init="rdinit=/sbin/init systemd.show_status=0"
else
    cat >"$extra/init" <<'EOF'
#!/emulated-pi/busybox sh
bb=/emulated-pi/busybox
$bb mount -t proc proc /proc
$bb mount -t sysfs sysfs /sys
$bb mount -t devtmpfs devtmpfs /dev
$bb mkdir /dev/pts
$bb mount -t devpts devpts /dev/pts
$bb mount -t debugfs debugfs /sys/kernel/debug
# The initramfs has no /dev/console node, so stdio opens only now.
exec </dev/console >/dev/console 2>&1 /emulated-pi/run
EOF
    chmod 755 "$extra/init"
    cmdline_init=rdinit=/init
    # Without systemd, the guest runs only its script: the documentation,
    # manual pages and translations would only take its memory.
    lean=(\( -path ./usr/share/doc/\* -o -path ./usr/share/man/\* -o -path ./usr/share/info/\* -o
        -path ./usr/share/locale/\* -o -path ./usr/share/lintian/\* \) -prune -o)
fi
{
    (cd "$root" && find . "${lean[@]}" -print0 | cpio --null -o -H newc --quiet)
    (cd "$extra" && find . -print0 | cpio --null -o -H newc --owner=0:0 --quiet)
} >"$tmp/initrd"

# --- QEMU --------------------------------------------------------------------
# -nodefaults: the default devices make Debian 13's QEMU probe display modules,
# and run from the cache it would find the host QEMU's, of another build.
common=(-nodefaults -smp 4 -accel "tcg,thread=single" -kernel "$kernel/Image" -initrd "$tmp/initrd"
    -display none -monitor none -qmp "unix:$tmp/qmp.sock,server=on,wait=off" -no-reboot)
cmdline="$cmdline_init loglevel=4 panic=-1 ${RELAY_DEMO_KERNEL_ARGS:-}"
case $machine in
raspi3b)
    gpio_base=0x3f200000
    # The PL011 (first serial) is wired to Bluetooth; the console is the mini UART.
    qemu=(qemu-system-aarch64 -M raspi3b -m 1G -dtb "$kernel/bcm2837-rpi-3-b.dtb"
        -append "console=ttyS1,115200 $cmdline" -serial null -serial stdio)
    ;;
raspi4b)
    gpio_base=0xfe200000
    q=$cache/trixie-qemu
    # Run Debian 13's QEMU on its own loader and libraries: no chroot, no root.
    export QEMU_MODULE_DIR=$q/usr/lib/x86_64-linux-gnu/qemu
    # The model lacks the BCM2711's random number generator, which a Pi's
    # kernel fills its pool from: without it, a program that waits for
    # random bytes at boot (systemd's udevd) keeps the emulation busy for
    # minutes while the kernel gathers them from timing jitter. A seed in
    # the tree, as a boot loader passes one, stands in for it.
    dtb=$tmp/bcm2711-rpi-4-b.dtb
    cp "$kernel/bcm2711-rpi-4-b-qemu.dtb" "$dtb"
    # shellcheck disable=SC2046 # the seed's words
    fdtput -t x "$dtb" /chosen rng-seed $(od -An -N64 -tx4 /dev/urandom)
    qemu=("$q/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" --library-path "$q/usr/lib/x86_64-linux-gnu"
        "$q/usr/bin/qemu-system-aarch64" -L "$q/usr/share/qemu"
        -M raspi4b -m 2G -dtb "$dtb"
        # The mini UART console hangs on this model; the PL011 works.
        -append "console=ttyAMA0,115200 random.trust_bootloader=on $cmdline" -serial stdio -serial null)
    ;;
virt)
    # No GPIO block of its own, so nothing to sample: the guest's chips are
    # the kernel's simulated ones. Without the PL061 that QEMU's tree gives
    # it, and the keys wired to it, no chip comes before them.
    gpio_base=
    dtb=$tmp/virt.dtb
    virt=(qemu-system-aarch64 -M virt -cpu cortex-a72 -m 2G)
    "${virt[@]}" -machine dumpdtb="$dtb" -nographic -nodefaults >/dev/null
    fdtput -r "$dtb" /pl061@9030000 /gpio-keys
    qemu=("${virt[@]}" -dtb "$dtb" -append "console=ttyAMA0,115200 $cmdline" -serial stdio)
    ;;
esac

sup=(python3 "$here/supervise.py" --qmp "$tmp/qmp.sock" ${gpio_base:+--gpio-base "$gpio_base"}
    --samples "${RELAY_DEMO_SAMPLES:-$tmp/samples}"
    --sample-ms "${RELAY_DEMO_SAMPLE_MS:-$SAMPLE_MS}" --timeout "${RELAY_DEMO_TIMEOUT:-120}")
[[ -n ${RELAY_DEMO_CONSOLE_LOG:-} ]] && sup+=(--console-log "$RELAY_DEMO_CONSOLE_LOG")
rc=0
"${sup[@]}" -- "${qemu[@]}" "${common[@]}" || rc=$?
exit "$rc"
