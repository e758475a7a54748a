# shellcheck shell=sh
# Guest script for boot-pi.sh (as root, in /guest, on a Debian minbase root):
# installs relay-demo.deb with apt, as a user does, from the offline
# repository in /guest/repo, and runs /usr/bin/relay-demo, each run ended
# with a signal as it never ends by itself. /guest/mode says which runs:
# "program", the program's own behaviour:
#   member    as user pi, in the gpio group that owns /dev/gpiochip*, SIGTERM
#   nogroup   as user visitor, outside that group
#   fault     as pi, with ioctl-fault.so failing FAULT_WRITES GPIO line
#             writes after the first FAULT_AFTER_WRITES, SIGINT
#   sigkill   as pi, ended by SIGKILL
# "program-persist-gpio-outputs", what a kernel that keeps released lines
# does with the relays after a stop, each signal sent while relay
# STOPPED_CHANNEL is on, each stop watched for STOP_WATCH_MS:
#   sigint    as pi, SIGINT
#   sigterm   started again, SIGTERM in its second pass
#   sigkill   started again, SIGKILL in its second pass
# Both then apt-get install gpiod
# and switch the four relays off with its gpioset, as a user does after a
# stop (switchoff), switch them all on with the same command at level 0
# (on), and off again (off). What emulated_pi_check needs goes to the
# console as "RD PHASE KEY VALUE..." lines: its output files in base64, the
# lines' consumers from debugfs, the process's ids, libgpiod, times, what
# apt installed, the pass each stopped run is stopped in and the passes of
# the fault run's failing writes. The phases come in the order of their
# start lines.
set -eu
export DEBIAN_FRONTEND=noninteractive
mode=$(cat /guest/mode)
# The cycle, from the test's tests/expected/: the relays' lines in channel
# order, and the on-time; and what these runs are (emulated-pi.env).
# shellcheck source=tests/lib/relays.sh
. /guest/relays.sh
# shellcheck source=tests/lib/seconds.sh
. /guest/seconds.sh
relay_lines=$(relay_gpios /guest/expected/relays.tsv)
relay_count=$(echo "$relay_lines" | grep -c .)
on_time_ms=$(cat /guest/expected/on-time-ms)
first_on_line=$(head -n 1 /guest/expected/pass.out)
setup_failed_line=$(tr -d '\r\n' </guest/expected/setup-failed.out)
# shellcheck source=tests/expected/emulated-pi.env
. /guest/expected/emulated-pi.env
# The stopped relay's row in relays.tsv, from 1, and its GPIO line.
stopped_row=$(relay_row /guest/expected/relays.tsv "$STOPPED_CHANNEL")
stopped_line=$(relay_gpio /guest/expected/relays.tsv "$STOPPED_CHANNEL")

# passes_s PASSES MARGIN_S: a run's seconds from its first line that hold
# PASSES whole passes, and MARGIN_S more.
passes_s() {
    echo $(((($1 * relay_count * on_time_ms) + 999) / 1000 + $2))
}

echo "RD kernel release $(uname -r)"
echo "RD kernel persist $(cat /sys/module/pinctrl_bcm2835/parameters/persist_gpio_outputs 2>/dev/null || echo absent)"

# Raspberry Pi OS has the gpio group before the package comes, which then
# leaves it as it is.
groupadd -g "$GPIO_GID" gpio
sh /guest/install-package.sh /guest/repo ./relay-demo.deb

useradd -M -d /guest -s /bin/sh -G gpio pi
useradd -M -d /guest -s /bin/sh visitor
# As a Pi's udev rules set it up.
chgrp gpio /dev/gpiochip*
chmod 660 /dev/gpiochip*
ls -l /dev/gpiochip*

uptime_s() { cut -d ' ' -f 1 /proc/uptime; }

# begin PHASE USER [VAR=VALUE...]: starts relay-demo and reports its process.
begin() {
    phase=$1 user=$2
    shift 2
    echo "RD $phase start"
    start=$(uptime_s)
    # setpriv execs env, which execs relay-demo: one pid, with the user's
    # groups and a login's environment. A shell starts a background command
    # with SIGINT ignored; env gives it back its default, as in a terminal.
    setpriv --reuid="$user" --regid="$user" --init-groups --reset-env \
        env --default-signal=INT "$@" /usr/bin/relay-demo >"/tmp/$phase.out" 2>"/tmp/$phase.err" &
    pid=$!
    # Once it has written its first on-line, or that its set-up failed, it
    # holds every line it will hold.
    await 20 grep -qF -e "$first_on_line" -e "$setup_failed_line" "/tmp/$phase.out"
    echo "RD $phase comm $(cat "/proc/$pid/comm")"
    grep -E '^(Uid|Groups):' "/proc/$pid/status" | sed "s/^/RD $phase ids /"
    grep -o '[^ ]*libgpiod[^ ]*' "/proc/$pid/maps" | sort -u | sed "s/^/RD $phase maps /"
    grep -E '\(GPIO[0-9]+ ' /sys/kernel/debug/gpio | sed "s/^/RD $phase debugfs /" || true
}

# end SIGNAL: ends the started relay-demo with SIGNAL and reports its output.
end() {
    signal=$1
    # Read with builtins, so that the signal follows at once.
    read -r now _ </proc/uptime
    read -r stat <"/proc/$pid/stat"
    echo "RD $phase kill $signal"
    kill -s "$signal" "$pid"
    # shellcheck disable=SC2086 # its fields
    set -- $stat
    shift 13
    # utime + stime, in clock ticks
    echo "RD $phase time $start $now $(($1 + $2))"
    status=0
    wait "$pid" || status=$?
    echo "RD $phase status $status"
    # The lines as the ended process left them, which the check judges.
    hold
    base64 "/tmp/$phase.out" | sed "s/^/RD $phase out /"
    base64 "/tmp/$phase.err" | sed "s/^/RD $phase err /"
    echo "RD $phase stop"
}

# run PHASE USER SECONDS SIGNAL [VAR=VALUE...]: a run that lasts SECONDS
# from its first line.
run() {
    run_phase=$1 run_user=$2 run_seconds=$3 run_signal=$4
    shift 4
    begin "$run_phase" "$run_user" "$@"
    sleep "$run_seconds"
    end "$run_signal"
}

# stopped_on N: waits until the started relay-demo has written its N-th
# on-line of the stopped relay (its line in pass.out) and that relay's line
# is an output at low (20 s at most).
stopped_on() {
    stopped_on_line=$(sed -n "$((2 * stopped_row - 1))p" /guest/expected/pass.out)
    await 20 stopped_on_seen "$1"
}

stopped_on_seen() {
    [ "$(grep -cxF "$stopped_on_line" "/tmp/$phase.out")" -ge "$1" ] &&
        grep -q "(GPIO$stopped_line .*) out lo" /sys/kernel/debug/gpio
}

# stopped PHASE N SIGNAL: starts relay-demo as pi, stops it with SIGNAL while
# the stopped relay is on for the N-th time, in pass N, and leaves the relays
# to the kernel.
stopped() {
    begin "$1" pi
    echo "RD $1 pass $2"
    stopped_on "$2"
    end "$3"
    sleep "$(seconds "$STOP_WATCH_MS")"
}

# gpio PHASE COMMAND...: runs a command of gpiod as pi, as a user does.
gpio() {
    echo "RD $1 start"
    gpio_phase=$1
    shift
    echo "RD $gpio_phase command $*"
    status=0
    setpriv --reuid=pi --regid=pi --init-groups --reset-env "$@" || status=$?
    echo "RD $gpio_phase status $status"
    hold
    echo "RD $gpio_phase stop"
}

# switch_off: the switch-off command of README.md for this gpioset, by the
# lines' names, then the same command with level 0 (all relays on), then
# the package's switch-off, which each relay line must follow.
switch_off() {
    echo "RD gpiod start"
    status=0
    apt-get -q -y install gpiod || status=$?
    echo "RD gpiod status $status"
    echo "RD gpiod version $(gpioset --version | head -n 1)"
    gpio switchoff sh -c "$(switch_all_command /guest/expected/relays.tsv 1)"
    gpio on sh -c "$(switch_all_command /guest/expected/relays.tsv 0)"
    gpio off /usr/lib/relay-demo/relays-off
}

if [ "$mode" = program-persist-gpio-outputs ]; then
    stopped sigint 1 INT
    stopped sigterm 2 TERM
    stopped sigkill 2 KILL
    switch_off
    exit 0
fi

# The fault run lasts one pass beyond the one with its last failing write.
writes_per_pass=$((2 * relay_count))
failing_passes=$(((FAULT_AFTER_WRITES + FAULT_WRITES + writes_per_pass - 1) / writes_per_pass))
run member pi "$(passes_s "$MEMBER_PASSES" "$MEMBER_MARGIN_S")" TERM
run nogroup visitor "$NOGROUP_S" TERM
echo "RD fault failing-passes $failing_passes"
run fault pi "$(passes_s $((failing_passes + 1)) "$FAULT_MARGIN_S")" INT \
    LD_PRELOAD=/guest/ioctl-fault.so IOCTL_FAULT_AFTER="$FAULT_AFTER_WRITES" IOCTL_FAULT_COUNT="$FAULT_WRITES"
run sigkill pi "$SIGKILL_S" KILL

switch_off
