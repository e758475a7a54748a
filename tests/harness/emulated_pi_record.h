// What an emulated Pi's run leaves for its check (tests/emulated-pi/README.md):
// boot-pi.sh's register samples, and the "RD PHASE KEY VALUE" lines that
// program-guest.sh writes to the console, each stamped with the host's
// monotonic milliseconds. Both readers throw Bad_input on what neither of
// them writes.
#ifndef RELAY_DEMO_TESTS_EMULATED_PI_RECORD_H
#define RELAY_DEMO_TESTS_EMULATED_PI_RECORD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct Bad_input : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A line's function in GPFSEL and its level in GPLEV.
struct Pin {
    static constexpr int input = 0;
    static constexpr int output = 1;
    int function = input;
    int level = 0;
};

bool operator==(const Pin &a, const Pin &b);
bool operator!=(const Pin &a, const Pin &b);

// The relays' lines in one sample, in relays.tsv's order.
using Pins = std::vector<Pin>;

struct Sample {
    std::int64_t ms = 0; // when its read began
    Pins pins;
};

using Samples = std::vector<Sample>;

Samples read_samples(const std::string &path);

// A number the guest wrote, such as a time from /proc/uptime.
double number_of(const std::string &text, const std::string &what);

// Those of `samples` from `from_ms` to `to_ms`, both included.
Samples samples_between(const Samples &samples, std::int64_t from_ms, std::int64_t to_ms);

// One phase's lines, by key; a phase the console does not have has none.
class Phase {
  public:
    explicit Phase(std::string name) : name_(std::move(name)) {}

    const std::string &name() const { return name_; }
    bool has(const std::string &key) const { return lines_.count(key) > 0; }
    // The value of the first `key` line, if there is one.
    std::optional<std::string> one(const std::string &key) const;
    std::vector<std::string> values(const std::string &key) const;
    // What the first `key` line says, and when it came: the guest writes
    // the lines asked for with every run it completes.
    const std::string &value(const std::string &key) const;
    std::int64_t ms(const std::string &key) const;
    // The bytes of the guest's file that the `key` lines hold in base64.
    std::string decoded(const std::string &key) const;

    void add(const std::string &key, std::int64_t ms, const std::string &value);

  private:
    struct Line {
        std::int64_t ms;
        std::string value;
    };
    const Line &first(const std::string &key) const;

    std::string name_;
    std::map<std::string, std::vector<Line>> lines_;
};

using Phases = std::map<std::string, Phase>;

Phases read_console(const std::string &path);
// The bytes that base64's output, its line ends taken out, holds; Bad_input,
// naming it `what`, where it is no base64.
std::string base64_decoded(const std::string &text, const std::string &what);

// The words of the check's report for what the record holds.
std::string fixed(double value, int decimals);
std::string join(const std::vector<std::string> &words, const std::string &between);
std::vector<std::string> words_of(const std::string &text);
// Items joined by commas, or "none".
std::string listed(const std::vector<std::string> &items);
std::string listed(const std::vector<int> &items);
// A value the console may lack: "(no line)" then.
std::string shown(const std::optional<std::string> &value);
// Text in double quotes, its control bytes written as C writes them (\r).
std::string visible(const std::string &text);
std::string describe(const Pin &pin);
// The names of the relay of the table's `row` and of its line.
std::string relay_name(std::size_t row);
std::string gpio_name(std::size_t row);
// Every relay line's state: its GPIO number with its function and level.
std::string states(const Pins &pins);

#endif
