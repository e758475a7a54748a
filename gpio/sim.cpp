// Simulated relay board: stands in for the GPIO header on a machine that has
// none, and shows the four relays on standard error whenever one is written.

#include <array>
#include <cstdio>

#include "wiringPi.h"

namespace {

// wiringPi pins that the board's relay inputs 1 to 4 are wired to.
constexpr std::array<int, 4> relay_input_pins = {25, 24, 23, 22};

struct Relay_input {
    bool output = false;
    bool low = false; // a low input switches the relay on
};

std::array<Relay_input, 4> relay_inputs;

Relay_input *relay_input_on(int pin)
{
    for (std::size_t i = 0; i < relay_input_pins.size(); ++i) {
        if (relay_input_pins.at(i) == pin) {
            return &relay_inputs.at(i);
        }
    }
    return nullptr;
}

void show_relays()
{
    std::fputs("relay board:", stderr);
    for (std::size_t i = 0; i < relay_inputs.size(); ++i) {
        std::fprintf(stderr, " [%zu %s]", i + 1, relay_inputs.at(i).low ? "ON " : "off");
    }
    std::fputs("\n", stderr);
}

} // namespace

extern "C" int wiringPiSetup(void)
{
    std::fputs("relay-demo: no GPIO hardware in this build: the relay board is simulated "
               "on standard error\n",
               stderr);
    return 0;
}

extern "C" void pinMode(int pin, int mode)
{
    Relay_input *input = relay_input_on(pin);
    if (input != nullptr && mode == 1) {
        input->output = true;
    }
}

extern "C" void digitalWrite(int pin, int value)
{
    Relay_input *input = relay_input_on(pin);
    if (input == nullptr || !input->output) {
        return;
    }
    input->low = value == 0;
    show_relays();
}
