/*
 * Runs relay-demo once per call and gathers its output, timeline and ending signal. The recorded
 * kinds of run fill in a Recorded_start and share run_recorded, while run_into_first_pause starts
 * the program without the recorder and sends the signal itself. During a recorded run a callback
 * can follow the program through Running_demo, which reads the recorder's growing log and /proc.
 */
#include "demo_run.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "clock.h"
#include "expected.h"

namespace {

// The defaults describe a plain run to the first pause; a caller sets only what its kind of run
// changes.
struct Recorded_start {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int stdout_fd = stdout_caught;
    long stop_at_pause = 1;
    Pauses pauses = Pauses::instant;
    int setup_result = 0;
    Meanwhile meanwhile;
};

Demo_run run_recorded(const Recorded_start &start)
{
    // Declared before the process, so that it is destroyed after it: the log stays in place until
    // the program has been reaped, also when `meanwhile` throws.
    Temp_file log;
    std::vector<std::string> env =
        recorder_environment(log.path(), start.stop_at_pause, start.pauses, start.setup_result);
    env.insert(env.end(), start.env.begin(), start.env.end());
    Demo_process demo(start.args, env, start.stdout_fd);
    // Calling an empty std::function would throw, so a run without a callback skips this.
    if (start.meanwhile) {
        start.meanwhile(Running_demo{demo.pid(), log.path()});
    }
    demo.wait(time_limit(start.stop_at_pause, start.pauses));
    // Read only after wait(), when the program can no longer add to its output or log.
    return {demo.out(), demo.err(), read_timeline(contents_of(log.path())), demo.term_signal()};
}

} // namespace

Demo_run run_until_pause(long pause, Pauses pauses, const Meanwhile &meanwhile)
{
    Recorded_start start;
    start.stop_at_pause = pause;
    start.pauses = pauses;
    start.meanwhile = meanwhile;
    return run_recorded(start);
}

Demo_run run_with_setup_result(int result, long pause)
{
    Recorded_start start;
    start.stop_at_pause = pause;
    start.setup_result = result;
    return run_recorded(start);
}

Demo_run run_invoked_with(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    Recorded_start start;
    start.args = args;
    start.env = env;
    return run_recorded(start);
}

Demo_run run_with_stdout(int fd, long pause, Pauses pauses, const Meanwhile &meanwhile)
{
    Recorded_start start;
    // With a descriptor of the test's, the output goes there and not to the file that
    // Demo_run::out is read from.
    start.stdout_fd = fd;
    start.stop_at_pause = pause;
    start.pauses = pauses;
    start.meanwhile = meanwhile;
    return run_recorded(start);
}

std::chrono::milliseconds time_limit(long stop_at_pause, Pauses pauses)
{
    // Instant pauses take no time worth counting: 3 sleeping pauses allow three on-times plus the
    // slack, 3 instant ones the slack alone.
    const long sleeping_pauses = pauses == Pauses::sleeping ? stop_at_pause : 0;
    return expected::on_time() * sleeping_pauses + wait_slack;
}

Demo_run run_into_first_pause(std::size_t bytes)
{
    Demo_process demo({}, {});
    // Short of them, the run ends at once and its output tells the test.
    if (wait_until([&] { return demo.out().size() >= bytes; }, wait_slack)) {
        // Half an on-time puts the signal in the middle of the pause, away from the switches at
        // both its ends.
        std::this_thread::sleep_for(expected::on_time() / 2);
    }
    kill(demo.pid(), SIGTERM);
    demo.wait(wait_slack);
    return {demo.out(), demo.err(), {}, demo.term_signal()};
}

Timeline Running_demo::timeline() const
{
    // The recorder may be writing the last line just now.
    std::string text = contents_of(log_path);
    // Cuts off an unfinished last line: "a\nb" becomes "a\n". With no line end yet, npos + 1 is 0
    // and the whole text goes, which leaves nothing half-written to parse.
    text.erase(text.rfind('\n') + 1);
    return read_timeline(text);
}

char Running_demo::state() const
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state follows the program's name, which is in parentheses.
    const std::size_t name_end = text.rfind(')');
    // From "42 (relay-demo) S 1" this takes the S, two places after the parenthesis. The last one
    // is searched for because a name may itself contain one. '?' stands for a stat file that could
    // not be read, as when the process is gone.
    return name_end != std::string::npos && name_end + 2 < text.size() ? text[name_end + 2] : '?';
}

std::chrono::steady_clock::time_point Running_demo::wait_for_pause(long pause) const
{
    std::int64_t began_ns = 0;
    const bool reached = wait_until(
        [&] {
            const Timeline so_far = timeline();
            long pauses = 0;
            const auto in_pause =
                std::find_if(so_far.begin(), so_far.end(), [&](const Event &event) {
                    // The count goes up only for delay events, and it starts from zero at each
                    // look because the whole log is read again.
                    return event.what == "delay" && ++pauses == pause;
                });
            // The recorder's own stamp is kept, so the time returned does not include how late the
            // polling noticed the pause.
            began_ns = in_pause != so_far.end() ? in_pause->t_ns : 0;
            return in_pause != so_far.end();
        },
        expected::on_time() * pause + wait_slack);
    if (!reached) {
        throw std::runtime_error("relay-demo did not reach pause " + std::to_string(pause));
    }
    // The recorder's time stamps are of the monotonic clock, as steady_clock's.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(began_ns));
}
