// The gpiod backend's line calls on libgpiod 2.x (Debian 13, Raspberry Pi OS
// Trixie).

#include <memory>

#include <gpiod.h>

#include "gpiod_api.h"

// Takes a line through libgpiod's request objects and keeps the request with the line's offset, as
// later calls need both. Two helpers build the settings and the configuration for request_as_is
// and make_output, and a null pointer carries a failure through them to the caller. set_level
// needs no configuration, but make_output must have made the line an output before.
struct gpiod_api::Requested_line {
    gpiod_line_request *request;
    unsigned int offset;
};

namespace {

using Line_settings = std::unique_ptr<gpiod_line_settings, decltype(&gpiod_line_settings_free)>;
using Line_config = std::unique_ptr<gpiod_line_config, decltype(&gpiod_line_config_free)>;
using Request_config = std::unique_ptr<gpiod_request_config, decltype(&gpiod_request_config_free)>;

// Active means high here because no settings in this backend make a line active-low.
gpiod_line_value value_of(int level)
{
    return level != 0 ? GPIOD_LINE_VALUE_ACTIVE : GPIOD_LINE_VALUE_INACTIVE;
}

Line_settings settings_with_direction(gpiod_line_direction direction)
{
    Line_settings settings(gpiod_line_settings_new(), gpiod_line_settings_free);
    if (settings && gpiod_line_settings_set_direction(settings.get(), direction) != 0) {
        settings.reset();
    }
    return settings;
}

// Null settings give a null configuration, so callers can check the result of both helpers at
// once. The configuration copies the settings, which may therefore be temporaries.
Line_config config_of_line(unsigned int offset, const Line_settings &settings)
{
    Line_config config(gpiod_line_config_new(), gpiod_line_config_free);
    if (config && (!settings || gpiod_line_config_add_line_settings(config.get(), &offset, 1,
                                                                    settings.get()) != 0)) {
        config.reset();
    }
    return config;
}

} // namespace

bool gpiod_api::has_line(gpiod_chip *chip, const char *name)
{
    // Offset 0 is a valid line; only a negative result means that the name was not found.
    return gpiod_chip_get_line_offset_from_name(chip, name) >= 0;
}

gpiod_api::Requested_line *gpiod_api::request_as_is(gpiod_chip *chip, const char *name,
                                                    const char *consumer)
{
    const int offset = gpiod_chip_get_line_offset_from_name(chip, name);
    if (offset < 0) {
        return nullptr;
    }
    const Line_config as_is = config_of_line(static_cast<unsigned int>(offset),
                                             settings_with_direction(GPIOD_LINE_DIRECTION_AS_IS));
    const Request_config request_config(gpiod_request_config_new(), gpiod_request_config_free);
    if (!as_is || !request_config) {
        return nullptr;
    }
    gpiod_request_config_set_consumer(request_config.get(), consumer);
    // The request outlives both configurations, which are freed on return. Nothing here releases
    // it, so the line stays taken until the process ends.
    gpiod_line_request *request = gpiod_chip_request_lines(chip, request_config.get(), as_is.get());
    if (request == nullptr) {
        return nullptr;
    }
    return new Requested_line{request, static_cast<unsigned int>(offset)};
}

bool gpiod_api::make_output(Requested_line *line, int level)
{
    Line_settings output = settings_with_direction(GPIOD_LINE_DIRECTION_OUTPUT);
    if (!output || gpiod_line_settings_set_output_value(output.get(), value_of(level)) != 0) {
        return false;
    }
    // Direction and level travel in one configuration, so the line becomes an output already at
    // `level`.
    const Line_config config = config_of_line(line->offset, output);
    return config && gpiod_line_request_reconfigure_lines(line->request, config.get()) == 0;
}

bool gpiod_api::set_level(Requested_line *line, int level)
{
    return gpiod_line_request_set_value(line->request, line->offset, value_of(level)) == 0;
}
