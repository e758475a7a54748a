/*
 * Runs the program for many passes without real pauses and boils the recorder's log down to memory
 * and descriptor figures. soak sizes the run and its sampling from the cycle's own counts, and
 * parses the log before the temporary file goes. samples_of then joins the log's sample lines in
 * pairs, and figures_of reduces them to their extremes.
 */
#include "soak_run.h"

#include <algorithm>
#include <cstdio>

#include "clock.h"
#include "demo_process.h"
#include "expected.h"

Soak_run soak(long passes)
{
    Temp_file log;
    const auto calls_per_pass = static_cast<long>(expected::calls_per_pass());
    std::vector<std::string> env =
        recorder_environment(log.path(), expected::pauses_per_pass() * passes, Pauses::instant);
    env.push_back("RECORDER_REPEAT=" + std::to_string(calls_per_pass));
    // Spreads the samples evenly over the run: 12 calls a pass and 1000 passes give 12000 / 20, a
    // sample every 600 calls.
    env.push_back("RECORDER_SAMPLE_EVERY=" +
                  std::to_string(calls_per_pass * passes / soak_samples));
    Demo_process demo({}, env);
    demo.wait(std::chrono::minutes(30));
    // Taken before the log is read and parsed, so that work does not count in wall_ns.
    const std::int64_t ended_ns = monotonic_ns();
    return {passes,
            demo.out(),
            demo.err(),
            read_timeline(contents_of(log.path())),
            demo.term_signal(),
            ended_ns - demo.started_ns()};
}

std::vector<Soak_sample> samples_of(const Timeline &timeline)
{
    std::vector<Soak_sample> samples;
    for (const Event &event : timeline) {
        if (event.what == "calls") {
            // A calls line opens a sample and the memory line after it fills in the rest; a memory
            // line before the first calls line is dropped.
            samples.push_back({event.a, event.b, 0, 0});
        } else if (event.what == "memory" && !samples.empty()) {
            samples.back().resident_kb = event.a;
            samples.back().open_fds = event.b;
        }
    }
    return samples;
}

std::string figures_of(const Soak_run &run)
{
    const std::vector<Soak_sample> samples = samples_of(run.timeline);
    // With no samples, minmax_element would return end iterators, which the line below must not
    // dereference.
    if (samples.empty()) {
        return "soak: no samples";
    }
    const auto [least, most] = std::minmax_element(
        samples.begin(), samples.end(),
        [](const Soak_sample &a, const Soak_sample &b) { return a.resident_kb < b.resident_kb; });
    const auto fds = std::minmax_element(
        samples.begin(), samples.end(),
        [](const Soak_sample &a, const Soak_sample &b) { return a.open_fds < b.open_fds; });
    char line[256];
    std::snprintf(line, sizeof line,
                  "%ld passes in %.1f s: %ld GPIO calls, %zu bytes of output; at %zu samples "
                  "VmRSS %ld to %ld kB, open descriptors %ld to %ld",
                  run.passes, static_cast<double>(run.wall_ns) / 1e9, samples.back().calls,
                  run.out.size(), samples.size(), least->resident_kb, most->resident_kb,
                  fds.first->open_fds, fds.second->open_fds);
    return line;
}
