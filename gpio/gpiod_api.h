// Every call of the gpiod backend that reaches the kernel's GPIO character
// device, so that gpio/gpiod.cpp holds the backend's logic and none of
// libgpiod. gpiod_chips.cpp finds, opens and closes the chips, the same on
// both of libgpiod's APIs; the line calls differ between them: gpiod_v1.cpp
// implements them on libgpiod 1.6, gpiod_v2.cpp on libgpiod 2.x.
// A call that fails returns nullptr or false and leaves errno set.
#ifndef RELAY_DEMO_GPIO_GPIOD_API_H
#define RELAY_DEMO_GPIO_GPIOD_API_H

#include <string>
#include <vector>

struct gpiod_chip;

namespace gpiod_api {

// One line, requested by this process until it ends.
struct Requested_line;

// The paths of the GPIO chips (/dev/gpiochip*), in order; none if /dev
// cannot be read.
std::vector<std::string> chip_paths();

gpiod_chip *open_chip(const char *path);

void close_chip(gpiod_chip *chip);

bool has_line(gpiod_chip *chip, const char *name);

// Takes the line called `name` for `consumer`, leaving its direction and its
// level as they are.
Requested_line *request_as_is(gpiod_chip *chip, const char *name, const char *consumer);

// Makes the line an output driving `level` (0 or 1), in one kernel call.
bool make_output(Requested_line *line, int level);

bool set_level(Requested_line *line, int level);

} // namespace gpiod_api

#endif
