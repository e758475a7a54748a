#!/usr/bin/env python3
"""Checks package-guest.sh in an emulated Pi from run.sh's register samples
and time-stamped console log: the package's install and removal, the
relay-demo runs of the guest's MODE ("default": its own behaviour, "stop":
the relays after a stop on a kernel that keeps released lines as they
were), and the relays switched off with gpioset.

Usage: relay-demo-check.py MODE SAMPLES CONSOLE_LOG LIBGPIOD_SONAME TIMELINE_CHECK...

The expected output and the relay pins come from tests/expected/. Each run's
relay switches are written as a timeline beside SAMPLES and checked against
the cycle's rules by the command TIMELINE_CHECK (tests/harness/timeline_check.cpp).
Prints one line per run with its figures, then every problem found; exits 1
when there is one.
"""
import base64
import csv
import re
import subprocess
import sys
from pathlib import Path

EXPECTED = Path(__file__).resolve().parent.parent / "expected"
with open(EXPECTED / "relays.tsv", newline="") as relays:
    ROWS = list(csv.DictReader(relays, delimiter="\t"))
PINS = tuple(int(row["bcm_gpio"]) for row in ROWS)
WIRINGPI_PIN = {int(row["bcm_gpio"]): int(row["wiringpi_pin"]) for row in ROWS}
STARTUP = (EXPECTED / "startup.out").read_bytes()
SETUP_FAILED = (EXPECTED / "setup-failed.out").read_bytes()
PASS = (EXPECTED / "pass.out").read_bytes().splitlines(keepends=True)
OUTPUT, INPUT = 1, 0  # pin functions in GPFSEL
RELAY_ON = (OUTPUT, 0)  # (function, level): a relay is switched on by a low level
GPIO_GID = "997"  # the guest's gpio group
RUNS = ("member", "nogroup", "fault", "sigkill")  # in package-guest.sh's order
STOPS = ("sigint", "sigterm", "sigkill")  # mode "stop", each but the first a restart
GPIOSET = ("switchoff", "on", "off")  # after the runs, with the level each sets
EXIT_STATUS = {"INT": 128 + 2, "TERM": 128 + 15, "KILL": 128 + 9}  # of a shell's wait
CLOCK_TICKS_PER_S = 100  # USER_HZ of Debian's arm64 kernel
ON_TIME_MS = int((EXPECTED / "on-time-ms").read_text())
# The last samples before the kill marker may already show the lines
# released, as the marker reaches the host a little after the guest wrote it.
KILL_MARGIN_MS = 200
# How long a stop is watched before the next start, in package-guest.sh.
STOP_WATCH_MS = 4500

problems = []


def problem(phase, text):
    problems.append(f"{phase}: {text}")


def read_samples(path):
    """[(ms, {gpio: (function, level)})]"""
    samples = []
    with open(path) as f:
        for line in f:
            ms, *words = line.split()
            fsel = [int(w, 16) for w in words[:3]]
            lev = int(words[3], 16)
            samples.append((int(ms), {p: ((fsel[p // 10] >> 3 * (p % 10)) & 7, (lev >> p) & 1)
                                      for p in PINS}))
    return samples


def read_console(path):
    """{phase: {key: [(ms, value), ...]}} from the "RD PHASE KEY VALUE" lines."""
    phases = {}
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"(\d+) RD (\S+) (\S+) ?(.*)", line.rstrip("\r\n"))
            if m:
                ms, phase, key, value = m.groups()
                phases.setdefault(phase, {}).setdefault(key, []).append((int(ms), value))
    return phases


def one(run, key):
    return run[key][0][1] if key in run else None


def decoded(run, key):
    return base64.b64decode("".join(v for _, v in run.get(key, [])))


def check_stdout(phase, out, setup_failed):
    """Returns the number of "on" lines; the output must be the expected bytes up to the kill."""
    start = STARTUP + (SETUP_FAILED if setup_failed else b"")
    body = out[len(start):]
    count = body.count(b"\n")
    expected = start + b"".join(PASS[i % len(PASS)] for i in range(count))
    if out != expected:
        problem(phase, f"stdout is\n{out!r}\n  expected\n{expected!r}")
    return (count + 1) // 2


def check_process(phase, run, member, check_cpu=True):
    if one(run, "comm") != "relay-demo":
        problem(phase, f"measured process is {one(run, 'comm')!r}, not relay-demo")
    ids = dict(v.split(":", 1) for _, v in run.get("ids", []))
    uid = ids.get("Uid", "0").split()[0]
    groups = ids.get("Groups", "").split()
    if uid == "0":
        problem(phase, "ran as root")
    if (GPIO_GID in groups) != member:
        problem(phase, f"groups {groups} {'lack' if member else 'include'} the gpio group {GPIO_GID}")
    status, signal = one(run, "status"), one(run, "kill")
    if status != str(EXIT_STATUS[signal]):
        problem(phase, f"exit status {status}, not {EXIT_STATUS[signal]} (killed by SIG{signal})")
    start, stop, ticks = (float(w) for w in one(run, "time").split())
    wall = stop - start
    cpu = ticks / CLOCK_TICKS_PER_S
    if check_cpu and cpu > 0.2 * wall:
        problem(phase, f"used {cpu:.2f} s of CPU in {wall:.2f} s: it spins")
    return wall, cpu


def check_consumers(phase, run, held):
    consumers = {}
    for _, line in run.get("debugfs", []):
        m = re.search(r"\(GPIO(\d+)\s*(?:\|(\S*))?", line)
        if m:
            consumers[int(m.group(1))] = m.group(2)
    want = "relay-demo" if held else None
    for p in PINS:
        if consumers.get(p, "missing") != want:
            problem(phase, f"GPIO{p} consumer {consumers.get(p, 'missing')!r}, expected {want!r}")


def window(samples, run, end_key, margin=0):
    begin, end = run["start"][0][0], run[end_key][0][0] - margin
    inside = [s for s in samples if begin <= s[0] <= end]
    if len(inside) < 2:
        sys.exit(f"FAIL: only {len(inside)} register samples from {begin} to {end} ms")
    return inside


def switches(phase, samples):
    """The relays' switches in the samples as timeline events (tests/expected/
    README.md): (ms, wiringPi pin, level) at the first sample where a relay
    line is an output with a new level; one that is already on in the first
    sample counts as switched on there. An input's level is not driven: the
    driver sets an output's level before its function, and a sample can fall
    between the two. Once an output, a line must stay one while the program
    runs."""
    level = {p: 1 if pins == (OUTPUT, 1) else None for p, pins in samples[0][1].items()}
    events = []
    released = set()
    for ms, pins in samples:
        for p in PINS:
            function, now = pins[p]
            if function != OUTPUT:
                if level[p] is not None and p not in released:
                    released.add(p)
                    problem(phase, f"GPIO{p} is no longer an output at {ms} ms")
                level[p] = None
            elif now != level[p]:
                level[p] = now
                events.append((ms, WIRINGPI_PIN[p], now))
    # Off-switches first where one sample shows the next relay on too.
    return sorted(events, key=lambda e: (e[0], -e[2]))


def check_cycle(phase, samples, passes, timeline_check):
    """Checks the switches in the samples against the cycle's rules with
    timeline_check (its command, and the folder for the timeline), each
    on-time allowed to show short by the longest time between two samples,
    over at least `passes` passes; returns the on-switches and the figures."""
    events = switches(phase, samples)
    apart = max((b[0] - a[0] for a, b in zip(samples, samples[1:])), default=0)
    command, folder = timeline_check
    path = folder / f"{phase.split(',')[0]}.timeline"
    path.write_text("".join(f"{ms * 1000000} -1 digitalWrite {pin} {lvl}\n"
                            for ms, pin, lvl in events))
    checked = subprocess.run(command + [str(path), str(apart), str(passes)],
                             capture_output=True, text=True, check=False)
    faults = checked.stdout.splitlines()
    for fault in faults:
        problem(phase, fault)
    if checked.returncode != (1 if faults else 0) or checked.stderr:
        problem(phase, f"timeline_check exited {checked.returncode}: {checked.stderr.strip()}")
    on = [e for e in events if e[2] == 0]
    on_ms = [b[0] - a[0] for a, b in zip(events, events[1:]) if a[2] == 0 and b[2] == 1]
    figures = f"{len(on)} on-switches"
    if on_ms:
        figures += (f", on {min(on_ms)}-{max(on_ms)} ms (samples every "
                    f"{(samples[-1][0] - samples[0][0]) / (len(samples) - 1):.0f} ms, "
                    f"at most {apart} ms apart)")
    return len(on), figures


def check_on_lines(phase, on_lines, on_switches):
    """The last on-line may be out before its switch shows in a sample."""
    if not 0 <= on_lines - on_switches <= 1:
        problem(phase, f"{on_lines} on-lines but {on_switches} relays seen switching on")


def check_untouched(phase, samples):
    first = samples[0][1]
    for ms, pins in samples:
        if pins != first:
            problem(phase, f"pins changed from {first} to {pins} at {ms} ms")
            break


def check_install(run, soname):
    """The install of the package and, through apt, the libgpiod it needs."""
    if one(run, "status") != "0":
        problem("install", f"apt-get install exited {one(run, 'status')}")
    new = [v for _, v in run.get("new", [])]
    libgpiod = "libgpiod" + soname.rsplit(".", 1)[1]  # Debian names the package for the soname
    if "relay-demo" not in new or libgpiod not in new:
        problem("install", f"apt installed {new}, not relay-demo and {libgpiod}")
    if int(one(run, "files") or 0) == 0:
        problem("install", "dpkg -L relay-demo lists no file")
    for _, path in run.get("missing", []):
        problem("install", f"{path} is listed by dpkg -L but not on disk")
    seconds = (run["status"][0][0] - run["start"][0][0]) / 1000
    return f"install: apt installed {' '.join(new)} in {seconds:.1f} s, {one(run, 'files')} paths"


def check_remove(run):
    """apt-get remove leaves none of the package's paths but those there before it."""
    if one(run, "status") != "0":
        problem("remove", f"apt-get remove exited {one(run, 'status')}")
    # A package with neither conffiles nor a postrm is forgotten by dpkg once
    # removed; one kept as "rc" (config-files) would be waiting for a purge.
    state = one(run, "state")
    if state != "gone" and state[:2] != "un":
        problem("remove", f"dpkg still knows relay-demo after its removal: state {state!r}")
    left = [v for _, v in run.get("left", [])]
    if left:
        problem("remove", f"left behind: {left}")
    seconds = (run["status"][0][0] - run["start"][0][0]) / 1000
    return f"remove: {seconds:.1f} s, dpkg state {state!r}, no path of the package left"


def describe(pin):
    function, level = pin
    if function == INPUT:
        return "input"
    return f"output {'high' if level else 'low'}" if function == OUTPUT else f"function {function}"


def startup(phase, samples, run):
    """When each relay pin first changed function after the program started, and to what."""
    begin = run["start"][0][0]
    before = samples[0][1]
    if any(before[p][0] != INPUT for p in PINS):
        problem(phase, f"relay pins not all inputs at the start: {before}")
    changes = []
    for p in PINS:
        ms, pin = next(((ms, pins[p]) for ms, pins in samples if pins[p][0] != before[p][0]),
                       (None, None))
        changes.append(f"GPIO{p} {describe(before[p])} to {describe(pin)} at +{ms - begin} ms"
                       if ms else f"GPIO{p} unchanged")
    return ", ".join(changes)


def release(phase, samples, run, until):
    """After the kill the kernel releases the lines, which the driver makes
    inputs; returns when that showed."""
    killed, ended = run["kill"][0][0], run["status"][0][0]
    after = [s for s in samples if killed <= s[0] <= until]
    released = next((ms for ms, pins in after if all(pins[p][0] == INPUT for p in PINS)), None)
    if released is None:
        problem(phase, f"relay pins not inputs again after SIG{one(run, 'kill')}")
        return "never released"
    late = next((ms for ms, pins in after if ms >= ended and any(pins[p][0] != INPUT for p in PINS)),
                None)
    if late:
        problem(phase, f"a relay pin is an output at {late} ms, after the process ended")
    held = sum(1 for ms, _ in after if ms < released)
    return (f"after SIG{one(run, 'kill')} inputs again {released - killed} ms after the kill line "
            f"({held} samples still held)")


def states(pins):
    return ", ".join(f"GPIO{p} {describe(pins[p])}" for p in PINS)


def on_relays(pins):
    """The channels whose relays are on in a sample."""
    return [int(row["channel"]) for row in ROWS if pins[int(row["bcm_gpio"])] == RELAY_ON]


def check_kernel(run, persist):
    """Whether the kernel keeps a released line as it was, as the mode needs."""
    value = one(run, "persist")
    if (value == "Y") != persist:
        problem("kernel", f"pinctrl_bcm2835.persist_gpio_outputs is {value!r}, "
                          f"{'not Y' if persist else 'Y'}: these runs do not show what they are for")
    return f"kernel {one(run, 'release')}, pinctrl_bcm2835.persist_gpio_outputs {value}"


def check_libgpiod(phases, soname):
    for phase, run in phases.items():
        maps = [v for _, v in run.get("maps", [])]
        if not any(re.search(rf"^/usr/lib/[^/]+/{re.escape(soname)}(\.|$)", v) for v in maps):
            problem(phase, f"{soname} not loaded from the system's libraries: {maps}")


def check_gpioset(samples, phases, persist):
    """gpioset's switch-off, its all-on form and the switch-off again: each
    exits 0 and leaves all four relay lines at its level, outputs where the
    kernel keeps released lines, else inputs; no relay is on after a
    switch-off."""
    gpiod = phases.get("gpiod", {})
    if one(gpiod, "status") != "0":
        problem("gpiod", f"apt-get install gpiod exited {one(gpiod, 'status')}")
    print(f"gpiod: {one(gpiod, 'version')}")
    for phase in GPIOSET:
        run = phases.get(phase, {})
        if "stop" not in run:
            problem(phase, "the console has no complete gpioset run")
            continue
        command = one(run, "command")
        if one(run, "status") != "0":
            problem(phase, f"`{command}` exited {one(run, 'status')}")
        want = (OUTPUT if persist else INPUT, 0 if phase == "on" else 1)
        begun, ended = run["start"][0][0], run["status"][0][0]
        # Stamped after the status line: read after gpioset ended.
        after = [s for s in samples if ended <= s[0] <= run["stop"][0][0]]
        if len(after) < 2:
            problem(phase, f"only {len(after)} register samples after gpioset ended")
            continue
        relays = "on" if want == RELAY_ON else "off"
        wrong = next(((ms, pins) for ms, pins in after if any(pins[p] != want for p in PINS)), None)
        if wrong:
            problem(phase, f"after `{command}` {states(wrong[1])} at +{wrong[0] - begun} ms, "
                           f"not all {describe(want)}")
            print(f"{phase}: `{command}` did not leave all four relay lines {describe(want)}")
            continue
        settled = next(ms for ms, pins in samples
                       if ms >= begun and all(pins[p] == want for p in PINS))
        print(f"{phase}: `{command}` exited {one(run, 'status')}; all four relay lines "
              f"{describe(want) if want[0] == OUTPUT else f'input at level {want[1]}'} "
              f"(relays {relays}) +{settled - begun} ms "
              f"after its start line, to the last sample")


def check_stops(samples, phases, timeline_check):
    """Mode "stop": each stop, while relay 3 is on, leaves every relay line as
    it was (relay 3 on) until the next start; a restart takes the lines as
    they are, so relay 3 stays on until the new run's own off-switch."""
    for i, phase in enumerate(STOPS):
        run = phases[phase]
        signal = one(run, "kill")
        # A few seconds' run is mostly its start under TCG: no measure of a spin.
        wall, _ = check_process(phase, run, member=True, check_cpu=False)
        on_lines = check_stdout(phase, decoded(run, "out"), setup_failed=False)
        if decoded(run, "err"):
            problem(phase, f"stderr: {decoded(run, 'err')!r}")
        check_consumers(phase, run, held=True)
        killed = run["kill"][0][0]
        running = window(samples, run, "kill", KILL_MARGIN_MS)
        if i == 0:
            check_cycle(phase, running, 0, timeline_check)
        else:
            check_restart(phase, running, phases[STOPS[i - 1]])
        at_kill = running[-1][1]
        if on_relays(at_kill) != [3]:
            problem(phase, f"relays {on_relays(at_kill)} on at SIG{signal}, not relay 3 alone")
        until = phases[STOPS[i + 1] if i + 1 < len(STOPS) else "gpiod"]["start"][0][0]
        after = [s for s in samples if killed <= s[0] <= until]
        changed = next(((ms, pins) for ms, pins in after if pins != at_kill), None)
        if changed:
            problem(phase, f"after SIG{signal} the lines went from {states(at_kill)} to "
                           f"{states(changed[1])} at +{changed[0] - killed} ms")
        watched = after[-1][0] - killed if after else 0
        if watched < STOP_WATCH_MS - KILL_MARGIN_MS:
            problem(phase, f"the stop watched for only {watched} ms")
        print(f"{phase}: {on_lines} on-lines in {wall:.2f} s; after SIG{signal} "
              + (f"relay 3 stayed on: {states(at_kill)} unchanged to the last sample before "
                 f"the next start, {watched} ms after the kill line ({len(after)} samples)"
                 if not changed else "the lines changed"))


def check_restart(phase, running, stopped):
    """A run started after a stop that left relay 3 on."""
    begun, killed = running[0][0], stopped["kill"][0][0]
    apart = max(b[0] - a[0] for a, b in zip(running, running[1:]))
    relay1, relay3 = PINS[0], PINS[2]
    off = next(((ms, pins) for ms, pins in running if pins[relay3] != RELAY_ON), None)
    first_on = next((ms for ms, pins in running if pins[relay1] == RELAY_ON), None)
    if off is None or first_on is None:
        problem(phase, f"started again: relay 3 {'never' if off is None else ''} off, "
                       f"relay 1 {'never' if first_on is None else ''} on")
        return
    off_ms, off_pins = off
    found = len(problems)
    # Relay 3's own off-switch ends the third second after relay 1's first on-switch.
    if off_ms - first_on < 3 * ON_TIME_MS - apart:
        problem(phase, f"relay 3, left on, went off {off_ms - first_on} ms after relay 1's "
                       f"first on-switch, before its own off-switch")
    if off_pins[relay3] != (OUTPUT, 1):
        problem(phase, f"relay 3 went off as {describe(off_pins[relay3])}, not output high")
    together = []  # [relays on together, ms]
    for (ms, pins), (next_ms, _) in zip(running, running[1:]):
        if ms >= off_ms:
            break
        on = on_relays(pins)
        if len(on) < 2:
            continue
        if together and together[-1][0] == on:
            together[-1][1] += next_ms - ms
        else:
            together.append([on, next_ms - ms])
    if [on for on, _ in together] != [[1, 3], [2, 3]]:
        problem(phase, f"relays on together {together}, not 1 and 3, then 2 and 3")
    how = " with the new run's own switch" if len(problems) == found else ""
    print(f"{phase}: started again after SIG{one(stopped, 'kill')}: relay 3, left on, went off"
          f"{how}, +{off_ms - begun} ms after its start line, "
          f"{off_ms - killed} ms after the stop; on together: "
          + ", ".join(f"relays {' and '.join(map(str, on))} for {ms} ms" for on, ms in together))


def main_stop(samples, phases, soname, timeline_check):
    for phase in STOPS:
        if "stop" not in phases.get(phase, {}):
            problem(phase, "the console has no complete run")
            return
    if "start" not in phases.get("gpiod", {}):
        problem("gpiod", "the console has no install of gpiod")
        return
    check_libgpiod({phase: phases[phase] for phase in STOPS}, soname)
    check_stops(samples, phases, timeline_check)
    check_gpioset(samples, phases, persist=True)


def main():
    mode, samples_path, console_path, soname, *command = sys.argv[1:]
    timeline_check = (command, Path(samples_path).parent)
    samples = read_samples(samples_path)
    phases = read_console(console_path)
    if "status" not in phases.get("install", {}):
        print("FAIL: the console has no install")
        return 1
    print(check_install(phases["install"], soname))
    print(check_kernel(phases.get("kernel", {}), persist=mode == "stop"))
    if mode == "stop":
        main_stop(samples, phases, soname, timeline_check)
    else:
        main_default(samples, phases, soname, timeline_check)
    for p in problems:
        print(f"FAIL: {p}")
    return 1 if problems else 0


def main_default(samples, phases, soname, timeline_check):
    for phase in RUNS + ("gpiod", "remove"):
        if "stop" not in phases.get(phase, {}) and "status" not in phases.get(phase, {}):
            problem(phase, "the console has no complete run")
            return
    member, nogroup, fault, sigkill = (phases[phase] for phase in RUNS)
    check_libgpiod({phase: phases[phase] for phase in RUNS}, soname)

    wall, cpu = check_process("member", member, member=True)
    on_lines = check_stdout("member", decoded(member, "out"), setup_failed=False)
    if decoded(member, "err"):
        problem("member", f"stderr: {decoded(member, 'err')!r}")
    check_consumers("member", member, held=True)
    member_samples = window(samples, member, "kill", KILL_MARGIN_MS)
    on_switches, cycle = check_cycle("member", member_samples, 2, timeline_check)
    check_on_lines("member", on_lines, on_switches)
    print(f"member: {on_lines} on-lines in {wall:.2f} s, CPU {100 * cpu / wall:.1f} %, {cycle}, "
          f"with {one(member, 'maps')}")
    print(f"member: start-up {startup('member', member_samples, member)}")
    print(f"member: {release('member', samples, member, nogroup['start'][0][0])}")

    wall, cpu = check_process("nogroup", nogroup, member=False)
    on_lines = check_stdout("nogroup", decoded(nogroup, "out"), setup_failed=True)
    err = decoded(nogroup, "err")
    if (err.count(b"\n") != 1 or not err.endswith(b"\n") or b"gpio group" not in err
            or b"ls -l /dev/gpiochip" not in err):
        problem("nogroup", f"stderr is not one line naming the gpio group and the device's "
                           f"mode: {err!r}")
    if on_lines < 2:
        problem("nogroup", f"only {on_lines} on-lines")
    check_consumers("nogroup", nogroup, held=False)
    check_untouched("nogroup", window(samples, nogroup, "stop"))
    print(f"nogroup: {on_lines} on-lines in {wall:.2f} s, CPU {100 * cpu / wall:.1f} %, "
          f"stderr {err!r}")

    wall, cpu = check_process("fault", fault, member=True)
    on_lines = check_stdout("fault", decoded(fault, "out"), setup_failed=False)
    # Every line after an on-line waits out a whole on-time, failing GPIO or not.
    if wall < 0.9 * (on_lines - 1) * ON_TIME_MS / 1000:
        problem("fault", f"{on_lines} on-lines in only {wall:.2f} s")
    err = decoded(fault, "err").decode(errors="replace").splitlines()
    failed = [m.group(1) for m in (re.match(r"relay-demo: cannot drive GPIO(\d+) .*: "
                                            r"Input/output error", e) for e in err) if m]
    if not failed or len(failed) != len(err) or len(set(failed)) != len(failed):
        problem("fault", f"stderr is not one EIO line per failing pin: {err}")
    # The failing writes end with channel 3's second on: from the third pass
    # on, the relays follow again. It starts with channel 1 on alone, two
    # passes after its first on-switch.
    third_pass_ms = (2 * len(PINS) - 0.5) * ON_TIME_MS
    fault_samples = window(samples, fault, "kill", KILL_MARGIN_MS)
    first_on = next((ms for ms, pins in fault_samples if pins[PINS[0]] == RELAY_ON), 0)
    third_pass = next((i for i, (ms, pins) in enumerate(fault_samples)
                       if ms >= first_on + third_pass_ms
                       and [p for p in PINS if pins[p] == RELAY_ON] == [PINS[0]]), None)
    if third_pass is None:
        problem("fault", f"channel 1 never on alone from {third_pass_ms:.0f} ms after its first "
                         "on-switch")
        recovered = "no third pass"
    else:
        _, recovered = check_cycle("fault, from the third pass", fault_samples[third_pass:], 1,
                                   timeline_check)
    print(f"fault: {on_lines} on-lines in {wall:.2f} s, CPU {cpu:.2f} s = {100 * cpu / wall:.1f} %, "
          f"write failures reported for GPIO {failed}; from the third pass {recovered}")
    print(f"fault: {release('fault', samples, fault, sigkill['start'][0][0])}")

    wall, cpu = check_process("sigkill", sigkill, member=True)
    on_lines = check_stdout("sigkill", decoded(sigkill, "out"), setup_failed=False)
    on_switches, _ = check_cycle("sigkill", window(samples, sigkill, "kill", KILL_MARGIN_MS), 0,
                                 timeline_check)
    check_on_lines("sigkill", on_lines, on_switches)
    print(f"sigkill: {on_lines} on-lines in {wall:.2f} s, "
          f"{release('sigkill', samples, sigkill, phases['remove']['start'][0][0])}")
    print(check_remove(phases["remove"]))
    check_gpioset(samples, phases, persist=False)


if __name__ == "__main__":
    sys.exit(main())
