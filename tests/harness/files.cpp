/*
 * Reads whole files as raw bytes, and makes uniquely named temporary files on disk that their
 * owner object unlinks when it is destroyed.
 */
#include "files.h"

#include <unistd.h>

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

Temp_file::Temp_file()
{
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/relay-demo-test-XXXXXX";
    // mkstemp overwrites the X's in place, so pattern then holds the real name for path_ to keep.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw std::runtime_error("cannot make a temporary file in " + pattern);
    }
    close(fd);
    path_ = pattern;
}

Temp_file::~Temp_file() { unlink(path_.c_str()); }
