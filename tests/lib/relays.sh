# shellcheck shell=sh
# Reads tests/expected/relays.tsv for the test scripts and the guests, and
# finds the relay lines with the guest's libgpiod tools (sourced; plain sh,
# as the guest root's /bin/sh runs it).

# relays TSV: "CHANNEL GPIO" for each relay, in the table's order.
relays() {
    awk -F '\t' 'NR > 1 && NF { print $1, $3 }' "$1"
}

# relay_gpios TSV: each relay's BCM GPIO line, one a line.
relay_gpios() {
    relays "$1" | cut -d ' ' -f 2
}

# relay_row TSV CHANNEL: the row of relay CHANNEL, from 1.
relay_row() {
    relays "$1" | cut -d ' ' -f 1 | grep -nx "$2" | cut -d : -f 1
}

# relay_gpio TSV CHANNEL: the BCM GPIO line of relay CHANNEL.
relay_gpio() {
    relays "$1" | awk -v channel="$2" '$1 == channel { print $2 }'
}

# line_place LINE: "CHIP OFFSET" of the line named LINE, by the system's
# libgpiod tools.
line_place() {
    case $(gpioset --version) in
    *" v1."*) gpiofind "$1" ;;
    *) gpioinfo "$1" | cut -f 1 ;;
    esac
}

# switch_all_command TSV LEVEL: README's command that sets every relay's
# line to LEVEL by its name, for the system's gpioset: libgpiod 1.6's takes
# a chip and an offset, which gpiofind gives.
switch_all_command() {
    names=$(relay_gpios "$1" | sed 's/^/GPIO/' | tr '\n' ' ')
    names=${names% }
    case $(gpioset --version) in
    *" v1."*) echo "for line in $names; do gpioset \$(gpiofind \$line)=$2; done" ;;
    *) echo "gpioset -t 0 $(echo "$names" | sed "s/ /=$2 /g")=$2" ;;
    esac
}
