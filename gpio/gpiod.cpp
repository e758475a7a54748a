// The hardware backend: wiringPi's calls on the 40-pin header of a Raspberry
// Pi, through the kernel's GPIO character device. A user in the gpio group
// needs no root for it. The lines stay taken until the process ends, at the
// levels last written, as the program never cleans up.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "gpiod_api.h"
#include "wiringPi.h"

namespace {

// What gpioinfo shows as the holder of the lines.
constexpr const char *consumer = "relay-demo";

// The header's chip is not always the same device (pinctrl-bcm2835,
// pinctrl-bcm2711, pinctrl-rp1, and the number changed between kernels), but
// every Pi's device tree names its lines after the BCM GPIO, and this one
// (header pin 37) in all of them.
constexpr const char *header_line_name = "GPIO26";

// BCM GPIO of wiringPi pins 0 to 31; -1 for 17 to 20, which are not on the
// 40-pin header.
constexpr std::array<int, 32> bcm_gpio_of_pin = {17, 18, 27, 22, 23, 24, 25, 4,  2,  3,  8,
                                                 7,  10, 9,  11, 14, 15, -1, -1, -1, -1, 5,
                                                 6,  13, 19, 26, 12, 16, 20, 21, 0,  1};

struct Pin {
    gpiod_api::Requested_line *line = nullptr; // taken by pinMode
    bool output = false;                       // given a level by digitalWrite
    bool failure_reported = false;             // a failed write was reported
};

gpiod_chip *header_chip = nullptr;
std::string header_chip_path;
std::array<Pin, bcm_gpio_of_pin.size()> pins;

// Every message is one line, so that a log shows it whole.
void report(const std::string &what_failed, int error, const std::string &device)
{
    std::string what_to_do = "gpiodetect and gpioinfo list the GPIO chips and lines";
    if (error == EACCES || error == EPERM) {
        // The kernel answers the same for a user outside the group and for a
        // device that is not open to the group.
        what_to_do = "the user must be in the gpio group (sudo usermod -aG gpio $USER, then log "
                     "in again), and " +
                     device + " must be open to that group (ls -l " + device +
                     " shows crw-rw---- root gpio)";
    } else if (error == EBUSY) {
        what_to_do = "another program holds the line: gpioinfo names it";
    }
    std::fprintf(stderr, "relay-demo: %s: %s: %s\n", what_failed.c_str(), std::strerror(error),
                 what_to_do.c_str());
}

std::string line_name(int pin)
{
    return "GPIO" + std::to_string(bcm_gpio_of_pin.at(static_cast<std::size_t>(pin)));
}

// How a message names a pin: by its line and by the number the program uses.
std::string describe(int pin)
{
    return line_name(pin) + " (wiringPi pin " + std::to_string(pin) + ")";
}

// The pin's state, if it is a header pin and the header was found.
Pin *header_pin(int pin)
{
    if (header_chip == nullptr || pin < 0 || pin >= static_cast<int>(pins.size()) ||
        bcm_gpio_of_pin.at(static_cast<std::size_t>(pin)) < 0) {
        return nullptr;
    }
    return &pins.at(static_cast<std::size_t>(pin));
}

} // namespace

extern "C" int wiringPiSetup(void)
{
    if (header_chip != nullptr) {
        return 0;
    }
    std::string unopened_path;
    int open_error = 0;
    for (const std::string &path : gpiod_api::chip_paths()) {
        gpiod_chip *chip = gpiod_api::open_chip(path.c_str());
        if (chip == nullptr) {
            if (open_error == 0) {
                unopened_path = path;
                open_error = errno;
            }
        } else if (gpiod_api::has_line(chip, header_line_name)) {
            header_chip = chip;
            header_chip_path = path;
            return 0;
        } else {
            gpiod_api::close_chip(chip);
        }
    }
    if (open_error != 0) {
        report("cannot open " + unopened_path, open_error, unopened_path);
    } else {
        std::fprintf(stderr,
                     "relay-demo: no GPIO header: no /dev/gpiochip* has a line named %s: run it "
                     "on a Raspberry Pi, or build with -DRELAY_DEMO_GPIO=sim for a simulated "
                     "board\n",
                     header_line_name);
    }
    return -1;
}

extern "C" void pinMode(int pin, int mode)
{
    Pin *header = header_pin(pin);
    if (header == nullptr || mode != 1 || header->line != nullptr) {
        return;
    }
    // Taken as it is: a plain output request would drive the line low at
    // once, and a low input switches a relay on before the program says so.
    header->line = gpiod_api::request_as_is(header_chip, line_name(pin).c_str(), consumer);
    if (header->line == nullptr) {
        report("cannot take " + describe(pin) + " on " + header_chip_path, errno, header_chip_path);
    }
}

extern "C" void digitalWrite(int pin, int value)
{
    Pin *header = header_pin(pin);
    if (header == nullptr || header->line == nullptr) {
        return;
    }
    const int level = value != 0 ? 1 : 0;
    // The first level and the output direction go to the line together, so it
    // never drives a level the program did not write.
    if (header->output ? gpiod_api::set_level(header->line, level)
                       : gpiod_api::make_output(header->line, level)) {
        header->output = true;
        return;
    }
    // One message, not one each time the cycle comes round; the writes go on,
    // so the relay follows again once the line works again.
    if (!header->failure_reported) {
        report("cannot drive " + describe(pin) + " " + (level != 0 ? "high" : "low"), errno,
               header_chip_path);
        header->failure_reported = true;
    }
}
