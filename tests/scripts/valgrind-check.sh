#!/usr/bin/env bash
# Runs the shipped relay-demo under Valgrind's memcheck with the recorder
# preloaded (pauses return at once), once for a few passes and once for a few
# hundred: no memory error and no leak, the output of tests/expected/, and the
# program's cycle allocates nothing, so both runs make the same number of heap
# allocations (those of the C and C++ runtimes).
# Usage: valgrind-check.sh RELAY_DEMO RECORDER
# Exits 77 (skipped) without valgrind, unless RELAY_DEMO_REQUIRE_ALL=1.
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
# shellcheck source=tests/lib/cycle.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/cycle.sh"
[[ $# == 2 ]] || usage
relay_demo=$1
recorder=$2

# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need valgrind valgrind
needed skip
prerequisites_met

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the number of heap allocations of a run of PASSES passes.
allocations() {
  local passes=$1 log=$work/valgrind-$1 status=0 pauses
  pauses=$(pauses_of_passes "$passes")
  # The recorder ends the process with SIGTERM in the last pause, as a user
  # would; Valgrind reports after that and then dies of the same signal.
  env -i LD_PRELOAD="$recorder" RECORDER_LOG="$work/calls-$passes" \
    RECORDER_STOP_AT_PAUSE="$pauses" \
    valgrind --error-exitcode=1 --leak-check=full --log-file="$log" \
    "$relay_demo" >"$work/out-$passes" || status=$?
  [ "$status" -eq $((128 + 15)) ] || fail "$passes passes: ended with status $status: $(cat "$log")"
  grep -q 'Process terminating with default action of signal 15' "$log" ||
    fail "$passes passes: not ended by the recorder's SIGTERM: $(cat "$log")"
  [ "$(grep -c ' delay ' "$work/calls-$passes")" -eq "$pauses" ] ||
    fail "$passes passes: the recorder saw $(grep -c ' delay ' "$work/calls-$passes") pauses"
  grep -q 'ERROR SUMMARY: 0 errors' "$log" || fail "$passes passes: $(cat "$log")"
  cmp -s <(expected_output "$pauses") "$work/out-$passes" ||
    fail "$passes passes: standard output differs from tests/expected/"
  grep -E 'total heap usage|in use at exit|lost:|reachable:' "$log" | sed "s/^==[0-9]*== */$passes passes: /" >&2
  sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$log"
}

few=$(allocations 3)
many=$(allocations 300)
[ "$few" = "$many" ] || fail "3 passes make $few heap allocations, 300 passes $many"
echo "valgrind: no error, no leak; $many heap allocations whatever the number of passes"
