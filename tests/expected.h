// What relay-demo must do, read from tests/expected/, whose README states the
// cycle's rules. The folder comes from the build (RELAY_DEMO_EXPECTED_DIR).
#ifndef RELAY_DEMO_TESTS_EXPECTED_H
#define RELAY_DEMO_TESTS_EXPECTED_H

#include <string>
#include <vector>

namespace expected {

struct Relay {
    int channel = 0;
    int pin = 0;      // wiringPi's number
    int bcm_gpio = 0; // the line the pin is on: GPIO<bcm_gpio>
};

// startup.out: standard output up to the first switch line.
const std::string &startup();
// setup-failed.out: the line that follows the start-up when the set-up fails.
const std::string &setup_failed();
// pass.out, line by line, each with its line end.
const std::vector<std::string> &pass_lines();
// relays.tsv, in the cycle's order.
const std::vector<Relay> &relays();

// Standard output from the start to the n-th pause: the start-up, and every
// switch line up to that of the n-th on-switch.
std::string output_to_pause(long pause, bool setup_failed = false);

} // namespace expected

#endif
