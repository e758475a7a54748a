// emulated_pi_check MODE SAMPLES CONSOLE_LOG LIBGPIOD_SONAME
//
// Checks program-guest.sh on an emulated Pi from boot-pi.sh's register samples
// and time-stamped console log (emulated_pi_record.h): what apt installed,
// the relay-demo runs of the guest's MODE ("program": its own behaviour;
// "program-persist-gpio-outputs": the relays after a stop, on a kernel that
// keeps released lines as they were), and the relays switched with gpioset;
// or service-guest.sh's runs of the service (MODE "service",
// "service-enabled", "service-enabled-persist-gpio-outputs", which also
// upgrade it); or gpio-sim-guest.sh's runs on the kernel's simulated chips,
// laid out as each Pi's header has them (MODE "gpio-sim", from the kernel's
// trace of the lines' writes rather than register samples). The
// expected output and the relay pins come from tests/expected/, and what the
// guest's runs are from its emulated-pi.env; each run's relay switches are
// checked against the cycle's rules by switch_faults, as the host tests check
// theirs. Prints a line of figures for each run, then every problem found as
// a "FAIL: " line; exits 0 when there is none, 1 when there is one, and 2
// when it cannot read its arguments or its input, or when a window it
// judges holds too few samples ("too short to judge: ..."), a fault of the
// harness that says nothing of the program.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "emulated_pi_checked_record.h"

// The parts, each in its own file.
// emulated_pi_check_package.cpp: apt's install of the package.
void check_install(Check &check);
// emulated_pi_check_stop.cpp: whether the kernel keeps a released line as
// the mode needs.
void check_kernel(Check &check);
// emulated_pi_check_cycle.cpp: the cycle as the gpio group's member runs it,
// and after a SIGKILL.
void check_member(Check &check);
void check_sigkill(Check &check);
// emulated_pi_check_nogroup.cpp: the refused user outside the gpio group.
void check_nogroup(Check &check);
// emulated_pi_check_fault.cpp: the run whose GPIO writes fail for a while.
void check_fault(Check &check);
// emulated_pi_check_stop.cpp: the stops, each with the restart after it
// (emulated_pi_check_restart.cpp).
void check_stops(Check &check);
// emulated_pi_check_gpioset.cpp: the relays switched off with gpioset.
void check_gpioset(Check &check);
// emulated_pi_check_service.cpp: relay-demo as its package's systemd
// service (service-guest.sh): the install, the runs that systemctl or the
// boot start, each stopped and killed.
void check_service_install(Check &check);
void check_service_started(Check &check);
void check_service_booted(Check &check);
// emulated_pi_check_service_edges.cpp: the service's failed starts, the
// failed switch-off, the run by hand, and the starts after them.
void check_service_edges(Check &check);
// emulated_pi_check_upgrade.cpp: the enabled service, stopped and running,
// through a reinstall and an upgrade.
void check_service_upgrades(Check &check);
// emulated_pi_check_gpio_sim.cpp: the program and the switch-offs on each
// layout of the header's chips, and with a line hogged.
void check_gpio_sim_layouts(Check &check);

namespace {

struct Mode {
    std::string name;
    bool kernel_keeps_lines;
    std::vector<Part> parts; // in the order of the guest's runs
};

const std::vector<Mode> modes = {
    {"program",
     false,
     {check_install, check_kernel, check_member, check_nogroup, check_fault, check_sigkill,
      check_gpioset}},
    {"program-persist-gpio-outputs",
     true,
     {check_install, check_kernel, check_stops, check_gpioset}},
    {"service",
     false,
     {check_kernel, check_service_install, check_service_started, check_service_edges}},
    {"service-enabled",
     false,
     {check_kernel, check_service_booted, check_service_upgrades, check_service_edges}},
    {"service-enabled-persist-gpio-outputs",
     true,
     {check_kernel, check_service_booted, check_service_upgrades, check_service_edges}},
    {"gpio-sim", false, {check_gpio_sim_layouts}},
};

int check_mode(const Mode &mode, const std::vector<std::string> &args)
{
    try {
        Check check(read_samples(args.at(1)), read_console(args.at(2)), args.at(3),
                    mode.kernel_keeps_lines);
        return check.report(mode.parts);
    } catch (const std::exception &error) {
        std::cerr << "emulated_pi_check: " << error.what() << '\n';
        return 2;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto mode = std::find_if(modes.begin(), modes.end(), [&](const Mode &each) {
        return !args.empty() && each.name == args.front();
    });
    if (args.size() == 4 && mode != modes.end() && args.at(3).find('.') != std::string::npos) {
        return check_mode(*mode, args);
    }
    std::cerr << "usage: emulated_pi_check MODE SAMPLES CONSOLE_LOG LIBGPIOD_SONAME\n  MODE:";
    for (const Mode &each : modes) {
        std::cerr << ' ' << each.name;
    }
    std::cerr << "\n"
                 "  LIBGPIOD_SONAME: that of the package's GPIO layer, e.g. libgpiod.so.3\n";
    return 2;
}
