# shellcheck shell=bash
# CI's timeline: when each step started and ended, and on which CPUs it could
# run, so that a slow run shows what it waited on. Where RELAY_DEMO_TIMELINE
# names a file, every step run through `timed` adds a line to it, in the
# scripts that CI calls too. Sourced by .ci/run and scripts/side-by-side.sh.

# timed NAME COMMAND...: runs COMMAND and, where RELAY_DEMO_TIMELINE is set,
# adds "NAME START END STATUS CPUS CPU_SECONDS" to it (tab-separated; times
# in seconds since the epoch; CPU_SECONDS what COMMAND and the processes it
# waited for used); where timed_status_file is set, writes COMMAND's exit
# status into that file. COMMAND runs as a job of its own, in a shell of its
# own whose only child it is, so that `set -e` holds in it as it would
# without timed, and the shell's children's CPU time is COMMAND's.
timed() {
  local name=$1
  shift
  (
    timed_start=$EPOCHREALTIME timed_status=0 timed_status_to=${timed_status_file:-}
    # Not COMMAND's: its own timed steps write none of it.
    unset timed_status_file
    "$@" &
    wait $! || timed_status=$?
    if [[ -n ${RELAY_DEMO_TIMELINE:-} ]]; then
      # /proc's stat after the command's name: fields 16 and 17, the
      # children's user and system time in clock ticks.
      read -r timed_stat <"/proc/$BASHPID/stat"
      read -ra timed_stat_fields <<<"${timed_stat##*) }"
      timed_cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$BASHPID/status")
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$timed_start" "$EPOCHREALTIME" "$timed_status" "$timed_cpus" \
        "$(((timed_stat_fields[13] + timed_stat_fields[14]) / $(getconf CLK_TCK)))" >>"$RELAY_DEMO_TIMELINE"
    fi
    [[ -z $timed_status_to ]] || echo "$timed_status" >"$timed_status_to"
    exit "$timed_status"
  )
}

# print_timeline SINCE: RELAY_DEMO_TIMELINE's steps in the order they
# started, each with its start and end in minutes:seconds since SINCE (from
# $EPOCHREALTIME), its length, exit status, CPUs and CPU time, and a bar
# over the whole run.
print_timeline() {
  [[ -s ${RELAY_DEMO_TIMELINE:-} ]] || return 0
  echo "=== timeline (m:ss since CI started)"
  sort -t $'\t' -k2,2n "$RELAY_DEMO_TIMELINE" | awk -F'\t' -v since="$1" -v now="$EPOCHREALTIME" '
    function clock(t) { t = int(t - since + 0.5); return sprintf("%d:%02d", t / 60, t % 60) }
    { name[NR] = $1; start[NR] = $2; end[NR] = $3; status[NR] = $4; cpus[NR] = $5; cpu[NR] = $6 }
    END {
      width = 40; span = now - since; if (span <= 0) span = 1
      printf "%-52s %6s %6s %6s %4s  %-9s %7s %s\n", "step", "start", "end", "took", "exit", "CPUs", "CPU", "when"
      for (i = 1; i <= NR; i++) {
        from = int((start[i] - since) / span * width); to = int((end[i] - since) / span * width + 0.999)
        bar = sprintf("%" from "s", ""); for (c = from; c < to || c == from; c++) bar = bar "#"
        printf "%-52s %6s %6s %5ds %4s  %-9s %6ds |%-" width "s|\n", name[i], clock(start[i]), clock(end[i]),
          end[i] - start[i] + 0.5, status[i], cpus[i], cpu[i], bar
      }
    }'
}
