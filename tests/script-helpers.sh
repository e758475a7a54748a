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

# Called once a script has checked what it needs: where the configure step
# only asks whether the test can run (RELAY_DEMO_CHECK_ONLY=1), it ends here.
prerequisites_met() {
  [ "${RELAY_DEMO_CHECK_ONLY:-0}" = 1 ] && exit 0
  return 0
}
