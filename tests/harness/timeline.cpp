/*
 * Parses the recorder's log into events and compares them with a cycle computed from the expected
 * tables. cycle_faults checks the GPIO calls in order, then where the run ended, and passes the
 * switches on to switch_faults for their timing only if the order was right and the pauses really
 * slept. switch_faults also works alone, on a timeline of nothing but writes, since it derives
 * each due write from its index. Faults are gathered as text: a call or switch out of order ends
 * its comparison, while a wrong size or time lets it go on.
 */
#include "timeline.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "expected.h"

namespace {

// The cycle's levels and mode, as tests/expected/README.md states them; the
// pause is the on-time of tests/expected/.
constexpr long output_mode = 1;
constexpr long level_on = 0;
constexpr long level_off = 1;

long pause_ms() { return static_cast<long>(expected::on_time().count()); }

std::int64_t pause_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(expected::on_time()).count();
}

bool is_gpio_call(const std::string &what)
{
    return what == "wiringPiSetup" || what == "pinMode" || what == "digitalWrite" ||
           what == "delay";
}

bool is_sample(const std::string &what) { return what == "calls" || what == "memory"; }

std::string text_of(const Event &event)
{
    return event.what + " " + std::to_string(event.a) + " " + std::to_string(event.b);
}

// The `index`th digitalWrite of the cycle.
Event due_write(std::size_t index)
{
    const std::vector<expected::Relay> &relays = expected::relays();
    // Each relay has two writes in a row, so index / 2 is its turn, wrapped at the table's end.
    // With 4 relays, index 9 gives 9 / 2 % 4 = 0, the first relay again, and as 9 is odd it is the
    // off-switch.
    const long pin = relays.at(index / 2 % relays.size()).pin;
    return {0, 0, "digitalWrite", pin, index % 2 == 0 ? level_on : level_off};
}

// The first `count` calls of the cycle, each with the size standard output has
// when it comes: the lines before it, and that of its own switch.
Timeline cycle_calls(std::size_t count, bool setup_failed)
{
    const std::vector<expected::Relay> &relays = expected::relays();
    const std::vector<std::string> &lines = expected::pass_lines();
    auto bytes = static_cast<long>(expected::startup().size());
    Timeline calls{{0, bytes, "wiringPiSetup", 0, 0}};
    // The failure line can only follow the call that failed, so it counts from the first pinMode
    // on and not for wiringPiSetup itself.
    bytes += setup_failed ? static_cast<long>(expected::setup_failed().size()) : 0;
    std::transform(relays.begin(), relays.end(), std::back_inserter(calls),
                   [&](const expected::Relay &relay) {
                       return Event{0, bytes, "pinMode", relay.pin, output_mode};
                   });
    // Switch lines and writes alternate on and off, as the pass's lines do.
    for (std::size_t line = 0; calls.size() < count; line += 2) {
        Event on = due_write(line);
        Event off = due_write(line + 1);
        // A switch's line is out before its write, so its bytes are added first, and the pause
        // keeps the on-switch's total. After a start-up of 100 bytes, lines of 20 and 21 bytes
        // give 120 for the on-switch and the pause, and 141 for the off-switch.
        bytes += static_cast<long>(lines.at(line % lines.size()).size());
        on.stdout_bytes = bytes;
        calls.push_back(on);
        calls.push_back({0, bytes, "delay", pause_ms(), 0});
        bytes += static_cast<long>(lines.at((line + 1) % lines.size()).size());
        off.stdout_bytes = bytes;
        calls.push_back(off);
    }
    // The start-up is added whole and the loop adds three calls at a time, so the surplus is cut
    // off here.
    calls.resize(std::min(calls.size(), count));
    return calls;
}

// Returns whether the calls kept in step with the cycle.
bool check_order(const Timeline &calls, const Cycle_run &run, std::vector<std::string> &faults)
{
    // Built to the recording's own length, so both can be indexed together. How long the recording
    // should be is left to check_end.
    const Timeline cycle = cycle_calls(calls.size(), run.setup_failed);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Event &seen = calls.at(i);
        const Event &due = cycle.at(i);
        const std::string where = "call " + std::to_string(i) + " (" + text_of(seen) + "): ";
        if (seen.what != due.what || seen.a != due.a || seen.b != due.b) {
            // Everything after a wrong call is out of step: one fault says it.
            faults.push_back(where + "the cycle has " + text_of(due) + " here");
            return false;
        }
        if (run.stdout_counted && seen.stdout_bytes != due.stdout_bytes) {
            faults.push_back(where + "standard output held " + std::to_string(seen.stdout_bytes) +
                             " bytes, the lines up to this call are " +
                             std::to_string(due.stdout_bytes));
        }
    }
    return true;
}

// The recorder logs a delay as it is entered, so a run ended in pause N has the N-th delay as its
// last call; a switch after it means the pause was over. The calls must not be empty, because
// back() is used; cycle_faults returns before this if they are.
void check_end(const Timeline &calls, long pause, std::vector<std::string> &faults)
{
    const auto pauses = std::count_if(calls.begin(), calls.end(),
                                      [](const Event &call) { return call.what == "delay"; });
    if (calls.back().what != "delay" || pauses != pause) {
        faults.push_back("the run ends with " + text_of(calls.back()) + " after " +
                         std::to_string(pauses) + " pauses, not in pause " + std::to_string(pause));
    }
}

std::string ms_text(std::int64_t t_ns) { return std::to_string(t_ns / 1000000) + " ms"; }

// Why `seen` is not `due`, the write the cycle has next; `switched_on` holds
// the pins switched on before.
std::string out_of_step(const Event &seen, const Event &due, const std::vector<long> &switched_on)
{
    // The off-switch still due belongs to the relay that is on, so the message names due.a: with
    // pin 25 on and pin 24 switched on next, it says pin 25.
    if (seen.b == level_on && due.b == level_off) {
        return "two relays on at once, with pin " + std::to_string(due.a);
    }
    if (seen.b == level_off &&
        std::find(switched_on.begin(), switched_on.end(), seen.a) == switched_on.end()) {
        return "a pin written before its channel's first on-switch";
    }
    return "not the cycle's next switch";
}

// How long `write` came after `before`, checked against the pause: an
// off-switch a whole pause after its on-switch, an on-switch at once after
// the one before's off-switch.
void check_time(const Event &before, const Event &write, const Switch_view &view,
                std::vector<std::string> &faults)
{
    const std::int64_t since = write.t_ns - before.t_ns;
    // One bound serves both directions: an off-switch must not come before it, an on-switch must.
    // With a pause of 1000 ms and a tolerance of 50 ms it is 950 ms, so 960 ms is long enough
    // before an off-switch but a fault before an on-switch.
    const std::int64_t least = pause_ns() - view.time_tolerance_ns;
    const std::string where = "pin " + std::to_string(write.a) + " at " + ms_text(write.t_ns);
    if (write.b == level_off && since < least) {
        faults.push_back(where + ": switched off " + std::to_string(since) +
                         " ns after its on-switch, less than its pause");
    } else if (write.b == level_on && since >= least) {
        faults.push_back(where + ": switched on " + ms_text(since) +
                         " after the relay before was switched off, not at once");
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
        // Exactly five fields and a known name make an event. A sixth word lets the read into rest
        // succeed, which refuses the line; an empty line fails at the first field.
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

std::vector<std::int64_t> on_times_ns(const Timeline &timeline)
{
    std::vector<std::int64_t> times;
    const Event *on_write = nullptr;
    for (const Event &event : timeline) {
        if (event.what != "digitalWrite") {
            continue;
        }
        if (event.b == level_on) {
            // The pointer stays good because timeline does not change here. A relay still on when
            // the timeline ends adds no time.
            on_write = &event;
        } else if (on_write != nullptr && on_write->a == event.a) {
            // Only an off-write to the pin last switched on closes an interval, and the reset
            // keeps a repeated off-write from counting twice.
            times.push_back(event.t_ns - on_write->t_ns);
            on_write = nullptr;
        }
    }
    return times;
}

std::vector<std::string> switch_faults(const Timeline &timeline, const Switch_view &view)
{
    // Positions count the writes alone, so other events between them shift nothing, but the first
    // write must be the first relay's on-switch.
    Timeline writes;
    std::copy_if(timeline.begin(), timeline.end(), std::back_inserter(writes),
                 [](const Event &event) { return event.what == "digitalWrite"; });
    std::vector<std::string> faults;
    std::vector<long> switched_on;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Event &seen = writes.at(i);
        const Event due = due_write(i);
        if (seen.a != due.a || seen.b != due.b) {
            // Everything after a wrong switch is out of step: one fault says it.
            faults.push_back("switch " + std::to_string(i + 1) + " (" + text_of(seen) + " at " +
                             ms_text(seen.t_ns) + "): " + out_of_step(seen, due, switched_on) +
                             "; the cycle has " + text_of(due) + " here");
            return faults;
        }
        if (seen.b == level_on) {
            switched_on.push_back(seen.a);
        }
        if (i > 0) {
            check_time(writes.at(i - 1), seen, view, faults);
        }
    }
    // Two writes for each relay make a pass, and the division drops an unfinished one: 23 writes
    // with 4 relays give 23 / 2 / 4 = 2.
    const auto whole_passes = static_cast<long>(writes.size() / 2 / expected::relays().size());
    if (whole_passes < view.passes) {
        faults.push_back(std::to_string(writes.size()) + " switches, fewer than " +
                         std::to_string(view.passes) + " whole passes");
    }
    return faults;
}

std::vector<std::string> cycle_faults(const Timeline &timeline, const Cycle_run &run)
{
    const Timeline calls = gpio_calls(timeline);
    if (calls.empty()) {
        return {"no GPIO call recorded"};
    }
    std::vector<std::string> faults;
    const bool in_step = check_order(calls, run, faults);
    if (run.ends_in_pause > 0) {
        check_end(calls, run.ends_in_pause, faults);
    }
    // In step, the switches are the cycle's; what is left to check is their time.
    if (in_step && run.pauses_sleep) {
        // The default view has no tolerance and asks for no number of passes, so a short run is no
        // fault here.
        const std::vector<std::string> switches = switch_faults(calls);
        faults.insert(faults.end(), switches.begin(), switches.end());
    }
    return faults;
}
