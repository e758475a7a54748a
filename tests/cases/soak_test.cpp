// Long runs of the shipped program, the pauses returning at once and the
// recorder in its compact mode: the calls and the output stay exact pass after
// pass, and resident memory and open descriptors stay where they were.

#include <csignal>
#include <cstddef>
#include <iostream>

#include <gtest/gtest.h>

#include "expected.h"
#include "soak_run.h"

namespace {

const std::vector<std::string> no_faults;

// Generous: a leak of a single small block per pass passes it within 10 000
// passes, not within a million.
constexpr long resident_margin_kb = 1024;

void expect_flat_resources(const std::vector<Soak_sample> &samples)
{
    const Soak_sample &start = samples.front();
    for (const Soak_sample &sample : samples) {
        EXPECT_LE(sample.resident_kb, start.resident_kb + resident_margin_kb)
            << "after " << sample.calls << " calls";
        EXPECT_EQ(sample.open_fds, start.open_fds) << "after " << sample.calls << " calls";
    }
}

// Only the calls that differ from those one pass before are logged: the
// start-up and the first pass. The last sample counts them all.
void expect_every_call(const Timeline &timeline, long passes)
{
    const Timeline calls = gpio_calls(timeline);
    EXPECT_EQ(cycle_faults(calls), no_faults);
    const auto startup_calls = static_cast<long>(expected::startup_calls());
    const auto calls_per_pass = static_cast<long>(expected::calls_per_pass());
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(startup_calls + calls_per_pass));

    const std::vector<Soak_sample> samples = samples_of(timeline);
    ASSERT_GE(samples.size(), static_cast<std::size_t>(soak_samples));
    // Start-up, the passes, and the last pause's on-write and pause.
    const long all_calls = startup_calls + calls_per_pass * passes - 1;
    EXPECT_EQ(samples.back().calls, all_calls);
    EXPECT_EQ(samples.back().repeated_calls, all_calls - static_cast<long>(calls.size()));
    expect_flat_resources(samples);
}

void expect_exact_soak(long passes)
{
    const Soak_run run = soak(passes);
    std::cout << figures_of(run) << '\n';
    ASSERT_EQ(run.term_signal, SIGTERM) << run.err;
    expect_every_call(run.timeline, passes);
    const std::string expected_out =
        expected::output_to_pause(expected::pauses_per_pass() * passes);
    EXPECT_TRUE(run.out == expected_out)
        << "the output differs from the expected lines: " << run.out.size() << " bytes, "
        << expected_out.size() << " expected";
}

TEST(Soak, TenThousandPasses) { expect_exact_soak(10000); }

TEST(Soak, MillionPasses) { expect_exact_soak(1000000); }

} // namespace
