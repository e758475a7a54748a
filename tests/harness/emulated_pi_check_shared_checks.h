// The checks that more than one part of emulated_pi_check makes: apt's
// install of the package (emulated_pi_check_package.cpp), and for one
// relay-demo run its process, its output, its hold of the lines
// (emulated_pi_check_run.cpp), its relay switches against the cycle's rules
// (emulated_pi_check_cycle.cpp), its stop (emulated_pi_check_stop.cpp) and
// the run after it (emulated_pi_check_restart.cpp).
#ifndef RELAY_DEMO_TESTS_EMULATED_PI_CHECK_SHARED_CHECKS_H
#define RELAY_DEMO_TESTS_EMULATED_PI_CHECK_SHARED_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "emulated_pi_checked_record.h"
#include "emulated_pi_record.h"

// A relay is switched on by a low level, and off by a high one.
constexpr Pin relay_on{Pin::output, 0};
constexpr Pin relay_off{Pin::output, 1};

// The last samples before the kill line may already show the lines
// released, as the line reaches the host a little after the guest wrote it.
constexpr std::int64_t kill_margin_ms = 200;

// The channels whose relays are on in a sample.
std::vector<int> on_relays(const Pins &pins);
// The first sample with the cycle's first relay, relay 1, on: where a
// run's first on-switch shows.
Samples::const_iterator first_on_switch(const Samples &samples);
bool all_inputs(const Sample &sample);
std::int64_t most_apart(const Samples &samples);

struct Times {
    double wall_s = 0;
    double cpu_s = 0;
};

// apt's install of the package: it exited 0 and installed relay-demo, the
// libgpiod it needs and `also` (emulated_pi_check_package.cpp). Returns the
// figures.
std::string check_apt_install(Check &check, const Phase &install,
                              const std::vector<std::string> &also);

// The package's udev rule gave every chip in `chips` (stat's "MODE GROUP
// PATH" lines of a phase) to the gpio group (emulated_pi_check_package.cpp).
void check_chips_of_group(Check &check, const std::string &phase,
                          const std::vector<std::string> &chips);

// The measured process is relay-demo, not root, and in the gpio group or
// not as `member` says.
void check_identity(Check &check, const Phase &run, bool member);
// That, and it was killed by the run's signal, with the system's libgpiod;
// and, with `check_cpu`, it does not spin.
Times check_process(Check &check, const Phase &run, bool member, bool check_cpu = true);
// `seen`, the run's lines of `what` (its stdout, the journal's), are
// relay-demo's output up to the kill, each with its line end where
// `with_ends` says; returns the on-lines.
long check_output(Check &check, const Phase &run, const std::string &what,
                  const std::vector<std::string> &seen, bool with_ends, bool setup_failed);
// Standard output is the expected bytes up to the kill; returns its on-lines.
long check_stdout(Check &check, const Phase &run, bool setup_failed);
// debugfs lists relay-demo as every relay line's consumer, or none.
void check_consumers(Check &check, const Phase &run, bool held);

// The relay lines stay as they were in the first sample.
void check_untouched(Check &check, const std::string &phase, const Samples &samples);

struct Held_run {
    Times times;
    long on_lines = 0;
};

// The checks of a run as the gpio group's member, where nothing should go wrong.
Held_run check_held_run(Check &check, const Phase &run, bool check_cpu = true);

struct Release {
    bool released = false;
    std::int64_t after_kill_ms = 0; // when the lines showed as inputs
    long held_samples = 0;          // samples from the kill line on that still showed them held
};

// After the kill the kernel releases the lines, which the driver makes
// inputs, before the next phase's start; and they stay inputs once the
// process ended.
Release check_release(Check &check, const Phase &run);

struct Cycle {
    long on_switches = 0;
    std::vector<std::int64_t> on_ms; // how long each relay showed on
    double sample_period_ms = 0;
    std::int64_t most_apart_ms = 0;
};

// The switches in the samples against the cycle's rules, each on-time
// allowed to show short by the longest time between two samples, over at
// least `passes` passes.
Cycle check_cycle(Check &check, const std::string &phase, const Samples &samples, long passes);
// The last on-line may be out before its switch shows in a sample.
void check_on_lines(Check &check, const std::string &phase, long on_lines, long on_switches);

// The samples from the stop's kill line on, `after`, reach to the guest's
// watch; returns the time they cover (emulated_pi_check_stop.cpp).
std::int64_t check_stop_watch(Check &check, const Phase &run, const Samples &after);
// The stopped relay was on alone at the stop, `stop` in the report's words,
// as one of `seen`, the samples that show it, has it.
void check_stopped_alone(Check &check, const Phase &run, const std::string &stop,
                         const Samples &seen);

// A run started after a stop that left the stopped relay on
// (emulated_pi_check_restart.cpp): it takes the lines as they are, so that
// relay stays on until the new run's own off-switch.
void check_restart(Check &check, const std::string &phase, const Samples &running,
                   const Phase &stopped);

// The report's words for these.
std::string cpu_share(const Times &times);
std::string text_of(const Release &release, const std::string &signal);
std::string text_of(const Cycle &cycle);

#endif
