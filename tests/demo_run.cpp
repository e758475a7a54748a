/*
 * Spawns relay-demo with its output going to temporary files, waits for it to end and turns what
 * those files hold into a Demo_run. The recorder's log is shared by path: run_demo names it in the
 * child's environment, and one parser reads it both after the run and, through Running_demo, while
 * the child still appends. The expected_ functions build the calls and text such a run is compared
 * with. A failed start or a missed deadline is thrown as std::runtime_error.
 */
#include "demo_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string contents_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a file by name only: the constructor closes the descriptor and the destructor unlinks the
// path. Copies are deleted because two owners would unlink the same file.
class Temp_file {
  public:
    Temp_file()
    {
        const char *dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr ? dir : "/tmp") + "/relay-demo-test-XXXXXX";
        // mkstemp replaces the X's in place, so afterwards pattern holds the real name.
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
    std::string contents() const { return contents_of(path_); }

  private:
    std::string path_;
};

struct Log {
    std::vector<Gpio_call> calls;
    std::vector<Recorder_sample> samples;
};

Log parse_log(const std::string &text)
{
    Log log;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        if (line.rfind("sample ", 0) == 0) {
            std::string tag;
            Recorder_sample sample;
            if (fields >> tag >> sample.calls >> sample.repeated_calls >> sample.resident_kb >>
                sample.open_fds) {
                log.samples.push_back(sample);
            }
            continue;
        }
        Gpio_call call;
        // "5000 120 digitalWrite 25 0" gives t_ns 5000, stdout_bytes 120, first 25 and second 0. A
        // line that lacks a field is dropped silently.
        if (fields >> call.t_ns >> call.stdout_bytes >> call.name >> call.first >> call.second) {
            log.calls.push_back(call);
        }
    }
    return log;
}

// The null-terminated list that exec wants.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    // These point into the strings' own buffers, so the vector passed in must outlive them and
    // stay unchanged until the spawn.
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    std::transform(strings.begin(), strings.end(), std::back_inserter(pointers),
                   [](std::string &string) { return string.data(); });
    pointers.push_back(nullptr);
    return pointers;
}

// Polls with WNOHANG so that the deadline can be checked between tries. wait4 also fills usage
// with the resources of this one child.
int wait_for(pid_t pid, std::chrono::seconds time_limit, rusage &usage)
{
    const auto give_up = std::chrono::steady_clock::now() + time_limit;
    int status = 0;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie is left behind when this throws.
            waitpid(pid, &status, 0);
            throw std::runtime_error("relay-demo did not end within the test's time limit");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

Demo_run run_demo(const Demo_options &options)
{
    Temp_file out;
    Temp_file err;
    Temp_file log;

    std::vector<std::string> argv;
    // Starts empty, not as a copy of the test runner's environment, so the child sees only what is
    // added below.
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
                      RELAY_DEMO_RECORDER + (options.also_preload.empty() ? "" : ":") +
                      options.also_preload);
        env.push_back("RECORDER_LOG=" + log.path());
        env.push_back("RECORDER_SETUP_RESULT=" + std::to_string(options.setup_result));
        env.push_back("RECORDER_STOP_AT_PAUSE=" + std::to_string(options.stop_at_pause));
        env.push_back(std::string("RECORDER_SLEEP=") + (options.sleep ? "1" : "0"));
        env.push_back("RECORDER_REPEAT=" + std::to_string(options.repeat));
        env.push_back("RECORDER_SAMPLE_EVERY=" + std::to_string(options.sample_every));
    }
    env.insert(env.end(), options.env.begin(), options.env.end());

    std::vector<char *> argv_c = c_strings(argv);
    std::vector<char *> env_c = c_strings(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // close_stdout wins over stdout_fd. In both cases the child never opens the out file, and
    // Demo_run::out stays empty.
    if (options.close_stdout) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else if (options.stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
    } else {
        // No O_CREAT is needed, as Temp_file has already made the file. Being a regular file, its
        // size tells the recorder how many bytes have been written.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path().c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.path().c_str(), O_WRONLY, 0);
    // As from a user's shell: every signal at its default action and none
    // blocked, whatever the test runner was started with.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all_signals;
    sigfillset(&all_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // Read before the spawn, so that no time the child records can be earlier.
    const std::int64_t spawned_ns = monotonic_ns();
    // posix_spawn does not search PATH, so argv_c[0] is taken as a path. It returns an error
    // number, with 0 for success.
    const int spawned =
        posix_spawn(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    if (options.kill_after_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.kill_after_ms));
        kill(pid, SIGTERM);
    }
    // Runs on this thread before the wait: the child is not yet reaped, so its pid cannot pass to
    // another process while the callback uses it. The time limit starts only when the callback has
    // returned.
    if (options.while_running) {
        options.while_running(Running_demo{pid, log.path()});
    }
    rusage usage{};
    const int status = wait_for(pid, options.time_limit, usage);

    Log recorded = parse_log(log.contents());
    Demo_run run;
    run.out = out.contents();
    run.err = err.contents();
    run.calls = std::move(recorded.calls);
    run.samples = std::move(recorded.samples);
    run.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.spawned_ns = spawned_ns;
    // Seconds and microseconds are summed separately, then scaled: 30000 us of user and 20000 us
    // of system time give 50000000 ns.
    run.cpu_ns = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
    run.max_resident_kb = usage.ru_maxrss;
    return run;
}

std::vector<Gpio_call> Running_demo::calls() const
{
    return parse_log(contents_of(log_path)).calls;
}

// Seeks the last parenthesis because the name may itself contain one. In "42 (demo) S 1" it is at
// index 8 and the state at index 10. An unreadable or too short stat gives '?'.
char Running_demo::state() const
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state follows the program's name, which is in parentheses.
    const std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() ? text[name_end + 2] : '?';
}

// Pauses count from 1; 0 would match nothing and end in the exception after 60 seconds. Only
// logged delays count, so this does not suit a run with repeat set, where the recorder leaves
// repeated calls out of the log.
std::chrono::steady_clock::time_point Running_demo::wait_for_pause(long pause) const
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::vector<Gpio_call> recorded = calls();
        // Starts again at 0 each round, because calls() returns the log from its beginning.
        long pauses = 0;
        const auto in_pause =
            std::find_if(recorded.begin(), recorded.end(), [&](const Gpio_call &call) {
                return call.name == "delay" && ++pauses == pause;
            });
        if (in_pause != recorded.end()) {
            // The recorder's time stamps are of the monotonic clock, as steady_clock's.
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(in_pause->t_ns));
        }
        if (std::chrono::steady_clock::now() > give_up) {
            throw std::runtime_error("relay-demo did not reach pause " + std::to_string(pause));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The times and byte counts stay 0 here, which does no harm as Gpio_call's equality ignores them.
std::vector<Gpio_call> expected_startup_calls()
{
    return {{"wiringPiSetup", 0, 0},
            {"pinMode", 25, 1},
            {"pinMode", 24, 1},
            {"pinMode", 23, 1},
            {"pinMode", 22, 1}};
}

// Twelve calls, three for each pin: a write of 0 switches the relay on, and after the pause a
// write of 1 switches it off.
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

// Repeats the pass until the wanted pause, which ends both loops. Pause 5 gives 5 start-up calls,
// 12 of a whole pass, then a write and a delay: 19 in all. Pause 0 gives the start-up calls alone.
std::vector<Gpio_call> expected_calls_to_pause(long pause)
{
    std::vector<Gpio_call> calls = expected_startup_calls();
    const std::vector<Gpio_call> pass = expected_pass_calls();
    for (long pauses = 0; pauses < pause;) {
        for (const Gpio_call &call : pass) {
            calls.push_back(call);
            if (call.name == "delay" && ++pauses == pause) {
                break;
            }
        }
    }
    return calls;
}

// Each pause adds the off line of the channel before it, if there was one, and the on line of its
// own. For the fifth, pauses is 4: (4 - 1) % 4 + 1 gives "ch4 relay off", and 4 % 4 + 1 gives "ch1
// relay on".
std::string expected_output_to_pause(long pause)
{
    std::string out = "\r\n-- 4-ch relay demo --\r\nRaspberry Pi 4B\r\nInit gpio for wiringpi\r\n";
    for (long pauses = 0; pauses < pause; ++pauses) {
        if (pauses > 0) {
            out += "ch" + std::to_string((pauses - 1) % 4 + 1) + " relay off\r\n";
        }
        out += "ch" + std::to_string(pauses % 4 + 1) + " relay on\r\n";
    }
    return out;
}

// Pairs an on-write with the next off-write of the same pin: on at 100 and off at 1100 gives 1000.
// A relay still on when the calls end adds no entry, so a run stopped in a pause has one time
// fewer than on-writes.
std::vector<std::int64_t> on_times_ns(const std::vector<Gpio_call> &calls)
{
    std::vector<std::int64_t> times;
    const Gpio_call *on_write = nullptr;
    for (const Gpio_call &call : calls) {
        if (call.name != "digitalWrite") {
            continue;
        }
        if (call.second == 0) {
            on_write = &call;
        } else if (on_write != nullptr && on_write->first == call.first) {
            times.push_back(call.t_ns - on_write->t_ns);
            on_write = nullptr;
        }
    }
    return times;
}
