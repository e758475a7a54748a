// emulated_pi_check MODE SAMPLES CONSOLE_LOG LIBGPIOD_SONAME
//
// Checks package-guest.sh on an emulated Pi from run.sh's register samples
// and time-stamped console log (emulated_pi_record.h): the package's install
// and removal, the relay-demo runs of the guest's MODE ("default": its own
// behaviour; "stop": the relays after a stop, on a kernel that keeps
// released lines as they were), and the relays switched with gpioset. The
// expected output and the relay pins come from tests/expected/; each run's
// relay switches are checked against the cycle's rules by switch_faults, as
// the host tests check theirs. Prints a line of figures for each run, then
// every problem found as a "FAIL: " line; exits 0 when there is none, 1 when
// there is one, and 2 when it cannot read its arguments or its input.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulated_pi_record.h"
#include "expected.h"
#include "timeline.h"

namespace {

// What package-guest.sh does, beyond the cycle: its runs in its order (in
// mode "stop" each but the first a restart, and gpioset's after them), and
// its gpio group.
const std::vector<std::string> default_runs = {"member", "nogroup", "fault", "sigkill"};
const std::vector<std::string> stop_runs = {"sigint", "sigterm", "sigkill"};
const std::vector<std::string> gpioset_runs = {"switchoff", "on", "off"};
const std::string gpio_gid = "997";
constexpr double clock_ticks_per_s = 100; // USER_HZ of Debian's arm64 kernel
// The member run lasts two passes after its start-up.
constexpr long member_passes = 2;
// The fault run's writes fail from channel 3's first off to its second on,
// in its first passes; from the next pass on, the relays follow again.
constexpr long fault_passes = 2;
// The last samples before the kill marker may already show the lines
// released, as the marker reaches the host a little after the guest wrote it.
constexpr std::int64_t kill_margin_ms = 200;
// How long a stop is watched before the next start.
constexpr std::int64_t stop_watch_ms = 4500;
// Each stop comes while the relay of the table's third row is on.
constexpr std::size_t stopped_row = 2;

// A program that waits out its pauses uses a small share of the CPU.
constexpr double most_cpu_share = 0.2;
// A relay is switched on by a low level, and off by a high one.
constexpr Pin relay_on{Pin::output, 0};
constexpr Pin relay_off{Pin::output, 1};
constexpr std::int64_t ns_per_ms = 1000000;

// The channels whose relays are on in a sample.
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

bool all_inputs(const Sample &sample)
{
    return std::all_of(sample.pins.begin(), sample.pins.end(),
                       [](const Pin &pin) { return pin.function == Pin::input; });
}

std::int64_t most_apart(const Samples &samples)
{
    std::int64_t apart = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        apart = std::max(apart, samples.at(i).ms - samples.at(i - 1).ms);
    }
    return apart;
}

// How a shell's wait reports a process that the signal of that name killed.
int exit_status_of(const std::string &signal)
{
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
    const std::size_t after = slash + 1 + soname.size();
    return path.compare(slash + 1, soname.size(), soname) == 0 &&
           (after == path.size() || path.at(after) == '.');
}

// The GPIO number in "relay-demo: cannot drive GPIO<n> ...: Input/output error".
std::optional<std::string> failing_gpio(const std::string &line)
{
    static const std::regex failed(R"(relay-demo: cannot drive GPIO(\d+) .*: Input/output error)");
    std::smatch gpio;
    if (!std::regex_search(line, gpio, failed, std::regex_constants::match_continuous)) {
        return std::nullopt;
    }
    return gpio[1];
}

// What debugfs lists for each GPIO line, "(GPIO<n> |<consumer> )": its
// consumer, none where no one holds the line.
std::map<int, std::optional<std::string>> consumers_of(const Phase &run)
{
    static const std::regex listed(R"(\(GPIO(\d+)\s*(?:\|(\S*))?)");
    std::map<int, std::optional<std::string>> consumers;
    for (const std::string &line : run.values("debugfs")) {
        std::smatch gpio;
        if (std::regex_search(line, gpio, listed)) {
            consumers[static_cast<int>(number_of(gpio[1], "debugfs"))] =
                gpio[2].matched ? std::optional<std::string>(gpio[2]) : std::nullopt;
        }
    }
    return consumers;
}

struct Times {
    double wall_s = 0;
    double cpu_s = 0;
    std::string cpu_share() const { return fixed(100 * cpu_s / wall_s, 1) + " %"; }
};

struct Cycle_figures {
    long on_switches = 0;
    std::string text;
};

// Where a run's checks cannot go on: too few samples to judge it by.
struct Too_few_samples : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void print(const std::string &line) { std::cout << line << '\n'; }

class Check {
  public:
    Check(Samples samples, Phases phases, std::string soname)
        : samples_(std::move(samples)), phases_(std::move(phases)), soname_(std::move(soname))
    {
    }

    // Prints the figures and the problems; returns the exit status.
    int report(bool stop_mode)
    {
        if (!phase("install").has("status")) {
            print("FAIL: the console has no install");
            return 1;
        }
        print(check_install(phase("install")));
        print(check_kernel(stop_mode));
        try {
            if (stop_mode) {
                check_stops();
            } else {
                check_default_runs();
            }
        } catch (const Too_few_samples &cut_short) {
            problems_.emplace_back(cut_short.what());
        }
        for (const std::string &found : problems_) {
            print("FAIL: " + found);
        }
        return problems_.empty() ? 0 : 1;
    }

  private:
    void problem(const std::string &phase, const std::string &text)
    {
        problems_.push_back(phase + ": " + text);
    }

    const Phase &phase(const std::string &name)
    {
        return phases_.emplace(name, Phase(name)).first->second;
    }

    Samples window(const Phase &run, const std::string &end_key, std::int64_t margin_ms = 0) const
    {
        const std::int64_t begin = run.ms("start");
        const std::int64_t end = run.ms(end_key) - margin_ms;
        Samples inside = samples_between(samples_, begin, end);
        if (inside.size() < 2) {
            throw Too_few_samples(run.name() + ": only " + std::to_string(inside.size()) +
                                  " register samples from " + std::to_string(begin) + " to " +
                                  std::to_string(end) + " ms");
        }
        return inside;
    }

    // Returns the number of on-lines; the output must be the expected bytes up to the kill.
    long check_stdout(const Phase &run, bool setup_failed)
    {
        const std::string out = run.decoded("out");
        const std::string start =
            expected::startup() + (setup_failed ? expected::setup_failed() : "");
        const std::string body = out.size() > start.size() ? out.substr(start.size()) : "";
        const auto lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
        const std::string due = expected::output_with_lines(lines, setup_failed);
        if (out != due) {
            problem(run.name(),
                    "stdout is\n" + bytes_quoted(out) + "\n  expected\n" + bytes_quoted(due));
        }
        return static_cast<long>((lines + 1) / 2);
    }

    Times check_process(const Phase &run, bool member, bool check_cpu = true)
    {
        if (run.one("comm") != "relay-demo") {
            problem(run.name(),
                    "measured process is " + quoted_or_none(run.one("comm")) + ", not relay-demo");
        }
        std::map<std::string, std::string> ids = {{"Uid", "0"}};
        for (const std::string &id : run.values("ids")) {
            const std::size_t colon = id.find(':');
            if (colon == std::string::npos) {
                throw Bad_input(run.name() + ": ids '" + id + "' has no colon");
            }
            ids[id.substr(0, colon)] = id.substr(colon + 1);
        }
        const std::vector<std::string> uid = words_of(ids["Uid"]);
        const std::vector<std::string> groups = words_of(ids["Groups"]);
        if (uid.empty()) {
            throw Bad_input(run.name() + ": ids give no Uid");
        }
        if (uid.front() == "0") {
            problem(run.name(), "ran as root");
        }
        if ((std::find(groups.begin(), groups.end(), gpio_gid) != groups.end()) != member) {
            problem(run.name(), "groups " + list_of(groups) + (member ? " lack" : " include") +
                                    " the gpio group " + gpio_gid);
        }
        const std::string &signal = run.value("kill");
        const std::string due_status = std::to_string(exit_status_of(signal));
        if (run.one("status") != due_status) {
            problem(run.name(), "exit status " + shown(run.one("status")) + ", not " + due_status +
                                    " (killed by SIG" + signal + ")");
        }
        const std::vector<std::string> time = words_of(run.value("time"));
        if (time.size() != 3) {
            throw Bad_input(run.name() + ": time '" + run.value("time") + "' is not three numbers");
        }
        const double wall = number_of(time.at(1), "time") - number_of(time.at(0), "time");
        const double cpu = number_of(time.at(2), "time") / clock_ticks_per_s;
        if (check_cpu && cpu > most_cpu_share * wall) {
            problem(run.name(),
                    "used " + fixed(cpu, 2) + " s of CPU in " + fixed(wall, 2) + " s: it spins");
        }
        return {wall, cpu};
    }

    void check_consumers(const Phase &run, bool held)
    {
        const std::map<int, std::optional<std::string>> consumers = consumers_of(run);
        const std::optional<std::string> due =
            held ? std::optional<std::string>("relay-demo") : std::nullopt;
        for (std::size_t row = 0; row < expected::relays().size(); ++row) {
            const auto found = consumers.find(expected::relays().at(row).bcm_gpio);
            if (found == consumers.end() || found->second != due) {
                problem(run.name(), gpio_name(row) + " consumer " +
                                        (found == consumers.end() ? "'missing'"
                                                                  : quoted_or_none(found->second)) +
                                        ", expected " + quoted_or_none(due));
            }
        }
    }

    // The run's own checks where pi runs it and nothing should go wrong.
    std::pair<Times, long> check_held_run(const Phase &run, bool check_cpu = true)
    {
        const Times times = check_process(run, true, check_cpu);
        const long on_lines = check_stdout(run, false);
        const std::string err = run.decoded("err");
        if (!err.empty()) {
            problem(run.name(), "stderr: " + bytes_quoted(err));
        }
        check_consumers(run, true);
        return {times, on_lines};
    }

    // The relays' switches in the samples as timeline events
    // (tests/expected/README.md): at the first sample where a relay line is
    // an output with a new level; one that is already on in the first sample
    // counts as switched on there. An input's level is not driven: the driver
    // sets an output's level before its function, and a sample can fall
    // between the two. Once an output, a line must stay one while the program
    // runs.
    Timeline switches(const std::string &phase, const Samples &samples)
    {
        const std::vector<expected::Relay> &relays = expected::relays();
        std::vector<std::optional<int>> level;
        std::transform(samples.front().pins.begin(), samples.front().pins.end(),
                       std::back_inserter(level), [](const Pin &pin) {
                           return pin == relay_off ? std::optional<int>(relay_off.level)
                                                   : std::nullopt;
                       });
        std::vector<bool> released(relays.size(), false);
        Timeline events;
        for (const Sample &sample : samples) {
            for (std::size_t row = 0; row < relays.size(); ++row) {
                const Pin &pin = sample.pins.at(row);
                if (pin.function != Pin::output) {
                    if (level.at(row).has_value() && !released.at(row)) {
                        released.at(row) = true;
                        problem(phase, gpio_name(row) + " is no longer an output at " +
                                           std::to_string(sample.ms) + " ms");
                    }
                    level.at(row).reset();
                } else if (level.at(row) != pin.level) {
                    level.at(row) = pin.level;
                    events.push_back(
                        {sample.ms * ns_per_ms, -1, "digitalWrite", relays.at(row).pin, pin.level});
                }
            }
        }
        // Off-switches first where one sample shows the next relay on too.
        std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
            return a.t_ns != b.t_ns ? a.t_ns < b.t_ns : a.b > b.b;
        });
        return events;
    }

    // Checks the switches in the samples against the cycle's rules, each
    // on-time allowed to show short by the longest time between two
    // samples, over at least `passes` passes.
    Cycle_figures check_cycle(const std::string &phase, const Samples &samples, long passes)
    {
        const Timeline events = switches(phase, samples);
        const std::int64_t apart = most_apart(samples);
        Switch_view view;
        view.time_tolerance_ns = apart * ns_per_ms;
        view.passes = passes;
        for (const std::string &fault : switch_faults(events, view)) {
            problem(phase, fault);
        }
        std::vector<std::int64_t> on_ms;
        for (std::size_t i = 1; i < events.size(); ++i) {
            if (events.at(i - 1).b == relay_on.level && events.at(i).b == relay_off.level) {
                on_ms.push_back((events.at(i).t_ns - events.at(i - 1).t_ns) / ns_per_ms);
            }
        }
        const auto on_switches =
            static_cast<long>(std::count_if(events.begin(), events.end(), [](const Event &event) {
                return event.b == relay_on.level;
            }));
        std::string text = std::to_string(on_switches) + " on-switches";
        if (!on_ms.empty()) {
            const double period = static_cast<double>(samples.back().ms - samples.front().ms) /
                                  static_cast<double>(samples.size() - 1);
            text += ", on " + std::to_string(*std::min_element(on_ms.begin(), on_ms.end())) + "-" +
                    std::to_string(*std::max_element(on_ms.begin(), on_ms.end())) +
                    " ms (samples every " + fixed(period, 0) + " ms, at most " +
                    std::to_string(apart) + " ms apart)";
        }
        return {on_switches, text};
    }

    // The last on-line may be out before its switch shows in a sample.
    void check_on_lines(const std::string &phase, long on_lines, long on_switches)
    {
        if (on_lines - on_switches < 0 || on_lines - on_switches > 1) {
            problem(phase, std::to_string(on_lines) + " on-lines but " +
                               std::to_string(on_switches) + " relays seen switching on");
        }
    }

    void check_untouched(const std::string &phase, const Samples &samples)
    {
        const Pins &first = samples.front().pins;
        const auto changed =
            std::find_if(samples.begin(), samples.end(),
                         [&](const Sample &sample) { return sample.pins != first; });
        if (changed != samples.end()) {
            problem(phase, "pins changed from " + registers_of(first) + " to " +
                               registers_of(changed->pins) + " at " + std::to_string(changed->ms) +
                               " ms");
        }
    }

    // The install of the package and, through apt, the libgpiod it needs.
    std::string check_install(const Phase &run)
    {
        if (run.one("status") != "0") {
            problem("install", "apt-get install exited " + shown(run.one("status")));
        }
        const std::vector<std::string> installed = run.values("new");
        // Debian names the package for the soname.
        const std::string libgpiod = "libgpiod" + soname_.substr(soname_.rfind('.') + 1);
        if (std::find(installed.begin(), installed.end(), "relay-demo") == installed.end() ||
            std::find(installed.begin(), installed.end(), libgpiod) == installed.end()) {
            problem("install",
                    "apt installed " + list_of(installed) + ", not relay-demo and " + libgpiod);
        }
        const std::optional<std::string> files = run.one("files");
        if (files.value_or("").empty() || number_of(*files, "install files") == 0) {
            problem("install", "dpkg -L relay-demo lists no file");
        }
        for (const std::string &path : run.values("missing")) {
            problem("install", path + " is listed by dpkg -L but not on disk");
        }
        const double seconds = static_cast<double>(run.ms("status") - run.ms("start")) / 1000;
        return "install: apt installed " + join(installed, " ") + " in " + fixed(seconds, 1) +
               " s, " + shown(files) + " paths";
    }

    // apt-get remove leaves none of the package's paths but those there before it.
    std::string check_remove(const Phase &run)
    {
        if (run.one("status") != "0") {
            problem("remove", "apt-get remove exited " + shown(run.one("status")));
        }
        // A package with neither conffiles nor a postrm is forgotten by dpkg once
        // removed; one kept as "rc" (config-files) would be waiting for a purge.
        const std::string &state = run.value("state");
        if (state != "gone" && state.rfind("un", 0) != 0) {
            problem("remove",
                    "dpkg still knows relay-demo after its removal: state " + quoted(state));
        }
        const std::vector<std::string> left = run.values("left");
        if (!left.empty()) {
            problem("remove", "left behind: " + list_of(left));
        }
        const double seconds = static_cast<double>(run.ms("status") - run.ms("start")) / 1000;
        return "remove: " + fixed(seconds, 1) + " s, dpkg state " + quoted(state) + ", " +
               (left.empty() ? "no path of the package"
                             : std::to_string(left.size()) + " of the package's paths") +
               " left";
    }

    // When each relay pin first changed function after the program started, and to what.
    std::string startup(const Samples &samples, const Phase &run)
    {
        const std::int64_t begin = run.ms("start");
        const Pins &before = samples.front().pins;
        if (!all_inputs(samples.front())) {
            problem(run.name(), "relay pins not all inputs at the start: " + registers_of(before));
        }
        std::vector<std::string> changes;
        for (std::size_t row = 0; row < before.size(); ++row) {
            const auto changed =
                std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
                    return sample.pins.at(row).function != before.at(row).function;
                });
            changes.push_back(gpio_name(row) +
                              (changed == samples.end()
                                   ? " unchanged"
                                   : " " + describe(before.at(row)) + " to " +
                                         describe(changed->pins.at(row)) + " at +" +
                                         std::to_string(changed->ms - begin) + " ms"));
        }
        return join(changes, ", ");
    }

    // After the kill the kernel releases the lines, which the driver makes
    // inputs; returns when that showed.
    std::string release(const Phase &run, std::int64_t until)
    {
        const std::int64_t killed = run.ms("kill");
        const std::int64_t ended = run.ms("status");
        const std::string &signal = run.value("kill");
        const Samples after = samples_between(samples_, killed, until);
        const auto released = std::find_if(after.begin(), after.end(), all_inputs);
        if (released == after.end()) {
            problem(run.name(), "relay pins not inputs again after SIG" + signal);
            return "never released";
        }
        const auto late = std::find_if(after.begin(), after.end(), [&](const Sample &sample) {
            return sample.ms >= ended && !all_inputs(sample);
        });
        if (late != after.end()) {
            problem(run.name(), "a relay pin is an output at " + std::to_string(late->ms) +
                                    " ms, after the process ended");
        }
        const auto held = std::distance(after.begin(), released);
        return "after SIG" + signal + " inputs again " + std::to_string(released->ms - killed) +
               " ms after the kill line (" + std::to_string(held) + " samples still held)";
    }

    // Whether the kernel keeps a released line as it was, as the mode needs.
    std::string check_kernel(bool persist)
    {
        const Phase &run = phase("kernel");
        const std::optional<std::string> value = run.one("persist");
        if ((value == "Y") != persist) {
            problem("kernel", "pinctrl_bcm2835.persist_gpio_outputs is " + quoted_or_none(value) +
                                  ", " + (persist ? "not Y" : "Y") +
                                  ": these runs do not show what they are for");
        }
        return "kernel " + shown(run.one("release")) + ", pinctrl_bcm2835.persist_gpio_outputs " +
               shown(value);
    }

    void check_libgpiod(const std::vector<std::string> &runs)
    {
        for (const std::string &name : runs) {
            const std::vector<std::string> maps = phase(name).values("maps");
            if (std::none_of(maps.begin(), maps.end(), [&](const std::string &path) {
                    return from_system_libraries(path, soname_);
                })) {
                problem(name,
                        soname_ + " not loaded from the system's libraries: " + list_of(maps));
            }
        }
    }

    // gpioset's switch-off, its all-on form and the switch-off again: each
    // exits 0 and leaves every relay line at its level, outputs where the
    // kernel keeps released lines, else inputs; no relay is on after a
    // switch-off.
    void check_gpioset(bool persist)
    {
        const Phase &gpiod = phase("gpiod");
        if (gpiod.one("status") != "0") {
            problem("gpiod", "apt-get install gpiod exited " + shown(gpiod.one("status")));
        }
        print("gpiod: " + shown(gpiod.one("version")));
        for (const std::string &name : gpioset_runs) {
            check_gpioset_run(phase(name), Pin{persist ? Pin::output : Pin::input,
                                               name == "on" ? relay_on.level : relay_off.level});
        }
    }

    void check_gpioset_run(const Phase &run, const Pin &due)
    {
        if (!run.has("stop")) {
            problem(run.name(), "the console has no complete gpioset run");
            return;
        }
        const std::string command = "`" + shown(run.one("command")) + "`";
        if (run.one("status") != "0") {
            problem(run.name(), command + " exited " + shown(run.one("status")));
        }
        const std::int64_t begun = run.ms("start");
        // Stamped after the status line: read after gpioset ended.
        const Samples after = samples_between(samples_, run.ms("status"), run.ms("stop"));
        if (after.size() < 2) {
            problem(run.name(), "only " + std::to_string(after.size()) +
                                    " register samples after gpioset ended");
            return;
        }
        const auto at_due = [&](const Sample &sample) {
            return std::all_of(sample.pins.begin(), sample.pins.end(),
                               [&](const Pin &pin) { return pin == due; });
        };
        const std::string lines =
            "all " + std::to_string(expected::relays().size()) + " relay lines";
        const auto wrong = std::find_if_not(after.begin(), after.end(), at_due);
        if (wrong != after.end()) {
            problem(run.name(), "after " + command + " " + states(wrong->pins) + " at +" +
                                    std::to_string(wrong->ms - begun) + " ms, not all " +
                                    describe(due));
            print(run.name() + ": " + command + " did not leave " + lines + " " + describe(due));
            return;
        }
        const auto settled =
            std::find_if(samples_.begin(), samples_.end(), [&](const Sample &sample) {
                return sample.ms >= begun && at_due(sample);
            });
        if (settled == samples_.end()) {
            throw Bad_input(run.name() + ": its status line comes before its start line");
        }
        print(run.name() + ": " + command + " exited " + shown(run.one("status")) + "; " + lines +
              " " +
              (due.function == Pin::output ? describe(due)
                                           : "input at level " + std::to_string(due.level)) +
              " (relays " + (due == relay_on ? "on" : "off") + ") +" +
              std::to_string(settled->ms - begun) + " ms after its start line, to the last sample");
    }

    void check_stops()
    {
        const auto incomplete =
            std::find_if(stop_runs.begin(), stop_runs.end(),
                         [&](const std::string &name) { return !phase(name).has("stop"); });
        if (incomplete != stop_runs.end()) {
            problem(*incomplete, "the console has no complete run");
            return;
        }
        if (!phase("gpiod").has("start")) {
            problem("gpiod", "the console has no install of gpiod");
            return;
        }
        check_libgpiod(stop_runs);
        for (std::size_t stop = 0; stop < stop_runs.size(); ++stop) {
            check_stop(stop);
        }
        check_gpioset(true);
    }

    // Mode "stop": each stop, while the stopped relay is on, leaves every
    // relay line as it was (that relay on) until the next start; a restart
    // takes the lines as they are, so that relay stays on until the new run's
    // own off-switch.
    void check_stop(std::size_t stop)
    {
        const Phase &run = phase(stop_runs.at(stop));
        const std::string &signal = run.value("kill");
        // A few seconds' run is mostly its start under TCG: no measure of a spin.
        const auto [times, on_lines] = check_held_run(run, false);
        const std::int64_t killed = run.ms("kill");
        const Samples running = window(run, "kill", kill_margin_ms);
        if (stop == 0) {
            check_cycle(run.name(), running, 0);
        } else {
            check_restart(run.name(), running, phase(stop_runs.at(stop - 1)));
        }
        const std::string next = stop + 1 < stop_runs.size() ? stop_runs.at(stop + 1) : "gpiod";
        const Samples after = samples_between(samples_, killed, phase(next).ms("start"));
        if (after.empty()) {
            problem(run.name(), "no register sample after SIG" + signal);
            return;
        }
        // The kernel keeps the lines as the program left them, so the first
        // sample from the kill line on shows them as they were at the signal.
        // One before it may predate the on-switch the guest waited for.
        const Pins at_kill = after.front().pins;
        const std::vector<int> stopped_on = {expected::relays().at(stopped_row).channel};
        if (on_relays(at_kill) != stopped_on) {
            problem(run.name(), "relays " + list_of(on_relays(at_kill)) + " on at SIG" + signal +
                                    ", not " + relay_name(stopped_row) + " alone");
        }
        const auto changed = std::find_if(after.begin(), after.end(), [&](const Sample &sample) {
            return sample.pins != at_kill;
        });
        if (changed != after.end()) {
            problem(run.name(), "after SIG" + signal + " the lines went from " + states(at_kill) +
                                    " to " + states(changed->pins) + " at +" +
                                    std::to_string(changed->ms - killed) + " ms");
        }
        const std::int64_t watched = after.back().ms - killed;
        if (watched < stop_watch_ms - kill_margin_ms) {
            problem(run.name(), "the stop watched for only " + std::to_string(watched) + " ms");
        }
        print(run.name() + ": " + std::to_string(on_lines) + " on-lines in " +
              fixed(times.wall_s, 2) + " s; after SIG" + signal + " " +
              (changed == after.end()
                   ? relay_name(stopped_row) + " stayed on: " + states(at_kill) +
                         " unchanged to the last sample before the next start, " +
                         std::to_string(watched) + " ms after the kill line (" +
                         std::to_string(after.size()) + " samples)"
                   : "the lines changed"));
    }

    // A run started after a stop that left the stopped relay on.
    void check_restart(const std::string &phase, const Samples &running, const Phase &stopped)
    {
        const std::vector<expected::Relay> &relays = expected::relays();
        const std::int64_t begun = running.front().ms;
        const std::int64_t killed = stopped.ms("kill");
        const std::string left_on = relay_name(stopped_row);
        const std::string first = relay_name(0);
        const auto off = std::find_if(running.begin(), running.end(), [](const Sample &sample) {
            return sample.pins.at(stopped_row) != relay_on;
        });
        const auto first_on =
            std::find_if(running.begin(), running.end(),
                         [](const Sample &sample) { return sample.pins.front() == relay_on; });
        std::vector<std::string> never;
        if (off == running.end()) {
            never.push_back(left_on + " never off");
        }
        if (first_on == running.end()) {
            never.push_back(first + " never on");
        }
        if (!never.empty()) {
            problem(phase, "started again: " + join(never, ", "));
            return;
        }
        const std::size_t found = problems_.size();
        // The left relay's own off-switch ends its pause in the new run's first pass.
        const std::int64_t own_off_ms =
            static_cast<std::int64_t>(stopped_row + 1) * expected::on_time().count();
        if (off->ms - first_on->ms < own_off_ms - most_apart(running)) {
            problem(phase, left_on + ", left on, went off " +
                               std::to_string(off->ms - first_on->ms) + " ms after " + first +
                               "'s first on-switch, before its own off-switch");
        }
        if (off->pins.at(stopped_row) != relay_off) {
            problem(phase, left_on + " went off as " + describe(off->pins.at(stopped_row)) +
                               ", not output high");
        }
        std::vector<std::pair<std::vector<int>, std::int64_t>> together; // relays on together, ms
        for (auto sample = running.begin(); sample + 1 < running.end() && sample->ms < off->ms;
             ++sample) {
            const std::vector<int> on = on_relays(sample->pins);
            const std::int64_t lasted = (sample + 1)->ms - sample->ms;
            if (on.size() < 2) {
                continue;
            }
            if (!together.empty() && together.back().first == on) {
                together.back().second += lasted;
            } else {
                together.emplace_back(on, lasted);
            }
        }
        // Each relay before it in the table, in turn, on with it.
        std::vector<std::vector<int>> due;
        std::vector<std::string> due_text;
        for (std::size_t row = 0; row < stopped_row; ++row) {
            due.push_back({relays.at(row).channel, relays.at(stopped_row).channel});
            due_text.push_back(std::to_string(due.back().front()) + " and " +
                               std::to_string(due.back().back()));
        }
        std::vector<std::vector<int>> seen;
        std::vector<std::string> seen_text;
        for (const auto &[on, ms] : together) {
            seen.push_back(on);
            std::vector<std::string> channels;
            std::transform(on.begin(), on.end(), std::back_inserter(channels),
                           [](int channel) { return std::to_string(channel); });
            seen_text.push_back("relays " + join(channels, " and ") + " for " + std::to_string(ms) +
                                " ms");
        }
        if (seen != due) {
            problem(phase, "relays on together " +
                               list_of(together,
                                       [](const std::pair<std::vector<int>, std::int64_t> &on) {
                                           return "[" + list_of(on.first) + ", " +
                                                  std::to_string(on.second) + "]";
                                       }) +
                               ", not " + join(due_text, ", then "));
        }
        const std::string how = problems_.size() == found ? " with the new run's own switch" : "";
        print(phase + ": started again after SIG" + stopped.value("kill") + ": " + left_on +
              ", left on, went off" + how + ", +" + std::to_string(off->ms - begun) +
              " ms after its start line, " + std::to_string(off->ms - killed) +
              " ms after the stop; on together: " + join(seen_text, ", "));
    }

    void check_default_runs()
    {
        std::vector<std::string> all = default_runs;
        all.insert(all.end(), {"gpiod", "remove"});
        const auto incomplete = std::find_if(all.begin(), all.end(), [&](const std::string &name) {
            return !phase(name).has("stop") && !phase(name).has("status");
        });
        if (incomplete != all.end()) {
            problem(*incomplete, "the console has no complete run");
            return;
        }
        check_libgpiod(default_runs);
        check_member();
        check_nogroup();
        check_fault();
        check_sigkill();
        print(check_remove(phase("remove")));
        check_gpioset(false);
    }

    void check_member()
    {
        const Phase &member = phase("member");
        const auto [times, on_lines] = check_held_run(member);
        const Samples samples = window(member, "kill", kill_margin_ms);
        const Cycle_figures cycle = check_cycle("member", samples, member_passes);
        check_on_lines("member", on_lines, cycle.on_switches);
        print("member: " + std::to_string(on_lines) + " on-lines in " + fixed(times.wall_s, 2) +
              " s, CPU " + times.cpu_share() + ", " + cycle.text + ", with " +
              shown(member.one("maps")));
        print("member: start-up " + startup(samples, member));
        print("member: " + release(member, phase("nogroup").ms("start")));
    }

    void check_nogroup()
    {
        const Phase &nogroup = phase("nogroup");
        const Times times = check_process(nogroup, false);
        const long on_lines = check_stdout(nogroup, true);
        const std::string err = nogroup.decoded("err");
        if (std::count(err.begin(), err.end(), '\n') != 1 || err.back() != '\n' ||
            err.find("gpio group") == std::string::npos ||
            err.find("ls -l /dev/gpiochip") == std::string::npos) {
            problem("nogroup",
                    "stderr is not one line naming the gpio group and the device's mode: " +
                        bytes_quoted(err));
        }
        // Its run lasts on-times enough for more.
        if (on_lines < 2) {
            problem("nogroup", "only " + std::to_string(on_lines) + " on-lines");
        }
        check_consumers(nogroup, false);
        check_untouched("nogroup", window(nogroup, "stop"));
        print("nogroup: " + std::to_string(on_lines) + " on-lines in " + fixed(times.wall_s, 2) +
              " s, CPU " + times.cpu_share() + ", stderr " + bytes_quoted(err));
    }

    void check_fault()
    {
        const Phase &fault = phase("fault");
        const Times times = check_process(fault, true);
        const long on_lines = check_stdout(fault, false);
        const double on_time_s = static_cast<double>(expected::on_time().count()) / 1000;
        // Every line after an on-line waits out a whole on-time, failing GPIO or not.
        if (times.wall_s < 0.9 * static_cast<double>(on_lines - 1) * on_time_s) {
            problem("fault", std::to_string(on_lines) + " on-lines in only " +
                                 fixed(times.wall_s, 2) + " s");
        }
        std::vector<std::string> err;
        std::istringstream err_lines(fault.decoded("err"));
        for (std::string line; std::getline(err_lines, line);) {
            err.push_back(line);
        }
        std::vector<std::string> failed;
        for (const std::string &line : err) {
            if (const std::optional<std::string> gpio = failing_gpio(line)) {
                failed.push_back(*gpio);
            }
        }
        if (failed.empty() || failed.size() != err.size() ||
            std::set<std::string>(failed.begin(), failed.end()).size() != failed.size()) {
            problem("fault", "stderr is not one EIO line per failing pin: " + list_of(err));
        }
        print("fault: " + std::to_string(on_lines) + " on-lines in " + fixed(times.wall_s, 2) +
              " s, CPU " + fixed(times.cpu_s, 2) + " s = " + times.cpu_share() +
              ", write failures reported for GPIO " + list_of(failed) + "; from the third pass " +
              check_recovery(fault));
        print("fault: " + release(fault, phase("sigkill").ms("start")));
    }

    // From the pass after the failing writes on, the relays follow the cycle
    // again. That pass starts with channel 1 on alone, so many passes after
    // its first on-switch.
    std::string check_recovery(const Phase &fault)
    {
        const double passes_ms = static_cast<double>(fault_passes) *
                                 static_cast<double>(expected::pass_length().count());
        const double recovered_ms =
            passes_ms - static_cast<double>(expected::on_time().count()) / 2;
        const Samples samples = window(fault, "kill", kill_margin_ms);
        const auto first_on =
            std::find_if(samples.begin(), samples.end(),
                         [](const Sample &sample) { return sample.pins.front() == relay_on; });
        const std::int64_t first_on_ms = first_on == samples.end() ? 0 : first_on->ms;
        const std::vector<int> first_alone = {expected::relays().front().channel};
        const auto recovered =
            std::find_if(samples.begin(), samples.end(), [&](const Sample &sample) {
                return static_cast<double>(sample.ms - first_on_ms) >= recovered_ms &&
                       on_relays(sample.pins) == first_alone;
            });
        if (recovered == samples.end()) {
            problem("fault", "channel " + std::to_string(first_alone.front()) +
                                 " never on alone from " + fixed(recovered_ms, 0) +
                                 " ms after its first on-switch");
            return "no third pass";
        }
        return check_cycle("fault, from the third pass", Samples(recovered, samples.end()), 1).text;
    }

    void check_sigkill()
    {
        const Phase &sigkill = phase("sigkill");
        const Times times = check_process(sigkill, true);
        const long on_lines = check_stdout(sigkill, false);
        const Cycle_figures cycle =
            check_cycle("sigkill", window(sigkill, "kill", kill_margin_ms), 0);
        check_on_lines("sigkill", on_lines, cycle.on_switches);
        print("sigkill: " + std::to_string(on_lines) + " on-lines in " + fixed(times.wall_s, 2) +
              " s, " + release(sigkill, phase("remove").ms("start")));
    }

    Samples samples_;
    Phases phases_;
    std::string soname_;
    std::vector<std::string> problems_;
};

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 4 || (args.at(0) != "default" && args.at(0) != "stop") ||
        args.at(3).find('.') == std::string::npos) {
        std::cerr << "usage: emulated_pi_check default|stop SAMPLES CONSOLE_LOG LIBGPIOD_SONAME\n"
                     "  LIBGPIOD_SONAME: that of the package's GPIO layer, e.g. libgpiod.so.3\n";
        return 2;
    }
    try {
        Check check(read_samples(args.at(1)), read_console(args.at(2)), args.at(3));
        return check.report(args.at(0) == "stop");
    } catch (const std::exception &error) {
        std::cerr << "emulated_pi_check: " << error.what() << '\n';
        return 2;
    }
}
