# shellcheck shell=sh
# Reads tests/expected/relays.tsv for the test scripts and the guests
# (sourced; plain sh, as the guest root's /bin/sh runs it).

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
