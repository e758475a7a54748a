/*
 * Judges a run started again while the stopped run's relay was still on: the new run must switch
 * that relay off itself, at its own turn. check_restart finds the left relay's off-switch and the
 * first relay's on-switch, and returns early if either is missing, since the later steps measure
 * from both. on_together then gathers which relays were on at once before that off-switch, and
 * this is compared with the overlaps that the relay table implies.
 */
#include <algorithm>
#include <utility>

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_shared_checks.h"
#include "expected.h"

namespace {

// Relays on together, and for how long.
using Together = std::vector<std::pair<std::vector<int>, std::int64_t>>;

// The relays on together before the left relay's off-switch.
Together on_together(const Samples &running, std::int64_t off_ms)
{
    Together together;
    // A state lasts until the next sample, so the last sample, which has no successor, adds no
    // time.
    for (auto sample = running.begin(); sample + 1 < running.end() && sample->ms < off_ms;
         ++sample) {
        const std::vector<int> on = on_relays(sample->pins);
        const std::int64_t lasted = (sample + 1)->ms - sample->ms;
        if (on.size() < 2) {
            continue;
        }
        // Samples that follow with the same relays on become one entry: 20 ms and then 30 ms of
        // the same pair give 50 ms. Otherwise the comparison with the due pairs would see repeats.
        if (!together.empty() && together.back().first == on) {
            together.back().second += lasted;
        } else {
            together.emplace_back(on, lasted);
        }
    }
    return together;
}

std::string text_of(const std::vector<int> &channels)
{
    std::vector<std::string> numbers;
    std::transform(channels.begin(), channels.end(), std::back_inserter(numbers),
                   [](int channel) { return std::to_string(channel); });
    return join(numbers, " and ");
}

std::string text_of(const Together &together)
{
    std::vector<std::string> each;
    for (const auto &[on, ms] : together) {
        each.push_back("relays " + text_of(on) + " for " + std::to_string(ms) + " ms");
    }
    return together.empty() ? "none" : join(each, ", ");
}

} // namespace

void check_restart(Check &check, const std::string &phase, const Samples &running,
                   const Phase &stopped)
{
    const std::size_t stopped_row = guest_runs().stopped_row;
    const std::vector<expected::Relay> &relays = expected::relays();
    const std::string left_on = relay_name(stopped_row);
    const std::string first = relay_name(0);
    const auto off = std::find_if(running.begin(), running.end(), [&](const Sample &sample) {
        return sample.pins.at(stopped_row) != relay_on;
    });
    const auto first_on = first_on_switch(running);
    std::vector<std::string> never;
    if (off == running.end()) {
        never.push_back(left_on + " never off");
    }
    if (first_on == running.end()) {
        never.push_back(first + " never on");
    }
    if (!never.empty()) {
        check.problem(phase, "started again: " + join(never, ", "));
        return;
    }
    // Stays true only if the time, the level and the overlaps all fit; it decides whether the
    // figures credit the new run's own switch.
    bool own_switch = true;
    // The left relay's own off-switch ends its pause in the new run's first pass.
    const std::int64_t own_off_ms =
        static_cast<std::int64_t>(stopped_row + 1) * expected::on_time().count();
    // The on-switch may be seen up to one sample gap late, which shortens the measured time, so
    // the widest gap is allowed for. For row 2 with an on-time of 1000 ms the switch is due after
    // 3000 ms; with gaps of up to 50 ms, 2950 ms still passes.
    if (off->ms - first_on->ms < own_off_ms - most_apart(running)) {
        own_switch = false;
        check.problem(phase, left_on + ", left on, went off " +
                                 std::to_string(off->ms - first_on->ms) + " ms after " + first +
                                 "'s first on-switch, before its own off-switch");
    }
    // The pin may have left the on state without being driven off, for example by turning into an
    // input.
    if (off->pins.at(stopped_row) != relay_off) {
        own_switch = false;
        check.problem(phase, left_on + " went off as " + describe(off->pins.at(stopped_row)) +
                                 ", not output high");
    }
    const Together together = on_together(running, off->ms);
    // Each relay before it in the table, in turn, on with it.
    std::vector<std::vector<int>> due;
    std::vector<std::string> due_text;
    // With channels 1, 2, 3 and stopped row 2, the pairs due are 1 and 3, then 2 and 3. The lower
    // row comes first in a pair because on_relays lists channels in table order and the vectors
    // are compared element by element. For row 0 no overlap is due at all.
    for (std::size_t row = 0; row < stopped_row; ++row) {
        due.push_back({relays.at(row).channel, relays.at(stopped_row).channel});
        due_text.push_back(text_of(due.back()));
    }
    std::vector<std::vector<int>> seen;
    std::transform(together.begin(), together.end(), std::back_inserter(seen),
                   [](const auto &on) { return on.first; });
    // Order and number of the overlaps count here; how long they lasted is just printed.
    if (seen != due) {
        own_switch = false;
        check.problem(phase, "relays on together: " + text_of(together) + ", not " +
                                 join(due_text, ", then "));
    }

    Check::figures(phase + ": started again after SIG" + stopped.value("kill") + ": " + left_on +
                   ", left on, went off" + (own_switch ? " with the new run's own switch" : "") +
                   ", +" + std::to_string(off->ms - running.front().ms) +
                   " ms after its start line, " + std::to_string(off->ms - stopped.ms("kill")) +
                   " ms after the stop; on together: " + text_of(together));
}
