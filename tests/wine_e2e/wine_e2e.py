#!/usr/bin/env python3
"""The Windows programs end to end under Wine, against the device simulator.

    wine_e2e.py --repo DIR --bin DIR --window-texts EXE flash|dialog

The simulator (dov-devsim of the linux preset's build) plays the device on a
pseudo-terminal linked as COM3 in a private Wine prefix: the project's prefix
with a dosdevices directory of its own, so the link is this run's alone and a
wineserver of its own starts with the project's pseudo-terminal preload
library (tests/support/ptymodem, from the same Linux build). Without that
library Wine refuses the line-state and event calls on a pseudo-terminal. The
library also records when the Windows program handed each write to the
kernel; the simulator judges the pauses from that record, so a busy machine
that delivers a write late does not fail the run.

flash:  dov-flash.exe with no device (exit 4); --log and --image naming a
        device or a folder (refused, the device hears nothing); an image and
        a log under Cyrillic and Japanese folder names; a device console
        tool that hangs or crashes (each call ended within 10 s, a warning
        in the report); a device that is
        unplugged mid-stream or right after the boot command (exit 5 within
        a bound); a whole update (exit 0, progress to 100 %); and a second
        dov-flash.exe beside an update (refused as a busy port).
dialog: DOV.exe driven through X with xdotool as a person drives it: press
        "Update" with no device (the error box is read back with window_texts.exe
        in the same Wine session), with a device that vanishes mid-stream (the
        write error box, then the dialog closes) and with the simulator, then
        close the dialog.

The whole updates run with the simulator's --chatter: it reports how much it
sent during the update and how much of it the host had left unread when the
image was complete, which shows that the received characters were drained
during the update's pauses.

Every wait is bounded. A failed check prints what the simulator saw. Lines
starting with "MEASURE" give the update's duration and its smallest pause
margin. Exit codes: 0 passed, 1 a check failed, 77 skipped (no Windows build,
no simulator, no Wine, or no X display for the dialog).
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PORT = 3
TITLE = "Orvik Ruz ZID OROVIV V1.0.1"
CAPTION = "ROZ ERUVORU"
OPEN_FAILED = "Unable to open com port (Error: 2)"
IMAGE_BYTES = 20480
UPDATE_BYTES = 7 + IMAGE_BYTES
# The most chatter bytes the host may have left unread when the image is
# complete: what came since its last pause, a message or two of 9 bytes,
# with room for a busy machine. A host that does not drain leaves all it was
# sent during the update (some 4 KiB).
MOST_UNREAD = 90
# The update's button, from the dialog's layout: client position 8,71, size
# 97 x 34. Wine's X window of a top-level window is its client area.
UPDATE_BUTTON = (8 + 97 // 2, 71 + 34 // 2)

# Seconds. One update takes about 27 s of pauses; under Wine the dialog adds
# the native progress bar's 20,480 steps, each a round trip through the
# wineserver (about 3 ms apiece on a busy 2-core machine, over a minute in
# all), and a loaded machine wakes every pause late.
UPDATE_BOUND = 400
STEP_BOUND = 60  # seconds: Wine starting a program on a busy machine


class Checks:
    def __init__(self):
        self.failed = 0

    def expect(self, name, condition, why=""):
        if condition:
            print(f"PASS {name}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL {name}: {why}", flush=True)
        return condition


def wait_until(predicate, seconds, step=0.2):
    """Polls predicate until it returns something true, or seconds pass."""
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


class WineSession:
    """A private prefix sharing the project prefix's drive C, with its own
    dosdevices and its own wineserver, preloaded with ptymodem."""

    def __init__(self, repo, workdir, preload, writes):
        shared = subprocess.run([os.path.join(repo, "scripts", "wine-prefix")],
                                capture_output=True, text=True,
                                check=True).stdout.strip()
        self.prefix = os.path.join(workdir, "prefix")
        self.devices = os.path.join(self.prefix, "dosdevices")
        os.makedirs(self.devices)
        for name in ("system.reg", "user.reg", "userdef.reg",
                     ".update-timestamp"):
            shutil.copy(os.path.join(shared, name), self.prefix)
        os.symlink(os.path.join(shared, "drive_c"),
                   os.path.join(self.prefix, "drive_c"))
        os.symlink("../drive_c", os.path.join(self.devices, "c:"))
        os.symlink("/", os.path.join(self.devices, "z:"))
        self.env = dict(os.environ)
        self.writes = writes
        self.env.update({"WINEPREFIX": self.prefix, "LD_PRELOAD": preload,
                         "DOV_WRITE_LOG": writes,
                         "WINEDEBUG": "-all", "WINEARCH": "win64",
                         "WINEDLLOVERRIDES": "mscoree,mshtml="})
        # Persistent while the run lasts, so each program does not pay for a
        # new session; its output must not hold ours open.
        subprocess.run(["wineserver", "-p"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def start(self, argv, stdout, stderr, env=None):
        return subprocess.Popen(["wine"] + argv,
                                env=self.env | (env or {}),
                                stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=stderr)

    def run(self, argv, seconds, env=None):
        """Runs a program to its end; returns (exit code or None, stdout,
        stderr). Output goes through files: the session's own processes,
        started by the first program, inherit its descriptors, so a pipe
        would not reach its end while they live."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = self.start(argv, out, err, env)
            try:
                code = proc.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                code = None
            out.seek(0)
            err.seek(0)
            return code, out.read().decode(errors="replace"), \
                err.read().decode(errors="replace")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)


# From the boot command to the last write, the minimum pauses add up to
# 2,000 ms, then 40 ms for each of the 160 blocks and 100 ms between blocks.
BOOT_TO_LAST_WRITE_MS = 2000 + 160 * 40 + 159 * 100

class Simulator:
    """dov-devsim on COM3 of the session's prefix."""

    def __init__(self, devsim, session, workdir, *options):
        self.report_file = os.path.join(workdir, "devsim.json")
        ready = os.path.join(workdir, "devsim.ready")
        for stale in (self.report_file, ready):
            if os.path.exists(stale):
                os.unlink(stale)
        self.out = open(os.path.join(workdir, "devsim.out"), "w+")
        self.proc = subprocess.Popen(
            [devsim, "--port", str(PORT), "--report", self.report_file,
             "--ready-file", ready, "--timeout", str(UPDATE_BOUND),
             "--host-writes", session.writes, *options],
            env=session.env | {"LD_PRELOAD": ""}, stdout=self.out,
            stderr=subprocess.STDOUT)
        if not wait_until(lambda: os.path.exists(ready) or
                          self.proc.poll() is not None, 10):
            self.stop()
        if not os.path.exists(ready):
            raise RuntimeError("the simulator did not link COM3:\n" +
                               self.seen())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def report(self):
        """The report as a dict, or None while there is no whole one."""
        try:
            with open(self.report_file) as file:
                return json.load(file)
        except (OSError, ValueError):
            return None

    def verdict(self, seconds):
        """Waits for the simulator's report; returns it as a dict (empty when
        there is none). One started with --stay is left running, the device
        still plugged in; any other has ended."""
        if "--stay" in self.proc.args:
            wait_until(lambda: self.report() or self.proc.poll() is not None,
                       seconds)
        else:
            try:
                self.proc.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                self.stop()
        return self.report() or {}

    def seen(self):
        self.out.seek(0)
        return "--- what the simulator saw ---\n" + self.out.read()


def check_update(checks, name, report, seen):
    """The simulator's verdict on one whole update with chatter; prints the
    measurements."""
    ok = checks.expect(f"{name}: image intact", report.get("intact") is True,
                       f"bytes received {report.get('bytes_received')}")
    ok &= checks.expect(f"{name}: 640 writes of 32 bytes",
                        report.get("writes") == 640 and
                        not report.get("odd_writes"),
                        f"writes {report.get('writes')}, odd "
                        f"{report.get('odd_writes')}")
    below = report.get("below_minimum", [])
    gaps = report.get("gaps", [])
    # A pause seen short because its first write arrived late shows as a
    # longer pause before it; both are printed so the cause can be judged.
    context = [(g["write"], g["kind"], g["gap_ms"]) for b in below
               for g in gaps if b["write"] - 1 <= g["write"] <= b["write"]]
    ok &= checks.expect(f"{name}: line settings", report.get("line_ok") is True,
                        f"{report.get('line')!r}")
    host_below = report.get("host_below_minimum")
    ok &= checks.expect(
        f"{name}: every pause above its minimum by the host's own record",
        report.get("host_writes") == 640 and host_below == [] and
        report.get("host_merged_writes") == [],
        f"host writes {report.get('host_writes')}, below {host_below}, "
        f"merged {report.get('host_merged_writes')}")
    ok &= checks.expect(f"{name}: no short gap at the device unexplained",
                        not below,
                        f"{below} (with the pause before: {context})")
    ok &= checks.expect(f"{name}: simulator's verdict",
                        report.get("passed") is True, "FAIL")
    sent = report.get("chatter_sent_in_update", 0)
    unread = report.get("chatter_unread_at_image_end")
    ok &= checks.expect(
        f"{name}: received characters drained during the update",
        sent > MOST_UNREAD and unread is not None and unread <= MOST_UNREAD,
        f"chatter sent during the update {sent}, unread at its end {unread} "
        f"(at most {MOST_UNREAD}; an older simulator reports neither)")
    host_total = report.get("host_total_ms") or 0
    print(f"MEASURE {name}: boot command to last write {host_total} ms by "
          f"the host's record ({host_total / BOOT_TO_LAST_WRITE_MS:.4f} of "
          f"the minimum {BOOT_TO_LAST_WRITE_MS} ms), smallest pause margin "
          f"{report.get('host_smallest_margin_ms')} ms; at the device "
          f"{report.get('total_ms')} ms, smallest gap margin "
          f"{report.get('smallest_margin_ms')} ms, "
          f"{len(report.get('late_deliveries', []))} late deliveries; "
          f"chatter {sent} bytes sent during the update, {unread} unread at "
          f"its end", flush=True)
    if not ok:
        print(seen, flush=True)


# --- dov-flash.exe ---------------------------------------------------------

def json_of(text):
    try:
        return json.loads(text)
    except ValueError:
        return {}


def flash_no_device(checks, ctx):
    code, out, err = ctx.session.run(
        [ctx.flash, "--port", str(PORT), "--no-reset", "--json"], STEP_BOUND)
    result = json_of(out)
    checks.expect("flash, no device: exit code 4", code == 4,
                  f"exit {code}, stdout {out!r}, stderr {err!r}")
    checks.expect("flash, no device: the open failure is reported",
                  result.get("result") == "port open failed" and
                  result.get("error") == OPEN_FAILED and
                  OPEN_FAILED in err, f"stdout {out!r}, stderr {err!r}")


# Seconds: the most a Windows program may take to end once its device has
# vanished. A write to a device that is gone fails at once, or within the
# port's write timeout (4.2 s for 32 bytes) and a second's grace.
VANISHED_BOUND = 30


def flash_unplugged(checks, ctx):
    # Early in the stream, in its middle, and right after the boot command.
    for after in (64, 4000, 0):
        name = f"flash, unplugged after {after} image bytes"
        device = Simulator(ctx.devsim, ctx.session, ctx.workdir,
                           "--vanish-after", str(after))
        code, out, err = ctx.session.run(
            [ctx.flash, "--port", str(PORT), "--no-reset", "--json"],
            VANISHED_BOUND)
        report = device.verdict(10)
        result = json_of(out)
        ok = checks.expect(f"{name}: exit code 5 within {VANISHED_BOUND} s",
                           code == 5,
                           f"exit {code}, stdout {out!r}, stderr {err!r}")
        ok &= checks.expect(
            f"{name}: the failed write is reported",
            result.get("result") == "transfer failed" and
            "WriteFile function failed (Error: " in (result.get("error") or ""),
            f"stdout {out!r}")
        ok &= checks.expect(f"{name}: device got {after} image bytes",
                            report.get("bytes_received") == after,
                            f"{report.get('bytes_received')}")
        if not ok:
            print(device.seen(), flush=True)


def windows_path(path):
    """A Linux path as the Windows programs name it (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


def flash_refusals(checks, ctx):
    """--log and --image naming what is no file (a device, the live port, a
    folder, a FIFO) are refused before the port is opened, saying what the
    thing is: the live device hears nothing."""
    device = Simulator(ctx.devsim, ctx.session, ctx.workdir)
    image = os.path.join(ctx.workdir, "fw.bin")
    with open(image, "wb") as file:
        file.write(bytes(IMAGE_BYTES))
    fifo = os.path.join(ctx.workdir, "fifo")
    os.mkfifo(fifo)
    cases = [
        (["--log", "CON"], 2, "cannot write CON: it is a device, not a file"),
        (["--log", "nul.txt"], 2, "it is a device, not a file"),
        (["--log", f"COM{PORT}"], 2, "it is a device, not a file"),
        (["--log", f"\\\\.\\COM{PORT}"], 2, "it is a device, not a file"),
        (["--log", windows_path(ctx.workdir)], 2, "it is a folder"),
        (["--image", "NUL"], 3, "NUL: is a device, not a regular file"),
        (["--image", f"COM{PORT}"], 3, "is a device, not a regular file"),
        (["--log", windows_path(fifo)], 2, "it is a pipe, not a file"),
        (["--image", windows_path(fifo)], 3, "is a pipe, not a regular file"),
    ]
    try:
        for args, expected, reason in cases:
            if "--log" in args:
                args = args + ["--image", windows_path(image)]
            code, out, err = ctx.session.run(
                [ctx.flash, "--port", str(PORT), "--no-reset", *args],
                STEP_BOUND)
            checks.expect(f"flash, refused {' '.join(args[:2])}: exit "
                          f"{expected}, says why",
                          code == expected and reason in err,
                          f"exit {code}, stderr {err!r}")
    finally:
        device.stop()
    report = device.verdict(10)
    checks.expect("flash, refusals: the device heard nothing",
                  report.get("boot") == "none" and
                  report.get("bytes_received") == 0,
                  f"boot {report.get('boot')!r}, "
                  f"{report.get('bytes_received')} bytes")


def flash_unicode_paths(checks, ctx):
    """An image and a log in folders named in Cyrillic and Japanese: the
    image is read (the port, absent, fails next) and the log is written."""
    images = os.path.join(ctx.workdir, "\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430")
    logs = os.path.join(ctx.workdir, "\u8a18\u9332")
    os.makedirs(images)
    os.makedirs(logs)
    image = os.path.join(images, "\u043e\u0431\u0440\u0430\u0437.bin")
    log = os.path.join(logs, "\u30ed\u30b0.txt")
    with open(image, "wb") as file:
        file.write(bytes(IMAGE_BYTES))
    code, out, err = ctx.session.run(
        [ctx.flash, "--port", str(PORT), "--no-reset", "--json", "--image",
         windows_path(image), "--log", windows_path(log)], STEP_BOUND)
    checks.expect("flash, non-Latin folders: the image is read",
                  code == 4 and json_of(out).get("result") ==
                  "port open failed", f"exit {code}, stderr {err!r}")
    written = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
    checks.expect("flash, non-Latin folders: the log is written",
                  "started" in written and OPEN_FAILED in written,
                  f"log {written[:300]!r}")


# Seconds: how long dov-flash.exe waits for one call of the device console
# tool, and the most a run with a tool that never ends may take (two calls
# side by side, Wine starting the programs on a busy machine).
TOOL_CALL_BOUND = 10
TOOL_RUN_BOUND = 60


def flash_faulty_tool(checks, ctx):
    """The device console tool hangs, or crashes: dov-flash.exe ends each
    call within its bound, warns, and goes on (no device: exit 4)."""
    folder = os.path.join(ctx.workdir, "faulty-tool")
    os.makedirs(folder)
    flash = os.path.join(folder, "dov-flash.exe")
    shutil.copy(ctx.flash, flash)
    shutil.copy(ctx.fault_tool, os.path.join(folder, "devcon.exe"))
    for fault, does in (("hang", "hangs"), ("crash", "crashes")):
        name = f"flash, device console tool that {does}"
        started = time.monotonic()
        code, out, err = ctx.session.run(
            [flash, "--port", str(PORT), "--json"], TOOL_RUN_BOUND,
            {"DOV_TOOL_FAULT": fault})
        seconds = time.monotonic() - started
        warnings = json_of(out).get("warnings") or []
        checks.expect(f"{name}: ends within {TOOL_RUN_BOUND} s, exit 4",
                      code == 4, f"exit {code} after {seconds:.0f} s, "
                      f"stderr {err[-400:]!r}")
        calls = [f"device console: {verb} *vid_1fc9* " for verb in
                 ("disable", "enable")]
        # A tool that hangs is ended at the bound; one that crashes may be
        # held open by the system's crash handler until the bound too.
        ended = [f"did not end within {TOOL_CALL_BOUND} s"]
        if fault == "crash":
            ended.append("failed (")
        checks.expect(
            f"{name}: each call is a warning",
            len(warnings) == 2 and all(
                w.startswith(call) and any(text in w for text in ended)
                for w, call in zip(warnings, calls)),
            f"warnings {warnings!r}")


def progress_steps(err):
    return [int(n) for n in
            re.findall(rf"progress: \d+% \((\d+)/{IMAGE_BYTES} bytes\)", err)]


def flash_update(checks, ctx):
    device = Simulator(ctx.devsim, ctx.session, ctx.workdir, "--chatter")
    code, out, err = ctx.session.run(
        [ctx.flash, "--port", str(PORT), "--json"], UPDATE_BOUND)
    report = device.verdict(30)
    result = json_of(out)
    checks.expect("flash, update: exit code 0 and result ok",
                  code == 0 and result.get("result") == "ok" and
                  result.get("bytes_sent") == UPDATE_BYTES,
                  f"exit {code}, stdout {out!r}, stderr tail {err[-400:]!r}")
    steps = progress_steps(err)
    checks.expect("flash, update: progress rises to the whole image",
                  steps and steps == sorted(steps) and
                  steps[-1] == IMAGE_BYTES, f"progress {steps}")
    print(f"MEASURE dov-flash.exe: duration {result.get('duration_ms')} ms",
          flush=True)
    check_update(checks, "flash, update", report, device.seen())


def flash_beside_an_update(checks, ctx):
    """A second dov-flash.exe while one streams to COM3: on the same port it
    is refused as a busy port (Wine would let it open the port), and one
    that would reset the devices is refused before it starts the tool; the
    first update ends whole."""
    device = Simulator(ctx.devsim, ctx.session, ctx.workdir)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        first = ctx.session.start(
            [ctx.flash, "--port", str(PORT), "--no-reset", "--json"], out, err)

        def said():
            err.seek(0)
            return err.read().decode(errors="replace")
        streaming = wait_until(lambda: "progress: 10%" in said() or
                               first.poll() is not None, STEP_BOUND)
        same = ctx.session.run(
            [ctx.flash, "--port", str(PORT), "--no-reset", "--json"],
            STEP_BOUND)
        reset = ctx.session.run([ctx.flash, "--port", "4", "--json"],
                                STEP_BOUND)
        try:
            code = first.wait(timeout=UPDATE_BOUND)
        except subprocess.TimeoutExpired:
            first.kill()
            code = first.wait()
        out.seek(0)
        result = json_of(out.read().decode(errors="replace"))
        progress = said()
    busy = "Unable to open com port (Error: 5)"
    checks.expect("flash beside an update: the first streams", streaming,
                  progress)
    for name, (code2, out2, err2), detail in (
            ("same port", same, "COM3 is in use by another update"),
            ("a reset", reset, "another update on this machine is streaming")):
        other = json_of(out2)
        checks.expect(
            f"flash beside an update, {name}: refused with the busy port's "
            "error", code2 == 4 and other.get("error") == busy and
            detail in (other.get("error_detail") or "") and
            other.get("bytes_sent") == 0,
            f"exit {code2}, stdout {out2!r}, stderr {err2!r}")
    report = device.verdict(30)
    checks.expect("flash beside an update: the first ends whole",
                  code == 0 and result.get("result") == "ok" and
                  report.get("intact") is True and
                  report.get("writes") == 640,
                  f"exit {code}, result {result}, device "
                  f"{report.get('bytes_received')} bytes in "
                  f"{report.get('writes')} writes")


# --- DOV.exe through X -----------------------------------------------------

def xdotool(*args):
    try:
        done = subprocess.run(["xdotool", *args], capture_output=True,
                              text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return ""
    return done.stdout.strip() if done.returncode == 0 else ""


def find_window(title, seconds=STEP_BOUND):
    found = wait_until(lambda: xdotool("search", "--onlyvisible", "--name",
                                       "^" + re.escape(title) + "$"),
                       seconds, 0.5)
    return found.split()[0] if found else None


def press_keys(window, keys):
    """Real keyboard input to a window: focus it, then type."""
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", keys)


class Dialog:
    """One run of DOV.exe, started as a user starts it."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.log = open(os.path.join(ctx.workdir, "dov.log"), "w+")
        self.proc = ctx.session.start([ctx.dov], self.log, self.log)
        self.window = find_window(TITLE)

    def press_update(self):
        x, y = UPDATE_BUTTON
        xdotool("mousemove", "--window", self.window, str(x), str(y),
                "click", "1")

    def box_texts(self, seconds):
        """The texts of the error box once it is shown, or None."""
        def read():
            code, out, _ = self.ctx.session.run(
                [self.ctx.window_texts, CAPTION], STEP_BOUND)
            return out.replace("\r\n", "\n") if code == 0 else None
        return wait_until(read, seconds, 0.5)

    def close(self):
        """Alt+F4 on the dialog, as a user closes it; returns the program's
        exit code, or None when it did not end."""
        press_keys(self.window, "alt+F4")
        try:
            return self.proc.wait(timeout=STEP_BOUND)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def close_box(checks, name):
    """Presses Enter on the dialog's message box; it must go away."""
    box = find_window(CAPTION, 10)
    if box:
        press_keys(box, "Return")
    checks.expect(f"{name}: the box closes with Enter",
                  box and wait_until(lambda: not find_window(CAPTION, 0),
                                     STEP_BOUND, 0.5),
                  "the box is still there")


def dialog_no_device(checks, ctx):
    dialog = Dialog(ctx)
    try:
        if not checks.expect("dialog, no device: the dialog is shown",
                             dialog.window, f"no window titled {TITLE!r}"):
            return
        dialog.press_update()
        texts = dialog.box_texts(STEP_BOUND) or ""
        checks.expect(
            "dialog, no device: the error box",
            "window #32770" in texts and f"Static: {OPEN_FAILED}\n" in texts
            and "Button: OK" in texts,
            f"windows titled {CAPTION!r}: {texts!r}")
        close_box(checks, "dialog, no device")
        code = dialog.close()
        checks.expect("dialog, no device: the dialog closes", code == 0,
                      f"exit {code}")
    finally:
        dialog.kill()


def dialog_update(checks, ctx):
    """A whole update; the device stays plugged in until the dialog has
    closed, so the port the dialog keeps open meets no vanished device."""
    device = Simulator(ctx.devsim, ctx.session, ctx.workdir, "--chatter",
                       "--stay")
    dialog = Dialog(ctx)
    try:
        if not checks.expect("dialog, update: the dialog is shown",
                             dialog.window, f"no window titled {TITLE!r}"):
            return
        started = time.monotonic()
        dialog.press_update()
        report = device.verdict(UPDATE_BOUND)
        print(f"MEASURE DOV.exe: click to the simulator's verdict "
              f"{(time.monotonic() - started) * 1000:.0f} ms (the verdict "
              f"comes 500 ms after the last byte)", flush=True)
        check_update(checks, "dialog, update", report, device.seen())
        box = dialog.box_texts(0)
        checks.expect("dialog, update: no error box", box is None,
                      f"{box!r}")
        code = dialog.close()
        checks.expect("dialog, update: the dialog closes", code == 0,
                      f"exit {code}")
    finally:
        dialog.kill()
        device.stop()


def dialog_unplugged(checks, ctx):
    """The device vanishes after 4,000 image bytes: the write error box comes
    within a bound, and the dialog is usable after (it closes)."""
    device = Simulator(ctx.devsim, ctx.session, ctx.workdir,
                       "--vanish-after", "4000")
    dialog = Dialog(ctx)
    try:
        if not checks.expect("dialog, unplugged: the dialog is shown",
                             dialog.window, f"no window titled {TITLE!r}"):
            return
        dialog.press_update()
        # The 4,000 bytes take some 5 s of pauses; Wine's progress bar more.
        texts = dialog.box_texts(UPDATE_BOUND) or ""
        checks.expect(
            "dialog, unplugged: the write error box",
            "Static: WriteFile function failed (Error: " in texts and
            "Button: OK" in texts, f"windows titled {CAPTION!r}: {texts!r}")
        close_box(checks, "dialog, unplugged")
        code = dialog.close()
        checks.expect("dialog, unplugged: the dialog closes after the box",
                      code == 0, f"exit {code}")
    finally:
        dialog.kill()
        device.stop()


class Context:
    pass


def skip(why):
    print(f"SKIP: {why}", flush=True)
    return SKIP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    parser.add_argument("--bin", required=True, help="the Windows programs")
    parser.add_argument("--window-texts", required=True)
    parser.add_argument("--fault-tool", required=True,
                        help="the stand-in for a faulty device console tool")
    parser.add_argument("scenario", choices=["flash", "dialog"])
    args = parser.parse_args()
    repo = os.path.abspath(args.repo)

    linux = os.environ.get("DOV_LINUX_BUILD", os.path.join(repo, "build",
                                                           "linux"))
    ctx = Context()
    ctx.devsim = os.path.join(linux, "bin", "dov-devsim")
    ctx.flash = os.path.join(args.bin, "dov-flash.exe")
    ctx.dov = os.path.join(args.bin, "DOV.exe")
    ctx.window_texts = args.window_texts
    ctx.fault_tool = args.fault_tool
    if not os.access(ctx.devsim, os.X_OK):
        return skip(f"no device simulator at {ctx.devsim}: build the linux "
                    "preset first (cmake --preset linux && cmake --build "
                    "build/linux --target dov-devsim), or set "
                    "DOV_LINUX_BUILD to a Linux build directory")
    needed = [ctx.flash, ctx.fault_tool] if args.scenario == "flash" else [
        ctx.dov, ctx.window_texts]
    missing = [path for path in needed if not os.path.exists(path)]
    if missing:
        return skip(f"not built: {missing}")
    if shutil.which("wine") is None:
        return skip("wine is not installed")
    if args.scenario == "dialog":
        if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
            return skip("the dialog needs an X display and xdotool "
                        "(run through scripts/with-display)")

    sys.path.insert(0, os.path.join(repo, "tests", "platform", "wine"))
    from run_wine_tests import linux_preload
    preload = linux_preload(repo)
    if preload is None:
        return skip("no pseudo-terminal preload library: build the linux "
                    "preset first, or set DOV_LINUX_BUILD")

    # A timeout of the test runner ends the session's wineserver and
    # removes the private prefix on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="dov-wine-e2e-") as workdir:
        ctx.workdir = workdir
        ctx.session = WineSession(repo, workdir, preload,
                                  os.path.join(workdir, "host-writes"))
        try:
            if args.scenario == "flash":
                scenarios = [flash_no_device, flash_refusals,
                             flash_unicode_paths, flash_faulty_tool,
                             flash_unplugged, flash_update,
                             flash_beside_an_update]
            else:
                scenarios = [dialog_no_device, dialog_unplugged,
                             dialog_update]
            for scenario in scenarios:
                scenario(checks, ctx)
        finally:
            ctx.session.close()
    print(f"{checks.failed} check(s) failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
