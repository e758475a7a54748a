#!/usr/bin/env bash
# all-packages-test.sh DIR EMULATED_PI_CHECK
#
# Proves the four relay-demo packages in DIR on the emulated Raspberry Pi 4B,
# each on the Debian release and architecture it is built for, with that
# release's kernel (program-test.sh):
#   relay-demo_*~deb12_armhf.deb  relay-demo_*~deb12_arm64.deb   Debian 12 (bookworm)
#   relay-demo_*~deb13_armhf.deb  relay-demo_*~deb13_arm64.deb   Debian 13 (trixie)
# and also the Debian 12 armhf one on the emulated Raspberry Pi 3B,
# and the Debian 13 arm64 one stopped and restarted on a kernel that keeps
# released lines as they were, as Raspberry Pi OS's do (--persist-gpio-outputs);
# and the systemd unit of the Debian 12 armhf and Debian 13 arm64 ones on a
# guest that boots systemd, installed and started, and enabled and booted
# again (service-test.sh, service-test.sh --enabled, the Debian 13 one with
# --persist-gpio-outputs). Each test is named for its suite, architecture
# and mode.
# EMULATED_PI_CHECK checks each run: a host build's tests/emulated_pi_check.
# The runs go side by side, as many at once as there are CPUs to use.
# Prints each test's report, then "emulated-pi: N passed, N failed".
# Exit status 0 when all pass, 1 when one fails (or is missing), else 77 when
# one is skipped (1 with RELAY_DEMO_REQUIRE_ALL=1).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/exits.sh
source "$here/../lib/exits.sh"
[[ $# == 2 && -d $1 ]] || usage
dir=$1 check=$2
# shellcheck source=scripts/suites.sh
source "$here/../../scripts/suites.sh"

logs=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi-packages.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# shellcheck source=scripts/side-by-side.sh
source "$here/../../scripts/side-by-side.sh"
timeline_prefix="emulated-pi "
# Each guest's emulation takes one CPU, and its runs are checked against
# timings that a guest starved of it stretches: no more at once than the
# CPUs this may use.
most_at_once=$(nproc)
# add_test NAME RELEASE ARCH TEST [ARG...]: runs TEST ARG... SUITE ARCH PACKAGE
# EMULATED_PI_CHECK side by side on RELEASE's package for ARCH.
add_test() {
  local name=$1 release=$2 arch=$3 test=$4 packages
  shift 4
  packages=("$dir"/relay-demo_*~"$release"_"$arch".deb)
  if [[ ${#packages[@]} != 1 || ! -f ${packages[0]} ]]; then
    side_by_side "$logs/$name" fail "not one relay-demo_*~${release}_$arch.deb in $dir"
  else
    side_by_side "$logs/$name" "$here/$test" "$@" "${suites[$release]}" "$arch" "${packages[0]}" "$check"
  fi
}
for release in deb12 deb13; do
  for arch in armhf arm64; do
    add_test "${suites[$release]}-$arch-program" "$release" "$arch" program-test.sh raspi4b
  done
done
add_test bookworm-armhf-raspi3b-program deb12 armhf program-test.sh raspi3b
add_test trixie-arm64-program-persist-gpio-outputs deb13 arm64 program-test.sh --persist-gpio-outputs raspi4b
add_test bookworm-armhf-service deb12 armhf service-test.sh
add_test bookworm-armhf-service-enabled deb12 armhf service-test.sh --enabled
add_test trixie-arm64-service deb13 arm64 service-test.sh
add_test trixie-arm64-service-enabled-persist-gpio-outputs deb13 arm64 service-test.sh --enabled --persist-gpio-outputs

wait_side_by_side
report_side_by_side || true
echo "emulated-pi: $side_by_side_passed passed, $side_by_side_failed failed"
if ((side_by_side_failed > 0)); then exit 1; fi
if ((side_by_side_skipped > 0)); then exit 77; fi
