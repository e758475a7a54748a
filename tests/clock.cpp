/*
 * Folds CLOCK_MONOTONIC's seconds and nanoseconds into one 64-bit nanosecond count.
 */
#include "clock.h"

#include <ctime>

std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}
