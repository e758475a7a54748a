#!/usr/bin/env bash
# Checks the four packages that packaging/build-packages.sh makes, as a user
# gets them: for each suite (Debian 12, 13) and architecture (armhf, arm64)
# the file name, Package, Version and Architecture; exactly the program, its
# private GPIO layer, its systemd unit, switch-off helper and header-chip
# test, the gpio group (sysusers.d) and the chips' udev rules (their group,
# their systemd tag and the header's name), the docs debhelper installs and
# the lintian overrides;
# Depends on each library once, libgpiod of the suite's own soname, on
# gpiod, whose gpioset the helper runs, and on systemd-sysusers; maintainer
# scripts of dh_installsysusers' and dh_installsystemd's snippets and, in
# postinst, debian/relay-demo.postinst's udev trigger and in prerm
# debian/relay-demo.prerm's stop on removal; lintian without errors or
# warnings; a program that finds its GPIO layer where the package puts it;
# the hardening that check-hardening.sh checks, on the unpacked binaries
# with their debug symbols (the relay-demo-dbgsym package beside each); a
# helper that shellcheck passes and that sets the lines of relays.tsv; and
# piuparts' installation, removal and purge in a root of the package's suite
# and architecture, with the unit checked there by
# piuparts/post_install_relay_demo_unit.sh, and then the package's own
# autopkgtest tests (debian/tests) in the same root.
# Usage: check-packages.sh DIR   (as root, for piuparts)
# Ends with "packages: N passed, N failed"; fails unless all passed.
# check-packages.sh --prepare only makes the four roots that piuparts and
# autopkgtest start from: they need no package, so CI makes them while the
# packages build.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/lib/exits.sh
source "$source_dir/tests/lib/exits.sh"
[[ $# == 1 && ($1 == --prepare || -d $1) ]] || usage
dir=$1 prepare=
[ "$dir" != --prepare ] || prepare=1
# shellcheck source=tests/lib/relays.sh
source "$source_dir/tests/lib/relays.sh"
# shellcheck source=tests/lib/qemu.sh
source "$source_dir/tests/lib/qemu.sh"
[ "$(id -u)" -eq 0 ] || fail "piuparts needs root: run it with sudo"
# shellcheck source=scripts/need.sh
source "$source_dir/scripts/need.sh"
need lintian lintian
need mmdebstrap mmdebstrap
need piuparts piuparts
need autopkgtest autopkgtest
need shellcheck shellcheck
need update-binfmts binfmt-support
# shellcheck source=scripts/suites.sh
source "$source_dir/scripts/suites.sh"
for architecture in "${architectures[@]}"; do
  need "qemu-$(qemu_name "$architecture")-static" qemu-user-static
done
needed fail
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
declare -A libgpiod=([deb12]=libgpiod2 [deb13]=libgpiod3)
# Bookworm's debhelper installs units and udev rules into /lib, Trixie's
# into /usr/lib.
declare -A lib_dir=([deb12]=/lib [deb13]=/usr/lib)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expected_files RELEASE: the package's files, sorted.
expected_files() {
  printf '%s\n' /usr/bin/relay-demo /usr/lib/relay-demo/librelay-demo-gpio.so \
    /usr/lib/relay-demo/relays-off /usr/lib/relay-demo/header-chip "${lib_dir[$1]}/systemd/system/relay-demo.service" \
    "${lib_dir[$1]}/udev/rules.d/60-relay-demo.rules" "${lib_dir[$1]}/udev/rules.d/60-relay-demo-systemd.rules" \
    /usr/lib/sysusers.d/relay-demo.conf \
    /usr/share/doc/relay-demo/README.md.gz /usr/share/doc/relay-demo/changelog.Debian.gz \
    /usr/share/doc/relay-demo/copyright /usr/share/lintian/overrides/relay-demo \
    /usr/share/doc/relay-demo/docs/debian-without-gpio-group.md /usr/share/doc/relay-demo/docs/developing.md.gz \
    /usr/share/doc/relay-demo/docs/header.svg /usr/share/doc/relay-demo/docs/power.svg \
    /usr/share/doc/relay-demo/docs/relays-and-kernels.md.gz \
    /usr/share/man/man1/relay-demo.1.gz | sort
}

# The maintainer scripts hold debhelper's snippets and, in postinst, what
# debian/relay-demo.postinst and .prerm add to them (udev applies the rule
# to the chips; the stop on removal), nothing else: postinst makes the gpio
# group where there is none, records the unit without enabling it and
# restarts it on an upgrade only where it runs, prerm stops it on removal,
# postrm reloads systemd and on purge drops deb-systemd-helper's record.
# One line per snippet: script, then a line that only that snippet has.
expected_snippets="postinst systemd-sysusers \${DPKG_ROOT:+--root=\"\$DPKG_ROOT\"} relay-demo.conf
postinst if deb-systemd-helper debian-installed 'relay-demo.service'; then
postinst deb-systemd-invoke try-restart 'relay-demo.service' >/dev/null || true
postrm deb-systemd-helper purge 'relay-demo.service' >/dev/null || true
postrm systemctl --system daemon-reload >/dev/null || true
prerm deb-systemd-invoke stop 'relay-demo.service' >/dev/null || true"

# test_root RELEASE ARCHITECTURE TMP: the root that piuparts and autopkgtest
# start from, for its suite and architecture, in TMP/root.tar.gz, with its
# dpkg status beside it in TMP/status: the emulated Pi's root with systemd
# (guest-root.sh, which says what it holds), made once under qemu-user for
# both. Its apt has no sources: each test gives it an offline repository of
# what the package needs from the archive (guest-repo.sh, resolved by the
# host's apt), as the root's own apt under qemu-user takes minutes to read
# the archive's package lists.
test_root() {
  local release=$1 architecture=$2 tmp=$3 suite=${suites[$1]}
  "$source_dir/tests/emulated-pi/guest-root.sh" "$suite" "$architecture" systemd 2>"$tmp.log" || {
    echo "FAIL: no $suite $architecture root with systemd: $(tail -n 5 "$tmp.log")"
    return 1
  }
  local root=$cache/guest-roots/$suite-$architecture-systemd
  mkdir "$tmp"
  cp "$root/var/lib/dpkg/status" "$tmp/"
  # piuparts reads it with gzip; the fastest level, as it is made once and
  # read a few times on the same machine.
  tar -C "$root" --exclude=./etc/apt/sources.list --exclude='./etc/apt/sources.list.d/*' \
    -I 'gzip -1' -cf "$tmp/root.tar.gz" .
}

# offline_repo RELEASE ARCHITECTURE DEB: prints the offline repository that
# DEB and its dependencies install from in the test root, or a FAIL line.
offline_repo() {
  local release=$1 architecture=$2 deb=$3 repo=$work/$1-$2-repo log=$work/$1-$2-repo.log dependencies
  dependencies=$("$source_dir/tests/emulated-pi/guest-repo.sh" "${suites[$release]}" "$architecture" "$deb" \
    "$cache/test-roots/$release-$architecture/status" 2>"$log") || {
    echo "FAIL: $(basename "$deb"): no offline repository of its dependencies: $(cat "$log")"
    return 1
  }
  mkdir "$repo"
  find "$dependencies" -maxdepth 1 -name '*.deb' -exec cp {} "$repo/" \;
  cp "$deb" "$repo/"
  (cd "$repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
  echo "$repo"
}

# piuparts_test RELEASE ARCHITECTURE DEB REPO: installs, removes and purges
# DEB with piuparts in the test root, from REPO (piuparts' repository of the
# packages to test and their dependencies), with the
# unit's checks of piuparts/ after the installation. Prints what those checks
# printed and piuparts' verdicts, or a FAIL line and what piuparts found.
piuparts_test() {
  local release=$1 architecture=$2 deb=$3 repo=$4 log=$work/$1-$2-piuparts.log
  # Trixie's debconf leaves tmp.ci behind once apt has installed anything,
  # whatever the package (this one has no debconf files).
  if piuparts --arch="$architecture" --basetgz="$cache/test-roots/$release-$architecture/root.tar.gz" \
    --keep-sources-list --bindmount="$repo" --testdebs-repo="$repo" \
    --distribution="${suites[$release]}" --scriptsdir="$source_dir/tests/scripts/piuparts" \
    --ignore=/var/cache/debconf/tmp.ci/ --tmpdir="$work" "$deb" >"$log" 2>&1; then
    grep -E 'systemd-analyze verify|Overall exposure level|after installation|INFO: PASS' "$log" |
      sed "s/^ */$(basename "$deb"): piuparts: /"
  else
    echo "FAIL: $(basename "$deb"): piuparts (its log's failures, else its end):"
    grep -v DEBUG "$log" | grep -A 5 'ERROR: FAIL' || tail -n 30 "$log"
  fi
}

# autopkgtest_test RELEASE ARCHITECTURE DEB REPO: runs the package's own
# tests of the installed package (debian/tests), as Debian's CI runs them,
# with autopkgtest in the test root, its dependencies from REPO. Prints each
# test's verdict and what it printed, or a FAIL line and the log's end.
autopkgtest_test() {
  local release=$1 architecture=$2 deb=$3 repo=$4 tree=$work/$1-$2-autopkgtest log=$work/$1-$2-autopkgtest.log section priority
  # The tests need only debian/ of the source and the expectations they
  # read, not the checkout's builds. debian/files, naming DEB as its build
  # did, makes the tree a built one: autopkgtest then runs the tests on DEB
  # at once, where for an unbuilt tree it would install dpkg-dev in the root
  # (a minute under qemu-user) to make the source ready.
  mkdir -p "$tree/tests"
  cp -r "$source_dir/debian" "$tree/"
  cp -r "$source_dir/tests/expected" "$tree/tests/"
  section=$(dpkg-deb -f "$deb" Section)
  priority=$(dpkg-deb -f "$deb" Priority)
  # It writes debian/files of the folder it runs in.
  (cd "$tree" && dpkg-distaddfile "$(basename "$deb")" "$section" "$priority")
  if autopkgtest --copy="$repo:/srv/relay-demo-dependencies" \
    --setup-commands='echo "deb [trusted=yes] file:/srv/relay-demo-dependencies ./" >/etc/apt/sources.list && apt-get update' \
    --no-built-binaries --summary-file="$log.summary" "$deb" "$tree" -- \
    unshare --tarball="$cache/test-roots/$release-$architecture/root.tar.gz" --arch="$architecture" >"$log" 2>&1; then
    sed "s/^/$(basename "$deb"): autopkgtest: /" "$log.summary"
    grep '^relay-demo: ' "$log" | sed "s/^/$(basename "$deb"): autopkgtest: /"
  else
    echo "FAIL: $(basename "$deb"): autopkgtest: $(cat "$log.summary" 2>/dev/null)"
    grep -v 'Reading database' "$log" | tail -n 30
  fi
}

# check_package RELEASE ARCHITECTURE: prints FAIL lines for what is wrong.
check_package() {
  local release=$1 architecture=$2 name deb dbgsym field expected got unpacked repo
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
  [ "$got" = "$(expected_files "$release")" ] || echo "FAIL: $name holds:"$'\n'"$got"

  got=$(dpkg-deb -f "$deb" Depends)
  echo "$name: Depends: $got"
  got=$(tr ',' '\n' <<<"$got" | awk '{ print $1 }' | sort | tr '\n' ' ')
  expected=$(printf '%s\n' gpiod libc6 libgcc-s1 "${libgpiod[$release]}" libstdc++6 systemd | sort | tr '\n' ' ')
  [ "$got" = "$expected" ] || echo "FAIL: $name depends on '$got', not once each on '$expected'"

  got=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '^\./$' | sort | tr '\n' ' ')
  echo "$name: control members: $got"
  [ "$got" = "./control ./md5sums ./postinst ./postrm ./prerm " ] ||
    echo "FAIL: $name: control members are not control, md5sums, postinst, postrm and prerm: $got"
  control=$work/$release-$architecture-control
  dpkg-deb -e "$deb" "$control"
  for script in postinst postrm prerm; do
    [ -f "$control/$script" ] || continue
    # Blank lines aside, which debhelper adds around its snippets.
    got=$(sed '/^# Automatically added by /,/^# End automatically added section/d; /^$/d' "$control/$script")
    expected=$'#!/bin/sh\nset -e'
    [ ! -f "$source_dir/debian/relay-demo.$script" ] ||
      expected=$(grep -vx -e '#DEBHELPER#' -e '' "$source_dir/debian/relay-demo.$script")
    [ "$got" = "$expected" ] ||
      echo "FAIL: $name: $script holds more than debhelper's snippets and debian/relay-demo.$script:"$'\n'"$got"
    got=$(sed -n 's|^# Automatically added by \([^/]*\)/.*|\1|p' "$control/$script" | sort -u | tr '\n' ' ')
    case $script in
    postinst) expected="dh_installsystemd dh_installsysusers " ;;
    postrm) expected="dh_installsystemd " ;;
    prerm) expected="" ;;
    esac
    [ "$got" = "$expected" ] || echo "FAIL: $name: $script has snippets of '$got', not '$expected'"
  done
  while read -r script line; do
    sed 's/^[[:space:]]*//' "$control/$script" 2>/dev/null | grep -Fxq -- "$line" ||
      echo "FAIL: $name: $script lacks: $line"
  done <<<"$expected_snippets"

  # lintian leaves folders of its own in TMPDIR.
  TMPDIR=$work lintian --fail-on error,warning "$deb" >"$work/$release-$architecture-lintian" 2>&1 ||
    echo "FAIL: $name: lintian: $(cat "$work/$release-$architecture-lintian")"

  unpacked=$work/$release-$architecture
  dpkg-deb -x "$deb" "$unpacked"
  got=$(readelf -d "$unpacked/usr/bin/relay-demo" | sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]/\1/p')
  [ "$got" = "\$ORIGIN/../lib/relay-demo" ] ||
    echo "FAIL: $name: relay-demo's RUNPATH is '$got', not the GPIO layer's folder"
  if [ -f "$dbgsym" ]; then
    dpkg-deb -x "$dbgsym" "$unpacked"
    "$source_dir/tests/scripts/check-hardening.sh" --debug-dir "$unpacked/usr/lib/debug" \
      "$unpacked/usr/bin/relay-demo" "$unpacked/usr/lib/relay-demo/librelay-demo-gpio.so" \
      >"$work/$release-$architecture-hardening" 2>&1 ||
      echo "FAIL: $name: hardening: $(cat "$work/$release-$architecture-hardening")"
  else
    echo "FAIL: no $(basename "$dbgsym") in $dir for the hardening check"
  fi

  helper=$unpacked/usr/lib/relay-demo/relays-off
  shellcheck "$helper" >"$work/$release-$architecture-shellcheck" 2>&1 ||
    echo "FAIL: $name: shellcheck relays-off: $(cat "$work/$release-$architecture-shellcheck")"
  # The helper switches off the lines of relays.tsv, in its order.
  got=$(sed -n 's/^for line in \(.*\); do$/\1 /p' "$helper")
  expected=$(relay_gpios "$source_dir/tests/expected/relays.tsv" | sed 's/^/GPIO/' | tr '\n' ' ')
  [ "$got" = "$expected" ] || echo "FAIL: $name: relays-off sets the lines '$got', not '$expected'"

  # A root or repository that cannot be made ends the check here, with its FAIL line.
  make_once "$cache/test-roots/$release-$architecture" test_root "$release" "$architecture"
  repo=$(offline_repo "$release" "$architecture" "$deb") || {
    echo "$repo"
    return 1
  }
  piuparts_test "$release" "$architecture" "$deb" "$repo"
  autopkgtest_test "$release" "$architecture" "$deb" "$repo"
}

# check RELEASE ARCHITECTURE: check_package, failing where it printed a
# FAIL line or ended early.
check() {
  check_package "$@" 2>&1 | awk '{ print } /^FAIL/ { failed = 1 } END { exit failed }'
}

# The four side by side: piuparts' roots take minutes under qemu-user.
# shellcheck source=scripts/cache.sh
source "$source_dir/scripts/cache.sh"
# shellcheck source=scripts/side-by-side.sh
source "$source_dir/scripts/side-by-side.sh"
timeline_prefix="check${prepare:+ prepare} "
for architecture in "${architectures[@]}"; do
  enable_qemu_user "$architecture"
done
mkdir "$work/reports"
for release in "${releases[@]}"; do
  for architecture in "${architectures[@]}"; do
    if [ -n "$prepare" ]; then
      side_by_side "$work/reports/$release-$architecture" \
        make_once "$cache/test-roots/$release-$architecture" test_root "$release" "$architecture"
    else
      side_by_side "$work/reports/$release-$architecture" check "$release" "$architecture"
    fi
  done
done
wait_side_by_side
report_side_by_side || true
echo "packages${prepare:+ prepare}: $side_by_side_passed passed, $side_by_side_failed failed"
[ "$side_by_side_failed" -eq 0 ]
