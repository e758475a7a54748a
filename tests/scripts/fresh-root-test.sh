#!/usr/bin/env bash
# fresh-root-test.sh SUITE
#
# README.md's commands as a newcomer runs them on a PC, in a fresh minbase
# root of SUITE (bookworm, trixie) for this machine's architecture, made
# with mmdebstrap (with sudo, which README's lines call): "On a PC"'s build
# and run, then "For developers"' test command. The lines are read from
# README itself, so that what CI runs is what README says; each
# `git clone` line is left out, the checkout being copied in its place.
# The program runs for 3 s and must write its start-up lines.
# Needs root (mmdebstrap, chroot) and the Debian archive (mirror:
# RELAY_DEMO_MIRROR where set, else the host's apt sources). Exit status 0
# pass, 1 fail, 2 usage.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/lib/exits.sh
source "$source_dir/tests/lib/exits.sh"
[[ $# == 1 && $1 =~ ^(bookworm|trixie)$ ]] || usage
suite=$1
# shellcheck source=scripts/need.sh
source "$source_dir/scripts/need.sh"
need mmdebstrap mmdebstrap
need unshare util-linux
needed fail
[[ $(id -u) == 0 ]] || fail "a fresh root needs root (mmdebstrap, chroot)"
# shellcheck source=tests/lib/private-apt.sh
source "$source_dir/tests/lib/private-apt.sh"
mirror=${RELAY_DEMO_MIRROR:-$(host_debian_mirror || true)}

# section_lines HEADING: the commands of the code blocks under README's
# heading HEADING, up to the next heading, each continued line joined.
section_lines() {
  awk -v heading="$1" '
    /^#/ { within = ($0 == heading) ; next }
    within && /^    / { line = line substr($0, 5); if (line ~ /\\$/) { sub(/\\$/, " ", line); next }; print line; line = "" }
  ' "$source_dir/README.md" | grep -v '^git clone '
}
pc=$(section_lines "## On a PC")
developers=$(section_lines "# For developers")
[[ $pc == *"cmake --build build/demo"* && $developers == *"cmake --workflow --preset test"* ]] ||
  fail "README.md has no build line under \"## On a PC\" or no test command under \"# For developers\""

root=$(mktemp -d "${TMPDIR:-/tmp}/fresh-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mmdebstrap --quiet --variant=minbase --include=sudo "$suite" "$root" ${mirror:+"$mirror"} ||
  fail "mmdebstrap $suite failed"
mkdir "$root/root/relay-demo"
tar -C "$source_dir" --exclude=./build -cf - . | tar -C "$root/root/relay-demo" -xf -
# The program's run ends after 3 s: it never ends by itself.
# shellcheck disable=SC2016 # for the root's shell
pc=$(printf '%s\n' "$pc" | sed 's|\./build/demo/relay-demo$|timeout -s INT 3 ./build/demo/relay-demo >/tmp/out \|\| [ $? = 124 ]|')
# unattended: the lines with apt's answer given on its command line.
unattended() {
  sed 's/apt install/apt install -y/; s/apt build-dep/apt build-dep -y/'
}
cat >"$root/root/readme-lines" <<EOF
set -ex
export DEBIAN_FRONTEND=noninteractive
cd /root/relay-demo
$(printf '%s\n' "$pc" | unattended)
grep -qx 'Init gpio for wiringpi.' /tmp/out
$(printf '%s\n' "$developers" | unattended)
EOF
echo "fresh-root $suite: README's lines:" >&2
sed -n '4,$p' "$root/root/readme-lines" >&2
# A private mount namespace drops the root's mounts whatever way it ends;
# the newcomer's shell has none of this one's environment (CI's compiler
# launcher and flags among it).
# shellcheck disable=SC2016 # for the namespace's shell
unshare --mount --propagation private sh -c 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
  mount --rbind /sys "$1/sys" && exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  chroot "$1" sh /root/readme-lines' sh "$root" ||
  fail "README's lines failed in a fresh $suite root"
echo "fresh-root $suite: passed"
