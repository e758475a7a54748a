// The clock of the recorder's time stamps, CLOCK_MONOTONIC, which is also
// std::chrono::steady_clock's.
#ifndef RELAY_DEMO_TESTS_CLOCK_H
#define RELAY_DEMO_TESTS_CLOCK_H

#include <cstdint>

std::int64_t monotonic_ns();

#endif
