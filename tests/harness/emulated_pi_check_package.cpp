#include <algorithm>

#include "emulated_pi_check.h"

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
        throw Cut_short("the console has no install");
    }
    if (run.one("status") != "0") {
        check.problem("install", "apt-get install exited " + shown(run.one("status")));
    }
    const std::vector<std::string> installed = run.values("new");
    // Debian names the package for the soname.
    const std::string &soname = check.soname();
    const std::string libgpiod = "libgpiod" + soname.substr(soname.rfind('.') + 1);
    if (std::find(installed.begin(), installed.end(), "relay-demo") == installed.end() ||
        std::find(installed.begin(), installed.end(), libgpiod) == installed.end()) {
        check.problem("install",
                      "apt installed " + listed(installed) + ", not relay-demo and " + libgpiod);
    }
    const std::optional<std::string> files = run.one("files");
    if (files.value_or("").empty() || number_of(*files, "install files") == 0) {
        check.problem("install", "dpkg -L relay-demo lists no file");
    }
    for (const std::string &path : run.values("missing")) {
        check.problem("install", path + " is listed by dpkg -L but not on disk");
    }

    Check::figures("install: apt installed " + join(installed, " ") + " in " +
                   fixed(seconds_of(run), 1) + " s, " + shown(files) + " paths");
}

// apt-get remove leaves none of the package's paths but those there before it.
void check_remove(Check &check)
{
    const Phase &run = check.complete("remove");
    if (run.one("status") != "0") {
        check.problem("remove", "apt-get remove exited " + shown(run.one("status")));
    }
    // A package with neither conffiles nor a postrm is forgotten by dpkg once
    // removed; one kept as "rc" (config-files) would be waiting for a purge.
    const std::string &state = run.value("state");
    if (state != "gone" && state.rfind("un", 0) != 0) {
        check.problem("remove", "dpkg still knows relay-demo after its removal: state " + state);
    }
    const std::vector<std::string> left = run.values("left");
    if (!left.empty()) {
        check.problem("remove", "left behind: " + listed(left));
    }

    Check::figures("remove: " + fixed(seconds_of(run), 1) + " s, dpkg state " + state + ", " +
                   (left.empty() ? "no path of the package"
                                 : std::to_string(left.size()) + " of the package's paths") +
                   " left");
}
