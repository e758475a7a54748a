#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what a
# user gets: the architecture, only the program, its private GPIO layer and
# the docs, the version, no lintian errors, an unpacked relay-demo that runs
# from its installed place, and that cpack refuses without dpkg-shlibdeps.
# Usage: deb-package.sh BUILD_DIR ARCHITECTURE RECORDER [EMULATOR]
# RELAY_DEMO_LIBRARY_PATH: where the unpacked program finds a GPIO library
# that no installed package holds (a libgpiod or wiringPi under a prefix).
# Exits 77 (skipped) without dpkg-dev or lintian, or where no user and mount
# namespace can be made, unless RELAY_DEMO_REQUIRE_ALL=1.
set -euo pipefail
# shellcheck source=tests/script-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/script-helpers.sh"
build_dir=$1
architecture=$2
recorder=$3
emulator=${4:-}

missing=()
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)
[ ${#missing[@]} -eq 0 ] || skip "install ${missing[*]}"
# Root needs no user namespace for a mount namespace (and gets none in a chroot).
hide=(unshare --mount)
[ "$(id -u)" -eq 0 ] || hide=(unshare --map-root-user --mount)
"${hide[@]}" true 2>/dev/null ||
  skip "cannot make a user and mount namespace to hide dpkg-shlibdeps:" \
    "install util-linux (unshare) and allow unprivileged user namespaces"
prerequisites_met

# The version is the project's, with the Debian revision where the build sets
# one (1.0.0-1~deb12); such a package is not native and has changelog.Debian.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
release=$(cached CPACK_DEBIAN_PACKAGE_RELEASE)
version=$(cached CMAKE_PROJECT_VERSION)${release:+-$release}
changelog=changelog${release:+.Debian}.gz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >/dev/null
deb=$work/relay-demo_${version}_$architecture.deb
[ -f "$deb" ] || fail "no relay-demo_${version}_$architecture.deb in: $(ls "$work")"

[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "wrong Architecture field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "Version $(dpkg-deb -f "$deb" Version), not $version"
echo "Version: $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
twice=$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | sort | uniq -d)
[ -z "$twice" ] || fail "Depends names $twice more than once"

expected_files="./usr/bin/relay-demo
./usr/share/doc/relay-demo/README.md
./usr/share/doc/relay-demo/$changelog
./usr/share/doc/relay-demo/copyright
./usr/share/man/man1/relay-demo.1.gz"
if [ -e "$build_dir/gpio" ]; then
  expected_files+=$'\n'"./usr/lib/relay-demo/librelay-demo-gpio.so"
fi
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$(sort <<<"$expected_files")" ] || fail "unexpected package contents:"$'\n'"$files"

lintian --fail-on error "$deb" || fail "lintian reports errors"

# The installed program must find its GPIO layer from where it is installed.
dpkg-deb -x "$deb" "$work/root"
preload=LD_PRELOAD=$recorder
[ -n "$emulator" ] && preload=QEMU_SET_ENV=$preload
out=$(env -i "$preload" RECORDER_STOP_AT_PAUSE=1 \
  ${RELAY_DEMO_LIBRARY_PATH:+LD_LIBRARY_PATH="$RELAY_DEMO_LIBRARY_PATH"} \
  ${emulator:+"$emulator"} "$work/root/usr/bin/relay-demo" | od -c) || true
expected=$(expected_output 1 | od -c)
[ "$out" = "$expected" ] || fail "the unpacked relay-demo wrote:"$'\n'"$out"

# Without dpkg-shlibdeps cpack must refuse, not make a package that depends on
# nothing.
# shellcheck disable=SC2016 # the inner shell expands its arguments
if "${hide[@]}" sh -c 'mount --bind /dev/null "$1" && shift && "$@"' sh \
  "$(command -v dpkg-shlibdeps)" cpack --config "$build_dir/CPackConfig.cmake" -B "$work/refused" \
  >"$work/refused.log" 2>&1; then
  fail "cpack made a package without dpkg-shlibdeps"
fi
grep -q "Install dpkg-dev" "$work/refused.log" || fail "no clear message: $(cat "$work/refused.log")"
! ls "$work"/refused/*.deb 2>/dev/null || fail "cpack left a package without dpkg-shlibdeps"
echo "package $(basename "$deb"): ok"
