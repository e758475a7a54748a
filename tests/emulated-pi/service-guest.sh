# shellcheck shell=sh
# Guest script for boot-pi.sh on a root with systemd as init (as root, in
# /guest, from a unit once multi-user.target is up): relay-demo as the
# service its package ships, started, stopped and killed with systemctl, and
# its edges, each phase below named as the check knows it. Each stop comes
# while relay STOPPED_CHANNEL is on, watched for STOP_WATCH_MS
# (tests/expected/emulated-pi.env). /guest/mode says which boot this is:
# "service" sets the system up as /guest/setup says (service-setup.sh) and
# installs the package; "service-enabled" and
# "service-enabled-persist-gpio-outputs" boot a root where service-test.sh
# --enabled did that and enabled the unit, and upgrade it stopped and
# running. What emulated_pi_check needs goes
# to the console as "RD PHASE KEY VALUE..." lines (program-guest.sh's form),
# the phases in the order of their start lines.
set -eu
mode=$(cat /guest/mode)
# shellcheck source=tests/expected/emulated-pi.env
. /guest/expected/emulated-pi.env
# shellcheck source=tests/lib/relays.sh
. /guest/relays.sh
# shellcheck source=tests/lib/seconds.sh
. /guest/seconds.sh
stopped_line=$(relay_gpio /guest/expected/relays.tsv "$STOPPED_CHANNEL")

echo "RD kernel release $(uname -r)"
echo "RD kernel persist $(cat /sys/module/pinctrl_bcm2835/parameters/persist_gpio_outputs 2>/dev/null || echo absent)"
echo "RD boot uptime $(cut -d ' ' -f 1 /proc/uptime)"
# The boot is not finished before this script: when the system was up.
echo "RD boot multi-user $(systemctl show -p ActiveEnterTimestampMonotonic --value multi-user.target)"

# state PHASE: the service's state as systemctl shows it.
state() {
    echo "RD $1 enabled $(systemctl is-enabled relay-demo || true)"
    echo "RD $1 active $(systemctl is-active relay-demo || true)"
    systemctl show -p Result -p ExecMainStatus -p ExecMainCode relay-demo | sed "s/^/RD $1 show /"
}

# journal: the journal's lines of the service's run that running saw.
journal() {
    journalctl -q -u relay-demo -o cat _SYSTEMD_INVOCATION_ID="$invocation"
}

journal_begun() {
    [ -n "$(journal | head -n 1)" ]
}

# running PHASE: reports the started service's main process, once it has
# written a line: systemd's child before the exec is root's.
running() {
    echo "RD $1 start"
    # A clean stop clears it from the unit.
    invocation=$(systemctl show -p InvocationID --value relay-demo)
    await 20 journal_begun
    pid=$(systemctl show -p MainPID --value relay-demo)
    # When the program started, and the clock now, in the guest's time: the
    # switch-off before it drives the lines too.
    echo "RD $1 exec $(systemctl show -p ExecMainStartTimestampMonotonic --value relay-demo)" \
        "$(cut -d ' ' -f 1 /proc/uptime)"
    process "$1" "$pid"
}

# process PHASE PID: the process's name and ids, for the check.
process() {
    echo "RD $1 comm $(cat "/proc/$2/comm")"
    grep -E '^(Uid|Groups):' "/proc/$2/status" | sed "s/^/RD $1 ids /"
}

# stopped_relay: "on" or "off", as debugfs shows the stopped relay's line
# (on: an output at low).
stopped_relay() {
    if grep -q "(GPIO$stopped_line .*) out lo" /sys/kernel/debug/gpio; then echo on; else echo off; fi
}

# await_stopped_relay N: returns once the stopped relay is switched on for
# the N-th time since this call. On already at the call does not count: the
# caller's sleep after it would then end in the next relay's time.
await_stopped_relay() {
    seen=0 was=$(stopped_relay) tries=600
    while [ "$seen" -lt "$1" ] && [ $tries -gt 0 ]; do
        now=$(stopped_relay)
        [ "$now" = off ] || [ "$was" = on ] || seen=$((seen + 1))
        was=$now
        [ "$seen" -ge "$1" ] || sleep 0.05
        tries=$((tries - 1))
    done
}

# watch: leaves the relays to what comes after a stop for STOP_WATCH_MS.
watch() {
    sleep "$(seconds "$STOP_WATCH_MS")"
}

# start PHASE: "systemctl start" and its exit status.
start() {
    echo "RD $1 begin"
    start_status "$1"
}

start_status() {
    status=0
    systemctl start relay-demo || status=$?
    echo "RD $1 exit $status"
}

# refused PHASE: a start that must fail: the service's state, and every
# journal line of that invocation, systemd's own among them.
refused() {
    echo "RD $1 begin"
    refused_start "$1"
}

refused_start() {
    start_status "$1"
    state "$1"
    invocation=$(systemctl show -p InvocationID --value relay-demo)
    journalctl --sync
    journalctl -q -o cat _SYSTEMD_INVOCATION_ID="$invocation" + INVOCATION_ID="$invocation" |
        base64 | sed "s/^/RD $1 why /"
    # The relays as the refused start left them, which the check judges.
    hold
    echo "RD $1 stop"
}

# stop PHASE N COMMAND...: once the stopped relay is on for the N-th time
# since this call, in the run's pass N, stops the service with COMMAND,
# reports its journal and state, and leaves the relays to the service's
# switch-off for STOP_WATCH_MS. debugfs shows the relay's line at once; the
# journal would be too slow to ask under emulation, within the relay's
# on-time.
stop() {
    stop_phase=$1
    echo "RD $stop_phase pass $2"
    await_stopped_relay "$2"
    shift 2
    echo "RD $stop_phase kill $*"
    status=0
    "$@" || status=$?
    echo "RD $stop_phase status $status"
    watch
    journal | base64 | sed "s/^/RD $stop_phase journal /"
    state "$stop_phase"
    echo "RD $stop_phase stop"
}

# by_hand: relay-demo run by hand by a user the README's way adds to the
# gpio group: a start of the service while it holds the lines, which must
# fail (held); the run killed while the stopped relay is on (byhand); then
# the service started (afterhand) and stopped.
by_hand() {
    useradd -M -d /tmp -s /bin/sh -G gpio pi
    phase=held
    echo "RD $phase begin"
    # setpriv execs relay-demo, one pid, with pi's groups as at a login.
    setpriv --reuid=pi --regid=pi --init-groups --reset-env /usr/bin/relay-demo >/dev/null 2>&1 &
    hand=$!
    await_stopped_relay 1
    process $phase $hand
    # What the switch-off's message points to: gpioinfo's line of relay 1.
    gpioinfo | grep -F "\"GPIO$(relay_gpio /guest/expected/relays.tsv 1)\"" | sed "s/^/RD $phase gpioinfo /"
    refused_start $phase

    phase=byhand
    echo "RD $phase start"
    await_stopped_relay 1
    # A kill acts at once, and with Debian's kernel lets the line go: half the
    # relay's on-time first, so that the host's samples see it on, however
    # loaded the host is.
    sleep "$(seconds $(($(cat /guest/expected/on-time-ms) / 2)))"
    echo "RD $phase kill kill -KILL"
    kill -KILL $hand
    status=0
    wait $hand || status=$?
    echo "RD $phase status $status"
    watch

    phase=afterhand
    start $phase
    running $phase
    stop $phase 1 systemctl stop relay-demo
}

# installed: the set-up and the install, which must not start the unit.
installed() {
    sh /guest/service-setup.sh "$(cat /guest/setup)" /guest/repo ./relay-demo.deb
    echo "RD group gid $(getent group gpio | cut -d : -f 3)"
    stat -c '%A %G %n' /dev/gpiochip* | sed 's/^/RD group chip /'
    # The header's name, and the chip that has relay 1's line.
    echo "RD group header $(readlink /dev/gpioheader)"
    place=$(line_place "GPIO$(relay_gpios /guest/expected/relays.tsv | head -n 1)")
    echo "RD group lines ${place% *}"
    state install
    echo "RD install stop"
}

started() {
    systemctl start relay-demo
    running started
    stat -c '%A %G %n' /dev/gpiochip* | sed 's/^/RD started chip /'
    stop started 2 systemctl stop relay-demo
}

# booted: the run that the enabled unit started with the system.
booted() {
    echo "RD group gid $(getent group gpio | cut -d : -f 3)"
    # The service starts with the header chip's device, which udev may
    # bring up after multi-user.target, and so after this script's start.
    await 120 systemctl -q is-active relay-demo
    running booted
    state boot
    stop booted 2 systemctl stop relay-demo
}

# upgrade PHASE PACKAGE...: apt installs each package of /guest in turn, as
# an upgrade or a reinstall does, each with its exit status.
upgrade() {
    upgrade_phase=$1
    shift
    for deb; do
        status=0
        apt-get -q -y install --reinstall "/guest/$deb" >"/tmp/$deb.log" 2>&1 || status=$?
        echo "RD $upgrade_phase apt $deb $status"
    done
}

# upgradestopped: the enabled service, stopped, through a reinstall and an
# upgrade, each a version higher than the one before (service-test.sh):
# it stays stopped, and no relay moves, for UPGRADE_WATCH_MS after them.
upgradestopped() {
    echo "RD upgradestopped begin"
    upgrade upgradestopped relay-demo.deb relay-demo-up1.deb
    echo "RD upgradestopped upgraded"
    sleep "$(seconds "$UPGRADE_WATCH_MS")"
    state upgradestopped
    echo "RD upgradestopped stop"
}

# upgraderunning: the service, running, through a reinstall and an
# upgrade: it runs again, from a new program, cycling; then stopped.
upgraderunning() {
    phase=upgraderunning
    systemctl start relay-demo
    running $phase
    await_stopped_relay 1
    echo "RD $phase before $(systemctl show -p MainPID --value relay-demo)"
    echo "RD $phase kill apt-get install"
    upgrade $phase relay-demo-up1.deb relay-demo-up2.deb
    echo "RD $phase after $(systemctl show -p MainPID --value relay-demo)"
    await_stopped_relay 1
    state $phase
    systemctl stop relay-demo
    watch
    echo "RD $phase stop"
}

# restarted: a start again, ended by a kill as a crash would end it.
restarted() {
    systemctl start relay-demo
    running restarted
    stop restarted 1 systemctl kill -s KILL relay-demo
}

# heldone: a start while gpioset, run by hand, holds the stopped relay's
# line at high, with the other relays switched on and let go, as a run by
# hand leaves them on a kernel that keeps released lines: the start must
# fail, naming that line once, with the other relays switched off; by
# hand, as root, the switch-off names gpioset's process.
heldone() {
    phase=heldone
    echo "RD $phase begin"
    others=$(relay_gpios /guest/expected/relays.tsv | grep -vx "$stopped_line")
    # shellcheck disable=SC2046 # one word a line
    case $(gpioset --version) in
    *" v1."*)
        for line in $others; do
            gpioset $(gpiofind "GPIO$line")=0
        done
        gpioset --mode=signal $(gpiofind "GPIO$stopped_line")=1 &
        ;;
    *)
        gpioset -t 0 $(echo "$others" | sed 's/^/GPIO/; s/$/=0/')
        gpioset "GPIO$stopped_line=1" &
        ;;
    esac
    holder=$!
    await 20 grep -q "(GPIO$stopped_line .*|gpioset *) out hi" /sys/kernel/debug/gpio
    echo "RD $phase held $holder"
    refused_start $phase
    # The switch-off by hand, as root, as its account tells the owner:
    # root sees the holder's process, which the service's sandbox hides.
    /usr/lib/relay-demo/relays-off 2>&1 | base64 | sed "s/^/RD $phase asroot /"
    kill $holder
    wait $holder || true
}

# groupgone: a start without the gpio group, which sysusers then makes again.
groupgone() {
    phase=groupgone
    groupdel gpio
    refused $phase
    systemd-sysusers relay-demo.conf
    echo "RD $phase gid $(getent group gpio | cut -d : -f 3)"
}

# chipsdenied: a start with an admin's rule that keeps the chips from the
# group. An admin's rule by the package's rule's name overrides it;
# Raspberry Pi OS's own rule, later, would override that, so it is replaced
# too.
chipsdenied() {
    phase=chipsdenied
    rules=/etc/udev/rules.d
    denied=60-relay-demo.rules
    if [ -e $rules/99-gpio.rules ]; then
        mv $rules/99-gpio.rules /tmp/
        denied="$denied 99-gpio.rules"
    fi
    for rule in $denied; do
        echo 'SUBSYSTEM=="gpio", KERNEL=="gpiochip*", GROUP="root", MODE="0600", TAG+="systemd"' >"$rules/$rule"
    done
    # As the admin applies it, and with the tag that the service waits for.
    udevadm control --reload
    udevadm trigger --settle --subsystem-match=gpio --action=change
    refused $phase
    for rule in $denied; do rm "$rules/$rule"; done
    [ ! -e /tmp/99-gpio.rules ] || mv /tmp/99-gpio.rules $rules/
    udevadm control --reload
    udevadm trigger --settle --subsystem-match=gpio --action=change
}

if [ "$mode" = service ]; then
    installed
    # Right after the install, before any start: whether the install alone
    # opened the chips to the group.
    by_hand
    started
else
    booted
    upgradestopped
    upgraderunning
fi
restarted
heldone
groupgone
chipsdenied
# After a boot, beside the other edges.
[ "$mode" = service ] || by_hand


phase=offfails
start $phase
running $phase
# The helper, broken: no chip has the stopped relay's line by this name.
helper=/usr/lib/relay-demo/relays-off
cp $helper /tmp/relays-off
sed -i "s/ GPIO$stopped_line / GPIO$ABSENT_GPIO /" $helper
stop $phase 1 systemctl stop relay-demo
refused offbroken
cp /tmp/relays-off $helper

phase=mended
start $phase
running $phase
stop $phase 1 systemctl stop relay-demo
