// What the emulated Pi's runs are, as the guest scripts that make them and
// emulated_pi_check read them from tests/expected/emulated-pi.env.
#ifndef RELAY_DEMO_TESTS_EMULATED_PI_CHECK_GUEST_RUNS_H
#define RELAY_DEMO_TESTS_EMULATED_PI_CHECK_GUEST_RUNS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "emulated_pi_record.h"

// emulated-pi.env's facts, whose README entry says what each means.
struct Guest_runs {
    std::string gpio_gid;
    long member_passes = 0;
    std::size_t stopped_row = 0; // the row of STOPPED_CHANNEL in relays.tsv
    std::int64_t stop_watch_ms = 0;
    std::int64_t upgrade_watch_ms = 0;
    long absent_gpio = 0; // the line the broken switch-off helper names
};

const Guest_runs &guest_runs();

// The whole passes a stopped run switched before its stop: the guest stops
// it in the pass its `pass` line names.
long passes_before_stop(const Phase &run);

#endif
