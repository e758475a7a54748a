// The simulated relay board: what it shows and how long it pauses.

#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <wiringPi.h>

#include "demo_run.h"
#include "expected.h"

namespace {

// Runs `action` with standard error caught in a temporary file.
template <typename Action> std::string stderr_of(Action action)
{
    std::FILE *caught = std::tmpfile();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(caught), STDERR_FILENO);
    action();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(caught);
    for (int c = std::fgetc(caught); c != EOF; c = std::fgetc(caught)) {
        text += static_cast<char>(c);
    }
    std::fclose(caught);
    return text;
}

// The board's state lives in the library for the life of the process, so the
// steps run in order in one test.
TEST(Simulated_board, ShowsTheFourRelaysAfterEachWriteToARelayOutput)
{
    EXPECT_NE(stderr_of([] { EXPECT_EQ(wiringPiSetup(), 0); }).find("simulated"),
              std::string::npos);

    // The relays of relays.tsv become the board's inputs 1 to 4; pin 7, a
    // fifth output, and pin 26, an input, are wired to none.
    auto pin = [](int channel) {
        return expected::relays().at(static_cast<std::size_t>(channel - 1)).pin;
    };
    EXPECT_EQ(stderr_of([&] { digitalWrite(pin(1), 0); }), "") << "relay 1 is not an output yet";
    EXPECT_EQ(stderr_of([&] {
                  for (const expected::Relay &relay : expected::relays()) {
                      pinMode(relay.pin, 1);
                  }
                  pinMode(7, 1);
                  pinMode(26, 0);
              }),
              "");

    const struct {
        int pin;
        int value;
        const char *shown;
    } steps[] = {
        {pin(1), 0, "relay board: [1 ON ] [2 off] [3 off] [4 off]\n"},
        {pin(4), 0, "relay board: [1 ON ] [2 off] [3 off] [4 ON ]\n"},
        {pin(1), 1, "relay board: [1 off] [2 off] [3 off] [4 ON ]\n"},
        {pin(2), 0, "relay board: [1 off] [2 ON ] [3 off] [4 ON ]\n"},
        {pin(4), 7, "relay board: [1 off] [2 ON ] [3 off] [4 off]\n"},
        {pin(3), 0, "relay board: [1 off] [2 ON ] [3 ON ] [4 off]\n"},
        {7, 0, ""},
        {26, 0, ""},
        {-1, 0, ""},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(stderr_of([&] { digitalWrite(step.pin, step.value); }), step.shown)
            << "pin " << step.pin << ", value " << step.value;
    }
}

// Exits 0 if the board's inputs follow the order in which pins other than the
// relays' become outputs, and a fifth output is wired to none.
[[noreturn]] void wire_other_pins()
{
    for (const int pin : {7, 0, 2, 3, 5}) {
        pinMode(pin, 1);
    }
    const std::string shown = stderr_of([] {
        digitalWrite(0, 0);
        digitalWrite(3, 0);
        digitalWrite(5, 0);
    });
    std::exit(shown == "relay board: [1 off] [2 ON ] [3 off] [4 off]\n"
                       "relay board: [1 off] [2 ON ] [3 off] [4 ON ]\n"
                  ? 0
                  : 1);
}

TEST(Simulated_board, WiresItsInputsToThePinsInTheOrderTheyBecomeOutputs)
{
    // A fresh process, whose board has no input wired yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wire_other_pins(), testing::ExitedWithCode(0), "");
}

volatile std::sig_atomic_t alarms = 0;

TEST(Simulated_board, DelayLastsItsWholeTimeWhenASignalArrives)
{
    struct sigaction on_alarm = {};
    on_alarm.sa_handler = [](int) { alarms = alarms + 1; };
    sigemptyset(&on_alarm.sa_mask);
    on_alarm.sa_flags = 0; // no SA_RESTART: the signal interrupts the sleep
    ASSERT_EQ(sigaction(SIGALRM, &on_alarm, nullptr), 0);
    itimerval every_100_ms{{0, 100000}, {0, 100000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_100_ms, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    delay(500);
    const auto slept = std::chrono::steady_clock::now() - start;

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    EXPECT_GE(alarms, 3) << "the signals did not arrive during the pause";
    EXPECT_GE(slept, std::chrono::milliseconds(500));
}

TEST(Simulated_board, ShippedDemoShowsRelayOneOnDuringItsFirstPause)
{
    const Demo_run run = run_into_first_pause(expected::output_to_pause(1).size());

    EXPECT_EQ(run.out, expected::output_to_pause(1));
    EXPECT_NE(run.err.find("simulated"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("relay board: [1 ON ] [2 off] [3 off] [4 off]\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.term_signal, SIGTERM);
}

} // namespace
