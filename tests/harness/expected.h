// What relay-demo must do, read from tests/expected/, whose README states the
// cycle's rules. The folder comes from the build (RELAY_DEMO_EXPECTED_DIR),
// unless the environment variable of that name gives another: a recorded run
// is checked against the cycle it was recorded with.
#ifndef RELAY_DEMO_TESTS_EXPECTED_H
#define RELAY_DEMO_TESTS_EXPECTED_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace expected {

struct Relay {
    int channel = 0;
    int pin = 0;      // wiringPi's number
    int bcm_gpio = 0; // the line the pin is on: GPIO<bcm_gpio>
};

// The contents of one of the folder's files, by its name.
std::string file(const std::string &name);

// startup.out: standard output up to the first switch line.
const std::string &startup();
// setup-failed.out: the line that follows the start-up when the set-up fails.
const std::string &setup_failed();
// pass.out, line by line, each with its line end.
const std::vector<std::string> &pass_lines();
// relays.tsv, in the cycle's order.
const std::vector<Relay> &relays();
// on-time-ms: how long each relay is on, the pause after its on-switch.
std::chrono::milliseconds on_time();
// A share of the on-time, e.g. 0.3 for a moment early in a pause.
std::chrono::milliseconds on_time_share(double share);

// What the rules make of the table and the on-time: before the cycle,
// wiringPiSetup and a pinMode for each relay; in a pass, for each relay its
// on-switch, its pause and its off-switch.
std::size_t startup_calls();
std::size_t calls_per_pass();
long pauses_per_pass();
std::chrono::milliseconds pass_length();
// The pause of `channel` in pass `pass`, both counted from 1.
long pause_of(long pass, long channel);
// Where the on-switch before the n-th pause is among all calls, from 0.
std::size_t on_switch_call(long pause);
// Where the off-switch after the n-th pause is: as many calls come before it.
std::size_t off_switch_call(long pause);

// Standard output with `lines` switch lines: the start-up, then the lines of
// pass.out over and over.
std::string output_with_lines(std::size_t lines, bool setup_failed = false);
// Standard output from the start to the n-th pause: the start-up, and every
// switch line up to that of the n-th on-switch.
std::string output_to_pause(long pause, bool setup_failed = false);

} // namespace expected

#endif
