#include "demo_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Ends a run that hangs, so that a fault fails the test instead of the suite.
constexpr std::chrono::seconds run_time_limit{120};

class Temp_file {
  public:
    Temp_file()
    {
        const char *dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr ? dir : "/tmp") + "/relay-demo-test-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("cannot make a temporary file in " + pattern);
        }
        close(fd);
        path_ = pattern;
    }
    ~Temp_file() { unlink(path_.c_str()); }
    Temp_file(const Temp_file &) = delete;
    Temp_file &operator=(const Temp_file &) = delete;

    const std::string &path() const { return path_; }
    std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::string path_;
};

std::vector<Gpio_call> parse_calls(const std::string &log)
{
    std::vector<Gpio_call> calls;
    std::istringstream lines(log);
    Gpio_call call;
    while (lines >> call.t_ns >> call.stdout_bytes >> call.name >> call.first >> call.second) {
        calls.push_back(call);
    }
    return calls;
}

// The null-terminated list that exec wants.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    std::transform(strings.begin(), strings.end(), std::back_inserter(pointers),
                   [](std::string &string) { return string.data(); });
    pointers.push_back(nullptr);
    return pointers;
}

int wait_for(pid_t pid)
{
    const auto give_up = std::chrono::steady_clock::now() + run_time_limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error("relay-demo did not end within the test's time limit");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

} // namespace

Demo_run run_demo(const Demo_options &options)
{
    Temp_file out;
    Temp_file err;
    Temp_file log;

    std::vector<std::string> argv;
    std::vector<std::string> env;
    // Empty on the host; an ARM build runs the program through qemu-arm.
    const char *const emulator = RELAY_DEMO_EMULATOR;
    if (*emulator != '\0') {
        argv.push_back(emulator);
    }
    argv.emplace_back(RELAY_DEMO_BINARY);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    if (options.preload_recorder) {
        // Under an emulator the preload is the emulated program's, not the emulator's.
        env.push_back((*emulator == '\0' ? "" : "QEMU_SET_ENV=") + std::string("LD_PRELOAD=") +
                      RELAY_DEMO_RECORDER);
        env.push_back("RECORDER_LOG=" + log.path());
        env.push_back("RECORDER_SETUP_RESULT=" + std::to_string(options.setup_result));
        env.push_back("RECORDER_STOP_AT_PAUSE=" + std::to_string(options.stop_at_pause));
        env.push_back(std::string("RECORDER_SLEEP=") + (options.sleep ? "1" : "0"));
    }

    std::vector<char *> argv_c = c_strings(argv);
    std::vector<char *> env_c = c_strings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path().c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.path().c_str(), O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (options.kill_after_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.kill_after_ms));
        kill(pid, SIGTERM);
    }
    const int status = wait_for(pid);

    Demo_run run;
    run.out = out.contents();
    run.err = err.contents();
    run.calls = parse_calls(log.contents());
    run.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

std::vector<Gpio_call> expected_startup_calls()
{
    return {{"wiringPiSetup", 0, 0},
            {"pinMode", 25, 1},
            {"pinMode", 24, 1},
            {"pinMode", 23, 1},
            {"pinMode", 22, 1}};
}

std::vector<Gpio_call> expected_pass_calls()
{
    std::vector<Gpio_call> calls;
    for (const long pin : {25, 24, 23, 22}) {
        calls.push_back({"digitalWrite", pin, 0});
        calls.push_back({"delay", 1000, 0});
        calls.push_back({"digitalWrite", pin, 1});
    }
    return calls;
}
