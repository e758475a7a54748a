// A pipe for relay-demo's standard output, and the run into a reader that
// stops reading, for the standard output tests and the benchmark.
#ifndef RELAY_DEMO_TESTS_PIPE_H
#define RELAY_DEMO_TESTS_PIPE_H

#include <array>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

#include "demo_run.h"

// Neither end leaks into the program, so the test alone decides whether
// anyone reads.
class Pipe {
  public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read_end() { close_end(fds_[0]); }
    void close_write_end() { close_end(fds_[1]); }

    int unread() const; // bytes written and not yet read
    std::string read_to_end() const;

  private:
    static void close_end(int &fd);
    std::array<int, 2> fds_{-1, -1};
};

// What the program has done, as seen from outside.
struct Progress {
    std::size_t events = 0; // in its timeline
    int unread = 0;         // bytes in the pipe
    bool operator==(const Progress &other) const
    {
        return events == other.events && unread == other.unread;
    }
};
void PrintTo(const Progress &progress, std::ostream *os); // for GoogleTest

constexpr std::chrono::milliseconds stalled_for{300};

struct Stalled_reader_run {
    Demo_run run;     // to its end, once read again
    std::string read; // all the reader got
    Timeline at_halt; // what the program had done when it stopped moving
    int unread_at_halt = 0;
    Progress after_stall; // stalled_for later
};

// relay-demo into a pipe nobody reads until the program has halted in a
// write and stalled_for has passed; then read to the end, the recorder ending
// the program in pause `pause`.
Stalled_reader_run run_into_stalled_reader(long pause);

#endif
