# shellcheck shell=bash disable=SC2154,SC2034 # here: the sourcing test's; repo: for it
# Shared by the emulated Pi's tests of a package, program-test.sh and
# service-test.sh (sourced, not run). They set `here`, their folder;
# guest_folder sets `work`, their temporary folder holding guest/.

# on_harness_status STATUS WHAT: a 77 from the harness means the archive is out of reach.
on_harness_status() {
  [[ $1 != 77 ]] || skip "cannot reach the Debian archive"
  [[ $1 == 0 ]] || fail "$2 exited $1"
}

# given PACKAGE CHECK: the test's package and emulated_pi_check are there.
given() {
  [[ -f $1 ]] || fail "no package $1"
  [[ -x $2 ]] || fail "no emulated_pi_check program $2: build the tests first (cmake --workflow --preset test)"
}

# systemd_roots SUITE ARCH: makes the guest root with systemd, and the one
# without, a subset of it, against which the offline repository is resolved.
systemd_roots() {
  local rc=0
  "$here/guest-root.sh" "$1" "$2" && "$here/guest-root.sh" "$1" "$2" systemd || rc=$?
  on_harness_status "$rc" guest-root.sh
}

# package_soname PACKAGE: the libgpiod soname that the package's GPIO layer needs.
package_soname() {
  dpkg-deb -x "$1" "$work/installed"
  readelf -d "$work/installed/usr/lib/relay-demo/librelay-demo-gpio.so" |
    sed -n 's/.*(NEEDED).*\[\(libgpiod\.so\.[0-9]*\)\]/\1/p'
}

# boot_and_check MACHINE ROOT GUEST_SCRIPT CHECK MODE SONAME: boots the guest
# (boot-pi.sh), checks its run with CHECK in MODE, shows the guest's console
# when either fails, and ends the test with the check's status. With
# RELAY_DEMO_KEEP_RECORD=DIR it also keeps the run's record there as
# MODE.samples and MODE.console, from which the checker's fixtures are made.
boot_and_check() {
  local rc=0 checked=0
  RELAY_DEMO_SAMPLES=$work/samples RELAY_DEMO_CONSOLE_LOG=$work/console \
    RELAY_DEMO_TIMEOUT=${RELAY_DEMO_TIMEOUT:-600} \
    "$here/boot-pi.sh" "$1" "$2" "$work/guest" "$3" >"$work/guest-console" || rc=$?
  if [[ $rc == 0 ]]; then
    "$4" "$5" "$work/samples" "$work/console" "$6" || checked=$?
  fi
  if [[ -n ${RELAY_DEMO_KEEP_RECORD:-} ]]; then
    cp "$work/samples" "$RELAY_DEMO_KEEP_RECORD/$5.samples"
    cp "$work/console" "$RELAY_DEMO_KEEP_RECORD/$5.console"
  fi
  if [[ $rc != 0 || $checked != 0 ]]; then
    echo "--- the guest's console:"
    cat "$work/guest-console"
  fi
  on_harness_status "$rc" boot-pi.sh
  exit "$checked"
}

# offline_repo SUITE ARCH PACKAGE: sets `repo` to the offline repository the
# guest installs PACKAGE from (guest-repo.sh).
offline_repo() {
  local rc=0
  repo=$("$here/guest-repo.sh" "$@") || rc=$?
  on_harness_status "$rc" guest-repo.sh
}

# guest_folder NAME MODE: sets `work` to a temporary folder, removed on exit,
# holding guest/ with the guest's MODE, the expectations it reads,
# relays.sh and seconds.sh, which it shares with the host's scripts, and
# install-package.sh.
guest_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/emulated-pi-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/guest"
  echo "$2" >"$work/guest/mode"
  cp -r "$here/../expected" "$work/guest/expected"
  cp "$here/../lib/relays.sh" "$here/../lib/seconds.sh" "$here/install-package.sh" "$work/guest/"
}
