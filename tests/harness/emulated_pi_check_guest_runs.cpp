/*
 * Reads emulated-pi.env once and hands its numbers to the checks as one Guest_runs. Each line goes
 * through setting_of into a map, from which read_guest_runs picks the keys it needs; a malformed
 * line, a missing key or a channel that is not in the relay table throws Bad_input.
 */
#include "emulated_pi_check_guest_runs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "expected.h"

namespace {

const std::string guest_runs_file = "emulated-pi.env";

// One of its lines, "NAME=VALUE" with a whole number for VALUE.
std::pair<std::string, long> setting_of(const std::string &line)
{
    const std::size_t equals = line.find('=');
    std::istringstream value(equals == std::string::npos ? "" : line.substr(equals + 1));
    long number = 0;
    std::string rest;
    // The second read has to fail: it catches whatever follows the number. "A=5" passes, while
    // "A=5x", "A=5 6", an empty line and a line without "=" throw.
    if (!(value >> number) || value >> rest) {
        throw Bad_input(guest_runs_file + ": '" + line + "' is not NAME=<whole number>");
    }
    return {line.substr(0, equals), number};
}

Guest_runs read_guest_runs()
{
    const std::string &name = guest_runs_file;
    std::istringstream lines(expected::file(name));
    std::map<std::string, long> values;
    for (std::string line; std::getline(lines, line);) {
        // insert keeps the first value when a name comes twice.
        values.insert(setting_of(line));
    }
    const auto value = [&](const std::string &key) {
        const auto found = values.find(key);
        if (found == values.end()) {
            throw Bad_input(name + " has no " + key);
        }
        return found->second;
    };
    Guest_runs runs;
    runs.gpio_gid = std::to_string(value("GPIO_GID"));
    runs.member_passes = value("MEMBER_PASSES");
    runs.stop_watch_ms = value("STOP_WATCH_MS");
    runs.upgrade_watch_ms = value("UPGRADE_WATCH_MS");
    runs.absent_gpio = value("ABSENT_GPIO");
    const std::vector<expected::Relay> &relays = expected::relays();
    const long channel = value("STOPPED_CHANNEL");
    const auto stopped =
        std::find_if(relays.begin(), relays.end(),
                     [&](const expected::Relay &relay) { return relay.channel == channel; });
    if (stopped == relays.end()) {
        throw Bad_input(name + ": STOPPED_CHANNEL " + std::to_string(channel) +
                        " is no channel of relays.tsv");
    }
    // Stored as a row, not as the channel number, so that it can index a sample's pins directly.
    runs.stopped_row = static_cast<std::size_t>(std::distance(relays.begin(), stopped));
    return runs;
}

} // namespace

const Guest_runs &guest_runs()
{
    // Read at the first call and shared afterwards; if reading throws, the next call tries again.
    static const Guest_runs runs = read_guest_runs();
    return runs;
}

long passes_before_stop(const Phase &run)
{
    // The pass named is the one cut short, so it is not counted: a `pass` line of 3 gives 2.
    return std::lround(number_of(run.value("pass"), run.name() + " pass")) - 1;
}
