/*
 * Reads the expected results from text files and joins them into the output a run should give. The
 * accessors load their file on the first call and keep it in a function-local static, so later
 * calls return a reference to the same object. A load that throws leaves that static unset, and
 * the next call tries again. output_to_pause builds on the accessors.
 */
#include "expected.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "files.h"

namespace expected {

namespace {

std::string file(const std::string &name)
{
    return contents_of(std::string(RELAY_DEMO_EXPECTED_DIR) + "/" + name);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a line end is kept: for "a\nb" the second find gives npos, min picks
        // index 2, and end becomes 3, the text's size. Empty text does not enter the loop, so
        // size() - 1 cannot wrap.
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::vector<Relay> read_relays()
{
    std::istringstream table(file("relays.tsv"));
    std::string heading;
    std::getline(table, heading);
    if (heading.rfind("channel\twiringpi_pin\tbcm_gpio\t", 0) != 0) {
        throw std::runtime_error("relays.tsv: unexpected heading: " + heading);
    }
    std::vector<Relay> rows;
    std::string row;
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        Relay relay;
        // Fields may be parted by any white space and columns after the third are ignored; a blank
        // row fails here and throws.
        if (!(fields >> relay.channel >> relay.pin >> relay.bcm_gpio)) {
            throw std::runtime_error("relays.tsv: unreadable row: " + row);
        }
        rows.push_back(relay);
    }
    return rows;
}

} // namespace

const std::string &startup()
{
    static const std::string text = file("startup.out");
    return text;
}

const std::string &setup_failed()
{
    static const std::string text = file("setup-failed.out");
    return text;
}

const std::vector<std::string> &pass_lines()
{
    static const std::vector<std::string> lines = lines_of(file("pass.out"));
    return lines;
}

const std::vector<Relay> &relays()
{
    static const std::vector<Relay> table = read_relays();
    return table;
}

std::string output_to_pause(long pause, bool setup_failed)
{
    // The parameter hides the function of the same name, hence the expected:: before the call.
    std::string out = startup() + (setup_failed ? expected::setup_failed() : "");
    const std::vector<std::string> &lines = pass_lines();
    // The n-th on-switch's line is line 2n - 2 of the endless repetition of pass.out.
    for (long line = 0; line < 2 * pause - 1; ++line) {
        // For pause 3 the lines are 0 to 4; an index past the end of pass.out wraps to its start.
        out += lines.at(static_cast<std::size_t>(line) % lines.size());
    }
    return out;
}

} // namespace expected
