#!/bin/bash
# selftest.sh [MACHINE...]   (default: raspi3b raspi4b)
#
# The harness's own test: cross-compiles selftest.c (armhf, dynamic, so the
# guest's library setup is exercised too), runs it on each MACHINE with run.sh
# and checks in the register samples that GPIO26 (GPFSEL2 bits 18-20,
# GPLEV0 bit 26) went from input to output, high, then low.
# Exit status: 0 pass, 1 fail, 77 when the cache cannot be fetched.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
machines=("$@")
[[ ${#machines[@]} -gt 0 ]] || machines=(raspi3b raspi4b)
cc=${CC_ARMHF:-arm-linux-gnueabihf-gcc}
command -v "$cc" >/dev/null || {
    echo "selftest: missing $cc (apt-get install gcc-arm-linux-gnueabihf)" >&2
    exit 1
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi-selftest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/guest"
"$cc" -O2 -Wall -Wextra -Werror -o "$tmp/guest/selftest" "$here/selftest.c"
cat >"$tmp/script" <<'EOF'
./selftest
rc=$?
grep -i gpio26 /sys/kernel/debug/gpio
exit $rc
EOF

# Prints the verdict for one samples file; fails on the first missing step.
check_samples() {
    awk '
    function hex(s, i, n) {
        for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return n
    }
    function bit26(lev) { return int(lev / 67108864) % 2 }      # 2^26
    function fsel26(f2) { return int(f2 / 262144) % 8 }         # bits 18-20
    {
        f = fsel26(hex($4)); l = bit26(hex($5))
        if (step == 0 && f != 1) { step = 1; next }              # input first
        if (step == 1 && f == 1 && l == 1) { step = 2; t_high = $1; next }
        if (step == 2 && f == 1 && l == 0) { step = 3; t_low = $1; next }
    }
    END {
        split("never saw GPIO26 as input|never saw GPIO26 output high|never saw GPIO26 driven low after high", why, "|")
        if (step < 3) { print "FAIL: " why[step + 1] " (" NR " samples)"; exit 1 }
        printf "ok: %d samples, input -> output high -> low, high for %d ms\n", NR, t_low - t_high
    }' "$1"
}

status=0
for m in "${machines[@]}"; do
    echo "== $m"
    rc=0
    RELAY_DEMO_SAMPLES=$tmp/samples.$m "$here/run.sh" "$m" bookworm-armhf "$tmp/guest" "$tmp/script" || rc=$?
    [[ $rc == 77 ]] && exit 77
    if [[ $rc != 0 ]]; then
        echo "selftest $m: FAIL: run.sh exited $rc"
        status=1
        continue
    fi
    echo -n "selftest $m: "
    check_samples "$tmp/samples.$m" || status=1
done
exit "$status"
