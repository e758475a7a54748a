#!/usr/bin/env bash
# Checks that the packages in DIR, made by packaging/build-packages.sh, come
# out the same from a build of one's own: builds them again from a copy of
# the checkout in another folder, with another umask, time zone and locale,
# as parallel as on one CPU, minutes later, and compares each package and
# its debug symbols (relay-demo-dbgsym_...) byte for byte with DIR's; where
# one differs, diffoscope shows how.
# Usage: check-reproducible.sh DIR
# Ends with "reproducible: N passed, N failed"; fails unless all passed.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/lib/exits.sh
source "$source_dir/tests/lib/exits.sh"
[[ $# == 1 && -d $1 ]] || usage
dir=$1
fail() {
  echo "check-reproducible.sh: $*" >&2
  exit 1
}
# shellcheck source=scripts/need.sh
source "$source_dir/scripts/need.sh"
need diffoscope diffoscope-minimal
needed fail
shopt -s nullglob
packages=("$dir"/relay-demo*.deb)
[ ${#packages[@]} -gt 0 ] || fail "no relay-demo*.deb in $dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/another/folder/relay-demo
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
# The variations that reach the build even where sbuild filters the
# environment: the folder and umask of the source, the number of CPUs the
# build uses (debhelper's parallel=, from nproc, which OMP_NUM_THREADS
# sets), and the time. Not taskset: four sbuild sessions made on one CPU
# beside the package checks have failed to start.
began=$SECONDS
(
  umask 0002
  cd "$copy"
  RELAY_DEMO_TIMELINE='' TZ=Pacific/Kiritimati LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 OMP_NUM_THREADS=1 \
    packaging/build-packages.sh "$work/packages"
) >"$work/build.log" 2>&1 || fail "the second build failed: $(tail -n 30 "$work/build.log")"

echo "reproducible: the second build took $((SECONDS - began)) s"
passed=0 failed=0
for deb in "${packages[@]}"; do
  name=$(basename "$deb")
  if cmp -s "$deb" "$work/packages/$name"; then
    echo "$name: the same bytes ($(sha256sum <"$deb" | cut -c1-16)...)"
    passed=$((passed + 1))
  else
    echo "FAIL: $name differs from the second build's; diffoscope:"
    diffoscope --text - "$deb" "$work/packages/$name" | head -n 80 || true
    failed=$((failed + 1))
  fi
done
echo "reproducible: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
