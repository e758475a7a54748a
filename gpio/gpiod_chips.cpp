// The gpiod backend's chip calls, the same on libgpiod 1.6 and 2.x.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <gpiod.h>

#include "gpiod_api.h"

// Finds the chips by the names in /dev and passes opening and closing on to libgpiod. The paths
// are sorted because a directory has no fixed order; as text, gpiochip10 comes before gpiochip2.
// An unreadable /dev gives an empty list, not an exception.
std::vector<std::string> gpiod_api::chip_paths()
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", error)) {
        if (entry.path().filename().string().rfind("gpiochip", 0) == 0) {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

gpiod_chip *gpiod_api::open_chip(const char *path) { return gpiod_chip_open(path); }

void gpiod_api::close_chip(gpiod_chip *chip) { gpiod_chip_close(chip); }
