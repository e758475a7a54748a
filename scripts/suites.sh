# shellcheck shell=bash
# The Debian releases that the packages are built for, by the suffix that
# their versions carry (1.0.0-1~deb12), in order, each with its suite; and
# the architectures each is built for. Sourced by
# packaging/build-packages.sh, the package tests and .ci/run.
# shellcheck disable=SC2034 # for the scripts that source this
releases=(deb12 deb13)
declare -A suites=([deb12]=bookworm [deb13]=trixie)
architectures=(armhf arm64)
