// relay-demo with its standard output gone wrong: closed, on a full device, or
// into a pipe whose reader has left or stopped reading.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "demo_run.h"

namespace {

using std::chrono::milliseconds;

// A pipe for the program's standard output. Neither end leaks into the
// program, so the test alone decides whether anyone reads.
class Pipe {
  public:
    Pipe()
    {
        if (pipe2(fds_.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
    }
    ~Pipe()
    {
        close_read_end();
        close_write_end();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read_end() { close_end(fds_[0]); }
    void close_write_end() { close_end(fds_[1]); }

    // Bytes written and not yet read.
    int unread() const
    {
        int bytes = 0;
        return ioctl(fds_[0], FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    std::string read_to_end() const
    {
        std::string text;
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = read(fds_[0], buffer.data(), buffer.size());
            if (got <= 0) {
                return text;
            }
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

  private:
    static void close_end(int &fd)
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    std::array<int, 2> fds_{-1, -1};
};

// Standard output where every write fails.
struct Unwritable_case {
    const char *name;
    bool closed;
    const char *device; // when not closed
};

void PrintTo(const Unwritable_case &c, std::ostream *os) { *os << c.name; }

class Unwritable_stdout : public testing::TestWithParam<Unwritable_case> {
  protected:
    static Demo_run run(Demo_options options)
    {
        const Unwritable_case &c = GetParam();
        options.close_stdout = c.closed;
        int device = -1;
        if (!c.closed) {
            device = open(c.device, O_WRONLY | O_CLOEXEC);
            if (device < 0) {
                throw std::runtime_error(std::string("cannot open ") + c.device);
            }
            options.stdout_fd = device;
        }
        Demo_run result = run_demo(options);
        if (device >= 0) {
            close(device);
        }
        return result;
    }
};

TEST_P(Unwritable_stdout, GpioSequenceGoesOnUnchanged)
{
    Demo_options options;
    options.stop_at_pause = 4000;
    const Demo_run result = run(options);
    EXPECT_EQ(result.calls, expected_calls_to_pause(options.stop_at_pause));
    EXPECT_EQ(result.term_signal, SIGTERM);
    EXPECT_EQ(result.err, "") << "the failed writes are not reported";
}

TEST_P(Unwritable_stdout, RelayStaysOnForTheWholePause)
{
    Demo_options options;
    options.sleep = true;
    options.stop_at_pause = 2;
    const Demo_run result = run(options);
    ASSERT_EQ(result.calls, expected_calls_to_pause(2));
    EXPECT_GE(on_times_ns(result.calls).at(0), 1000000000LL);
}

INSTANTIATE_TEST_SUITE_P(Stdout, Unwritable_stdout,
                         testing::Values(Unwritable_case{"Closed", true, ""},
                                         Unwritable_case{"FullDevice", false, "/dev/full"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Stdout_pipe, WithoutReaderTheFirstLineEndsTheProgramBySigpipe)
{
    Pipe pipe;
    pipe.close_read_end();
    Demo_options options;
    options.stdout_fd = pipe.write_end();
    const Demo_run result = run_demo(options);
    EXPECT_EQ(result.term_signal, SIGPIPE);
    EXPECT_TRUE(result.calls.empty()) << "GPIO used after the first line failed";
}

// As in `relay-demo | head -n 5`: the reader leaves during the first pause, and
// the next line ends the program before it switches relay 1 off.
TEST(Stdout_pipe, ReaderLeavingInAPauseEndsTheProgramWithItsRelayOn)
{
    Pipe pipe;
    Demo_options options;
    options.stdout_fd = pipe.write_end();
    options.sleep = true;
    options.stop_at_pause = 2;
    std::string read;
    options.while_running = [&](const Running_demo &) {
        pipe.close_write_end();
        char c = 0;
        for (int lines = 0; lines < 5 && ::read(pipe.read_end(), &c, 1) == 1;) {
            read += c;
            lines += c == '\n' ? 1 : 0;
        }
        pipe.close_read_end();
    };
    const Demo_run result = run_demo(options);
    EXPECT_EQ(read, expected_output_to_pause(1));
    EXPECT_EQ(result.term_signal, SIGPIPE);
    EXPECT_EQ(result.calls, expected_calls_to_pause(1)) << "relay 1 must be left on";
}

// Until the program sleeps in a call and nothing more arrives in the pipe.
void wait_until_blocked(const Running_demo &demo, const Pipe &pipe)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int unread = -1; std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(milliseconds(20));
        const int now_unread = pipe.unread();
        if (now_unread == unread && demo.state() == 'S') {
            return;
        }
        unread = now_unread;
    }
}

// What the program has done so far, as seen from outside.
struct Progress {
    std::size_t calls = 0;
    int unread = 0; // bytes in the pipe

    bool operator==(const Progress &other) const
    {
        return calls == other.calls && unread == other.unread;
    }
};

void PrintTo(const Progress &p, std::ostream *os)
{
    *os << p.calls << " GPIO calls, " << p.unread << " bytes unread";
}

TEST(Stdout_pipe, ReaderThatStopsReadingHaltsTheCycleUntilItReadsAgain)
{
    Pipe pipe;
    Demo_options options;
    options.stdout_fd = pipe.write_end();
    // Far more than the pipe holds.
    options.stop_at_pause = 8000;
    Progress at_halt;
    Progress after_wait;
    std::string out;
    options.while_running = [&](const Running_demo &demo) {
        pipe.close_write_end();
        wait_until_blocked(demo, pipe);
        at_halt = {demo.calls().size(), pipe.unread()};
        std::this_thread::sleep_for(milliseconds(300));
        after_wait = {demo.calls().size(), pipe.unread()};
        out = pipe.read_to_end();
    };
    const Demo_run result = run_demo(options);

    EXPECT_GT(at_halt.unread, 0);
    EXPECT_LT(at_halt.calls, result.calls.size()) << "the program never waited";
    EXPECT_EQ(after_wait, at_halt) << "GPIO calls or output while the pipe was full";
    // Once read again, the cycle goes on where it stopped: nothing lost, nothing twice.
    EXPECT_EQ(result.calls, expected_calls_to_pause(options.stop_at_pause));
    EXPECT_TRUE(out == expected_output_to_pause(options.stop_at_pause));
    EXPECT_EQ(result.term_signal, SIGTERM);
}

} // namespace
