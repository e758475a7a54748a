// The files a test reads and makes: a whole file read at once, and
// temporary files that go with their owner.
#ifndef RELAY_DEMO_TESTS_FILES_H
#define RELAY_DEMO_TESTS_FILES_H

#include <string>
#include <vector>

// Throws when the file cannot be read.
std::string contents_of(const std::string &path);

// A text's lines, each with its line end where `with_ends` asks for it;
// without, a CR before the newline goes too, as the journal drops it.
std::vector<std::string> lines_of(const std::string &text, bool with_ends = false);

// An empty temporary file, removed with its owner.
class Temp_file {
  public:
    Temp_file();
    ~Temp_file();
    Temp_file(const Temp_file &) = delete;
    Temp_file &operator=(const Temp_file &) = delete;

    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

#endif
