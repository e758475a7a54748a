#!/usr/bin/env bash
# all-packages-test.sh DIR EMULATED_PI_CHECK
# all-packages-test.sh --prepare
#
# Proves the relay-demo packages in DIR on the emulated Raspberry Pi, each
# on a root of the Debian release and architecture it is built for: the
# tests that the add_test lines below list, each one package in one mode of
# program-test.sh or service-test.sh, named for its suite, architecture and
# mode.
# EMULATED_PI_CHECK checks each run: a host build's tests/emulated_pi_check.
# The runs go side by side, one fewer at once than there are CPUs to use.
# Prints each test's report, then "emulated-pi: N passed, N failed".
# --prepare only makes the guest roots and boot files that these tests boot
# (guest-root.sh, fetch-boot-files.sh), as many at once as there are CPUs,
# in the order the tests boot them: they need no package, so CI makes them
# while the packages build.
# Exit status 0 when all pass, 1 when one fails (or is missing), else 77 when
# one is skipped (1 with RELAY_DEMO_REQUIRE_ALL=1).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/lib/exits.sh
source "$here/../lib/exits.sh"
prepare=
if [[ $# == 1 && $1 == --prepare ]]; then
  prepare=1
else
  [[ $# == 2 && -d $1 ]] || usage
  dir=$1 check=$2
fi
# shellcheck source=scripts/suites.sh
source "$here/../../scripts/suites.sh"

logs=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi-packages.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# shellcheck source=scripts/side-by-side.sh
source "$here/../../scripts/side-by-side.sh"
timeline_prefix="emulated-pi "
# Each guest's emulation takes one CPU, and its runs are checked against
# timings that a guest starved of it stretches: one fewer at once than the
# CPUs this may use, which leaves one to the samplers and QEMU's other
# threads. Two guests on two CPUs have failed the checks of a stop.
# Making roots is no guest's run: as many at once as there are CPUs, in
# the order the tests boot them, so that on few CPUs the first tests' roots
# are there first.
most_at_once=$(nproc)
[[ -n $prepare ]] || most_at_once=$((most_at_once > 1 ? most_at_once - 1 : 1))
# The roots and boot files the tests need, each once: with --prepare, the
# command that makes it, by name, and the names in the order of the tests.
declare -A preparations=()
prepared=()
# prepare NAME COMMAND: adds COMMAND to preparations, unless NAME is there.
prepare() {
  [[ -n ${preparations[$1]:-} ]] && return
  preparations[$1]=$2
  prepared+=("$1")
}
# add_test NAME RELEASE ARCH TEST [ARG...]: runs TEST ARG... SUITE ARCH PACKAGE
# EMULATED_PI_CHECK side by side on RELEASE's package for ARCH; with
# --prepare, adds what it boots to preparations.
add_test() {
  local name=$1 release=$2 arch=$3 test=$4 packages
  shift 4
  if [[ -n $prepare ]]; then
    # The machine is program-test.sh's last argument; a service boots raspi4b with systemd.
    local suite=${suites[$release]} machine=${*: -1} variant=
    if [[ $test == service-test.sh ]]; then
      machine=raspi4b variant=-systemd
    elif [[ $test == gpio-sim-test.sh ]]; then
      # It boots Debian 12's kernel on QEMU's virt machine, with the module
      # built for it.
      prepare "$suite-$arch-systemd" "guest-root.sh $suite $arch systemd"
      prepare gpio-sim-module gpio-sim-module.sh
      return
    fi
    prepare "$suite-$arch$variant" "guest-root.sh $suite $arch ${variant#-}"
    prepare "$machine-$suite" "fetch-boot-files.sh $machine $suite"
    return
  fi
  packages=("$dir"/relay-demo_*~"$release"_"$arch".deb)
  if [[ ${#packages[@]} != 1 || ! -f ${packages[0]} ]]; then
    side_by_side "$logs/$name" fail "not one relay-demo_*~${release}_$arch.deb in $dir"
  else
    side_by_side "$logs/$name" "$here/$test" "$@" "${suites[$release]}" "$arch" "${packages[0]}" "$check"
  fi
}
for release in "${releases[@]}"; do
  for arch in "${architectures[@]}"; do
    add_test "${suites[$release]}-$arch-program" "$release" "$arch" program-test.sh raspi4b
  done
done
add_test bookworm-armhf-raspi3b-program deb12 armhf program-test.sh raspi3b
add_test trixie-arm64-program-persist-gpio-outputs deb13 arm64 program-test.sh --persist-gpio-outputs raspi4b
add_test bookworm-armhf-service deb12 armhf service-test.sh
add_test bookworm-armhf-service-enabled deb12 armhf service-test.sh --enabled
add_test trixie-arm64-service deb13 arm64 service-test.sh
add_test trixie-arm64-service-enabled-persist-gpio-outputs deb13 arm64 service-test.sh --enabled --persist-gpio-outputs
add_test bookworm-arm64-gpio-sim deb12 arm64 gpio-sim-test.sh
add_test trixie-arm64-gpio-sim deb13 arm64 gpio-sim-test.sh

if [[ -n $prepare ]]; then
  timeline_prefix="emulated-pi prepare "
  for name in "${prepared[@]}"; do
    # shellcheck disable=SC2086 # the command's words
    side_by_side "$logs/$name" "$here"/${preparations[$name]}
  done
fi
wait_side_by_side
report_side_by_side || true
echo "emulated-pi${prepare:+ prepare}: $side_by_side_passed passed, $side_by_side_failed failed"
if ((side_by_side_failed > 0)); then exit 1; fi
if ((side_by_side_skipped > 0)); then exit 77; fi
