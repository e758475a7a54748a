#!/usr/bin/env bash
# Builds relay-demo against a wiringPi installed under a prefix, as on a Pi
# that has one, and checks that the build takes it instead of the project's
# own GPIO layer, and that its package depends on wiringPi's. The stand-in
# wiringPi is the test recorder under wiringPi's file names.
# Usage: system-wiringpi.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
source_dir=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/prefix/include" "$work/prefix/lib"
cp "$source_dir/gpio/wiringPi.h" "$work/prefix/include/"
"$cxx" -std=c++17 -shared -fPIC -I"$source_dir/gpio" "$source_dir/tests/recorder.cpp" \
  -Wl,-soname,libwiringPi.so -o "$work/prefix/lib/libwiringPi.so" -ldl

configure_log=$(cmake -S "$source_dir" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DBUILD_TESTING=OFF 2>&1)
grep -q "relay-demo GPIO: wiringpi (auto: found a system wiringPi" <<<"$configure_log" ||
  fail "auto did not take the system wiringPi: $configure_log"
cmake --build "$work/build" >/dev/null
[ ! -e "$work/build/gpio" ] || fail "the project's GPIO layer was built beside a system wiringPi"
readelf -d "$work/build/relay-demo" | grep 'NEEDED.*\[libwiringPi\.so\]' >/dev/null ||
  fail "relay-demo does not load libwiringPi.so"

# The program must reach the system library's functions.
RECORDER_LOG="$work/calls" RECORDER_STOP_AT_PAUSE=1 "$work/build/relay-demo" >"$work/out" || true
[ "$(head -n 1 "$work/calls" | cut -d' ' -f3)" = wiringPiSetup ] ||
  fail "relay-demo did not call the system wiringPi"
printf '\r\n-- 4-ch relay demo --\r\nRaspberry Pi 4B\r\nInit gpio for wiringpi\r\nch1 relay on\r\n' |
  cmp - "$work/out" || fail "unexpected standard output"

# Asking for wiringPi where there is none must stop the configure step.
if cmake -S "$source_dir" -B "$work/missing" -DCMAKE_CXX_COMPILER="$cxx" \
  -DRELAY_DEMO_GPIO=wiringpi -DBUILD_TESTING=OFF >"$work/missing.log" 2>&1; then
  fail "RELAY_DEMO_GPIO=wiringpi configured without a wiringPi"
fi
grep -q "Could NOT find WiringPi" "$work/missing.log" || fail "no clear message: $(cat "$work/missing.log")"

# dpkg-shlibdeps knows nothing of a hand-installed wiringPi: the package must
# name wiringPi's own, wiringpi.
command -v dpkg-shlibdeps >/dev/null || skip "the package of the wiringPi build: install dpkg-dev"
cpack --config "$work/build/CPackConfig.cmake" -B "$work/package" >/dev/null
depends=$(dpkg-deb -f "$work"/package/relay-demo_*.deb Depends)
grep -Eq '(^|, )wiringpi($|,| )' <<<"$depends" || fail "the package does not depend on wiringpi: $depends"
echo "Depends: $depends"
echo "system wiringPi build: ok"
