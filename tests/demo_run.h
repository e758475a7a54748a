// Runs the relay-demo that ships, as a user would, and hands a test what it
// wrote and, with the recorder preloaded, every GPIO call it made.
#ifndef RELAY_DEMO_TESTS_DEMO_RUN_H
#define RELAY_DEMO_TESTS_DEMO_RUN_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Gpio_call {
    std::string name;      // wiringPiSetup, pinMode, digitalWrite or delay
    long first = 0;        // pin, or the pause in ms
    long second = 0;       // mode or value
    std::int64_t t_ns = 0; // monotonic time of the call
    long stdout_bytes = 0; // bytes on standard output when the call was made

    bool operator==(const Gpio_call &other) const
    {
        return name == other.name && first == other.first && second == other.second;
    }
};

// The recorder's compact mode: what it had counted at a sample.
struct Recorder_sample {
    long calls = 0;
    long repeated_calls = 0; // calls that repeated the call one period before
    long resident_kb = 0;
    long open_fds = 0;
};

// What a test sees of the process while it runs.
struct Running_demo {
    pid_t pid;
    std::string log_path;
    std::vector<Gpio_call> calls() const; // recorded so far
    char state() const;                   // R running, S asleep in a call, T stopped
    // Waits until the program is in its n-th pause; returns when that began.
    std::chrono::steady_clock::time_point wait_for_pause(long pause) const;
};

struct Demo_options {
    std::vector<std::string> args;
    std::vector<std::string> env; // variables beyond the recorder's own
    bool preload_recorder = true;
    int setup_result = 0;
    long stop_at_pause = 1; // the recorder ends the process in this pause
    bool sleep = false;     // let the recorder's pauses sleep in the GPIO library
    long repeat = 0;        // the recorder's compact mode: the period of the calls
    long sample_every = 0;  // and a sample after every this many calls
    int kill_after_ms = 0;  // without the recorder: SIGTERM after this long
    int stdout_fd = -1;     // standard output instead of Demo_run::out (a pipe, a device)
    bool close_stdout = false;
    std::string also_preload; // a library between the recorder and the GPIO library
    std::function<void(const Running_demo &)> while_running;
    // A run that hangs is killed then, so that a fault fails the test, not the suite.
    std::chrono::seconds time_limit{120};
};

struct Demo_run {
    std::string out;
    std::string err;
    std::vector<Gpio_call> calls;
    std::vector<Recorder_sample> samples;
    int term_signal = 0;         // the signal that ended the process, 0 if it exited
    std::int64_t spawned_ns = 0; // monotonic time just before the process was started
    std::int64_t cpu_ns = 0;     // processor time it used, user and system
    long max_resident_kb = 0;
};

Demo_run run_demo(const Demo_options &options);

// The calls one pass of the cycle makes when nothing goes wrong.
std::vector<Gpio_call> expected_startup_calls();
std::vector<Gpio_call> expected_pass_calls();
// Every call from the start up to and including the given pause, and what
// standard output holds by then.
std::vector<Gpio_call> expected_calls_to_pause(long pause);
std::string expected_output_to_pause(long pause);

// How long each relay was on, from its on-write to its off-write, in order.
std::vector<std::int64_t> on_times_ns(const std::vector<Gpio_call> &calls);

#endif
