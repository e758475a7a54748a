# shellcheck shell=sh
# relays-off's use of libgpiod 1.6's tools. Their gpioset takes a chip and
# an offset, not a name. gpiofind would give both, but fails outright while
# any chip cannot be opened, as a later chip at boot before udev has given
# it to the gpio group. So each chip that can be opened ($chips) is asked
# with gpioinfo, which lists its lines: 'line  13:  "GPIO13"  "gpioset"
# output ...', a requested line's consumer quoted after its name.

# find_line LINE: sets chip and offset to LINE's; fails where no chip has it.
find_line() {
    # shellcheck disable=SC2154 # relays-off's
    for chip in $chips; do
        offset=$(gpioinfo "$chip" | sed -n "s/^[[:space:]]*line[[:space:]]*\([0-9]*\):[[:space:]]*\"$1\".*/\1/p")
        [ -z "$offset" ] || return 0
    done
    return 1
}

# switch_off LINE: sets LINE high, to its relay's off.
switch_off() {
    find_line "$1" && gpioset "$chip" "$offset=1"
}

# consumer_of: the name that the line find_line found was requested with,
# if any.
consumer_of() {
    gpioinfo "$chip" | sed -n "s/^[[:space:]]*line[[:space:]]*$offset:[[:space:]]*\"[^\"]*\"[[:space:]]*\"\([^\"]*\)\".*/\1/p"
}
