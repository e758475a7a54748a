/*
 * Reads whole files, splits text into lines and ties a temporary file's life to an object.
 */
#include "files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string contents_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string &text, bool with_ends)
{
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        // A last line without a newline ends at the text's size; substr then clips the count that
        // with_ends makes one too long.
        const std::size_t newline = std::min(text.find('\n', begin), text.size());
        std::size_t end = with_ends ? newline + 1 : newline;
        // An empty line has no character of its own to test, hence end > begin.
        if (!with_ends && end > begin && text.at(end - 1) == '\r') {
            --end;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = newline + 1;
    }
    return lines;
}

Temp_file::Temp_file()
{
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/relay-demo-test-XXXXXX";
    // mkstemp writes the chosen name over the X's in place and creates the file, so only the path
    // need be kept.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw std::runtime_error("cannot make a temporary file in " + pattern);
    }
    close(fd);
    path_ = pattern;
}

Temp_file::~Temp_file() { unlink(path_.c_str()); }
