# shellcheck shell=sh
# Guest script for run.sh (busybox sh, as root, in /guest): installs
# relay-demo from relay-demo.deb and runs /usr/bin/relay-demo three times,
# each ended with SIGTERM as it never ends by itself:
#   member    as user pi, in the gpio group that owns /dev/gpiochip*
#   nogroup   as user visitor, outside that group
#   fault     as pi, with ioctl-fault.so failing the 6th to 13th GPIO line
#             writes (from channel 3's first off to its second on)
# What relay-demo-check.py needs goes to the console as "RD PHASE KEY VALUE..."
# lines: its output files in base64, the lines' consumers from debugfs, the
# process's ids, libgpiod and times.
set -eu

dpkg-deb -x relay-demo.deb /

cat >/etc/passwd <<'EOF'
root:x:0:0:root:/root:/bin/sh
pi:x:1000:1000::/guest:/bin/sh
visitor:x:1001:1001::/guest:/bin/sh
EOF
cat >/etc/group <<'EOF'
root:x:0:
gpio:x:997:pi
pi:x:1000:
visitor:x:1001:
EOF
# As a Pi's udev rules set it up.
chgrp gpio /dev/gpiochip*
chmod 660 /dev/gpiochip*
ls -l /dev/gpiochip*

uptime_s() { cut -d ' ' -f 1 /proc/uptime; }

# run PHASE USER SECONDS [VAR=VALUE...]
run() {
    phase=$1 user=$2 seconds=$3
    shift 3
    echo "RD $phase start"
    start=$(uptime_s)
    # su execs the shell, which execs env, which execs relay-demo: one pid.
    su "$user" -c "exec env $* /usr/bin/relay-demo" >"$phase.out" 2>"$phase.err" &
    pid=$!
    sleep 2
    echo "RD $phase comm $(cat "/proc/$pid/comm")"
    grep -E '^(Uid|Groups):' "/proc/$pid/status" | sed "s/^/RD $phase ids /"
    grep -o '[^ ]*libgpiod[^ ]*' "/proc/$pid/maps" | sort -u | sed "s/^/RD $phase maps /"
    grep -E '\((GPIO26|GPIO19|GPIO13|GPIO6) ' /sys/kernel/debug/gpio | sed "s/^/RD $phase debugfs /" || true
    sleep $((seconds - 2))
    # utime + stime, in clock ticks
    echo "RD $phase time $start $(uptime_s) $(awk '{ print $14 + $15 }' "/proc/$pid/stat")"
    echo "RD $phase kill"
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    echo "RD $phase status $status"
    base64 "$phase.out" | sed "s/^/RD $phase out /"
    base64 "$phase.err" | sed "s/^/RD $phase err /"
    echo "RD $phase stop"
}

run member pi 13
run nogroup visitor 4
run fault pi 15 LD_PRELOAD=/guest/ioctl-fault.so IOCTL_FAULT_AFTER=5 IOCTL_FAULT_COUNT=8
