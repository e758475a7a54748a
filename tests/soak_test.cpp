// Long runs of the shipped program, the pauses returning at once and the
// recorder in its compact mode: the calls and the output stay exact pass after
// pass, and resident memory and open descriptors stay where they were.

#include <chrono>
#include <csignal>
#include <cstddef>

#include <gtest/gtest.h>

#include "demo_run.h"

namespace {

constexpr long calls_per_pass = 12;
constexpr long samples = 20;
// Generous: a leak of a single small block per pass passes it within 10 000
// passes, not within a million.
constexpr long resident_margin_kb = 1024;

void expect_flat_resources(const std::vector<Recorder_sample> &samples)
{
    const Recorder_sample &start = samples.front();
    for (const Recorder_sample &sample : samples) {
        EXPECT_LE(sample.resident_kb, start.resident_kb + resident_margin_kb)
            << "after " << sample.calls << " calls";
        EXPECT_EQ(sample.open_fds, start.open_fds) << "after " << sample.calls << " calls";
    }
}

void soak(long passes)
{
    Demo_options options;
    options.stop_at_pause = 4 * passes;
    options.repeat = calls_per_pass;
    options.sample_every = calls_per_pass * passes / samples;
    options.time_limit = std::chrono::minutes(30);
    const Demo_run run = run_demo(options);
    ASSERT_EQ(run.term_signal, SIGTERM) << run.err;

    // Only the calls that differ from those one pass before are logged: the
    // start-up and the first pass.
    std::vector<Gpio_call> first_calls = expected_startup_calls();
    const std::vector<Gpio_call> pass = expected_pass_calls();
    first_calls.insert(first_calls.end(), pass.begin(), pass.end());
    EXPECT_EQ(run.calls, first_calls);

    ASSERT_GE(run.samples.size(), static_cast<std::size_t>(samples));
    const auto all_calls =
        static_cast<long>(expected_calls_to_pause(4).size()) + calls_per_pass * (passes - 1);
    EXPECT_EQ(run.samples.back().calls, all_calls);
    EXPECT_EQ(run.samples.back().repeated_calls, all_calls - static_cast<long>(first_calls.size()));
    expect_flat_resources(run.samples);
    const std::string expected_out = expected_output_to_pause(4 * passes);
    EXPECT_TRUE(run.out == expected_out)
        << "the output differs from the expected lines: " << run.out.size() << " bytes, "
        << expected_out.size() << " expected";
}

TEST(Soak, TenThousandPasses) { soak(10000); }

TEST(Soak, MillionPasses) { soak(1000000); }

} // namespace
