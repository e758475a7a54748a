/*
 * Parses the recorder's text into events and holds the GPIO calls among them against a cycle built
 * from the expected relays and lines. Text passes through read_timeline, and cycle_faults then
 * filters it with gpio_calls before checking the order and, where the Cycle_run asks for it, the
 * final pause and the on-times. Malformed text throws, whereas a run that departs from the cycle
 * comes back as readable fault strings, with an empty vector for a match. The functions share no
 * mutable state, so the checks depend only on their arguments.
 */
#include "timeline.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "expected.h"

namespace {

// The cycle's constants, as tests/expected/README.md states them.
constexpr long output_mode = 1;
// The relays are active low: a write of 0 starts an on-time and a write of 1 ends it.
constexpr long level_on = 0;
constexpr long level_off = 1;
constexpr long pause_ms = 1000;
// Event times are in nanoseconds, so the 1000 ms pause becomes 1 000 000 000 here.
constexpr std::int64_t pause_ns = pause_ms * 1000000LL;

bool is_gpio_call(const std::string &what)
{
    return what == "wiringPiSetup" || what == "pinMode" || what == "digitalWrite" ||
           what == "delay";
}

// Samples are valid timeline lines but not part of the cycle: read_timeline accepts them and
// gpio_calls drops them.
bool is_sample(const std::string &what) { return what == "calls" || what == "memory"; }

std::string text_of(const Event &event)
{
    return event.what + " " + std::to_string(event.a) + " " + std::to_string(event.b);
}

// The first `count` calls of the cycle, each with the size standard output has
// when it comes: the lines before it, and that of its own switch.
Timeline cycle_calls(std::size_t count, bool setup_failed)
{
    const std::vector<expected::Relay> &relays = expected::relays();
    const std::vector<std::string> &lines = expected::pass_lines();
    auto bytes = static_cast<long>(expected::startup().size());
    Timeline calls{{0, bytes, "wiringPiSetup", 0, 0}};
    // Added after the setup call's event, so the failure message counts only from the first
    // pinMode on.
    bytes += setup_failed ? static_cast<long>(expected::setup_failed().size()) : 0;
    std::transform(relays.begin(), relays.end(), std::back_inserter(calls),
                   [&](const expected::Relay &relay) {
                       return Event{0, bytes, "pinMode", relay.pin, output_mode};
                   });
    for (std::size_t line = 0; calls.size() < count; line += 2) {
        const long pin = relays.at(line / 2 % relays.size()).pin;
        bytes += static_cast<long>(lines.at(line % lines.size()).size());
        calls.push_back({0, bytes, "digitalWrite", pin, level_on});
        calls.push_back({0, bytes, "delay", pause_ms, 0});
        bytes += static_cast<long>(lines.at((line + 1) % lines.size()).size());
        calls.push_back({0, bytes, "digitalWrite", pin, level_off});
    }
    // A round adds three calls and may overshoot; a count of 1 keeps just the setup call.
    calls.resize(std::min(calls.size(), count));
    return calls;
}

// A run that stops early passes here, since the cycle is cut to the length of the run; check_end
// judges where it ends.
void check_order(const Timeline &calls, const Cycle_run &run, std::vector<std::string> &faults)
{
    const Timeline cycle = cycle_calls(calls.size(), run.setup_failed);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Event &seen = calls.at(i);
        const Event &due = cycle.at(i);
        const std::string where = "call " + std::to_string(i) + " (" + text_of(seen) + "): ";
        if (seen.what != due.what || seen.a != due.a || seen.b != due.b) {
            // Everything after a wrong call is out of step: one fault says it.
            faults.push_back(where + "the cycle has " + text_of(due) + " here");
            return;
        }
        if (run.stdout_counted && seen.stdout_bytes != due.stdout_bytes) {
            faults.push_back(where + "standard output held " + std::to_string(seen.stdout_bytes) +
                             " bytes, the lines up to this call are " +
                             std::to_string(due.stdout_bytes));
        }
    }
}

// Needs at least one call, because it reads the last one. Pauses count from 1: for pause 2, the
// second delay must be the final call.
void check_end(const Timeline &calls, long pause, std::vector<std::string> &faults)
{
    const auto pauses = std::count_if(calls.begin(), calls.end(),
                                      [](const Event &call) { return call.what == "delay"; });
    if (calls.back().what != "delay" || pauses != pause) {
        faults.push_back("the run ends with " + text_of(calls.back()) + " after " +
                         std::to_string(pauses) + " pauses, not in pause " + std::to_string(pause));
    }
}

} // namespace

Timeline read_timeline(const std::string &text)
{
    Timeline timeline;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Event event;
        std::string rest;
        // Reading a sixth field must fail: if it succeeds, the line has trailing text and is
        // rejected. An empty line is rejected too, as its first field is missing.
        if (!(fields >> event.t_ns >> event.stdout_bytes >> event.what >> event.a >> event.b) ||
            fields >> rest || !(is_gpio_call(event.what) || is_sample(event.what))) {
            throw std::runtime_error("not an event of the recorder's timeline: '" + line + "'");
        }
        timeline.push_back(event);
    }
    return timeline;
}

Timeline gpio_calls(const Timeline &timeline)
{
    Timeline calls;
    std::copy_if(timeline.begin(), timeline.end(), std::back_inserter(calls),
                 [](const Event &event) { return is_gpio_call(event.what); });
    return calls;
}

// Pairs an on-write with the next off-write of the same pin. A later on-write replaces a pending
// one, and a relay still on at the end yields no time.
std::vector<std::int64_t> on_times_ns(const Timeline &timeline)
{
    std::vector<std::int64_t> times;
    const Event *on_write = nullptr;
    for (const Event &event : timeline) {
        if (event.what != "digitalWrite") {
            continue;
        }
        if (event.b == level_on) {
            on_write = &event;
        } else if (on_write != nullptr && on_write->a == event.a) {
            times.push_back(event.t_ns - on_write->t_ns);
            on_write = nullptr;
        }
    }
    return times;
}

std::vector<std::string> cycle_faults(const Timeline &timeline, const Cycle_run &run)
{
    const Timeline calls = gpio_calls(timeline);
    // Returning here also keeps check_end from reading the last element of an empty timeline.
    if (calls.empty()) {
        return {"no GPIO call recorded"};
    }
    std::vector<std::string> faults;
    check_order(calls, run, faults);
    if (run.ends_in_pause > 0) {
        check_end(calls, run.ends_in_pause, faults);
    }
    if (run.pauses_sleep) {
        const std::vector<std::int64_t> on_times = on_times_ns(calls);
        // Only completed switches are measured, so a final pause cut short by the end of the run
        // is no fault.
        for (std::size_t i = 0; i < on_times.size(); ++i) {
            if (on_times.at(i) < pause_ns) {
                faults.push_back("switch " + std::to_string(i + 1) + " was on for " +
                                 std::to_string(on_times.at(i)) + " ns, less than its pause");
            }
        }
    }
    return faults;
}
