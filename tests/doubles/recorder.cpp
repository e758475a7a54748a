// Recording stand-in for the GPIO library. The tests preload it into the
// relay-demo that ships, in front of whatever GPIO library it is linked with.
// It logs a timeline of the program's GPIO calls, one event a line (the format
// is in tests/expected/README.md), and steers the run as the test asks.
//
// Settings, from the environment:
//   RECORDER_LOG            the timeline's file, appended to
//   RECORDER_SETUP_RESULT   what wiringPiSetup returns (default 0)
//   RECORDER_SLEEP          "1": delay sleeps in the GPIO library behind this one;
//                           otherwise it returns at once
//   RECORDER_STOP_AT_PAUSE  N: the process is terminated with SIGTERM in its
//                           N-th pause, as if killed from outside
// and for long runs, the compact mode:
//   RECORDER_REPEAT         P: a call that repeats the call P calls before it
//                           (the same call and arguments, and the same growth of
//                           standard output since the call before) is only
//                           counted, not logged
//   RECORDER_SAMPLE_EVERY   N: every N calls, and in the stop pause, the events
//                           "calls <calls made> <calls repeated>" and
//                           "memory <VmRSS kB> <open descriptors>"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <wiringPi.h>

namespace {

long setting(const char *name)
{
    const char *text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

struct Settings {
    int setup_result = static_cast<int>(setting("RECORDER_SETUP_RESULT"));
    bool sleep = setting("RECORDER_SLEEP") == 1;
    long stop_at_pause = setting("RECORDER_STOP_AT_PAUSE");
    std::size_t repeat = static_cast<std::size_t>(setting("RECORDER_REPEAT"));
    long sample_every = setting("RECORDER_SAMPLE_EVERY");
};

const Settings &settings()
{
    static const Settings read_once;
    return read_once;
}

int log_fd()
{
    static int fd = -1;
    if (fd < 0) {
        const char *path = std::getenv("RECORDER_LOG");
        const int opened = open(path != nullptr ? path : "/dev/null",
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // With standard output or error closed, the log would take their place
        // and catch the program's own writes.
        fd = fcntl(opened, F_DUPFD_CLOEXEC, 3);
        close(opened);
    }
    return fd;
}

long stdout_bytes()
{
    struct stat st = {};
    return fstat(STDOUT_FILENO, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
}

long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One write per event keeps the log complete however the process ends.
void log_event(long bytes, const char *what, long a, long b)
{
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "%lld %ld %s %ld %ld\n", now_ns(), bytes, what, a, b);
    if (length < 0 || write(log_fd(), line, static_cast<std::size_t>(length)) != length) {
        std::abort();
    }
}

// The compact mode.

struct Call {
    const char *name;
    long first;
    long second;
    long stdout_growth; // bytes written to standard output since the call before
};

long calls_made = 0;
long calls_repeated = 0;

// Whether `call` repeats the call one RECORDER_REPEAT period before it.
bool repeats_period(const Call &call)
{
    const std::size_t period = settings().repeat;
    static std::vector<Call> window(period);
    if (period == 0) {
        return false;
    }
    Call &before = window.at(static_cast<std::size_t>(calls_made) % period);
    const bool same = static_cast<std::size_t>(calls_made) >= period &&
                      std::strcmp(before.name, call.name) == 0 && before.first == call.first &&
                      before.second == call.second && before.stdout_growth == call.stdout_growth;
    before = call;
    return same;
}

long resident_kb()
{
    char status[4096];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd < 0 ? -1 : read(fd, status, sizeof status - 1);
    close(fd);
    if (length <= 0) {
        return -1;
    }
    status[length] = '\0';
    const char *field = std::strstr(status, "VmRSS:");
    return field != nullptr ? std::strtol(field + std::strlen("VmRSS:"), nullptr, 10) : -1;
}

long open_fds()
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    long entries = 0;
    while (const dirent *entry = readdir(dir)) {
        entries += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return entries - 1; // the directory's own
}

void log_sample()
{
    const long bytes = stdout_bytes();
    log_event(bytes, "calls", calls_made, calls_repeated);
    log_event(bytes, "memory", resident_kb(), open_fds());
}

void record(const char *name, long first, long second)
{
    static long bytes_before = 0;
    const long bytes = stdout_bytes();
    const Call call{name, first, second, bytes - bytes_before};
    bytes_before = bytes;
    if (repeats_period(call)) {
        ++calls_repeated;
    } else {
        log_event(bytes, name, first, second);
    }
    ++calls_made;
    if (settings().sample_every > 0 && calls_made % settings().sample_every == 0) {
        log_sample();
    }
}

} // namespace

extern "C" int wiringPiSetup(void)
{
    record("wiringPiSetup", 0, 0);
    return settings().setup_result;
}

extern "C" void pinMode(int pin, int mode) { record("pinMode", pin, mode); }

extern "C" void digitalWrite(int pin, int value) { record("digitalWrite", pin, value); }

extern "C" void delay(unsigned int howLong)
{
    static long pauses = 0;
    record("delay", static_cast<long>(howLong), 0);
    if (settings().sleep) {
        using Delay = void (*)(unsigned int);
        auto *library_delay = reinterpret_cast<Delay>(dlsym(RTLD_NEXT, "delay"));
        if (library_delay == nullptr) {
            std::fputs("recorder: RECORDER_SLEEP=1 but no GPIO library delay behind it\n", stderr);
            std::abort();
        }
        library_delay(howLong);
    }
    if (++pauses == settings().stop_at_pause) {
        if (settings().sample_every > 0) {
            log_sample();
        }
        kill(getpid(), SIGTERM);
    }
}
