#!/usr/bin/env bash
# Checks a build against a system wiringPi (the preset wiringpi, on the
# stand-in that the default build lays out as an installed wiringPi): that
# the configure step took it instead of the project's own GPIO layer, that the
# program reaches it, and that its package depends on wiringPi's own.
# Usage: system-wiringpi.sh SOURCE_DIR BUILD_DIR GPIO_REASON
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
source_dir=$1
build_dir=$2
gpio_reason=$3
command -v dpkg-shlibdeps >/dev/null || skip "the package of the wiringPi build: install dpkg-dev"
prerequisites_met
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[[ $gpio_reason == "auto: found a system wiringPi"* ]] ||
  fail "auto did not take the system wiringPi: $gpio_reason"
[ ! -e "$build_dir/gpio" ] || fail "the project's GPIO layer was built beside a system wiringPi"
readelf -d "$build_dir/relay-demo" | grep -q 'NEEDED.*\[libwiringPi\.so' ||
  fail "relay-demo does not load libwiringPi.so"

# The program must reach the system library's functions: the stand-in says
# so when it is set up.
timeout -s TERM 0.5 "$build_dir/relay-demo" >"$work/out" 2>"$work/err" || true
grep -qx "wiringPi stand-in: set up" "$work/err" || fail "relay-demo did not set up the system wiringPi"
expected_output 1 | cmp - "$work/out" || fail "unexpected standard output"

# Asking for wiringPi where there is none must stop the configure step.
if cmake -S "$source_dir" -B "$work/missing" -DRELAY_DEMO_GPIO=wiringpi -DBUILD_TESTING=OFF \
  >"$work/missing.log" 2>&1; then
  fail "RELAY_DEMO_GPIO=wiringpi configured without a wiringPi"
fi
grep -q "Could NOT find WiringPi" "$work/missing.log" || fail "no clear message: $(cat "$work/missing.log")"

# dpkg-shlibdeps knows nothing of a hand-installed wiringPi: the package must
# name wiringPi's own, wiringpi.
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/package" >/dev/null
depends=$(dpkg-deb -f "$work"/package/relay-demo_*.deb Depends)
grep -Eq '(^|, )wiringpi($|,| )' <<<"$depends" || fail "the package does not depend on wiringpi: $depends"
echo "Depends: $depends"
echo "system wiringPi build: ok"
