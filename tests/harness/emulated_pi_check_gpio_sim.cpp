#include <algorithm>
#include <set>

#include "emulated_pi_check_shared_checks.h"
#include "expected.h"
#include "files.h"
#include "timeline.h"

namespace {

// The header's chips as each Pi has them (gpio-sim-guest.sh makes them):
// the phase, and the chip that carries the header's lines, by its label.
struct Layout {
    std::string phase;
    std::string header_chip;
    std::string label;
};

const std::vector<Layout> layouts = {
    {"pi4b", "gpiochip0", "pinctrl-bcm2711"},
    {"pi5gpiochip4", "gpiochip4", "pinctrl-rp1"},
    {"pi5gpiochip0", "gpiochip0", "pinctrl-rp1"},
    {"pi5gpiochip11", "gpiochip11", "pinctrl-rp1"},
};

// The relay whose line the hog phases have the kernel hold.
constexpr int hogged_channel = 3;

// One line of the kernel's trace as the guest passes it on:
// "MICROSECONDS gpio_value GPIO set|get LEVEL",
// "MICROSECONDS gpio_direction GPIO in|out (ERROR)" or
// "MICROSECONDS mark STEP", the mark the guest writes before each step.
struct Traced {
    std::int64_t us = 0;
    std::string event;
    std::vector<std::string> words;
};

std::vector<Traced> trace_of(const Phase &phase)
{
    std::vector<Traced> trace;
    for (const std::string &line : lines_of(phase.decoded("trace"))) {
        std::vector<std::string> words = words_of(line);
        if (words.size() < 3) {
            throw Bad_input(phase.name() + ": trace line '" + line + "' is not an event");
        }
        Traced traced{std::stoll(words.at(0)), words.at(1), {words.begin() + 2, words.end()}};
        trace.push_back(std::move(traced));
    }
    return trace;
}

// A value the kernel set on a line, in the step after mark `step`.
struct Written {
    std::int64_t us = 0;
    long gpio = 0;
    int level = 0;
};

std::vector<Written> written_in(const std::vector<Traced> &trace, const std::string &step)
{
    std::vector<Written> writes;
    bool in_step = false;
    for (const Traced &traced : trace) {
        if (traced.event == "mark") {
            in_step = traced.words.front() == step;
        } else if (in_step && traced.event == "gpio_value" && traced.words.size() == 3 &&
                   traced.words.at(1) == "set") {
            writes.push_back(
                {traced.us, std::stol(traced.words.at(0)), std::stoi(traced.words.at(2))});
        }
    }
    return writes;
}

// The trace's number of each relay's line, by row of the relay table.
std::vector<long> relay_gpios(const Phase &phase)
{
    const std::vector<std::string> values = phase.values("relay");
    std::vector<long> gpios(values.size());
    std::transform(values.begin(), values.end(), gpios.begin(),
                   [](const std::string &value) { return std::stol(value); });
    if (gpios.size() != expected::relays().size()) {
        throw Cut_short(phase.name() + ": " + std::to_string(gpios.size()) +
                        " relay lines found, not " + std::to_string(expected::relays().size()));
    }
    return gpios;
}

std::string row_name(const std::vector<long> &gpios, long gpio)
{
    const auto row = std::find(gpios.begin(), gpios.end(), gpio);
    return row == gpios.end() ? "line " + std::to_string(gpio)
                              : gpio_name(static_cast<std::size_t>(row - gpios.begin()));
}

// The program's writes to the relay lines as the recorder's timeline, by
// the relays' wiringPi pins; a write to any other line is a problem.
Timeline program_writes(Check &check, const Phase &phase, const std::vector<long> &gpios,
                        const std::vector<Written> &writes)
{
    Timeline timeline;
    for (const Written &write : writes) {
        const auto row = std::find(gpios.begin(), gpios.end(), write.gpio);
        if (row == gpios.end()) {
            check.problem(phase.name(), "the program wrote " + row_name(gpios, write.gpio) +
                                            ", not a relay's line");
            continue;
        }
        timeline.push_back(
            {write.us * 1000, -1, "digitalWrite",
             expected::relays().at(static_cast<std::size_t>(row - gpios.begin())).pin,
             write.level});
    }
    return timeline;
}

// Which chip udev named the header's, that its device unit is up, and that
// the package's rule gave every chip to the gpio group.
void check_chips(Check &check, const Phase &phase, const Layout &layout)
{
    const std::string chips = phase.decoded("chips");
    // The last layout has no gpiochip0 at all.
    if (chips.find(layout.header_chip + " [" + layout.label + "]") == std::string::npos ||
        (layout.header_chip == "gpiochip11" && chips.find("gpiochip0 ") != std::string::npos)) {
        throw Cut_short(phase.name() + ": the chips are not the layout's: " + visible(chips));
    }
    const std::string header = shown(phase.one("header"));
    if (header != layout.header_chip) {
        check.problem(phase.name(), "/dev/gpioheader is " + visible(header) + ", not " +
                                        layout.header_chip + " [" + layout.label + "]");
    }
    const std::string device = shown(phase.one("device"));
    if (device != "active") {
        check.problem(phase.name(), "dev-gpioheader.device is " + device + ", not active");
    }
    check_chips_of_group(check, phase.name(), phase.values("chip"));
}

// A switch-off (the package's, or README's), the trace's `step`, set every
// relay line in `due` high, and no other line.
void check_switch_off(Check &check, const Phase &phase, const std::vector<Traced> &trace,
                      const std::string &step, const std::vector<long> &gpios,
                      const std::set<long> &due)
{
    std::set<long> set_high;
    for (const Written &write : written_in(trace, step)) {
        if (due.count(write.gpio) == 0 || write.level != relay_off.level) {
            check.problem(phase.name(), step + " set " + row_name(gpios, write.gpio) + " to " +
                                            std::to_string(write.level));
        }
        set_high.insert(write.gpio);
    }
    for (const long gpio : due) {
        if (set_high.count(gpio) == 0) {
            check.problem(phase.name(), step + " did not set " + row_name(gpios, gpio) + " high");
        }
    }
}

std::string on_times(const Timeline &timeline)
{
    const std::vector<std::int64_t> times = on_times_ns(timeline);
    if (times.empty()) {
        return "no relay on";
    }
    const auto [shortest, longest] = std::minmax_element(times.begin(), times.end());
    return std::to_string(times.size()) + " on-switches, on " +
           std::to_string(*shortest / 1000000) + "-" + std::to_string(*longest / 1000000) + " ms";
}

// The program, run by the gpio group's member until one whole pass is
// switched, then the package's switch-off and README's: the start-up bytes
// and lines exact, the kernel's writes the cycle's from the first on-switch
// on, and no line written before it; each switch-off sets exactly the four
// relay lines high.
void check_layout(Check &check, const Layout &layout)
{
    const Phase &phase = check.complete(layout.phase, "stop");
    check_chips(check, phase, layout);
    const std::vector<long> gpios = relay_gpios(phase);
    if (phase.one("status") != "143") {
        check.problem(phase.name(), "the program exited " + shown(phase.one("status")) +
                                        ", not 143 (killed by SIGTERM)");
    }
    const long on_lines = check_stdout(check, phase, false);
    if (!phase.decoded("err").empty()) {
        check.problem(phase.name(), "stderr: " + visible(phase.decoded("err")));
    }
    const std::vector<Traced> trace = trace_of(phase);
    const Timeline timeline = program_writes(check, phase, gpios, written_in(trace, "program"));
    Switch_view view;
    view.passes = 1;
    for (const std::string &fault : switch_faults(timeline, view)) {
        check.problem(phase.name(), fault);
    }
    const std::set<long> all(gpios.begin(), gpios.end());
    for (const std::string step : {"off", "readme"}) {
        if (phase.one(step + "status") != "0" || !phase.decoded(step + "err").empty()) {
            check.problem(phase.name(), step + " exited " + shown(phase.one(step + "status")) +
                                            ": " + visible(phase.decoded(step + "err")));
        }
    }
    check_switch_off(check, phase, trace, "relays-off", gpios, all);
    check_switch_off(check, phase, trace, "readme", gpios, all);
    Check::figures(phase.name() + ": " + layout.header_chip + " [" + layout.label +
                   "] is /dev/gpioheader, its device unit " + shown(phase.one("device")) + "; " +
                   std::to_string(on_lines) + " on-lines, " + on_times(timeline) +
                   " (the kernel's trace), nothing written before the first; the package's "
                   "switch-off and `" +
                   shown(phase.one("readme")) + "` set the four relay lines high");
}

// The cycle's writes with the hogged relay's left out, from the start.
bool writes_skip_hogged(const Timeline &timeline)
{
    const std::vector<expected::Relay> &relays = expected::relays();
    std::size_t row = 0;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        while (relays.at(row).channel == hogged_channel) {
            row = (row + 1) % relays.size();
        }
        const int level = i % 2 == 0 ? relay_on.level : relay_off.level;
        if (timeline.at(i).a != relays.at(row).pin || timeline.at(i).b != level) {
            return false;
        }
        if (level == relay_off.level) {
            row = (row + 1) % relays.size();
        }
    }
    return !timeline.empty();
}

// The same with the kernel holding relay 3's line (a hog): the program
// says so in one line on stderr and cycles the other relays; the package's
// switch-off sets the other three high, then fails, naming the line and
// the hog's name, once.
void check_hogged(Check &check, const Layout &layout)
{
    const Phase &phase = check.complete(layout.phase + "hog", "stop");
    check_chips(check, phase, layout);
    const std::vector<long> gpios = relay_gpios(phase);
    const auto hogged_row = static_cast<std::size_t>(
        std::find_if(expected::relays().begin(), expected::relays().end(),
                     [](const expected::Relay &relay) { return relay.channel == hogged_channel; }) -
        expected::relays().begin());
    const std::string line = gpio_name(hogged_row);
    check_stdout(check, phase, false);
    const std::vector<std::string> err = lines_of(phase.decoded("err"));
    if (err.size() != 1 || err.front().rfind("relay-demo: cannot take " + line + " ", 0) != 0) {
        check.problem(phase.name(), "stderr is not one line saying it cannot take " + line + ": " +
                                        visible(phase.decoded("err")));
    }
    const std::vector<Traced> trace = trace_of(phase);
    const Timeline timeline = program_writes(check, phase, gpios, written_in(trace, "program"));
    if (!writes_skip_hogged(timeline)) {
        check.problem(phase.name(), "the program's writes are not the cycle's without relay " +
                                        std::to_string(hogged_channel));
    }
    std::set<long> others(gpios.begin(), gpios.end());
    others.erase(gpios.at(hogged_row));
    check_switch_off(check, phase, trace, "relays-off", gpios, others);
    const std::vector<std::string> account = lines_of(phase.decoded("offerr"));
    const std::string why = "relays-off: " + line +
                            " not switched off: \"relay-hog\" holds it, a "
                            "program of another user or the kernel (a hog";
    if (phase.one("offstatus") != "1" || account.size() != 1 ||
        account.front().rfind(why, 0) != 0) {
        check.problem(phase.name(), "relays-off exited " + shown(phase.one("offstatus")) +
                                        ", not 1 with the one line " + visible(why + "...") + ": " +
                                        visible(phase.decoded("offerr")));
    }
    Check::figures(phase.name() + ": stderr " + visible(phase.decoded("err")) + "; " +
                   on_times(timeline) +
                   " on the other relays; relays-off set the other three "
                   "high and said " +
                   visible(phase.decoded("offerr")) + "; `" + shown(phase.one("readme")) +
                   "` exited " + shown(phase.one("readmestatus")));
}

} // namespace

void check_gpio_sim_layouts(Check &check)
{
    for (const Layout &layout : layouts) {
        check_layout(check, layout);
        check_hogged(check, layout);
    }
}
