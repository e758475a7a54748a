/*
 * Turns the samples' file and the console's text into Samples and Phases, and their values back
 * into words for the report. The two readers differ in strictness: a sample line that does not
 * parse throws Bad_input, while a console line that is not in the report form is passed over. A
 * Phase keeps its lines by key in console order; value() and ms() throw where the key is absent,
 * while one(), values() and decoded() give an empty result. Pins follow the row order of
 * expected::relays(), so one row number picks the same relay in a sample, gpio_name() and
 * relay_name().
 */
#include "emulated_pi_record.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "expected.h"
#include "files.h"

namespace {

long long number(const std::string &text, int base, const std::string &what)
{
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left from
    // before would reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    // The end pointer catches a tail, as in "12x"; empty text needs its own test, since there the
    // end pointer equals the text's end.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE) {
        throw Bad_input(what + ": '" + text + "' is not a number");
    }
    return value;
}

// "<ms> <gpfsel0> <gpfsel1> <gpfsel2> <gplev0>", the registers in hex.
Sample sample_of(const std::string &line)
{
    std::istringstream fields(line);
    std::string ms;
    std::array<std::string, 3> function_words; // GPFSEL0 to GPFSEL2: GPIO0 to GPIO29
    std::string level_word;                    // GPLEV0
    if (!(fields >> ms >> function_words[0] >> function_words[1] >> function_words[2] >>
          level_word)) {
        throw Bad_input("not a time and four registers");
    }
    std::array<unsigned long long, 3> function_select{};
    std::transform(function_words.begin(), function_words.end(), function_select.begin(),
                   [](const std::string &word) {
                       return static_cast<unsigned long long>(number(word, 16, "GPFSEL"));
                   });
    const auto levels = static_cast<unsigned long long>(number(level_word, 16, "GPLEV0"));
    Sample sample{number(ms, 10, "time"), {}};
    for (const expected::Relay &relay : expected::relays()) {
        const auto gpio = static_cast<unsigned>(relay.bcm_gpio);
        // Three bits a line, ten lines a register.
        const unsigned long long functions = function_select.at(gpio / 10);
        // GPIO17, for one, is in register 17 / 10 = 1, in the three bits from 3 * 7 = 21 up, and
        // its level is bit 17 of GPLEV0. The shifts bind tighter than &, so the masks apply last.
        sample.pins.push_back({static_cast<int>(functions >> (3 * (gpio % 10)) & 7U),
                               static_cast<int>(levels >> gpio & 1U)});
    }
    return sample;
}

// "<ms> RD PHASE KEY VALUE", where VALUE may be empty; any other line is
// the guest's or the kernel's own.
void add_line(Phases &phases, const std::string &line)
{
    static const std::string marker = " RD ";
    static const char *const blanks = " \t\n\v\f\r";
    // A report is one whole line, with no carriage return or line feed left in it.
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    // For a line of nothing but digits, the compare sets an empty rest against the marker and
    // fails, so that line is dropped too.
    if (digits == 0 || line.compare(digits, marker.size(), marker) != 0 ||
        line.find_first_of("\r\n") != std::string::npos) {
        return;
    }
    const std::size_t name_at = digits + marker.size();
    const std::size_t name_end = line.find_first_of(blanks, name_at);
    // A line that ends with its phase name has no key and is no report; nor is one with a second
    // blank where the name should be.
    if (name_end == name_at || name_end == std::string::npos || line[name_end] != ' ') {
        return;
    }
    const std::size_t key_at = name_end + 1;
    const std::size_t key_end = std::min(line.find_first_of(blanks, key_at), line.size());
    if (key_end == key_at) {
        return;
    }
    // In "1200 RD run start" the name is at 8 and the key at 12, ending at 17, the line's size.
    // There is no space to skip, so value_at is 17 as well, and substr there gives an empty value
    // instead of throwing.
    const std::size_t value_at = key_end + (line.compare(key_end, 1, " ") == 0 ? 1 : 0);
    const std::string name = line.substr(name_at, name_end - name_at);
    Phase &phase = phases.emplace(name, Phase(name)).first->second;
    phase.add(line.substr(key_at, key_end - key_at),
              number(line.substr(0, digits), 10, "console time"), line.substr(value_at));
}

} // namespace

// base64's output with its line ends taken out.
std::string base64_decoded(const std::string &text, const std::string &what)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // For empty text or nothing but '=', find_last_not_of gives npos, and npos + 1 wraps to 0. So
    // "" decodes to no bytes, while "====" is refused for its four pad characters.
    const std::size_t data_end = text.find_last_not_of('=') + 1;
    if (text.size() % 4 != 0 || text.size() - data_end > 2) {
        throw Bad_input(what + " is not base64");
    }
    std::string bytes;
    unsigned bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        const std::size_t digit = alphabet.find(text[i]);
        if (digit == std::string::npos) {
            throw Bad_input(what + " is not base64: '" + text[i] + "' at " + std::to_string(i));
        }
        // Each character brings six bits and each byte takes eight. For "TW", 19 and 22 make 1238
        // in 12 bits; shifted right by 4 that is 77, 'M', and 4 bits wait for the next character.
        // No more than 12 bits are ever pending, so the mask drops only bits already used.
        bits = (bits << 6U | static_cast<unsigned>(digit)) & 0xffffU;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>(bits >> static_cast<unsigned>(held) & 0xffU);
        }
    }
    return bytes;
}

bool operator==(const Pin &a, const Pin &b)
{
    // The level counts for inputs too, so two inputs that read differently are unequal.
    return a.function == b.function && a.level == b.level;
}

bool operator!=(const Pin &a, const Pin &b) { return !(a == b); }

Samples read_samples(const std::string &path)
{
    Samples samples;
    std::istringstream lines(contents_of(path));
    std::string line;
    try {
        while (std::getline(lines, line)) {
            samples.push_back(sample_of(line));
        }
    } catch (const Bad_input &error) {
        // The throw left the loop before another getline, so `line` still holds the sample that
        // failed.
        throw Bad_input(path + ": sample '" + line + "': " + error.what());
    }
    return samples;
}

double number_of(const std::string &text, const std::string &what)
{
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) {
        throw Bad_input(what + ": '" + text + "' is not a number");
    }
    return value;
}

Samples samples_between(const Samples &samples, std::int64_t from_ms, std::int64_t to_ms)
{
    Samples between;
    // Both ends count: a sample at the very millisecond where two windows meet is in both.
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(between),
                 [&](const Sample &sample) { return from_ms <= sample.ms && sample.ms <= to_ms; });
    return between;
}

std::optional<std::string> Phase::one(const std::string &key) const
{
    // Asked first, because first() throws for an absent key.
    if (!has(key)) {
        return std::nullopt;
    }
    return first(key).value;
}

std::vector<std::string> Phase::values(const std::string &key) const
{
    std::vector<std::string> values;
    const auto found = lines_.find(key);
    if (found != lines_.end()) {
        std::transform(found->second.begin(), found->second.end(), std::back_inserter(values),
                       [](const Line &line) { return line.value; });
    }
    return values;
}

// Where a key was reported more than once, this is its earliest line; values() gives them all.
const std::string &Phase::value(const std::string &key) const { return first(key).value; }

std::int64_t Phase::ms(const std::string &key) const { return first(key).ms; }

std::string Phase::decoded(const std::string &key) const
{
    // The chunks are joined before decoding, since one may end inside a group of four characters
    // and padding may stand only at the very end. With no such lines the result is empty.
    std::string text;
    for (const std::string &chunk : values(key)) {
        text += chunk;
    }
    return base64_decoded(text, "the console's " + name_ + " " + key + " lines");
}

void Phase::add(const std::string &key, std::int64_t ms, const std::string &value)
{
    // The list is made at a key's first line and filled at once, so a key that is found has at
    // least one line, which first() needs for front().
    lines_[key].push_back({ms, value});
}

const Phase::Line &Phase::first(const std::string &key) const
{
    const auto found = lines_.find(key);
    if (found == lines_.end()) {
        throw Bad_input("the console has no line 'RD " + name_ + " " + key + "'");
    }
    return found->second.front();
}

Phases read_console(const std::string &path)
{
    Phases phases;
    const std::string text = contents_of(path);
    // A line may end in a carriage return and a line feed, or either alone.
    for (std::size_t begin = 0; begin < text.size();) {
        // A carriage return and line feed together leave an empty piece between them, which
        // add_line() drops. Without a final line end, `end` is the text's size, and begin then
        // passes it and ends the loop.
        const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        add_line(phases, text.substr(begin, end - begin));
        begin = end + 1;
    }
    return phases;
}

std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string join(const std::vector<std::string> &words, const std::string &between)
{
    std::string text;
    for (const std::string &word : words) {
        // The separator depends on the text so far, not on the position: "" and "a" join to "a".
        text += (text.empty() ? "" : between) + word;
    }
    return text;
}

std::vector<std::string> words_of(const std::string &text)
{
    std::istringstream words(text);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

std::string listed(const std::vector<std::string> &items)
{
    return items.empty() ? "none" : join(items, ", ");
}

std::string listed(const std::vector<int> &items)
{
    std::vector<std::string> words;
    std::transform(items.begin(), items.end(), std::back_inserter(words),
                   [](int item) { return std::to_string(item); });
    return listed(words);
}

std::string shown(const std::optional<std::string> &value) { return value.value_or("(no line)"); }

std::string visible(const std::string &text)
{
    std::ostringstream quoted;
    quoted << '"';
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character; as unsigned it is printed unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            quoted << "\\r";
        } else if (c == '\n') {
            quoted << "\\n";
        } else if (c == '\t') {
            quoted << "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Without unsigned{} the stream would write the byte as a character. std::hex lasts
            // beyond this one output, hence the std::dec after it.
            quoted << "\\x" << std::hex << std::setw(2) << std::setfill('0') << unsigned{byte}
                   << std::dec;
        } else {
            quoted << c;
        }
    }
    quoted << '"';
    return quoted.str();
}

std::string describe(const Pin &pin)
{
    // An input's level is left out, so two unequal inputs can read the same in the report.
    if (pin.function == Pin::input) {
        return "input";
    }
    if (pin.function == Pin::output) {
        return pin.level != 0 ? "output high" : "output low";
    }
    return "function " + std::to_string(pin.function);
}

std::string gpio_name(std::size_t row)
{
    // `row` is a place in the relay table, not a channel or GPIO number; at() throws past its end.
    return "GPIO" + std::to_string(expected::relays().at(row).bcm_gpio);
}

std::string relay_name(std::size_t row)
{
    return "relay " + std::to_string(expected::relays().at(row).channel);
}

std::string states(const Pins &pins)
{
    std::vector<std::string> each;
    each.reserve(pins.size());
    for (std::size_t row = 0; row < pins.size(); ++row) {
        // Rows are named from the table, so `pins` may not be longer than it.
        each.push_back(gpio_name(row) + " " + describe(pins.at(row)));
    }
    return join(each, ", ");
}
