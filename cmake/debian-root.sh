# shellcheck shell=bash
# Makes a Debian root in the cache once. Sourced by the scripts that need one;
# needs root (debootstrap, chroot, mount).

# debian_root_ready DIR PACKAGE...: whether DIR is complete with these packages.
debian_root_ready() {
  local dir=$1
  shift
  [[ $(cat "$dir.complete" 2>/dev/null) == "$*" ]]
}

# debian_root DIR SUITE MIRROR PACKAGE...: a minbase SUITE in DIR holding the
# packages (PKG:ARCH adds ARCH as a foreign architecture). One build at a time
# (DIR.lock); returns at once when the root is ready. Built
# in DIR.tmp and renamed when complete, so an interrupted run is simply redone.
# The log is DIR.log; on failure one line on stderr says where it is.
debian_root() {
  local dir=$1 suite=$2 mirror=$3 package foreign_archs=()
  shift 3
  for package in "$@"; do
    [[ $package == *:* ]] && foreign_archs+=("${package#*:}")
  done
  mkdir -p "$(dirname "$dir")"
  (
    flock 9
    debian_root_ready "$dir" "$@" && exit 0
    rm -rf "$dir" "$dir.tmp" "$dir.complete"
    echo "making the Debian $suite root in $dir (once, about a minute)" >&2
    debootstrap --variant=minbase "$suite" "$dir.tmp" "$mirror" >"$dir.log" 2>&1 || {
      echo "debootstrap $suite into $dir.tmp failed (see $dir.log)" >&2
      exit 1
    }
    # A private mount namespace drops the bind mounts whatever way this ends.
    # shellcheck disable=SC2016 # the inner script expands its own arguments
    unshare --mount --propagation private bash -euo pipefail -c '
      dir=$1 foreign=$2
      shift 2
      mount --bind /proc "$dir/proc"
      mount --bind /dev "$dir/dev"
      export DEBIAN_FRONTEND=noninteractive
      for arch in $foreign; do chroot "$dir" dpkg --add-architecture "$arch"; done
      chroot "$dir" apt-get -q update
      chroot "$dir" apt-get -q install -y --no-install-recommends "$@"
      chroot "$dir" apt-get clean
    ' debian_root "$dir.tmp" "${foreign_archs[*]}" "$@" >>"$dir.log" 2>&1 || {
      echo "installing $* in $dir.tmp failed (see $dir.log)" >&2
      exit 1
    }
    mv "$dir.tmp" "$dir"
    echo "$*" >"$dir.complete"
  ) 9>"$dir.lock"
}
