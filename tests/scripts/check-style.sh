#!/usr/bin/env bash
# Checks the project's own files as its developers keep them: clang-format's
# layout, clang-tidy (on the build's compile commands, so with the build's
# warnings), cppcheck and shellcheck. Each finding is printed; any fails the test.
# Usage: check-style.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) without the tools, unless RELAY_DEMO_REQUIRE_ALL=1.
set -euo pipefail
# shellcheck source=tests/scripts/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
source_dir=$1
build_dir=$2

missing=()
for tool in clang-format clang-tidy run-clang-tidy cppcheck shellcheck git; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || skip "install ${missing[*]}"
# The files checked are those git tracks: an unpacked source package has none.
git -C "$source_dir" ls-files --error-unmatch CMakeLists.txt >/dev/null 2>&1 ||
  skip "$source_dir is not a git checkout of the project (the check reads the files git tracks)"
prerequisites_met
[ -e "$build_dir/compile_commands.json" ] || fail "no compile_commands.json in $build_dir"

cd "$source_dir"
mapfile -t c_files < <(git ls-files '*.c')
mapfile -t cxx_files < <(git ls-files '*.cpp' '*.h')
mapfile -t shell_files < <(git ls-files '*.sh' .ci/run)
status=0
clang-format --dry-run -Werror "${c_files[@]}" "${cxx_files[@]}" || status=1
shellcheck -x "${shell_files[@]}" || status=1
cppcheck_options=(--quiet --error-exitcode=1 --inline-suppr "--enable=warning,style,performance,portability"
  --suppress=missingIncludeSystem -I gpio)
cppcheck "${cppcheck_options[@]}" --language=c "${c_files[@]}" || status=1
cppcheck "${cppcheck_options[@]}" --library=googletest --project="$build_dir/compile_commands.json" \
  -i "$build_dir" --suppress='*:/usr/*' || status=1
# This build's compile commands for the project's own sources (the gpiod
# sources only in a gpiod build), in parallel; .clang-tidy makes every
# warning an error.
run-clang-tidy -quiet -p "$build_dir" -j "$(nproc)" \
  "^$(realpath "$source_dir")/(src|gpio|tests|bench)/" >"$build_dir/clang-tidy.log" 2>&1 || {
  cat "$build_dir/clang-tidy.log"
  status=1
}
[ "$status" = 0 ] &&
  echo "style: ${#c_files[@]} C and ${#cxx_files[@]} C++ files, ${#shell_files[@]} shell scripts clean;" \
    "clang-tidy on $(grep -c '^clang-tidy' "$build_dir/clang-tidy.log") compiled files"
exit "$status"
