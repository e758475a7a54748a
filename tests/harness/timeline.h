// The recorder's log: a timeline of what relay-demo did, one event a line,
//   <t_ns> <stdout_bytes> <what> <a> <b>
// (tests/expected/README.md describes it), and the check of a timeline against
// the cycle's rules. The emulated Pi's register samples give a timeline of the
// relays' switches alone in the same form.
#ifndef RELAY_DEMO_TESTS_TIMELINE_H
#define RELAY_DEMO_TESTS_TIMELINE_H

#include <cstdint>
#include <string>
#include <vector>

struct Event {
    std::int64_t t_ns = 0; // monotonic clock
    long stdout_bytes = 0; // the size of standard output then, -1 where it has none
    std::string what;      // wiringPiSetup, pinMode, digitalWrite, delay; calls, memory
    long a = 0;            // pin, or the pause in ms
    long b = 0;            // mode or level
};

using Timeline = std::vector<Event>;

// Throws on a line that is not an event.
Timeline read_timeline(const std::string &text);

// The GPIO calls alone, without the compact mode's samples.
Timeline gpio_calls(const Timeline &timeline);

// How long each relay was on, from its on-write to its off-write, in order.
std::vector<std::int64_t> on_times_ns(const Timeline &timeline);

// What a test knows about the run beyond the rules.
struct Cycle_run {
    bool setup_failed = false;  // the start-up then holds setup-failed.out too
    bool stdout_counted = true; // standard output is a file, so each event shows its size
    bool pauses_sleep = false;  // the pauses last their time (else they return at once)
    long ends_in_pause = 0;     // the run was ended in this pause; 0: anywhere
};

// What a timeline of the switches alone can show.
struct Switch_view {
    std::int64_t time_tolerance_ns = 0; // an on-time may show this much short: a sample period
    long passes = 0;                    // at least this many whole passes were switched
};

// Every way the timeline's digitalWrite events break the switches' rules: the
// channels in the pin table's order from channel 1, on (0) then off (1), one
// relay on at a time, each on for its pause and the next at once, no pin
// written before its channel's first on-switch.
std::vector<std::string> switch_faults(const Timeline &timeline, const Switch_view &view = {});

// Every way the timeline's GPIO calls break the cycle's rules; none is empty.
std::vector<std::string> cycle_faults(const Timeline &timeline, const Cycle_run &run = {});

#endif
