# shellcheck shell=bash
# What a script needs of the host, found before it starts: sourced by
# packaging/build-packages.sh and the tests, which each say in their own way
# which packages to install.

# The Debian archive's keys (debian-archive-keyring), which the private apt
# (tests/lib/private-apt.sh) checks what it fetches against.
# shellcheck disable=SC2034 # for the scripts that source this
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# need COMMAND PACKAGE: adds PACKAGE to the array missing, once, where
# COMMAND is not on PATH.
need() {
  command -v "$1" >/dev/null || [[ " ${missing[*]} " == *" $2 "* ]] || missing+=("$2")
}
