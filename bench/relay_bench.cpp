// Times the shipped relay-demo with the sleeping delay of the project's GPIO
// layer and with a reference delay made the way wiringPi makes it, both in the
// same run and from the recorder's time stamps, and prints a Markdown table.
// The long runs of the two delays go on side by side, in processes of their own.
// Then it prints what the soak and the stalled reader of the tests see.

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "demo_run.h"
#include "expected.h"
#include "pipe.h"
#include "soak_run.h"

namespace {

using std::chrono::milliseconds;

// The cycle run ends in the first pause of pass 27, so 26 passes are whole. At four pauses a pass
// that gives 104 on-times; with fewer than 100, quantile() would return the same value for the
// 99th percentile as for the maximum.
constexpr long passes = 26;
constexpr long startup_runs = 20;
constexpr double ns_per_us = 1e3;
constexpr double ns_per_ms = 1e6;

double on_time_ms() { return static_cast<double>(expected::on_time().count()); }
double pass_length_ms() { return static_cast<double>(expected::pass_length().count()); }

using expected::on_time_share;

// The stops of measure_signals, in on-times: when, and for how long.
constexpr double stop_into_pause = 0.3;
// Counted from the start of the pause, the first stop ends at 0.3 + 0.2 = 0.5 of the on-time,
// still within it, and the second at 0.3 + 1.5 = 1.8, after its end. The position here is also the
// number of the pause less one, and print_table makes one row for each entry in the same order.
constexpr double stops[] = {0.2, 1.5};

// What one delay's runs measured. Two threads fill the same object at once without a lock, which
// works because they write different members: measure_cycle the first seven, measure_startup and
// measure_signals the last two. A new member must keep to one side of that split.
struct Figures {
    std::vector<double> on_ms;  // each relay's on-time
    std::vector<double> gap_us; // from an off-write to the next on-write
    std::vector<double> pass_ms;
    double drift_ms = 0; // of the last pass's start against passes × the pass length
    double cpu_us_per_pass = 0;
    double cpu_percent = 0; // of the run's wall-clock time
    long max_resident_kb = 0;
    std::vector<double> startup_ms;      // from exec to the first on-write
    std::vector<double> signalled_on_ms; // the on-times of the pauses signalled below
};

// Nearest rank: q = 0 is the minimum, 1 the maximum.
double quantile(std::vector<double> values, double q)
{
    // `values` is a copy, so the caller's vector keeps the order of the run.
    std::sort(values.begin(), values.end());
    // With 104 values, q = 0.5 gives rank 52 and so index 51, and q = 0.99 gives ceil(102.96) =
    // 103, the second largest.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    // Rank 0, which q = 0 gives, is raised to 1 so that the index does not wrap below zero. An
    // empty vector makes at() throw std::out_of_range.
    return values.at(std::max<std::size_t>(rank, 1) - 1);
}

// Both times are on the monotonic clock, the one the event times are compared with, so started_ns
// can be subtracted from an event's t_ns.
struct Timed_run {
    Timeline timeline;
    std::int64_t started_ns = 0; // just before the exec
    std::int64_t ended_ns = 0;
    rusage usage{};
};

// relay-demo with the recorder, and `delay_library` behind it if given.
Timed_run run_timed(const std::string &delay_library, long stop_at_pause, Pauses pauses,
                    const Meanwhile &meanwhile = {})
{
    // Declared before the process, so it is destroyed after it: the recorder's log path outlives
    // the run that writes to it.
    Temp_file log;
    Demo_process demo({},
                      recorder_environment(log.path(), stop_at_pause, pauses, 0, delay_library));
    // The callback runs on this thread while relay-demo goes on, and wait() is reached only once
    // it has returned. An empty std::function tests false and is skipped.
    if (meanwhile) {
        meanwhile(Running_demo{demo.pid(), log.path()});
    }
    demo.wait(time_limit(stop_at_pause, pauses));
    return {read_timeline(contents_of(log.path())), demo.started_ns(), monotonic_ns(),
            demo.usage()};
}

// User and system time together: 1500 µs of one and 500 µs of the other give 2,000,000 ns.
std::int64_t cpu_ns(const rusage &usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
}

void measure_cycle(const std::string &delay_library, Figures &figures)
{
    // Stopping in the first pause of the pass after the last one measured puts that pass's first
    // on-write in the log, which closes pass 26 for the pass lengths and the drift.
    const Timed_run run =
        run_timed(delay_library, expected::pause_of(passes + 1, 1), Pauses::sleeping);
    for (const std::int64_t ns : on_times_ns(run.timeline)) {
        figures.on_ms.push_back(static_cast<double>(ns) / ns_per_ms);
    }
    std::vector<std::int64_t> pass_starts;
    // Points into run.timeline, which is const and lives to the end of the function. It stays null
    // until the first off-write.
    const Event *off_write = nullptr;
    for (const Event &call : run.timeline) {
        if (call.what != "digitalWrite") {
            continue;
        }
        // `b` is the level written. The relays switch on at a low level, so anything but 0 is an
        // off-write.
        if (call.b != 0) {
            off_write = &call;
            continue;
        }
        // The very first on-write has no off-write before it and adds no gap.
        if (off_write != nullptr) {
            figures.gap_us.push_back(static_cast<double>(call.t_ns - off_write->t_ns) / ns_per_us);
        }
        // A pass begins where the table's first relay is switched on.
        if (call.a == expected::relays().front().pin) {
            pass_starts.push_back(call.t_ns);
        }
    }
    // 27 starts give 26 lengths, each from one start to the next.
    for (std::size_t i = 1; i < pass_starts.size(); ++i) {
        figures.pass_ms.push_back(static_cast<double>(pass_starts[i] - pass_starts[i - 1]) /
                                  ns_per_ms);
    }
    // Taken from the first and last start alone, so errors of single passes that cancel out do not
    // count. At 4000 ms a pass, 27 starts that span 104,002.5 ms give a drift of 2.5 ms.
    figures.drift_ms = static_cast<double>(pass_starts.back() - pass_starts.front()) / ns_per_ms -
                       pass_length_ms() * static_cast<double>(pass_starts.size() - 1);
    // The usage is that of the whole process, so the cost of starting up is spread over the 26
    // passes as well.
    figures.cpu_us_per_pass = static_cast<double>(cpu_ns(run.usage)) / ns_per_us / passes;
    figures.cpu_percent = 100.0 * static_cast<double>(cpu_ns(run.usage)) /
                          static_cast<double>(run.ended_ns - run.started_ns);
    // Linux gives ru_maxrss in kilobytes, the unit of the table's row.
    figures.max_resident_kb = run.usage.ru_maxrss;
}

// Starts the program afresh for each sample and ends it in its first pause. The pauses are
// instant, as nothing after the first write matters here.
void measure_startup(const std::string &delay_library, Figures &figures)
{
    for (long i = 0; i < startup_runs; ++i) {
        const Timed_run run = run_timed(delay_library, 1, Pauses::instant);
        const auto first_write =
            std::find_if(run.timeline.begin(), run.timeline.end(),
                         [](const Event &call) { return call.what == "digitalWrite"; });
        // A run whose log holds no write adds no sample, so startup_ms may hold fewer than
        // startup_runs values.
        if (first_write != run.timeline.end()) {
            figures.startup_ms.push_back(static_cast<double>(first_write->t_ns - run.started_ns) /
                                         ns_per_ms);
        }
    }
}

// Pause 1: stopped and continued within it; pause 2: stopped past its end;
// pause 3: a signal whose default action is to ignore it, every 50 ms.
void measure_signals(const std::string &delay_library, Figures &figures)
{
    // Ending in pause 4 completes the first three on-times. They are stored in the order of the
    // pauses, and print_table finds its rows by that position.
    const Timed_run run =
        run_timed(delay_library, 4, Pauses::sleeping, [](const Running_demo &demo) {
            long pause = 1;
            for (const double stopped : stops) {
                // The wait is counted from the recorded start of the pause, not from when this
                // thread noticed it, so a late wake-up here does not move the stop.
                std::this_thread::sleep_until(demo.wait_for_pause(pause++) +
                                              on_time_share(stop_into_pause));
                // A stopped process cannot switch its relay off. With a 1000 ms on-time the second
                // stop lasts from 300 to 1800 ms, so that on-time is at least about 1800 ms
                // whatever the delay does.
                kill(demo.pid, SIGSTOP);
                std::this_thread::sleep_for(on_time_share(stopped));
                kill(demo.pid, SIGCONT);
            }
            const auto third = demo.wait_for_pause(3);
            // With an on-time of 1000 ms the signals go out at 25, 75 and so on up to 975 ms, 20
            // in all. The offset of 25 ms keeps them off both ends of the pause.
            for (auto at = third + milliseconds(25); at < third + expected::on_time();
                 at += milliseconds(50)) {
                std::this_thread::sleep_until(at);
                kill(demo.pid, SIGWINCH);
            }
        });
    for (const std::int64_t ns : on_times_ns(run.timeline)) {
        figures.signalled_on_ms.push_back(static_cast<double>(ns) / ns_per_ms);
    }
}

// `decimals` applies to the two figures, while the ratio has two places throughout. It is a
// floating-point division, so a reference of 0 prints inf or nan and does not stop the program.
void row(const char *figure, double ours, double reference, int decimals)
{
    std::printf("| %s | %.*f | %.*f | %.2f |\n", figure, decimals, ours, decimals, reference,
                ours / reference);
}

void print_table(const Figures &ours, const Figures &reference)
{
    std::printf("| figure | GPIO layer's delay | reference delay | ratio |\n|---|---|---|---|\n");
    // Used for two groups of rows: the on-times themselves, and below them what they exceed the
    // nominal time by.
    const struct {
        const char *name;
        double q;
    } on_time_rows[] = {{"minimum", 0}, {"median", 0.5}, {"99th percentile", 0.99}, {"maximum", 1}};
    for (const auto &r : on_time_rows) {
        row((std::string("relay on-time, ") + r.name + " (ms)").c_str(), quantile(ours.on_ms, r.q),
            quantile(reference.on_ms, r.q), 3);
    }
    const std::string beyond_on_time =
        "on-time beyond " + std::to_string(expected::on_time().count()) + " ms, ";
    // The excess is in ms and is multiplied by 1e3 for the label's unit: an on-time of 1000.065 ms
    // is shown as 65 µs.
    for (const auto &r : on_time_rows) {
        row((beyond_on_time + r.name + " (µs)").c_str(),
            (quantile(ours.on_ms, r.q) - on_time_ms()) * 1e3,
            (quantile(reference.on_ms, r.q) - on_time_ms()) * 1e3, 0);
    }
    row("off-write to the next on-write, median (µs)", quantile(ours.gap_us, 0.5),
        quantile(reference.gap_us, 0.5), 1);
    row("pass, median (ms)", quantile(ours.pass_ms, 0.5), quantile(reference.pass_ms, 0.5), 3);
    row(("pass beyond " + std::to_string(expected::pass_length().count()) + " ms, median (µs)")
            .c_str(),
        (quantile(ours.pass_ms, 0.5) - pass_length_ms()) * 1e3,
        (quantile(reference.pass_ms, 0.5) - pass_length_ms()) * 1e3, 0);
    row((std::string("drift over ") + std::to_string(ours.pass_ms.size()) + " passes (ms)").c_str(),
        ours.drift_ms, reference.drift_ms, 3);
    row("start-up, exec to the first on-write, median (ms)", quantile(ours.startup_ms, 0.5),
        quantile(reference.startup_ms, 0.5), 3);
    row("start-up, maximum (ms)", quantile(ours.startup_ms, 1), quantile(reference.startup_ms, 1),
        3);
    row("CPU time per pass (µs)", ours.cpu_us_per_pass, reference.cpu_us_per_pass, 1);
    row("CPU time over wall-clock time (%)", ours.cpu_percent, reference.cpu_percent, 4);
    row("peak resident memory (kB)", static_cast<double>(ours.max_resident_kb),
        static_cast<double>(reference.max_resident_kb), 0);
    // One label for each stop, in the order measure_signals made them, and the SIGWINCH label
    // last, as that was pause 3. With a 1000 ms on-time the first reads 300 ms in and 200 ms
    // later.
    std::vector<std::string> signal_rows(std::size(stops));
    std::transform(std::begin(stops), std::end(stops), signal_rows.begin(), [](double stopped) {
        return "on-time, SIGSTOP " + std::to_string(on_time_share(stop_into_pause).count()) +
               " ms in, SIGCONT " + std::to_string(on_time_share(stopped).count()) +
               " ms later (ms)";
    });
    signal_rows.emplace_back("on-time, SIGWINCH every 50 ms (ms)");
    for (std::size_t i = 0; i < signal_rows.size(); ++i) {
        // at() throws if a run gave fewer on-times than there are labels.
        row(signal_rows[i].c_str(), ours.signalled_on_ms.at(i), reference.signalled_on_ms.at(i), 3);
    }
}

// The channel of the relay that is on at the end of `calls`, 0 if none is.
int relay_on_at_end(const Timeline &calls)
{
    // The last write is enough because the cycle switches a relay off before the next one on: a
    // last write at low leaves that relay on, one at high leaves none.
    const auto last_write = std::find_if(calls.rbegin(), calls.rend(), [](const Event &call) {
        return call.what == "digitalWrite";
    });
    if (last_write == calls.rend() || last_write->b != 0) {
        return 0;
    }
    const std::vector<expected::Relay> &relays = expected::relays();
    const auto relay = std::find_if(relays.begin(), relays.end(), [&](const expected::Relay &r) {
        return r.pin == last_write->a;
    });
    return relay != relays.end() ? relay->channel : 0;
}

// What the soak and a reader that stops reading show, beyond what their tests check.
void print_long_runs()
{
    constexpr long soak_passes = 1000000;
    // Must write more than the pipe holds, or the program would never block. The messages of a
    // pass in src/main.cpp come to 116 bytes, so 2000 passes make 232,000, against the 65,536 of a
    // usual Linux pipe.
    constexpr long stalled_passes = 2000;
    std::printf("\n| long run | figures |\n|---|---|\n");
    std::printf("| soak, pauses not sleeping | %s |\n", figures_of(soak(soak_passes)).c_str());

    // Opened just to ask the kernel how much a new pipe holds. The stalled run makes its own.
    const Pipe probe;
    const int pipe_bytes = fcntl(probe.write_end(), F_GETPIPE_SZ);
    const long per_pass = expected::pauses_per_pass();
    const Stalled_reader_run stalled = run_into_stalled_reader(per_pass * stalled_passes);
    const Timeline calls = gpio_calls(stalled.at_halt);
    const auto pauses = std::count_if(calls.begin(), calls.end(),
                                      [](const Event &call) { return call.what == "delay"; });
    // Compares the number of recorded calls and the unread bytes at the halt with those after the
    // wait. If both are the same, the program was blocked in its write and switched nothing.
    const bool still =
        stalled.after_stall == Progress{stalled.at_halt.size(), stalled.unread_at_halt};
    // The pass is the number of pauses divided by those of a pass, rounded up: after 9 pauses at 4
    // a pass, (9 + 3) / 4 = 3.
    std::printf("| reader stops reading, %ld passes into a pipe of %d bytes | halted in pass %ld "
                "after %zu GPIO calls with %d bytes unread, relay %d on (0: none); %s for "
                "%lld ms |\n",
                stalled_passes, pipe_bytes, (static_cast<long>(pauses) + per_pass - 1) / per_pass,
                calls.size(), stalled.unread_at_halt, relay_on_at_end(calls),
                still ? "nothing moved" : "calls or output went on",
                static_cast<long long>(stalled_for.count()));
}

} // namespace

int main()
{
    // 26 passes of 4 s make 104 s. The jobs run side by side, so the long cycle sets the duration,
    // and the message adds 2 s to it.
    const auto cycle_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(expected::pass_length() * passes);
    std::printf("relay-bench: relay-demo with the recorder, %ld passes (%ld switches) with each "
                "delay side by side, %ld start-ups each: about %ld s; then a soak and a stalled "
                "reader\n\n",
                passes, expected::pauses_per_pass() * passes, startup_runs,
                static_cast<long>(cycle_seconds.count()) + 2);
    Figures ours;
    Figures reference;
    const std::string reference_delay = REFERENCE_DELAY;
    // One thread each. The start-ups and the signalled pauses share a job, one after the other,
    // since together they are short beside the cycle.
    const std::vector<std::function<void()>> jobs = {
        [&] { measure_cycle("", ours); },
        [&] {
            measure_startup("", ours);
            measure_signals("", ours);
        },
        [&] { measure_cycle(reference_delay, reference); },
        [&] {
            measure_startup(reference_delay, reference);
            measure_signals(reference_delay, reference);
        },
    };
    // Sized before any thread starts, so the slots never move, and each thread writes its own one
    // without a lock.
    std::vector<std::string> errors(jobs.size());
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The index is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            // An exception that left a thread's function would end the whole process, so its text
            // is kept for the main thread.
            try {
                jobs[i]();
            } catch (const std::exception &e) {
                errors[i] = e.what();
            }
        });
    }
    // All threads are joined before the errors or figures are read. The joins make their writes
    // visible here, and a failed job does not leave others running on data that goes away.
    for (std::thread &thread : threads) {
        thread.join();
    }
    // The first failure in the order of the jobs is the one told. No table is printed then, as
    // some of its vectors may be empty.
    const auto failed = std::find_if(errors.begin(), errors.end(),
                                     [](const std::string &error) { return !error.empty(); });
    if (failed != errors.end()) {
        std::fprintf(stderr, "relay-bench: %s\n", failed->c_str());
        return 1;
    }
    print_table(ours, reference);
    try {
        // Kept until the timed jobs are over, so that the soak, which does not sleep in its
        // pauses, takes no processor time from them.
        print_long_runs();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "relay-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
