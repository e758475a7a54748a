// The gpiod backend's line calls on libgpiod 1.6 (Debian 12, Raspberry Pi OS
// Bookworm).

#include <gpiod.h>

#include "gpiod_api.h"

// Wraps a libgpiod line in a handle that is first requested as it is, then made an output with its
// first level, and only then given further levels. The line belongs to its chip, so the chip must
// stay open while the handle is in use.
struct gpiod_api::Requested_line {
    gpiod_line *line;
};

bool gpiod_api::has_line(gpiod_chip *chip, const char *name)
{
    return gpiod_chip_find_line(chip, name) != nullptr;
}

gpiod_api::Requested_line *gpiod_api::request_as_is(gpiod_chip *chip, const char *name,
                                                    const char *consumer)
{
    gpiod_line *line = gpiod_chip_find_line(chip, name);
    const gpiod_line_request_config as_is{consumer, GPIOD_LINE_REQUEST_DIRECTION_AS_IS, 0};
    // The null check comes first, so an unknown name never reaches the request.
    if (line == nullptr || gpiod_line_request(line, &as_is, 0) != 0) {
        return nullptr;
    }
    return new Requested_line{line};
}

bool gpiod_api::make_output(Requested_line *line, int level)
{
    return gpiod_line_set_config(line->line, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT, 0, level) == 0;
}

bool gpiod_api::set_level(Requested_line *line, int level)
{
    return gpiod_line_set_value(line->line, level) == 0;
}
