// The emulated Pi's check (tests/harness/emulated_pi_check.cpp), run as
// program-test.sh runs it, on runs recorded on an emulated Pi 4B
// (fixtures/emulated-pi/): it passes them with their figures, and fails a
// copy with a fault planted in its register samples or its console lines
// with the line that names the fault.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clock.h"
#include "demo_process.h"
#include "emulated_pi_record.h"
#include "expected.h"
#include "files.h"

namespace {

// What the recorded package's GPIO layer needs.
const std::string soname = "libgpiod.so.3";

// The runs are checked against the cycle they were recorded with, which
// stays with them when tests/expected/ changes: by the checker (run_check),
// and here, where the planted faults find the relays' lines.
std::string recorded_cycle_folder() { return std::string(EMULATED_PI_FIXTURES) + "/expected"; }

// Set before GoogleTest makes the tables of planted faults, which read it.
const bool recorded_cycle = [] {
    // The 1 overwrites a folder set from outside, so the planted faults look up their lines in the
    // same cycle the checker judges by.
    if (setenv("RELAY_DEMO_EXPECTED_DIR", recorded_cycle_folder().c_str(), 1) != 0) {
        // An exception thrown while a global is initialised ends the process, so no test goes on
        // with another cycle's pins.
        throw std::runtime_error("cannot set RELAY_DEMO_EXPECTED_DIR");
    }
    return true;
}();

// What a test sees of one run of the checker. The exit status tells a judged fault (1) from input
// it refuses (2), and expect_named picks `out` or `err` through a pointer to member.
struct Outcome {
    int status = -1; // the exit status; -1 where a signal ended it
    std::string out;
    std::string err;
};

// Runs the checker as a process of its own and returns when it has ended, so the tests see the
// exit status and text a script would see.
Outcome run_check(const std::vector<std::string> &args,
                  const std::string &expected_folder = recorded_cycle_folder())
{
    // The folder goes to the checker in its own environment, so a test can have it judge by a
    // changed cycle while this process keeps reading the recorded one.
    Demo_process check(EMULATED_PI_CHECK, args, {"RELAY_DEMO_EXPECTED_DIR=" + expected_folder});
    check.wait(wait_slack);
    // Read after wait(), when the exit status is known and nothing more will be written.
    return {check.exit_status(), check.out(), check.err()};
}

// A run's register samples and console lines, as program-test.sh keeps them.
struct Record {
    // One line for each sample: the time in ms and four registers in hex.
    std::string samples;
    // Lines of the form "<ms> RD PHASE KEY ...". The times are comparable with those of the
    // samples, and the faults use that to find where in the samples a phase lies.
    std::string console;
};

// `name` may hold a subfolder, as in "expected/emulated-pi.env".
std::string fixture(const std::string &name)
{
    return contents_of(std::string(EMULATED_PI_FIXTURES) + "/" + name);
}

// Reads the files anew for each call, so a fault planted in one record does not reach another
// test.
Record recorded(const std::string &mode)
{
    return {fixture(mode + ".samples"), fixture(mode + ".console")};
}

// Hands the record to the checker as files, the way it gets a real run, so its parsing is tested
// along with its judgement.
Outcome checked(const std::string &mode, const Record &record,
                const std::string &expected_folder = recorded_cycle_folder())
{
    // Both files are named before the checker starts and live until it has ended.
    const Temp_file samples;
    const Temp_file console;
    // The stream is a temporary: it is destroyed at the end of the statement, which flushes and
    // closes the file before the checker opens it.
    std::ofstream(samples.path()) << record.samples;
    std::ofstream(console.path()) << record.console;
    return run_check({mode, samples.path(), console.path(), soname}, expected_folder);
}

// The console's edits: each names a line by its start, "PHASE KEY ...".

// Where " RD <what>" stands in the first line "<ms> RD <what>...".
std::size_t mark_of(const std::string &console, const std::string &what)
{
    // Finds the first match and matches a start, not a whole word: "member out" also fits a line
    // with more after it. A caller must give enough of the line to mean one line.
    const std::size_t at = console.find(" RD " + what);
    if (at == std::string::npos) {
        // A fault whose line is not in the fixture thus stops its test with a reason and does not
        // run the check on an unchanged copy.
        throw std::logic_error("the recorded console has no line 'RD " + what + "'");
    }
    return at;
}

std::size_t line_of(const std::string &console, const std::string &what)
{
    // On the first line rfind() finds no newline and returns npos. Adding 1 wraps that to 0, which
    // is the start of the line.
    return console.rfind('\n', mark_of(console, what)) + 1;
}

std::int64_t ms_of(const std::string &console, const std::string &what)
{
    // stoll() reads the digits and stops at the space before RD: "81250 RD member start" gives
    // 81250.
    return std::stoll(console.substr(line_of(console, what)));
}

// Changes the start of the first matching line and keeps its time and whatever follows `what`, so
// a fault can change a prefix and leave the rest as recorded.
void replace(std::string &console, const std::string &what, const std::string &by)
{
    // The 4 is the length of " RD ", which is part of the match and is written back.
    console.replace(mark_of(console, what), 4 + what.size(), " RD " + by);
}

// The rest of the line "RD <what> <rest>".
std::string value_of(const std::string &console, const std::string &what)
{
    // Skips " RD " (4), the key and the one space after it. `what` must therefore be the whole
    // key, not a part of it.
    const std::size_t at = mark_of(console, what) + 5 + what.size();
    return console.substr(at, console.find('\n', at) - at);
}

// Gives the line another time without moving it, which makes a phase look shorter or longer while
// the samples stay as they are.
void retime(std::string &console, const std::string &what, std::int64_t ms)
{
    // The time is all that stands between the start of the line and its " RD ", so exactly that is
    // replaced, whatever its number of digits.
    const std::size_t line = line_of(console, what);
    console.replace(line, mark_of(console, what) - line, std::to_string(ms));
}

// Puts the new line under the first one that starts with `what` and gives it the same time, so the
// console's times stay in order.
void add_after(std::string &console, const std::string &what, const std::string &line)
{
    const std::size_t begin = line_of(console, what);
    console.insert(console.find('\n', begin) + 1,
                   std::to_string(ms_of(console, what)) + " RD " + line + "\n");
}

// Drops every line "RD <what>..." that holds `also`.
void drop(std::string &console, const std::string &what, const std::string &also = "")
{
    // Unlike replace(), this does not throw when nothing matches. As `what` is just a start, a key
    // with a space behind it, such as "fault ", drops all of a phase.
    std::istringstream lines(console);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // An empty `also` is found in any line, so without it the key alone decides.
        if (line.find(" RD " + what) == std::string::npos || line.find(also) == std::string::npos) {
            kept += line + "\n";
        }
    }
    console = kept;
}

// The guest's file that the "RD <what>" lines hold in base64.
std::string decoded(const std::string &console, const std::string &what)
{
    // The pieces are joined in console order and decoded once, so a group of four digits may be
    // split between two lines.
    std::istringstream lines(console);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        // The space after `what` keeps a longer key with the same start out.
        const std::size_t at = line.find(" RD " + what + " ");
        if (at != std::string::npos) {
            text += line.substr(at + 5 + what.size());
        }
    }
    return base64_decoded(text, what);
}

// `bytes` as one line of base64.
std::string encoded(const std::string &bytes)
{
    std::string text;
    // Three bytes, 24 bits, become four digits of 6 bits. The last group may hold one or two
    // bytes.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            // Absent bytes count as zero bits. The cast to unsigned char keeps a byte of 0x80 or
            // more from spreading its sign over the group.
            group = group << 8U | (j < count ? static_cast<unsigned char>(bytes.at(i + j)) : 0U);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            static const std::string digits =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            // A group of n bytes has n + 1 digits and is filled up with '='. For "a" the group is
            // 0x610000: its digits are 24 and 16, so the text is "YQ==".
            text += j <= count ? digits.at(group >> (18U - 6U * j) & 0x3FU) : '=';
        }
    }
    return text;
}

// The file that the "RD <what>" lines hold, changed by `edit`, in their place
// after the line "RD <after>...".
void rewrite(std::string &console, const std::string &what, const std::string &after,
             const std::function<std::string(const std::string &)> &edit)
{
    // Decoded before the lines are dropped, since afterwards there is nothing left to read.
    const std::string bytes = edit(decoded(console, what));
    drop(console, what);
    // `after` must name a line that is not one of those dropped, or add_after finds nothing and
    // throws. The file comes back as a single line, however many it had.
    add_after(console, after, what + " " + encoded(bytes));
}

// The samples' edits, on a relay line of the table's row, from_ms to to_ms.

struct Line_state {
    // The three function bits of one line as the register holds them.
    unsigned function; // 0 input, 1 output
    unsigned level;
};

// An output at low, as the board's relays switch on at a low level.
constexpr Line_state relay_on{1, 0};
// An output at high: off, with the line still driven.
constexpr Line_state relay_off{1, 1};
// An input that reads high: off as well, but nobody drives it. The checks tell this from
// relay_off, so a fault must use the right one of the two.
constexpr Line_state released_high{0, 1};
constexpr std::array<int, 4> channels{1, 2, 3, 4};

// Looks a channel up by its number, so the table's rows need not be in the order of the channels.
std::size_t row_of(int channel)
{
    const std::vector<expected::Relay> &relays = expected::relays();
    for (std::size_t row = 0; row < relays.size(); ++row) {
        if (relays.at(row).channel == channel) {
            return row;
        }
    }
    throw std::logic_error("no relay " + std::to_string(channel));
}

// The number used where the checker names a line, as in "GPIO26". It is read from the recorded
// cycle, so the expected lines follow the fixture.
std::string gpio(int channel)
{
    return std::to_string(expected::relays().at(row_of(channel)).bcm_gpio);
}

// The wiringPi number, which the checker uses where it names a switch, as in "digitalWrite 25 0".
// It is not the GPIO number: in gpio/gpiod.cpp pin 25 is GPIO26.
std::string pin(int channel) { return std::to_string(expected::relays().at(row_of(channel)).pin); }

// A register sample as boot-pi.sh writes it (its header gives the form).
struct Sample_line {
    std::int64_t ms = 0;
    std::array<unsigned, 4> registers{};

    Line_state state(int channel) const
    {
        const auto line = static_cast<unsigned>(expected::relays().at(row_of(channel)).bcm_gpio);
        // For GPIO26 the function is in word 26 / 10 = 2 at bit 3 × 6 = 18, and the level in bit
        // 26 of the last word.
        return {registers.at(line / 10) >> (3 * (line % 10)) & 7U, registers.back() >> line & 1U};
    }

    // The reverse of state(): changes one relay's line and leaves the other lines' bits as
    // recorded.
    void set(int channel, Line_state state)
    {
        const auto line = static_cast<unsigned>(expected::relays().at(row_of(channel)).bcm_gpio);
        const unsigned shift = 3 * (line % 10);
        unsigned &functions = registers.at(line / 10);
        // The old three bits are cleared first, since an OR alone could not turn an output back
        // into an input. For GPIO26 as an output this sets 1 << 18, or 0x40000, in word 2.
        functions = (functions & ~(7U << shift)) | state.function << shift;
        registers.back() = (registers.back() & ~(1U << line)) | state.level << line;
    }
};

std::vector<Sample_line> samples_of(const Record &record)
{
    std::vector<Sample_line> samples;
    std::istringstream lines(record.samples);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Sample_line sample;
        // The time is decimal and the registers hex. The base is switched between them and holds
        // for the rest of the line.
        fields >> sample.ms >> std::hex;
        for (unsigned &value : sample.registers) {
            fields >> value;
        }
        samples.push_back(sample);
    }
    return samples;
}

// Writes the whole text anew from the parsed samples, in the form samples_of reads.
void write_samples(Record &record, const std::vector<Sample_line> &samples)
{
    std::ostringstream text;
    for (const Sample_line &sample : samples) {
        // std::hex stays set on the stream, so each line has to go back to decimal for its time.
        text << std::dec << sample.ms << std::hex << std::setfill('0');
        for (const unsigned value : sample.registers) {
            // setw() holds for one value only, unlike the fill and the base, so it is repeated.
            // Registers come out with eight digits, as in 00040000.
            text << ' ' << std::setw(8) << value;
        }
        text << '\n';
    }
    record.samples = text.str();
}

// Each sample from `from_ms` to `to_ms`, changed.
void edit_samples(Record &record, std::int64_t from_ms, std::int64_t to_ms,
                  const std::function<void(Sample_line &)> &edit)
{
    // Both ends of the window belong to it, so equal times change just the sample taken at that
    // time. A window without samples changes nothing and raises no error.
    std::vector<Sample_line> samples = samples_of(record);
    for (Sample_line &sample : samples) {
        if (from_ms <= sample.ms && sample.ms <= to_ms) {
            edit(sample);
        }
    }
    write_samples(record, samples);
}

void set_line(Record &record, int channel, Line_state state, std::int64_t from_ms,
              std::int64_t to_ms)
{
    // Touches one relay's line; the other relays go on through the window as recorded.
    edit_samples(record, from_ms, to_ms, [&](Sample_line &sample) { sample.set(channel, state); });
}

// The relays as they are in the first sample from `from_ms` on, to `to_ms`.
void freeze(Record &record, std::int64_t from_ms, std::int64_t to_ms)
{
    // Makes the relays stand still while the console goes on announcing switches, which is how a
    // program that writes its lines but moves nothing would look.
    std::vector<Sample_line> samples = samples_of(record);
    const Sample_line *frozen = nullptr;
    for (Sample_line &sample : samples) {
        if (from_ms <= sample.ms && sample.ms <= to_ms) {
            // The first sample in the window becomes the pattern and is then copied onto itself.
            // The pointer stays valid because the vector does not grow.
            frozen = frozen != nullptr ? frozen : &sample;
            sample.registers = frozen->registers;
        }
    }
    write_samples(record, samples);
}

void drop_samples(Record &record, std::int64_t from_ms, std::int64_t to_ms)
{
    // Leaves a hole in the record: the samples around it keep their times, as if the sampler had
    // stalled.
    std::vector<Sample_line> samples = samples_of(record);
    samples.erase(std::remove_if(samples.begin(), samples.end(),
                                 [&](const Sample_line &sample) {
                                     return from_ms <= sample.ms && sample.ms <= to_ms;
                                 }),
                  samples.end());
    write_samples(record, samples);
}

// When the first sample from `from_ms` on shows a relay's line in `state`.
std::int64_t first_ms(const Record &record, int channel, Line_state state, std::int64_t from_ms)
{
    // Searches from `from_ms` on, that time included. The faults call it once for an on-switch and
    // again from there for the off-switch that follows, since the relay is off before its first
    // on-switch too.
    for (const Sample_line &sample : samples_of(record)) {
        const Line_state seen = sample.state(channel);
        if (sample.ms >= from_ms && seen.function == state.function && seen.level == state.level) {
            return sample.ms;
        }
    }
    // Reached when the recording never shows the state, so a fault cannot be planted at a made-up
    // time.
    throw std::logic_error("no sample shows relay " + std::to_string(channel) + " so");
}

// A fault planted in a recorded run, and the start of the line that must name it.
struct Planted_fault {
    // Also becomes the test's name through test_name, so two faults of one table must differ in
    // more than punctuation.
    std::string name;
    // Chooses both the recording to change and the checker's first argument.
    std::string mode;
    // Works on a copy that belongs to the test, so it may change samples and console as it likes.
    std::function<void(Record &)> plant;
    // Begins right after the "FAIL: " or "too short to judge: " that expect_named puts before it.
    // Brackets, dots and stars of the message need a backslash.
    std::string fail_line; // a regular expression
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failed case in place of
// the object's bytes.
void PrintTo(const Planted_fault &fault, std::ostream *out)
{
    *out << fault.name << " (" << fault.mode << ")";
}

// A test's name from its fault's: its words joined by underscores.
std::string test_name(const testing::TestParamInfo<Planted_fault> &info)
{
    // GoogleTest takes letters, digits and underscores in these names. "relay 3, left on, off at
    // the restart" becomes relay_3_left_on_off_at_the_restart.
    return std::regex_replace(info.param.name, std::regex("[^A-Za-z0-9]+"), "_");
}

std::vector<Planted_fault> default_faults()
{
    // Faults for the plain runs. The word before the colon in an expected line is the phase of the
    // console that the fault was planted in, such as member, nogroup, fault or sigkill.
    return {
        {"relay 2 still on while relay 3 is on", "program",
         [](Record &r) {
             // Start and end are the same time, so a single sample with both relays on has to be
             // enough for the checker.
             const std::int64_t on = first_ms(r, 3, relay_on, ms_of(r.console, "member start"));
             set_line(r, 2, relay_on, on, on);
         },
         "member: switch \\d+ \\(digitalWrite " + pin(3) +
             " 0 at \\d+ ms\\): two relays on at "
             "once, with pin " +
             pin(2)},
        {"relay 1 off 200 ms early", "program",
         [](Record &r) {
             const std::int64_t on = first_ms(r, 1, relay_on, ms_of(r.console, "member start"));
             // Searched from the on-switch, since the relay is off before it as well.
             const std::int64_t off = first_ms(r, 1, relay_off, on);
             // The sample at `off` shows the relay off already. The window just moves the start of
             // that state back by 200 ms.
             set_line(r, 1, relay_off, off - 200, off);
         },
         "member: pin " + pin(1) +
             " at \\d+ ms: switched off \\d+ ns after its on-switch, less "
             "than its pause"},
        {"relay 4's line an input while the program runs", "program",
         [](Record &r) {
             // A 100 ms window in the run's last second: long before the kill, so the line cannot
             // pass for one released at the end.
             const std::int64_t kill = ms_of(r.console, "member kill");
             set_line(r, 4, released_high, kill - 1000, kill - 900);
         },
         "member: GPIO" + gpio(4) + " is no longer an output at \\d+ ms"},
        {"the relays still for the member run's last 3 s", "program",
         [](Record &r) {
             // With on-times of 1000 ms about three switches are announced in this time and not
             // seen, so the two counts differ.
             const std::int64_t kill = ms_of(r.console, "member kill");
             freeze(r, kill - 3000, kill);
         },
         "member: \\d+ on-lines but \\d+ relays seen switching on"},
        {"a wrong byte in the member run's standard output", "program",
         [](Record &r) { replace(r.console, "member out DQotLSA0", "member out DQotLSA1"); },
         "member: stdout line 2 is \"-- 5-ch relay demo --\\\\r\\\\n\", expected \"-- 4-ch"},
        {"a line on the member run's standard error", "program",
         [](Record &r) { add_after(r.console, "member status", "member err Ym9vbQo="); },
         "member: stderr: boom\\n"},
        {"the measured process another", "program",
         [](Record &r) { replace(r.console, "member comm relay-demo", "member comm sh"); },
         "member: measured process is sh, not relay-demo"},
        {"run as root", "program",
         [](Record &r) { replace(r.console, "member ids Uid:\t1000", "member ids Uid:\t0"); },
         "member: ran as root"},
        {"the visitor in the gpio group", "program",
         [](Record &r) {
             // The new gid is put before the recorded one, which stays, so the expected line lists
             // both.
             replace(r.console, "nogroup ids Groups:\t", "nogroup ids Groups:\t997 ");
         },
         "nogroup: groups 997, 1001 include the gpio group 997"},
        {"the wrong exit status for SIGTERM", "program",
         [](Record &r) { replace(r.console, "member status 143", "member status 0"); },
         "member: exit status 0, not 143 \\(killed by SIGTERM\\)"},
        {"a spinning program", "program",
         [](Record &r) {
             // The run's CPU time (its last number, in ticks) set to 10 s.
             const std::string times = value_of(r.console, "member time");
             // Everything up to the last space is kept. The checker turns the 1000 ticks into the
             // 10.00 s of the expected line.
             replace(r.console, "member time " + times,
                     "member time " + times.substr(0, times.rfind(' ')) + " 1000");
         },
         "member: used 10.00 s of CPU in \\d+\\.\\d+ s: it spins"},
        {"a relay line missing from debugfs", "program",
         [](Record &r) { drop(r.console, "member debugfs", "(GPIO" + gpio(1) + " "); },
         "member: GPIO" + gpio(1) + " not in debugfs, expected consumer relay-demo"},
        {"the visitor's run holding a relay line", "program",
         [](Record &r) {
             // The text must match the recording to the space, as debugfs pads its columns. The
             // line is relay 4's, and the new text puts a consumer where there was none.
             replace(r.console, "nogroup debugfs  gpio-518 (GPIO6               )",
                     "nogroup debugfs  gpio-518 (GPIO6               |relay-demo          )");
         },
         "nogroup: GPIO" + gpio(4) + " consumer relay-demo, expected none"},
        {"libgpiod from outside the system's libraries", "program",
         [](Record &r) {
             // Only the folder is replaced; the library's file name after it is the recorded one
             // and shows up in the expected line.
             replace(r.console, "member maps /usr/lib/aarch64-linux-gnu/",
                     "member maps /usr/local/lib/");
         },
         "member: libgpiod.so.3 not loaded from the system's libraries: "
         "/usr/local/lib/libgpiod.so.3.1.1\\n"},
        {"the visitor's run drives a relay", "program",
         [](Record &r) {
             // A user outside the gpio group must not move any relay, so 100 ms of one relay on is
             // a change of the pins in this phase.
             const std::int64_t start = ms_of(r.console, "nogroup start");
             set_line(r, 1, relay_on, start + 1000, start + 1100);
         },
         "nogroup: pins changed from GPIO" + gpio(1) + " input, .* to GPIO" + gpio(1) +
             " output low, .* at \\d+ ms"},
        {"the visitor not told of the gpio group", "program",
         [](Record &r) { drop(r.console, "nogroup err"); },
         "nogroup: stderr is not one line naming the gpio group and the device's mode: \"\"\\n"},
        {"the fault run's write failures unreported", "program",
         [](Record &r) { drop(r.console, "fault err"); },
         "fault: stderr is not one EIO line per failing pin: none\\n"},
        {"the fault run too fast for its lines", "program",
         [](Record &r) {
             // The run's end (the uptimes of its start and end in s, then its
             // CPU time) set 2.44 s after its start.
             const std::string times = value_of(r.console, "fault time");
             // The line holds three numbers: start, end and CPU time. This is the space after the
             // first.
             const std::size_t start_end = times.find(' ');
             const std::string start = times.substr(0, start_end);
             // Replaces the second number and keeps the third with the space before it: "100.00
             // 112.50 7" would become "100.00 102.44 7". The samples stay as they are, so it is
             // the on-lines that are too many for the time.
             replace(r.console, "fault time " + times,
                     "fault time " + start + " " + fixed(std::stod(start) + 2.44, 2) +
                         times.substr(times.find(' ', start_end + 1)));
         },
         "fault: \\d+ on-lines in only 2.44 s"},
        {"the relays still after the write failures", "program",
         [](Record &r) {
             // Passes last 4 s, so 6 s after the first on-switch is in pass 2, while writes still
             // fail. The relays never move from there on, and so do not recover in pass 3.
             const std::int64_t on = first_ms(r, 1, relay_on, ms_of(r.console, "fault start"));
             freeze(r, on + 6000, ms_of(r.console, "fault kill"));
         },
         "fault: channel 1 never on alone from \\d+ ms after its first on-switch"},
        {"relay 2 on with relay 3 in the third pass", "program",
         [](Record &r) {
             // The first pass's start, from which the passes are counted.
             const std::int64_t first_on =
                 first_ms(r, 1, relay_on, ms_of(r.console, "fault start"));
             // 8000 ms are two passes of 4 s, so this is relay 3's on-switch in pass 3, the first
             // pass whose writes are to work again.
             const std::int64_t on = first_ms(r, 3, relay_on, first_on + 8000);
             set_line(r, 2, relay_on, on, on);
         },
         "fault, from pass 3: switch \\d+ .*: two relays on at once"},
        {"the relays still for the SIGKILL run's last 3 s", "program",
         [](Record &r) {
             // The same standstill as in the member run, but in a phase that ends by SIGKILL: the
             // count of switches is checked there too.
             const std::int64_t kill = ms_of(r.console, "sigkill kill");
             freeze(r, kill - 3000, kill);
         },
         "sigkill: \\d+ on-lines but \\d+ relays seen switching on"},
        {"relay 1's line an output after SIGKILL", "program",
         [](Record &r) {
             // The level is high, so the relay is off in either case; what is wrong is that the
             // line remains an output after its process is gone.
             set_line(r, 1, relay_off, ms_of(r.console, "sigkill kill"),
                      ms_of(r.console, "gpiod start"));
         },
         "sigkill: relay pins not inputs again after SIGKILL"},
        {"relay 1's line an output again after the end", "program",
         [](Record &r) {
             // The line is released first, as it should be, and becomes an output again half a
             // second later. The check must therefore go on beyond the first sample after the end.
             const std::int64_t ended = ms_of(r.console, "sigkill status");
             set_line(r, 1, relay_off, ended + 500, ended + 600);
         },
         "sigkill: a relay pin is an output at \\d+ ms, after the process ended"},
        {"apt-get install failed", "program",
         [](Record &r) { replace(r.console, "install status 0", "install status 100"); },
         "install: apt-get install exited 100"},
        {"libgpiod not installed", "program",
         [](Record &r) { drop(r.console, "install new libgpiod3"); },
         "install: apt installed .*relay-demo.*, not libgpiod3"},
        {"the kernel keeps released lines", "program",
         [](Record &r) { replace(r.console, "kernel persist N", "kernel persist Y"); },
         "kernel: pinctrl_bcm2835.persist_gpio_outputs is Y, Y: these runs do not show what "
         "they are for"},
        {"gpiod not installed", "program",
         [](Record &r) { replace(r.console, "gpiod status 0", "gpiod status 100"); },
         "gpiod: apt-get install gpiod exited 100"},
        {"gpioset failed", "program",
         [](Record &r) { replace(r.console, "switchoff status 0", "switchoff status 1"); },
         "switchoff: `sh -c .*gpioset .*` exited 1"},
        {"a relay line not at gpioset's level", "program",
         [](Record &r) {
             // The state holds for the whole window between gpioset's status line and the phase's
             // stop line, so it cannot be taken for a passing one.
             set_line(r, 2, released_high, ms_of(r.console, "on status"),
                      ms_of(r.console, "on stop"));
         },
         "on: after `sh -c .*gpioset .*` .* at \\+\\d+ ms, not all input"},
        {"a relay line an output before the member run starts", "program",
         [](Record &r) {
             // An output in the first 100 ms, before the program has had time to take its lines,
             // means they were not free when the run began.
             const std::int64_t start = ms_of(r.console, "member start");
             set_line(r, 1, relay_off, start, start + 100);
         },
         "member: relay pins not all inputs at the start: GPIO" + gpio(1) + " output high, "},
        {"the visitor's run cut short", "program",
         [](Record &r) {
             // The two lines are picked by their text, since drop() with the key alone would
             // remove all of the output. What is left announces one on-switch.
             drop(r.console, "nogroup out", "bGF5IG9mZg0KY2gy");
             drop(r.console, "nogroup out", "ZWxheSBvZmYN");
         },
         "nogroup: only 1 on-lines"},
        {"a gpioset run incomplete", "program", [](Record &r) { drop(r.console, "off stop"); },
         "off: the console has no complete gpioset run"},
        {"the writes failing a pass longer than the guest says", "program",
         [](Record &r) { replace(r.console, "fault failing-passes 2", "fault failing-passes 3"); },
         "fault, from pass 4: \\d+ switches, fewer than 1 whole passes"},
        {"no gpioset run", "program",
         [](Record &r) {
             // All three gpioset phases lose their command line, so there is none to judge.
             // Dropping just a stop line, as above, leaves a phase that is merely incomplete.
             for (const char *run : {"switchoff command", "on command", "off command"}) {
                 drop(r.console, run);
             }
         },
         "gpiod: the console has no gpioset run"},
        {"the console cut off after the SIGKILL run", "program",
         [](Record &r) {
             // Cuts behind the newline of the phase's last line: the phase itself is complete, but
             // nothing marks the end of the time after it.
             r.console.erase(r.console.find('\n', line_of(r.console, "sigkill stop")) + 1);
         },
         "sigkill: the console has no phase after it"},
        {"a run missing", "program", [](Record &r) { drop(r.console, "fault "); },
         "fault: the console has no complete run"},
        {"the install missing", "program", [](Record &r) { drop(r.console, "install status"); },
         "install: the console has no complete run"},
    };
}

std::vector<Planted_fault> stop_faults()
{
    // Faults for a kernel that keeps released lines as outputs. The runs are stopped in relay 3's
    // pause, so that relay stays on after the end and into the next run, and the checker expects
    // exactly that.
    return {
        {"a relay line changed after the stop", "program-persist-gpio-outputs",
         [](Record &r) {
             // One second after the signal the process is gone, so the kept lines must not change
             // any more.
             const std::int64_t kill = ms_of(r.console, "sigint kill");
             set_line(r, 3, relay_off, kill + 1000, kill + 1100);
         },
         "sigint: after SIGINT the lines went from .* to .* at \\+\\d+ ms"},
        {"stopped while relay 3 is off", "program-persist-gpio-outputs",
         [](Record &r) {
             // Starts 300 ms before the signal, so relay 3 is off both when the signal comes and
             // in the time watched after it.
             set_line(r, 3, relay_off, ms_of(r.console, "sigint kill") - 300,
                      ms_of(r.console, "sigterm start"));
         },
         "sigint: relays on at SIGINT: none, not relay 3 alone"},
        {"relay 1 still on while relay 2 is on before the first stop",
         "program-persist-gpio-outputs",
         [](Record &r) {
             // This run starts with all relays off, so two on at once is a fault here, unlike in
             // the runs that follow a stop.
             const std::int64_t on = first_ms(r, 2, relay_on, ms_of(r.console, "sigint start"));
             set_line(r, 1, relay_on, on, on);
         },
         "sigint: switch \\d+ \\(digitalWrite " + pin(2) + " 0 at \\d+ ms\\): two relays on"},
        {"no run stopped with SIGTERM", "program-persist-gpio-outputs",
         [](Record &r) { drop(r.console, "sigterm pass"); }, "stops: no run stopped with SIGTERM"},
        {"the stop watched too short", "program-persist-gpio-outputs",
         [](Record &r) {
             // The watch lasts from the signal to the next run's start. Moving that start to 3 s
             // after the signal shortens it without touching a sample.
             retime(r.console, "sigterm start", ms_of(r.console, "sigint kill") + 3000);
         },
         "sigint: the stop watched for only \\d+ ms"},
        {"relay 3, left on, off at the restart", "program-persist-gpio-outputs",
         [](Record &r) {
             // The window begins 1 ms after the start, so a sample taken at the start itself still
             // shows the relay left on. The expected line allows a negative time, since the relay
             // may go off before relay 1 comes on.
             const std::int64_t start = ms_of(r.console, "sigterm start");
             set_line(r, 3, relay_off, start + 1, start + 1500);
         },
         "sigterm: relay 3, left on, went off -?\\d+ ms after relay 1's first on-switch, before "
         "its own off-switch"},
        {"relay 3, left on, off as an input", "program-persist-gpio-outputs",
         [](Record &r) {
             // Changes the one sample in which relay 3 is first off. The time is right, but the
             // line is an input there, so it was let go and not switched off by a write.
             const std::int64_t off = first_ms(r, 3, relay_off, ms_of(r.console, "sigterm start"));
             set_line(r, 3, released_high, off, off);
         },
         "sigterm: relay 3 went off as input, not output high"},
        {"relay 4 on with relays 1 and 3 at the restart", "program-persist-gpio-outputs",
         [](Record &r) {
             // Relays 1 and 3 together are right at this point, as relay 3 was left on. Relay 4
             // has no reason to be on with them.
             const std::int64_t on = first_ms(r, 1, relay_on, ms_of(r.console, "sigterm start"));
             set_line(r, 4, relay_on, on, on);
         },
         "sigterm: relays on together: relays .* for \\d+ ms.*, not 1 and 3, then 2 and 3"},
        {"the kernel lets released lines go", "program-persist-gpio-outputs",
         [](Record &r) { replace(r.console, "kernel persist Y", "kernel persist N"); },
         "kernel: pinctrl_bcm2835.persist_gpio_outputs is N, not Y"},
        {"a relay line not at gpioset's level, kept", "program-persist-gpio-outputs",
         [](Record &r) {
             // On this kernel the lines keep the level gpioset gave them after it has ended, so an
             // output at high is wrong after the phase that sets them low.
             set_line(r, 1, relay_off, ms_of(r.console, "on status"), ms_of(r.console, "on stop"));
         },
         "on: after `sh -c .*gpioset .*` .* at \\+\\d+ ms, not all output low"},
        {"relay 3, left on, never off after the restart", "program-persist-gpio-outputs",
         [](Record &r) {
             // Relay 3 stays on through its own off-switch as well, up to the end of the run.
             set_line(r, 3, relay_on, ms_of(r.console, "sigterm start"),
                      ms_of(r.console, "sigterm kill"));
         },
         "sigterm: started again: relay 3 never off"},
        {"no stopped run", "program-persist-gpio-outputs",
         [](Record &r) {
             // With all three gone there is no run to judge, a different message from the one for
             // a single missing signal.
             for (const char *run : {"sigint pass", "sigterm pass", "sigkill pass"}) {
                 drop(r.console, run);
             }
         },
         "the console has no stopped run"},
        {"a stop run incomplete", "program-persist-gpio-outputs",
         [](Record &r) { drop(r.console, "sigkill stop"); },
         "sigkill: the console has no complete run"},
        {"no install of gpiod", "program-persist-gpio-outputs",
         [](Record &r) { drop(r.console, "gpiod "); }, "gpiod: the console has no complete run"},
    };
}

// The service's runs, started with systemctl (mode "service").
std::vector<Planted_fault> service_faults()
{
    // Faults for the service's phases: group for the device's owner and mode, install for the
    // packages, started for a run ended by systemctl stop, restarted for one ended by a kill.
    return {
        {"a GPIO chip not the gpio group's", "service",
         [](Record &r) {
             // Mode and group change together, as if the rule had never been applied to the chip.
             replace(r.console, "group chip crw-rw---- gpio /dev/gpiochip0",
                     "group chip crw------- root /dev/gpiochip0");
         },
         "group: the rule left \"crw------- root /dev/gpiochip0\", not crw-rw---- gpio"},
        {"the header's name on another chip", "service",
         [](Record &r) { replace(r.console, "group header gpiochip0", "group header gpiochip1"); },
         "group: /dev/gpioheader is \"gpiochip1\", not the chip with the header's lines, "
         "\"gpiochip0\""},
        {"no header's name", "service", [](Record &r) { drop(r.console, "group header"); },
         "group: /dev/gpioheader is \"\\(no line\\)\", not the chip with the header's lines, "
         "\"gpiochip0\""},
        {"no GPIO chip", "service", [](Record &r) { drop(r.console, "group chip"); },
         "group: no /dev/gpiochip\\*"},
        {"apt-get install failed", "service",
         [](Record &r) { replace(r.console, "install status 0", "install status 100"); },
         "install: apt-get install exited 100"},
        {"gpiod not installed", "service", [](Record &r) { drop(r.console, "install new gpiod"); },
         "install: apt installed libgpiod3, relay-demo, not gpiod"},
        {"the unit started by the install", "service",
         [](Record &r) { replace(r.console, "install active inactive", "install active active"); },
         "install: the install left the unit active, not inactive"},
        {"stopped a pass later than the guest says", "service",
         [](Record &r) { replace(r.console, "started pass 2", "started pass 3"); },
         "started: \\d+ switches, fewer than 2 whole passes"},
        {"the service outside the gpio group", "service",
         [](Record &r) {
             // Takes the gpio gid out of the list and leaves the other group, which the expected
             // line then shows alone.
             replace(r.console, "started ids Groups:\t992 ", "started ids Groups:\t");
         },
         "started: groups 62052 lack the gpio group 992"},
        {"a wrong line in the journal", "service",
         [](Record &r) {
             // The journal is base64 in the console, and the checker compares its decoded lines,
             // so one changed digit gives one wrong line.
             replace(r.console, "started journal DQotLSA0", "started journal DQotLSA1");
         },
         "started: the journal's line 2 is \"-- 5-ch relay demo --\", expected \"-- 4-ch relay "
         "demo --\""},
        {"relay 2 still on while relay 3 is on", "service",
         [](Record &r) {
             // The switch order is checked in the service's run as in the plain one; a single
             // sample with two relays on is planted again.
             const std::int64_t on = first_ms(r, 3, relay_on, ms_of(r.console, "started start"));
             set_line(r, 2, relay_on, on, on);
         },
         "started: switch \\d+ \\(digitalWrite " + pin(3) + " 0 at \\d+ ms\\): two relays on"},
        {"the relays still for the run's last 3 s", "service",
         [](Record &r) {
             // The journal announces switches to the end while the samples show none for 3 s.
             const std::int64_t kill = ms_of(r.console, "started kill");
             freeze(r, kill - 3000, kill);
         },
         "started: \\d+ on-lines but \\d+ relays seen switching on"},
        {"stopped while relay 3 is off", "service",
         [](Record &r) {
             // Covers the moment of the stop from both sides, 300 ms before and 100 ms after, so
             // no sample near it shows relay 3 on.
             const std::int64_t kill = ms_of(r.console, "started kill");
             set_line(r, 3, relay_off, kill - 300, kill + 100);
         },
         "started: relays on at `systemctl stop relay-demo`: .*, not relay 3 alone"},
        {"relay 3 left on after the stop", "service",
         [](Record &r) {
             // Lasts until the next run starts, so the switch-off never takes effect in the time
             // watched.
             set_line(r, 3, relay_on, ms_of(r.console, "started kill"),
                      ms_of(r.console, "restarted start"));
         },
         "started: after `systemctl stop relay-demo` the relays never all off"},
        {"relay 3 let go at low, no switch-off after the stop", "service",
         [](Record &r) {
             // An input that reads low still switches the board's relay on. The line was released,
             // but nothing has set it high first.
             set_line(r, 3, Line_state{0, 0}, ms_of(r.console, "started kill"),
                      ms_of(r.console, "restarted start"));
         },
         "started: after `systemctl stop relay-demo` the switch-off left GPIO" + gpio(3) +
             " input low, not input high"},
        {"relay 1 on again after the switch-off", "service",
         [](Record &r) {
             // Three seconds after the stop the relays are off already, so this is a new on-switch
             // and not a slow switch-off.
             const std::int64_t kill = ms_of(r.console, "started kill");
             set_line(r, 1, relay_on, kill + 3000, kill + 3100);
         },
         "started: after `systemctl stop relay-demo` the relays went .* at \\+\\d+ ms"},
        {"the service started again before the stop's watch ended", "service",
         [](Record &r) {
             // Shortens the watch to 3 s by giving the next phase's start line an earlier time.
             retime(r.console, "restarted start", ms_of(r.console, "started kill") + 3000);
         },
         "started: the stop watched for only \\d+ ms"},
        {"systemctl stop failed", "service",
         [](Record &r) { replace(r.console, "started status 0", "started status 1"); },
         "started: `systemctl stop relay-demo` exited 1"},
        {"the service failed after the stop", "service",
         [](Record &r) { replace(r.console, "started active inactive", "started active failed"); },
         "started: systemctl says disabled, failed, Result=success; expected disabled, inactive, "
         "Result=success"},
        {"the kill not seen by systemd", "service",
         [](Record &r) {
             // After a kill systemd has to report the signal as the unit's result. A success would
             // mean that the kill was not noticed.
             replace(r.console, "restarted show Result=signal", "restarted show Result=success");
         },
         "restarted: systemctl says disabled, failed, Result=success; expected disabled, failed, "
         "Result=signal"},
        {"relay 3 left on after the kill", "service",
         [](Record &r) {
             // The switch-off has to work after a kill as well as after a stop, so the same fault
             // is planted in both phases.
             set_line(r, 3, relay_on, ms_of(r.console, "restarted kill"),
                      ms_of(r.console, "restarted stop"));
         },
         "restarted: after `systemctl kill -s KILL relay-demo` the relays never all off"},
        {"the kill run incomplete", "service", [](Record &r) { drop(r.console, "restarted stop"); },
         "restarted: the console has no complete run"},
    };
}

// The service's edges after the restart's kill (service-guest.sh): starts
// that must fail, the switch-off that fails, the run by hand and the starts
// after them, on Debian's kernel ("service") and on one that keeps released
// lines ("service-enabled-persist-gpio-outputs"); and the set-up's gpio
// group and chips.
std::vector<Planted_fault> edge_faults()
{
    // Most of these starts are meant to fail, so a fault here is often a success where the checker
    // expects a refusal, or a refusal without its reason in the journal.
    return {
        {"the held line not named by the switch-off", "service",
         [](Record &r) {
             // The journal is a base64 text over one or more lines, so it is decoded, changed and
             // put back after a line that stays.
             rewrite(r.console, "heldone why", "heldone show ExecMainStatus",
                     [](const std::string &journal) {
                         // The message keeps its place but loses the name of the line, which the
                         // checker looks for with relay 3's number.
                         return std::regex_replace(journal, std::regex("GPIO\\d+ not switched off"),
                                                   "a line not switched off");
                     });
         },
         "heldone: the journal has no line with \"relays-off: GPIO" + gpio(3) +
             " not switched off: \\\"gpioset\\\" holds it\""},
        {"the switch-off by hand not naming the holder's process", "service",
         [](Record &r) {
             // The account of the run by hand is to give the holder's process number, so it is
             // that part which is replaced here.
             rewrite(r.console, "heldone asroot", "heldone stop", [](const std::string &account) {
                 return std::regex_replace(account, std::regex("process \\d+"),
                                           "a program of another user");
             });
         },
         "heldone: by hand, relays-off says no \"relays-off: GPIO" + gpio(3) +
             " not switched off: \\\"gpioset\\\" holds it, process \\d+: \""},
        {"the switch-off's account twice in a failed start", "service",
         [](Record &r) {
             rewrite(r.console, "heldone why", "heldone show ExecMainStatus",
                     [](const std::string &journal) {
                         // The first of the switch-off's lines in the journal.
                         const std::size_t line = journal.find("relays-off: ");
                         // From there up to and including the newline, so that the copy added at
                         // the end is a whole line of its own.
                         const std::string account =
                             journal.substr(line, journal.find('\n', line) + 1 - line);
                         return journal + account;
                     });
         },
         "heldone: 2 lines of relays-off in the journal, not one"},
        {"a relay on after the start that a held line failed", "service",
         [](Record &r) {
             // Starts 100 ms after the failed start's exit and lasts 200 ms, all of it in the time
             // when every relay should be off.
             const std::int64_t exit = ms_of(r.console, "heldone exit");
             set_line(r, 2, relay_on, exit + 100, exit + 300);
         },
         "heldone: relays 2 on at \\+\\d+ ms after the failed start's exit"},
        {"the other relays never on before the start with a held line",
         "service-enabled-persist-gpio-outputs",
         [](Record &r) {
             // Relay 3 is left out because its line is the one held by gpioset. The other three
             // are on before the start in the recording, which is what shows that the switch-off
             // did something.
             for (int channel : {1, 2, 4}) {
                 set_line(r, channel, relay_off, ms_of(r.console, "heldone begin"),
                          ms_of(r.console, "heldone exit"));
             }
         },
         "heldone: the other relays never on before the start"},
        {"the install changed the gpio group's gid", "service",
         [](Record &r) { replace(r.console, "group before 992", "group before 991"); },
         "group: the install changed the gpio group's gid 991 to 992"},
        {"a GPIO chip not the gpio group's after the start", "service",
         [](Record &r) {
             // The chip's group and mode are looked at again after the start, apart from the check
             // after the install.
             replace(r.console, "started chip crw-rw---- gpio /dev/gpiochip0",
                     "started chip crw------- root /dev/gpiochip0");
         },
         "started: the rule left \"crw------- root /dev/gpiochip0\", not crw-rw---- gpio"},
        {"the start beside the run by hand without its start line", "service",
         [](Record &r) { drop(r.console, "held begin"); }, "held: the console has no start line"},
        {"a start without the gpio group succeeding", "service",
         [](Record &r) { replace(r.console, "groupgone exit 1", "groupgone exit 0"); },
         "groupgone: `systemctl start relay-demo` exited 0, expected a failure"},
        {"the gpio group not made again", "service",
         [](Record &r) { drop(r.console, "groupgone gid"); },
         "groupgone: systemd-sysusers made no gpio group"},
        {"the unit not failed after a refused start", "service",
         [](Record &r) {
             // A refused start has to leave the unit failed. An inactive one would look like an
             // ordinary stop.
             replace(r.console, "chipsdenied active failed", "chipsdenied active inactive");
         },
         "chipsdenied: systemctl says disabled, inactive, Result=exit-code; expected disabled, "
         "failed, Result=exit-code"},
        {"no reason in the journal for a refused start", "service",
         [](Record &r) { drop(r.console, "chipsdenied why"); },
         "chipsdenied: the journal has no line with \"relays-off: cannot open /dev/gpiochip0: \""},
        {"a relay line changed in a start without the chips", "service",
         [](Record &r) {
             // Without access to the chips neither the program nor the switch-off can change a
             // line, so any change is a fault, even to a level that means off.
             const std::int64_t begin = ms_of(r.console, "chipsdenied begin");
             set_line(r, 4, relay_off, begin + 1000, begin + 1100);
         },
         "chipsdenied: pins changed from .* to .* at \\d+ ms"},
        {"the program's line in a refused start's journal", "service",
         [](Record &r) {
             // The recorded journal is dropped and a prepared one put in its place, as the
             // program's start line has to follow the refusal.
             drop(r.console, "offbroken why");
             // "relays-off: no GPIO chip has a line named GPIO99: gpioinfo lists the
             // lines\n-- 4-ch relay demo --\n"
             add_after(
                 r.console, "offbroken show ExecMainStatus",
                 "offbroken why "
                 "cmVsYXlzLW9mZjogbm8gR1BJTyBjaGlwIGhhcyBhIGxpbmUgbmFtZWQgR1BJTzk5OiBncGlvaW5m"
                 "byBsaXN0cyB0aGUgbGluZXMKLS0gNC1jaCByZWxheSBkZW1vIC0tCg==");
         },
         "offbroken: the program ran: its line \"-- 4-ch relay demo --\" in the journal"},
        {"a start beside the run by hand succeeding", "service",
         [](Record &r) { replace(r.console, "held exit 1", "held exit 0"); },
         "held: `systemctl start relay-demo` exited 0, expected a failure"},
        {"the unit not failed after the start beside the run by hand", "service",
         [](Record &r) { replace(r.console, "held active failed", "held active active"); },
         "held: systemctl says disabled, active, Result=exit-code; expected disabled, failed, "
         "Result=exit-code"},
        {"the held line not named in the journal", "service",
         [](Record &r) { drop(r.console, "held why"); },
         "held: the journal has no line with \"relays-off: GPIO" + gpio(1) +
             " not switched off: relay-demo holds it, a run by hand most likely\""},
        {"the run by hand as root", "service",
         [](Record &r) { replace(r.console, "held ids Uid:\t1000", "held ids Uid:\t0"); },
         "held: ran as root \\(Uid 0, 1000, 1000, 1000\\)"},
        {"the run by hand outside the gpio group", "service",
         [](Record &r) { replace(r.console, "held ids Groups:\t992 ", "held ids Groups:\t"); },
         "held: groups 1000 lack the gpio group 992"},
        {"gpioinfo not naming the run by hand", "service",
         [](Record &r) {
             // The recorded listing is replaced by one line in gpioinfo's form with another
             // consumer, for the line that relay 1 uses.
             drop(r.console, "held gpioinfo");
             add_after(r.console, "held ids Groups",
                       "held gpioinfo \tline  26:\t\"GPIO26\"\toutput consumer=\"other\"");
         },
         "held: gpioinfo names no consumer relay-demo for the held line: .*other"},
        {"relay 4 never on in the run by hand", "service",
         [](Record &r) {
             // The run by hand begins in the phase held and is killed in byhand, so the window
             // spans both.
             set_line(r, 4, relay_off, ms_of(r.console, "held begin"),
                      ms_of(r.console, "byhand kill"));
         },
         "held: relay 4 never on in the run by hand"},
        {"a GPIO chip not the gpio group's after a Debian install", "service",
         [](Record &r) {
             // Two edits: the group now counts as absent before the install, and the chip is not
             // the group's. The rule has to be judged in that case too.
             replace(r.console, "group before 992", "group before none");
             replace(r.console, "group chip crw-rw---- gpio /dev/gpiochip0",
                     "group chip crw------- root /dev/gpiochip0");
         },
         "group: the rule left \"crw------- root /dev/gpiochip0\", not crw-rw---- gpio"},
        {"two relays on together after the kill by hand", "service",
         [](Record &r) {
             // Both relays get the same 100 ms, since a single one on would be another fault with
             // another line.
             const std::int64_t kill = ms_of(r.console, "byhand kill");
             set_line(r, 1, relay_on, kill + 1000, kill + 1100);
             set_line(r, 2, relay_on, kill + 1000, kill + 1100);
         },
         "byhand: relays 1, 2 on together at \\d+ ms"},
        {"the run by hand killed while relay 3 is off", "service",
         [](Record &r) {
             // From relay 3's first on-switch to 300 ms after the kill, so it is never seen on in
             // this phase up to then, and the expected line names relay 2.
             const std::int64_t on = first_ms(r, 3, relay_on, ms_of(r.console, "byhand start"));
             set_line(r, 3, released_high, on, ms_of(r.console, "byhand kill") + 300);
         },
         "byhand: relays on at `kill -KILL`: 2, not relay 3 alone"},
        {"relay 3 left on after the kill by hand on a kernel that lets lines go", "service",
         [](Record &r) {
             // Ends 1 ms before the next phase begins, so that a sample taken at that phase's
             // start keeps its recorded state and only this phase is at fault.
             set_line(r, 3, relay_on, ms_of(r.console, "byhand kill"),
                      ms_of(r.console, "afterhand begin") - 1);
         },
         "byhand: after `kill -KILL` relays 3 on at \\+\\d+ ms, not none"},
        {"the start after the kill by hand failing", "service",
         [](Record &r) { replace(r.console, "afterhand exit 0", "afterhand exit 1"); },
         "afterhand: `systemctl start relay-demo` exited 1, expected 0"},
        {"the failed switch-off counted a success", "service",
         [](Record &r) {
             // The switch-off runs as a part of the unit, so its failure has to show in the unit's
             // result.
             replace(r.console, "offfails show Result=exit-code", "offfails show Result=success");
         },
         "offfails: systemctl says disabled, failed, Result=success; expected disabled, failed, "
         "Result=exit-code"},
        {"the failed switch-off's line not in the journal", "service",
         [](Record &r) {
             rewrite(r.console, "offfails journal", "offfails status",
                     [](const std::string &journal) {
                         // Cuts the journal at the last line of the switch-off, so some other line
                         // becomes the last.
                         return journal.substr(0, journal.rfind("relays-off: "));
                     });
         },
         "offfails: the journal's last line is .*, not the switch-off's failure"},
        {"a relay on in the start while the switch-off is broken", "service",
         [](Record &r) {
             // The start is refused because the switch-off cannot work, so no relay may come on,
             // not even for 100 ms.
             const std::int64_t begin = ms_of(r.console, "offbroken begin");
             set_line(r, 1, relay_on, begin + 1000, begin + 1100);
         },
         "offbroken: the relays went .* at \\d+ ms"},
        {"relay 1 never on in the start after the switch-off is mended", "service",
         [](Record &r) {
             // With relay 1 never on, the first switch seen is relay 2's. That is why the expected
             // line names switch 1 with the pin of relay 2.
             set_line(r, 1, released_high, ms_of(r.console, "mended begin"),
                      ms_of(r.console, "mended stop"));
         },
         "mended: switch 1 \\(digitalWrite " + pin(2) +
             " 0 at \\d+ ms\\): not the cycle's next switch"},
        {"relay 3 off after the failed switch-off on a kernel that keeps lines",
         "service-enabled-persist-gpio-outputs",
         [](Record &r) {
             // The switch-off failed and this kernel keeps the lines, so relay 3 should still be
             // on when the next start begins. Off is the fault here.
             set_line(r, 3, relay_off, ms_of(r.console, "offfails kill") + 1000,
                      ms_of(r.console, "offbroken begin"));
         },
         "offfails: after `systemctl stop relay-demo` relays none on at \\+\\d+ ms, not 3"},
        {"relay 3, left on, still on at relay 1's first on-switch",
         "service-enabled-persist-gpio-outputs",
         [](Record &r) {
             // The end of the window is itself changed, so the sample with relay 1's first
             // on-switch shows relay 3 on too.
             const std::int64_t begin = ms_of(r.console, "mended begin");
             set_line(r, 3, relay_on, begin, first_ms(r, 1, relay_on, begin));
         },
         "mended: relay 3 still on at relay 1's first on-switch, \\d+ ms"},
    };
}

// The second boot's, with the unit enabled, on a kernel that keeps released
// lines (mode "service-enabled-persist-gpio-outputs").
std::vector<Planted_fault> boot_faults()
{
    // Faults for the start that systemd makes at the second boot, and for the stop that follows
    // it.
    return {
        {"the unit not enabled for the second boot", "service-enabled-persist-gpio-outputs",
         [](Record &r) { replace(r.console, "boot enabled enabled", "boot enabled disabled"); },
         "boot: systemctl says disabled, active, Result=success; expected enabled, active, "
         "Result=success"},
        {"the relays off as inputs on a kernel that keeps them",
         "service-enabled-persist-gpio-outputs",
         [](Record &r) {
             // All four lines are off by their level, but as inputs. On this kernel the switch-off
             // has to leave them as outputs at high, so the function alone is wrong.
             const std::int64_t kill = ms_of(r.console, "booted kill");
             const std::int64_t next = ms_of(r.console, "restarted start");
             for (int channel = 1; channel <= 4; ++channel) {
                 set_line(r, channel, released_high, kill, next);
             }
         },
         "booted: after `systemctl stop relay-demo` the switch-off left GPIO" + gpio(1) +
             " input high, .*, not output high"},
    };
}

// The enabled service through a reinstall and an upgrade, stopped and running.
std::vector<Planted_fault> upgrade_faults()
{
    // One recording holds both upgrades, in the phases upgradestopped and upgraderunning, and all
    // the faults below change a copy of it.
    const std::string mode = "service-enabled-persist-gpio-outputs";
    return {
        {"relay 1 on after the stopped service's upgrade", mode,
         [](Record &r) {
             // A stopped service must stay stopped through its upgrade, so one second of a relay
             // on after it is a change of the pins.
             const std::int64_t upgraded = ms_of(r.console, "upgradestopped upgraded");
             set_line(r, 1, relay_on, upgraded + 500, upgraded + 1500);
         },
         "upgradestopped: pins changed from .* to GPIO" + gpio(1) + " output low"},
        {"the stopped service started by its upgrade", mode,
         [](Record &r) {
             replace(r.console, "upgradestopped active inactive", "upgradestopped active active");
         },
         "upgradestopped: systemctl says enabled, active, Result=success; expected enabled, "
         "inactive"},
        {"the stopped service watched too short after its upgrade", mode,
         [](Record &r) {
             // Here the line that ends the upgrade is moved, to 3 s before the next phase, which
             // shortens the watch from its beginning.
             retime(r.console, "upgradestopped upgraded",
                    ms_of(r.console, "upgraderunning start") - 3000);
         },
         "upgradestopped: watched for only \\d+ ms after the upgrade"},
        {"the upgrade failing", mode,
         [](Record &r) {
             // The apt line holds the package and its exit status, and only the status at its end
             // changes.
             replace(r.console, "upgradestopped apt relay-demo-up1.deb 0",
                     "upgradestopped apt relay-demo-up1.deb 100");
         },
         "upgradestopped: `apt-get install relay-demo-up1.deb` exited 100"},
        {"the running service not restarted by its upgrade", mode,
         [](Record &r) {
             // The process number after the upgrade is replaced by the one from before it, so both
             // are the same and the service looks as if it had never been restarted.
             drop(r.console, "upgraderunning after");
             add_after(r.console, "upgraderunning apt relay-demo-up2.deb",
                       "upgraderunning after " + value_of(r.console, "upgraderunning before"));
         },
         "upgraderunning: the service's main process \\d+ before the upgrade, \\d+ after it: not "
         "restarted"},
        {"the running service stopped by its upgrade", mode,
         [](Record &r) {
             // The unit was running before the upgrade, so it has to be active after it; inactive
             // means the upgrade stopped it for good.
             replace(r.console, "upgraderunning active active", "upgraderunning active inactive");
         },
         "upgraderunning: systemctl says enabled, inactive"},
        {"relay 3 never on again after the running service's upgrade", mode,
         [](Record &r) {
             // The line stays a driven output at high, so the service looks alive but never
             // reaches relay 3.
             set_line(r, 3, relay_off, ms_of(r.console, "upgraderunning after"),
                      ms_of(r.console, "restarted start"));
         },
         "upgraderunning: relay 3 never on after the upgrade"},
        {"relay 3 left on through the running service's restart", mode,
         [](Record &r) {
             // The phase's kill line marks the start of the upgrade.
             const std::int64_t upgrade = ms_of(r.console, "upgraderunning kill");
             const std::int64_t after = ms_of(r.console, "upgraderunning after");
             // Held on until relay 3's next own on-switch, so the old run's pause runs straight
             // into the new one and no sample shows all relays off.
             set_line(r, 3, relay_on, upgrade, first_ms(r, 3, relay_on, after));
         },
         "upgraderunning: no sample with every relay off between the upgrade's start and relay 3 "
         "on again"},
        {"two relays on after the running service's upgrade", mode,
         [](Record &r) {
             // Searched from the line that follows the upgrade, so the sample belongs to the
             // restarted service and not to the run before it.
             const std::int64_t on =
                 first_ms(r, 3, relay_on, ms_of(r.console, "upgraderunning after"));
             set_line(r, 1, relay_on, on, on);
         },
         "upgraderunning: relays 1, 3 on together at \\d+ ms"},
    };
}

// The kernel's trace of a gpio-sim phase (gpio-sim-guest.sh), one event a
// line, changed by `edit`.
void edit_trace(Record &record, const std::string &phase,
                const std::function<void(std::vector<std::string> &)> &edit)
{
    // The trace is base64 in the console like the journals. It goes back after the phase's stop
    // line, which the edit does not touch.
    rewrite(record.console, phase + " trace", phase + " stop", [&](const std::string &trace) {
        std::vector<std::string> lines = lines_of(trace);
        edit(lines);
        // join() puts newlines between the lines, so the last one gets its own here.
        return join(lines, "\n") + "\n";
    });
}

// The trace's number of relay `channel`'s line in `phase`.
std::string relay_gpio(const Record &record, const std::string &phase, int channel)
{
    // The phase's relay lines are in the order of the channels, so the third one is relay 3's.
    // These are the kernel's numbers in the trace and differ between the layouts, so they are read
    // from the console.
    std::istringstream lines(record.console);
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
        // The spaces on both sides keep "pi4b" from matching the lines of "pi4bhog".
        const std::string key = " RD " + phase + " relay ";
        const std::size_t at = line.find(key);
        // The count goes up only for a line that matches, as the second condition is not evaluated
        // otherwise.
        if (at != std::string::npos && ++seen == channel) {
            return line.substr(at + key.size());
        }
    }
    throw std::logic_error("the recorded console has no relay " + std::to_string(channel) + " in " +
                           phase);
}

// Where the first trace line holding `text` is, after the one holding `after`.
std::vector<std::string>::iterator
trace_line(std::vector<std::string> &lines, const std::string &text, const std::string &after = "")
{
    // With `after` the search begins at the line that holds it, that line included. If there is
    // none, it begins at the end, and the function throws.
    auto from = lines.begin();
    if (!after.empty()) {
        from = std::find_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(after) != std::string::npos;
        });
    }
    const auto found = std::find_if(from, lines.end(), [&](const std::string &line) {
        return line.find(text) != std::string::npos;
    });
    if (found == lines.end()) {
        throw std::logic_error("the recorded trace has no line with '" + text + "'");
    }
    // Valid until the vector changes, so callers use it at once to erase, change or insert.
    return found;
}

// A line written as `text` ("GPIO set LEVEL") just after the trace line
// holding `after`, at its time.
void insert_write(std::vector<std::string> &lines, const std::string &after,
                  const std::string &text)
{
    // The new event takes the time of the line it follows, which is the text up to the first
    // space, so the trace stays in order of time.
    const auto at = trace_line(lines, after);
    lines.insert(at + 1, at->substr(0, at->find(' ')) + " gpio_value " + text);
}

// The program and the switch-offs on the header's layouts, from the kernel's
// trace (gpio-sim-guest.sh).
std::vector<Planted_fault> gpio_sim_faults()
{
    // Faults for simulated chips laid out like the headers of several boards. A phase ending in
    // hog has relay 3's line held by another user, so the program must run on without it.
    return {
        {"relay 1 never off before relay 2 on", "gpio-sim",
         [](Record &r) {
             const std::string relay_1 = relay_gpio(r, "pi4b", 1);
             edit_trace(r, "pi4b", [&](std::vector<std::string> &lines) {
                 // The first write of 1 to this line is relay 1's first off-switch. The space
                 // before the number keeps it from matching the end of a longer one.
                 lines.erase(trace_line(lines, " " + relay_1 + " set 1"));
             });
         },
         "pi4b: switch 2 \\(digitalWrite " + pin(2) + " 0 at \\d+ ms\\): "},
        {"relay 2 on 200 ms short", "gpio-sim",
         [](Record &r) {
             const std::string relay_2 = relay_gpio(r, "pi5gpiochip4", 2);
             edit_trace(r, "pi5gpiochip4", [&](std::vector<std::string> &lines) {
                 const auto off = trace_line(lines, " " + relay_2 + " set 1");
                 // The trace's times are in microseconds, so this is 200 ms earlier. stoll() stops
                 // at the space, and the rest of the line is kept.
                 const std::int64_t us = std::stoll(*off) - 200000;
                 *off = std::to_string(us) + off->substr(off->find(' '));
             });
         },
         "pi5gpiochip4: pin " + pin(2) +
             " at \\d+ ms: switched off \\d+ ns after its on-switch, less than its pause"},
        {"a relay line written before the first on-switch", "gpio-sim",
         [](Record &r) {
             const std::string relay_2 = relay_gpio(r, "pi5gpiochip0", 2);
             edit_trace(r, "pi5gpiochip0", [&](std::vector<std::string> &lines) {
                 // The mark stands where the program starts, so this write comes before its first
                 // on-switch, which has to be the first write of all.
                 insert_write(lines, "mark program", relay_2 + " set 1");
             });
         },
         "pi5gpiochip0: switch 1 \\(digitalWrite " + pin(2) + " 1 at \\d+ ms\\): "},
        {"the program writing a line not a relay's", "gpio-sim",
         [](Record &r) {
             edit_trace(r, "pi5gpiochip11", [](std::vector<std::string> &lines) {
                 insert_write(lines, "mark program", "1 set 0");
             });
         },
         "pi5gpiochip11: the program wrote line 1, not a relay's line"},
        {"the header's name on another chip", "gpio-sim",
         [](Record &r) {
             // The link has to lead to the chip with the header's lines, which is not the same
             // number on all layouts; here it names another chip.
             replace(r.console, "pi5gpiochip4 header gpiochip4", "pi5gpiochip4 header gpiochip0");
         },
         "pi5gpiochip4: /dev/gpioheader is \"gpiochip0\", not gpiochip4 \\[pinctrl-rp1\\]"},
        {"the header's device unit not up", "gpio-sim",
         [](Record &r) {
             replace(r.console, "pi5gpiochip11 device active", "pi5gpiochip11 device inactive");
         },
         "pi5gpiochip11: dev-gpioheader.device is inactive, not active"},
        {"a chip not the gpio group's", "gpio-sim",
         [](Record &r) {
             replace(r.console, "pi4b chip crw-rw---- gpio /dev/gpiochip1",
                     "pi4b chip crw------- root /dev/gpiochip1");
         },
         "pi4b: the rule left \"crw------- root /dev/gpiochip1\", not crw-rw---- gpio"},
        {"the program not ended by SIGTERM", "gpio-sim",
         [](Record &r) { replace(r.console, "pi4b status 143", "pi4b status 0"); },
         "pi4b: the program exited 0, not 143 \\(killed by SIGTERM\\)"},
        {"the switch-off leaving a line", "gpio-sim",
         [](Record &r) {
             const std::string relay_4 = relay_gpio(r, "pi4b", 4);
             edit_trace(r, "pi4b", [&](std::vector<std::string> &lines) {
                 // Searched from the mark of the switch-off, because the program's own
                 // off-switches of the same line stand before it.
                 lines.erase(trace_line(lines, " " + relay_4 + " set 1", "mark relays-off"));
             });
         },
         "pi4b: relays-off did not set GPIO" + gpio(4) + " high"},
        {"README's switch-off setting another line", "gpio-sim",
         [](Record &r) {
             edit_trace(r, "pi5gpiochip0", [](std::vector<std::string> &lines) {
                 // The command given in the README is checked like the switch-off: it may set the
                 // relays' lines and no other.
                 insert_write(lines, "mark readme", "1 set 1");
             });
         },
         "pi5gpiochip0: readme set line 1 to 1"},
        {"README's switch-off failing", "gpio-sim",
         [](Record &r) { replace(r.console, "pi4b readmestatus 0", "pi4b readmestatus 1"); },
         "pi4b: readme exited 1: "},
        {"the hogged line written by the program", "gpio-sim",
         [](Record &r) {
             // Both numbers are read before the trace is changed, from the console's relay lines
             // of this phase.
             const std::string relay_3 = relay_gpio(r, "pi4bhog", 3);
             const std::string relay_2 = relay_gpio(r, "pi4bhog", 2);
             edit_trace(r, "pi4bhog", [&](std::vector<std::string> &lines) {
                 // Put after relay 2's off-switch, just where the cycle would switch relay 3 on,
                 // so the order is plausible and only the held line is wrong.
                 insert_write(lines, " " + relay_2 + " set 1", relay_3 + " set 0");
             });
         },
         "pi4bhog: the program's writes are not the cycle's without relay 3"},
        {"the hog not told on stderr", "gpio-sim",
         [](Record &r) { drop(r.console, "pi5gpiochip4hog err"); },
         "pi5gpiochip4hog: stderr is not one line saying it cannot take GPIO" + gpio(3) + ": "},
        {"the switch-off's account of the hog without its name", "gpio-sim",
         [](Record &r) {
             // The exit status and the number of lines stay right; only the name of the holder is
             // changed.
             rewrite(r.console, "pi5gpiochip11hog offerr", "pi5gpiochip11hog stop",
                     [](const std::string &account) {
                         return std::regex_replace(account, std::regex("relay-hog"), "gpioset");
                     });
         },
         "pi5gpiochip11hog: relays-off exited 1, not 1 with the one line "},
        {"the switch-off setting the hogged line", "gpio-sim",
         [](Record &r) {
             // The switch-off cannot set a line that another user holds, so a write to it after
             // the mark is a fault even at the level that means off.
             const std::string relay_3 = relay_gpio(r, "pi5gpiochip0hog", 3);
             edit_trace(r, "pi5gpiochip0hog", [&](std::vector<std::string> &lines) {
                 insert_write(lines, "mark relays-off", relay_3 + " set 1");
             });
         },
         "pi5gpiochip0hog: relays-off set GPIO" + gpio(3) + " to 1"},
    };
}

// The ground for the tests of planted faults: the unchanged recordings pass, so a failure in those
// comes from the fault.
TEST(Emulated_pi_check, PassesTheRecordedRunsWithTheirFigures)
{
    for (const char *mode : {"program", "program-persist-gpio-outputs", "service",
                             "service-enabled-persist-gpio-outputs", "gpio-sim"}) {
        const Outcome outcome = checked(mode, recorded(mode));
        EXPECT_EQ(outcome.status, 0) << mode << "\n" << outcome.out << outcome.err;
        // The whole report is compared, so a changed figure or wording shows up although the
        // status is still 0.
        EXPECT_EQ(outcome.out, fixture(mode + std::string(".report"))) << mode;
    }
}

// While the switch-off runs, gpioset drives each line high for a moment,
// also where the kernel lets released lines go, and it may do so after
// the others are inputs at high already: a relay off all the same.
TEST(Emulated_pi_check, TakesALineDrivenHighByTheSwitchOffAsOff)
{
    // The two ways a run of the service ends: by systemctl stop and by a kill.
    for (const char *stop : {"started", "restarted"}) {
        Record record = recorded("service");
        std::vector<Sample_line> samples = samples_of(record);
        const std::int64_t killed = ms_of(record.console, stop + std::string(" kill"));
        // The first sample, from the end of the run on, in which all four lines are inputs at
        // high.
        const auto switched_off =
            std::find_if(samples.begin(), samples.end(), [&](const Sample_line &sample) {
                return sample.ms >= killed &&
                       std::all_of(channels.begin(), channels.end(), [&](int channel) {
                           const Line_state state = sample.state(channel);
                           return state.function == released_high.function &&
                                  state.level == released_high.level;
                       });
            });
        // The sample after it is the one changed, so it has to exist. The assertion ends the test
        // before an iterator is used past the end.
        ASSERT_TRUE(switched_off != samples.end() && switched_off + 1 != samples.end()) << stop;
        (switched_off + 1)->set(4, relay_off);
        // Nothing reaches the record until the changed samples are written back into its text.
        write_samples(record, samples);
        const Outcome outcome = checked("service", record);
        EXPECT_EQ(outcome.status, 0) << stop << "\n" << outcome.out << outcome.err;
    }
}

// Adds nothing of its own: it gives the parameterised tests their type, and all the tables of
// faults below run through the same test.
class Emulated_pi_check_fault : public testing::TestWithParam<Planted_fault> {};

// The check of a copy of the fault's recorded run, with the fault planted: it
// exits with `status` and writes, to the outcome's `stream`, a line that
// starts with `line_start` and then the fault's line.
void expect_named(const Planted_fault &fault, int status, std::string Outcome::*stream,
                  const std::string &line_start)
{
    // A fresh copy for each fault, so the order of the tests does not matter.
    Record record = recorded(fault.mode);
    fault.plant(record);
    const Outcome outcome = checked(fault.mode, record);
    // Checked apart from the text, as a right line with a wrong status would still mislead a
    // script.
    EXPECT_EQ(outcome.status, status) << outcome.out << outcome.err;
    // The line may stand anywhere in the stream, since one fault can lead to more than one
    // message. A failure here prints the pattern and the whole stream.
    EXPECT_TRUE(std::regex_search(outcome.*stream, std::regex(line_start + fault.fail_line)))
        << "no line " << line_start << fault.fail_line << " in\n"
        << outcome.*stream;
}

TEST_P(Emulated_pi_check_fault, FailsWithItsLine)
{
    // The group in front accepts the very start of the output or a newline, so FAIL has to begin a
    // line.
    expect_named(GetParam(), 1, &Outcome::out, "(^|\\n)FAIL: ");
}

// The first argument becomes a part of the test's name. That keeps faults with the same name in
// two tables apart, such as "apt-get install failed" here and in Service.
INSTANTIATE_TEST_SUITE_P(Default, Emulated_pi_check_fault, testing::ValuesIn(default_faults()),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Stop, Emulated_pi_check_fault, testing::ValuesIn(stop_faults()),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Service, Emulated_pi_check_fault, testing::ValuesIn(service_faults()),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Boot, Emulated_pi_check_fault, testing::ValuesIn(boot_faults()),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Upgrade, Emulated_pi_check_fault, testing::ValuesIn(upgrade_faults()),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Edges, Emulated_pi_check_fault, testing::ValuesIn(edge_faults()),
                         test_name);
INSTANTIATE_TEST_SUITE_P(GpioSim, Emulated_pi_check_fault, testing::ValuesIn(gpio_sim_faults()),
                         test_name);

// A window a check judges with too few samples in it: the guest did not hold
// the state long enough, or the sampler stalled. The checker refuses it as a
// fault of the harness, and judges nothing of the program by it.
std::vector<Planted_fault> too_short_windows()
{
    // These faults take samples away or shorten a window. The program did nothing wrong in them,
    // so the expected text is a refusal and not a FAIL line.
    return {
        {"the next run started right after the member run ended", "program",
         [](Record &r) {
             const std::int64_t ended = ms_of(r.console, "member status");
             // Leaves a window of 10 ms, with room for one sample at most, which is why the
             // expected line takes 0 or 1.
             retime(r.console, "nogroup start", ended + 10);
         },
         "[01] samples between member's status line at \\d+ ms and nogroup's start at \\d+ ms"},
        {"no samples in the member run", "program",
         [](Record &r) {
             // Takes the samples of the whole run away, with its console lines left complete, so
             // there are announcements but nothing to hold them against.
             drop_samples(r, ms_of(r.console, "member start"), ms_of(r.console, "member kill"));
         },
         "0 samples between member's start at \\d+ ms and member's kill less 200 ms"},
        {"no samples after gpioset", "program",
         [](Record &r) {
             // The window after gpioset is judged by the lines' state alone, and without a sample
             // there is none.
             drop_samples(r, ms_of(r.console, "on status"), ms_of(r.console, "on stop"));
         },
         "0 samples between on's status line at \\d+ ms and on's stop line"},
        {"no samples after the stop", "program-persist-gpio-outputs",
         [](Record &r) {
             // Empties the time in which the lines are watched after the signal, up to and
             // including the next run's start.
             drop_samples(r, ms_of(r.console, "sigint kill"), ms_of(r.console, "sigterm start"));
         },
         "0 samples between sigint's kill line at \\d+ ms and sigterm's start"},
        {"no samples of a run from its program's start", "service",
         [](Record &r) {
             // The judged window begins at the program's start within the phase, which comes after
             // the phase's begin line, so dropping from there on empties it.
             drop_samples(r, ms_of(r.console, "mended begin"), ms_of(r.console, "mended kill"));
         },
         "0 samples between mended's program start at \\d+ ms and mended's kill line"},
        {"no samples after the kill by hand", "service",
         [](Record &r) {
             // Stops 1 ms short of the next phase, whose own first sample must remain so that only
             // this window is too short.
             drop_samples(r, ms_of(r.console, "byhand kill"),
                          ms_of(r.console, "afterhand begin") - 1);
         },
         "0 samples between byhand's kill line at \\d+ ms and the end of its watch"},
        {"the sampler stalled for 1.2 s in the member run", "program",
         [](Record &r) {
             const std::int64_t start = ms_of(r.console, "member start");
             // A hole of 1200 ms in the middle of the run. There are plenty of samples on both
             // sides, but in more than 500 ms without one a whole switch could go unseen.
             drop_samples(r, start + 3000, start + 4200);
         },
         "member's samples are up to 1\\d{3} ms apart, more than half a relay's 1000 ms on-time"},
        {"no samples in a refused start", "service",
         [](Record &r) {
             // The phase ends where the next one begins, so that line serves as the end of the
             // window.
             drop_samples(r, ms_of(r.console, "groupgone begin"),
                          ms_of(r.console, "chipsdenied begin"));
         },
         "0 samples between groupgone's start at \\d+ ms and groupgone's end"},
    };
}

// A class of its own because the same kind of parameter goes through a different test, with
// another status, stream and start of the line.
class Emulated_pi_check_too_short : public testing::TestWithParam<Planted_fault> {};

TEST_P(Emulated_pi_check_too_short, RefusesToJudgeIt)
{
    // The anchor demands that the refusal is the first thing on standard error. Status 2 keeps it
    // apart from a fault found in the program.
    expect_named(GetParam(), 2, &Outcome::err, "^emulated_pi_check: too short to judge: ");
}

INSTANTIATE_TEST_SUITE_P(Windows, Emulated_pi_check_too_short,
                         testing::ValuesIn(too_short_windows()), test_name);

TEST(Emulated_pi_check, RefusesBadArguments)
{
    // In turn: no arguments, an unknown mode, a library name without its version, one argument too
    // many, and files that cannot be read.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"quick", "samples", "console", soname},
        {"program", "samples", "console", "libgpiod"},
        {"program", "samples", "console", soname, "more"},
        {"program", "/nonexistent/samples", "/nonexistent/console", soname},
    };
    for (const std::vector<std::string> &args : refused) {
        const Outcome outcome = run_check(args);
        // 2 and not 1, so a caller can tell a wrong call from a run that failed its checks.
        EXPECT_EQ(outcome.status, 2) << ::testing::PrintToString(args) << "\n" << outcome.out;
        // The wording is left open; there just has to be a reason.
        EXPECT_NE(outcome.err, "") << ::testing::PrintToString(args);
    }
}

TEST(Emulated_pi_check, RefusesInputThatNoRunWrites)
{
    // Damage that a real run would not leave behind. The first two put a bad line before the good
    // samples, so the reader meets it at once.
    const std::vector<std::pair<std::string, std::function<void(Record &)>>> refused = {
        {"a sample that is not hex", [](Record &r) { r.samples.insert(0, "12 00zz0000 0 0 0\n"); }},
        {"a sample without its level", [](Record &r) { r.samples.insert(0, "12 0 0 0\n"); }},
        {"standard output that is not base64",
         [](Record &r) {
             // The first line of the output becomes a single digit, which is no whole group of
             // base64.
             replace(r.console, "member out " + value_of(r.console, "member out"), "member out C");
         }},
        {"a complete run without its kill line", [](Record &r) { drop(r.console, "member kill"); }},
    };
    for (const auto &[name, change] : refused) {
        Record record = recorded("program");
        // Each change gets its own copy of the recording, so the faults do not add up.
        change(record);
        const Outcome outcome = checked("program", record);
        EXPECT_EQ(outcome.status, 2) << name << "\n" << outcome.out << outcome.err;
        EXPECT_NE(outcome.err, "") << name;
    }
}

// A copy of the recorded cycle's folder, its emulated-pi.env replaced.
class Guest_runs_copy {
  public:
    explicit Guest_runs_copy(const std::string &guest_runs)
    {
        // mkdtemp() writes the final name over the X's in the string itself, so folder_ is the
        // real path from here on.
        if (mkdtemp(folder_.data()) == nullptr) {
            // The destructor does not run for an object whose constructor threw, and here there is
            // no folder to remove yet.
            throw std::runtime_error("mkdtemp failed");
        }
        // Copies the other files too, since the checker reads the whole cycle from the one folder
        // it is given.
        for (const auto &file : std::filesystem::directory_iterator(recorded_cycle_folder())) {
            std::filesystem::copy_file(file.path(), folder_ / file.path().filename());
        }
        // Replaces the copy made just before, so this has to come after the loop. The temporary
        // stream closes the file at the end of the statement.
        std::ofstream(folder_ + "/emulated-pi.env", std::ios::trunc) << guest_runs;
    }
    ~Guest_runs_copy() { std::filesystem::remove_all(folder_); }
    // The object owns the folder and removes it when destroyed; a copy would remove it a second
    // time, or too early.
    Guest_runs_copy(const Guest_runs_copy &) = delete;
    Guest_runs_copy &operator=(const Guest_runs_copy &) = delete;

    const std::string &folder() const { return folder_; }

  private:
    // Initialised before the constructor's body runs, which needs the X's in place for mkdtemp().
    std::string folder_ = (std::filesystem::temp_directory_path() / "guest-runs.XXXXXX").string();
};

TEST(Emulated_pi_check, RefusesGuestRunsItCannotCheckBy)
{
    // The recorded text is the base for all the changes, so each case differs from a file that
    // works in one fact.
    const std::string recorded_runs = fixture("expected/emulated-pi.env");
    // The table has channels 1 to 4, so 9 is a well-formed number without a relay. The second case
    // removes a whole line, newline included.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a channel the table lacks",
         std::regex_replace(recorded_runs, std::regex("STOPPED_CHANNEL=\\d+"),
                            "STOPPED_CHANNEL=9")},
        {"a fact missing", std::regex_replace(recorded_runs, std::regex("GPIO_GID=\\d+\n"), "")},
        {"a time that is no whole number",
         std::regex_replace(recorded_runs, std::regex("STOP_WATCH_MS=\\d+"), "STOP_WATCH_MS=4.5")},
    };
    for (const auto &[name, guest_runs] : refused) {
        // If the fixture no longer held the pattern, the replacement would change nothing and the
        // case would test a good file. This stops the test at that point.
        ASSERT_NE(guest_runs, recorded_runs) << name;
        // Has to live until the checker has ended, as its destructor removes the folder.
        const Guest_runs_copy copy(guest_runs);
        const Outcome outcome = checked("program-persist-gpio-outputs",
                                        recorded("program-persist-gpio-outputs"), copy.folder());
        EXPECT_EQ(outcome.status, 2) << name << "\n" << outcome.out << outcome.err;
        // The message has to name the file, so that a reader knows where the bad fact stands.
        EXPECT_NE(outcome.err.find("emulated-pi.env"), std::string::npos)
            << name << ": " << outcome.err;
    }
}

} // namespace
