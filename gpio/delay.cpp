// The pause shared by every backend of the GPIO layer.

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "wiringPi.h"

extern "C" void delay(unsigned int howLong)
{
    constexpr long ns_per_ms = 1000000L;
    constexpr long ns_per_s = 1000000000L;

    // The kernel lets a sleep end up to the thread's timer slack (50 us by
    // default) late, to wake several at once; a relay's on-time need not
    // carry that.
    prctl(PR_SET_TIMERSLACK, 1UL);

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(howLong / 1000U);
    deadline.tv_nsec += static_cast<long>(howLong % 1000U) * ns_per_ms;
    if (deadline.tv_nsec >= ns_per_s) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= ns_per_s;
    }
    // Sleeping to an absolute deadline lets a signal handler run without
    // shortening the pause: the sleep simply resumes towards the same end.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
