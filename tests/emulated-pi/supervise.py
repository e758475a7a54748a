#!/usr/bin/env python3
"""Runs one QEMU guest for boot-pi.sh and watches it.

- copies the guest console (QEMU's stdout) to our stdout, and with
  --console-log also to a file with a host-monotonic-ms stamp per line;
- every --sample-ms reads GPFSEL0..2 and GPLEV0 through the QMP monitor's
  `xp` and appends "<ms> <gpfsel0> <gpfsel1> <gpfsel2> <gplev0>" (8 hex
  digits each) to --samples;
- kills QEMU after --timeout seconds (exit 124);
- exits with the guest script's status read from the init's end marker,
  or 1 when the guest stopped without printing it.

Timestamps come from CLOCK_MONOTONIC (time.monotonic), the clock that
std::chrono::steady_clock reads, so other host tools can line them up.
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time

END_MARKER = re.compile(rb"EMULATED-PI-END rc=(\d+)")
START_MARKER = b"EMULATED-PI-START"
# After the end marker the guest reboots through the watchdog; if that
# fails QEMU would idle until the timeout, so give it only this long.
EXIT_GRACE_S = 15


def now_ms():
    return int(time.monotonic() * 1000)


class Qmp:
    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        self.reader = self.sock.makefile("rb")
        self._reply()  # greeting
        self.call("qmp_capabilities")

    def _reply(self):
        while True:
            line = self.reader.readline()
            if not line:
                raise EOFError("QMP closed")
            msg = json.loads(line)
            if "event" not in msg:
                return msg

    def call(self, command, **arguments):
        req = {"execute": command}
        if arguments:
            req["arguments"] = arguments
        self.sock.sendall(json.dumps(req).encode() + b"\n")
        msg = self._reply()
        if "error" in msg:
            raise RuntimeError(f"QMP {command}: {msg['error']}")
        return msg["return"]

    def xp_words(self, addr, count):
        text = self.call("human-monitor-command",
                         **{"command-line": f"xp /{count}wx {addr:#x}"})
        words = []
        for line in text.splitlines():
            _, _, values = line.partition(":")
            words += [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", values)]
        if len(words) != count:
            raise RuntimeError(f"unexpected xp reply: {text!r}")
        return words


def sample_loop(args, stop, errors):
    try:
        qmp = Qmp(args.qmp, time.monotonic() + 30)
    except (OSError, EOFError) as exc:
        if not stop.is_set():
            errors.append(f"cannot open QMP monitor: {exc}")
        return
    period = args.sample_ms / 1000.0
    with open(args.samples, "a", encoding="ascii") as out:
        next_at = time.monotonic()
        while not stop.is_set():
            # Stamped before the reads: a sample stamped after a console line
            # was read after the guest wrote that line.
            stamp = now_ms()
            try:
                fsel = qmp.xp_words(args.gpio_base, 3)
                (lev,) = qmp.xp_words(args.gpio_base + 0x34, 1)
            except (OSError, EOFError):
                return  # QEMU went away: the end of the run
            except (RuntimeError, ValueError) as exc:
                errors.append(str(exc))
                return
            out.write(f"{stamp} {fsel[0]:08x} {fsel[1]:08x} {fsel[2]:08x} {lev:08x}\n")
            out.flush()
            next_at += period
            stop.wait(max(0.0, next_at - time.monotonic()))


def console_loop(proc, log, state):
    for line in iter(proc.stdout.readline, b""):
        stamp = now_ms()
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()
        if log:
            log.write(b"%d " % stamp + line.rstrip(b"\r\n") + b"\n")
            log.flush()
        if START_MARKER in line and "start_ms" not in state:
            state["start_ms"] = stamp
        m = END_MARKER.search(line)
        if m and "rc" not in state:
            state["rc"] = int(m.group(1))
            state["end_ms"] = stamp
            state["ended"].set()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qmp", required=True)
    ap.add_argument("--samples", required=True)
    ap.add_argument("--sample-ms", type=int, required=True)
    # Without it (a machine without the Pi's GPIO block), nothing is sampled.
    ap.add_argument("--gpio-base", type=lambda s: int(s, 0))
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--console-log")
    ap.add_argument("qemu", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.qemu[1:] if args.qemu[:1] == ["--"] else args.qemu

    t0 = now_ms()
    open(args.samples, "w", encoding="ascii").close()  # no stale samples
    log = open(args.console_log, "wb") if args.console_log else None
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    state = {"ended": threading.Event()}
    stop = threading.Event()
    errors = []
    console = threading.Thread(target=console_loop, args=(proc, log, state))
    sampler = threading.Thread(target=sample_loop, args=(args, stop, errors))
    console.start()
    if args.gpio_base is not None:
        sampler.start()

    timed_out = hung = False
    deadline = time.monotonic() + args.timeout
    while proc.poll() is None:
        if state["ended"].is_set() and now_ms() > state["end_ms"] + EXIT_GRACE_S * 1000:
            hung = True
        elif time.monotonic() > deadline:
            timed_out = True
        else:
            time.sleep(0.1)
            continue
        proc.kill()
        proc.wait()
    stop.set()
    console.join()
    if args.gpio_base is not None:
        sampler.join()

    done = now_ms()
    where = "emulated-pi:"
    if "start_ms" in state:
        end = state.get("end_ms", done)
        print(f"{where} boot {(state['start_ms'] - t0) / 1000:.1f} s, "
              f"script {(end - state['start_ms']) / 1000:.1f} s, "
              f"whole run {(done - t0) / 1000:.1f} s", file=sys.stderr)
    for err in errors:
        print(f"{where} sampler: {err}", file=sys.stderr)
    if hung:
        print(f"{where} QEMU did not exit after the end marker, killed", file=sys.stderr)
    if timed_out:
        print(f"{where} timed out after {args.timeout:.0f} s, QEMU killed", file=sys.stderr)
        return 124
    if "rc" not in state:
        print(f"{where} guest stopped without the end marker "
              f"(QEMU exit status {proc.returncode})", file=sys.stderr)
        return 1
    if errors:
        return 1
    return state["rc"]


if __name__ == "__main__":
    sys.exit(main())
