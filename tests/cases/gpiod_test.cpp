// The hardware backend where there is no GPIO header (a PC, or an ARM build
// under user-mode emulation): the set-up fails with one line on standard
// error, and the program runs its cycle all the same.

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wiringPi.h>

#include "demo_run.h"
#include "expected.h"
#include "gpiod_api.h"

namespace {

// The layer's one message on a line of its own, and nothing else.
constexpr const char *one_message_line = "^relay-demo: [^\n]+\n$";

bool is_one_message_line(const std::string &text)
{
    return text.rfind("relay-demo: ", 0) == 0 && text.find('\n') == text.size() - 1;
}

class Without_header_chip : public testing::Test {
  protected:
    void SetUp() override
    {
        const std::vector<std::string> chips = gpiod_api::chip_paths();
        if (!chips.empty()) {
            // On a Pi this would take the lines and switch the relays.
            GTEST_SKIP() << "this machine has GPIO chips: " << chips.front();
        }
    }
};

TEST_F(Without_header_chip, ShippedDemoReportsTheFailureOnceAndRunsTheCycle)
{
    const Demo_run run = run_into_first_pause(expected::output_to_pause(1, true).size());

    EXPECT_EQ(run.out, expected::output_to_pause(1, true));
    EXPECT_TRUE(is_one_message_line(run.err)) << run.err;
    EXPECT_NE(run.err.find("/dev/gpiochip"), std::string::npos) << run.err;
    // NOLINTNEXTLINE(readability-implicit-bool-conversion): the conversion is GoogleTest's
    EXPECT_EQ(run.term_signal, SIGTERM) << "ended by itself or crashed, not by the test's kill";
}

// The relay pins, other header pins, a pin not on the header, and pins
// outside wiringPi's range.
std::vector<int> pins_of_every_kind()
{
    std::vector<int> pins;
    std::transform(expected::relays().begin(), expected::relays().end(), std::back_inserter(pins),
                   [](const expected::Relay &relay) { return relay.pin; });
    pins.insert(pins.end(), {0, 31, 17, 32, -1, INT_MIN, INT_MAX});
    return pins;
}

// Exits 0 if the set-up failed and all the pin calls after it returned.
[[noreturn]] void set_up_and_call_every_kind_of_pin()
{
    const int setup = wiringPiSetup();
    for (const int pin : pins_of_every_kind()) {
        pinMode(pin, 1);
        digitalWrite(pin, 0);
        digitalWrite(pin, 1);
    }
    std::exit(setup == -1 ? 0 : 1);
}

TEST_F(Without_header_chip, PinCallsAfterTheFailedSetupDoNothing)
{
    EXPECT_EXIT(set_up_and_call_every_kind_of_pin(), testing::ExitedWithCode(0), one_message_line);
}

TEST_F(Without_header_chip, DelayLastsItsWholeTimeAfterTheFailedSetup)
{
    ASSERT_EQ(wiringPiSetup(), -1);
    const auto start = std::chrono::steady_clock::now();
    delay(300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

} // namespace
