/*
 * Checks from the install phase that apt-get succeeded and newly installed both relay-demo and the
 * libgpiod package matching the Check's soname, then prints what was installed and how long it
 * took.
 */
#include <algorithm>

#include "emulated_pi_check_report.h"

namespace {

double seconds_of(const Phase &run)
{
    return static_cast<double>(run.ms("status") - run.ms("start")) / 1000;
}

} // namespace

// The install of the package and, through apt, the libgpiod it needs.
void check_install(Check &check)
{
    const Phase &run = check.phase("install");
    if (!run.has("status")) {
        // Cut_short ends the whole report here, so the parts listed after this one are not run.
        throw Cut_short("the console has no install");
    }
    if (run.one("status") != "0") {
        check.problem("install", "apt-get install exited " + shown(run.one("status")));
    }
    const std::vector<std::string> installed = run.values("new");
    // Debian names the package for the soname.
    const std::string &soname = check.soname();
    // The text after the last dot is the version: libgpiod.so.3 gives libgpiod3.
    const std::string libgpiod = "libgpiod" + soname.substr(soname.rfind('.') + 1);
    if (std::find(installed.begin(), installed.end(), "relay-demo") == installed.end() ||
        std::find(installed.begin(), installed.end(), libgpiod) == installed.end()) {
        check.problem("install",
                      "apt installed " + listed(installed) + ", not relay-demo and " + libgpiod);
    }

    Check::figures("install: apt installed " + join(installed, " ") + " in " +
                   fixed(seconds_of(run), 1) + " s");
}
