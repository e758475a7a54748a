#include <algorithm>
#include <optional>

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_shared_checks.h"
#include "expected.h"

namespace {

struct Stop {
    std::string signal;
    Held_run held;
    Pins at_kill;
    bool unchanged = false;
    std::int64_t watched_ms = 0;
    std::size_t samples = 0;
};

// Each stop, while the stopped relay is on, leaves every relay line as it
// was (that relay on) until the next start. The stopped runs come in the
// guest's order, each but the first a restart.
std::optional<Stop> check_stop(Check &check, const std::vector<std::string> &stop_runs,
                               std::size_t stop)
{
    const Phase &run = check.phase(stop_runs.at(stop));
    const std::string &signal = run.value("kill");
    Stop figures;
    figures.signal = signal;
    // A few seconds' run is mostly its start under TCG: no measure of a spin.
    figures.held = check_held_run(check, run, false);
    const std::int64_t killed = run.ms("kill");
    const Samples running = check.window(run, "kill", kill_margin_ms);
    if (stop == 0) {
        check_cycle(check, run.name(), running, passes_before_stop(run));
    } else {
        check_restart(check, run.name(), running, check.phase(stop_runs.at(stop - 1)));
    }
    const Samples after = check.judged_to_next(run, "kill");
    // The kernel keeps the lines as the program left them, so the first
    // sample from the kill line on shows them as they were at the signal.
    // One before it may predate the on-switch the guest waited for.
    figures.at_kill = after.front().pins;
    check_stopped_alone(check, run, "SIG" + signal, {after.front()});
    const auto changed = std::find_if(after.begin(), after.end(), [&](const Sample &sample) {
        return sample.pins != figures.at_kill;
    });
    if (changed != after.end()) {
        check.problem(run.name(), "after SIG" + signal + " the lines went from " +
                                      states(figures.at_kill) + " to " + states(changed->pins) +
                                      " at +" + std::to_string(changed->ms - killed) + " ms");
    }
    figures.unchanged = changed == after.end();
    figures.watched_ms = check_stop_watch(check, run, after);
    figures.samples = after.size();
    return figures;
}

std::string text_of(const Stop &stop)
{
    const std::string stopped = relay_name(guest_runs().stopped_row);
    return std::to_string(stop.held.on_lines) + " on-lines in " + fixed(stop.held.times.wall_s, 2) +
           " s; after SIG" + stop.signal + " " +
           (stop.unchanged ? stopped + " stayed on: " + states(stop.at_kill) +
                                 " unchanged to the last sample before the next start, " +
                                 std::to_string(stop.watched_ms) + " ms after the kill line (" +
                                 std::to_string(stop.samples) + " samples)"
                           : "the lines changed");
}

} // namespace

std::int64_t check_stop_watch(Check &check, const Phase &run, const Samples &after)
{
    const std::int64_t watched = after.empty() ? 0 : after.back().ms - run.ms("kill");
    if (watched < guest_runs().stop_watch_ms - kill_margin_ms) {
        check.problem(run.name(), "the stop watched for only " + std::to_string(watched) + " ms");
    }
    return watched;
}

void check_stopped_alone(Check &check, const Phase &run, const std::string &stop,
                         const Samples &seen)
{
    const std::size_t stopped_row = guest_runs().stopped_row;
    const std::vector<int> alone = {expected::relays().at(stopped_row).channel};
    std::vector<std::string> on;
    for (const Sample &sample : seen) {
        if (on_relays(sample.pins) == alone) {
            return;
        }
        on.push_back(listed(on_relays(sample.pins)));
    }
    check.problem(run.name(), "relays on at " + stop + ": " +
                                  (on.empty() ? "none" : join(on, ", then ")) + ", not " +
                                  relay_name(stopped_row) + " alone");
}

void check_kernel(Check &check)
{
    const Phase &run = check.phase("kernel");
    const std::optional<std::string> value = run.one("persist");
    const bool keeps = check.kernel_keeps_lines();
    if ((value == "Y") != keeps) {
        check.problem("kernel", "pinctrl_bcm2835.persist_gpio_outputs is " + shown(value) + ", " +
                                    (keeps ? "not Y" : "Y") +
                                    ": these runs do not show what they are for");
    }
    Check::figures("kernel " + shown(run.one("release")) +
                   ", pinctrl_bcm2835.persist_gpio_outputs " + shown(value));
}

void check_stops(Check &check)
{
    std::vector<std::string> stop_runs;
    for (const std::string &name : check.in_order()) {
        if (check.phase(name).has("pass")) {
            stop_runs.push_back(check.complete(name, "stop").name());
        }
    }
    if (stop_runs.empty()) {
        throw Cut_short("the console has no stopped run");
    }
    // Ctrl-C, kill and kill -9: each way the program ends must leave the relay on.
    for (const std::string signal : {"INT", "TERM", "KILL"}) {
        if (std::none_of(stop_runs.begin(), stop_runs.end(), [&](const std::string &name) {
                return check.phase(name).value("kill") == signal;
            })) {
            check.problem("stops", "no run stopped with SIG" + signal);
        }
    }
    for (std::size_t stop = 0; stop < stop_runs.size(); ++stop) {
        if (const std::optional<Stop> stopped = check_stop(check, stop_runs, stop)) {
            Check::figures(stop_runs.at(stop) + ": " + text_of(*stopped));
        }
    }
}
