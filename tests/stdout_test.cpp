// relay-demo with its standard output gone wrong: closed, on a full device, or
// into a pipe whose reader has left or stopped reading.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "demo_run.h"
#include "expected.h"
#include "pipe.h"

namespace {

const std::vector<std::string> no_faults;

// Standard output where every write fails.
struct Unwritable_case {
    const char *name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char *device; // nullptr: closed
};

void PrintTo(const Unwritable_case &c, std::ostream *os) { *os << c.name; }

class Unwritable_stdout : public testing::TestWithParam<Unwritable_case> {
  protected:
    static Demo_run run(long pause, Pauses pauses)
    {
        const char *device = GetParam().device;
        if (device == nullptr) {
            return run_with_stdout(stdout_closed, pause, pauses);
        }
        const int fd = open(device, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error(std::string("cannot open ") + device);
        }
        Demo_run result = run_with_stdout(fd, pause, pauses);
        close(fd);
        return result;
    }
};

TEST_P(Unwritable_stdout, GpioSequenceGoesOnUnchanged)
{
    constexpr long thousand_passes = 4000;
    const Demo_run result = run(thousand_passes, Pauses::instant);
    Cycle_run cycle;
    cycle.stdout_counted = false;
    cycle.ends_in_pause = thousand_passes;
    EXPECT_EQ(cycle_faults(result.timeline, cycle), no_faults);
    EXPECT_EQ(result.term_signal, SIGTERM);
    EXPECT_EQ(result.err, "") << "the failed writes are not reported";
}

TEST_P(Unwritable_stdout, RelayStaysOnForTheWholePause)
{
    const Demo_run result = run(2, Pauses::sleeping);
    Cycle_run cycle;
    cycle.stdout_counted = false;
    cycle.pauses_sleep = true;
    cycle.ends_in_pause = 2;
    EXPECT_EQ(cycle_faults(result.timeline, cycle), no_faults);
}

INSTANTIATE_TEST_SUITE_P(Stdout, Unwritable_stdout,
                         testing::Values(Unwritable_case{"Closed", nullptr},
                                         Unwritable_case{"FullDevice", "/dev/full"}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Stdout_pipe, WithoutReaderTheFirstLineEndsTheProgramBySigpipe)
{
    Pipe pipe;
    pipe.close_read_end();
    const Demo_run result = run_with_stdout(pipe.write_end(), 1);
    EXPECT_EQ(result.term_signal, SIGPIPE);
    EXPECT_TRUE(result.timeline.empty()) << "GPIO used after the first line failed";
}

// As in `relay-demo | head -n 5`: the reader leaves during the first pause, and
// the next line ends the program before it switches relay 1 off.
TEST(Stdout_pipe, ReaderLeavingInAPauseEndsTheProgramWithItsRelayOn)
{
    Pipe pipe;
    std::string read;
    const Demo_run result =
        run_with_stdout(pipe.write_end(), 2, Pauses::sleeping, [&](const Running_demo &) {
            pipe.close_write_end();
            char c = 0;
            for (int lines = 0; lines < 5 && ::read(pipe.read_end(), &c, 1) == 1;) {
                read += c;
                lines += c == '\n' ? 1 : 0;
            }
            pipe.close_read_end();
        });
    EXPECT_EQ(read, expected::output_to_pause(1));
    EXPECT_EQ(result.term_signal, SIGPIPE);
    Cycle_run cycle;
    cycle.stdout_counted = false;
    cycle.ends_in_pause = 1; // relay 1 left on
    EXPECT_EQ(cycle_faults(result.timeline, cycle), no_faults);
}

TEST(Stdout_pipe, ReaderThatStopsReadingHaltsTheCycleUntilItReadsAgain)
{
    // Far more than the pipe holds.
    constexpr long two_thousand_passes = 8000;
    const Stalled_reader_run stalled = run_into_stalled_reader(two_thousand_passes);

    EXPECT_GT(stalled.unread_at_halt, 0);
    EXPECT_LT(stalled.at_halt.size(), stalled.run.timeline.size()) << "the program never waited";
    EXPECT_EQ(stalled.after_stall, (Progress{stalled.at_halt.size(), stalled.unread_at_halt}))
        << "GPIO calls or output while the pipe was full";
    // Once read again, the cycle goes on where it stopped: nothing lost, nothing twice.
    Cycle_run cycle;
    cycle.stdout_counted = false;
    cycle.ends_in_pause = two_thousand_passes;
    EXPECT_EQ(cycle_faults(stalled.run.timeline, cycle), no_faults);
    EXPECT_TRUE(stalled.read == expected::output_to_pause(two_thousand_passes));
    EXPECT_EQ(stalled.run.term_signal, SIGTERM);
}

} // namespace
