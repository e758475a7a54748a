#!/usr/bin/env bash
# packages-test.sh DIR TIMELINE_CHECK...
#
# Proves the four relay-demo packages in DIR on the emulated Raspberry Pi 4B,
# each on the Debian release and architecture it is built for
# (package-test.sh), all four at once:
#   relay-demo_*~deb12_armhf.deb  relay-demo_*~deb12_arm64.deb   Debian 12 (bookworm)
#   relay-demo_*~deb13_armhf.deb  relay-demo_*~deb13_arm64.deb   Debian 13 (trixie)
# TIMELINE_CHECK... is the command that checks the relays' switches against the
# cycle's rules: a host build's tests/timeline_check (package-test.sh).
# Prints each test's report, then "emulated-pi: N passed, N failed".
# Exit status 0 when all pass, 1 when one fails (or is missing), else 77 when
# one is skipped (1 with RELAY_DEMO_REQUIRE_ALL=1).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ $# -ge 2 && -d $1 ]] || {
  sed -n '2,13p' "${BASH_SOURCE[0]}" >&2
  exit 2
}
dir=$1
timeline_check=("${@:2}")
declare -A suites=([deb12]=bookworm [deb13]=trixie)

logs=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi-packages.XXXXXX")
trap 'rm -rf "$logs"' EXIT
names=() pids=()
for release in deb12 deb13; do
  for arch in armhf arm64; do
    name=${suites[$release]}-$arch
    names+=("$name")
    packages=("$dir"/relay-demo_*~"$release"_"$arch".deb)
    if [[ ${#packages[@]} != 1 || ! -f ${packages[0]} ]]; then
      echo "FAIL: not one relay-demo_*~${release}_$arch.deb in $dir" >"$logs/$name"
      (exit 1) &
    else
      "$here/package-test.sh" raspi4b "${suites[$release]}" "$arch" "${packages[0]}" \
        "${timeline_check[@]}" >"$logs/$name" 2>&1 &
    fi
    pids+=($!)
  done
done

passed=0 failed=0 skipped=0
for i in "${!names[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  case $rc in
  0) verdict=passed passed=$((passed + 1)) ;;
  77) verdict=skipped skipped=$((skipped + 1)) ;;
  *) verdict="failed ($rc)" failed=$((failed + 1)) ;;
  esac
  echo "=== ${names[$i]}: $verdict"
  cat "$logs/${names[$i]}"
done
echo "emulated-pi: $passed passed, $failed failed"
if ((failed > 0)); then exit 1; fi
if ((skipped > 0)); then exit 77; fi
