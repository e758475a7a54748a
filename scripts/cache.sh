# shellcheck shell=bash
# The one folder that keeps what is fetched or built once and then reused:
# libgpiod 2, the emulated Pi's kernel, QEMU, root file systems and offline
# repositories, the package build's build roots and downloads, CI's
# compiler cache and the keys of the files clang-tidy found clean. Sourced
# by the scripts that fill or read it, by packaging/build-packages.sh, and
# by the configure step of the preset gpiod2.
# shellcheck disable=SC2034 # for the scripts that source this
cache=${RELAY_DEMO_CACHE:-$HOME/.cache/relay-demo}
# shellcheck source=scripts/timeline.sh
source "$(dirname "${BASH_SOURCE[0]}")/timeline.sh"

# make_once DIR COMMAND...: makes DIR once, for every later run to reuse.
# COMMAND fills the folder named by its last argument, DIR.tmp, which becomes
# DIR when COMMAND succeeds, marked by DIR.complete; one maker at a time
# (DIR.lock), and an interrupted one is simply redone. Call it as a command of
# its own in a script with `set -e`: then a failing COMMAND ends it, with
# COMMAND's status.
make_once() {
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"
  (
    flock 9
    [[ -e $dir.complete ]] && exit 0
    rm -rf "$dir" "$dir.tmp"
    timed "make ${dir#"$cache"/}" "$@" "$dir.tmp"
    mv "$dir.tmp" "$dir"
    touch "$dir.complete"
  ) 9>"$dir.lock"
}
