# shellcheck shell=bash
# The one folder that keeps what is fetched or built once and then reused:
# libgpiod 2, the emulated Pi's kernel, QEMU, root file systems and offline
# repositories, and the Debian 13 build root. Sourced by the scripts that fill
# or read it; the preset gpiod2 looks in the same default place.
# shellcheck disable=SC2034 # for the scripts that source this
cache=${RELAY_DEMO_CACHE:-$HOME/.cache/relay-demo}
