/*
 * Runs relay-demo into a pipe nobody reads, waits until the full pipe blocks it, and measures it
 * there. The work happens in a callback while the program is alive: it closes this side's write
 * end, polls for the halt, notes the progress, waits and notes it again. Draining the pipe comes
 * last, since that sets the program moving again.
 */
#include "pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "clock.h"

Pipe::Pipe()
{
    if (pipe2(fds_.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
}

Pipe::~Pipe()
{
    close_read_end();
    close_write_end();
}

void Pipe::close_end(int &fd)
{
    if (fd >= 0) {
        close(fd);
        // The mark keeps the destructor from closing the number again, which may by then belong to
        // another file.
        fd = -1;
    }
}

int Pipe::unread() const
{
    int bytes = 0;
    return ioctl(fds_[0], FIONREAD, &bytes) == 0 ? bytes : -1;
}

std::string Pipe::read_to_end() const
{
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(fds_[0], buffer.data(), buffer.size());
        if (got <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

void PrintTo(const Progress &progress, std::ostream *os)
{
    *os << progress.events << " events, " << progress.unread << " bytes unread";
}

namespace {

// Until the program sleeps in a call and nothing more arrives in the pipe.
void wait_until_blocked(const Running_demo &demo, const Pipe &pipe)
{
    // No successful count is -1, so two polls must agree before a halt is believed.
    int unread = -1;
    const bool blocked = wait_until(
        [&] {
            const int before = unread;
            unread = pipe.unread();
            return unread == before && demo.state() == 'S';
        },
        wait_slack);
    if (!blocked) {
        throw std::runtime_error("relay-demo never halted in a write to the full pipe");
    }
}

} // namespace

Stalled_reader_run run_into_stalled_reader(long pause)
{
    Pipe pipe;
    Stalled_reader_run stalled;
    stalled.run =
        run_with_stdout(pipe.write_end(), pause, Pauses::instant, [&](const Running_demo &demo) {
            // With this copy of the write end open, read_to_end would never meet the end of file.
            pipe.close_write_end();
            wait_until_blocked(demo, pipe);
            stalled.at_halt = demo.timeline();
            stalled.unread_at_halt = pipe.unread();
            std::this_thread::sleep_for(stalled_for);
            stalled.after_stall = {demo.timeline().size(), pipe.unread()};
            stalled.read = pipe.read_to_end();
        });
    return stalled;
}
