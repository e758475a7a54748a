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

# Prints what standard output holds when the program is in its N-th pause:
# the start-up, and the switch lines up to that of the N-th on-switch.
expected_output() {
  local pauses=$1 pass expected
  expected=$(dirname "${BASH_SOURCE[0]}")/expected
  cat "$expected/startup.out"
  for ((pass = 0; pass < (pauses + 3) / 4; pass++)); do
    cat "$expected/pass.out"
  done | head -n $((2 * pauses - 1))
}
