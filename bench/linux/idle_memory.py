#!/usr/bin/env python3
"""Idle memory of the built program on Linux/X11 (a benchmark, not a test).

One run, on a private Xvfb with a notification area (trayer), with settings of its own in a
temporary folder (nothing of the user's is read or written), replacement on:

  1. started with --minimized, as the autostart entry starts it: no window may be mapped and the
     tray icon must be embedded; idle memory measured;
  2. the same process once its control panel is opened (a second start asks for it) ...
  3. ... and once it is hidden again with "Réduire dans la barre système" (the panel is given
     back);
  4. a new process started without --minimized (the panel shown), for comparison.

Each figure is taken after IDLE seconds without input: VmRSS (/proc/PID/status) and PSS
(/proc/PID/smaps_rollup), in MiB. The target for the first is an RSS of at most 25 MiB.

Needs Xvfb, trayer, xdotool and xwininfo (tools/deps.sh --tests).
Usage: bench/linux/idle_memory.py [--program build/orvalume] [--idle 5]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
ENGINE_ON = "[Info] Moteur activé. En attente de frappe..."
TARGET_MIB = 25.0
# Where "Réduire dans la barre système" lies in the standard layout (950x480, fixed size).
REDUCE_BUTTON = (517, 425)


def memory(pid):
    """(RSS, PSS) of a process, in MiB."""
    rss = pss = 0
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1])
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
    return rss / 1024, pss / 1024


class Session:
    def __init__(self, program, idle):
        self.program = program
        self.idle = idle
        self.work = Path(tempfile.mkdtemp(prefix="orvalume-memory-"))
        self.processes = []
        root = self.work / "root"
        (root / "src").mkdir(parents=True)
        for part in ("config", "languages", "assets"):
            shutil.copytree(REPO / "src" / part, root / "src" / part)
        (root / "config.json").write_text(
            '{"first_run_done": true, "notifications": false, "enabled": true, '
            '"ui_mode": "standard"}\n')
        for folder in ("home", "appdata", "runtime"):
            (self.work / folder).mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
        self.env.update(ORVALUME_RESOURCE_ROOT=str(root), HOME=str(self.work / "home"),
                        APPDATA=str(self.work / "appdata"),
                        XDG_CONFIG_HOME=str(self.work / "appdata"),
                        XDG_RUNTIME_DIR=str(self.work / "runtime"),
                        ORVALUME_LOCAL_UPDATE_SERVICE="http://127.0.0.1:9",
                        QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")

    def start_x(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten",
                                 "tcp", "-screen", "0", "1280x900x24"],
                                pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(xvfb)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            sys.exit("idle_memory: Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.processes.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "24"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        time.sleep(1)

    def run(self, *args):
        out = open(self.work / "out.txt", "w")
        process = subprocess.Popen([self.program, *args], env=self.env, stdout=out,
                                   stderr=subprocess.STDOUT)
        self.processes.append(process)
        deadline = time.time() + 20
        while ENGINE_ON not in (self.work / "out.txt").read_text(errors="replace"):
            if time.time() > deadline or process.poll() is not None:
                sys.exit("idle_memory: the program did not start:\n" +
                         (self.work / "out.txt").read_text(errors="replace"))
            time.sleep(0.05)
        return process

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True)

    def main_window(self):
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "^OrvaLume$")
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout else None

    def tray_icon_embedded(self):
        # The icon is a window of the program's class inside trayer's panel.
        tree = self.x("xwininfo", "-root", "-tree").stdout.splitlines()
        in_panel = False
        for line in tree:
            if '"panel": ("panel" "trayer")' in line:
                in_panel = True
            elif in_panel and '("orvalume" "orvalume")' in line:
                return True
        return False

    def wait_for(self, condition, timeout=10):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                return False
            time.sleep(0.05)
        return True

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=str(REPO / "build" / "orvalume"))
    parser.add_argument("--idle", type=float, default=5.0)
    options = parser.parse_args()

    session = Session(options.program, options.idle)
    rows = []
    try:
        session.start_x()
        program = session.run("--minimized")
        time.sleep(options.idle)
        if session.main_window():
            sys.exit("idle_memory: --minimized mapped a window")
        if not session.tray_icon_embedded():
            sys.exit("idle_memory: no tray icon in the notification area")
        rows.append(("--minimized (tray icon only)", *memory(program.pid)))

        session.x(options.program)  # a second start: the first one opens its control panel
        if not session.wait_for(session.main_window):
            sys.exit("idle_memory: the control panel did not open")
        time.sleep(options.idle)
        rows.append(("  control panel opened", *memory(program.pid)))

        window = session.main_window()
        session.x("xdotool", "mousemove", "--window", window, *map(str, REDUCE_BUTTON),
                  "click", "1")
        if not session.wait_for(lambda: session.main_window() is None):
            sys.exit("idle_memory: the control panel did not hide")
        time.sleep(options.idle)
        rows.append(("  hidden again (given back)", *memory(program.pid)))
        program.terminate()
        program.wait(10)

        shown = session.run()
        if not session.wait_for(session.main_window):
            sys.exit("idle_memory: the control panel was not shown")
        time.sleep(options.idle)
        rows.append(("started without --minimized", *memory(shown.pid)))
    finally:
        session.close()

    print(f"{'Idle, after ' + str(options.idle) + ' s':34} {'RSS MiB':>8} {'PSS MiB':>8}")
    for name, rss, pss in rows:
        print(f"{name:34} {rss:8.1f} {pss:8.1f}")
    verdict = "met" if rows[0][1] <= TARGET_MIB else "not met"
    print(f"Target: --minimized at most {TARGET_MIB:.0f} MiB RSS: {verdict}")


if __name__ == "__main__":
    main()
