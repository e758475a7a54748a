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
