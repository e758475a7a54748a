# shellcheck shell=sh
# relays-off's use of libgpiod 2's tools, which find a line by its name on
# every chip that can be opened. gpioinfo LINE prints
# 'gpiochip0 13 "GPIO13" output consumer="gpioset"', and fails, after that
# line, where another chip cannot be opened.

# find_line LINE: sets chip to LINE's; fails where no chip has it.
find_line() {
    info=$(gpioinfo "$1" 2>/dev/null | head -n 1)
    # shellcheck disable=SC2034 # for relays-off's messages
    [ -n "$info" ] && chip=/dev/${info%% *}
}

# switch_off LINE: sets LINE high, to its relay's off; -t 0 returns at once.
switch_off() {
    gpioset -t 0 "$1=1"
}

# consumer_of: the name that the line find_line found was requested with,
# if any.
consumer_of() {
    echo "$info" | sed -n 's/.*consumer="\([^"]*\)".*/\1/p'
}
