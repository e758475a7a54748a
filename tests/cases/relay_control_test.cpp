// The channel-to-pin switch of relay-demo on its own, built from the
// program's own source with its entry point renamed.

#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include <wiringPi.h>

#include "expected.h"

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

// Each channel of relays.tsv, with on and off and levels the program never uses.
TEST_F(Relay_control, WritesTheChannelsPinWithTheLevelUnchanged)
{
    for (const expected::Relay &relay : expected::relays()) {
        for (const int level : {0, 1, 2, -1, INT_MAX, INT_MIN}) {
            gpio_writes.clear();
            relay_control(relay.channel, level);
            const std::vector<Gpio_write> written = {{relay.pin, level}};
            EXPECT_EQ(gpio_writes, written) << "channel " << relay.channel << ", level " << level;
        }
    }
    EXPECT_EQ(other_gpio_calls, 0);
}

TEST_F(Relay_control, IgnoresChannelsOutsideTheTable)
{
    const int relays = static_cast<int>(expected::relays().size());
    for (const int channel :
         {0, relays + 1, -1, relays + 2, 25, 100, INT_MAX, INT_MIN, INT_MIN + 1}) {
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
    ++other_gpio_calls;
    return 0;
}
extern "C" void pinMode(int /*pin*/, int /*mode*/) { ++other_gpio_calls; }
extern "C" void digitalWrite(int pin, int value) { gpio_writes.push_back({pin, value}); }
extern "C" void delay(unsigned int /*howLong*/) { ++other_gpio_calls; }
