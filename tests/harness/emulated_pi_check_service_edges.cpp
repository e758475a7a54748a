// The part of emulated_pi_check for the service's edges (service-guest.sh,
// after the restart's kill): starts that must fail, while gpioset holds one
// relay's line, without the gpio group,
// with the chips kept from it, while a run by hand holds the lines, and with
// the switch-off helper broken; a stop whose switch-off fails; a run by hand
// by a member of the gpio group killed as a crash would end it; and
// the starts after those, which switch the stopped relay off before relay
// 1's first on-switch. In none may two relays be on together.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_service.h"
#include "emulated_pi_check_shared_checks.h"
#include "emulated_pi_checked_record.h"
#include "emulated_pi_record.h"
#include "expected.h"
#include "files.h"

namespace {

// service-guest.sh's phases here.
const std::string held_one = "heldone";
const std::string group_gone = "groupgone";
const std::string chips_denied = "chipsdenied";
const std::string held = "held";
const std::string by_hand = "byhand";
const std::string after_hand = "afterhand";
const std::string off_fails = "offfails";
const std::string off_broken = "offbroken";
const std::string mended = "mended";

// The switch-off helper, broken by the guest, names a line no chip has.
std::string broken_helper_line()
{
    const std::string line = "GPIO" + std::to_string(guest_runs().absent_gpio);
    return "relays-off: " + line + " not switched off: no GPIO chip has a line named " + line +
           ": ";
}

// What the stopped relay's channel alone on looks like.
std::vector<int> stopped_alone()
{
    return {expected::relays().at(guest_runs().stopped_row).channel};
}

// The relays the stop or kill of `run` left on, to `until_ms`: the stopped
// relay alone where the kernel keeps released lines and nothing switched
// it off, none where it lets them go. It was on alone at the command: the
// last relays on in the sample before, up to its on-time back, show it.
// The command's line reaches the host later than the guest wrote it, and a
// kill acts at once, so samples after the line can show it done already.
std::string check_left_on(Check &check, const Phase &run, std::int64_t until_ms)
{
    const std::int64_t killed = run.ms("kill");
    const Samples before = samples_between(
        check.samples(), killed - static_cast<std::int64_t>(expected::on_time().count()),
        killed + kill_margin_ms);
    const auto last_on = std::find_if(before.rbegin(), before.rend(), [](const Sample &sample) {
        return !on_relays(sample.pins).empty();
    });
    check_stopped_alone(check, run, "`" + run.value("kill") + "`",
                        last_on == before.rend() ? Samples{} : Samples{*last_on});
    const std::vector<int> due = check.kernel_keeps_lines() ? stopped_alone() : std::vector<int>{};
    const Samples after =
        check.judged(killed, run.name() + "'s kill line", until_ms, "the end of its watch");
    const auto left = [&](const Sample &sample) { return on_relays(sample.pins) == due; };
    const auto first = std::find_if(after.begin(), after.end(), left);
    const auto changed = std::find_if_not(first, after.end(), left);
    if (first == after.end() || changed != after.end()) {
        const Sample &seen = first == after.end() ? after.back() : *changed;
        check.problem(run.name(), "after `" + run.value("kill") + "` relays " +
                                      listed(on_relays(seen.pins)) + " on at +" +
                                      std::to_string(seen.ms - killed) + " ms, not " + listed(due));
        return "relays not left as due";
    }
    return "relays on " + listed(due) + " from +" + std::to_string(first->ms - killed) +
           " ms after `" + run.value("kill") + "` to the next start";
}

// The start command's exit status, as due.
std::string check_start_exit(Check &check, const Phase &phase, bool succeeds)
{
    const std::string exit = shown(phase.one("exit"));
    if ((exit == "0") != succeeds) {
        check.problem(phase.name(), "`systemctl start relay-demo` exited " + exit + ", expected " +
                                        (succeeds ? "0" : "a failure"));
    }
    return "`systemctl start relay-demo` exited " + exit;
}

// A failed start's journal: it says `why`, and the program did not run.
// Returns its lines, each once: journalctl lists some of systemd's twice.
std::vector<std::string> check_reason(Check &check, const Phase &run, const std::string &why)
{
    const std::vector<std::string> journal = lines_of(run.decoded("why"));
    if (std::none_of(journal.begin(), journal.end(), [&](const std::string &line) {
            return line.find(why) != std::string::npos;
        })) {
        check.problem(run.name(), "the journal has no line with " + visible(why) + ": " +
                                      visible(join(journal, "\n")));
    }
    const std::vector<std::string> program = lines_of(expected::startup());
    std::vector<std::string> distinct;
    for (const std::string &line : journal) {
        if (!line.empty() && std::find(program.begin(), program.end(), line) != program.end()) {
            check.problem(run.name(),
                          "the program ran: its line " + visible(line) + " in the journal");
        }
        if (std::find(distinct.begin(), distinct.end(), line) == distinct.end()) {
            distinct.push_back(line);
        }
    }
    return distinct;
}

// A start that must fail: the unit failed, the journal says `why`, the
// program did not run, and the relays on stay as they were; with `still`,
// no relay line changes at all, as where the switch-off never ran.
void check_refused(Check &check, const std::string &name, const std::string &enabled,
                   const std::string &why, const std::vector<int> &on, bool still)
{
    const Phase &run = check.complete(name, "stop");
    const std::string exited = check_start_exit(check, run, false);
    check_state(check, run, {enabled, "failed", "exit-code"});
    const std::vector<std::string> distinct = check_reason(check, run, why);
    const Samples samples = phase_samples(check, name);
    if (still) {
        check_untouched(check, name, samples);
    }
    const auto went = std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
        return on_relays(sample.pins) != on;
    });
    if (went != samples.end()) {
        check.problem(name, "the relays went " + states(went->pins) + " at " +
                                std::to_string(went->ms) + " ms");
    }
    const Service_state state = state_of(run);
    Check::figures(name + ": " + check_one_on_at_a_time(check, name) + "; " + exited +
                   "; the unit " + state.active + ", Result=" + state.result + "; relays on " +
                   listed(on) + (still ? ", no line changed" : "") +
                   "; the journal: " + visible(join(distinct, "\n")));
}

// A start while gpioset holds the stopped relay's line at high, the other
// relays switched on before it where the kernel keeps released lines: it
// fails, the switch-off says once that it could not switch that line off
// and who holds it, and has switched every other relay off by the start's
// exit.
void check_held_one(Check &check, const std::string &enabled)
{
    const Phase &run = check.complete(held_one, "stop");
    const std::string exited = check_start_exit(check, run, false);
    check_state(check, run, {enabled, "failed", "exit-code"});
    const std::string line =
        "GPIO" + std::to_string(expected::relays().at(guest_runs().stopped_row).bcm_gpio);
    const std::string why = "relays-off: " + line + " not switched off: \"gpioset\" holds it";
    const std::vector<std::string> journal = check_reason(check, run, why);
    const std::vector<std::string> lines = lines_of(run.decoded("why"));
    const auto accounts = std::count_if(lines.begin(), lines.end(), [](const std::string &each) {
        return each.rfind("relays-off: ", 0) == 0;
    });
    if (accounts != 1) {
        check.problem(held_one, std::to_string(accounts) +
                                    " lines of relays-off in the journal, not one: " +
                                    visible(join(lines, "\n")));
    }
    const Samples samples = phase_samples(check, held_one);
    if (check.kernel_keeps_lines()) {
        const auto others_on =
            std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
                return sample.ms >= run.ms("held") &&
                       on_relays(sample.pins).size() + 1 == expected::relays().size();
            });
        if (others_on == samples.end()) {
            check.problem(held_one, "the other relays never on before the start");
        }
    }
    const auto on = std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
        return sample.ms >= run.ms("exit") && !on_relays(sample.pins).empty();
    });
    const auto all_off = std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
        return sample.ms >= run.ms("held") && on_relays(sample.pins).empty();
    });
    const std::int64_t all_off_ms = all_off == samples.end() ? -1 : all_off->ms - run.ms("held");
    if (on != samples.end()) {
        check.problem(held_one, "relays " + listed(on_relays(on->pins)) + " on at +" +
                                    std::to_string(on->ms - run.ms("exit")) +
                                    " ms after the failed start's exit");
    }
    // By hand, as root, the switch-off names the holder's process, which the
    // service's sandbox does not see.
    const std::string account = run.decoded("asroot");
    const std::string named = "relays-off: " + line +
                              " not switched off: \"gpioset\" holds it, process " +
                              run.value("held") + ": ";
    if (account.find(named) == std::string::npos) {
        check.problem(held_one,
                      "by hand, relays-off says no " + visible(named) + ": " + visible(account));
    }
    Check::figures(held_one + ": " + exited + "; the unit " + state_of(run).active +
                   "; every relay off from the start's exit on (" + std::to_string(samples.size()) +
                   " samples in the phase, all off " + std::to_string(all_off_ms) +
                   " ms after the start was asked for); the journal: " +
                   visible(join(journal, "\n")) + "; by hand: " + visible(account));
}

// A start while the run by hand, by a member of the gpio group, holds the
// lines: it fails, and the switch-off names relay 1's line, the first it
// sets, as held by another program. The run by hand drives the relays
// alone, one at a time, and has switched each on by its kill.
void check_held(Check &check, const std::string &enabled)
{
    const Phase &run = check.complete(held, "stop");
    check_identity(check, run, true);
    const std::string exited = check_start_exit(check, run, false);
    check_state(check, run, {enabled, "failed", "exit-code"});
    const std::string why = "relays-off: GPIO" +
                            std::to_string(expected::relays().front().bcm_gpio) +
                            " not switched off: relay-demo holds it, a run by hand most likely";
    const std::vector<std::string> journal = check_reason(check, run, why);
    // Which the message sends the reader to: gpioinfo names the run by hand.
    const std::string gpioinfo = shown(run.one("gpioinfo"));
    if (gpioinfo.find("relay-demo") == std::string::npos) {
        check.problem(held, "gpioinfo names no consumer relay-demo for the held line: " +
                                visible(gpioinfo));
    }
    const Samples samples =
        samples_between(check.samples(), check.began(held), check.phase(by_hand).ms("kill"));
    for (std::size_t row = 0; row < expected::relays().size(); ++row) {
        if (std::none_of(samples.begin(), samples.end(),
                         [&](const Sample &sample) { return sample.pins.at(row) == relay_on; })) {
            check.problem(held, relay_name(row) + " never on in the run by hand");
        }
    }
    Check::figures(held + ": " + check_one_on_at_a_time(check, held) + "; " + exited +
                   "; the unit " + state_of(run).active + "; gpioinfo: " + visible(gpioinfo) +
                   "; the journal: " + visible(join(journal, "\n")));
}

// The start switches the stopped relay off before relay 1's first on-switch.
std::string check_off_first(Check &check, const std::string &name)
{
    const Samples samples = phase_samples(check, name);
    const auto relay_1_on = first_on_switch(samples);
    const auto stopped_on = [](const Sample &sample) {
        return sample.pins.at(guest_runs().stopped_row) == relay_on;
    };
    const std::string stopped = relay_name(guest_runs().stopped_row);
    // The run's cycle, which check_start_after checks, fails without it.
    if (relay_1_on == samples.end()) {
        return "relay 1 never on";
    }
    if (stopped_on(*relay_1_on)) {
        check.problem(name, stopped + " still on at relay 1's first on-switch, " +
                                std::to_string(relay_1_on->ms) + " ms");
        return stopped + " on at relay 1's first on-switch";
    }
    const auto last_on =
        std::find_if(std::make_reverse_iterator(relay_1_on), samples.rend(), stopped_on);
    return stopped + (last_on == samples.rend()
                          ? " off from the start on"
                          : " off " + std::to_string(relay_1_on->ms - last_on->ms) +
                                " ms or less before relay 1's first on-switch");
}

// A start after one that left the stopped relay on or may have: it
// succeeds, switches that relay off first, and runs as every run does.
void check_start_after(Check &check, const std::string &name, const std::string &enabled)
{
    const Phase &run = check.complete(name, "stop");
    const std::string first = check_one_on_at_a_time(check, name) + "; " +
                              check_start_exit(check, run, true) + "; " +
                              check_off_first(check, name);
    Check::figures(name + ": " + first);
    check_service_run(check, run, main_run(check, run), passes_before_stop(run),
                      {enabled, "inactive", "success"}, phase_end(check, name));
}

} // namespace

void check_service_edges(Check &check)
{
    const std::string enabled = state_of(check.phase("restarted")).enabled;
    check_held_one(check, enabled);
    check_refused(check, group_gone, enabled, "Failed to determine supplementary groups", {}, true);
    if (!check.phase(group_gone).one("gid")) {
        check.problem(group_gone, "systemd-sysusers made no gpio group");
    }
    check_refused(check, chips_denied, enabled, "relays-off: cannot open /dev/gpiochip0: ", {},
                  true);

    check_held(check, enabled);
    const Phase &hand = check.complete(by_hand, "status");
    Check::figures(by_hand + ": " + check_one_on_at_a_time(check, by_hand) + "; " +
                   check_left_on(check, hand, phase_end(check, by_hand)));
    check_start_after(check, after_hand, enabled);

    // The stop's switch-off fails: its line follows the program's in the journal.
    const Phase &failing = check.complete(off_fails, "stop");
    const std::string cycle =
        check_service_cycle(check, failing, main_run(check, failing), passes_before_stop(failing),
                            {enabled, "failed", "exit-code"}, 1);
    const std::vector<std::string> journal = lines_of(failing.decoded("journal"));
    const std::string helper = journal.empty() ? "(none)" : journal.back();
    if (helper.rfind(broken_helper_line(), 0) != 0) {
        check.problem(off_fails, "the journal's last line is " + visible(helper) +
                                     ", not the switch-off's failure");
    }
    Check::figures(off_fails + ": " + check_one_on_at_a_time(check, off_fails) + "; " +
                   check_start_exit(check, failing, true) + "; " + cycle + "; " +
                   check_left_on(check, failing, phase_end(check, off_fails)) + "; the unit " +
                   state_of(failing).active + ", Result=" + state_of(failing).result +
                   "; the journal's last line " + visible(helper));
    check_refused(check, off_broken, enabled, broken_helper_line(),
                  check.kernel_keeps_lines() ? stopped_alone() : std::vector<int>{}, false);
    check_start_after(check, mended, enabled);
}
