// A stand-in for the gpiod backend's kernel calls (gpio/gpiod_api.h): chips
// and lines as a test describes them, the calls it answers with an error, and
// a log of every call that reached it.
#ifndef RELAY_DEMO_TESTS_FAKE_GPIOD_API_H
#define RELAY_DEMO_TESTS_FAKE_GPIOD_API_H

#include <string>
#include <vector>

struct Fake_chip {
    std::string path;               // e.g. /dev/gpiochip0
    std::vector<std::string> lines; // the names of its lines
};

// The n-th to m-th calls (counted from 1) that a logged call starts with
// `call`, word for word, fail with `error`: {"set_level GPIO26", 2, 3, EIO}
// fails the second and third writes of a level to GPIO26.
struct Fake_failure {
    std::string call;
    int first;
    int last;
    int error;
};

struct Fake_kernel {
    std::vector<Fake_chip> chips; // in the order chip_paths lists them
    std::vector<Fake_failure> failures;
};

// What the fake answers; a test sets it before the backend's first call.
Fake_kernel &fake_kernel();

// Every call that reached the fake, one line each, in order:
//   open PATH, has_line PATH NAME, close PATH,
//   request_as_is PATH NAME CONSUMER, make_output NAME LEVEL, set_level NAME LEVEL
const std::vector<std::string> &fake_calls();

#endif
