/*
 * Judges the recorded gpioset runs by the relay pins sampled around them. check_gpioset goes
 * through the phases in order, takes those that have a command and derives the pin state due from
 * the phase's name and from whether the kernel keeps released lines. check_gpioset_run holds the
 * samples after the exit against that state and finds when it was first reached, and text_of words
 * the result for the figures.
 */
#include <algorithm>
#include <optional>

#include "emulated_pi_check_shared_checks.h"
#include "expected.h"

namespace {

struct Gpioset_run {
    std::string command;
    std::string status;
    Pin due;
    bool at_due = false;
    // Has a meaning only where at_due is true; a run that left a wrong level keeps 0.
    std::int64_t settled_ms = 0; // after its start line
};

// Returns nothing when the stop line is missing, because the stretch to judge then has no end. A
// wrong exit status is reported but the pins are still judged, so one run can give two problems.
std::optional<Gpioset_run> check_gpioset_run(Check &check, const Phase &run, const Pin &due)
{
    if (!run.has("stop")) {
        check.problem(run.name(), "the console has no complete gpioset run");
        return std::nullopt;
    }
    Gpioset_run figures{"`" + shown(run.one("command")) + "`", shown(run.one("status")), due};
    if (run.one("status") != "0") {
        check.problem(run.name(), figures.command + " exited " + shown(run.one("status")));
    }
    const std::int64_t begun = run.ms("start");
    // Stamped after the status line: read after gpioset ended.
    const Samples after = check.judged(run.ms("status"), run.name() + "'s status line",
                                       run.ms("stop"), run.name() + "'s stop line");
    const auto at_due = [&](const Sample &sample) {
        return std::all_of(sample.pins.begin(), sample.pins.end(),
                           [&](const Pin &pin) { return pin == due; });
    };
    // Looks for any sample that is off, not just the last, so a line that falls back before the
    // stop line is caught.
    const auto wrong = std::find_if_not(after.begin(), after.end(), at_due);
    if (wrong != after.end()) {
        check.problem(run.name(), "after " + figures.command + " " + states(wrong->pins) + " at +" +
                                      std::to_string(wrong->ms - begun) + " ms, not all " +
                                      describe(due));
        return figures;
    }
    // Searches from the start line, not from the exit, since the lines may reach their state while
    // gpioset still runs. With a start at 12000 ms and the first matching sample at 12040 ms,
    // settled_ms is 40.
    const auto settled =
        std::find_if(check.samples().begin(), check.samples().end(),
                     [&](const Sample &sample) { return sample.ms >= begun && at_due(sample); });
    if (settled == check.samples().end()) {
        throw Bad_input(run.name() + ": its status line comes before its start line");
    }
    figures.at_due = true;
    figures.settled_ms = settled->ms - begun;
    return figures;
}

std::string text_of(const Gpioset_run &run)
{
    const std::string lines = "all " + std::to_string(expected::relays().size()) + " relay lines";
    if (!run.at_due) {
        return run.command + " did not leave " + lines + " " + describe(run.due);
    }
    return run.command + " exited " + run.status + "; " + lines + " " +
           (run.due.function == Pin::output ? describe(run.due)
                                            : "input at level " + std::to_string(run.due.level)) +
           " (relays " + (run.due == relay_on ? "on" : "off") + ") +" +
           std::to_string(run.settled_ms) + " ms after its start line, to the last sample";
}

} // namespace

// gpioset's runs, in the guest's order: the switch-off, its all-on form
// ("on") and the switch-off again. Each exits 0 and leaves every relay line
// at its level, outputs where the kernel keeps released lines, else inputs;
// no relay is on after a switch-off.
void check_gpioset(Check &check)
{
    const Phase &gpiod = check.complete("gpiod");
    if (gpiod.one("status") != "0") {
        check.problem("gpiod", "apt-get install gpiod exited " + shown(gpiod.one("status")));
    }
    Check::figures("gpiod: " + shown(gpiod.one("version")));
    std::size_t runs = 0;
    for (const std::string &name : check.in_order()) {
        if (!check.phase(name).has("command")) {
            continue;
        }
        ++runs;
        // Just the phase named "on" is due at the on level; any other phase with a command counts
        // as a switch-off.
        const Pin due{check.kernel_keeps_lines() ? Pin::output : Pin::input,
                      name == "on" ? relay_on.level : relay_off.level};
        if (const std::optional<Gpioset_run> run =
                check_gpioset_run(check, check.phase(name), due)) {
            Check::figures(name + ": " + text_of(*run));
        }
    }
    // Without this, a console with no gpioset phase would pass, as the loop would have judged
    // nothing.
    if (runs == 0) {
        check.problem("gpiod", "the console has no gpioset run");
    }
}
