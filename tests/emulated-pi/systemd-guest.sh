# shellcheck shell=sh
# Guest script for run.sh on a root with systemd as init (as root, in
# /guest, from a unit once multi-user.target is up): relay-demo as the
# service its package ships. /guest/mode says which boot this is:
# "install"  systemd-setup.sh sets up the gpio group and its rule and apt
#            installs relay-demo.deb from the offline repository in
#            /guest/repo; the unit must be neither enabled nor active. Then
#            "systemctl start" (phase started) and systemd-analyze security;
# "enabled"  a root where systemd-setup.sh ran, and "systemctl enable":
#            the service started with the system (phase booted).
# Then, both: "systemctl stop" while relay STOPPED_CHANNEL is on in the
# run's second pass, "systemctl start" again (phase restarted) and
# "systemctl kill -s KILL" while that relay is on, each stop watched for
# STOP_WATCH_MS (tests/expected/emulated-pi.env). What
# emulated_pi_check needs goes to the console as "RD PHASE KEY VALUE..."
# lines (package-guest.sh's form): each run's journal in base64, its main
# process's ids, the service's state, and times.
set -eu
mode=$(cat /guest/mode)
# shellcheck source=tests/expected/emulated-pi.env
. /guest/expected/emulated-pi.env
# The stopped relay's line: relays.tsv's GPIO in its row.
stopped_line=$(tail -n +2 /guest/expected/relays.tsv | awk -v channel="$STOPPED_CHANNEL" '$1 == channel { print $3 }')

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

# running PHASE: reports the started service's main process, once it has
# written a line: systemd's child before the exec is root's.
running() {
    echo "RD $1 start"
    # A clean stop clears it from the unit.
    invocation=$(systemctl show -p InvocationID --value relay-demo)
    tries=400
    until [ -n "$(journal | head -n 1)" ] || [ $tries = 0 ]; do
        sleep 0.05
        tries=$((tries - 1))
    done
    pid=$(systemctl show -p MainPID --value relay-demo)
    echo "RD $1 comm $(cat "/proc/$pid/comm")"
    grep -E '^(Uid|Groups):' "/proc/$pid/status" | sed "s/^/RD $1 ids /"
}

# stop PHASE N COMMAND...: once the stopped relay is on for the N-th time
# since this call, stops the service with COMMAND, reports its journal and
# state, and leaves the relays to the service's switch-off for
# STOP_WATCH_MS. debugfs shows the relay's line at once; the journal would
# be too slow to ask under emulation, within the relay's on-time.
stop() {
    stop_phase=$1 stop_at=$2
    shift 2
    seen=0 was=off tries=600
    while [ "$seen" -lt "$stop_at" ] && [ $tries -gt 0 ]; do
        if grep -q "(GPIO$stopped_line .*) out lo" /sys/kernel/debug/gpio; then
            [ $was = on ] || seen=$((seen + 1))
            was=on
        else
            was=off
        fi
        [ "$seen" -ge "$stop_at" ] || sleep 0.05
        tries=$((tries - 1))
    done
    echo "RD $stop_phase kill $*"
    status=0
    "$@" || status=$?
    echo "RD $stop_phase status $status"
    sleep "$((STOP_WATCH_MS / 1000)).$(printf %03d $((STOP_WATCH_MS % 1000)))"
    journal | base64 | sed "s/^/RD $stop_phase journal /"
    state "$stop_phase"
    echo "RD $stop_phase stop"
}

if [ "$mode" = install ]; then
    sh /guest/systemd-setup.sh /guest/repo ./relay-demo.deb
    # The rule came after the chips: udev applies it to them now.
    udevadm control --reload
    udevadm trigger --subsystem-match=gpio --action=add
    udevadm settle
    echo "RD group gid $(getent group gpio | cut -d : -f 3)"
    stat -c '%A %G %n' /dev/gpiochip* | sed 's/^/RD group chip /'
    state install
    echo "RD install stop"

    systemctl start relay-demo
    running started
    stop started 2 systemctl stop relay-demo
    status=0
    systemd-analyze security relay-demo.service >/tmp/security || status=$?
    echo "RD security status $status"
    base64 /tmp/security | sed 's/^/RD security out /'
else
    echo "RD group gid $(getent group gpio | cut -d : -f 3)"
    running booted
    state boot
    stop booted 2 systemctl stop relay-demo
fi
systemctl start relay-demo
running restarted
stop restarted 1 systemctl kill -s KILL relay-demo
