# shellcheck shell=bash
# Shared by the test scripts (sourced, not run).

# Ends the test as skipped (CTest: SKIP_RETURN_CODE 77), saying what is
# missing; where RELAY_DEMO_REQUIRE_ALL=1, as in CI, a skip is a failure.
skip() {
  echo "skipped: $*"
  [ "${RELAY_DEMO_REQUIRE_ALL:-0}" = 1 ] && exit 1
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# usage: prints the running script's header, its comment lines after the
# first line, whatever their number, and ends with status 2.
usage() {
  sed -n '2,${/^#/!q;p}' "$0" >&2
  exit 2
}

# Ends a helper of the emulated Pi that cannot reach the Debian archive with
# status 77, which its caller takes as a skip; on stderr, as its standard
# output may be its caller's.
unreachable() {
  echo "emulated-pi: skipped: $*" >&2
  exit 77
}

# Called once a script has checked what it needs: where the configure step
# only asks whether the test can run (RELAY_DEMO_CHECK_ONLY=1), it ends here.
prerequisites_met() {
  [ "${RELAY_DEMO_CHECK_ONLY:-0}" = 1 ] && exit 0
  return 0
}

expected_dir=$(dirname "${BASH_SOURCE[0]}")/../expected
# shellcheck source=tests/lib/relays.sh
source "$(dirname "${BASH_SOURCE[0]}")/relays.sh"

# Prints the number of pauses in a pass: one for each relay.
pauses_per_pass() {
  relay_gpios "$expected_dir/relays.tsv" | grep -c .
}

# Prints the pauses of PASSES whole passes.
pauses_of_passes() {
  echo $(($1 * $(pauses_per_pass)))
}

# Prints half the on-time in seconds, as timeout and sleep take it: a time
# that falls in the first pause.
half_on_time_s() {
  local ms
  ms=$(($(cat "$expected_dir/on-time-ms") / 2))
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

# Prints what standard output holds when the program is in its N-th pause:
# the start-up, and the switch lines up to that of the N-th on-switch.
expected_output() {
  local pauses=$1 per_pass pass
  per_pass=$(pauses_per_pass)
  cat "$expected_dir/startup.out"
  for ((pass = 0; pass < (pauses + per_pass - 1) / per_pass; pass++)); do
    cat "$expected_dir/pass.out"
  done | head -n $((2 * pauses - 1))
}

# qemu_name ARCH: QEMU's name for Debian's architecture ARCH (armhf, arm64),
# as in qemu-arm-static and qemu-system-aarch64.
qemu_name() {
  case $1 in
  armhf) echo arm ;;
  arm64) echo aarch64 ;;
  *) fail "unknown architecture $1 (armhf or arm64)" ;;
  esac
}

# enable_qemu_user ARCH: makes the kernel hand ARCH's programs (armhf,
# arm64) to qemu-user, as the roots of other architectures need: mounts
# binfmt_misc and enables the handler where that is not done yet. Needs
# root. Scripts that run side by side may all ask: the lock (on binfmt_misc's
# parent folder, which nothing mounts over) lets one of them do it, and the
# others find it done.
enable_qemu_user() {
  local binfmt=/proc/sys/fs/binfmt_misc handler
  handler=qemu-$(qemu_name "$1") || exit
  (
    flock 9
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" ||
      fail "cannot mount $binfmt"
    grep -qx enabled "$binfmt/$handler" 2>/dev/null || update-binfmts --enable "$handler" ||
      fail "cannot enable $handler in $binfmt (apt-get install binfmt-support qemu-user-static)"
  ) 9</proc/sys/fs
}
