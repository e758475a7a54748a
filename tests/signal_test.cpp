// relay-demo and the signals a user sends it in the middle of a pause: stopped
// and continued (Ctrl-Z and fg, a debugger), or ended from outside.

#include <signal.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "demo_run.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
constexpr long long one_second_ns = 1000000000LL;

struct Stop_case {
    const char *name;
    milliseconds into_pause; // when SIGSTOP comes
    milliseconds stopped;    // how long until SIGCONT
};

void PrintTo(const Stop_case &c, std::ostream *os)
{
    *os << c.name << " (stopped " << c.into_pause.count() << " ms into the pause for "
        << c.stopped.count() << " ms)";
}

class Stopped_in_a_pause : public testing::TestWithParam<Stop_case> {};

// Stops the program `into` its first pause and continues it `stopped` later;
// returns the state it was seen in while stopped.
char stop_and_continue(const Running_demo &demo, milliseconds into, milliseconds stopped)
{
    std::this_thread::sleep_until(demo.wait_for_pause(1) + into);
    kill(demo.pid, SIGSTOP);
    const auto give_up = steady_clock::now() + std::chrono::seconds(10);
    char state = demo.state();
    for (; state != 'T' && steady_clock::now() < give_up; state = demo.state()) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    std::this_thread::sleep_for(stopped);
    kill(demo.pid, SIGCONT);
    return state;
}

TEST_P(Stopped_in_a_pause, PauseLastsItsTimeAndTheCycleGoesOn)
{
    Demo_options options;
    options.sleep = true;
    options.stop_at_pause = 3;
    char state_when_stopped = '?';
    options.while_running = [&](const Running_demo &demo) {
        state_when_stopped = stop_and_continue(demo, GetParam().into_pause, GetParam().stopped);
    };
    const Demo_run run = run_demo(options);

    EXPECT_EQ(state_when_stopped, 'T');
    ASSERT_EQ(run.calls, expected_calls_to_pause(options.stop_at_pause));
    const std::vector<std::int64_t> on_times = on_times_ns(run.calls);
    ASSERT_EQ(on_times.size(), 2U);
    EXPECT_GE(on_times.at(0), one_second_ns) << "relay 1, stopped in its pause";
    EXPECT_GE(on_times.at(1), one_second_ns) << "relay 2, after the continue";
    EXPECT_EQ(run.term_signal, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Stopped_in_a_pause,
    testing::Values(Stop_case{"ContinuedWithinThePause", milliseconds(300), milliseconds(200)},
                    Stop_case{"ContinuedAfterThePauseEnd", milliseconds(300), milliseconds(1500)}),
    [](const auto &info) { return std::string(info.param.name); });

class Ended_from_outside : public testing::TestWithParam<int> {};

TEST_P(Ended_from_outside, EndsAtOnceWithEveryLineWrittenAndTheRelayLeftOn)
{
    Demo_options options;
    options.sleep = true;
    options.stop_at_pause = 2; // were the signal ignored, the recorder's SIGTERM would end it
    options.while_running = [](const Running_demo &demo) {
        std::this_thread::sleep_until(demo.wait_for_pause(1) + milliseconds(200));
        kill(demo.pid, GetParam());
    };
    const Demo_run run = run_demo(options);

    EXPECT_EQ(run.term_signal, GetParam());
    EXPECT_EQ(run.out, expected_output_to_pause(1));
    EXPECT_EQ(run.calls, expected_calls_to_pause(1)) << "no switch after the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, Ended_from_outside, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
