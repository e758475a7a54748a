// The hardware backend (gpio/gpiod.cpp) on a fake of the kernel's GPIO calls:
// for what the kernel does at each step, the calls that reach the chips and
// lines, and the lines a user reads on standard error. The backend keeps its
// state for the life of the process, so every case runs in a child process
// of its own.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wiringPi.h>

#include "expected.h"
#include "fake_gpiod_api.h"

namespace {

// One of the program's calls into the backend.
struct Step {
    // Names the backend function that run_steps calls for the step: wiringPiSetup, pinMode or
    // digitalWrite.
    enum Call { setup, pin_mode, write } call;
    // A wiringPi pin number, as the backend's callers pass it, not the GPIO number in the line
    // names: pin 25 is the line GPIO26. A setup step leaves it 0 and run_steps does not read it.
    int pin;
    int value; // the mode, or the level
};

Step setup() { return {Step::setup, 0, 0}; }
// The mode defaults to 1, output, so a case spells out a mode just where it tests another one.
Step pin_mode(int pin, int mode = 1) { return {Step::pin_mode, pin, mode}; }
Step write(int pin, int value) { return {Step::write, pin, value}; }

// What the parent process learns of one child's run. A non-empty ending means the other fields may
// be incomplete, so a test checks it before the rest.
struct Backend_run {
    std::vector<int> setup_results;
    std::vector<std::string> calls;    // what reached the kernel
    std::vector<std::string> messages; // the lines on standard error
    std::string ending;                // how the child ended if not by exit 0
};

// Splits a temporary file into lines without their line feeds. An empty line is kept as an empty
// string, which run_backend relies on when a run has no set-up results.
std::vector<std::string> lines_of(std::FILE *file)
{
    std::vector<std::string> lines;
    // The child wrote through a descriptor inherited over fork, which shares its file offset with
    // this one. Without the rewind, reading would start where the child stopped writing and find
    // nothing.
    std::rewind(file);
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Text after the last line feed is marked, so a message that lacks its line feed differs from
    // the expected line: "abc" without one comes back as "abc (no line feed)".
    if (!line.empty()) {
        lines.push_back(line + " (no line feed)");
    }
    return lines;
}

// The child's side of run_backend. It redirects standard error and installs the fake kernel before
// the first step, then makes the calls in order and logs the results at the end. It must not
// return, or the child would go on running the parent's tests.
[[noreturn]] void run_steps(const Fake_kernel &kernel, const std::vector<Step> &steps,
                            std::FILE *log, std::FILE *err)
{
    // SIGALRM is not handled here, so its default action ends the child, and the parent reports
    // that as an ending by signal.
    alarm(10); // a backend that hangs fails its case instead of the suite
    // From here on, anything written to descriptor 2 lands in the temporary file that the parent
    // reads back as messages.
    dup2(fileno(err), STDERR_FILENO);
    fake_kernel() = kernel;
    std::string setup_results;
    for (const Step &step : steps) {
        switch (step.call) {
        case Step::setup:
            // Results are gathered on one line, separated by spaces: two successful set-ups give
            // "0 0 ".
            setup_results += std::to_string(wiringPiSetup()) + " ";
            break;
        case Step::pin_mode:
            pinMode(step.pin, step.value);
            break;
        case Step::write:
            digitalWrite(step.pin, step.value);
            break;
        }
    }
    // This line is written even when no step was a set-up, because run_backend takes the first
    // line as the results and all later ones as kernel calls.
    std::fprintf(log, "%s\n", setup_results.c_str());
    for (const std::string &call : fake_calls()) {
        std::fprintf(log, "%s\n", call.c_str());
    }
    // _exit does not flush stdio buffers, so without this the log would reach the parent empty or
    // cut short.
    std::fflush(log);
    // Skips the exit handlers and the buffers copied from the parent, which belong to the test
    // program and must not run or be written a second time.
    _exit(0);
}

// Runs the steps on the kernel in a child process.
Backend_run run_backend(const Fake_kernel &kernel, const std::vector<Step> &steps)
{
    // Both files are opened before the fork so that parent and child hold the same open files.
    // tmpfile removes them by itself once they are closed.
    std::FILE *log = std::tmpfile();
    std::FILE *err = std::tmpfile();
    if (log == nullptr || err == nullptr) {
        // The text becomes the run's ending, so the test stops at its check of ending instead of
        // comparing empty results.
        return {{}, {}, {}, "no temporary file"};
    }
    // Output still buffered at the fork would exist in both processes and could appear twice if
    // the child ended through exit. Flushing all streams first leaves nothing to copy.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        run_steps(kernel, steps, log, err);
    }
    int status = 0;
    Backend_run run;
    // A failed fork gives -1 and must not reach waitpid, where -1 would mean any child. The order
    // of the two conditions sees to that.
    if (child < 0 || waitpid(child, &status, 0) != child) {
        run.ending = "no child process";
    } else if (WIFSIGNALED(status)) {
        run.ending = "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        run.ending = "exited with " + std::to_string(WEXITSTATUS(status));
    }
    std::vector<std::string> logged = lines_of(log);
    // The log is written after the last step, so a child that died earlier leaves it empty, and
    // the results and calls stay empty too.
    if (!logged.empty()) {
        std::istringstream results(logged.front());
        // Extraction fails at the end of the line, which ends the loop: "0 0 " gives {0, 0} and an
        // empty line gives no results.
        for (int result = 0; results >> result;) {
            run.setup_results.push_back(result);
        }
        run.calls.assign(logged.begin() + 1, logged.end());
    }
    // Read even after a crash, since the tests print these lines when the ending is not the
    // expected one.
    run.messages = lines_of(err);
    std::fclose(log);
    std::fclose(err);
    return run;
}

// The header's lines as a Pi 4's device tree names them.
const std::vector<std::string> header_lines = {
    "ID_SDA",    "ID_SCL",    "SDA1",     "SCL1",     "GPIO_GCLK", "GPIO5",  "GPIO6",
    "SPI_CE1_N", "SPI_CE0_N", "SPI_MISO", "SPI_MOSI", "SPI_SCLK",  "GPIO12", "GPIO13",
    "TXD1",      "RXD1",      "GPIO16",   "GPIO17",   "GPIO18",    "GPIO19", "GPIO20",
    "GPIO21",    "GPIO22",    "GPIO23",   "GPIO24",   "GPIO25",    "GPIO26", "GPIO27"};
// The lines of a Pi 4's firmware GPIO expander, which is no header.
const std::vector<std::string> expander_lines = {"BT_ON",        "WL_ON",         "PWR_LED_OFF",
                                                 "GLOBAL_RESET", "VDD_SD_IO_SEL", "CAM_GPIO",
                                                 "SD_PWR_ON",    "SD_OC_N"};
// A PC's GPIO chip: lines without names.
const std::vector<std::string> unnamed_lines = {"", "", "", ""};

const Fake_kernel pi4 = {{{"/dev/gpiochip0", header_lines}, {"/dev/gpiochip1", expander_lines}},
                         {}};

// Changes a copy, so that the shared pi4 stays free of failures for the other cases. Each failure
// gives the start of a call, the numbers of the calls that fail and the errno: {"set_level", 1, 4,
// EIO} fails the first four set_level calls, counted over all lines together.
Fake_kernel pi4_failing(const std::vector<Fake_failure> &failures)
{
    Fake_kernel kernel = pi4;
    kernel.failures = failures;
    return kernel;
}

// The calls of a set-up that finds the header on the first chip. There is no close, because the
// lines are requested from this chip later.
const std::vector<std::string> header_found = {"open /dev/gpiochip0",
                                               "has_line /dev/gpiochip0 GPIO26"};

std::vector<std::string> header_found_then(const std::vector<std::string> &calls)
{
    std::vector<std::string> all = header_found;
    all.insert(all.end(), calls.begin(), calls.end());
    return all;
}

const std::string no_header =
    "relay-demo: no GPIO header: no /dev/gpiochip* has a line named GPIO26: run it on a "
    "Raspberry Pi, or build with -DRELAY_DEMO_GPIO=sim for a simulated board";
// Both causes of a refused device: the user's groups and the device's mode.
std::string gpio_group(const std::string &device)
{
    return "the user must be in the gpio group (sudo usermod -aG gpio $USER, then log in again), "
           "and " +
           device + " must be open to that group (ls -l " + device + " shows crw-rw---- root gpio)";
}
const std::string list_chips = "gpiodetect and gpioinfo list the GPIO chips and lines";

// One row of the table: the kernel and the steps go in, and the last three fields are what must
// come out, compared one by one with the same fields of Backend_run.
struct Backend_case {
    const char *name;
    Fake_kernel kernel;
    std::vector<Step> steps;
    std::vector<int> setup_results;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a parameter of this type would
// be printed as raw bytes.
void PrintTo(const Backend_case &c, std::ostream *out) { *out << c.name; }

// Three rules are easiest to see in the later rows. A line becomes an output with its first
// successful write: in FirstWriteFails, make_output with 0 fails, so the write of 1 tries
// make_output again and the third write uses set_level. A failing line is reported once: in
// WritesFailForAWhile, GPIO26 fails three times and GPIO19 once, yet each has one message. A level
// other than 0 counts as high: 7, -1 and INT_MIN all reach the kernel as 1.
const Backend_case backend_cases[] = {
    {"NoGpioChip", {}, {setup(), pin_mode(25), write(25, 0)}, {-1}, {}, {no_header}},
    {"NoChipWithTheHeadersLines",
     {{{"/dev/gpiochip0", unnamed_lines}, {"/dev/gpiochip1", expander_lines}}, {}},
     {setup(), pin_mode(25), write(25, 0)},
     {-1},
     {"open /dev/gpiochip0", "has_line /dev/gpiochip0 GPIO26", "close /dev/gpiochip0",
      "open /dev/gpiochip1", "has_line /dev/gpiochip1 GPIO26", "close /dev/gpiochip1"},
     {no_header}},
    {"HeaderOnALaterChip",
     {{{"/dev/gpiochip0", expander_lines},
       {"/dev/gpiochip4", header_lines},
       {"/dev/gpiochip5", unnamed_lines}},
      {}},
     {setup(), setup(), pin_mode(25), write(25, 0)},
     {0, 0},
     {"open /dev/gpiochip0", "has_line /dev/gpiochip0 GPIO26", "close /dev/gpiochip0",
      "open /dev/gpiochip4", "has_line /dev/gpiochip4 GPIO26",
      "request_as_is /dev/gpiochip4 GPIO26 relay-demo", "make_output GPIO26 0"},
     {}},
    {"ChipNotOpenedOutsideTheGpioGroup",
     pi4_failing({{"open", 1, 2, EACCES}}),
     {setup(), pin_mode(25), write(25, 0)},
     {-1},
     {"open /dev/gpiochip0", "open /dev/gpiochip1"},
     {"relay-demo: cannot open /dev/gpiochip0: Permission denied: " +
      gpio_group("/dev/gpiochip0")}},
    {"FirstUnopenedChipReported",
     {{{"/dev/gpiochip0", expander_lines}, {"/dev/gpiochip1", expander_lines}},
      {{"open /dev/gpiochip0", 1, 1, EPERM}, {"open /dev/gpiochip1", 1, 1, EIO}}},
     {setup()},
     {-1},
     {"open /dev/gpiochip0", "open /dev/gpiochip1"},
     {"relay-demo: cannot open /dev/gpiochip0: Operation not permitted: " +
      gpio_group("/dev/gpiochip0")}},
    {"ChipNotOpenedForAnotherReason",
     pi4_failing({{"open", 1, 2, ENXIO}}),
     {setup()},
     {-1},
     {"open /dev/gpiochip0", "open /dev/gpiochip1"},
     {"relay-demo: cannot open /dev/gpiochip0: No such device or address: " + list_chips}},
    {"UnopenedChipBeforeTheHeader",
     {{{"/dev/gpiochip0", expander_lines}, {"/dev/gpiochip1", header_lines}},
      {{"open /dev/gpiochip0", 1, 1, EACCES}}},
     {setup(), pin_mode(25), write(25, 0)},
     {0},
     {"open /dev/gpiochip0", "open /dev/gpiochip1", "has_line /dev/gpiochip1 GPIO26",
      "request_as_is /dev/gpiochip1 GPIO26 relay-demo", "make_output GPIO26 0"},
     {}},
    {"BusyLine",
     pi4_failing({{"request_as_is /dev/gpiochip0 GPIO26", 1, 1, EBUSY}}),
     {setup(), pin_mode(25), pin_mode(24), write(25, 0), write(24, 0), write(25, 1)},
     {0},
     header_found_then({"request_as_is /dev/gpiochip0 GPIO26 relay-demo",
                        "request_as_is /dev/gpiochip0 GPIO19 relay-demo", "make_output GPIO19 0"}),
     {"relay-demo: cannot take GPIO26 (wiringPi pin 25) on /dev/gpiochip0: Device or resource "
      "busy: another program holds the line: gpioinfo names it"}},
    {"WritesFailForAWhile",
     pi4_failing({{"set_level", 1, 4, EIO}}),
     {setup(), pin_mode(25), pin_mode(24),                     //
      write(25, 0), write(25, 1), write(24, 0), write(24, 1),  // pass 1
      write(25, 0), write(25, 1), write(24, 0), write(24, 1),  // pass 2
      write(25, 0), write(25, 1), write(24, 0), write(24, 1)}, // pass 3
     {0},
     header_found_then({"request_as_is /dev/gpiochip0 GPIO26 relay-demo",
                        "request_as_is /dev/gpiochip0 GPIO19 relay-demo", //
                        "make_output GPIO26 0", "set_level GPIO26 1",     // pass 1: 1st failure
                        "make_output GPIO19 0", "set_level GPIO19 1",     // 2nd
                        "set_level GPIO26 0", "set_level GPIO26 1",       // pass 2: 3rd, 4th
                        "set_level GPIO19 0", "set_level GPIO19 1",       // working again
                        "set_level GPIO26 0", "set_level GPIO26 1",       // pass 3
                        "set_level GPIO19 0", "set_level GPIO19 1"}),
     {"relay-demo: cannot drive GPIO26 (wiringPi pin 25) high: Input/output error: " + list_chips,
      "relay-demo: cannot drive GPIO19 (wiringPi pin 24) high: Input/output error: " + list_chips}},
    {"FirstWriteFails",
     pi4_failing({{"make_output GPIO26", 1, 1, EIO}}),
     {setup(), pin_mode(25), write(25, 0), write(25, 1), write(25, 0)},
     {0},
     header_found_then({"request_as_is /dev/gpiochip0 GPIO26 relay-demo", "make_output GPIO26 0",
                        "make_output GPIO26 1", "set_level GPIO26 0"}),
     {"relay-demo: cannot drive GPIO26 (wiringPi pin 25) low: Input/output error: " + list_chips}},
    {"RepeatedCallsAndLevelsOtherThanZero",
     pi4,
     {setup(), setup(), pin_mode(25), pin_mode(25), write(25, 7), write(25, 0), write(25, -1),
      write(25, INT_MIN)},
     {0, 0},
     header_found_then({"request_as_is /dev/gpiochip0 GPIO26 relay-demo", "make_output GPIO26 1",
                        "set_level GPIO26 0", "set_level GPIO26 1", "set_level GPIO26 1"}),
     {}},
    {"PinsOffTheHeaderAndOtherModesLeftAlone",
     pi4,
     {setup(),                                                                //
      pin_mode(17),    pin_mode(18),    pin_mode(19),      pin_mode(20),      // not on the header
      pin_mode(-1),    pin_mode(32),    pin_mode(INT_MIN), pin_mode(INT_MAX), // not wiringPi pins
      pin_mode(25, 0), pin_mode(24, 2), pin_mode(23, -1),                     // not output mode
      write(17, 0),    write(18, 1),    write(19, 0),      write(20, 1),      //
      write(-1, 0),    write(32, 0),    write(INT_MIN, 0), write(INT_MAX, 1), //
      write(25, 0),    write(24, 0),    write(23, 0),      write(22, 0)},     // 22: no pinMode
     {0},
     header_found,
     {}},
};

class Gpiod_backend : public testing::TestWithParam<Backend_case> {};

// Runs one row in a child and compares all it left behind. The ending is asserted first, as a
// child that died has no complete log; the three expectations after it are independent, so one run
// shows all differences.
TEST_P(Gpiod_backend, ReachesTheLinesAndReportsAsTheKernelAnswers)
{
    const Backend_case &c = GetParam();
    const Backend_run run = run_backend(c.kernel, c.steps);
    ASSERT_EQ(run.ending, "") << "standard error:\n" << testing::PrintToString(run.messages);
    EXPECT_EQ(run.setup_results, c.setup_results);
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.messages, c.messages);
}

// GoogleTest takes these as parts of test names, so the names in the table must be unique and made
// of letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<Backend_case> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kernel, Gpiod_backend, testing::ValuesIn(backend_cases), case_name);

// Builds the steps and the expected calls side by side from the relay table, so that a change of
// the wiring there needs no change here.
TEST(Gpiod_backend_cycle, TakesTheRelayLinesAsTheyAreThenSetsDirectionAndLevelInOneCall)
{
    const std::vector<expected::Relay> &relay_table = expected::relays();
    // With an empty table the loops below would add nothing, and the test would pass without
    // touching a relay.
    ASSERT_FALSE(relay_table.empty());
    // The kernel knows a line by its GPIO number while the steps use the wiringPi pin, so the
    // expected calls need this translation.
    const auto line = [](const expected::Relay &relay) {
        return "GPIO" + std::to_string(relay.bcm_gpio);
    };

    std::vector<Step> steps = {setup()};
    std::vector<std::string> calls = header_found;
    for (const expected::Relay &relay : relay_table) {
        // All lines are requested before the first write, and pinMode by itself expects a request
        // but no make_output.
        steps.push_back(pin_mode(relay.pin));
        calls.push_back("request_as_is /dev/gpiochip0 " + line(relay) + " relay-demo");
    }
    // Two passes: the first write of each line makes it an output with its level.
    for (const char *first_write : {"make_output ", "set_level "}) {
        for (const expected::Relay &relay : relay_table) {
            // For a relay on GPIO26 the first pass expects "make_output GPIO26 0" and "set_level
            // GPIO26 1", the second "set_level GPIO26 0" and "set_level GPIO26 1". The space at
            // the end of first_write separates the call from the line name.
            steps.insert(steps.end(), {write(relay.pin, 0), write(relay.pin, 1)});
            calls.insert(calls.end(),
                         {first_write + line(relay) + " 0", "set_level " + line(relay) + " 1"});
        }
    }
    const Backend_run run = run_backend(pi4, steps);
    ASSERT_EQ(run.ending, "") << "standard error:\n" << testing::PrintToString(run.messages);
    EXPECT_EQ(run.setup_results, std::vector<int>{0});
    EXPECT_EQ(run.calls, calls);
    EXPECT_EQ(run.messages, std::vector<std::string>{});
}

} // namespace
