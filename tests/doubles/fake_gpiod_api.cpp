/*
 * Answers the GPIO calls from the chips and failures held in one shared Fake_kernel, without
 * opening a device. Apart from chip_paths, each call is written to the log first. Those that can
 * fail then pass through answer, which compares the log line with the listed failures, and only
 * after that is a chip or line looked up. The log and the failure counts live as long as the
 * process and are not reset here, so cases run in one process share them.
 */
#include "fake_gpiod_api.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "gpiod_api.h"

struct gpiod_chip {
    Fake_chip chip;
};

struct gpiod_api::Requested_line {
    std::string name;
};

namespace {

std::vector<std::string> calls;
std::map<std::string, int> times_called; // by Fake_failure::call

// The prefix must end at a space or at the end of the call, so "set_level GPIO2" does not match
// "set_level GPIO26 1".
bool starts_with_words(const std::string &call, const std::string &words)
{
    return call.rfind(words, 0) == 0 && (call.size() == words.size() || call[words.size()] == ' ');
}

// Logs the call; returns true if the kernel answers it, else sets errno.
bool answer(const std::string &call)
{
    calls.push_back(call);
    for (const Fake_failure &failure : fake_kernel().failures) {
        if (starts_with_words(call, failure.call)) {
            // With first 2 and last 3, call 1 passes, calls 2 and 3 fail and call 4 passes. A
            // failure returns at once, so entries further down do not count that call.
            const int time = ++times_called[failure.call];
            if (time >= failure.first && time <= failure.last) {
                errno = failure.error;
                return false;
            }
        }
    }
    return true;
}

bool has(const Fake_chip &chip, const std::string &name)
{
    return std::find(chip.lines.begin(), chip.lines.end(), name) != chip.lines.end();
}

} // namespace

Fake_kernel &fake_kernel()
{
    static Fake_kernel kernel;
    return kernel;
}

const std::vector<std::string> &fake_calls() { return calls; }

std::vector<std::string> gpiod_api::chip_paths()
{
    const std::vector<Fake_chip> &chips = fake_kernel().chips;
    std::vector<std::string> paths(chips.size());
    std::transform(chips.begin(), chips.end(), paths.begin(),
                   [](const Fake_chip &chip) { return chip.path; });
    return paths;
}

gpiod_chip *gpiod_api::open_chip(const char *path)
{
    if (!answer(std::string("open ") + path)) {
        return nullptr;
    }
    const std::vector<Fake_chip> &chips = fake_kernel().chips;
    const auto chip = std::find_if(chips.begin(), chips.end(),
                                   [path](const Fake_chip &listed) { return listed.path == path; });
    if (chip == chips.end()) {
        errno = ENOENT;
        return nullptr;
    }
    // The handle holds its own copy of the chip, so later changes to fake_kernel() do not reach
    // it; close_chip frees it.
    return new gpiod_chip{*chip};
}

void gpiod_api::close_chip(gpiod_chip *chip)
{
    calls.push_back("close " + chip->chip.path);
    delete chip;
}

bool gpiod_api::has_line(gpiod_chip *chip, const char *name)
{
    // Logged without answer, so a listed failure has no effect on this call.
    calls.push_back("has_line " + chip->chip.path + " " + name);
    return has(chip->chip, name);
}

// cppcheck-suppress constParameterPointer ; the signature is gpiod_api's
gpiod_api::Requested_line *gpiod_api::request_as_is(gpiod_chip *chip, const char *name,
                                                    const char *consumer)
{
    if (!answer("request_as_is " + chip->chip.path + " " + name + " " + consumer)) {
        return nullptr;
    }
    if (!has(chip->chip, name)) {
        errno = ENOENT;
        return nullptr;
    }
    return new Requested_line{name};
}

// cppcheck-suppress constParameterPointer ; the signature is gpiod_api's
bool gpiod_api::make_output(Requested_line *line, int level)
{
    return answer("make_output " + line->name + " " + std::to_string(level));
}

// cppcheck-suppress constParameterPointer ; the signature is gpiod_api's
bool gpiod_api::set_level(Requested_line *line, int level)
{
    return answer("set_level " + line->name + " " + std::to_string(level));
}
