// The clock of the recorder's time stamps, CLOCK_MONOTONIC, which is also
// std::chrono::steady_clock's, and the tests' waits on it.
#ifndef RELAY_DEMO_TESTS_CLOCK_H
#define RELAY_DEMO_TESTS_CLOCK_H

#include <chrono>
#include <cstdint>
#include <functional>

std::int64_t monotonic_ns();

// How long a wait allows beyond the pauses it waits through: for a start-up
// under an emulator or a sanitizer on a busy machine. Only a run that has
// gone wrong comes near it.
constexpr std::chrono::seconds wait_slack{120};

// Looks at `holds` until it returns true, and returns true then; false once
// `limit` has passed without.
bool wait_until(const std::function<bool()> &holds, std::chrono::milliseconds limit);

#endif
