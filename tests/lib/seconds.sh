# shellcheck shell=sh
# Time for the test scripts and the guests (sourced; plain sh, as the guest
# root's /bin/sh runs it).

# seconds MS: MS milliseconds in seconds, as sleep and timeout take them.
seconds() {
    printf '%d.%03d\n' $(($1 / 1000)) $(($1 % 1000))
}
