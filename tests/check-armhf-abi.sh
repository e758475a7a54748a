#!/usr/bin/env bash
# Checks that each given binary is built for 32-bit Raspberry Pi OS:
# ELF 32-bit ARM, EABI version 5, floating-point arguments in VFP registers.
# Usage: check-armhf-abi.sh FILE...
set -euo pipefail
status=0
for file in "$@"; do
  header=$(readelf -h "$file")
  attributes=$(readelf -A "$file")
  problems=()
  grep -q 'Class:[[:space:]]*ELF32' <<<"$header" || problems+=("not ELF32")
  grep -q 'Machine:[[:space:]]*ARM$' <<<"$header" || problems+=("not ARM")
  grep -q 'Flags:.*Version5 EABI' <<<"$header" || problems+=("not EABI5")
  grep -q 'Flags:.*hard-float ABI' <<<"$header" || problems+=("not hard-float")
  grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" || problems+=("no VFP register arguments")
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL: $file: ${problems[*]}"
    status=1
  else
    echo "ok: $file: ELF32 ARM EABI5 hard-float, VFP register arguments"
  fi
done
exit "$status"
