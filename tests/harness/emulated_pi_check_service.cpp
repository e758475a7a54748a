// The parts of emulated_pi_check for relay-demo as its package's systemd
// service (service-guest.sh): the install, which starts nothing; each run
// the service makes, as the journal and the registers show it; every relay
// off after each stop and each kill; and the run from boot once the unit is
// enabled.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulated_pi_check_service.h"

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_shared_checks.h"
#include "emulated_pi_checked_record.h"
#include "emulated_pi_record.h"
#include "files.h"

namespace {

constexpr std::int64_t ms_per_s = 1000;
constexpr double us_per_ms = 1000;

} // namespace

Service_state state_of(const Phase &phase)
{
    Service_state state{shown(phase.one("enabled")), shown(phase.one("active")), "(no line)"};
    for (const std::string &shown_line : phase.values("show")) {
        if (shown_line.rfind("Result=", 0) == 0) {
            state.result = shown_line.substr(std::string("Result=").size());
        }
    }
    return state;
}

void check_state(Check &check, const Phase &phase, const Service_state &due)
{
    const Service_state seen = state_of(phase);
    if (seen.enabled != due.enabled || seen.active != due.active ||
        (!due.result.empty() && seen.result != due.result)) {
        check.problem(phase.name(), "systemctl says " + seen.enabled + ", " + seen.active +
                                        ", Result=" + seen.result + "; expected " + due.enabled +
                                        ", " + due.active +
                                        (due.result.empty() ? "" : ", Result=" + due.result));
    }
}

Samples main_run(const Check &check, const Phase &run)
{
    const std::vector<std::string> exec = words_of(run.value("exec"));
    if (exec.size() != 2) {
        throw Bad_input(run.name() + ": exec '" + run.value("exec") + "' is not two times");
    }
    const double started_us = number_of(exec.at(0), run.name() + " exec");
    const double now_s = number_of(exec.at(1), run.name() + " exec");
    const std::int64_t began =
        run.ms("exec") - std::llround(now_s * ms_per_s - started_us / us_per_ms);
    return check.judged(began, run.name() + "'s program start", run.ms("kill") - kill_margin_ms,
                        run.name() + "'s kill line less " + std::to_string(kill_margin_ms) + " ms");
}

std::int64_t phase_end(Check &check, const std::string &name)
{
    const std::vector<std::string> order = check.in_order();
    return !order.empty() && order.back() == name ? check.samples().back().ms
                                                  : check.next_began(name) - 1;
}

Samples phase_samples(Check &check, const std::string &name)
{
    return check.judged(check.began(name), name + "'s start", phase_end(check, name),
                        name + "'s end");
}

std::string check_one_on_at_a_time(Check &check, const std::string &name)
{
    const Samples samples = phase_samples(check, name);
    const auto two = std::find_if(samples.begin(), samples.end(), [](const Sample &sample) {
        return on_relays(sample.pins).size() > 1;
    });
    if (two != samples.end()) {
        check.problem(name, "relays " + listed(on_relays(two->pins)) + " on together at " +
                                std::to_string(two->ms) + " ms");
        return "relays " + listed(on_relays(two->pins)) + " on together";
    }
    return "no two relays on together in " + std::to_string(samples.size()) + " samples";
}

long check_journal(Check &check, const Phase &run, std::size_t trailing)
{
    std::vector<std::string> seen = lines_of(run.decoded("journal"));
    seen.resize(seen.size() - std::min(trailing, seen.size()));
    return check_output(check, run, "the journal's", seen, false, false);
}

namespace {

struct Stopped {
    std::int64_t off_ms = 0; // from the kill line to the first sample with every relay off
    std::size_t samples = 0; // from there to the next start
};

// After a stop a relay is off while its line is an input, which a board
// with pulled-up inputs takes as off, or an output at high. The switch-off
// passes through both: gpioset drives each line high while it runs, and
// where the kernel lets released lines go they are inputs before and after.
bool relay_is_off(const Pin &pin) { return pin.function == Pin::input || pin == relay_off; }

// Stopped while the stopped relay was on, every relay is off from a sample
// on to the next start, watched for the guest's time, and by then the
// switch-off has left its mark, which nothing else makes: every line at
// high, an input where the kernel lets released lines go, an output where
// it keeps them. The guest stops within a sample period of seeing the relay
// on, and systemctl takes longer than that to start: so the last sample
// before the kill line, or the first from it, shows it on.
std::optional<Stopped> check_all_off(Check &check, const Phase &run, std::int64_t until_ms)
{
    const std::int64_t killed = run.ms("kill");
    const Samples before = samples_between(check.samples(), 0, killed - 1);
    const Samples from =
        check.judged(killed, run.name() + "'s kill line", until_ms, "the end of its watch");
    Samples around;
    if (!before.empty()) {
        around.push_back(before.back());
    }
    if (!from.empty()) {
        around.push_back(from.front());
    }
    check_stopped_alone(check, run, "`" + run.value("kill") + "`", around);
    const auto all_off = [](const Sample &sample) {
        return std::all_of(sample.pins.begin(), sample.pins.end(), relay_is_off);
    };
    check_stop_watch(check, run, from);
    const auto first = std::find_if(from.begin(), from.end(), all_off);
    if (first == from.end()) {
        check.problem(run.name(), "after `" + run.value("kill") + "` the relays never all off" +
                                      (from.empty() ? "" : ": last " + states(from.back().pins)));
        return std::nullopt;
    }
    const auto changed = std::find_if_not(first, from.end(), all_off);
    if (changed != from.end()) {
        check.problem(run.name(), "after `" + run.value("kill") + "` the relays went " +
                                      states(changed->pins) + " at +" +
                                      std::to_string(changed->ms - killed) + " ms");
    }
    const Pin switched_off{check.kernel_keeps_lines() ? Pin::output : Pin::input, relay_off.level};
    // An input's level too: the one its line had when it was let go.
    const auto exactly = [](const Pin &pin) {
        return describe(pin) + (pin.function != Pin::input ? ""
                                : pin.level != 0           ? " high"
                                                           : " low");
    };
    std::vector<std::string> left;
    for (std::size_t row = 0; row < from.back().pins.size(); ++row) {
        if (from.back().pins.at(row) != switched_off) {
            left.push_back(gpio_name(row) + " " + exactly(from.back().pins.at(row)));
        }
    }
    if (!left.empty()) {
        check.problem(run.name(), "after `" + run.value("kill") + "` the switch-off left " +
                                      join(left, ", ") + ", not " + exactly(switched_off));
    }
    return Stopped{first->ms - killed, static_cast<std::size_t>(from.end() - first)};
}

} // namespace

std::string check_service_cycle(Check &check, const Phase &run, const Samples &running, long passes,
                                const Service_state &after, std::size_t trailing)
{
    check_identity(check, run, true);
    const long on_lines = check_journal(check, run, trailing);
    const Cycle cycle = check_cycle(check, run.name(), running, passes);
    check_on_lines(check, run.name(), on_lines, cycle.on_switches);
    if (run.one("status") != "0") {
        check.problem(run.name(), "`" + run.value("kill") + "` exited " + shown(run.one("status")));
    }
    check_state(check, run, after);
    return std::to_string(on_lines) + " on-lines in the journal, " + text_of(cycle);
}

void check_service_run(Check &check, const Phase &run, const Samples &running, long passes,
                       const Service_state &after, std::int64_t until_ms)
{
    const std::string cycle = check_service_cycle(check, run, running, passes, after);
    const std::optional<Stopped> stopped = check_all_off(check, run, until_ms);
    Check::figures(run.name() + ": " + cycle + "; `" + run.value("kill") + "` while " +
                   relay_name(guest_runs().stopped_row) + " on: " +
                   (stopped ? "every relay off +" + std::to_string(stopped->off_ms) +
                                  " ms after its line, to the last sample before the next start (" +
                                  std::to_string(stopped->samples) + " samples)"
                            : "not every relay off"));
}

namespace {

// After the stop, the service is started again and killed as a crash would end it.
void check_restart_and_kill(Check &check, const std::string &enabled)
{
    const Phase &run = check.complete("restarted", "stop");
    check_service_run(check, run, main_run(check, run), passes_before_stop(run),
                      {enabled, "failed", "signal"}, run.ms("stop"));
}

} // namespace

void check_service_install(Check &check)
{
    // Raspberry Pi OS's set-up has the group and its rule before the
    // package, which must change neither; Debian's has neither ("none"),
    // and the install itself makes the group and applies its rule to the
    // chips: either way they are the group's from the install on.
    const Phase &group = check.phase("group");
    const std::string before = shown(group.one("before"));
    const std::string gid = shown(group.one("gid"));
    if (before != "none" && before != gid) {
        check.problem("group", "the install changed the gpio group's gid " + before + " to " + gid);
    }
    for (const std::string &phase : {std::string("group"), std::string("started")}) {
        check_chips_of_group(check, phase, check.phase(phase).values("chip"));
    }
    // The package's rules name the chip with the header's lines
    // /dev/gpioheader, the service's hook at boot.
    const std::string header = shown(group.one("header"));
    const std::string lines = shown(group.one("lines"));
    if (!group.one("header") || header != lines) {
        check.problem("group", "/dev/gpioheader is " + visible(header) +
                                   ", not the chip with the header's lines, " + visible(lines));
    }
    const Phase &install = check.complete("install", "stop");
    const std::string installed = check_apt_install(check, install, {"gpiod"});
    const Service_state state = state_of(install);
    if (state.active != "inactive") {
        check.problem("install", "the install left the unit " + state.active + ", not inactive");
    }
    Check::figures("install: " + installed + "; the unit " + state.active + "; gpio group " +
                   before + " before it, " + gid + " after, " + join(group.values("chip"), ", ") +
                   ", /dev/gpioheader " + header + "; after the start " +
                   join(check.phase("started").values("chip"), ", "));
}

void check_service_started(Check &check)
{
    const Phase &run = check.complete("started", "stop");
    check_service_run(check, run, main_run(check, run), passes_before_stop(run),
                      {"disabled", "inactive", "success"}, check.next_began(run.name()));
    check_restart_and_kill(check, "disabled");
}

void check_service_booted(Check &check)
{
    const Phase &boot = check.phase("boot");
    check_state(check, boot, {"enabled", "active", "success"});
    const Phase &run = check.complete("booted", "stop");
    check_service_run(check, run, main_run(check, run), passes_before_stop(run),
                      {"enabled", "inactive", "success"}, check.next_began(run.name()));
    // From the kernel's start: the samples begin with QEMU's.
    const Samples running = samples_between(check.samples(), 0, run.ms("kill") - kill_margin_ms);
    const auto first_on = first_on_switch(running);
    const double uptime_s = number_of(boot.value("uptime"), "boot uptime");
    const double kernel_ms = static_cast<double>(boot.ms("uptime")) - uptime_s * ms_per_s;
    const double multi_user_s = number_of(boot.value("multi-user"), "boot multi-user") / 1e6;
    Check::figures("boot: multi-user.target at " + fixed(multi_user_s, 1) +
                   " s; relay 1's first on-switch " +
                   (first_on == running.end()
                        ? std::string("not seen")
                        : fixed((static_cast<double>(first_on->ms) - kernel_ms) / ms_per_s, 1) +
                              " s after the kernel's start"));
    check_restart_and_kill(check, "enabled");
}
