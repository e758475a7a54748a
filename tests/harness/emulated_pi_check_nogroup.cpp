#include <algorithm>

#include "emulated_pi_check_shared_checks.h"

// The user outside the gpio group: relay-demo says, on one line of standard
// error, what the user must do, goes on with its lines, and drives no relay.
void check_nogroup(Check &check)
{
    const Phase &nogroup = check.complete("nogroup");
    const Times times = check_process(check, nogroup, false);
    const long on_lines = check_stdout(check, nogroup, true);
    const std::string err = nogroup.decoded("err");
    const bool one_line = std::count(err.begin(), err.end(), '\n') == 1 && err.back() == '\n';
    if (!one_line || err.find("gpio group") == std::string::npos ||
        err.find("ls -l /dev/gpiochip") == std::string::npos) {
        check.problem("nogroup", "stderr is not one line naming the gpio group and the device's "
                                 "mode: " +
                                     visible(err));
    }
    // Its run lasts on-times enough for more.
    if (on_lines < 2) {
        check.problem("nogroup", "only " + std::to_string(on_lines) + " on-lines");
    }
    check_consumers(check, nogroup, false);
    check_untouched(check, "nogroup", check.window(nogroup, "stop"));

    Check::figures("nogroup: " + std::to_string(on_lines) + " on-lines in " +
                   fixed(times.wall_s, 2) + " s, CPU " + cpu_share(times) +
                   ", stderr: " + (one_line ? err.substr(0, err.size() - 1) : visible(err)));
}
