// Simulated relay board: stands in for the GPIO header on a machine that has
// none, and shows the four relays on standard error whenever one is written.
// The board's inputs 1 to 4 are wired to the first four pins the program
// makes outputs, in that order, so the program's pin table is the wiring.

#include <algorithm>
#include <array>
#include <cstdio>

#include "wiringPi.h"

namespace {

struct Relay_input {
    bool wired = false; // to a pin the program made an output
    int pin = 0;
    bool low = false; // a low input switches the relay on
};

std::array<Relay_input, 4> relay_inputs;

Relay_input *relay_input_on(int pin)
{
    auto *const input = std::find_if(relay_inputs.begin(), relay_inputs.end(),
                                     [&](const Relay_input &i) { return i.wired && i.pin == pin; });
    return input != relay_inputs.end() ? input : nullptr;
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
    if (mode != 1 || relay_input_on(pin) != nullptr) {
        return;
    }
    auto *const free_input = std::find_if(relay_inputs.begin(), relay_inputs.end(),
                                          [](const Relay_input &i) { return !i.wired; });
    if (free_input != relay_inputs.end()) {
        free_input->wired = true;
        free_input->pin = pin;
    }
}

extern "C" void digitalWrite(int pin, int value)
{
    Relay_input *input = relay_input_on(pin);
    if (input == nullptr) {
        return;
    }
    input->low = value == 0;
    show_relays();
}
