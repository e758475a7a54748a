#!/usr/bin/env bash
# Builds the hardware backend against both libgpiod APIs, in builds of their
# own: the system's libgpiod (1.6 on Debian 12) and libgpiod 2 from Debian's
# backports under a private prefix. Each build runs the tests of the shipped
# binary, which here has no GPIO header to find.
# Usage: gpiod-builds.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) without the system's libgpiod-dev or the Debian archive,
# unless RELAY_DEMO_REQUIRE_ALL=1 makes that a failure.
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
source_dir=$1
build_dir=$2


pkg-config --exists libgpiod || skip "install pkg-config libgpiod-dev"
prefix=$("$source_dir/cmake/fetch-libgpiod2.sh" "$(dpkg --print-architecture)" "$build_dir/libgpiod2") ||
  skip "cannot fetch libgpiod 2 from the Debian archive"

for api in v1 v2; do
  prefix_path=
  [ $api = v2 ] && prefix_path=$prefix
  log=$(cmake -S "$source_dir" -B "$build_dir/$api" -DRELAY_DEMO_GPIO=gpiod \
    -DCMAKE_PREFIX_PATH="$prefix_path" 2>&1) || fail "configure failed: $log"
  grep "relay-demo GPIO: libgpiod" <<<"$log"
  grep -q "gpiod_$api.cpp" <<<"$log" || fail "the build did not take libgpiod's $api API"
  cmake --build "$build_dir/$api" -j "$(nproc)" >/dev/null
  ctest --test-dir "$build_dir/$api" -j "$(nproc)" --output-on-failure -R 'Without_header_chip|Demo'
done
