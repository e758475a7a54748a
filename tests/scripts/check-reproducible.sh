#!/usr/bin/env bash
# Checks that the packages in DIR, made by packaging/build-packages.sh, come
# out the same from a build of one's own, as Debian means it: the same bytes
# from the same build environment, which each package's .buildinfo records.
# It builds them again from a copy of the checkout in another folder, with
# what differs from one user's machine to another's where it reaches the
# build in sbuild's root: the build's time zone and locale (sbuild's build
# environment), the build path, and one CPU's parallelism; and minutes
# later. sbuild's unshare mode names every build's host "sbuild", and no
# faked date reaches its root, so neither varies here. It compares each
# package and its debug symbols (relay-demo-dbgsym_...) byte for byte with
# DIR's, where one differs with diffoscope, and each .buildinfo's installed
# build dependencies, which must be the same.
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
# sbuild passes the build only the variables it sets itself and dpkg's
# own, and dpkg-buildpackage resets the umask: what is to vary goes in
# through sbuild's settings. The CPUs: debhelper's parallel=, from nproc,
# which OMP_NUM_THREADS sets. Not taskset: four sbuild sessions made on
# one CPU beside the package checks have failed to start.
cat >"$work/sbuild.conf" <<'EOF'
$build_environment = { 'TZ' => 'Pacific/Kiritimati', 'LANG' => 'fr_FR.UTF-8', 'LC_ALL' => 'fr_FR.UTF-8' };
$build_path = '/build/another/path';
EOF
began=$SECONDS
(
  cd "$copy"
  RELAY_DEMO_TIMELINE='' RELAY_DEMO_SBUILD_CONFIG=$work/sbuild.conf OMP_NUM_THREADS=1 \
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
# installed_build_depends BUILDINFO: what the build's root had installed.
installed_build_depends() {
  sed -n '/^Installed-Build-Depends:/,/^[^ ]/{/^ /p}' "$1"
}
# Each package's .buildinfo, beside it in both builds.
for deb in "$dir"/relay-demo_*.deb; do
  name=$(basename "${deb%.deb}.buildinfo")
  first=$dir/$name second=$work/packages/$name
  if [ ! -s "$first" ] || [ ! -s "$second" ]; then
    echo "FAIL: $name: not kept beside the package by both builds"
    failed=$((failed + 1))
    continue
  fi
  installed=$(installed_build_depends "$first")
  if [ "$installed" != "$(installed_build_depends "$second")" ]; then
    echo "FAIL: $name: the builds' installed build dependencies differ:"
    diff <(echo "$installed") <(installed_build_depends "$second") || true
    failed=$((failed + 1))
  else
    echo "$name: the same $(wc -l <<<"$installed") installed build dependencies;" \
      "built in $(sed -n 's/^Build-Path: //p' "$first") and $(sed -n 's/^Build-Path: //p' "$second")"
    passed=$((passed + 1))
  fi
done
echo "reproducible: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
