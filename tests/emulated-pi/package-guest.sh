# shellcheck shell=sh
# Guest script for run.sh (as root, in /guest, on a Debian minbase root):
# installs relay-demo.deb with apt, as a user does, from the offline
# repository in /guest/repo; runs /usr/bin/relay-demo four times, each ended
# with a signal as it never ends by itself:
#   member    as user pi, in the gpio group that owns /dev/gpiochip*, SIGTERM
#   nogroup   as user visitor, outside that group
#   fault     as pi, with ioctl-fault.so failing the 6th to 13th GPIO line
#             writes (from channel 3's first off to its second on)
#   sigkill   as pi, ended by SIGKILL
# and removes the package again. What relay-demo-check.py needs goes to the
# console as "RD PHASE KEY VALUE..." lines: its output files in base64, the
# lines' consumers from debugfs, the process's ids, libgpiod, times, and what
# apt installed and left behind.
set -eu
export DEBIAN_FRONTEND=noninteractive

# The package's paths that exist before it is installed (/usr, /usr/bin, ...)
# may stay after it is removed; no other may.
dpkg-deb --fsys-tarfile relay-demo.deb | tar -t | sed 's|^\./|/|; s|/$||' | grep -vx '' >/tmp/paths
while read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
done </tmp/paths >/tmp/before
dpkg-query -W -f '${Package}\n' | sort >/tmp/packages.before

echo "RD install start"
echo "deb [trusted=yes] file:/guest/repo ./" >/etc/apt/sources.list
status=0
apt-get -q update && apt-get -q -y install ./relay-demo.deb || status=$?
echo "RD install status $status"
[ "$status" = 0 ] || exit 1
dpkg-query -W -f '${Package}\n' | sort | comm -13 /tmp/packages.before - | sed 's/^/RD install new /'
dpkg -L relay-demo | grep -vx '/\.' >/tmp/listed
echo "RD install files $(wc -l </tmp/listed)"
while read -r path; do
    if [ ! -e "$path" ]; then echo "RD install missing $path"; fi
done </tmp/listed

groupadd -g 997 gpio
useradd -M -d /guest -s /bin/sh -G gpio pi
useradd -M -d /guest -s /bin/sh visitor
# As a Pi's udev rules set it up.
chgrp gpio /dev/gpiochip*
chmod 660 /dev/gpiochip*
ls -l /dev/gpiochip*

uptime_s() { cut -d ' ' -f 1 /proc/uptime; }

# run PHASE USER SECONDS SIGNAL [VAR=VALUE...]
run() {
    phase=$1 user=$2 seconds=$3 signal=$4
    shift 4
    echo "RD $phase start"
    start=$(uptime_s)
    # setpriv execs env, which execs relay-demo: one pid, with the user's
    # groups and a login's environment.
    setpriv --reuid="$user" --regid="$user" --init-groups --reset-env \
        env "$@" /usr/bin/relay-demo >"/tmp/$phase.out" 2>"/tmp/$phase.err" &
    pid=$!
    sleep 2
    echo "RD $phase comm $(cat "/proc/$pid/comm")"
    grep -E '^(Uid|Groups):' "/proc/$pid/status" | sed "s/^/RD $phase ids /"
    grep -o '[^ ]*libgpiod[^ ]*' "/proc/$pid/maps" | sort -u | sed "s/^/RD $phase maps /"
    grep -E '\(GPIO[0-9]+ ' /sys/kernel/debug/gpio | sed "s/^/RD $phase debugfs /" || true
    sleep $((seconds - 2))
    # utime + stime, in clock ticks
    echo "RD $phase time $start $(uptime_s) $(awk '{ print $14 + $15 }' "/proc/$pid/stat")"
    echo "RD $phase kill $signal"
    kill -s "$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    echo "RD $phase status $status"
    base64 "/tmp/$phase.out" | sed "s/^/RD $phase out /"
    base64 "/tmp/$phase.err" | sed "s/^/RD $phase err /"
    echo "RD $phase stop"
}

run member pi 13 TERM
run nogroup visitor 4 TERM
run fault pi 15 TERM LD_PRELOAD=/guest/ioctl-fault.so IOCTL_FAULT_AFTER=5 IOCTL_FAULT_COUNT=8
run sigkill pi 4 KILL

echo "RD remove start"
status=0
apt-get -q -y remove relay-demo || status=$?
echo "RD remove status $status"
echo "RD remove state $(dpkg-query -W -f '${db:Status-Abbrev}' relay-demo 2>/dev/null || echo gone)"
while read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" /tmp/before; then echo "RD remove left $path"; fi
done </tmp/listed
echo "RD remove stop"
