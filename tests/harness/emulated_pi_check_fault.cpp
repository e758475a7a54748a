#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "emulated_pi_check_shared_checks.h"
#include "expected.h"
#include "files.h"

namespace {

// The GPIO number in "relay-demo: cannot drive GPIO<n> ...: Input/output error".
std::optional<std::string> failing_gpio(const std::string &line)
{
    static const std::string start = "relay-demo: cannot drive GPIO";
    const std::string::size_type digits = start.size();
    const std::string::size_type after = line.find_first_not_of("0123456789", digits);
    if (line.rfind(start, 0) != 0 || after == digits || after == std::string::npos ||
        line[after] != ' ' ||
        line.find(": Input/output error", after + 1) >= line.find_first_of("\r\n")) {
        return std::nullopt;
    }
    return line.substr(digits, after - digits);
}

// The passes before the relays follow the cycle again: up to the one with
// the last failing write, as the guest counts them.
long failing_passes(const Phase &fault)
{
    return std::lround(number_of(fault.value("failing-passes"), "fault failing-passes"));
}

struct Recovery {
    bool recovered = false;
    Cycle cycle;
};

// From the pass after the failing writes on, the relays follow the cycle
// again. That pass starts with channel 1 on alone, so many passes after its
// first on-switch.
Recovery check_recovery(Check &check, const Phase &fault)
{
    const double passes_ms = static_cast<double>(failing_passes(fault)) *
                             static_cast<double>(expected::pass_length().count());
    const double recovered_ms = passes_ms - static_cast<double>(expected::on_time().count()) / 2;
    const Samples samples = check.window(fault, "kill", kill_margin_ms);
    const auto first_on = first_on_switch(samples);
    const std::int64_t first_on_ms = first_on == samples.end() ? 0 : first_on->ms;
    const std::vector<int> first_alone = {expected::relays().front().channel};
    const auto recovered = std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
        return static_cast<double>(sample.ms - first_on_ms) >= recovered_ms &&
               on_relays(sample.pins) == first_alone;
    });
    if (recovered == samples.end()) {
        check.problem("fault", "channel " + std::to_string(first_alone.front()) +
                                   " never on alone from " + fixed(recovered_ms, 0) +
                                   " ms after its first on-switch");
        return {};
    }
    return {true,
            check_cycle(check, "fault, from pass " + std::to_string(failing_passes(fault) + 1),
                        Samples(recovered, samples.end()), 1)};
}

} // namespace

// The run whose GPIO line writes fail for a while: relay-demo reports each
// failing pin once on standard error, keeps its pace, and drives the relays
// again once the writes succeed.
void check_fault(Check &check)
{
    const Phase &fault = check.complete("fault");
    const Times times = check_process(check, fault, true);
    const long on_lines = check_stdout(check, fault, false);
    const double on_time_s = static_cast<double>(expected::on_time().count()) / 1000;
    // Every line after an on-line waits out a whole on-time, failing GPIO or not.
    if (times.wall_s < 0.9 * static_cast<double>(on_lines - 1) * on_time_s) {
        check.problem("fault", std::to_string(on_lines) + " on-lines in only " +
                                   fixed(times.wall_s, 2) + " s");
    }
    const std::vector<std::string> err = lines_of(fault.decoded("err"));
    std::vector<std::string> failed;
    for (const std::string &line : err) {
        if (const std::optional<std::string> gpio = failing_gpio(line)) {
            failed.push_back(*gpio);
        }
    }
    if (failed.empty() || failed.size() != err.size() ||
        std::set<std::string>(failed.begin(), failed.end()).size() != failed.size()) {
        check.problem("fault", "stderr is not one EIO line per failing pin: " +
                                   (err.empty() ? "none" : join(err, " / ")));
    }
    const Recovery recovery = check_recovery(check, fault);
    const Release release = check_release(check, fault);

    Check::figures("fault: " + std::to_string(on_lines) + " on-lines in " + fixed(times.wall_s, 2) +
                   " s, CPU " + fixed(times.cpu_s, 2) + " s = " + cpu_share(times) +
                   ", write failures reported for GPIO " + listed(failed) + "; from pass " +
                   std::to_string(failing_passes(fault) + 1) + ": " +
                   (recovery.recovered ? text_of(recovery.cycle) : "no such pass"));
    Check::figures("fault: " + text_of(release, fault.value("kill")));
}
