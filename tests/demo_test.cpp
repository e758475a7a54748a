// relay-demo as a user runs it: what it writes and which GPIO calls it makes.

#include <algorithm>
#include <climits>
#include <csignal>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_run.h"

namespace {

const std::string startup_lines = "\r\n-- 4-ch relay demo --\r\n"
                                  "Raspberry Pi 4B\r\n"
                                  "Init gpio for wiringpi\r\n";
const std::string setup_failed_line = "wiringPi lib init failed! \r\n";
// In switching order, so the line for switch n, counted from 0, is at n % 8.
const std::vector<std::string> pass_lines = {
    "ch1 relay on\r\n", "ch1 relay off\r\n", "ch2 relay on\r\n", "ch2 relay off\r\n",
    "ch3 relay on\r\n", "ch3 relay off\r\n", "ch4 relay on\r\n", "ch4 relay off\r\n"};

std::vector<Gpio_call> gpio_writes(const std::vector<Gpio_call> &calls)
{
    std::vector<Gpio_call> writes;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(writes),
                 [](const Gpio_call &call) { return call.name == "digitalWrite"; });
    return writes;
}

// Two whole passes, and the first switch of the third: the recorder ends the
// process in its ninth pause.
constexpr int passes = 2;
constexpr long stop_at_pause = 4 * passes + 1;

// A result for wiringPiSetup to return, and whether the program should then print the failure
// line.
struct Setup_case {
    const char *name;
    int setup_result;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    bool failure_reported;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Setup_case.
void PrintTo(const Setup_case &c, std::ostream *os)
{
    *os << c.name << " (wiringPiSetup returns " << c.setup_result << ")";
}

// Runs each test once per set-up result. The failure line is the only difference expected between
// them: the GPIO calls must be the same even when set-up fails.
class Demo_after_setup : public testing::TestWithParam<Setup_case> {
  protected:
    static Demo_run run_to_ninth_pause()
    {
        Demo_options options;
        options.setup_result = GetParam().setup_result;
        options.stop_at_pause = stop_at_pause;
        return run_demo(options);
    }

    static std::string expected_startup()
    {
        return startup_lines + (GetParam().failure_reported ? setup_failed_line : "");
    }
};

TEST_P(Demo_after_setup, WritesExactlyTheStartupAndSwitchLines)
{
    std::string expected = expected_startup();
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto &line : pass_lines) {
            expected += line;
        }
    }
    // The third pass gets only as far as "ch1 relay on", since the process ends in the pause after
    // it.
    expected += pass_lines.front();

    const Demo_run run = run_to_ninth_pause();
    EXPECT_EQ(run.out, expected);
    // SIGTERM is how the recorder stops the process, so this shows that the program did not exit
    // by itself first.
    EXPECT_EQ(run.term_signal, SIGTERM);
}

// Compares the whole sequence, so a write slipped in before or between the pinMode calls would
// fail it as surely as a missing call.
TEST_P(Demo_after_setup, SetsUpOnceMakesFourOutputsThenCyclesWithoutEarlyWrites)
{
    // Set-up, four outputs, two passes, then relay 1 on in the ninth pause.
    EXPECT_EQ(run_to_ninth_pause().calls, expected_calls_to_pause(stop_at_pause));
}

// Relies on the byte count the recorder takes at each call. A line still held in the program's
// buffer at its switch would make that count too small.
TEST_P(Demo_after_setup, WritesEachLineBeforeTheSwitchItAnnounces)
{
    const Demo_run run = run_to_ninth_pause();
    const std::vector<Gpio_call> writes = gpio_writes(run.calls);
    // Eight writes a pass for two passes, plus the on-write of the third: 17.
    ASSERT_EQ(writes.size(), 8U * passes + 1);

    // Before the n-th switch, standard output holds the start-up lines and
    // exactly n + 1 switch lines: the n-th switch's own line and no later one.
    std::size_t bytes = expected_startup().size();
    for (std::size_t n = 0; n < writes.size(); ++n) {
        // Switch 0 adds the 14 bytes of "ch1 relay on" and its line end; switch 8 wraps round to
        // the same line.
        bytes += pass_lines.at(n % pass_lines.size()).size();
        EXPECT_EQ(writes.at(n).stdout_bytes, static_cast<long>(bytes)) << "switch " << n;
    }
}

// Covers zero and a positive result as success, and -1 and the lowest int as failure. The names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(SetupResult, Demo_after_setup,
                         testing::Values(Setup_case{"Succeeded", 0, false},
                                         Setup_case{"SucceededPositive", 1, false},
                                         Setup_case{"Failed", -1, true},
                                         Setup_case{"FailedMostNegative", INT_MIN, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The recorder needs its own variables, so the emptiest environment a run can
// have holds only those: the plain run.
TEST(Demo, ArgumentsAndEnvironmentChangeNothing)
{
    // With the default options the recorder ends the run in the first pause, which keeps each of
    // these runs short.
    const Demo_run plain = run_demo(Demo_options{});
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    } invocations[] = {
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
    for (const auto &invocation : invocations) {
        Demo_options options;
        options.args = invocation.args;
        options.env = invocation.env;
        const Demo_run run = run_demo(options);
        EXPECT_EQ(run.out, plain.out) << invocation.name;
        EXPECT_EQ(run.calls, plain.calls) << invocation.name;
        EXPECT_EQ(run.term_signal, SIGTERM) << invocation.name;
    }
}

// Stopping in pause 2 lets the first relay's off-write be logged; stopping in pause 1 would end
// the process before it. Both pauses really sleep, so the run takes about two seconds.
TEST(Demo, EachRelayStaysOnForTheWholePauseOfTheGpioLibrary)
{
    Demo_options options;
    options.sleep = true;
    options.stop_at_pause = 2;
    const Demo_run run = run_demo(options);
    const std::vector<Gpio_call> writes = gpio_writes(run.calls);
    // These assertions come first so that at(0) below has a completed on and off pair to read.
    ASSERT_GE(writes.size(), 2U);
    ASSERT_EQ(writes.at(0), (Gpio_call{"digitalWrite", 25, 0}));
    ASSERT_EQ(writes.at(1), (Gpio_call{"digitalWrite", 25, 1}));
    // The pause of 1000 ms in nanoseconds. It is only a lower bound, because a sleep may overrun.
    EXPECT_GE(on_times_ns(run.calls).at(0), 1000000000LL);
}

} // namespace
