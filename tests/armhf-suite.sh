#!/usr/bin/env bash
# Cross-builds relay-demo for 32-bit Raspberry Pi OS and runs its whole test
# suite there under user-mode emulation.
# Usage: armhf-suite.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) where the cross toolchain is not installed, unless
# RELAY_DEMO_REQUIRE_ALL=1 makes that a failure.
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
source_dir=$1
build_dir=$2

missing=()
command -v arm-linux-gnueabihf-g++ >/dev/null || missing+=(g++-arm-linux-gnueabihf)
command -v qemu-arm >/dev/null || missing+=(qemu-user)
[ -e /usr/lib/arm-linux-gnueabihf/libgtest.a ] || missing+=(libgtest-dev:armhf)
[ ${#missing[@]} -eq 0 ] ||
  skip "install ${missing[*]} (after: dpkg --add-architecture armhf; apt-get update)"

cmake -S "$source_dir" -B "$build_dir" --toolchain "$source_dir/cmake/arm-linux-gnueabihf.cmake"
cmake --build "$build_dir" -j "$(nproc)"
# The million-pass soak is for the host's own run of the soak label.
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure -LE soak

# The emulated Pi tests again against libgpiod 2, in a second armhf build on
# Debian's backports under a private prefix. Its package needs that libgpiod,
# which only the emulated Pi gets, so only those tests run there.
gpiod2_build=$build_dir-libgpiod2
prefix=$("$source_dir/cmake/fetch-libgpiod2.sh" armhf "$gpiod2_build/libgpiod2") ||
  skip "libgpiod 2 armhf build: cannot fetch libgpiod 2 from the Debian archive"
# Cross-compiling, pkg-config gets no multiarch folder from CMAKE_PREFIX_PATH.
PKG_CONFIG_PATH=$prefix/lib/arm-linux-gnueabihf/pkgconfig cmake -S "$source_dir" -B "$gpiod2_build" \
  --toolchain "$source_dir/cmake/arm-linux-gnueabihf.cmake" -DRELAY_DEMO_GPIO=gpiod
cmake --build "$gpiod2_build" -j "$(nproc)"
ctest --test-dir "$gpiod2_build" -j "$(nproc)" --output-on-failure -L emulated-pi --no-tests=error
