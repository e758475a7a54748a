// relay-demo with its standard output gone wrong: closed, on a full device, or
// into a pipe whose reader has left or stopped reading.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "demo_run.h"
#include "expected.h"
#include "files.h"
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
    const long thousand_passes = 1000 * expected::pauses_per_pass();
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
    const long two_thousand_passes = 2000 * expected::pauses_per_pass();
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

// A log that relay-demo appends to (`relay-demo >> relays.log`) on a disk that
// fills up in the middle of a line, and has room again a little later. The
// disk is a tmpfs of two pages, mounted in a mount namespace of the test's
// own: one page for the log, one for a filler file that the test removes.
class Filling_disk : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string why;
        if (geteuid() != 0) {
            why = "needs root, to mount a small tmpfs in a mount namespace of its own";
        } else if (unshare(CLONE_NEWNS) != 0) {
            why = std::string("cannot make a mount namespace: ") + std::strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            // A chroot's / is often a folder, not a mount point.
            why = std::string("cannot make / private in a mount namespace: ") +
                  std::strerror(errno) + (errno == EINVAL ? " (/ is not a mount point)" : "");
        }
        if (!why.empty()) {
            const char *require_all = std::getenv("RELAY_DEMO_REQUIRE_ALL");
            if (require_all != nullptr && std::string(require_all) == "1") {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
        }
        const char *tmp = std::getenv("TMPDIR");
        disk_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/relay-demo-disk-XXXXXX";
        ASSERT_NE(mkdtemp(disk_.data()), nullptr) << std::strerror(errno);
        const std::string size = "size=" + std::to_string(2 * page);
        ASSERT_EQ(mount("relay-demo-disk", disk_.c_str(), "tmpfs", 0, size.c_str()), 0)
            << std::strerror(errno);
        mounted_ = true;
    }

    void TearDown() override
    {
        if (mounted_) {
            umount2(disk_.c_str(), MNT_DETACH);
        }
        if (!disk_.empty()) {
            rmdir(disk_.c_str());
        }
    }

    static void write_file(const std::string &path, const std::string &bytes)
    {
        std::ofstream file(path, std::ios::binary);
        file << bytes;
        if (!file.flush()) {
            throw std::runtime_error("cannot write " + path);
        }
    }

    // The log, holding `earlier` already, and a filler file take all the disk
    // but `room` bytes; room comes again in pause `room_again`.
    Demo_run run_to_pause_4(const std::string &earlier, long room_again) const
    {
        const std::string filler = disk_ + "/filler";
        write_file(log(), earlier);
        write_file(filler, std::string(static_cast<std::size_t>(page), '.'));
        const int fd = open(log().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error("cannot open " + log() + ": " + std::strerror(errno));
        }
        Demo_run run = run_with_stdout(fd, 4, Pauses::sleeping, [&](const Running_demo &demo) {
            demo.wait_for_pause(room_again);
            unlink(filler.c_str());
        });
        close(fd);
        return run;
    }

    std::string log() const { return disk_ + "/relays.log"; }

    const long page = sysconf(_SC_PAGESIZE);
    std::string disk_;
    bool mounted_ = false;
};

// The GPIO sequence and its pauses are those of every run, and the relays of
// channels 2 and 3 switched with the disk full. That no failed write held
// the cycle up waiting for room shows by construction, not by a time: room
// comes only once the program has reached the pause after them.
void expect_cycle_with_full_disk(const Demo_run &run, long full_bytes)
{
    Cycle_run cycle;
    cycle.stdout_counted = false;
    cycle.pauses_sleep = true;
    cycle.ends_in_pause = 4;
    EXPECT_EQ(cycle_faults(run.timeline, cycle), no_faults);
    const std::size_t relay_2_off = expected::off_switch_call(2);
    const std::size_t relay_3_on = expected::on_switch_call(3);
    ASSERT_GT(run.timeline.size(), relay_3_on);
    EXPECT_EQ(run.timeline.at(relay_2_off).stdout_bytes, full_bytes);
    EXPECT_EQ(run.timeline.at(relay_3_on).stdout_bytes, full_bytes);
}

TEST_F(Filling_disk, CycleKeepsItsTimeAndTheLogKeepsTheTornLine)
{
    const std::vector<std::string> &lines = expected::pass_lines();
    // The disk fills up halfway through the line of relay 2's on-switch.
    const std::string to_pause_2 = expected::output_to_pause(2);
    const std::string fits = to_pause_2.substr(0, to_pause_2.size() - lines.at(2).size() / 2);
    const std::string earlier =
        std::string(static_cast<std::size_t>(page) - fits.size() - 1, '.') + "\n";
    // Room again in pause 3, relay 3's.
    const Demo_run run = run_to_pause_4(earlier, 3);

    expect_cycle_with_full_disk(run, page);
    // The C library writes what fits of the line that meets the full disk and
    // drops the rest, and drops the lines that find it full. With room again,
    // the next lines, from pause 3 to pause 4, are whole, right after the torn one.
    const std::string after_room =
        expected::output_to_pause(4).substr(expected::output_to_pause(3).size());
    EXPECT_EQ(contents_of(log()), earlier + fits + after_room);
    EXPECT_EQ(run.err, "") << "the failed writes are not reported";
    EXPECT_EQ(run.term_signal, SIGTERM);
}

} // namespace
