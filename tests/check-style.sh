#!/usr/bin/env bash
# Checks the project's own files as its developers keep them: clang-format's
# layout, clang-tidy (on the build's compile commands, so with the build's
# warnings), cppcheck and shellcheck. Each finding is printed; any fails the test.
# Usage: check-style.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) without the tools, unless RELAY_DEMO_REQUIRE_ALL=1.
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
source_dir=$1
build_dir=$2

missing=()
for tool in clang-format clang-tidy cppcheck shellcheck git; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || skip "install ${missing[*]}"
prerequisites_met
[ -e "$build_dir/compile_commands.json" ] || fail "no compile_commands.json in $build_dir"

cd "$source_dir"
mapfile -t c_files < <(git ls-files '*.c')
mapfile -t cxx_files < <(git ls-files '*.cpp' '*.h')
mapfile -t shell_files < <(git ls-files '*.sh' .ci/run)
# What this build compiles of the project's own code (the gpiod sources only
# in a gpiod build).
mapfile -t compiled < <(python3 -c '
import json, os, sys
root = os.path.realpath(sys.argv[1])
for entry in json.load(open(sys.argv[2])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root + os.sep) and "/build" not in path[len(root):]:
        print(os.path.relpath(path, root))
' "$source_dir" "$build_dir/compile_commands.json" | sort -u)

status=0
clang-format --dry-run -Werror "${c_files[@]}" "${cxx_files[@]}" || status=1
shellcheck -x "${shell_files[@]}" || status=1
cppcheck_options=(--quiet --error-exitcode=1 --inline-suppr "--enable=warning,style,performance,portability"
  --suppress=missingIncludeSystem -I gpio)
cppcheck "${cppcheck_options[@]}" --language=c "${c_files[@]}" || status=1
cppcheck "${cppcheck_options[@]}" --library=googletest --project="$build_dir/compile_commands.json" \
  -i "$build_dir" --suppress='*:/usr/*' || status=1
# One clang-tidy per file, all at once: one after another they take minutes.
printf '%s\0' "${compiled[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy --quiet -p "$build_dir" --warnings-as-errors='*' \
    2> >(grep -v 'warnings generated' >&2) || status=1
[ "$status" = 0 ] &&
  echo "style: ${#c_files[@]} C and ${#cxx_files[@]} C++ files, ${#shell_files[@]} shell scripts clean; clang-tidy on ${#compiled[@]} compiled files"
exit "$status"
