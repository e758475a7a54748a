// Starts the shipped relay-demo, or another program of the build, as a user's
// shell would, and owns it until it has ended: a program still running when
// its owner goes is killed and reaped, also when a check throws in between.
#ifndef RELAY_DEMO_TESTS_DEMO_PROCESS_H
#define RELAY_DEMO_TESTS_DEMO_PROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

// Where the program's standard output goes: a descriptor of the test's, or
// one of these.
constexpr int stdout_caught = -1; // a temporary file that out() reads
constexpr int stdout_closed = -2;

class Demo_process {
  public:
    // Starts relay-demo with `args` and no environment beyond `env`.
    Demo_process(const std::vector<std::string> &args, const std::vector<std::string> &env,
                 int stdout_fd = stdout_caught);
    // Starts `program`, such as the build's emulated_pi_check, the same way.
    Demo_process(const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &env, int stdout_fd = stdout_caught);
    ~Demo_process();
    Demo_process(const Demo_process &) = delete;
    Demo_process &operator=(const Demo_process &) = delete;

    pid_t pid() const { return pid_; }
    std::int64_t started_ns() const { return started_ns_; } // just before the exec

    // Waits until the program has ended; past `time_limit` it is killed, and
    // this throws, so that a run that hangs fails its test, not the suite.
    void wait(std::chrono::milliseconds time_limit);
    // After wait():
    int term_signal() const; // the signal that ended it, 0 if it exited
    int exit_status() const; // its exit status, -1 if a signal ended it
    const rusage &usage() const { return usage_; }

    std::string out() const { return contents_of(out_.path()); }
    std::string err() const { return contents_of(err_.path()); }

  private:
    std::string name_; // the program's, for the messages
    Temp_file out_;
    Temp_file err_;
    pid_t pid_ = 0;
    int pidfd_ = -1; // readable once the program has ended
    bool running_ = false;
    int status_ = 0;
    rusage usage_{};
    std::int64_t started_ns_ = 0;
};

enum class Pauses {
    instant,  // the recorder's delay returns at once
    sleeping, // it sleeps in the GPIO library behind the recorder
};

// The environment that preloads the recorder (and the library `behind_it`, if
// any, after it) and tells it where to log and in which pause to end the run.
std::vector<std::string> recorder_environment(const std::string &log_path, long stop_at_pause,
                                              Pauses pauses, int setup_result = 0,
                                              const std::string &behind_it = "");

#endif
