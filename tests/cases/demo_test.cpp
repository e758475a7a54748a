// relay-demo as a user runs it: what it writes and which GPIO calls it makes.

#include <climits>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_run.h"
#include "expected.h"

namespace {

const std::vector<std::string> no_faults;

// Two whole passes, and the first switch of the third: the recorder ends the
// process in that switch's pause.
const long third_pass_pause = expected::pause_of(3, 1);

struct Setup_case {
    const char *name;
    int setup_result;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    bool failure_reported;
};

void PrintTo(const Setup_case &c, std::ostream *os)
{
    *os << c.name << " (wiringPiSetup returns " << c.setup_result << ")";
}

class Demo_after_setup : public testing::TestWithParam<Setup_case> {
  protected:
    static Demo_run run_to_third_pass()
    {
        return run_with_setup_result(GetParam().setup_result, third_pass_pause);
    }

    static Cycle_run third_pass_run()
    {
        Cycle_run cycle;
        cycle.setup_failed = GetParam().failure_reported;
        cycle.ends_in_pause = third_pass_pause;
        return cycle;
    }
};

TEST_P(Demo_after_setup, WritesExactlyTheStartupAndSwitchLines)
{
    const Demo_run run = run_to_third_pass();
    EXPECT_EQ(run.out, expected::output_to_pause(third_pass_pause, GetParam().failure_reported));
    EXPECT_EQ(run.term_signal, SIGTERM);
}

// Set-up, an output for each relay, two passes, then relay 1 on in its pause;
// no pin written before its first on-switch.
TEST_P(Demo_after_setup, SetsUpOnceMakesTheOutputsThenCyclesWithoutEarlyWrites)
{
    Cycle_run cycle = third_pass_run();
    cycle.stdout_counted = false;
    EXPECT_EQ(cycle_faults(run_to_third_pass().timeline, cycle), no_faults);
}

// Before each switch, standard output holds its line and no later one.
TEST_P(Demo_after_setup, WritesEachLineBeforeTheSwitchItAnnounces)
{
    EXPECT_EQ(cycle_faults(run_to_third_pass().timeline, third_pass_run()), no_faults);
}

INSTANTIATE_TEST_SUITE_P(SetupResult, Demo_after_setup,
                         testing::Values(Setup_case{"Succeeded", 0, false},
                                         Setup_case{"SucceededPositive", 1, false},
                                         Setup_case{"Failed", -1, true},
                                         Setup_case{"FailedMostNegative", INT_MIN, true}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The recorder needs its own variables, so the emptiest environment a run can
// have holds only those: the plain run.
TEST(Demo, ArgumentsAndEnvironmentChangeNothing)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    } invocations[] = {
        {"plain", {}, {}},
        {"help", {"--help"}, {}},
        {"a few", {"-v", "1", "2", "3", "4", "5"}, {}},
        {"lines and an empty one", {"ch1 relay on", ""}, {}},
        {"many", std::vector<std::string>(10000, "-x"), {}},
        {"very long", {std::string(100000, 'x')}, {}},
        {"not UTF-8", {"\xff\xfe\x80 not utf-8 \xc3"}, {}},
        {"a user's environment",
         {},
         {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/home/pi", "TERM=xterm-256color",
          "LANG=tr_TR.UTF-8", "LC_ALL=de_DE.UTF-8", "TZ=Pacific/Chatham", "POSIXLY_CORRECT=1",
          "COLUMNS=1"}},
        {"odd variables",
         {},
         {"", "NO_EQUALS_SIGN", "=no name", "EMPTY=", "BYTES=\xff\xfe\x80\xc3",
          "LONG=" + std::string(100000, 'y')}},
    };
    Cycle_run cycle;
    cycle.ends_in_pause = 1;
    for (const auto &invocation : invocations) {
        const Demo_run run = run_invoked_with(invocation.args, invocation.env);
        EXPECT_EQ(run.out, expected::output_to_pause(1)) << invocation.name;
        EXPECT_EQ(cycle_faults(run.timeline, cycle), no_faults) << invocation.name;
        EXPECT_EQ(run.term_signal, SIGTERM) << invocation.name;
    }
}

TEST(Demo, EachRelayStaysOnForTheWholePauseOfTheGpioLibrary)
{
    const Demo_run run = run_until_pause(2, Pauses::sleeping);
    Cycle_run cycle;
    cycle.pauses_sleep = true;
    cycle.ends_in_pause = 2;
    EXPECT_EQ(cycle_faults(run.timeline, cycle), no_faults);
    EXPECT_EQ(on_times_ns(run.timeline).size(), 1U);
}

} // namespace
