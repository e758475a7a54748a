/*
 * Reads the expected cycle from its folder and derives call positions, pause numbers and output
 * text from it. The texts, the relay table and the on-time are each kept in a function-local
 * static from first use, so a change to the folder's environment variable after that no longer
 * reaches them. The counts follow from the number of table rows.
 */
#include "expected.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "files.h"

namespace expected {

std::string file(const std::string &name)
{
    const char *folder = std::getenv("RELAY_DEMO_EXPECTED_DIR");
    return contents_of(std::string(folder != nullptr ? folder : RELAY_DEMO_EXPECTED_DIR) + "/" +
                       name);
}

namespace {

// An on-switch, its pause and its off-switch.
constexpr std::size_t calls_per_relay = 3;

std::chrono::milliseconds read_on_time()
{
    std::istringstream text(file("on-time-ms"));
    long ms = 0;
    std::string rest;
    // The second extraction has to fail: "2.5" leaves ".5" behind and is refused, while a closing
    // newline is skipped as white space.
    if (!(text >> ms) || text >> rest || ms <= 0) {
        throw std::runtime_error("on-time-ms: not a whole number of milliseconds above 0");
    }
    return std::chrono::milliseconds(ms);
}

std::vector<Relay> read_relays()
{
    std::istringstream table(file("relays.tsv"));
    std::string heading;
    std::getline(table, heading);
    // Searching back from position 0 makes this a prefix test, so more columns may follow the
    // third.
    if (heading.rfind("channel\twiringpi_pin\tbcm_gpio\t", 0) != 0) {
        throw std::runtime_error("relays.tsv: unexpected heading: " + heading);
    }
    std::vector<Relay> rows;
    std::string row;
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        Relay relay;
        // Fields after the third are ignored; an empty row throws.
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
    static const std::vector<std::string> lines = lines_of(file("pass.out"), true);
    return lines;
}

const std::vector<Relay> &relays()
{
    static const std::vector<Relay> table = read_relays();
    return table;
}

std::chrono::milliseconds on_time()
{
    static const std::chrono::milliseconds ms = read_on_time();
    return ms;
}

std::chrono::milliseconds on_time_share(double share)
{
    // The cast drops the fraction: a quarter of 1001 ms gives 250 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(on_time() * share);
}

std::size_t startup_calls() { return 1 + relays().size(); }

std::size_t calls_per_pass() { return calls_per_relay * relays().size(); }

long pauses_per_pass() { return static_cast<long>(relays().size()); }

std::chrono::milliseconds pass_length() { return on_time() * pauses_per_pass(); }

// With 4 relays, channel 2 of pass 3 is pause 2 * 4 + 2 = 10.
long pause_of(long pass, long channel) { return (pass - 1) * pauses_per_pass() + channel; }

std::size_t on_switch_call(long pause)
{
    // Pauses count from 1, calls from 0. With 4 relays the start-up takes calls 0 to 4, so the
    // on-switch of pause 1 is call 5 and that of pause 2 is call 8.
    return startup_calls() + calls_per_relay * static_cast<std::size_t>(pause - 1);
}

std::size_t off_switch_call(long pause) { return on_switch_call(pause) + calls_per_relay - 1; }

std::string output_with_lines(std::size_t lines, bool setup_failed)
{
    // The parameter hides the function of the same name, hence the qualified call.
    std::string out = startup() + (setup_failed ? expected::setup_failed() : "");
    for (std::size_t line = 0; line < lines; ++line) {
        out += pass_lines().at(line % pass_lines().size());
    }
    return out;
}

// Pause n follows n on-switches and n - 1 off-switches, so pause 3 needs 5 lines.
std::string output_to_pause(long pause, bool setup_failed)
{
    // The n-th on-switch's line is line 2n - 2 of the endless repetition of pass.out.
    return output_with_lines(static_cast<std::size_t>(2 * pause - 1), setup_failed);
}

} // namespace expected
