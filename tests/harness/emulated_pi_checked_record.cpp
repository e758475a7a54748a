/*
 * Runs the parts of a mode over one record and gathers what they find wrong. A part asks for
 * phases by name, places them in time by their begin or start lines, and takes the samples between
 * two moments; window() and judged_to_next() both go through judged(), which refuses a window with
 * too few. Problems pile up in problems_ until report() prints them, while figures go out at once
 * and so stand above the FAIL lines.
 */
#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <utility>

#include "emulated_pi_checked_record.h"

Check::Check(Samples samples, Phases phases, std::string soname, bool kernel_keeps_lines)
    : samples_(std::move(samples)), phases_(std::move(phases)), soname_(std::move(soname)),
      kernel_keeps_lines_(kernel_keeps_lines)
{
}

const Phase &Check::phase(const std::string &name)
{
    // emplace leaves a phase already there as it is, and stores an empty one for an unknown name.
    // That one has no start, so in_order() passes over it.
    return phases_.emplace(name, Phase(name)).first->second;
}

const Phase &Check::complete(const std::string &name, const std::string &last_key)
{
    const Phase &run = phase(name);
    if (!run.has(last_key)) {
        throw Cut_short(name + ": the console has no complete run");
    }
    return run;
}

namespace {

// When a phase began: at its start command ("begin") where it has one, else
// at its start line.
std::optional<std::int64_t> begin_of(const Phase &run)
{
    static const std::array<std::string, 2> keys = {"begin", "start"};
    // The first key present wins, so "begin" must stand ahead of "start" in the array.
    const auto *const key = std::find_if(keys.begin(), keys.end(),
                                         [&](const std::string &each) { return run.has(each); });
    if (key == keys.end()) {
        return std::nullopt;
    }
    return run.ms(*key);
}

} // namespace

std::vector<std::string> Check::in_order() const
{
    std::vector<std::pair<std::int64_t, std::string>> begun;
    for (const auto &[name, run] : phases_) {
        if (const std::optional<std::int64_t> at = begin_of(run)) {
            begun.emplace_back(*at, name);
        }
    }
    // Stable, so phases that began in the same millisecond keep the order phases_ gives them.
    std::stable_sort(begun.begin(), begun.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> names(begun.size());
    std::transform(begun.begin(), begun.end(), names.begin(),
                   [](const auto &each) { return each.second; });
    return names;
}

std::int64_t Check::began(const std::string &name)
{
    const std::optional<std::int64_t> at = begin_of(phase(name));
    if (!at) {
        throw Cut_short(name + ": the console has no start line");
    }
    return *at;
}

std::string Check::next(const std::string &name) const
{
    const std::vector<std::string> order = in_order();
    const auto at = std::find(order.begin(), order.end(), name);
    // The first test guards the second: at + 1 may not be formed from end().
    if (at == order.end() || at + 1 == order.end()) {
        throw Cut_short(name + ": the console has no phase after it");
    }
    return *(at + 1);
}

std::int64_t Check::next_began(const std::string &name) { return began(next(name)); }

Samples Check::judged_to_next(const Phase &run, const std::string &key)
{
    return judged(run.ms(key), run.name() + "'s " + key + " line", next_began(run.name()),
                  next(run.name()) + "'s start");
}

Samples Check::judged(std::int64_t from_ms, const std::string &from, std::int64_t to_ms,
                      const std::string &to) const
{
    Samples inside = samples_between(samples_, from_ms, to_ms);
    // Too_short does not derive from Cut_short, so it passes through report() to the caller, and
    // no problems are printed.
    if (inside.size() < judged_samples) {
        throw Too_short("too short to judge: " + std::to_string(inside.size()) +
                        " samples between " + from + " at " + std::to_string(from_ms) + " ms and " +
                        to + " at " + std::to_string(to_ms) + " ms");
    }
    return inside;
}

Samples Check::window(const Phase &run, const std::string &end_key, std::int64_t margin_ms) const
{
    const std::string end = run.name() + "'s " + end_key +
                            (margin_ms == 0 ? "" : " less " + std::to_string(margin_ms) + " ms");
    // With an end line at 5000 ms and a margin of 200, the window ends at 4800, and a sample at
    // 4800 still counts.
    return judged(run.ms("start"), run.name() + "'s start", run.ms(end_key) - margin_ms, end);
}

void Check::problem(const std::string &phase, const std::string &text)
{
    problems_.push_back(phase + ": " + text);
}

void Check::figures(const std::string &line) { std::cout << line << '\n'; }

int Check::report(const std::vector<void (*)(Check &)> &parts)
{
    try {
        for (const auto part : parts) {
            part(*this);
        }
    } catch (const Cut_short &cut) {
        // The parts left are skipped, but the problems found so far are kept, with this one as the
        // last.
        problems_.emplace_back(cut.what());
    }
    for (const std::string &found : problems_) {
        std::cout << "FAIL: " << found << '\n';
    }
    return problems_.empty() ? 0 : 1;
}
