// relay-demo: switches the four relays of a relay board on the Raspberry Pi's
// GPIO header on for one second each, channel 1 to 4, for as long as it runs.

#include <array>
#include <cstddef>
#include <cstdio>

#include <wiringPi.h>

namespace {

// wiringPi pin numbers of relay channels 1 to 4.
constexpr std::array<int, 4> relay_pins = {25, 24, 23, 22};

// The board's relays switch on at a low level.
constexpr int relay_on = 0;
constexpr int relay_off = 1;

constexpr int pin_mode_output = 1;
constexpr unsigned int on_time_ms = 1000;

constexpr std::array<const char *, 4> on_messages = {"ch1 relay on\r", "ch2 relay on\r",
                                                     "ch3 relay on\r", "ch4 relay on\r"};
constexpr std::array<const char *, 4> off_messages = {"ch1 relay off\r", "ch2 relay off\r",
                                                      "ch3 relay off\r", "ch4 relay off\r"};

} // namespace

// Puts `level` on the pin of relay `channel` (1 to 4); other channels are ignored.
void relay_control(int channel, int level)
{
    if (channel < 1 || channel > static_cast<int>(relay_pins.size())) {
        return;
    }
    digitalWrite(relay_pins.at(static_cast<std::size_t>(channel - 1)), level);
}

int main()
{
    // A line must reach a log or a pipe before the switch it announces, and the
    // process only ends by being killed, so nothing may wait in a full buffer.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    std::puts("\r\n-- 4-ch relay demo --\r");
    std::puts("Raspberry Pi 4B\r");
    std::puts("Init gpio for wiringpi\r");
    if (wiringPiSetup() < 0) {
        std::puts("wiringPi lib init failed! \r");
    }

    // The pins only become outputs here; their first level comes from the cycle.
    for (const int pin : relay_pins) {
        pinMode(pin, pin_mode_output);
    }

    for (;;) {
        for (std::size_t index = 0; index < relay_pins.size(); ++index) {
            const int channel = static_cast<int>(index) + 1;
            std::puts(on_messages.at(index));
            relay_control(channel, relay_on);
            delay(on_time_ms);
            std::puts(off_messages.at(index));
            relay_control(channel, relay_off);
        }
    }
}
