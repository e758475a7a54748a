# shellcheck shell=bash
# The Debian releases that the packages are built for, by the suffix that
# their versions carry (1.0.0-1~deb12), each with its suite. Sourced by
# packaging/build-packages.sh and the package tests.
# shellcheck disable=SC2034 # for the scripts that source this
declare -A suites=([deb12]=bookworm [deb13]=trixie)
