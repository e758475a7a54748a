// Runs the relay-demo that ships, as a user would, and hands a test what it
// wrote and, with the recorder preloaded, every GPIO call it made.
#ifndef RELAY_DEMO_TESTS_DEMO_RUN_H
#define RELAY_DEMO_TESTS_DEMO_RUN_H

#include <cstdint>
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

struct Demo_options {
    std::vector<std::string> args;
    bool preload_recorder = true;
    int setup_result = 0;
    long stop_at_pause = 1; // the recorder ends the process in this pause
    bool sleep = false;     // let the recorder's pauses sleep in the GPIO library
    int kill_after_ms = 0;  // without the recorder: SIGTERM after this long
};

struct Demo_run {
    std::string out;
    std::string err;
    std::vector<Gpio_call> calls;
    int term_signal = 0; // the signal that ended the process, 0 if it exited
};

Demo_run run_demo(const Demo_options &options);

// The calls one pass of the cycle makes when nothing goes wrong.
std::vector<Gpio_call> expected_startup_calls();
std::vector<Gpio_call> expected_pass_calls();

#endif
