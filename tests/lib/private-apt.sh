# shellcheck shell=bash
# Apt for fetching packages of another suite or architecture without touching
# the host's apt: chdist (devscripts) keeps sources, package lists, status and
# cache in a folder of their own. Sourced by the scripts that fetch packages.

# shellcheck source=scripts/need.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/need.sh"

# Prints the Debian archive to fetch from, without a trailing slash:
# RELAY_DEMO_MIRROR where set, else the first in the host's one-line or deb822
# apt sources; fails when there is none.
host_debian_mirror() {
  local f mirror=${RELAY_DEMO_MIRROR:-}
  [[ -n $mirror ]] || mirror=$(
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -r $f ]] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; break } }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -r $f ]] && awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$f"
    done | grep -E '/debian/?$' | head -n 1
  ) || true
  [[ -n $mirror ]] && echo "${mirror%/}"
}

# private_apt_init DIR ARCH MIRROR SUITE...: a chdist tree in DIR (made
# afresh) for ARCH and the main component of each SUITE on MIRROR. The tree
# is apt's whole configuration: the host's apt.conf.d does not apply (a proxy
# comes from http_proxy).
private_apt_init() {
  local dir=$1 arch=$2 mirror=$3 suite
  shift 3
  rm -rf "$dir"
  chdist --data-dir "$(dirname "$dir")" --arch "$arch" create "$(basename "$dir")" "$mirror" "$1" main >/dev/null
  # Binary packages only: without chdist's deb-src lines no source lists are fetched.
  for suite; do
    echo "deb [signed-by=$debian_keyring] $mirror $suite main"
  done >"$dir/etc/apt/sources.list"
  # No translations: only packages are fetched. The download sandbox's user
  # could not write into a private folder of root's.
  printf '%s\n' 'Acquire::Languages "none";' 'APT::Sandbox::User "root";' >"$dir/etc/apt/apt.conf.d/private-apt"
}

# private_apt DIR COMMAND ARGUMENT...: runs chdist's apt-get or apt-cache on DIR's tree.
private_apt() {
  local dir=$1 command=$2
  shift 2
  chdist --data-dir "$(dirname "$dir")" "$command" "$(basename "$dir")" "$@"
}

# debian_archive_reachable MIRROR SUITE: whether SUITE's InRelease downloads.
debian_archive_reachable() {
  local probe status=0
  probe=$(mktemp)
  /usr/lib/apt/apt-helper download-file "$1/dists/$2/InRelease" "$probe" >/dev/null 2>&1 || status=1
  rm -f "$probe"
  return $status
}

# private_apt_update DIR: fetches DIR's package lists, logged in DIR/update.log;
# fails when any source could not be read.
private_apt_update() {
  private_apt "$1" apt-get -q update >"$1/update.log" 2>&1 && ! grep -q '^Err' "$1/update.log"
}
