// relay-demo and the signals a user sends it in the middle of a pause: stopped
// and continued (Ctrl-Z and fg, a debugger), or ended from outside.

#include <signal.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "clock.h"
#include "demo_run.h"
#include "expected.h"

namespace {

using std::chrono::milliseconds;

const std::vector<std::string> no_faults;

using expected::on_time_share;

struct Stop_case {
    const char *name;
    double into_pause; // when SIGSTOP comes, in on-times
    double stopped;    // how long until SIGCONT, in on-times
};

void PrintTo(const Stop_case &c, std::ostream *os)
{
    *os << c.name << " (stopped " << on_time_share(c.into_pause).count()
        << " ms into the pause for " << on_time_share(c.stopped).count() << " ms)";
}

class Stopped_in_a_pause : public testing::TestWithParam<Stop_case> {};

// Stops the program `into` its first pause and continues it `stopped` later;
// returns the state it was seen in while stopped.
char stop_and_continue(const Running_demo &demo, milliseconds into, milliseconds stopped)
{
    std::this_thread::sleep_until(demo.wait_for_pause(1) + into);
    kill(demo.pid, SIGSTOP);
    char state = '?';
    wait_until(
        [&] {
            state = demo.state();
            return state == 'T';
        },
        wait_slack);
    std::this_thread::sleep_for(stopped);
    kill(demo.pid, SIGCONT);
    return state;
}

TEST_P(Stopped_in_a_pause, PauseLastsItsTimeAndTheCycleGoesOn)
{
    char state_when_stopped = '?';
    const Demo_run run = run_until_pause(3, Pauses::sleeping, [&](const Running_demo &demo) {
        state_when_stopped = stop_and_continue(demo, on_time_share(GetParam().into_pause),
                                               on_time_share(GetParam().stopped));
    });

    EXPECT_EQ(state_when_stopped, 'T');
    // Relay 1 stopped in its pause, relay 2 after the continue: both on for their time.
    Cycle_run cycle;
    cycle.pauses_sleep = true;
    cycle.ends_in_pause = 3;
    EXPECT_EQ(cycle_faults(run.timeline, cycle), no_faults);
    EXPECT_EQ(on_times_ns(run.timeline).size(), 2U);
    EXPECT_EQ(run.term_signal, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Signals, Stopped_in_a_pause,
                         testing::Values(Stop_case{"ContinuedWithinThePause", 0.3, 0.2},
                                         Stop_case{"ContinuedAfterThePauseEnd", 0.3, 1.5}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

class Ended_from_outside : public testing::TestWithParam<int> {};

TEST_P(Ended_from_outside, EndsAtOnceWithEveryLineWrittenAndTheRelayLeftOn)
{
    // Were the signal ignored, the recorder's SIGTERM would end it in pause 2.
    const Demo_run run = run_until_pause(2, Pauses::sleeping, [](const Running_demo &demo) {
        std::this_thread::sleep_until(demo.wait_for_pause(1) + on_time_share(0.2));
        kill(demo.pid, GetParam());
    });

    EXPECT_EQ(run.term_signal, GetParam());
    EXPECT_EQ(run.out, expected::output_to_pause(1));
    Cycle_run cycle;
    cycle.ends_in_pause = 1; // no switch after the signal
    EXPECT_EQ(cycle_faults(run.timeline, cycle), no_faults);
}

INSTANTIATE_TEST_SUITE_P(Signals, Ended_from_outside, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &param_info) {
                             return std::string(sigabbrev_np(param_info.param));
                         });

} // namespace
