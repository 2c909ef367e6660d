#!/usr/bin/env python3
"""Idle memory of Windows programs under wine, side by side, in one run (not a test).

Each program is started alone in the same fresh wine prefix on an Xvfb of its own (the
end-to-end suite's desktop, tools/windows/e2e.py), left idle, and measured from Linux: the
resident set (RSS), the proportional set (PSS) and the private pages of its wine process, with
its window shown, then with the window closed (hidden to the tray), then ended; a bare tray
program also once started with --hidden and OrvaLume with --minimized (the tray icon alone,
as at log-on), each OrvaLume then against each bare program. Also listed:
whether the process mapped the 3D stack (wine's d3d9/d3d11/dxgi/wined3d/opengl32 and the host's
GL and Mesa libraries).

Programs: wine's notepad always; each --orvalume LABEL=EXE (an OrvaLume.exe, run with this
checkout as its resource root and a finished first run, so no wizard opens; its update check
goes to a closed loopback port); each --bare LABEL=EXE (bench/windows/bare_tray, the bare
static-Qt tray program).

Usage: memory_under_wine.py [--orvalume LABEL=EXE]... [--bare LABEL=EXE]... [--idle SECONDS]
"""

import argparse
import json
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools" / "windows"))
import e2e  # noqa: E402  (the suite's desktop)

class Bench:
    def __init__(self, desktop, idle):
        self.desktop = desktop
        self.idle = idle
        self.rows = []

    def measure(self, label, state, exe_name):
        pid_dir = e2e.process_of(exe_name, self.desktop.env["WINEPREFIX"])
        if pid_dir is None:
            raise RuntimeError("%s is not running (%s)" % (label, state))
        row = dict(e2e.memory_of(pid_dir), label=label, state=state)
        self.rows.append(row)
        print("  %-28s %-14s RSS %6.1f MiB  PSS %6.1f MiB  private %6.1f MiB  3D stack: %s" % (
            label, state, row["rss"], row["pss"], row["private"],
            ", ".join(row["graphics"]) or "none"), flush=True)

    def window_shown(self, title, timeout):
        """Whether a window titled `title` appears within `timeout` seconds, asked again and
        again with short helper runs (one that hangs while the program starts is given up)."""
        def shown():
            try:
                return self.desktop.client_rect(title, timeout=10) is not None
            except subprocess.TimeoutExpired:
                return False
        return e2e.wait_until(shown, timeout, 0.5)

    def run_program(self, label, args, exe_name, title, env=None):
        """Starts `args`, measures once its window `title` is shown and it has idled, then
        closes the window (a tray program hides it) and measures again, then ends it."""
        desktop = self.desktop
        log = desktop.logs / ("%s.txt" % re.sub(r"[^A-Za-z0-9_.-]", "_", label))
        with open(log, "wb") as output:
            process = subprocess.Popen(args, env=env or desktop.env, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=subprocess.STDOUT)
        try:
            if not self.window_shown(title, 90):
                raise RuntimeError("%s: no window %r; its output:\n%s" % (
                    label, title, log.read_text(errors="replace")))
            time.sleep(self.idle)
            self.measure(label, "shown", exe_name)
            if exe_name.lower() != "notepad.exe":
                desktop.helper_run("close-window", title)
                if not desktop.window_gone(title, 10):
                    raise RuntimeError("%s: the window did not close" % label)
                time.sleep(self.idle)
                if process.poll() is not None:
                    raise RuntimeError("%s ended when its window closed" % label)
                self.measure(label, "hidden", exe_name)
        finally:
            self.end(process, exe_name)

    def end(self, process, exe_name):
        """Ends the program and waits until wine no longer lists it."""
        desktop = self.desktop
        desktop.wine_run("taskkill", "/F", "/IM", exe_name, check=False)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
        e2e.wait_until(lambda: e2e.process_of(exe_name, desktop.env["WINEPREFIX"]) is None, 30, 0.2)
        time.sleep(1)

    def run_hidden(self, label, args, exe_name, title, env=None):
        """Starts `args` (a start with the tray icon alone), checks that it runs with no window
        `title` shown, measures it once it has idled, then ends it."""
        desktop = self.desktop
        log = desktop.logs / ("%s-hidden.txt" % re.sub(r"[^A-Za-z0-9_.-]", "_", label))
        with open(log, "wb") as output:
            process = subprocess.Popen(args, env=env or desktop.env, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=subprocess.STDOUT)
        try:
            if not e2e.wait_until(lambda: e2e.process_of(exe_name, desktop.env["WINEPREFIX"]) is not None, 60, 0.5):
                raise RuntimeError("%s did not start; its output:\n%s" % (
                    label, log.read_text(errors="replace")))
            time.sleep(self.idle)
            if process.poll() is not None:
                raise RuntimeError("%s ended when started hidden" % label)
            if self.window_shown(title, 2):
                raise RuntimeError("%s started hidden, yet shows its window" % label)
            self.measure(label, "started hidden", exe_name)
        finally:
            self.end(process, exe_name)


def labelled(value):
    label, _, path = value.partition("=")
    if not path or not Path(path).is_file():
        raise argparse.ArgumentTypeError("expected LABEL=EXE with an existing file: %r" % value)
    return label, Path(path).resolve()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvalume", type=labelled, action="append", default=[])
    parser.add_argument("--bare", type=labelled, action="append", default=[])
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="orvalume-wine-memory."))
    out = work / "out"
    (out / "screenshots").mkdir(parents=True)
    (out / "logs").mkdir()
    desktop = e2e.Desktop(work, out)
    bench = Bench(desktop, args.idle)
    try:
        desktop.prepare()
        print("idle memory under wine (%s), after %.0f s idle:" % (
            subprocess.run([desktop.wine, "--version"], capture_output=True, text=True).stdout.strip(),
            args.idle))
        bench.run_program("notepad", [desktop.wine, "notepad"], "notepad.exe", e2e.NOTEPAD_TITLE)

        for label, exe in args.bare:
            copy = work / ("bare-%d" % len(bench.rows)) / "bare_tray.exe"
            copy.parent.mkdir()
            shutil.copy2(exe, copy)
            bench.run_program(label, [desktop.wine, str(copy)], "bare_tray.exe", "Bare tray")
            bench.run_hidden(label, [desktop.wine, str(copy), "--hidden"], "bare_tray.exe", "Bare tray")

        appdata = desktop.unix_path(desktop.windows_env("APPDATA"))
        config = appdata / "OrvaLume" / "config.json"
        env = dict(desktop.env)
        env["ORVALUME_RESOURCE_ROOT"] = desktop.wine_run("winepath", "-w", str(REPO)).stdout.decode().strip()
        env["ORVALUME_LOCAL_UPDATE_SERVICE"] = "http://127.0.0.1:9"
        for label, exe in args.orvalume:
            config.parent.mkdir(parents=True, exist_ok=True)
            config.write_text(json.dumps({"first_run_done": True}), encoding="utf-8")
            copy = work / ("orvalume-%d" % len(bench.rows)) / "OrvaLume.exe"
            copy.parent.mkdir()
            shutil.copy2(exe, copy)
            bench.run_program(label, [desktop.wine, str(copy)], "OrvaLume.exe", "OrvaLume", env)
            # As the Startup shortcut starts it at log-on: the tray icon alone.
            bench.run_hidden(label, [desktop.wine, str(copy), "--minimized"], "OrvaLume.exe",
                             "OrvaLume", env)
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    # Each OrvaLume started in the tray against each bare tray program started hidden.
    hidden = [row for row in bench.rows if row["state"] == "started hidden"]
    bare_names = {label for label, _ in args.bare}
    for bare in (row for row in hidden if row["label"] in bare_names):
        for program in (row for row in hidden if row["label"] not in bare_names):
            print("  %s --minimized / %s --hidden: RSS %.2f, PSS %.2f (target: at most 1.15)" % (
                program["label"], bare["label"], program["rss"] / bare["rss"],
                program["pss"] / bare["pss"]))
    if args.json:
        Path(args.json).write_text(json.dumps(bench.rows, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
