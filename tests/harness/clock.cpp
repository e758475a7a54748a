#include "clock.h"

#include <ctime>
#include <thread>

namespace {

// Short beside a pause, long enough that looking costs next to nothing.
constexpr std::chrono::milliseconds poll_period{5};

} // namespace

std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool wait_until(const std::function<bool()> &holds, std::chrono::milliseconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(poll_period);
    }
    return true;
}
