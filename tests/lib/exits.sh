# shellcheck shell=bash
# How the test scripts end: skipped, failed, with their usage, or once the
# configure step knows they can run (sourced, not run).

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
