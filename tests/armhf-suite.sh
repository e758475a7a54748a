#!/usr/bin/env bash
# Cross-builds relay-demo for 32-bit Raspberry Pi OS and runs its whole test
# suite there under user-mode emulation.
# Usage: armhf-suite.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) where the cross toolchain is not installed, unless
# RELAY_DEMO_REQUIRE_ALL=1 makes that a failure.
set -euo pipefail
source_dir=$1
build_dir=$2

missing=()
command -v arm-linux-gnueabihf-g++ >/dev/null || missing+=(g++-arm-linux-gnueabihf)
command -v qemu-arm >/dev/null || missing+=(qemu-user)
[ -e /usr/lib/arm-linux-gnueabihf/libgtest.a ] || missing+=(libgtest-dev:armhf)
if [ ${#missing[@]} -gt 0 ]; then
  echo "armhf suite skipped: install ${missing[*]} (after: dpkg --add-architecture armhf; apt-get update)"
  [ "${RELAY_DEMO_REQUIRE_ALL:-0}" = 1 ] && exit 1
  exit 77
fi

cmake -S "$source_dir" -B "$build_dir" --toolchain "$source_dir/cmake/arm-linux-gnueabihf.cmake"
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure
