// Long runs of the shipped program, for the soak test and the benchmark: the
// pauses return at once, and the recorder in its compact mode logs only the
// calls that differ from those one pass before, and samples of the calls,
// resident memory and open descriptors.
#ifndef RELAY_DEMO_TESTS_SOAK_RUN_H
#define RELAY_DEMO_TESTS_SOAK_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "timeline.h"

// Samples taken over a soak.
constexpr long soak_samples = 20;

struct Soak_sample {
    long calls = 0;
    long repeated_calls = 0;
    long resident_kb = 0;
    long open_fds = 0;
};

struct Soak_run {
    long passes = 0;
    std::string out;
    std::string err;
    Timeline timeline; // the calls logged, and the samples
    int term_signal = 0;
    std::int64_t wall_ns = 0;
};

// `passes` passes; the recorder ends the program in the last pause.
Soak_run soak(long passes);

std::vector<Soak_sample> samples_of(const Timeline &timeline);

// What the soak did and saw, on one line for a person.
std::string figures_of(const Soak_run &run);

#endif
