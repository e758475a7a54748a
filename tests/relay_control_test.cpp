// The channel-to-pin switch of relay-demo on its own, built from the
// program's own source with its entry point renamed.

#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include <wiringPi.h>

// The function under test. Its GPIO calls land in the definitions at the end of this file, which
// fill the two globals below for the tests to read.
void relay_control(int channel, int level);

namespace {

struct Gpio_write {
    int pin;
    int value;
    bool operator==(const Gpio_write &other) const
    {
        return pin == other.pin && value == other.value;
    }
};

// Global because the library's C functions have no parameter to carry a log; SetUp empties it
// before each test.
std::vector<Gpio_write> gpio_writes;
int other_gpio_calls = 0;

class Relay_control : public testing::Test {
  protected:
    void SetUp() override
    {
        gpio_writes.clear();
        other_gpio_calls = 0;
    }
};

TEST_F(Relay_control, WritesTheChannelsPinWithTheLevelUnchanged)
{
    // Levels other than 0 and 1 show that the value is neither clamped nor made a truth value:
    // channel 4 with -1 must give {22, -1}.
    const struct {
        int channel;
        int level;
        Gpio_write expected;
    } cases[] = {
        {1, 0, {25, 0}},
        {1, 1, {25, 1}},
        {2, 0, {24, 0}},
        {2, 1, {24, 1}},
        {3, 0, {23, 0}},
        {3, 1, {23, 1}},
        {4, 0, {22, 0}},
        {4, 1, {22, 1}},
        {1, 2, {25, 2}},
        {4, -1, {22, -1}},
        {2, INT_MAX, {24, INT_MAX}},
        {3, INT_MIN, {23, INT_MIN}},
    };
    for (const auto &c : cases) {
        // Emptied for each case, so comparing with a single write also catches a second one.
        gpio_writes.clear();
        relay_control(c.channel, c.level);
        EXPECT_EQ(gpio_writes, std::vector<Gpio_write>{c.expected})
            << "channel " << c.channel << ", level " << c.level;
    }
    EXPECT_EQ(other_gpio_calls, 0);
}

TEST_F(Relay_control, IgnoresChannelsOutsideOneToFour)
{
    // Takes in the neighbours 0 and 5, channel 1's pin number 25, and INT_MIN, where an unchecked
    // channel - 1 would overflow.
    for (const int channel : {0, 5, -1, 6, 25, 100, INT_MAX, INT_MIN, INT_MIN + 1}) {
        relay_control(channel, 0);
        relay_control(channel, 1);
    }
    EXPECT_TRUE(gpio_writes.empty());
    EXPECT_EQ(other_gpio_calls, 0);
}

} // namespace

// A GPIO library that only notes what it is asked.
extern "C" int wiringPiSetup(void)
{
    // Counted so that a test notices if switching a relay also calls this.
    ++other_gpio_calls;
    return 0;
}
extern "C" void pinMode(int /*pin*/, int /*mode*/) { ++other_gpio_calls; }
extern "C" void digitalWrite(int pin, int value) { gpio_writes.push_back({pin, value}); }
extern "C" void delay(unsigned int /*howLong*/) { ++other_gpio_calls; }
