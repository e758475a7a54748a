/*
 * Starts a program as a child process with chosen arguments, environment and standard streams, and
 * watches it through a pidfd until it ends. Construction either leaves a running child that the
 * object owns, or throws with no child left behind. wait has to succeed before term_signal and
 * exit_status describe the run, since it fills in the status they decode. A child that was not
 * waited for is killed and reaped by the destructor.
 */
#include "demo_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "clock.h"

namespace {

// The null-terminated list that exec wants.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    // The pointers lead into the caller's strings, which must stay alive and unchanged until the
    // spawn is done.
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    std::transform(strings.begin(), strings.end(), std::back_inserter(pointers),
                   // cppcheck-suppress constParameterReference ; execv's argv is char *const[]
                   [](std::string &string) { return string.data(); });
    pointers.push_back(nullptr);
    return pointers;
}

// Empty on the host; an ARM build runs the program through qemu-arm.
bool emulated() { return *RELAY_DEMO_EMULATOR != '\0'; }

} // namespace

Demo_process::Demo_process(const std::vector<std::string> &args,
                           const std::vector<std::string> &env, int stdout_fd)
    : Demo_process(RELAY_DEMO_BINARY, args, env, stdout_fd)
{
}

Demo_process::Demo_process(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &env, int stdout_fd)
    : name_(program.substr(program.rfind('/') + 1))
{
    std::vector<std::string> argv;
    if (emulated()) {
        // The emulator becomes argv[0], the file that is spawned, and the program moves up to be
        // its first argument.
        argv.emplace_back(RELAY_DEMO_EMULATOR);
    }
    argv.emplace_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    // The child gets exactly these variables and inherits none of the test's own. The copy is
    // there because c_strings needs writable strings.
    std::vector<std::string> envp = env;
    std::vector<char *> argv_c = c_strings(argv);
    std::vector<char *> envp_c = c_strings(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd == stdout_closed) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else if (stdout_fd == stdout_caught) {
        // Without O_CREAT the open only succeeds if the file already exists.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.path().c_str(), O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.path().c_str(), O_WRONLY, 0);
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
    // Taken before the spawn, so no time stamp from the child can be earlier.
    started_ns_ = monotonic_ns();
    const int spawned =
        posix_spawn(&pid_, argv_c[0], &actions, &attributes, argv_c.data(), envp_c.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // Through syscall: not every C library's header of Debian 12 declares
    // pidfd_open for C++.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        // Saved first, because kill and waitpid may overwrite errno. The destructor does not run
        // when the constructor throws, so the child has to be ended and reaped here.
        const std::string why = strerror(errno);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("cannot watch " + name_ + " (pidfd_open): " + why);
    }
    running_ = true;
}

Demo_process::~Demo_process()
{
    if (running_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(pidfd_);
}

void Demo_process::wait(std::chrono::milliseconds time_limit)
{
    const auto give_up = std::chrono::steady_clock::now() + time_limit;
    pollfd ended{pidfd_, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever, so a deadline already passed counts as
        // 0. After an interrupting signal the loop works out the rest from the same deadline, so
        // signals do not extend the limit.
        const int ready =
            poll(&ended, 1, static_cast<int>(std::max(left.count(), decltype(left.count()){0})));
        if (ready > 0) {
            break;
        }
        if (ready == 0) {
            // running_ stays true here, which leaves the kill to the destructor.
            throw std::runtime_error(name_ + " did not end within the test's time limit");
        }
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + name_ + ": " +
                                     std::string(strerror(errno)));
        }
    }
    // The pidfd only tells that the child has ended; this call reaps it and collects its status
    // and resource usage.
    if (wait4(pid_, &status_, 0, &usage_) != pid_) {
        throw std::runtime_error("cannot reap " + name_ + ": " + std::string(strerror(errno)));
    }
    // Once reaped, the pid may go to another process, which the destructor must not kill.
    running_ = false;
}

int Demo_process::term_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

int Demo_process::exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

// The recorder comes first in LD_PRELOAD, so its functions are found before those of behind_it,
// which its RTLD_NEXT lookup can then reach.
std::vector<std::string> recorder_environment(const std::string &log_path, long stop_at_pause,
                                              Pauses pauses, int setup_result,
                                              const std::string &behind_it)
{
    // Under an emulator the preload is the emulated program's, not the emulator's.
    return {(emulated() ? "QEMU_SET_ENV=" : "") + std::string("LD_PRELOAD=") + RELAY_DEMO_RECORDER +
                (behind_it.empty() ? "" : ":" + behind_it),
            "RECORDER_LOG=" + log_path, "RECORDER_STOP_AT_PAUSE=" + std::to_string(stop_at_pause),
            std::string("RECORDER_SLEEP=") + (pauses == Pauses::sleeping ? "1" : "0"),
            "RECORDER_SETUP_RESULT=" + std::to_string(setup_result)};
}
