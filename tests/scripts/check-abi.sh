#!/usr/bin/env bash
# Checks that each given binary is built for Raspberry Pi OS on ARCHITECTURE:
#   armhf (32-bit): ELF 32-bit ARM, EABI version 5, floating-point arguments
#                   in VFP registers, and Debian's armhf dynamic linker;
#   arm64 (64-bit): ELF 64-bit AArch64, and Debian's arm64 dynamic linker.
# Usage: check-abi.sh ARCHITECTURE FILE...
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
[[ $# -ge 2 && ($1 == armhf || $1 == arm64) ]] || usage
architecture=$1
shift
case $architecture in
armhf) interpreter=/lib/ld-linux-armhf.so.3 ;;
arm64) interpreter=/lib/ld-linux-aarch64.so.1 ;;
*)
  echo "check-abi.sh: no ABI known for '$architecture' (armhf or arm64)" >&2
  exit 2
  ;;
esac

status=0
for file in "$@"; do
  header=$(readelf -h "$file")
  problems=()
  if [ "$architecture" = armhf ]; then
    attributes=$(readelf -A "$file")
    grep -q 'Class:[[:space:]]*ELF32' <<<"$header" || problems+=("not ELF32")
    grep -q 'Machine:[[:space:]]*ARM$' <<<"$header" || problems+=("not ARM")
    grep -q 'Flags:.*Version5 EABI' <<<"$header" || problems+=("not EABI5")
    grep -q 'Flags:.*hard-float ABI' <<<"$header" || problems+=("not hard-float")
    grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" || problems+=("no VFP register arguments")
  else
    grep -q 'Class:[[:space:]]*ELF64' <<<"$header" || problems+=("not ELF64")
    grep -q 'Machine:[[:space:]]*AArch64$' <<<"$header" || problems+=("not AArch64")
  fi
  # Only executables name a dynamic linker; a shared library has none.
  requested=$(readelf -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
  if [ -n "$requested" ] && [ "$requested" != "$interpreter" ]; then
    problems+=("dynamic linker $requested, not $interpreter")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL: $file: ${problems[*]}"
    status=1
  else
    echo "ok: $file: $architecture"
  fi
done
exit "$status"
