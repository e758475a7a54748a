/*
 * Judges what apt installed and what mode and group the GPIO device files ended up with.
 * check_apt_install and check_chips_of_group take their phase and expectations from the caller, so
 * that other phases can use them too; check_install is the plain case with no extra packages.
 */
#include <algorithm>

#include "emulated_pi_check_shared_checks.h"

std::string check_apt_install(Check &check, const Phase &install,
                              const std::vector<std::string> &also)
{
    if (install.one("status") != "0") {
        check.problem("install", "apt-get install exited " + shown(install.one("status")));
    }
    const std::vector<std::string> installed = install.values("new");
    // Debian names the package for the soname.
    const std::string &soname = check.soname();
    // The number after the soname's last dot ends the package name: libgpiod.so.3 gives libgpiod3.
    std::vector<std::string> due = {"relay-demo",
                                    "libgpiod" + soname.substr(soname.rfind('.') + 1)};
    due.insert(due.end(), also.begin(), also.end());
    // Packages that apt installed beyond those due are not reported.
    for (const std::string &package : due) {
        if (std::find(installed.begin(), installed.end(), package) == installed.end()) {
            check.problem("install", "apt installed " + listed(installed) + ", not " + package);
        }
    }
    const double seconds = static_cast<double>(install.ms("status") - install.ms("start")) / 1000;
    return "apt installed " + join(installed, " ") + " in " + fixed(seconds, 1) + " s";
}

void check_chips_of_group(Check &check, const std::string &phase,
                          const std::vector<std::string> &chips)
{
    if (chips.empty()) {
        check.problem(phase, "no /dev/gpiochip*");
    }
    for (const std::string &chip : chips) {
        const std::vector<std::string> words = words_of(chip);
        // The words are mode, group and one more, so a line with a part missing is reported as
        // well.
        if (words.size() != 3 || words.at(0) != "crw-rw----" || words.at(1) != "gpio") {
            check.problem(phase, "the rule left " + visible(chip) + ", not crw-rw---- gpio");
        }
    }
}

void check_install(Check &check)
{
    Check::figures("install: " + check_apt_install(check, check.complete("install"), {}));
}
