// What each part of emulated_pi_check (emulated_pi_check.cpp) works on: a
// Check that holds one emulated Pi's record (emulated_pi_record.h) and the
// problems found in it, and reports them. Each part looks at one thing the
// guest does, in a file of its own (emulated_pi_check_<part>.cpp): it adds
// its problems to the Check, and its figures, each a line of text made apart
// from the checks.
#ifndef RELAY_DEMO_TESTS_EMULATED_PI_CHECKED_RECORD_H
#define RELAY_DEMO_TESTS_EMULATED_PI_CHECKED_RECORD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulated_pi_record.h"

// A problem after which the mode's checks cannot go on, such as a run with
// too few samples to judge it by; what() names it with its phase.
struct Cut_short : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A window that a check judges holds fewer samples than it needs: the guest
// held the state too briefly, or the sampler stalled. A fault of the
// harness, never a verdict on the program; what() says so.
struct Too_short : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fewest samples a judged window holds: one to see a state, and one
// more to see that it lasted.
constexpr std::size_t judged_samples = 2;

class Check {
  public:
    Check(Samples samples, Phases phases, std::string soname, bool kernel_keeps_lines);

    const Samples &samples() const { return samples_; }
    // The soname of the package's GPIO layer, e.g. libgpiod.so.3.
    const std::string &soname() const { return soname_; }
    // Whether the mode's kernel keeps a released line as it was.
    bool kernel_keeps_lines() const { return kernel_keeps_lines_; }

    // A phase's lines; one the console lacks has none.
    const Phase &phase(const std::string &name);
    // A run the guest completed: it has its `last_key` line, the last one
    // the checks need; Cut_short otherwise.
    const Phase &complete(const std::string &name, const std::string &last_key = "status");
    // The phases the guest ran, in its order: by when each began.
    std::vector<std::string> in_order() const;
    // When the phase began: at its start command ("begin") where it has
    // one, else at its start line; Cut_short where it has neither.
    std::int64_t began(const std::string &name);
    // The phase after `name` in the guest's order; Cut_short where none
    // follows.
    std::string next(const std::string &name) const;
    // When that phase began.
    std::int64_t next_began(const std::string &name);
    // The samples from `key`'s line of a run to the next phase's start,
    // judged.
    Samples judged_to_next(const Phase &run, const std::string &key);
    // The samples from `from_ms` to `to_ms`, whose moments the report
    // names `from` and `to`, for a check to judge: Too_short where they are
    // fewer than judged_samples.
    Samples judged(std::int64_t from_ms, const std::string &from, std::int64_t to_ms,
                   const std::string &to) const;
    // The samples from a run's start line to its `end_key` line less
    // `margin_ms`, judged.
    Samples window(const Phase &run, const std::string &end_key, std::int64_t margin_ms = 0) const;

    void problem(const std::string &phase, const std::string &text);
    // Prints a line of figures at once.
    static void figures(const std::string &line);
    // Checks each part in turn, up to one cut short, then prints every
    // problem as a "FAIL: " line; returns 0 when there is none, else 1.
    int report(const std::vector<void (*)(Check &)> &parts);

  private:
    Samples samples_;
    Phases phases_;
    std::string soname_;
    bool kernel_keeps_lines_;
    std::vector<std::string> problems_;
};

// A part: the checks of one thing the guest does, with its figures; main
// lists each mode's parts.
using Part = void (*)(Check &);

#endif
