// Recording stand-in for the GPIO library. The tests preload it into the
// relay-demo that ships, in front of whatever GPIO library it is linked with,
// and read back every call it saw.
//
// Settings, from the environment:
//   RECORDER_LOG            file each call is appended to, one line per call:
//                           "<monotonic ns> <bytes on stdout> <call> <arguments>"
//   RECORDER_SETUP_RESULT   what wiringPiSetup returns (default 0)
//   RECORDER_SLEEP          "1": delay sleeps in the GPIO library behind this one;
//                           otherwise it returns at once
//   RECORDER_STOP_AT_PAUSE  N: the process is terminated with SIGTERM in its
//                           N-th pause, as if killed from outside

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <wiringPi.h>

namespace {

long setting(const char *name, long fallback)
{
    const char *text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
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
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
}

void record(const char *call, long first, long second)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "%lld %ld %s %ld %ld\n",
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                      stdout_bytes(), call, first, second);
    // One write per call keeps the log complete however the process ends.
    if (write(log_fd(), line, static_cast<std::size_t>(length)) != length) {
        std::abort();
    }
}

} // namespace

extern "C" int wiringPiSetup(void)
{
    record("wiringPiSetup", 0, 0);
    return static_cast<int>(setting("RECORDER_SETUP_RESULT", 0));
}

extern "C" void pinMode(int pin, int mode) { record("pinMode", pin, mode); }

extern "C" void digitalWrite(int pin, int value) { record("digitalWrite", pin, value); }

extern "C" void delay(unsigned int howLong)
{
    static long pauses = 0;
    record("delay", howLong, 0);
    if (setting("RECORDER_SLEEP", 0) == 1) {
        using Delay = void (*)(unsigned int);
        auto *library_delay = reinterpret_cast<Delay>(dlsym(RTLD_NEXT, "delay"));
        if (library_delay == nullptr) {
            std::fputs("recorder: RECORDER_SLEEP=1 but no GPIO library delay behind it\n", stderr);
            std::abort();
        }
        library_delay(howLong);
    }
    if (++pauses == setting("RECORDER_STOP_AT_PAUSE", 0)) {
        kill(getpid(), SIGTERM);
    }
}
