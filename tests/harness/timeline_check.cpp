// timeline_check TIMELINE TOLERANCE_MS PASSES
//
// Checks a timeline of the relays' switches alone, such as the emulated Pi's
// register samples give (tests/expected/README.md), against the switches'
// rules: each relay on for at least its pause less TOLERANCE_MS (the period
// of the samples), and at least PASSES whole passes. Prints each fault and
// exits 1 on any; 2 when it cannot read its arguments or the timeline.

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "files.h"
#include "timeline.h"

namespace {

long number(const char *text, const char *what)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0) {
        throw std::invalid_argument(std::string(what) + " '" + text +
                                    "' is not a whole number of 0 or more");
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: timeline_check TIMELINE TOLERANCE_MS PASSES\n";
        return 2;
    }
    try {
        Switch_view view;
        view.time_tolerance_ns = number(argv[2], "TOLERANCE_MS") * 1000000L;
        view.passes = number(argv[3], "PASSES");
        const std::vector<std::string> faults =
            switch_faults(read_timeline(contents_of(argv[1])), view);
        for (const std::string &fault : faults) {
            std::cout << fault << '\n';
        }
        return faults.empty() ? 0 : 1;
    } catch (const std::exception &error) {
        std::cerr << "timeline_check: " << error.what() << '\n';
        return 2;
    }
}
