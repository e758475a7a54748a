// The part of emulated_pi_check for the enabled service through upgrades
// (service-guest.sh's upgradestopped and upgraderunning): stopped, a
// reinstall and an upgrade leave it stopped, with no relay moving; running,
// they restart it with the new program, all relays off in between, which
// then cycles as before. In neither may two relays be on together.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_service.h"
#include "emulated_pi_check_shared_checks.h"
#include "emulated_pi_checked_record.h"
#include "emulated_pi_record.h"

namespace {

// Each of apt's installs exited 0; returns their statuses.
std::string check_apt(Check &check, const Phase &phase)
{
    const std::vector<std::string> installs = phase.values("apt");
    if (installs.empty()) {
        check.problem(phase.name(), "no apt-get install");
    }
    std::vector<std::string> statuses;
    for (const std::string &install : installs) {
        const std::vector<std::string> words = words_of(install);
        const std::string status = words.size() == 2 ? words.back() : "(none)";
        if (status != "0") {
            check.problem(phase.name(), "`apt-get install " + (words.empty() ? "" : words.front()) +
                                            "` exited " + status);
        }
        statuses.push_back(status);
    }
    return "`apt-get install --reinstall` exited " + listed(statuses);
}

void check_upgrade_stopped(Check &check)
{
    const Phase &phase = check.complete("upgradestopped", "stop");
    const std::string apt = check_apt(check, phase);
    check_state(check, phase, {"enabled", "inactive", ""});
    const Samples samples = phase_samples(check, phase.name());
    check_untouched(check, phase.name(), samples);
    check_one_on_at_a_time(check, phase.name());
    const std::int64_t watched = samples.back().ms - phase.ms("upgraded");
    if (watched < guest_runs().upgrade_watch_ms) {
        check.problem(phase.name(),
                      "watched for only " + std::to_string(watched) + " ms after the upgrade");
    }
    Check::figures(phase.name() + ": " + apt + "; the unit " + state_of(phase).enabled + ", " +
                   state_of(phase).active + "; no relay line changed in " +
                   std::to_string(samples.size()) + " samples, to " + std::to_string(watched) +
                   " ms after the upgrade");
}

void check_upgrade_running(Check &check)
{
    const Phase &phase = check.complete("upgraderunning", "stop");
    const std::string apt = check_apt(check, phase);
    check_identity(check, phase, true);
    check_state(check, phase, {"enabled", "active", ""});
    const std::string before = phase.value("before");
    const std::string after = phase.value("after");
    if (after == "0" || after == before) {
        check.problem(phase.name(), "the service's main process " + before +
                                        " before the upgrade, " + after +
                                        " after it: not restarted");
    }
    const Samples samples = phase_samples(check, phase.name());
    check_one_on_at_a_time(check, phase.name());
    // The guest waits for the new program to switch the stopped relay on.
    const std::size_t stopped_row = guest_runs().stopped_row;
    const auto cycling = std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
        return sample.ms >= phase.ms("after") && sample.pins.at(stopped_row) == relay_on;
    });
    if (cycling == samples.end()) {
        check.problem(phase.name(), relay_name(stopped_row) + " never on after the upgrade");
        return;
    }
    // The restart's stop and start each switch every relay off first.
    const auto all_off = std::find_if(samples.begin(), cycling, [&](const Sample &sample) {
        return sample.ms >= phase.ms("kill") && on_relays(sample.pins).empty();
    });
    if (all_off == cycling) {
        check.problem(phase.name(),
                      "no sample with every relay off between the upgrade's start and " +
                          relay_name(stopped_row) + " on again");
    }
    Check::figures(phase.name() + ": " + apt + "; main process " + before + ", then " + after +
                   ", the unit " + state_of(phase).active + "; every relay off +" +
                   (all_off == cycling ? std::string("(never)")
                                       : std::to_string(all_off->ms - phase.ms("kill")) + " ms") +
                   " after the upgrade's start, " + relay_name(stopped_row) + " on again +" +
                   std::to_string(cycling->ms - phase.ms("kill")) + " ms");
}

} // namespace

void check_service_upgrades(Check &check)
{
    check_upgrade_stopped(check);
    check_upgrade_running(check);
}
