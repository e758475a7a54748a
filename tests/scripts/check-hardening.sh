#!/usr/bin/env bash
# Checks each given binary with Debian's hardening-check: position-independent
# (executables), stack protector, fortified libc calls, full RELRO, immediate
# binding, and on arm64 branch protection, where hardening-check knows it
# (Debian 13's). Control-flow protection is not required: it shows only where
# every object linked has it, and Debian's C library's start files on x86
# have not (Debian 13's neither).
# Usage: check-hardening.sh [--debug-dir DIR] FILE...
#   DIR: where stripped FILEs' debug symbols are, by build ID (usr/lib/debug
#   of their -dbgsym package).
# Exits 77 (skipped) without hardening-check, unless RELAY_DEMO_REQUIRE_ALL=1.
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
[[ $# -ge 1 && ($1 != --debug-dir || $# -ge 3) ]] || usage
# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need hardening-check devscripts
needed skip
prerequisites_met
debug_dir=
if [ "${1:-}" = --debug-dir ]; then
  debug_dir=$2
  shift 2
fi

# debug_info FILE: the file that holds FILE's debug information.
debug_info() {
  local id
  id=$(readelf -n "$1" | awk '/Build ID:/ { print $3 }')
  if [ -n "$debug_dir" ] && [ -n "$id" ] && [ -f "$debug_dir/.build-id/${id:0:2}/${id:2}.debug" ]; then
    echo "$debug_dir/.build-id/${id:0:2}/${id:2}.debug"
  else
    echo "$1"
  fi
}

# hardening-check asks for arm64's branch protection of every architecture's
# binaries.
skip_branch_protection=()
probe=$(hardening-check --nobranchprotection /dev/null 2>&1 || true)
[[ $probe == "Unknown option"* ]] || skip_branch_protection=(--nobranchprotection)

status=0
for file in "$@"; do
  skip=(--nocfprotection --nostackprotector)
  readelf -h "$file" | grep -q 'Machine:.*AArch64' || skip+=("${skip_branch_protection[@]}")
  # The host's objdump cannot disassemble ARM code; hardening-check only needs
  # it for its stack clash probe, which is not required.
  if ! report=$(hardening-check "${skip[@]}" "$file" \
    2> >(grep -v "can't disassemble" >&2)); then
    echo "FAIL: $report"
    status=1
    continue
  fi
  echo "$report"
  # hardening-check sees the stack protector only where a function needed a
  # canary; relay-demo has none, so there the compiler's record of its options
  # in the debug information has to show it.
  if ! grep -q 'Stack protected: yes' <<<"$report"; then
    producers=$(readelf --debug-dump=info "$(debug_info "$file")" | grep 'DW_AT_producer.*GNU C++' || true)
    if [ -z "$producers" ] || grep -qv -- '-fstack-protector-strong' <<<"$producers"; then
      echo "FAIL: $file: no stack protector, and no debug information shows -fstack-protector-strong"
      status=1
    else
      echo " Stack protected: no function needs a canary; compiled with -fstack-protector-strong"
    fi
  fi
done
exit "$status"
