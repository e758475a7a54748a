#!/usr/bin/env bash
# Checks the four packages that packaging/build-packages.sh makes, as a user
# gets them: for each suite (Debian 12, 13) and architecture (armhf, arm64)
# the file name, Package, Version and Architecture; exactly the program, its
# private GPIO layer and the docs debhelper installs; Depends on each library
# once, libgpiod of the suite's own soname; no maintainer scripts (so no
# ldconfig, and nothing left behind on removal); lintian without errors or
# warnings; a program that finds its GPIO layer where the package puts it;
# and the hardening that check-hardening.sh checks, on the unpacked binaries
# with their debug symbols (the relay-demo-dbgsym package beside each).
# Usage: check-packages.sh DIR
# Ends with "packages: N passed, N failed"; fails unless all passed.
set -euo pipefail
dir=$1
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
declare -A libgpiod=([deb12]=libgpiod2 [deb13]=libgpiod3)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected_files="/usr/bin/relay-demo
/usr/lib/relay-demo/librelay-demo-gpio.so
/usr/share/doc/relay-demo/README.md.gz
/usr/share/doc/relay-demo/changelog.Debian.gz
/usr/share/doc/relay-demo/copyright
/usr/share/man/man1/relay-demo.1.gz"

# check_package RELEASE ARCHITECTURE: prints FAIL lines for what is wrong.
check_package() {
  local release=$1 architecture=$2 name deb dbgsym field expected got unpacked
  name=relay-demo_$version~${release}_$architecture.deb
  deb=$dir/$name
  dbgsym=$dir/relay-demo-dbgsym_$version~${release}_$architecture.deb
  [ -f "$deb" ] || {
    echo "FAIL: no $name in $dir"
    return
  }
  for field in Package:relay-demo Version:"$version~$release" Architecture:"$architecture"; do
    got=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ "$got" = "${field#*:}" ] || echo "FAIL: $name: ${field%%:*} is '$got', not '${field#*:}'"
  done

  got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
  [ "$got" = "$expected_files" ] || echo "FAIL: $name holds:"$'\n'"$got"

  got=$(dpkg-deb -f "$deb" Depends)
  echo "$name: Depends: $got"
  got=$(tr ',' '\n' <<<"$got" | awk '{ print $1 }' | sort | tr '\n' ' ')
  expected=$(printf '%s\n' libc6 libgcc-s1 "${libgpiod[$release]}" libstdc++6 | sort | tr '\n' ' ')
  [ "$got" = "$expected" ] || echo "FAIL: $name depends on '$got', not once each on '$expected'"

  got=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '^\./$' | sort | tr '\n' ' ')
  echo "$name: control members: $got"
  [ "$got" = "./control ./md5sums " ] || echo "FAIL: $name: control members beyond control and md5sums: $got"

  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
    echo "FAIL: $name: lintian: $(cat "$work/lintian")"

  unpacked=$work/$release-$architecture
  dpkg-deb -x "$deb" "$unpacked"
  got=$(readelf -d "$unpacked/usr/bin/relay-demo" | sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]/\1/p')
  [ "$got" = "\$ORIGIN/../lib/relay-demo" ] ||
    echo "FAIL: $name: relay-demo's RUNPATH is '$got', not the GPIO layer's folder"
  if [ -f "$dbgsym" ]; then
    dpkg-deb -x "$dbgsym" "$unpacked"
    "$source_dir/tests/scripts/check-hardening.sh" --debug-dir "$unpacked/usr/lib/debug" \
      "$unpacked/usr/bin/relay-demo" "$unpacked/usr/lib/relay-demo/librelay-demo-gpio.so" \
      >"$work/hardening" 2>&1 || echo "FAIL: $name: hardening: $(cat "$work/hardening")"
  else
    echo "FAIL: no $(basename "$dbgsym") in $dir for the hardening check"
  fi
}

passed=0
failed=0
for release in deb12 deb13; do
  for architecture in armhf arm64; do
    check_package "$release" "$architecture" >"$work/report"
    cat "$work/report"
    if grep -q '^FAIL' "$work/report"; then
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
done
echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
