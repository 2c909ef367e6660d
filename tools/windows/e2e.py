#!/usr/bin/env python3
"""End-to-end suite of the installed Windows program, under wine.

Installs OrvaLume silently with its installer into a fresh wine prefix on an X server of its own
(Xvfb, display chosen by Xvfb itself), starts the installed OrvaLume.exe and uses it as a person
would: the first-run wizard, the settings dialog, typing shortcuts into wine's notepad, the
Ctrl+Shift+E hotkey, the About window and its licence texts, a start from a console, the update
notice, installations over the running program and over a stopped one (another OrvaLume.exe
elsewhere running meanwhile); then uninstalls silently and looks for what is left. What the program did is read
back from its standard output, its files, the shortcuts it wrote and notepad's text (through a
small Win32 helper, e2e_helper.cpp, that sends WM_GETTEXT).

The whole suite runs in a network namespace of its own that has only the loopback interface: the
update check can reach nothing but the local stand-in service of the second run.

Screenshots (main window, settings dialog, welcome wizard, About window, licence texts, update
notice) and the program's output are left in OUTPUT/screenshots and OUTPUT/logs; the measured
figures in OUTPUT/figures.txt, the installed files in OUTPUT/installed-files.txt.

Usage: e2e.py --installer PATH [--output DIR]
"""

import argparse
import contextlib
import http.server
import json
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
HELPER_SOURCE = Path(__file__).resolve().with_name("e2e_helper.cpp")
NETNS_VARIABLE = "ORVALUME_E2E_IN_NETNS"

INSTALL_DIR_WIN = r"C:\Program Files\OrvaLume"
EXE_WIN = INSTALL_DIR_WIN + r"\OrvaLume.exe"
NOTEPAD_TITLE = "Untitled - Notepad"
LANGUAGE = "Espagnol"
LANGUAGE_FILE = "spanish.json"
BANNER_RULE = "=" * 40
ENGINE_ON = "[Info] Moteur activé. En attente de frappe..."
ENGINE_OFF = "[Info] Moteur arrêté."
HOOK_RESTORED = "[Avertissement] Le hook clavier s'était arrêté : il a été réinstallé."
ENGINE_START = "[Info] Démarrage de OrvaLume Engine..."
ALREADY_RUNNING = "[Info] OrvaLume est déjà lancé : sa fenêtre est ramenée au premier plan."
STARTUP_CREATED = "[Startup] Raccourci de démarrage créé avec succès."
STARTUP_REMOVED = "[Startup] Raccourci de démarrage supprimé."

# Where the controls lie inside the windows' client areas (standard UI mode, light theme), as a
# person would click them.
WELCOME_CONTINUE = (560, 318)      # "Continuer →" (650x360 dialog)
MAIN_SETTINGS_BUTTON = (96, 425)   # " Paramètres" in the bottom row (950x480 window)
SETTINGS_STARTUP_BOX = (40, 56)    # "Lancer au démarrage de Windows" (520x600 dialog)
SETTINGS_SAVE = (420, 563)         # "Enregistrer et fermer"
MAIN_VERSION_BUTTON = (745, 425)   # "Version 1.2.1", which opens the About window
ABOUT_LICENCES = (210, 353)        # "Licences" (420x430 dialog)
LICENCES_THIRD_PARTY = (258, 99)   # "Composants tiers", the third text's button (720x580)
LICENCES_CLOSE = (655, 543)        # "Fermer"
# The licence texts an installation carries, beside OrvaLume.exe (the build's notices folder
# holds those made for it), and the DLLs that OrvaLume.exe must not load at start.
LICENCE_FILES = ["LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "RELINKING-QT.txt",
                 "licenses/LGPL-3.0.txt", "licenses/GPL-3.0.txt"]
DELAY_LOADED = {"d3d9.dll", "d3d11.dll", "dxgi.dll", "comdlg32.dll",
                "winhttp.dll", "bcrypt.dll", "iphlpapi.dll", "secur32.dll", "crypt32.dll"}


def expected_config(first_run_done, enabled=True, startup=False, help_size=None):
    """The user configuration file, byte for byte: four spaces a level, every character outside
    ASCII escaped, CR LF, no final break. The keys of the defaults file come first, in its
    order; `help_size`, which only the settings dialog writes, follows them once that dialog
    has been saved, and the saved list of applications without replacement is then the shipped
    list's Windows names (the ones ending in .exe)."""
    members = json.loads((REPO / "src/config/default_config.json").read_text(encoding="utf-8"))
    members.update(enabled=enabled, startup=startup, first_run_done=first_run_done)
    if help_size is not None:
        members["help_size"] = help_size
        members["excluded_apps"] = [n for n in members["excluded_apps"] if n.lower().endswith(".exe")]
    return json.dumps(members, indent=4, ensure_ascii=True).replace("\n", "\r\n").encode("ascii")


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print("PASS %s" % name, flush=True)
        else:
            self.failed.append(name)
            print("FAIL %s%s" % (name, (": " + detail) if detail else ""), flush=True)
        return condition


def wait_until(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


class ProgramRun:
    """The installed program, started under wine, its standard output collected line by line."""

    def __init__(self, env, wine, log_path, to_file, args=()):
        self.lines = []
        self.log_path = log_path
        self._lock = threading.Lock()
        self._reader = None
        self._file = None
        if to_file:
            # Redirected to a file, as a script would.
            self._file = open(log_path, "wb")
            self.process = subprocess.Popen([wine, EXE_WIN, *args], env=env, stdin=subprocess.DEVNULL,
                                            stdout=self._file, stderr=subprocess.DEVNULL)
        else:
            # Through a pipe, as a test harness or a service manager would.
            self.process = subprocess.Popen([wine, EXE_WIN, *args], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self._reader = threading.Thread(target=self._read_pipe, daemon=True)
            self._reader.start()

    def _read_pipe(self):
        with open(self.log_path, "wb") as log:
            for raw in self.process.stdout:
                log.write(raw)
                log.flush()
                with self._lock:
                    self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def output(self):
        if self._file is not None:
            text = Path(self.log_path).read_bytes().decode("utf-8", "replace")
            return [line.rstrip("\r") for line in text.split("\n") if line != ""]
        with self._lock:
            return list(self.lines)

    def count(self, line):
        return self.output().count(line)

    def wait_for_count(self, line, count, timeout=15):
        return wait_until(lambda: self.count(line) >= count, timeout)

    def raw_output(self):
        return Path(self.log_path).read_bytes()


class StandIn(http.server.ThreadingHTTPServer):
    """The local stand-in of the maker's update service: records every request."""

    def __init__(self):
        self.requests = []
        super().__init__(("127.0.0.1", 0), StandInHandler)

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]


class StandInHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.requests.append(
            {"method": "GET", "path": self.path, "user_agent": self.headers.get("User-Agent", "")})
        body = json.dumps({
            "success": True,
            "latest_version": "9.9.9",
            "download_url": self.server.base_url + "/ressources/",
            "changelog": "Notes de version du service local.",
        }).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        self.server.requests.append({"method": "POST", "path": self.path, "user_agent": ""})
        self.send_error(405)

    def log_message(self, *args):
        pass


class Desktop:
    """Xvfb, the wine prefix and the ways of acting on them."""

    def __init__(self, work, out_dir):
        self.work = work
        self.out_dir = out_dir
        self.shots = out_dir / "screenshots"
        self.logs = out_dir / "logs"
        self.xvfb = None
        self.wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        self.wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        self.env = None
        self.helper = None

    def start_x(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", "1280x1024x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        display = ":" + number.decode().strip()
        home = self.work / "home"
        home.mkdir()
        # The host's fonts reach wine through fontconfig, all but Noto Color Emoji: Qt's GDI
        # font engine crashes now and then reading that bitmap-colour font under wine
        # (QWindowsFontEngine::getCMap), which it falls back to for an emoji (the About window's
        # "🐞"). Windows has no such font; its emoji font is Segoe UI Emoji. Wine lists the fonts
        # of fontconfig's folders whatever <rejectfont> says, so the folder that holds that font
        # is left out (with the few other Noto faces beside it) and every other one is named.
        system = Path("/usr/share/fonts")
        emoji = {path.parent for path in system.rglob("NotoColorEmoji.ttf")}
        folders = []

        def walk(folder):
            if folder in emoji:
                return
            if not any(held.is_relative_to(folder) for held in emoji):
                folders.append(folder)  # fontconfig reads it with its subfolders
                return
            for sub in sorted(p for p in folder.iterdir() if p.is_dir()):
                walk(sub)

        walk(system)
        fonts = self.work / "fonts.conf"
        fonts.write_text(
            '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n' +
            "".join("  <dir>%s</dir>\n" % folder for folder in folders) +
            "  <cachedir>%s</cachedir>\n</fontconfig>\n" % (self.work / "fontconfig-cache"))
        self.env = {
            "FONTCONFIG_FILE": str(fonts),
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "DISPLAY": display,
            "LC_ALL": "C.UTF-8",
            "WINEPREFIX": str(self.work / "prefix"),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINELOADER": self.wine,
            # No Mono/Gecko prompts, no menu entries written into the (private) home.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        }

    def prepare(self):
        """The X server, a fresh wine prefix (created while the helper compiles), the helper,
        unmanaged windows and a message font that Qt finds."""
        self.start_x()
        wineboot = subprocess.Popen([self.wine, "wineboot", "--init"], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        helper = self.work / "e2e_helper.exe"
        self.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2", "-municode", "-static",
                  "-o", str(helper), str(HELPER_SOURCE), "-lole32", "-luuid", "-lshell32",
                  "-lversion", "-lpsapi", "-ladvapi32"], timeout=180)
        self.helper = helper
        if wineboot.wait(timeout=300) != 0:
            raise RuntimeError("wineboot failed")
        # Unmanaged windows: without a window manager, a managed window waits for one.
        self.wine_run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t",
                      "REG_SZ", "/d", "N", "/f")
        # Qt takes the program's default font from the desktop's message font: Segoe UI on
        # Windows. Wine names "MS Shell Dlg", a substitute that no font family answers to in
        # Qt's font list (nor does wine's "Tahoma" here), so buttons and check boxes would fall
        # back to a serif face. Liberation Sans, of Arial's widths, stands in for the pictures.
        self.helper_run("set-message-font", "Liberation Sans")

    def run(self, args, timeout=60, env=None, check=True):
        result = subprocess.run(args, env=env or self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (
                " ".join(map(str, args)), result.returncode,
                result.stderr.decode("utf-8", "replace").strip()))
        return result

    def run_quiet(self, args, timeout=180):
        """Runs `args` with its output thrown away, and returns its exit code: for the installer
        and the uninstaller, whose children (the OrvaLume they start, the command that removes
        the uninstaller's copy) may keep the output open after they end."""
        return subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode

    def processes(self, exe_name):
        """{pid: image path} of the processes of that executable name."""
        out = self.helper_run("processes", exe_name).stdout.decode("utf-8", "replace")
        return {int(line.split(" ", 1)[0]): line.split(" ", 1)[1].strip()
                for line in out.splitlines() if " " in line}

    def wine_run(self, *args, timeout=60, check=True):
        return self.run([self.wine, *args], timeout=timeout, check=check)

    def helper_run(self, *args, timeout=30, check=True):
        return self.wine_run(str(self.helper), *args, timeout=timeout, check=check)

    def unix_path(self, windows_path):
        return Path(self.wine_run("winepath", "-u", windows_path).stdout.decode().strip())

    def windows_env(self, name):
        out = self.wine_run("cmd", "/c", "echo", "%" + name + "%").stdout.decode()
        return out.strip()

    def client_rect(self, title, timeout=30):
        result = self.helper_run("client-rect", title, check=False, timeout=timeout)
        if result.returncode != 0:
            return None
        return tuple(int(v) for v in result.stdout.split())

    def wait_window(self, title, timeout=20):
        result = self.helper_run("wait-window", title, str(int(timeout * 1000)),
                                 timeout=timeout + 15, check=False)
        return result.returncode == 0

    def window_gone(self, title, timeout=10):
        return wait_until(lambda: self.client_rect(title) is None, timeout, 0.3)

    def click_in(self, title, point):
        rect = self.client_rect(title)
        if rect is None:
            raise RuntimeError("no window titled %r to click into" % title)
        self.run(["xdotool", "mousemove", str(rect[0] + point[0]), str(rect[1] + point[1]),
                  "click", "1"])
        time.sleep(0.4)

    def type_text(self, text):
        self.run(["xdotool", "type", "--delay", "60", "--", text])

    def key(self, *keys):
        self.run(["xdotool", "key", "--delay", "60", *keys])

    def screenshot(self, name, title):
        """The window titled `title` (its client area), as a PNG a person can look at."""
        rect = self.client_rect(title)
        target = self.shots / name
        if rect is None:
            return None
        x, y, w, h = rect
        self.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                  str(target)])
        return target if target.exists() and target.stat().st_size > 0 else None

    def notepad_text(self):
        result = self.helper_run("notepad-text", check=False)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def stop(self):
        if self.env is not None:
            subprocess.run([self.wineserver, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()


def pe_subsystem(path):
    data = Path(path).read_bytes()
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 24 + 68)[0]


def pe_imports(path):
    """The names of the DLLs a PE32+ executable imports (its import directory), lower-case."""
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = pe + 24
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    import_rva = struct.unpack_from("<I", data, optional + 112 + 8)[0]
    table = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
             for i in range(sections)]

    def offset(rva):
        for size, address, _raw_size, raw in table:
            if address <= rva < address + max(size, _raw_size):
                return rva - address + raw
        raise ValueError("RVA %#x outside the sections" % rva)

    names, at = [], offset(import_rva)
    while True:
        name_rva = struct.unpack_from("<5I", data, at)[3]
        if name_rva == 0:
            return names
        start = offset(name_rva)
        names.append(data[start:data.index(b"\0", start)].decode("ascii").lower())
        at += 20


# Mapped files that belong to the 3D stack, in wine (PE side) and on the host.
GRAPHICS_STACK = re.compile(r"(d3d9|d3d11|dxgi|wined3d|opengl32|libGL|libGLX|libEGL|mesa|"
                            r"swrast|llvmpipe|libLLVM|_dri\.so)", re.I)


def process_of(exe_name, prefix):
    """The /proc folder of the wine process that runs `exe_name` in the wine prefix `prefix`:
    the one whose command line begins with that program (wine names a process by its Windows
    command line) and whose WINEPREFIX is that prefix (other wine prefixes on the machine may run
    a program of the same name)."""
    wanted = ("WINEPREFIX=" + str(prefix)).encode()
    for pid_dir in Path("/proc").iterdir():
        if not pid_dir.name.isdigit():
            continue
        try:
            program = (pid_dir / "cmdline").read_bytes().split(b"\0")[0].decode("utf-8", "replace")
            if re.split(r"[\\/]", program.strip())[-1].lower() != exe_name.lower():
                continue
            if wanted in (pid_dir / "environ").read_bytes().split(b"\0"):
                return pid_dir
        except OSError:
            continue
    return None


def memory_of(pid_dir):
    """RSS, PSS and private memory (MiB) and the 3D-stack files mapped, of one process."""
    values = {}
    for line in (pid_dir / "smaps_rollup").read_text().splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].endswith(":"):
            values[parts[0][:-1]] = int(parts[1])
    mapped = set()
    for line in (pid_dir / "maps").read_text().splitlines():
        parts = line.split(None, 5)
        if len(parts) == 6 and GRAPHICS_STACK.search(Path(parts[5]).name):
            mapped.add(Path(parts[5]).name)
    return {
        "rss": values.get("Rss", 0) / 1024,
        "pss": values.get("Pss", 0) / 1024,
        "private": (values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)) / 1024,
        "graphics": sorted(mapped),
    }


def console_lines(desktop, exe_win, log_path, timeout=60):
    """Runs `exe_win` through cmd on a pseudo-terminal until the engine has started; returns
    what the terminal showed, line by line, without its control sequences."""
    command = "%s cmd /c %s" % (shlex.quote(desktop.wine), shlex.quote(exe_win))
    terminal = subprocess.Popen(["script", "-qfec", command, "/dev/null"], env=desktop.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
    shown = bytearray()

    def read():
        for chunk in iter(lambda: terminal.stdout.read1(4096), b""):
            shown.extend(chunk)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def lines():
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", bytes(shown).decode("utf-8", "replace"))
        return [line.strip("\r") for line in text.split("\n")]

    wait_until(lambda: ENGINE_ON in lines(), timeout, 0.2)
    desktop.wine_run("taskkill", "/F", "/IM", exe_win.rsplit("\\", 1)[-1], check=False)
    try:
        terminal.wait(timeout=30)
    except subprocess.TimeoutExpired:
        terminal.kill()
    reader.join(timeout=5)
    Path(log_path).write_bytes(bytes(shown))
    return lines()


def enter_private_network(argv):
    """Re-runs the suite in a network namespace with the loopback interface alone."""
    if os.environ.get(NETNS_VARIABLE) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    unshare = ["unshare", "--net"]
    if os.geteuid() != 0:
        unshare.insert(1, "--map-root-user")
    env = dict(os.environ, **{NETNS_VARIABLE: "1"})
    os.execvpe(unshare[0], unshare + [sys.executable, str(Path(__file__).resolve())] + argv, env)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--output", default=str(REPO / "build-windows-e2e"))
    args = parser.parse_args()
    enter_private_network(sys.argv[1:])

    installer = Path(args.installer).resolve()
    out_dir = Path(args.output).resolve()
    shutil.rmtree(out_dir, ignore_errors=True)
    (out_dir / "screenshots").mkdir(parents=True)
    (out_dir / "logs").mkdir()
    figures = []
    results = Results()
    work = Path(tempfile.mkdtemp(prefix="orvalume-e2e."))
    desktop = Desktop(work, out_dir)
    runs = []
    try:
        Suite(desktop, installer, results, figures, runs).run_all()
    except Exception as error:  # the suite itself went wrong: say where, count it, clean up
        results.check("suite ran to its end", False, "%s: %s" % (type(error).__name__, error))
    finally:
        for run in runs:
            if run.process.poll() is None:
                run.process.kill()
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    (out_dir / "figures.txt").write_text("".join(line + "\n" for line in figures))
    for line in figures:
        print("[figure] " + line)
    print("Screenshots and logs: %s" % out_dir)
    print("%d passed, %d failed" % (results.passed, len(results.failed)))
    return 0 if not results.failed else 1


class Suite:
    """The phases of the suite, in order; each acts as a user would and checks what follows."""

    UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaLume"

    def __init__(self, desktop, installer, results, figures, runs):
        self.desktop = desktop
        self.installer = installer
        self.check = results.check
        self.figures = figures
        self.runs = runs
        self.table = json.loads((REPO / "src/languages" / LANGUAGE_FILE).read_text(encoding="utf-8"))[
            "replacements"]
        self.language_line = "[Info] Langue chargée : %s (%d raccourcis)" % (LANGUAGE, len(self.table))

    def run_all(self):
        self.prepare_desktop()
        self.install()
        run = self.first_run()
        self.about_and_licences()
        self.start_with_the_system(run)
        self.type_into_notepad(run)
        self.measure_idle_memory(run)
        self.another_keyboard_hook_ends(run)
        self.stop(run)
        self.start_at_log_on()
        self.restart_after_forced_ends()
        self.own_and_extra_shortcuts()
        self.start_from_a_console()
        stand_in = StandIn()
        threading.Thread(target=stand_in.serve_forever, daemon=True).start()
        try:
            self.desktop.env["ORVALUME_LOCAL_UPDATE_SERVICE"] = stand_in.base_url
            run = self.check_for_updates(stand_in)
            other = self.start_another_copy()
            try:
                self.install_again(run, other)
                self.install_over_a_stopped_program()
                self.uninstall(self.start("fourth-run.txt", to_file=True), other)
            finally:
                other.kill()
        finally:
            stand_in.shutdown()
            stand_in.server_close()

    def start(self, log_name, to_file, args=()):
        run = ProgramRun(self.desktop.env, self.desktop.wine, self.desktop.logs / log_name, to_file,
                         args)
        self.runs.append(run)
        return run

    def stop(self, run):
        self.desktop.wine_run("taskkill", "/F", "/IM", "OrvaLume.exe", check=False)
        run.process.wait(timeout=30)

    def config_bytes(self):
        return self.config_path.read_bytes() if self.config_path.exists() else None

    @staticmethod
    def saved_config(**members):
        """config.json once the wizard and the settings dialog have been saved."""
        return expected_config(first_run_done=True, help_size="medium", **members)

    # --- The desktop: network, X server, wine prefix -----------------------------------------
    def prepare_desktop(self):
        desktop, check = self.desktop, self.check
        links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
        names = sorted(re.findall(r"^\d+: ([^:@]+)", links, re.M))
        check("the suite's network has the loopback interface alone", names == ["lo"], str(names))

        desktop.prepare()

        appdata_win = desktop.windows_env("APPDATA")
        self.config_path = desktop.unix_path(appdata_win) / "OrvaLume" / "config.json"
        startup_dir_win = appdata_win + r"\Microsoft\Windows\Start Menu\Programs\Startup"
        self.startup_link_win = startup_dir_win + r"\OrvaLume.lnk"
        # The folder as wine spells it on disk ("StartUp"): asked of wine, not guessed.
        startup_dir = desktop.unix_path(startup_dir_win)
        check("the user's Startup folder exists", startup_dir.is_dir(), str(startup_dir))
        self.startup_link = startup_dir / "OrvaLume.lnk"
        self.programs = (desktop.unix_path(desktop.windows_env("ProgramData")) /
                         "Microsoft/Windows/Start Menu/Programs")

    # --- Silent install ----------------------------------------------------------------------
    def install(self):
        desktop, check = self.desktop, self.check
        started = time.monotonic()
        result = desktop.run([desktop.wine, str(self.installer), "/S"], timeout=180, check=False)
        self.figures.append("silent install under wine: %.1f s" % (time.monotonic() - started))
        check("silent install exits with 0", result.returncode == 0, str(result.returncode))
        self.install_dir = desktop.unix_path(INSTALL_DIR_WIN)
        self.exe = self.install_dir / "OrvaLume.exe"
        check("OrvaLume.exe is installed in Program Files", self.exe.is_file(), str(self.exe))
        check("the uninstaller is installed beside it", (self.install_dir / "Uninstall.exe").is_file())
        if self.install_dir.is_dir():
            (desktop.out_dir / "installed-files.txt").write_text("".join(
                "%10d  %s\n" % (path.stat().st_size, path.relative_to(self.install_dir).as_posix())
                for path in sorted(self.install_dir.rglob("*")) if path.is_file()))
        shipped = [Path("src/config/default_config.json")] + [
            Path("src/languages") / name for name in
            ("spanish.json", "german.json", "italian.json", "portuguese.json", "french.json")] + [
            Path("src/assets/logo.ico"), Path("src/assets/logo.png"), Path("src/assets/icons/settings.png")]
        missing = [str(p) for p in shipped if not (self.install_dir / p).is_file() or
                   (self.install_dir / p).read_bytes() != (REPO / p).read_bytes()]
        check("the data lies beside the executable as packaged mode expects", not missing, ", ".join(missing))
        check("OrvaLume.exe is a GUI program (no console window)", pe_subsystem(self.exe) == 2,
              str(pe_subsystem(self.exe)))
        imported = set(pe_imports(self.exe))
        check("OrvaLume.exe imports no Direct3D, common-dialog or network DLL (loaded on first use only)",
              bool(imported) and not imported & DELAY_LOADED, repr(sorted(imported)))
        self.check_licence_files()
        version = dict(line.split("=", 1) for line in
                       desktop.helper_run("version", EXE_WIN).stdout.decode("utf-8").splitlines()
                       if "=" in line)
        check("version resource: product OrvaLume, version 1.2.1, a description",
              version.get("ProductName") == "OrvaLume" and version.get("ProductVersion") == "1.2.1" and
              version.get("FileVersion") == "1.2.1" and bool(version.get("FileDescription")), str(version))
        check("the executable carries the program icon", int(version.get("Icons", "0")) >= 1)
        menu_link = self.programs / "OrvaLume" / "OrvaLume.lnk"
        check("a Start-menu entry is installed", menu_link.is_file(), str(menu_link))
        if menu_link.is_file():
            menu_link_win = desktop.wine_run("winepath", "-w", str(menu_link)).stdout.decode().strip()
            target = desktop.helper_run("shortcut", menu_link_win).stdout.decode("utf-8").splitlines()
            check("the Start-menu entry starts the installed program", target[:1] == [EXE_WIN], str(target))
        listed = desktop.wine_run("reg", "query", self.UNINSTALL_KEY, check=False)
        check("the program is listed among the installed programs",
              listed.returncode == 0 and b"OrvaLume" in listed.stdout)

    def check_licence_files(self):
        check, made = self.check, self.installer.parent / "notices"
        missing = [name for name in LICENCE_FILES if not (self.install_dir / name).is_file()]
        check("the licence texts are installed beside OrvaLume.exe", not missing, ", ".join(missing))
        differ = [name for name in LICENCE_FILES if name not in missing and
                  (self.install_dir / name).read_bytes() != (made / name).read_bytes()]
        check("they are the ones made for this build", not differ, ", ".join(differ))
        check("LICENSE.txt is OrvaLume's licence, with Windows line ends",
              "LICENSE.txt" not in missing and (self.install_dir / "LICENSE.txt").read_bytes() ==
              (REPO / "LICENSE").read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        check("the images' notices are installed (src/assets/LICENSES.md)",
              (self.install_dir / "src/assets/LICENSES.md").is_file() and
              (self.install_dir / "src/assets/LICENSES.md").read_bytes() ==
              (REPO / "src/assets/LICENSES.md").read_bytes())
        notices = (self.install_dir / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8", errors="replace") \
            if "THIRD-PARTY-NOTICES.txt" not in missing else ""
        named = ["Identifiant : " + i for i in ("qt", "qt/freetype", "qt/harfbuzz-ng", "qt/libjpeg",
                                                 "qt/libpng", "qt/pcre2", "qt/zlib", "gcc-runtime",
                                                 "mingw-w64", "winpthreads", "nlohmann-json")]
        check("THIRD-PARTY-NOTICES.txt has Qt, its libraries, the mingw runtime and winpthreads",
              all(n in notices for n in named), repr([n for n in named if n not in notices]))
        relinking = (self.install_dir / "RELINKING-QT.txt").read_text(encoding="utf-8", errors="replace") \
            if "RELINKING-QT.txt" not in missing else ""
        version = re.search(r"qt6-base (\S+)$", notices, re.M)
        check("RELINKING-QT.txt names the exact Qt source and the patches it carries",
              version is not None and "qt6-base, version " + version.group(1) in relinking and
              all(patch.name in relinking and (self.install_dir / "licenses/qt-patches" / patch.name).is_file()
                  for patch in (REPO / "tools/windows/qt-patches").glob("*.patch")), relinking[:400])

    # --- The About window and its licence texts ----------------------------------------------
    def about_and_licences(self):
        desktop, check = self.desktop, self.check
        # The main window has just come up after the wizard: a first click may only bring it
        # forward.
        time.sleep(1)
        desktop.click_in("OrvaLume", MAIN_VERSION_BUTTON)
        if not desktop.wait_window("À propos", 5):
            desktop.click_in("OrvaLume", MAIN_VERSION_BUTTON)
        if not check("the version in the main window opens the About window",
                     desktop.wait_window("À propos", 10)):
            desktop.run(["import", "-window", "root", str(desktop.shots / "screen-no-about.png")])
            return
        time.sleep(0.5)
        check("screenshot of the About window", desktop.screenshot("about.png", "À propos") is not None)
        desktop.click_in("À propos", ABOUT_LICENCES)
        check("\"Licences\" opens the licence texts", desktop.wait_window("Licences", 10))
        time.sleep(0.5)
        first = desktop.screenshot("licences.png", "Licences")
        check("screenshot of the licence texts", first is not None)
        desktop.click_in("Licences", LICENCES_THIRD_PARTY)
        time.sleep(0.5)
        third = desktop.screenshot("licences-third-party.png", "Licences")
        check("\"Composants tiers\" shows another text",
              first is not None and third is not None and first.read_bytes() != third.read_bytes())
        desktop.click_in("Licences", LICENCES_CLOSE)
        check("\"Fermer\" closes the licence texts", desktop.window_gone("Licences"))
        desktop.helper_run("close-window", "À propos")
        check("the About window closes", desktop.window_gone("À propos"))

    # --- First run: output through a pipe, configuration, wizard, main window ----------------
    def first_run(self):
        desktop, check = self.desktop, self.check
        run = self.start("first-run.txt", to_file=False)
        check("the engine starts", run.wait_for_count(ENGINE_ON, 1, timeout=60), "\n".join(run.output()))
        lines = run.output()
        check("banner: a rule, the launch line, a rule",
              len(lines) >= 3 and lines[0] == BANNER_RULE and lines[1].startswith("🌍 ") and
              "OrvaLume" in lines[1] and lines[2] == BANNER_RULE, repr(lines[:3]))
        check("the engine's start and language lines follow",
              lines[3:6] == ["[Info] Démarrage de OrvaLume Engine...", self.language_line, ENGINE_ON],
              repr(lines[3:6]))
        check("every output line is a tagged line or the banner",
              all(l == BANNER_RULE or l.startswith("🌍 ") or re.match(r"^\[[A-Za-z ]+\] ", l) for l in lines),
              repr(lines))
        raw = run.raw_output()
        check("lines end with CR LF on Windows", b"\r\n" in raw and raw.count(b"\n") == raw.count(b"\r\n"))
        wait_until(self.config_path.exists, 10)
        check("config.json is written in %APPDATA%\\OrvaLume in the exact format",
              self.config_bytes() == expected_config(first_run_done=False), repr(self.config_bytes()))

        check("the welcome wizard opens on the first run", desktop.wait_window("Assistant OrvaLume", 20))
        desktop.screenshot("welcome.png", "Assistant OrvaLume")
        desktop.click_in("Assistant OrvaLume", WELCOME_CONTINUE)
        check("\"Continuer\" closes the wizard", desktop.window_gone("Assistant OrvaLume"))
        wait_until(lambda: self.config_bytes() == expected_config(first_run_done=True), 5)
        check("the wizard's choices are saved in the exact format",
              self.config_bytes() == expected_config(first_run_done=True), repr(self.config_bytes()))

        check("the main window is shown", desktop.wait_window("OrvaLume", 10))
        check("screenshot of the main window", desktop.screenshot("main_window.png", "OrvaLume") is not None)
        return run

    # --- Settings: start with the system -----------------------------------------------------
    def toggle_startup_in_settings(self, screenshot=None):
        """Opens the settings dialog, clicks "Lancer au démarrage de Windows" and saves."""
        desktop = self.desktop
        desktop.click_in("OrvaLume", MAIN_SETTINGS_BUTTON)
        if not desktop.wait_window("Paramètres", 10):
            return False
        time.sleep(0.5)
        if screenshot:
            self.check("screenshot of the settings dialog",
                       desktop.screenshot(screenshot, "Paramètres") is not None)
        desktop.click_in("Paramètres", SETTINGS_STARTUP_BOX)
        desktop.click_in("Paramètres", SETTINGS_SAVE)
        return desktop.window_gone("Paramètres")

    def start_with_the_system(self, run):
        check, link = self.check, self.startup_link
        check("the settings dialog opens and saves", self.toggle_startup_in_settings("settings.png"))
        check("saving with start-up ticked reports the shortcut",
              run.wait_for_count(STARTUP_CREATED, 1), "\n".join(run.output()[-5:]))
        check("the .lnk is written in the Startup folder", link.is_file(), str(link))
        if link.is_file():
            target = self.desktop.helper_run("shortcut", self.startup_link_win).stdout.decode("utf-8").splitlines()
            check("the Startup shortcut starts the installed exe in the tray, in its folder",
                  target == [EXE_WIN, INSTALL_DIR_WIN, "--minimized"], str(target))
        check("start-up is recorded in config.json", self.config_bytes() == self.saved_config(startup=True))
        check("the settings dialog opens and saves again", self.toggle_startup_in_settings())
        check("saving with start-up unticked reports the removal", run.wait_for_count(STARTUP_REMOVED, 1))
        check("the .lnk is removed from the Startup folder", not link.exists())
        check("start-up off is recorded in config.json", self.config_bytes() == self.saved_config(startup=False))
        # Ticked once more: the uninstaller has to remove it.
        self.toggle_startup_in_settings()
        run.wait_for_count(STARTUP_CREATED, 2)
        check("the .lnk is written again", link.is_file())

    # --- Typing into notepad, Ctrl+Shift+E ---------------------------------------------------
    def type_word(self, word, expected_end=None):
        """Types `word`, waits for notepad's text to end with `expected_end` (at most a few
        seconds; a fixed second without it), then types a space, as a person who sees the
        replacement come before going on. Returns notepad's text."""
        desktop = self.desktop

        def text_ending_with(suffix):
            text = desktop.notepad_text() or ""
            return text if text.endswith(suffix) else None

        desktop.type_text(word)
        if expected_end is None:
            time.sleep(1.0)
        else:
            wait_until(lambda: text_ending_with(expected_end), 5, 0.05)
        desktop.key("space")
        return wait_until(lambda: text_ending_with(" "), 5, 0.05) or desktop.notepad_text() or ""

    @contextlib.contextmanager
    def notepad_in_front(self, name="notepad opens"):
        """Notepad started and clicked into, ended after. The click makes it the foreground
        window: focusing it through the X server alone leaves the desktop in front under wine."""
        desktop = self.desktop
        notepad = subprocess.Popen([desktop.wine, "notepad"], env=desktop.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.check(name, desktop.wait_window(NOTEPAD_TITLE, 30))
            rect = desktop.client_rect(NOTEPAD_TITLE)
            desktop.click_in(NOTEPAD_TITLE, (rect[2] // 2, rect[3] // 2))
            yield
        finally:
            notepad.kill()
            desktop.wine_run("taskkill", "/F", "/IM", "notepad.exe", check=False)

    def type_into_notepad(self, run):
        desktop, check = self.desktop, self.check
        with self.notepad_in_front():
            shortcuts = [(s, r) for s, r in self.table.items() if s.isascii() and s.isprintable()]
            started = time.monotonic()
            text = ""
            for shortcut, replacement in shortcuts:
                text = self.type_word(shortcut, replacement)
            self.figures.append("%d shortcuts typed and replaced in notepad in %.1f s"
                                % (len(shortcuts), time.monotonic() - started))
            typed = text.split(" ")[:-1]
            wrong = ["%s -> %r (expected %r)" % (s, got, r)
                     for (s, r), got in zip(shortcuts, typed + [None] * len(shortcuts)) if got != r]
            check("every ASCII shortcut of %s typed into notepad gives its replacement (%d)"
                  % (LANGUAGE, len(shortcuts)),
                  len(typed) == len(shortcuts) and not wrong, "; ".join(wrong) or repr(text))

            # Backspace right after a replacement puts the shortcut back.
            desktop.type_text("'o")
            replaced = wait_until(lambda: (desktop.notepad_text() or "").endswith(" ó"), 5, 0.05)
            desktop.key("BackSpace")
            undone = wait_until(lambda: (desktop.notepad_text() or "").endswith(" 'o"), 5, 0.05)
            check("Backspace right after a replacement gives the shortcut back",
                  replaced and undone, repr((desktop.notepad_text() or "")[-8:]))
            desktop.key("space")

            desktop.key("ctrl+shift+e")
            check("Ctrl+Shift+E switches replacement off", run.wait_for_count(ENGINE_OFF, 1, 10))
            off = self.saved_config(enabled=False, startup=True)
            wait_until(lambda: self.config_bytes() == off, 5)
            check("off is recorded in config.json", self.config_bytes() == off)
            text = self.type_word("'a")
            check("while off, a shortcut stays as typed", text.endswith(" 'a "), repr(text[-12:]))
            desktop.key("ctrl+shift+e")
            check("Ctrl+Shift+E switches replacement on again", run.wait_for_count(ENGINE_ON, 2, 10))
            text = self.type_word("'e", "é")
            check("once on again, a shortcut is replaced", text.endswith(" 'a é "), repr(text[-12:]))
            check("on is recorded in config.json",
                  self.config_bytes() == self.saved_config(enabled=True, startup=True))
            # For scale: what wine itself costs, the working set of its notepad.
            note = desktop.helper_run("memory", "notepad.exe", check=False).stdout.decode().split()
            if len(note) >= 4:
                self.figures.append("for comparison, wine's notepad: working set %.1f MB"
                                    % (int(note[2]) / 2**20))

    # --- Idle memory -------------------------------------------------------------------------
    def measure_idle_memory(self, run):
        time.sleep(5)
        memory = self.desktop.helper_run("memory", "OrvaLume.exe", check=False).stdout.decode().split()
        if len(memory) >= 4:
            private = ("%.1f MB" % (int(memory[1]) / 2**20)) if int(memory[1]) else "not reported by wine"
            self.figures.append("idle memory under wine (GetProcessMemoryInfo): working set %.1f MB, "
                                "peak working set %.1f MB, private bytes %s"
                                % (int(memory[2]) / 2**20, int(memory[3]) / 2**20, private))
        process = process_of("OrvaLume.exe", self.desktop.env["WINEPREFIX"])
        linux = memory_of(process) if process else None
        if linux:
            self.figures.append("idle memory of the wine process (Linux): RSS %.1f MiB, PSS %.1f MiB, "
                                "private %.1f MiB" % (linux["rss"], linux["pss"], linux["private"]))
        self.check("the program's memory can be read", len(memory) >= 4 or linux is not None)
        self.check("idle, the program has loaded no 3D stack (Direct3D, wined3d, OpenGL, Mesa)",
                   linux is not None and not linux["graphics"], repr(linux and linux["graphics"]))
        problems = [l for l in run.output() if l.startswith("[Erreur") or l.startswith("[Avertissement]")]
        self.check("nothing went wrong in the first run", not problems, repr(problems))

    # --- Another program's keyboard hook ends: replacements go on --------------------------
    def another_keyboard_hook_ends(self, run):
        desktop, check = self.desktop, self.check
        other = subprocess.Popen([desktop.wine, str(desktop.helper), "keyboard-hook"], env=desktop.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        check("another program puts a keyboard hook in place", other.stdout.readline().strip() == b"hooked")
        desktop.wine_run("taskkill", "/F", "/IM", "e2e_helper.exe", check=False)
        other.wait(timeout=30)
        before = run.count(HOOK_RESTORED)
        with self.notepad_in_front():
            # The first input may go unseen (wine can drop every low-level hook with the other
            # one); the watchdog puts OrvaLume's back within two seconds of it.
            already = run.count(HOOK_RESTORED) > before  # the click went unseen
            typed = time.monotonic()
            desktop.type_text("'a")
            put_back = run.wait_for_count(HOOK_RESTORED, before + 1, timeout=3) and \
                time.monotonic() - typed
            first = desktop.notepad_text() or ""
            desktop.key("space")
            text = self.type_word("'e", "é")
            check("once another program's keyboard hook has ended, shortcuts are replaced again",
                  text.endswith(" é "), repr(text[-12:]))
        restored = run.count(HOOK_RESTORED) - before
        if already:
            when = "put back by the watchdog after the click into notepad, before any key"
        elif put_back:
            when = "put back by the watchdog, its line %.1f s after the shortcut was typed" % put_back
        else:
            when = "not put back (no line)"
        self.figures.append("another program's keyboard hook ended: the first shortcut typed "
                            "gave %r; OrvaLume's hook %s" % (first.rstrip()[-2:], when))
        check("the watchdog says so once at most", restored <= 1, repr(run.output()[-5:]))

    # --- Single instance: started again after taskkill /F, ten times; a second start --------
    def restart_after_forced_ends(self, rounds=10):
        desktop, check = self.desktop, self.check
        times, claims, failures = [], [], []
        for round_ in range(1, rounds + 1):
            started = time.monotonic()
            run = self.start("restart-%02d.txt" % round_, to_file=True)
            # From the banner to the engine's first line: Qt's start and the single instance
            # (the lock taken, or waited for); wine's own start of the process comes before.
            banner = wait_until(lambda: run.output() and time.monotonic(), 30, 0.02)
            engine = wait_until(lambda: ENGINE_START in run.output() and time.monotonic(), 30, 0.02)
            if banner and engine:
                claims.append(engine - banner)
            on = run.wait_for_count(ENGINE_ON, 1, timeout=30)
            times.append(time.monotonic() - started)
            errors = [l for l in run.output() if l.startswith("[Erreur]")]
            if not on or errors:
                failures.append("round %d: %s" % (round_, errors or "no start line"))
            if round_ == rounds:
                # Another start while it runs: it hands over to this one and ends.
                started = time.monotonic()
                second = self.start("restart-second.txt", to_file=True)
                try:
                    code = second.process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    code = None
                self.figures.append("a second start while one runs ended (exit %s) after %.2f s"
                                    % (code, time.monotonic() - started))
                check("a second start while one runs brings it forward and ends",
                      code == 0 and ALREADY_RUNNING in second.output(), repr(second.output()))
            self.stop(run)
        self.figures.append("started after taskkill /F, %d times in a row: engine on after %s s"
                            % (rounds, ", ".join("%.2f" % t for t in times)))
        check("started again after taskkill /F, %d times in a row" % rounds, not failures,
              "; ".join(failures))
        self.figures.append("  of which from the banner to the engine's start (Qt, the single "
                            "instance): %s s" % ", ".join("%.2f" % t for t in claims))
        check("each of those starts passes the single instance within a second",
              len(claims) == rounds and max(claims) < 1, repr(claims))
        profile = desktop.unix_path(desktop.windows_env("USERPROFILE"))
        left = sorted(p.name for p in profile.glob("orvalume*"))
        check("nothing of the single instance is left in the profile folder", not left, repr(left))

    # --- Started by the Startup shortcut, as at log-on: the tray alone ------------------------
    def start_at_log_on(self):
        desktop, check = self.desktop, self.check
        shortcut = desktop.helper_run("shortcut", self.startup_link_win, check=False)
        target = shortcut.stdout.decode("utf-8").splitlines() if shortcut.returncode == 0 else []
        check("the Startup shortcut can be read", len(target) == 3, repr(target))
        if len(target) != 3 or target[0] != EXE_WIN:
            return
        # A notification area on the X server (trayer), where wine docks the icons of the
        # Windows notification area, as a session at log-on has one.
        trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                   "request", "--height", "24"], env=desktop.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self._start_in_the_tray(target)
        finally:
            trayer.terminate()
            trayer.wait(timeout=10)

    @staticmethod
    def icons_in_trayer(desktop):
        """How many windows trayer's panel holds (the docked icons)."""
        tree = desktop.run(["xwininfo", "-root", "-tree"], check=False).stdout.decode(
            "utf-8", "replace").splitlines()
        for i, line in enumerate(tree):
            if '("panel" "trayer")' in line:
                match = re.search(r"(\d+) child", tree[i + 1]) if i + 1 < len(tree) else None
                return int(match.group(1)) if match else 0
        return 0

    def _start_in_the_tray(self, target):
        desktop, check = self.desktop, self.check
        wait_until(lambda: "trayer" in desktop.run(["xwininfo", "-root", "-tree"], check=False)
                   .stdout.decode("utf-8", "replace"), 10)
        run = self.start("log-on.txt", to_file=False, args=target[2].split())
        check("started by the Startup shortcut, the engine starts",
              run.wait_for_count(ENGINE_ON, 1, timeout=60), "\n".join(run.output()))
        check("started by the Startup shortcut, no window is shown",
              not desktop.wait_window("OrvaLume", 5))
        check("started by the Startup shortcut, its icon is in the notification area",
              wait_until(lambda: self.icons_in_trayer(desktop) >= 1, 10),
              str(self.icons_in_trayer(desktop)))
        time.sleep(3)
        process = process_of("OrvaLume.exe", desktop.env["WINEPREFIX"])
        linux = memory_of(process) if process else None
        if linux:
            self.figures.append("idle memory of the wine process started by the Startup shortcut "
                                "(--minimized): RSS %.1f MiB, PSS %.1f MiB, private %.1f MiB"
                                % (linux["rss"], linux["pss"], linux["private"]))
        with self.notepad_in_front():
            text = self.type_word("'a", "á")
            check("started in the tray, a shortcut typed into notepad is replaced",
                  text.endswith("á "), repr(text[-12:]))
            # The toast of the replacement goes by itself; a control panel would stay.
            check("and still no window is shown", desktop.window_gone("OrvaLume", 10))
        problems = [l for l in run.output() if l.startswith("[Erreur") or l.startswith("[Avertissement]")]
        check("nothing went wrong in the start at log-on", not problems, repr(problems))
        self.stop(run)

    # --- An own shortcut, an extra language, a switched-off shortcut ------------------------
    def own_and_extra_shortcuts(self):
        """The user's own shortcut and one of an extra language are replaced in notepad, a
        switched-off built-in one stays as typed. The settings file is given back after."""
        desktop, check = self.desktop, self.check
        kept = self.config_bytes()
        settings = json.loads(kept.decode("utf-8"))
        settings["custom_shortcuts"] = {"=x": "×"}
        settings["extra_languages"] = ["Allemand"]
        settings["disabled_shortcuts"] = ["'a"]
        text = json.dumps(settings, ensure_ascii=False, indent=4).replace("\n", "\r\n") + "\r\n"
        self.config_path.write_bytes(text.encode("utf-8"))
        run = self.start("own-shortcuts-run.txt", to_file=True)
        try:
            check("with own shortcuts and an extra language, the engine starts",
                  run.wait_for_count(ENGINE_ON, 1, timeout=60), "\n".join(run.output()))
            with self.notepad_in_front("notepad opens (own shortcuts)"):
                self.type_word("=x", "×")
                self.type_word("^s", "ß")
                text = self.type_word("'a")
            check("an own shortcut (=x) is replaced in notepad", text.startswith("× "), repr(text))
            check("a shortcut of the extra language (German ^s) is replaced in notepad",
                  text.startswith("× ß "), repr(text))
            check("a switched-off shortcut ('a) stays as typed", text == "× ß 'a ", repr(text))
        finally:
            self.stop(run)
            self.config_path.write_bytes(kept)

    # --- Started from a console: the lines appear in it ---------------------------------------
    def start_from_a_console(self):
        # cmd on a terminal of its own (script's pseudo-terminal), as a person who types the
        # program's name in a console; OrvaLume.exe attaches to cmd's console.
        lines = console_lines(self.desktop, EXE_WIN, self.desktop.logs / "console-run.txt")
        self.check("started from a console, the start-up lines appear in it",
                   BANNER_RULE in lines and "[Info] Démarrage de OrvaLume Engine..." in lines and
                   self.language_line in lines and ENGINE_ON in lines, repr(lines))

    # --- Output to a file, the update check to the local stand-in ----------------------------
    def check_for_updates(self, stand_in):
        desktop, check = self.desktop, self.check
        run = self.start("second-run.txt", to_file=True)
        check("second run: the engine starts, output redirected to a file",
              run.wait_for_count(ENGINE_ON, 1, timeout=60), "\n".join(run.output()))
        lines = run.output()
        check("second run: the banner reaches the file",
              len(lines) >= 3 and lines[0] == BANNER_RULE and lines[2] == BANNER_RULE, repr(lines[:3]))
        check("no wizard once the first run is done", not desktop.wait_window("Assistant OrvaLume", 3))
        check("the update notice opens for a newer version", desktop.wait_window("Mise à jour disponible", 20))
        time.sleep(0.5)
        check("screenshot of the update notice",
              desktop.screenshot("update_notice.png", "Mise à jour disponible") is not None)
        requests = list(stand_in.requests)
        check("the update check sends one GET to the stand-in",
              [(r["method"], r["path"]) for r in requests] == [("GET", "/api/check_update.php?resource_id=11")],
              repr(requests))
        check("with the updater's User-Agent",
              bool(requests) and requests[0]["user_agent"] == "OrvaLume-Updater", repr(requests))
        check("no update failure line", not any(l.startswith("[Updater]") for l in run.output()))
        return run

    # --- Installing again over the installation, the program running -------------------------
    def start_another_copy(self):
        """Another OrvaLume.exe, outside the installation (the helper under that name, waiting
        for a window that never comes): no installer of this installation may end it."""
        folder = self.desktop.work / "elsewhere"
        folder.mkdir(exist_ok=True)
        shutil.copy2(self.desktop.helper, folder / "OrvaLume.exe")
        other = subprocess.Popen([self.desktop.wine, str(folder / "OrvaLume.exe"), "wait-window",
                                  "no such window", "3600000"], env=self.desktop.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.other_pid = wait_until(lambda: next(
            (pid for pid, path in self.desktop.processes("OrvaLume.exe").items()
             if not path.lower().startswith(INSTALL_DIR_WIN.lower())), None), 30, 0.3)
        self.check("another OrvaLume.exe runs outside the installation", self.other_pid is not None)
        return other

    def installed_pids(self):
        return {pid for pid, path in self.desktop.processes("OrvaLume.exe").items()
                if path.lower() == EXE_WIN.lower()}

    def install_again(self, run, other):
        check = self.check
        installed_exe = self.exe.read_bytes()
        (self.install_dir / "src/assets/logo.png").unlink()
        before = self.installed_pids()
        check("the installed program runs before the new installation", len(before) == 1, repr(before))
        check("installing again over the installation exits with 0",
              self.desktop.run_quiet([self.desktop.wine, str(self.installer), "/S"]) == 0)
        check("installing again ends the running program",
              wait_until(lambda: run.process.poll() is not None, 30, 0.3))
        restarted = wait_until(lambda: self.installed_pids() - before, 30, 0.5)
        check("the installer starts the program again after the upgrade", bool(restarted),
              repr(self.installed_pids()))
        check("another OrvaLume.exe, outside the installation, runs on", other.poll() is None and
              self.other_pid in self.desktop.processes("OrvaLume.exe"))
        check("installing again puts every file back in place",
              self.exe.read_bytes() == installed_exe and (self.install_dir / "src/assets/logo.png").is_file())
        check("installing again keeps the Startup shortcut", self.startup_link.is_file())
        for pid in restarted or ():
            self.desktop.wine_run("taskkill", "/F", "/PID", str(pid), check=False)
        wait_until(lambda: not self.installed_pids(), 30, 0.5)

    def install_over_a_stopped_program(self):
        self.check("installing over a stopped program exits with 0",
              self.desktop.run_quiet([self.desktop.wine, str(self.installer), "/S"]) == 0)
        time.sleep(5)
        self.check("an installation over a program that was not running starts none",
                   not self.installed_pids(), repr(self.desktop.processes("OrvaLume.exe")))

    # --- Silent uninstall, the program still running -----------------------------------------
    def uninstall(self, run, other):
        desktop, check, install_dir = self.desktop, self.check, self.install_dir
        check("the program runs before the uninstallation", run.wait_for_count(ENGINE_ON, 1, timeout=60),
              "\n".join(run.output()))
        config_before = self.config_bytes()
        profile = desktop.unix_path(desktop.windows_env("USERPROFILE"))
        temp = desktop.unix_path(desktop.windows_env("TEMP"))
        started = time.monotonic()
        check("silent uninstall exits with 0",
              desktop.run_quiet([desktop.wine, INSTALL_DIR_WIN + r"\Uninstall.exe", "/S"], timeout=120) == 0)
        # The uninstaller runs a copy of itself from the temporary folder and returns at once.
        gone = wait_until(lambda: not install_dir.exists(), 90, 0.5)
        self.figures.append("silent uninstall under wine: %.1f s" % (time.monotonic() - started))
        left = sorted(str(p.relative_to(install_dir)) for p in install_dir.rglob("*")) if not gone else []
        check("silent uninstall leaves no program file behind", gone, repr(left))
        check("the uninstaller ends the running program",
              wait_until(lambda: run.process.poll() is not None, 30, 0.3))
        check("another OrvaLume.exe, outside the installation, runs on", other.poll() is None)
        check("the Start-menu entries are removed", not (self.programs / "OrvaLume").exists())
        check("the Startup shortcut is removed", not self.startup_link.exists())
        check("the program is no longer listed",
              desktop.wine_run("reg", "query", self.UNINSTALL_KEY, check=False).returncode != 0)
        for root in ("HKLM", "HKCU"):
            check("no key of the maker is left in %s\\Software" % root,
                  desktop.wine_run("reg", "query", root + r"\Software\Mervane", check=False).returncode != 0)
        copies = wait_until(lambda: not list(temp.glob("~nsu*.tmp")), 20, 0.5)
        check("no copy of the uninstaller is left in %TEMP%", copies, repr(list(temp.glob("~nsu*"))))
        locks = sorted(p.name for p in profile.glob("orvalume-*.lock"))
        check("no one-instance lock is left in the profile folder", not locks, repr(locks))
        check("the user's settings stay, and nothing else of OrvaLume's in %APPDATA%",
              config_before is not None and self.config_bytes() == config_before and
              sorted(p.name for p in self.config_path.parent.iterdir()) == ["config.json"],
              repr(sorted(p.name for p in self.config_path.parent.iterdir())))


if __name__ == "__main__":
    sys.exit(main())
