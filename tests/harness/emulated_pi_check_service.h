// The checks of a run of relay-demo's systemd service that the service's
// parts share (emulated_pi_check_service.cpp): its state as systemctl shows
// it, its main process, its journal and its cycle.
#ifndef RELAY_DEMO_TESTS_EMULATED_PI_CHECK_SERVICE_H
#define RELAY_DEMO_TESTS_EMULATED_PI_CHECK_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulated_pi_checked_record.h"
#include "emulated_pi_record.h"

// What service-guest.sh's `state` says of the service; an empty `result`
// in what is due asks for none.
struct Service_state {
    std::string enabled;
    std::string active;
    std::string result;
};

Service_state state_of(const Phase &phase);
void check_state(Check &check, const Phase &phase, const Service_state &due);

// The samples of a run of the service from its main process's start,
// which the guest gives in its own clock with the time it said so, to a
// little before its stop: the switch-off before it drives the lines too.
// Cut_short where they are fewer than two.
Samples main_run(const Check &check, const Phase &run);

// When a phase ended: before the next one began, or at the last sample.
std::int64_t phase_end(Check &check, const std::string &name);
// The samples of a phase, from its start to its end, judged.
Samples phase_samples(Check &check, const std::string &name);
// No sample of the phase has two relays on together. Returns the figures.
std::string check_one_on_at_a_time(Check &check, const std::string &name);

// The journal's lines are the program's, in order: the start-up and the
// switch lines up to the stop, then `trailing` lines of others, which the
// caller checks. Returns the on-lines.
long check_journal(Check &check, const Phase &run, std::size_t trailing = 0);

// A run of the service from its first line to a stop while the stopped
// relay is on, up to the switch-off: its process, its journal, its cycle,
// the stop's exit status and the state after it. Returns the figures.
std::string check_service_cycle(Check &check, const Phase &run, const Samples &running, long passes,
                                const Service_state &after, std::size_t trailing = 0);
// The same, then every relay off from the stop on to `until_ms`, with the figures.
void check_service_run(Check &check, const Phase &run, const Samples &running, long passes,
                       const Service_state &after, std::int64_t until_ms);

#endif
