// The harness itself: the timeline checker finds each kind of fault in a
// recorded timeline, and a run ends its program whatever happens.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_run.h"
#include "expected.h"

namespace {

// Checks the checkers by handing them timelines that are known to be right or wrong. Each variant
// starts as a fresh copy of a good timeline, either one recorded from a real run or a built one of
// two sampled passes, and a lambda then alters the copy or the facts about its run. cycle_faults
// and switch_faults must return an empty list for the legitimate variants and a non-empty one for
// the broken. The remaining tests cover the parsing of recorder lines, including refused ones, and
// that an exception thrown by a check during a run still ends the program.
const std::vector<std::string> no_faults;
constexpr std::int64_t ms = 1000000;
// In nanoseconds, the unit of t_ns. The argument of a recorded delay is in milliseconds instead,
// so taking 1 from it shortens the pause by 1 ms.
const std::int64_t on_time =
    std::chrono::duration_cast<std::chrono::nanoseconds>(expected::on_time()).count();

// A timeline as the recorder writes it, to the third pause.
const Timeline &recorded()
{
    // The program runs once, at the first call; later calls share that result, so callers must
    // copy it before changing anything.
    static const Timeline timeline = run_until_pause(3).timeline;
    return timeline;
}

Cycle_run ending_in_pause_3()
{
    Cycle_run run;
    run.ends_in_pause = 3;
    return run;
}

// Where the calls of the recorded timeline are.
constexpr std::size_t setup = 0;
constexpr std::size_t first_pin_mode = 1;
// The indices below rest on the order of calls for one relay: on-write, delay, off-write. If that
// order changes, the lambdas alter the wrong events.
const std::size_t first_on = expected::on_switch_call(1);
const std::size_t first_pause = first_on + 1;
const std::size_t first_off = first_on + 2;
const std::size_t second_on = expected::on_switch_call(2);

Timeline::const_iterator call(const Timeline &timeline, std::size_t index)
{
    return timeline.begin() + static_cast<std::ptrdiff_t>(index);
}

// Pauses that slept: each call `step` after the one before.
void space_out(Timeline &timeline, std::int64_t step)
{
    // An on-write and its off-write are two calls apart, so a relay is on for twice `step`. A step
    // of on_time / 2 gives the whole on-time, and one of on_time / 2 - 1 falls short by 2 ns.
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        timeline.at(i).t_ns = static_cast<std::int64_t>(i) * step;
    }
}

// Indices count from 0, so a timeline that stops just before the third off-switch has as many
// events as that switch's index. The size is asserted first because the variants address events by
// position.
TEST(Timeline_check, PassesTheRecordedCycle)
{
    // Up to the third on-switch and its pause.
    ASSERT_EQ(recorded().size(), expected::off_switch_call(3));
    EXPECT_EQ(cycle_faults(recorded(), ending_in_pause_3()), no_faults);
}

// A timeline and what the test knows about its run.
struct Variant {
    const char *name;
    Timeline timeline;
    Cycle_run run;
};

// The change works on this variant's own copies, so no variant sees what another one did.
Variant variant(const char *name, const std::function<void(Timeline &, Cycle_run &)> &change)
{
    Variant v{name, recorded(), ending_in_pause_3()};
    change(v.timeline, v.run);
    return v;
}

// Signed, because it is added to and taken from stdout_bytes, which can be -1.
long line_bytes(std::size_t line)
{
    return static_cast<long>(expected::pass_lines().at(line).size());
}

std::vector<Variant> broken_variants()
{
    return {
        variant("nothing recorded", [](Timeline &t, Cycle_run &) { t.clear(); }),
        variant("set-up missing", [](Timeline &t, Cycle_run &) { t.erase(call(t, setup)); }),
        variant("a pin not made an output",
                [](Timeline &t, Cycle_run &) { t.erase(call(t, first_pin_mode)); }),
        variant("pin made an input", [](Timeline &t, Cycle_run &) { t.at(first_pin_mode).b = 0; }),
        variant("channels out of order",
                [](Timeline &t, Cycle_run &) { std::swap(t.at(first_on), t.at(second_on)); }),
        variant("on-switch at a high level",
                [](Timeline &t, Cycle_run &) { t.at(first_on).b = 1; }),
        variant("off-switch at a low level",
                [](Timeline &t, Cycle_run &) { t.at(first_off).b = 0; }),
        variant("no pause after an on-switch",
                [](Timeline &t, Cycle_run &) { t.erase(call(t, first_pause)); }),
        variant("a pause 1 ms short of the on-time",
                [](Timeline &t, Cycle_run &) { t.at(first_pause).a -= 1; }),
        variant("a relay written before its first on-switch",
                [](Timeline &t, Cycle_run &) {
                    // A copy of relay 2's on-write, turned into an off-write and put ahead of
                    // relay 1's on-switch. It must be a copy, as the insertion moves the events
                    // behind it.
                    Event early = t.at(second_on);
                    early.b = 1;
                    t.insert(call(t, first_on), early);
                }),
        variant("switch line after its switch",
                [](Timeline &t, Cycle_run &) { t.at(first_on).stdout_bytes -= line_bytes(0); }),
        variant("next line before the switch",
                [](Timeline &t, Cycle_run &) { t.at(first_on).stdout_bytes += line_bytes(1); }),
        variant("set-up failure line where the set-up succeeded",
                [](Timeline &, Cycle_run &run) { run.setup_failed = true; }),
        variant("ends in a later pause than it was stopped in",
                [](Timeline &, Cycle_run &run) { run.ends_in_pause = 2; }),
        variant("ends before it", [](Timeline &t, Cycle_run &) { t.pop_back(); }),
        variant("on for less than the pause",
                [](Timeline &t, Cycle_run &run) {
                    run.pauses_sleep = true;
                    space_out(t, on_time / 2 - 1);
                }),
    };
}

std::vector<Variant> legitimate_variants()
{
    return {
        variant("on for exactly its pause",
                [](Timeline &t, Cycle_run &run) {
                    // The counterpart of the too-short broken variant: together they pin the limit
                    // from both sides.
                    run.pauses_sleep = true;
                    space_out(t, on_time / 2);
                }),
        variant("standard output closed",
                [](Timeline &t, Cycle_run &run) {
                    run.stdout_counted = false;
                    for (Event &event : t) {
                        event.stdout_bytes = -1;
                    }
                }),
        variant("a sample in between",
                [](Timeline &t, Cycle_run &) {
                    const auto off = call(t, first_off);
                    // Not a GPIO call, so it must not count as a step between the pause and the
                    // off-switch, nor may its zero time and byte count matter.
                    t.insert(off, {0, 0, "calls", 7, 0});
                }),
    };
}

TEST(Timeline_check, FindsEachBrokenRule)
{
    // Any fault is enough here; which one is reported is not compared.
    for (const Variant &v : broken_variants()) {
        EXPECT_NE(cycle_faults(v.timeline, v.run), no_faults) << v.name;
    }
}

TEST(Timeline_check, AcceptsWhatARunMayLegitimatelyShow)
{
    for (const Variant &v : legitimate_variants()) {
        EXPECT_EQ(cycle_faults(v.timeline, v.run), no_faults) << v.name;
    }
}

// The switches of two passes as the emulated Pi's register samples show them,
// here every 50 ms: a switch at the first sample after it, the next relay's on-write
// with the off-write before it, every other relay seen one sample late and so
// on for a sample less than its pause.
constexpr std::int64_t sample_period = 50 * ms;

Timeline sampled_two_passes()
{
    const std::vector<expected::Relay> &relays = expected::relays();
    const std::size_t switches = 2 * relays.size();
    // Odd switches are seen 50 ms late. Switch 1 is seen at on_time + 50 ms and switch 2 at 2 *
    // on_time, so relay 1 seems on for 50 ms too long and relay 2 for 50 ms too short.
    const auto seen_at = [](std::size_t i) {
        return static_cast<std::int64_t>(i) * on_time + (i % 2 == 0 ? 0 : sample_period);
    };
    Timeline timeline;
    for (std::size_t i = 0; i < switches; ++i) {
        const long pin = relays.at(i % relays.size()).pin;
        timeline.push_back({seen_at(i), -1, "digitalWrite", pin, 0});
        // The off-write has the same time as the next relay's on-write but is stored before it, so
        // only their order shows that the two relays do not overlap.
        timeline.push_back({seen_at(i + 1), -1, "digitalWrite", pin, 1});
    }
    return timeline;
}

struct Sampled_variant {
    const char *name;
    Timeline timeline;
    Switch_view view;
};

Sampled_variant sampled(const char *name,
                        const std::function<void(Timeline &, Switch_view &)> &change)
{
    Sampled_variant v{name, sampled_two_passes(), {}};
    // The defaults fit the unaltered timeline; `change` runs last so that it can override them.
    v.view.time_tolerance_ns = sample_period;
    v.view.passes = 2;
    change(v.timeline, v.view);
    return v;
}

TEST(Switch_check, FindsEachBrokenRuleInASampledTimeline)
{
    // Events 0 to 3 are relay 1 on and off, then relay 2 on and off. Relay 2 already uses up the
    // whole tolerance, so taking 1 ns from its off-switch is enough to break the rule.
    const std::vector<Sampled_variant> broken = {
        sampled("channel 2 before channel 1",
                [](Timeline &t, Switch_view &) {
                    std::swap(t.at(0).a, t.at(2).a);
                    std::swap(t.at(1).a, t.at(3).a);
                }),
        sampled("two relays on at once",
                [](Timeline &t, Switch_view &) { std::swap(t.at(1), t.at(2)); }),
        sampled("on-time cut short by more than a sample",
                [](Timeline &t, Switch_view &) { t.at(3).t_ns -= 1; }),
        sampled("a pin driven high before its channel's first on-switch",
                [](Timeline &t, Switch_view &) {
                    t.insert(t.begin(), {0, -1, "digitalWrite", t.at(2).a, 1});
                }),
        sampled("a pause before the next relay",
                [](Timeline &t, Switch_view &) {
                    // Moves everything from relay 2's on-switch onwards by the same amount, so
                    // each on-time stays as it was and only the gap after relay 1 is wrong.
                    for (std::size_t i = 2; i < t.size(); ++i) {
                        t.at(i).t_ns += on_time;
                    }
                }),
        sampled("fewer passes than the run had",
                [](Timeline &, Switch_view &view) { view.passes = 3; }),
        sampled("nothing switched", [](Timeline &t, Switch_view &) { t.clear(); }),
    };
    for (const Sampled_variant &v : broken) {
        EXPECT_NE(switch_faults(v.timeline, v.view), no_faults) << v.name;
    }
}

TEST(Switch_check, AcceptsWhatTheSamplesMayLegitimatelyShow)
{
    // Relay 1 goes off 49 ms earlier in the second variant, which leaves it on for on_time + 1 ms
    // and the gap within one sample. In the third, `passes` is a minimum: the unfinished second
    // pass is no fault when one was asked for.
    const std::vector<Sampled_variant> legitimate = {
        sampled("each switch up to a sample late", [](Timeline &, Switch_view &) {}),
        sampled("no relay on for a sample between two",
                [](Timeline &t, Switch_view &) { t.at(1).t_ns -= sample_period - ms; }),
        sampled("ended while a relay is on, after the passes asked for",
                [](Timeline &t, Switch_view &view) {
                    t.pop_back();
                    view.passes = 1;
                }),
    };
    for (const Sampled_variant &v : legitimate) {
        EXPECT_EQ(switch_faults(v.timeline, v.view), no_faults) << v.name;
    }
}

TEST(Timeline_reading, ReadsEachFieldOfAnEvent)
{
    const Timeline read = read_timeline("12 66 wiringPiSetup 0 0\n13 66 memory 2992 4\n");
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read.at(0).t_ns, 12);
    EXPECT_EQ(read.at(0).stdout_bytes, 66);
    EXPECT_EQ(read.at(1).what, "memory");
    EXPECT_EQ(read.at(1).a, 2992);
    EXPECT_EQ(read.at(1).b, 4);
}

// Only std::runtime_error counts as a refusal; another exception escapes and fails the test.
bool refused(const std::string &text)
{
    try {
        read_timeline(text);
    } catch (const std::runtime_error &) {
        return true;
    }
    return false;
}

TEST(Timeline_reading, RefusesALineThatIsNoEvent)
{
    // In turn: a field too few, a field too many, an unknown call name, a time that is no number,
    // and a line cut off after two fields.
    for (const char *line : {"12 66 wiringPiSetup 0\n", "12 66 wiringPiSetup 0 0 0\n",
                             "12 66 analogWrite 1 0\n", "x 66 delay 1000 0\n", "12 66\n"}) {
        EXPECT_TRUE(refused(line)) << line;
    }
}

// A type of its own, so the handler below cannot mistake an error from the run itself for the
// check's exception.
struct Check_failed {};

// The program of a run whose check throws while the program runs; 0 if the
// exception did not come through the run.
pid_t program_of_a_throwing_run()
{
    // Declared outside the try block, so the pid noted by the check outlives the exception.
    pid_t pid = 0;
    try {
        run_until_pause(2, Pauses::sleeping, [&](const Running_demo &demo) {
            pid = demo.pid;
            // Makes sure the program is in a real, sleeping pause when the exception is thrown,
            // not still starting up.
            demo.wait_for_pause(1);
            throw Check_failed{};
        });
    } catch (const Check_failed &) {
        return pid;
    }
    return 0;
}

TEST(Demo_run, EndsItsProgramWhenACheckThrowsWhileItRuns)
{
    const pid_t pid = program_of_a_throwing_run();
    // Must come before the kill: pid 0 would address the test's own process group.
    ASSERT_GT(pid, 0);
    // Killed and reaped at once, in its first pause: not even a zombie is left.
    EXPECT_EQ(kill(pid, 0), -1);
    // Signal 0 sends nothing and only looks the process up. ESRCH means that there is no such
    // process, while a zombie would still be found.
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
