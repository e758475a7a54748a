# shellcheck shell=bash
# What a script needs of the host, found before it starts: sourced by
# packaging/build-packages.sh and the tests.

# The Debian archive's keys (debian-archive-keyring), which the private apt
# (tests/lib/private-apt.sh) checks what it fetches against.
# shellcheck disable=SC2034 # for the scripts that source this
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# The packages found missing so far (kept where a second source reads this).
[[ -v missing ]] || missing=()

# need COMMAND PACKAGE: adds PACKAGE to the array missing, once, where
# COMMAND is not on PATH.
need() {
  command -v "$1" >/dev/null || [[ " ${missing[*]} " == *" $2 "* ]] || missing+=("$2")
}

# need_debian_keyring: adds debian-archive-keyring to missing where its keys are not there.
need_debian_keyring() {
  [[ -e $debian_keyring ]] || missing+=(debian-archive-keyring)
}

# needed fail|skip: where need found a package missing, fails or skips (the
# sourcing script's fail or skip) naming the packages to install.
needed() {
  [[ ${#missing[@]} == 0 ]] || "$1" "missing tools: apt-get install ${missing[*]}"
}
