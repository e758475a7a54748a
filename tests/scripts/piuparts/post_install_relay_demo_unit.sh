#!/bin/sh
# piuparts runs this in its root once the package is installed: checks the
# unit with the root's own systemd (252 on Bookworm, 257 on Trixie), that the
# installation enabled nothing, and then enables it, so that the purge that
# follows must also take back what `systemctl enable` made.
set -eu
unit=$(dpkg -L relay-demo | grep '/systemd/system/relay-demo\.service$')
# verify checks that ExecStart's and ExecStopPost's programs are there.
report=$(systemd-analyze verify "$unit" 2>&1)
if [ -n "$report" ]; then
    echo "FAIL: systemd-analyze verify $unit: $report"
    exit 1
fi
echo "systemd-analyze verify $unit: clean"
# --threshold=10: fails above an exposure of 1.0.
if ! report=$(systemd-analyze security --offline=yes --threshold=10 "$unit" 2>&1); then
    echo "FAIL: systemd-analyze security $unit: exposure above 1.0: $report"
    exit 1
fi
echo "$report" | grep 'Overall exposure level'
state=$(systemctl is-enabled relay-demo.service || true)
if [ "$state" != disabled ]; then
    echo "FAIL: relay-demo.service is '$state' after installation, not disabled"
    exit 1
fi
echo "relay-demo.service after installation: $state"
systemctl enable relay-demo.service
