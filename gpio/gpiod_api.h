// The few libgpiod calls of the gpiod backend that differ between libgpiod's
// two APIs: gpiod_v1.cpp implements them on libgpiod 1.6, gpiod_v2.cpp on
// libgpiod 2.x. Opening and closing a chip is the same call in both.
// A call that fails returns nullptr or false and leaves errno set.
#ifndef RELAY_DEMO_GPIO_GPIOD_API_H
#define RELAY_DEMO_GPIO_GPIOD_API_H

struct gpiod_chip;

namespace gpiod_api {

// One line, requested by this process until it ends.
struct Requested_line;

bool has_line(gpiod_chip *chip, const char *name);

// Takes the line called `name` for `consumer`, leaving its direction and its
// level as they are.
Requested_line *request_as_is(gpiod_chip *chip, const char *name, const char *consumer);

// Makes the line an output driving `level` (0 or 1), in one kernel call.
bool make_output(Requested_line *line, int level);

bool set_level(Requested_line *line, int level);

} // namespace gpiod_api

#endif
