#!/usr/bin/env bash
# Checks a build against a system wiringPi (the preset wiringpi, on the
# stand-in that the default build lays out as an installed wiringPi): that
# the configure step took it instead of the project's own GPIO layer and the
# program reaches it, that asking for a missing wiringPi stops the configure
# step, that a wiringPi found on the way is not taken unless asked for, and
# that `cmake --install` installs the program alone, with no search path of
# its own (a system wiringPi is where the dynamic linker looks anyway).
# Usage: system-wiringpi.sh SOURCE_DIR BUILD_DIR GPIO_REASON WIRINGPI_PREFIX
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
# shellcheck source=tests/lib/cycle.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/cycle.sh"
[[ $# == 4 && -d $1 ]] || usage
source_dir=$1
build_dir=$2
gpio_reason=$3
wiringpi_prefix=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[[ $gpio_reason == "RELAY_DEMO_GPIO=wiringpi" ]] || fail "not built as asked for wiringPi: $gpio_reason"
[ ! -e "$build_dir/gpio" ] || fail "the project's GPIO layer was built beside a system wiringPi"
readelf -d "$build_dir/relay-demo" | grep -q 'NEEDED.*\[libwiringPi\.so' ||
  fail "relay-demo does not load libwiringPi.so"

# The program must reach the system library's functions: the stand-in says
# so when it is set up.
timeout -s TERM "$(half_on_time_s)" "$build_dir/relay-demo" >"$work/out" 2>"$work/err" || true
grep -qx "wiringPi stand-in: set up" "$work/err" || fail "relay-demo did not set up the system wiringPi"
expected_output 1 | cmp - "$work/out" || fail "unexpected standard output"

# Asking for wiringPi where there is none must stop the configure step.
if cmake -S "$source_dir" -B "$work/missing" -DRELAY_DEMO_GPIO=wiringpi -DBUILD_TESTING=OFF \
  >"$work/missing.log" 2>&1; then
  fail "RELAY_DEMO_GPIO=wiringpi configured without a wiringPi"
fi
grep -q "Could NOT find WiringPi" "$work/missing.log" || fail "no clear message: $(cat "$work/missing.log")"

# auto must not take a wiringPi that it happens to find.
cmake -S "$source_dir" -B "$work/auto" -DCMAKE_PREFIX_PATH="$wiringpi_prefix" -DBUILD_TESTING=OFF \
  >"$work/auto.log" 2>&1 || fail "auto did not configure: $(cat "$work/auto.log")"
grep -q "relay-demo GPIO: sim (auto: not ARM Linux)" "$work/auto.log" ||
  fail "auto did not choose the simulated board: $(grep 'relay-demo GPIO' "$work/auto.log")"

# The project's GPIO layer is not built here, so it must not be installed
# either, nor the program look for it in a private folder.
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f -o -type l | sort)
[ "$installed" = ./bin/relay-demo ] || fail "installed beside the program:"$'\n'"$installed"
! readelf -d "$work/prefix/bin/relay-demo" | grep -Eq 'R(UN)?PATH' ||
  fail "the installed program has a search path: $(readelf -d "$work/prefix/bin/relay-demo" | grep -E 'R(UN)?PATH')"
echo "system wiringPi build: ok"
