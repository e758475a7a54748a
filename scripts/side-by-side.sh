# shellcheck shell=bash
# Runs commands side by side, each with its output in a log of its own, for
# the script that sources this to report on in the order it started them.
# Sourced by .ci/run, packaging/build-packages.sh and the package tests.

side_by_side_logs=() side_by_side_pids=() side_by_side_statuses=()
# No more than this many at once, where set.
most_at_once=

# side_by_side LOG COMMAND...: runs COMMAND in the background with its
# output in LOG, once fewer than most_at_once run.
side_by_side() {
  local log=$1
  shift
  while [[ -n $most_at_once ]] && (($(jobs -rp | wc -l) >= most_at_once)); do
    sleep 1
  done
  "$@" >"$log" 2>&1 &
  side_by_side_logs+=("$log")
  side_by_side_pids+=($!)
}

# wait_side_by_side: waits for every command; side_by_side_statuses then
# holds their exit statuses, in the order of side_by_side_logs.
wait_side_by_side() {
  local pid status
  side_by_side_statuses=()
  for pid in "${side_by_side_pids[@]}"; do
    status=0
    wait "$pid" || status=$?
    side_by_side_statuses+=("$status")
  done
  side_by_side_pids=()
}
