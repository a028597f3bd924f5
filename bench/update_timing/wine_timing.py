#!/usr/bin/env python3
"""The Windows programs' updates under Wine, timed against the device
simulator: dov-flash.exe and DOV.exe (driven through X) each update it once
per run, in a Wine session of their own as the end-to-end tests set it up.

    wine_timing.py --repo DIR --bin DIR --linux-build DIR [--runs N]
                   [--only flash|dialog]

For each update it prints one line of JSON:
  path           "dov-flash.exe" or "DOV.exe"
  host_total_ms  boot command to last write by the program's own write
                 record, in ms
  host_margin_ms smallest pause margin by that record
  host_below     pauses at or below their minimum by that record
  device_margin_ms, device_below, passed: the simulator's view and verdict
  cpu_s          CPU seconds of the program from its first write to its last
  server_cpu_s   CPU seconds of the session's wineserver over the same time
  threads        the program's threads over that time, busiest first:
                 [name, user s, system s]
  error          what went wrong, if anything

Exit code 77 (and a reason on stderr) when the Windows build, the Linux
simulator, its preload library, Wine, or the dialog's X display are missing.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
TICK = os.sysconf("SC_CLK_TCK")


def stat_times(path):
    """(name, user ticks, system ticks) from a /proc stat file, or None."""
    try:
        with open(path) as file:
            stat = file.read()
    except OSError:
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    return name, int(fields[11]), int(fields[12])


def thread_times(pid):
    """{tid: (name, user ticks, system ticks)} of the process's threads
    (the first thread named "main"), and under None the whole process's,
    threads that have ended included."""
    times = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return times
    for tid in tids:
        thread = stat_times(f"/proc/{pid}/task/{tid}/stat")
        if thread:
            times[tid] = ("main",) + thread[1:] if tid == str(pid) else thread
    whole = stat_times(f"/proc/{pid}/stat")
    if whole:
        times[None] = whole
    return times


def session_server(prefix):
    """The pid of the wineserver that serves `prefix`, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                if b"wineserver" not in file.read().split(b"\0")[0]:
                    continue
            with open(f"/proc/{entry}/environ", "rb") as file:
                if f"WINEPREFIX={prefix}".encode() in file.read().split(b"\0"):
                    return entry
        except OSError:
            continue
    return None


class Sampler:
    """Samples the threads of a process and of the wineserver every 50 ms
    until stopped, each sample stamped with the monotonic clock that the
    write record uses."""

    def __init__(self, pid, server):
        self.pid, self.server = pid, server
        self.samples = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            program = thread_times(self.pid)
            server = thread_times(self.server) if self.server else {}
            if program:
                self.samples.append((time.monotonic_ns(), program, server))
            self.stopped.wait(0.05)

    def stop(self):
        self.stopped.set()
        self.thread.join()

    def between(self, first_ns, last_ns):
        """The program's threads and the server's CPU from the last sample
        before `first_ns` to the first one after `last_ns` (or the last one
        taken, when the program ended before)."""
        before = [s for s in self.samples if s[0] <= first_ns] or \
            self.samples[:1]
        after = [s for s in self.samples if s[0] >= last_ns] or \
            self.samples[-1:]
        if not before or not after:
            return 0.0, 0.0, []
        (_, start, server_start), (_, end, server_end) = before[-1], after[0]
        threads = []
        for tid, (name, user, system) in end.items():
            _, user0, system0 = start.get(tid, (name, 0, 0))
            threads.append((tid, name, (user - user0) / TICK,
                            (system - system0) / TICK))
        threads.sort(key=lambda t: -(t[2] + t[3]))

        def whole(times):
            return sum(times[None][1:]) if None in times else 0

        live = [t[1:] for t in threads if t[0] is not None]
        if None in end and None in start:
            # What threads that ended meanwhile spent (a thread of the
            # system's made per wait, say) shows only in the whole's count.
            ended = ("ended threads",
                     (end[None][1] - start[None][1]) / TICK -
                     sum(t[1] for t in live),
                     (end[None][2] - start[None][2]) / TICK -
                     sum(t[2] for t in live))
            if ended[1] + ended[2] > 0.005:
                live.append(ended)
        return ((whole(end) - whole(start)) / TICK,
                (whole(server_end) - whole(server_start)) / TICK, live)


def write_span(record):
    """The first and last write's entry times (ns) in the write record."""
    times = []
    with open(record) as file:
        for line in file:
            fields = line.split()
            if len(fields) == 4 and fields[1].isdigit():
                times.append(int(fields[1]))
    return (times[0], times[-1]) if times else (0, 0)


def result(path, report, sampler, record, error=""):
    """The update's line; `sampler` None when the update did not start."""
    first, last = write_span(record) if os.path.exists(record) else (0, 0)
    cpu, server, threads = sampler.between(first, last) if sampler else \
        (0.0, 0.0, [])
    below = report.get("below_minimum", [])
    return {
        "path": path,
        "host_total_ms": report.get("host_total_ms"),
        "host_margin_ms": report.get("host_smallest_margin_ms"),
        "host_below": len(report.get("host_below_minimum") or []),
        "device_margin_ms": report.get("smallest_margin_ms"),
        "device_below": len(below),
        "passed": report.get("passed") is True and
                  report.get("host_below_minimum") == [],
        "cpu_s": cpu,
        "server_cpu_s": server,
        "threads": [[n, round(u, 3), round(s, 3)] for n, u, s in threads
                    if u + s > 0],
        "error": error,
    }


def flash_update(ctx, session, workdir):
    device = e2e.Simulator(ctx.devsim, session, workdir)
    with open(os.devnull, "w") as sink:
        proc = session.start([ctx.flash, "--port", str(e2e.PORT), "--no-reset"],
                             sink, sink)
    sampler = Sampler(proc.pid, session_server(session.prefix))
    try:
        code = proc.wait(timeout=e2e.UPDATE_BOUND)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        code = None
    sampler.stop()
    report = device.verdict(30)
    error = "" if code == 0 else f"exit code {code}"
    return result("dov-flash.exe", report, sampler, session.writes, error)


def dialog_update(ctx, session, workdir):
    device = e2e.Simulator(ctx.devsim, session, workdir)
    ctx.session, ctx.workdir = session, workdir
    dialog = e2e.Dialog(ctx)
    try:
        if not dialog.window:
            device.stop()
            return result("DOV.exe", {}, None, session.writes,
                          "the dialog did not show")
        sampler = Sampler(dialog.proc.pid, session_server(session.prefix))
        dialog.press_update()
        report = device.verdict(e2e.UPDATE_BOUND)
        sampler.stop()
        code = dialog.close()
        error = "" if code == 0 else f"the dialog ended with {code}"
        return result("DOV.exe", report, sampler, session.writes, error)
    finally:
        dialog.kill()
        device.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    parser.add_argument("--bin", required=True, help="the Windows programs")
    parser.add_argument("--linux-build", required=True,
                        help="the build with dov-devsim and the preload "
                        "library")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--only", choices=["flash", "dialog"])
    args = parser.parse_args()

    global e2e
    sys.path.insert(0, os.path.join(args.repo, "tests", "wine_e2e"))
    import wine_e2e as e2e

    ctx = e2e.Context()
    ctx.devsim = os.path.join(args.linux_build, "bin", "dov-devsim")
    ctx.flash = os.path.join(args.bin, "dov-flash.exe")
    ctx.dov = os.path.join(args.bin, "DOV.exe")
    preload = os.path.join(args.linux_build, "lib", "libdov_ptymodem.so")
    scenarios = []
    if args.only in (None, "flash"):
        scenarios.append((flash_update, [ctx.flash]))
    if args.only in (None, "dialog"):
        scenarios.append((dialog_update, [ctx.dov]))
        if not os.environ.get("DISPLAY"):
            scenarios.pop()
    missing = [p for _, needed in scenarios for p in needed
               if not os.path.exists(p)]
    missing += [p for p in (ctx.devsim, preload) if not os.path.exists(p)]
    if not scenarios or missing or not e2e.shutil.which("wine"):
        print(f"wine_timing: skipped (missing: {missing or 'wine or X'})",
              file=sys.stderr)
        return SKIP

    for _ in range(args.runs):
        for scenario, _ in scenarios:
            with tempfile.TemporaryDirectory(prefix="dov-wine-timing-") as dir:
                session = e2e.WineSession(args.repo, dir, preload,
                                          os.path.join(dir, "host-writes"))
                try:
                    print(json.dumps(scenario(ctx, session, dir)), flush=True)
                finally:
                    session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
