#!/usr/bin/env bash
# Checks the project's own files as its developers keep them: clang-format's
# layout, clang-tidy (on the build's compile commands, so with the build's
# warnings), cppcheck and shellcheck. Each finding is printed; any fails the test.
# Usage: check-style.sh SOURCE_DIR BUILD_DIR [FILE...]
# With FILEs, only those of the build's compiled files, by clang-tidy and
# cppcheck: for a build whose other files another build checks.
# Exits 77 (skipped) without the tools, unless RELAY_DEMO_REQUIRE_ALL=1.
set -euo pipefail
# shellcheck source=tests/lib/exits.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/exits.sh"
[[ $# -ge 2 && -d $1 && -d $2 ]] || usage
source_dir=$1
build_dir=$2
shift 2
only=("$@")

# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"
need clang-format clang-format
need clang-tidy clang-tidy
need run-clang-tidy clang-tidy
need cppcheck cppcheck
need shellcheck shellcheck
need git git
needed skip
# The files checked are those git tracks: an unpacked source package has none.
git -C "$source_dir" ls-files --error-unmatch CMakeLists.txt >/dev/null 2>&1 ||
  skip "$source_dir is not a git checkout of the project (the check reads the files git tracks)"
prerequisites_met
[ -e "$build_dir/compile_commands.json" ] || fail "no compile_commands.json in $build_dir"

cd "$source_dir"
status=0
# Debian 13's cppcheck also says where it limits its analysis of a file's
# branches: information, not a finding.
cppcheck_options=(--quiet --error-exitcode=1 --inline-suppr "--enable=warning,style,performance,portability"
  --suppress=missingIncludeSystem --suppress=normalCheckLevelMaxBranches -I gpio)
# clang-tidy on this build's compile commands for the project's own sources
# (the gpiod sources only in a gpiod build), or for FILEs alone; cppcheck
# on the same.
if [ ${#only[@]} -eq 0 ]; then
  mapfile -t c_files < <(git ls-files '*.c')
  mapfile -t cxx_files < <(git ls-files '*.cpp' '*.h')
  mapfile -t shell_files < <(git ls-files '*.sh' .ci/run debian/tests/smoke cmake/header-chip)
  clang-format --dry-run -Werror "${c_files[@]}" "${cxx_files[@]}" || status=1
  shellcheck -x "${shell_files[@]}" || status=1
  cppcheck "${cppcheck_options[@]}" --language=c "${c_files[@]}" || status=1
  tidy_files=("^$(realpath "$source_dir")/(src|gpio|tests|bench)/")
  cppcheck_filters=()
else
  tidy_files=() cppcheck_filters=()
  for file in "${only[@]}"; do
    tidy_files+=("^$(realpath "$file")\$")
    cppcheck_filters+=("--file-filter=$(realpath "$file")")
  done
fi
cppcheck "${cppcheck_options[@]}" --library=googletest --project="$build_dir/compile_commands.json" \
  -i "$build_dir" --suppress='*:/usr/*' "${cppcheck_filters[@]}" || status=1
# clang-tidy takes minutes on two CPUs: a file it found clean is not checked
# again while its key (tidy-keys.py: clang-tidy's version and settings, the
# file's compile command and preprocessed source) stays the same.
# shellcheck source=scripts/cache.sh
source "$source_dir/scripts/cache.sh"
tidy_cache=$cache/clang-tidy
mkdir -p "$tidy_cache"
mapfile -t keyed < <("$source_dir/tests/scripts/tidy-keys.py" "$source_dir" "$build_dir" "${tidy_files[@]}")
unchecked=() unchecked_keys=()
for line in "${keyed[@]}"; do
  if [ ! -e "$tidy_cache/${line%% *}" ]; then
    unchecked+=("^${line#* }\$")
    unchecked_keys+=("${line%% *}")
  fi
done
: >"$build_dir/clang-tidy.log"
# .clang-tidy makes every warning an error.
if [ ${#unchecked[@]} -gt 0 ]; then
  if run-clang-tidy -quiet -p "$build_dir" -j "$(nproc)" "${unchecked[@]}" >"$build_dir/clang-tidy.log" 2>&1; then
    for key in "${unchecked_keys[@]}"; do : >"$tidy_cache/$key"; done
  else
    cat "$build_dir/clang-tidy.log"
    status=1
  fi
fi
# A file compiled into two targets has a key for each.
tidied=$(printf '%s\n' "${keyed[@]#* }" | sort -u | grep -c .) || true
rechecked=$(printf '%s\n' "${unchecked[@]}" | sort -u | grep -c .) || true
if [ ${#only[@]} -gt 0 ] && [ "$tidied" != ${#only[@]} ]; then
  echo "style: clang-tidy checked $tidied of the ${#only[@]} files asked for: not all are compiled here"
  status=1
fi
if [ "$status" = 0 ] && [ ${#only[@]} -eq 0 ]; then
  echo "style: ${#c_files[@]} C and ${#cxx_files[@]} C++ files, ${#shell_files[@]} shell scripts clean;" \
    "clang-tidy on $tidied compiled files ($((tidied - rechecked)) of them unchanged since found clean)"
elif [ "$status" = 0 ]; then
  echo "style: this build's own ${#only[@]} files clean by clang-tidy and cppcheck"
fi
exit "$status"
