#!/usr/bin/env bash
# Builds relay-demo's Debian package (debian/) for each Raspberry Pi OS a Pi
# 4B runs, with sbuild's cross build against its suite's libgpiod and C
# library, each in a throw-away build root of that suite (sbuild's unshare
# mode, unpacked from a build root tarball that mmdebstrap makes once):
#   relay-demo_VERSION~deb12_{armhf,arm64}.deb   Bookworm (Debian 12)
#   relay-demo_VERSION~deb13_{armhf,arm64}.deb   Trixie (Debian 13)
# The four build at the same time; blhc then checks each build log for
# compiler and linker calls without the hardening flags. Prints each package's
# path and Depends; each one's debug symbols (relay-demo-dbgsym_...), and the
# .buildinfo and .changes that record what built them, are left beside it.
#
# Usage: packaging/build-packages.sh [OUTDIR]   (default: build/packages/ in the source tree)
# The build logs go into OUTDIR too. Runs as any user with subordinate ids
# (/etc/subuid, /etc/subgid: useradd gives them to a new user; uidmap),
# root included; what it writes into OUTDIR belongs to whoever owns OUTDIR
# or the folder it is made in. Nothing else is written into the source tree.
# Mirror: RELAY_DEMO_MIRROR where set, else mmdebstrap's default.
# RELAY_DEMO_SBUILD_CONFIG: a file of more sbuild settings (sbuild.conf(5)),
# read after this script's own: tests/scripts/check-reproducible.sh sets the
# build's environment and path with it.
# Cache: ${RELAY_DEMO_CACHE:-$HOME/.cache/relay-demo}/build-roots/SUITE/: the
# build root tarballs (one per debian/control, the build dependencies
# installed in it) and the packages and lists they were made from, so that
# a second run downloads nothing.
set -euo pipefail
# The packages take their compiler and linker flags, hardening included, from
# dpkg-buildflags alone: debhelper leaves any already in the environment as
# they are, and sbuild passes some of the environment into the build root.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
# A cross build cannot run the tests: nocheck, and the nocheck profile keeps
# their build dependencies out of the build roots. parallel: the CPUs this
# may use, which must not change the packages' bytes.
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)"
export DEB_BUILD_OPTIONS
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/cache.sh
source "$source_dir/scripts/cache.sh"
# shellcheck source=scripts/side-by-side.sh
source "$source_dir/scripts/side-by-side.sh"
timeline_prefix="build "
# shellcheck source=scripts/suites.sh
source "$source_dir/scripts/suites.sh"

fail() {
  echo "build-packages.sh: $*" >&2
  exit 1
}

# shellcheck source=scripts/need.sh
source "$source_dir/scripts/need.sh"
need sbuild sbuild
need mmdebstrap mmdebstrap
need dpkg-source dpkg-dev
need blhc blhc
# sbuild's unshare mode maps ids with newuidmap for root as well.
need newuidmap uidmap
needed fail
# sbuild maps the build root's users onto the running user's subordinate
# ids, root's too.
user=$(id -un)
for ids in /etc/subuid /etc/subgid; do
  grep -qs "^$user:" "$ids" ||
    fail "$user has no subordinate ids in $ids, which sbuild's unshare mode" \
      "maps the build root's users onto: as root, usermod --add-subuids 1000000000-1000065535" \
      "--add-subgids 1000000000-1000065535 $user"
done

outdir=${1:-$source_dir/build/packages}
existing=$outdir
while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
owner=$(stat -c %u:%g "$existing")
# As root, make OUTDIR as its owner-to-be and hand over what lands in it.
as_owner=()
[ "$(id -u)" -eq 0 ] && as_owner=(setpriv --reuid "${owner%:*}" --regid "${owner#*:}" --clear-groups)
"${as_owner[@]}" mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
hand_over() { [ $# -eq 0 ] || [ ${#as_owner[@]} -eq 0 ] || chown "$owner" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
changelog=$source_dir/debian/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
date=$(TZ=UTC date -R -d "@$(($(dpkg-parsechangelog -l "$changelog" -S Timestamp) + 1))")

# make_source RELEASE: the source package for RELEASE, from a copy of the
# tree, its suite's suffix in the version as Debian's backports do it (a
# changelog entry: sbuild's --append-to-version would make a binNMU-style
# second changelog, changelog.Debian.ARCH.gz).
make_source() {
  local release=$1 copy=$work/$1/relay-demo
  mkdir -p "$copy"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
  tar -C "$copy" --exclude=./debian -cJf "$work/$release/relay-demo_${version%-*}.orig.tar.xz" .
  # The entry is dated a second after the checkout's own last entry, not
  # at the build's time: the build takes every file's time
  # (SOURCE_DATE_EPOCH) from it, so that two builds of one commit give the
  # same bytes; and lintian wants it later than the entry before.
  {
    printf '%s (%s) %s; urgency=medium\n\n  * Build for Debian %s.\n\n -- %s  %s\n\n' \
      relay-demo "$version~$release" "${suites[$release]}" "${release#deb}" "$maintainer" "$date"
    cat "$changelog"
  } >"$copy/debian/changelog"
  (cd "$work/$release" && dpkg-source -q -b relay-demo) >"$work/$release.log" 2>&1 ||
    fail "cannot make the $release source package: $(cat "$work/$release.log")"
}

# sbuild unpacks the build roots in /tmp unless told otherwise; the folder
# must let every user in (as /tmp and /dev/shm do), the build roots' too.
sbuild_config=$work/sbuildrc
echo "\$unshare_tmpdir_template = '${TMPDIR:-/tmp}/tmp.sbuild.XXXXXXXXXX';" >"$sbuild_config"
[ -z "${RELAY_DEMO_SBUILD_CONFIG:-}" ] || cat "$RELAY_DEMO_SBUILD_CONFIG" >>"$sbuild_config"

# make_build_root RELEASE TMP: a tarball TMP/root.tar of RELEASE's suite for
# the cross builds to both architectures, the build dependencies already in it.
make_build_root() {
  local release=$1 suite=${suites[$1]} tmp=$2 cache_dir=$cache/build-roots/${suites[$1]} architecture build_deps=()
  mkdir -p "$tmp" "$cache_dir/archives" "$cache_dir/lists"
  # What sbuild adds to a cross build's dependencies (its
  # crossbuild_core_depends), then debian/control's.
  for architecture in "${architectures[@]}"; do
    build_deps+=(--customize-hook="chroot \"\$1\" apt-get -y -q satisfy \
      'fakeroot, crossbuild-essential-$architecture, libc-dev:$architecture, libstdc++-dev:$architecture'"
      --customize-hook="chroot \"\$1\" apt-get -y -q build-dep -a $architecture -P nocheck /build/relay-demo")
  done
  # The hooks expand $1, the root. sbuild resolves a cross build's
  # dependencies with the root's own apt solver (apt-utils).
  # shellcheck disable=SC2016
  mmdebstrap --variant=buildd --architectures="amd64,${architectures[*]}" --format=tar --include=apt-utils \
    --skip=cleanup/apt/lists --dpkgopt=force-unsafe-io \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives" "$1/var/lib/apt/lists"' \
    --setup-hook="sync-in $cache_dir/archives /var/cache/apt/archives" \
    --setup-hook="sync-in $cache_dir/lists /var/lib/apt/lists" \
    --customize-hook='mkdir -p "$1/build/relay-demo"' \
    --customize-hook="copy-in $work/$release/relay-demo/debian /build/relay-demo" \
    "${build_deps[@]}" \
    --customize-hook='rm -rf "$1/build"' \
    --customize-hook="sync-out /var/cache/apt/archives $cache_dir/archives" \
    --customize-hook="sync-out /var/lib/apt/lists $cache_dir/lists" \
    "$suite" "$tmp/root.tar" ${RELAY_DEMO_MIRROR:+"$RELAY_DEMO_MIRROR"}
}

# build RELEASE ARCHITECTURE: the package for one suite and architecture.
build() {
  local release=$1 architecture=$2 suite=${suites[$1]} root build_dir=$work/$1-$2
  # A build root holds the build dependencies of one debian/control.
  root=$cache/build-roots/$suite/root-$(sha256sum <"$source_dir/debian/control" | cut -c1-16)
  make_once "$root" make_build_root "$release"
  mkdir "$build_dir"
  # Everything is in the root already: nothing to update or download.
  # On a loaded machine sbuild's unpacking of the root into its session
  # has ended early ("Error creating chroot session", no build begun): one
  # more try then.
  local try status
  for try in 1 2; do
    status=0
    SBUILD_CONFIG=$sbuild_config sbuild --chroot-mode=unshare --chroot="$root/root.tar" \
      --dist="$suite" --host="$architecture" --profiles=nocheck \
      --no-apt-update --no-apt-upgrade --no-apt-distupgrade \
      --no-run-lintian --no-run-piuparts --no-run-autopkgtest \
      --nolog --build-dir="$build_dir" "$work/$release/relay-demo_$version~$release.dsc" \
      </dev/null 2>&1 | tee "$build_dir.sbuild" || status=$?
    if [ "$status" -eq 0 ] || [ "$try" = 2 ] || ! grep -q '^Fail-Stage: create-session' "$build_dir.sbuild"; then
      break
    fi
    echo "build-packages.sh: sbuild could not make its session; trying once more" >&2
  done
  [ "$status" -eq 0 ] || return "$status"
  cp "$build_dir/relay-demo_${version}~${release}_$architecture".{deb,buildinfo,changes} \
    "$build_dir/relay-demo-dbgsym_${version}~${release}_$architecture.deb" "$outdir/"
}

rm -f "$outdir"/relay-demo_*.{deb,buildinfo,changes} "$outdir"/relay-demo-dbgsym_*.deb
# The builds' exit statuses are this script's own: OUTDIR gets only the logs.
side_by_side_status_dir=$work
for release in "${!suites[@]}"; do
  make_source "$release"
done
for release in "${releases[@]}"; do
  for architecture in "${architectures[@]}"; do
    log=$outdir/$release-$architecture.log
    echo "building the $release $architecture package (log: $log)" >&2
    "${as_owner[@]}" touch "$log"
    side_by_side "$log" build "$release" "$architecture"
  done
done
wait_side_by_side
shopt -s nullglob
hand_over "$outdir"/relay-demo*.{deb,buildinfo,changes}
report_tail=60
report_side_by_side >&2 || fail "not all packages built: see the ends of their logs above"

# blhc knows that the compilers of these architectures make PIE themselves.
blhc "${side_by_side_logs[@]}" || fail "blhc found compiler or linker calls without hardening flags (above)"

for deb in "$outdir"/relay-demo_*.deb; do
  echo "$deb"
  echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
done
