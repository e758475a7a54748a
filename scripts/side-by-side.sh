# shellcheck shell=bash
# Runs commands side by side, each with its output in a log of its own, and
# reports on them in the order they started.
# Sourced by .ci/run, packaging/build-packages.sh and the package tests.
# shellcheck source=scripts/timeline.sh
source "$(dirname "${BASH_SOURCE[0]}")/timeline.sh"

side_by_side_logs=() side_by_side_statuses=()
# No more than this many at once, where set.
most_at_once=
# Where set, the report shows only this many last lines of a failed log, and
# none of the others.
report_tail=
# The timeline names each command for its log, after this.
timeline_prefix=
# Where set, each command's exit status goes into this folder, not beside its
# log: for logs in a folder that is not the caller's own.
side_by_side_status_dir=

# status_file LOG: where the exit status of LOG's command goes.
status_file() {
  echo "${side_by_side_status_dir:-$(dirname "$1")}/$(basename "$1").status"
}

# side_by_side LOG COMMAND...: runs COMMAND in the background with its
# output in LOG, once fewer than most_at_once run.
side_by_side() {
  local log=$1 name=${1##*/} status
  shift
  status=$(status_file "$log")
  while [[ -n $most_at_once ]] && (($(jobs -rp | wc -l) >= most_at_once)); do
    sleep 1
  done
  timed_status_file=$status timed "$timeline_prefix${name%.log}" "$@" >"$log" 2>&1 &
  side_by_side_logs+=("$log")
}

# wait_side_by_side: waits for every command; side_by_side_statuses then
# holds their exit statuses, in the order of side_by_side_logs. Each command
# writes its own (timed): bash forgets a finished job's status when a later
# child gets its process id, which a busy machine soon gives out again, and
# `wait PID` then fails with 127.
wait_side_by_side() {
  local log
  wait
  side_by_side_statuses=()
  for log in "${side_by_side_logs[@]}"; do
    side_by_side_statuses+=("$(cat "$(status_file "$log")" 2>/dev/null || echo 1)")
  done
}

# report_side_by_side: after wait_side_by_side, prints each log under
# "=== NAME: passed", "skipped" (status 77) or "failed (STATUS)"; counts the
# verdicts in side_by_side_passed, side_by_side_skipped and
# side_by_side_failed. Fails when one failed.
report_side_by_side() {
  local i status verdict
  side_by_side_passed=0 side_by_side_skipped=0 side_by_side_failed=0
  for i in "${!side_by_side_logs[@]}"; do
    status=${side_by_side_statuses[$i]}
    case $status in
    0) verdict=passed side_by_side_passed=$((side_by_side_passed + 1)) ;;
    77) verdict=skipped side_by_side_skipped=$((side_by_side_skipped + 1)) ;;
    *) verdict="failed ($status)" side_by_side_failed=$((side_by_side_failed + 1)) ;;
    esac
    echo "=== $(basename "${side_by_side_logs[$i]}"): $verdict"
    if [[ -z $report_tail ]]; then
      cat "${side_by_side_logs[$i]}"
    elif [[ $verdict == failed* ]]; then
      tail -n "$report_tail" "${side_by_side_logs[$i]}"
    fi
  done
  ((side_by_side_failed == 0))
}
