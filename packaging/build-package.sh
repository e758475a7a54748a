#!/usr/bin/env bash
# Cross-builds one Debian package of relay-demo with the hardware backend,
# against the libgpiod and C library of the system it runs on, and moves the
# package into OUTDIR. Run by build-packages.sh, on the host and in the
# Debian 13 build root alike.
# Usage: build-package.sh SOURCE_DIR BUILD_DIR ARCHITECTURE RELEASE OUTDIR
#   ARCHITECTURE: armhf or arm64; RELEASE: the Debian revision, e.g. 1~deb12
set -euo pipefail
source_dir=$1
build_dir=$2
architecture=$3
release=$4
outdir=$5

case $architecture in
armhf) toolchain=arm-linux-gnueabihf ;;
arm64) toolchain=aarch64-linux-gnu ;;
*)
  echo "build-package.sh: architecture must be armhf or arm64, not '$architecture'" >&2
  exit 2
  ;;
esac

cmake -S "$source_dir" -B "$build_dir" --toolchain "$source_dir/cmake/$toolchain.cmake" \
  -DRELAY_DEMO_GPIO=gpiod -DBUILD_TESTING=OFF -DCPACK_DEBIAN_PACKAGE_RELEASE="$release"
cmake --build "$build_dir" -j"$(nproc)"
rm -rf "$build_dir/package"
cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/package"
mv "$build_dir/package/relay-demo_"*"_$architecture.deb" "$outdir/"
