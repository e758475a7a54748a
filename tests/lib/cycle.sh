# shellcheck shell=bash
# The cycle's arithmetic from tests/expected/, for the test scripts (sourced,
# not run).

expected_dir=$(dirname "${BASH_SOURCE[0]}")/../expected
# shellcheck source=tests/lib/relays.sh
source "$(dirname "${BASH_SOURCE[0]}")/relays.sh"
# shellcheck source=tests/lib/seconds.sh
source "$(dirname "${BASH_SOURCE[0]}")/seconds.sh"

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
  seconds $(($(cat "$expected_dir/on-time-ms") / 2))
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
