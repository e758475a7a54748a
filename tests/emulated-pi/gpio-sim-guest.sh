# shellcheck shell=sh
# Guest script for gpio-sim-test.sh (boot-pi.sh virt, a root with systemd,
# as root, in /guest, once multi-user.target is up): the package installed
# as Debian is set up, then on each header layout below, made with the
# kernel's simulated chips (configfs), the program run by a member of the
# gpio group for one whole pass, the package's switch-off and README's, each
# as that member; then the same with relay 3's line hogged. The kernel's
# trace of every GPIO direction and value a line is given, with a mark
# before each step, is the record the check judges the lines by. What
# emulated_pi_check needs goes to the console as "RD PHASE KEY VALUE..."
# lines (program-guest.sh's form), a phase for each layout and its hog.
set -eu
# shellcheck source=tests/expected/emulated-pi.env
. /guest/expected/emulated-pi.env
# shellcheck source=tests/lib/relays.sh
. /guest/relays.sh
# shellcheck source=tests/lib/seconds.sh
. /guest/seconds.sh
relay_lines=$(relay_gpios /guest/expected/relays.tsv)
hogged_line=$(relay_gpio /guest/expected/relays.tsv 3)
last_line=$(echo "$relay_lines" | tail -n 1)

echo "RD kernel release $(uname -r)"
# The root has no kmod: busybox loads them.
/emulated-pi/busybox insmod /guest/configfs.ko
/emulated-pi/busybox insmod /guest/gpio-sim.ko
mount -t configfs configfs /sys/kernel/config
mount -t tracefs tracefs /sys/kernel/tracing
sh /guest/service-setup.sh debian /guest/repo ./relay-demo.deb
useradd --create-home --groups gpio pi
echo "RD install stop"

sim=/sys/kernel/config/gpio-sim
tracing=/sys/kernel/tracing

# bank DEVICE BANK LABEL LINES [header]: a chip of LINES lines labelled
# LABEL (gpio-sim takes no two chips of one label); "header" names its
# lines as every Pi's device tree names the header's: ID_SDA, ID_SCL,
# GPIO2 ... GPIO27.
bank() {
    dir=$sim/$1/$2
    mkdir -p "$dir"
    echo "$4" >"$dir/num_lines"
    echo "$3" >"$dir/label"
    [ "${5:-}" = header ] || return 0
    for line in $(seq 0 27); do
        mkdir "$dir/line$line"
        case $line in
        0) echo ID_SDA ;;
        1) echo ID_SCL ;;
        *) echo "GPIO$line" ;;
        esac >"$dir/line$line/name"
    done
}

# hog DEVICE BANK LINE: the kernel holds LINE at high, its relay off, as a
# device tree's gpio-hog does.
hog() {
    mkdir "$sim/$1/$2/line$3/hog"
    echo relay-hog >"$sim/$1/$2/line$3/hog/name"
    echo output-high >"$sim/$1/$2/line$3/hog/direction"
}

live() {
    echo "$2" >"$sim/$1/live"
}

# remove DEVICE: takes its chips away.
remove() {
    live "$1" 0
    find "$sim/$1" -mindepth 1 -depth -type d -exec rmdir {} +
    rmdir "$sim/$1"
}

# The Pi 5's SoC chips, which come before or after its header's.
soc_banks() {
    bank "$1" "bank$2" gpio-brcmstb@107d508500 32
    bank "$1" "bank$(($2 + 1))" gpio-brcmstb@107d508520 4
    bank "$1" "bank$(($2 + 2))" gpio-brcmstb@107d517c00 17
    bank "$1" "bank$(($2 + 3))" gpio-brcmstb@107d517c20 6
}

# layout NAME [HOG]: makes the chips of layout NAME, the header's with its
# relay 3 line hogged where HOG is set.
layout() {
    case $1 in
    pi4b)
        bank pi bank0 pinctrl-bcm2711 58 header
        bank pi bank1 raspberrypi-exp-gpio 8
        header_bank=bank0
        ;;
    pi5gpiochip4)
        soc_banks pi 0
        bank pi bank4 pinctrl-rp1 54 header
        header_bank=bank4
        ;;
    pi5gpiochip0)
        bank pi bank0 pinctrl-rp1 54 header
        soc_banks pi 1
        header_bank=bank0
        ;;
    pi5gpiochip11)
        # Chips 0 to 10 taken while the Pi's are made, then given back.
        for filler in $(seq 0 10); do
            bank filler "bank$filler" "filler$filler" 1
        done
        live filler 1
        bank pi bank0 pinctrl-rp1 54 header
        soc_banks pi 1
        header_bank=bank0
        ;;
    esac
    [ -z "${2:-}" ] || hog pi "$header_bank" "$hogged_line"
    live pi 1
    [ "$1" != pi5gpiochip11 ] || remove filler
    udevadm settle
}

# as_pi PHASE KEY COMMAND...: runs COMMAND as the gpio group's member, its
# stderr and exit status the phase's KEYerr and KEYstatus.
as_pi() {
    as_pi_phase=$1 as_pi_key=$2
    shift 2
    status=0
    setpriv --reuid=pi --regid=pi --init-groups --reset-env "$@" 2>/tmp/err || status=$?
    base64 </tmp/err | sed "s/^/RD $as_pi_phase ${as_pi_key}err /"
    echo "RD $as_pi_phase ${as_pi_key}status $status"
}

mark() {
    echo "$1" >"$tracing/trace_marker"
}

last_relay_off() {
    grep -q "gpio_value: $last_global set 1" "$tracing/trace"
}

# on PHASE [HOG]: the layout's run.
on() {
    phase=$1
    echo "RD $phase begin"
    layout "${phase%hog}" "${2:-}"
    gpiodetect | base64 | sed "s/^/RD $phase chips /"
    echo "RD $phase header $(readlink /dev/gpioheader || true)"
    echo "RD $phase device $(systemctl is-active dev-gpioheader.device || true)"
    stat -c '%A %G %n' /dev/gpiochip* | sed "s/^/RD $phase chip /"
    # Each relay line's number in the trace: its chip's base and its offset.
    for line in $relay_lines; do
        place=$(line_place "GPIO$line")
        base=$(sed -n "s/^${place% *}: GPIOs \([0-9]*\)-.*/\1/p" /sys/kernel/debug/gpio)
        global=$((base + ${place#* }))
        echo "RD $phase relay $global"
        [ "$line" != "$last_line" ] || last_global=$global
    done

    echo >"$tracing/trace"
    echo 1 >"$tracing/events/gpio/enable"
    mark program
    setpriv --reuid=pi --regid=pi --init-groups --reset-env relay-demo >/tmp/out 2>/tmp/err &
    program=$!
    await 30 last_relay_off
    kill -TERM "$program"
    status=0
    wait "$program" || status=$?
    base64 </tmp/out | sed "s/^/RD $phase out /"
    base64 </tmp/err | sed "s/^/RD $phase err /"
    echo "RD $phase status $status"
    mark relays-off
    as_pi "$phase" off /usr/lib/relay-demo/relays-off
    mark readme
    readme=$(switch_all_command /guest/expected/relays.tsv 1)
    echo "RD $phase readme $readme"
    as_pi "$phase" readme sh -c "$readme"
    mark end
    echo 0 >"$tracing/events/gpio/enable"
    # Each event as "MICROSECONDS EVENT ARGUMENTS", the marks as
    # "MICROSECONDS mark STEP".
    sed -n 's/.* \([0-9]*\)\.\([0-9]\{6\}\): \(gpio_[a-z]*\): /\1\2 \3 /p
        s/.* \([0-9]*\)\.\([0-9]\{6\}\): tracing_mark_write: /\1\2 mark /p' "$tracing/trace" |
        base64 | sed "s/^/RD $phase trace /"
    remove pi
    udevadm settle
    echo "RD $phase stop"
}

for layout in pi4b pi5gpiochip4 pi5gpiochip0 pi5gpiochip11; do
    on "$layout"
    on "${layout}hog" hog
done
