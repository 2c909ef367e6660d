#!/usr/bin/env python3
"""Typing benchmark of the installed Windows program under wine (not a test).

The texts of bench/typing_samples.json, one language at a time, are typed with `xdotool type`
into wine's notepad while the installed OrvaLume.exe runs with that language active, at the
given delays between keys; notepad's text is compared with the text the shortcuts should give
(each replaced the moment it was completed) and the edit distance printed per delay. The goal
is 0 at every delay.

Uses the end-to-end suite's desktop (tools/windows/e2e.py): a fresh wine prefix on an Xvfb of
its own, the installer run silently.

Usage: wine_typing_bench.py --installer PATH [--delays 10,5,0] [--language NAME]
"""

import argparse
import json
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools" / "windows"))
import e2e  # noqa: E402  (the suite's desktop and program runs)


def expected_text(typed, table):
    """Each shortcut replaced the moment it is completed: the last five characters since the
    last space matched against the table in its order."""
    out, buffer = [], []
    for c in typed:
        out.append(c)
        if c == " ":
            buffer = []
            continue
        buffer = (buffer + [c])[-5:]
        for shortcut, replacement in table.items():
            if len(buffer) >= len(shortcut) and "".join(buffer).endswith(shortcut):
                del out[len(out) - len(shortcut):]
                out.extend(replacement)
                buffer = []
                break
    return "".join(out)


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        diagonal, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            above = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (x != y))
            diagonal = above
    return row[len(b)]


def settled_text(desktop, quiet=0.6, limit=30):
    last, since = desktop.notepad_text(), time.monotonic()
    end = time.monotonic() + limit
    while time.monotonic() < end:
        time.sleep(0.1)
        text = desktop.notepad_text()
        if text != last:
            last, since = text, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
    return last or ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--delays", default="10,5,0")
    parser.add_argument("--language")
    args = parser.parse_args()
    delays = [int(d) for d in args.delays.split(",")]
    samples = json.loads((REPO / "bench" / "typing_samples.json").read_text(encoding="utf-8"))["samples"]

    work = Path(tempfile.mkdtemp(prefix="orvalume-wine-bench."))
    out = work / "out"
    (out / "screenshots").mkdir(parents=True)
    (out / "logs").mkdir()
    desktop = e2e.Desktop(work, out)
    totals = {d: 0 for d in delays}
    try:
        desktop.prepare()
        desktop.run([desktop.wine, str(Path(args.installer).resolve()), "/S"], timeout=180)
        config = desktop.unix_path(desktop.windows_env("APPDATA")) / "OrvaLume" / "config.json"
        config.parent.mkdir(parents=True, exist_ok=True)

        print("burst under wine: edit distance from the expected text, typed with xdotool type")
        for sample in samples:
            if args.language and sample["language"] != args.language:
                continue
            table = json.loads((REPO / "src/languages" / sample["file"]).read_text(encoding="utf-8"))[
                "replacements"]
            expected = expected_text(sample["text"], table)
            config.write_text(json.dumps({"first_run_done": True, "language": sample["language"],
                                          "notifications": False}), encoding="utf-8")
            run = e2e.ProgramRun(desktop.env, desktop.wine, out / "logs" / "program.txt", to_file=False)
            if not run.wait_for_count(e2e.ENGINE_ON, 1, timeout=60):
                raise RuntimeError("the program did not start: %s" % run.output())
            notepad = subprocess.Popen([desktop.wine, "notepad"], env=desktop.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                if not desktop.wait_window(e2e.NOTEPAD_TITLE, 30):
                    raise RuntimeError("notepad did not open")
                rect = desktop.client_rect(e2e.NOTEPAD_TITLE)
                line = "  %-10s" % sample["language"]
                for delay in delays:
                    # Notepad in front, empty: a probe key shows it, then everything goes.
                    for _ in range(5):
                        desktop.click_in(e2e.NOTEPAD_TITLE, (40, 40))  # clear of the main window
                        desktop.run(["xdotool", "key", "ctrl+a", "Delete", "period"])
                        if e2e.wait_until(lambda: desktop.notepad_text() == ".", 3, 0.1):
                            break
                    else:
                        desktop.run(["import", "-window", "root", "/tmp/wine_bench_failure.png"])
                        raise RuntimeError("notepad takes no keys (%r); the screen: "
                                           "/tmp/wine_bench_failure.png" % desktop.notepad_text())
                    desktop.run(["xdotool", "key", "BackSpace", "Escape"])
                    e2e.wait_until(lambda: desktop.notepad_text() == "", 3, 0.1)
                    desktop.run(["xdotool", "type", "--delay", str(delay), "--", sample["text"]],
                                timeout=120)
                    got = settled_text(desktop)
                    distance = edit_distance(got, expected)
                    totals[delay] += distance
                    line += "  delay %2d: %3d" % (delay, distance)
                    if distance:
                        print("    got      %s\n    expected %s" % (got, expected), file=sys.stderr)
                print(line, flush=True)
            finally:
                notepad.kill()
                desktop.wine_run("taskkill", "/F", "/IM", "notepad.exe", check=False)
                desktop.wine_run("taskkill", "/F", "/IM", "OrvaLume.exe", check=False)
                run.process.wait(timeout=30)
                for message in run.output():
                    if message.startswith(("[Avertissement]", "[Erreur]")):
                        print("  program: " + message, file=sys.stderr)
        print("  total     " + "".join("  delay %2d: %3d" % (d, totals[d]) for d in delays))
    finally:
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
