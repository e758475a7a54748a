#include <algorithm>
#include <optional>

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_shared_checks.h"
#include "expected.h"
#include "timeline.h"

namespace {

constexpr std::int64_t ns_per_ms = 1000000;

// The relays' switches in the samples as timeline events
// (tests/expected/README.md): at the first sample where a relay line is an
// output with a new level; one that is already on in the first sample counts
// as switched on there. An input's level is not driven: the driver sets an
// output's level before its function, and a sample can fall between the
// two. Once an output, a line must stay one while the program runs.
Timeline switches(Check &check, const std::string &phase, const Samples &samples)
{
    const std::vector<expected::Relay> &relays = expected::relays();
    std::vector<std::optional<int>> level;
    // An empty level means that no driven level is known. A line that is already off gets its
    // level here and so yields no event in the first sample. `samples` must not be empty.
    std::transform(samples.front().pins.begin(), samples.front().pins.end(),
                   std::back_inserter(level), [](const Pin &pin) {
                       return pin == relay_off ? std::optional<int>(relay_off.level) : std::nullopt;
                   });
    std::vector<bool> released(relays.size(), false);
    Timeline events;
    for (const Sample &sample : samples) {
        for (std::size_t row = 0; row < relays.size(); ++row) {
            const Pin &pin = sample.pins.at(row);
            if (pin.function != Pin::output) {
                // An input at the start has no level yet and is no problem. After the first loss
                // `released` keeps the same line from being reported again in later samples.
                if (level.at(row).has_value() && !released.at(row)) {
                    released.at(row) = true;
                    check.problem(phase, gpio_name(row) + " is no longer an output at " +
                                             std::to_string(sample.ms) + " ms");
                }
                // Forgetting the level makes a return to output count as a new event, even at the
                // level it had before.
                level.at(row).reset();
            } else if (level.at(row) != pin.level) {
                level.at(row) = pin.level;
                // Shaped like a digitalWrite event with the wiringPi pin number, which lets
                // switch_faults judge samples as it would a timeline.
                events.push_back(
                    {sample.ms * ns_per_ms, -1, "digitalWrite", relays.at(row).pin, pin.level});
            }
        }
    }
    // Off-switches first where one sample shows the next relay on too.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        // Rows are visited in table order, so when the last relay goes off and the first goes on
        // within one sample, the on-switch was added first. Sorting the higher level ahead puts
        // the off-switch back before it; check_cycle's pairing of neighbours relies on that.
        return a.t_ns != b.t_ns ? a.t_ns < b.t_ns : a.b > b.b;
    });
    return events;
}

// The samples of a run from its start line to a little before its kill line.
Samples running(const Check &check, const Phase &run)
{
    // The margin keeps the release of the lines at the kill out of the samples, where switches()
    // would report it as lines that stopped being outputs.
    return check.window(run, "kill", kill_margin_ms);
}

} // namespace

Cycle check_cycle(Check &check, const std::string &phase, const Samples &samples, long passes)
{
    const Timeline events = switches(check, phase, samples);
    Cycle cycle;
    cycle.most_apart_ms = most_apart(samples);
    // A gap of more than half an on-time cannot tell a relay's switch from
    // a sampler that stalled on a starved host: a fault of the harness,
    // like a window without samples, not a verdict on the program.
    const std::int64_t on_time_ms = expected::on_time().count();
    if (2 * cycle.most_apart_ms > on_time_ms) {
        throw Too_short("too short to judge: " + phase + "'s samples are up to " +
                        std::to_string(cycle.most_apart_ms) +
                        " ms apart, more than half a relay's " + std::to_string(on_time_ms) +
                        " ms on-time");
    }
    cycle.sample_period_ms = static_cast<double>(samples.back().ms - samples.front().ms) /
                             static_cast<double>(samples.size() - 1);
    Switch_view view;
    view.time_tolerance_ns = cycle.most_apart_ms * ns_per_ms;
    view.passes = passes;
    for (const std::string &fault : switch_faults(events, view)) {
        check.problem(phase, fault);
    }
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events.at(i - 1).b == relay_on.level && events.at(i).b == relay_off.level) {
            cycle.on_ms.push_back((events.at(i).t_ns - events.at(i - 1).t_ns) / ns_per_ms);
        }
    }
    cycle.on_switches =
        static_cast<long>(std::count_if(events.begin(), events.end(), [](const Event &event) {
            return event.b == relay_on.level;
        }));
    return cycle;
}

void check_on_lines(Check &check, const std::string &phase, long on_lines, long on_switches)
{
    // One line more than switches is allowed because the samples stop a little before the kill,
    // and the last on-switch may fall after them. So 8 lines with 7 switches pass, while 7 with 8
    // or 9 with 7 do not.
    if (on_lines - on_switches < 0 || on_lines - on_switches > 1) {
        check.problem(phase, std::to_string(on_lines) + " on-lines but " +
                                 std::to_string(on_switches) + " relays seen switching on");
    }
}

namespace {

// When each relay pin first changed function after the program started, and
// to what; none changed before.
struct Start_up {
    std::int64_t start_ms = 0;
    Pins before;
    std::vector<std::optional<Sample>> changed; // by row
};

Start_up check_start_up(Check &check, const Phase &run, const Samples &samples)
{
    Start_up start_up{run.ms("start"), samples.front().pins, {}};
    if (!all_inputs(samples.front())) {
        check.problem(run.name(),
                      "relay pins not all inputs at the start: " + states(start_up.before));
    }
    for (std::size_t row = 0; row < start_up.before.size(); ++row) {
        const auto changed =
            std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
                // Only the function is compared, not the level, so a changed level on an input
                // does not count as the start-up reaching that pin.
                return sample.pins.at(row).function != start_up.before.at(row).function;
            });
        // The sample is copied, so the result does not depend on `samples` staying alive. A pin
        // that kept its function gets an empty entry, which keeps the rows aligned with `before`.
        start_up.changed.push_back(changed == samples.end() ? std::nullopt
                                                            : std::optional<Sample>(*changed));
    }
    return start_up;
}

std::string text_of(const Start_up &start_up)
{
    std::vector<std::string> changes;
    for (std::size_t row = 0; row < start_up.before.size(); ++row) {
        const std::optional<Sample> &changed = start_up.changed.at(row);
        // Times count from the run's start line: a change sampled at 1250 ms in a run started at
        // 1000 ms reads "+250 ms".
        changes.push_back(gpio_name(row) +
                          (changed ? " " + describe(start_up.before.at(row)) + " to " +
                                         describe(changed->pins.at(row)) + " at +" +
                                         std::to_string(changed->ms - start_up.start_ms) + " ms"
                                   : " unchanged"));
    }
    return join(changes, ", ");
}

} // namespace

void check_member(Check &check)
{
    const Phase &member = check.complete("member");
    const Held_run held = check_held_run(check, member);
    const Samples samples = running(check, member);
    const Cycle cycle = check_cycle(check, "member", samples, guest_runs().member_passes);
    check_on_lines(check, "member", held.on_lines, cycle.on_switches);
    const Start_up start_up = check_start_up(check, member, samples);
    const Release release = check_release(check, member);

    Check::figures("member: " + std::to_string(held.on_lines) + " on-lines in " +
                   fixed(held.times.wall_s, 2) + " s, CPU " + cpu_share(held.times) + ", " +
                   text_of(cycle) + ", with " + shown(member.one("maps")));
    Check::figures("member: start-up " + text_of(start_up));
    Check::figures("member: " + text_of(release, member.value("kill")));
}

void check_sigkill(Check &check)
{
    const Phase &sigkill = check.complete("sigkill");
    const Times times = check_process(check, sigkill, true);
    const long on_lines = check_stdout(check, sigkill, false);
    const Cycle cycle = check_cycle(check, "sigkill", running(check, sigkill), 0);
    check_on_lines(check, "sigkill", on_lines, cycle.on_switches);
    const Release release = check_release(check, sigkill);

    Check::figures("sigkill: " + std::to_string(on_lines) + " on-lines in " +
                   fixed(times.wall_s, 2) + " s, " + text_of(release, sigkill.value("kill")));
}

std::string text_of(const Cycle &cycle)
{
    std::string text = std::to_string(cycle.on_switches) + " on-switches";
    // Without a finished on-time there is no minimum or maximum to dereference, and the text ends
    // after the count. On-times of 1990 and 2010 ms are shown as "1990-2010 ms".
    if (!cycle.on_ms.empty()) {
        text += ", on " +
                std::to_string(*std::min_element(cycle.on_ms.begin(), cycle.on_ms.end())) + "-" +
                std::to_string(*std::max_element(cycle.on_ms.begin(), cycle.on_ms.end())) +
                " ms (samples every " + fixed(cycle.sample_period_ms, 0) + " ms, at most " +
                std::to_string(cycle.most_apart_ms) + " ms apart)";
    }
    return text;
}
