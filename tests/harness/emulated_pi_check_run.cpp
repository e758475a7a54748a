/*
 * Holds the checks shared by the phases that run relay-demo. check_process judges identity, mapped
 * library, exit status and CPU use and returns the times; check_held_run adds output, stderr and
 * line consumers for a run that should hold its lines. check_release and check_untouched work on
 * the sampled pins instead of the recorded text. What a run did wrong goes to check.problem and
 * the checks go on, while a record that cannot be read throws Bad_input.
 */
#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "emulated_pi_check_guest_runs.h"
#include "emulated_pi_check_shared_checks.h"
#include "expected.h"
#include "files.h"

namespace {

constexpr double clock_ticks_per_s = 100; // USER_HZ of Debian's arm64 kernel
// A program that waits out its pauses uses a small share of the CPU.
constexpr double most_cpu_share = 0.2;

// How a shell's wait reports a process that the signal of that name killed.
int exit_status_of(const std::string &signal)
{
    // A shell adds 128 to the signal's number: INT gives 130, KILL 137 and TERM 143. Another
    // signal needs an entry here before a phase can use it, or exit_status_of throws.
    const std::vector<std::pair<std::string, int>> numbers = {
        {"INT", SIGINT}, {"TERM", SIGTERM}, {"KILL", SIGKILL}};
    for (const auto &[name, number] : numbers) {
        if (name == signal) {
            return 128 + number;
        }
    }
    throw Bad_input("no exit status for SIG" + signal);
}

// Whether a mapped file is `soname` in a folder of its own under /usr/lib/.
bool from_system_libraries(const std::string &path, const std::string &soname)
{
    const std::string libraries = "/usr/lib/";
    const std::size_t slash = path.find('/', libraries.size());
    if (path.rfind(libraries, 0) != 0 || slash == std::string::npos || slash == libraries.size()) {
        return false;
    }
    // The name must end here or go on with a dot. For libgpiod.so.3,
    // /usr/lib/aarch64-linux-gnu/libgpiod.so.3.1 passes, but libgpiod.so.30 does not, nor does a
    // file directly in /usr/lib/ or two folders down.
    const std::size_t after = slash + 1 + soname.size();
    return path.compare(slash + 1, soname.size(), soname) == 0 &&
           (after == path.size() || path.at(after) == '.');
}

// What debugfs lists for each GPIO line, "(GPIO<n> |<consumer> )": its
// consumer, none where no one holds the line.
std::map<int, std::optional<std::string>> consumers_of(const Phase &run)
{
    static const std::string name = "(GPIO";
    static const char *const blanks = " \t\n\v\f\r";
    std::map<int, std::optional<std::string>> consumers;
    for (const std::string &line : run.values("debugfs")) {
        for (std::size_t at = line.find(name); at != std::string::npos;
             at = line.find(name, at + 1)) {
            const std::size_t digits = at + name.size();
            const std::size_t end =
                std::min(line.find_first_not_of("0123456789", digits), line.size());
            // "(GPIO" without a number behind it is no line entry, so the search goes on in the
            // same text.
            if (end == digits) {
                continue;
            }
            const std::size_t bar = line.find_first_not_of(blanks, end);
            std::optional<std::string> consumer;
            // The consumer runs from the bar to the next blank, or to the end of the text:
            // "(GPIO17 |relay-demo )" gives relay-demo for 17. Without a bar the line is still
            // entered, with no consumer, so that check_consumers can tell a free line from one
            // that debugfs does not list.
            if (bar != std::string::npos && line[bar] == '|') {
                consumer = line.substr(bar + 1, line.find_first_of(blanks, bar + 1) - (bar + 1));
            }
            consumers[static_cast<int>(number_of(line.substr(digits, end - digits), "debugfs"))] =
                consumer;
            break;
        }
    }
    return consumers;
}

// The gpio group's gid: service-guest.sh writes the one the package's
// install gave it; program-guest.sh makes the group with emulated-pi.env's.
std::string gpio_gid(Check &check)
{
    // A gid in the record wins over the one in the settings file.
    return check.phase("group").one("gid").value_or(guest_runs().gpio_gid);
}

} // namespace

// Channels come in table order, which lets callers compare two results as plain vectors. Row n of
// the pins must be row n of the relay table.
std::vector<int> on_relays(const Pins &pins)
{
    std::vector<int> channels;
    for (std::size_t row = 0; row < pins.size(); ++row) {
        if (pins.at(row) == relay_on) {
            channels.push_back(expected::relays().at(row).channel);
        }
    }
    return channels;
}

// The front pin is the table's first relay, the one that begins a pass. Returns end() if it was at
// no time on.
Samples::const_iterator first_on_switch(const Samples &samples)
{
    return std::find_if(samples.begin(), samples.end(),
                        [](const Sample &sample) { return sample.pins.front() == relay_on; });
}

bool all_inputs(const Sample &sample)
{
    return std::all_of(sample.pins.begin(), sample.pins.end(),
                       [](const Pin &pin) { return pin.function == Pin::input; });
}

// The widest gap between neighbouring samples, and so the most by which a change can be seen late:
// samples at 0, 40 and 130 ms give 90. Fewer than two samples give 0.
std::int64_t most_apart(const Samples &samples)
{
    std::int64_t apart = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        apart = std::max(apart, samples.at(i).ms - samples.at(i - 1).ms);
    }
    return apart;
}

void check_identity(Check &check, const Phase &run, bool member)
{
    if (run.one("comm") != "relay-demo") {
        check.problem(run.name(),
                      "measured process is " + shown(run.one("comm")) + ", not relay-demo");
    }
    // Uid starts as root, so a run that recorded no Uid is reported as root and does not slip
    // through; a Uid line without numbers throws below.
    std::map<std::string, std::string> ids = {{"Uid", "0"}};
    for (const std::string &id : run.values("ids")) {
        const std::size_t colon = id.find(':');
        if (colon == std::string::npos) {
            throw Bad_input(run.name() + ": ids '" + id + "' has no colon");
        }
        ids[id.substr(0, colon)] = id.substr(colon + 1);
    }
    const std::vector<std::string> uid = words_of(ids["Uid"]);
    // A missing Groups entry becomes an empty list, which a member run then fails and a non-member
    // run passes.
    const std::vector<std::string> groups = words_of(ids["Groups"]);
    if (uid.empty()) {
        throw Bad_input(run.name() + ": ids give no Uid");
    }
    if (uid.front() == "0") {
        check.problem(run.name(), "ran as root (Uid " + listed(uid) + ")");
    }
    const std::string gid = gpio_gid(check);
    // One comparison serves both cases: a member must have the gid, and anyone else must not.
    if ((std::find(groups.begin(), groups.end(), gid) != groups.end()) != member) {
        check.problem(run.name(), "groups " + listed(groups) + (member ? " lack" : " include") +
                                      " the gpio group " + gid);
    }
}

Times check_process(Check &check, const Phase &run, bool member, bool check_cpu)
{
    check_identity(check, run, member);
    const std::vector<std::string> maps = run.values("maps");
    // One fitting path is enough; the other mapped files are not judged.
    if (std::none_of(maps.begin(), maps.end(), [&](const std::string &path) {
            return from_system_libraries(path, check.soname());
        })) {
        check.problem(run.name(),
                      check.soname() + " not loaded from the system's libraries: " + listed(maps));
    }
    const std::string &signal = run.value("kill");
    const std::string due_status = std::to_string(exit_status_of(signal));
    if (run.one("status") != due_status) {
        check.problem(run.name(), "exit status " + shown(run.one("status")) + ", not " +
                                      due_status + " (killed by SIG" + signal + ")");
    }
    const std::vector<std::string> time = words_of(run.value("time"));
    if (time.size() != 3) {
        throw Bad_input(run.name() + ": time '" + run.value("time") + "' is not three numbers");
    }
    // The three numbers are start and end in seconds and CPU time in ticks. "100 110 50" gives 10
    // s of wall time and 0.5 s of CPU, under the limit of 2 s.
    const double wall = number_of(time.at(1), "time") - number_of(time.at(0), "time");
    const double cpu = number_of(time.at(2), "time") / clock_ticks_per_s;
    if (check_cpu && cpu > most_cpu_share * wall) {
        check.problem(run.name(),
                      "used " + fixed(cpu, 2) + " s of CPU in " + fixed(wall, 2) + " s: it spins");
    }
    return {wall, cpu};
}

// Builds the expected output to the length of what was seen, because the run is killed and may
// stop after any switch. Returns the number of on-lines.
long check_output(Check &check, const Phase &run, const std::string &what,
                  const std::vector<std::string> &seen, bool with_ends, bool setup_failed)
{
    const std::string start = expected::startup() + (setup_failed ? expected::setup_failed() : "");
    const std::size_t start_lines = lines_of(start).size();
    // Lines beyond the startup text count as switches. If even the startup text is cut short this
    // is 0, and the comparison below reports the missing line.
    const std::size_t switches = seen.size() > start_lines ? seen.size() - start_lines : 0;
    const std::vector<std::string> due =
        lines_of(expected::output_with_lines(switches, setup_failed), with_ends);
    // Both ends are passed, so a missing line and a surplus one are found as well as a differing
    // one; only the first difference is reported.
    const auto [at_seen, at_due] = std::mismatch(seen.begin(), seen.end(), due.begin(), due.end());
    if (at_seen != seen.end() || at_due != due.end()) {
        check.problem(run.name(),
                      what + " line " + std::to_string(at_seen - seen.begin() + 1) + " is " +
                          (at_seen == seen.end() ? "no line" : visible(*at_seen)) + ", expected " +
                          (at_due == due.end() ? "no line" : visible(*at_due)));
    }
    // Switches alternate and begin with an on, so an odd count has one more on than off: 5
    // switches hold 3 on-lines.
    return static_cast<long>((switches + 1) / 2);
}

long check_stdout(Check &check, const Phase &run, bool setup_failed)
{
    return check_output(check, run, "stdout", lines_of(run.decoded("out"), true), true,
                        setup_failed);
}

// A relay line that debugfs does not list is a problem even when no consumer is due, since nothing
// then shows that it is free.
void check_consumers(Check &check, const Phase &run, bool held)
{
    const std::map<int, std::optional<std::string>> consumers = consumers_of(run);
    const std::string due = held ? "relay-demo" : "none";
    for (std::size_t row = 0; row < expected::relays().size(); ++row) {
        const auto found = consumers.find(expected::relays().at(row).bcm_gpio);
        if (found == consumers.end()) {
            check.problem(run.name(), gpio_name(row) + " not in debugfs, expected consumer " + due);
        } else if (found->second.value_or("none") != due) {
            check.problem(run.name(), gpio_name(row) + " consumer " +
                                          found->second.value_or("none") + ", expected " + due);
        }
    }
}

// For a member of the gpio group whose setup worked: the full startup output without the failure
// text, nothing on stderr, and relay-demo as consumer of each relay line.
Held_run check_held_run(Check &check, const Phase &run, bool check_cpu)
{
    const Times times = check_process(check, run, true, check_cpu);
    const long on_lines = check_stdout(check, run, false);
    const std::string err = run.decoded("err");
    if (!err.empty()) {
        check.problem(run.name(), "stderr: " + join(lines_of(err), " / "));
    }
    check_consumers(check, run, true);
    return {times, on_lines};
}

// Compares with the first sample, not with a fixed state, so the pins may start in any state but
// must keep it; a change that is later undone is still found. With no samples it reports nothing.
void check_untouched(Check &check, const std::string &phase, const Samples &samples)
{
    const auto changed = std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
        return sample.pins != samples.front().pins;
    });
    if (changed != samples.end()) {
        check.problem(phase, "pins changed from " + states(samples.front().pins) + " to " +
                                 states(changed->pins) + " at " + std::to_string(changed->ms) +
                                 " ms");
    }
}

Release check_release(Check &check, const Phase &run)
{
    const std::int64_t killed = run.ms("kill");
    const std::int64_t ended = run.ms("status");
    // Judged only where the guest held what the end of the process left.
    check.judged_to_next(run, "status");
    // Starts at the kill line, not at the exit, so that the time the pins took to become inputs
    // can be measured, and ends where the next phase begins, whose own switching must not count.
    const Samples after = samples_between(check.samples(), killed, check.next_began(run.name()));
    const auto released = std::find_if(after.begin(), after.end(), all_inputs);
    if (released == after.end()) {
        check.problem(run.name(), "relay pins not inputs again after SIG" + run.value("kill"));
        return {};
    }
    // Between the kill and the status line outputs are still accepted; from the status line on,
    // one output pin is a problem, even if all pins had been inputs before.
    const auto late = std::find_if(after.begin(), after.end(), [&](const Sample &sample) {
        return sample.ms >= ended && !all_inputs(sample);
    });
    if (late != after.end()) {
        check.problem(run.name(), "a relay pin is an output at " + std::to_string(late->ms) +
                                      " ms, after the process ended");
    }
    // With the kill at 5000 ms, a held sample at 5010 and the first all-input one at 5030, this
    // gives 30 ms and 1 held sample.
    return {true, released->ms - killed, static_cast<long>(std::distance(after.begin(), released))};
}

std::string cpu_share(const Times &times)
{
    return fixed(100 * times.cpu_s / times.wall_s, 1) + " %";
}

std::string text_of(const Release &release, const std::string &signal)
{
    if (!release.released) {
        return "never released";
    }
    return "after SIG" + signal + " inputs again " + std::to_string(release.after_kill_ms) +
           " ms after the kill line (" + std::to_string(release.held_samples) +
           " samples still held)";
}
