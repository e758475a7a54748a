// Runs the relay-demo that ships, as a user would, and hands a test what it
// wrote and, with the recorder preloaded, the timeline of its GPIO calls.
// A few kinds of run cover what the tests need; each ends the program it
// starts, also when a check throws.
#ifndef RELAY_DEMO_TESTS_DEMO_RUN_H
#define RELAY_DEMO_TESTS_DEMO_RUN_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "demo_process.h"
#include "timeline.h"

struct Demo_run {
    std::string out; // standard output, where the run caught it
    std::string err;
    Timeline timeline; // empty without the recorder
    int term_signal = 0;
};

// What a test sees of the program while it runs.
struct Running_demo {
    pid_t pid;
    std::string log_path;
    Timeline timeline() const; // recorded so far
    char state() const;        // R running, S asleep in a call, T stopped
    // Waits until the program is in its n-th pause; returns when that began.
    std::chrono::steady_clock::time_point wait_for_pause(long pause) const;
};

// How long a recorded run that the recorder ends in its n-th pause may take:
// the pauses that sleep, and the slack for its start-up.
std::chrono::milliseconds time_limit(long stop_at_pause, Pauses pauses);

// Runs while the program does; the run waits for the program's end after it.
using Meanwhile = std::function<void(const Running_demo &)>;

// With the recorder preloaded, which ends the program with SIGTERM in its
// n-th pause, as if killed from outside.
Demo_run run_until_pause(long pause, Pauses pauses = Pauses::instant,
                         const Meanwhile &meanwhile = {});

// The same, wiringPiSetup returning `result`.
Demo_run run_with_setup_result(int result, long pause);

// The same to the first pause, started with these arguments and with these
// environment variables beside the recorder's.
Demo_run run_invoked_with(const std::vector<std::string> &args,
                          const std::vector<std::string> &env);

// The same with standard output on the test's descriptor `fd`, or closed
// (stdout_closed).
Demo_run run_with_stdout(int fd, long pause, Pauses pauses = Pauses::instant,
                         const Meanwhile &meanwhile = {});

// Without the recorder, on the GPIO library it is linked with, ended with
// SIGTERM half an on-time after standard output first holds `bytes`: those
// up to the first pause, however long the start-up took.
Demo_run run_into_first_pause(std::size_t bytes);

#endif
