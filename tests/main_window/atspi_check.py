#!/usr/bin/python3
"""The built program as a screen reader sees it, through AT-SPI (python3-pyatspi).

Run by CTest under a D-Bus session of its own (dbus-run-session, which starts the accessibility
bus of at-spi2-core on demand) and a private Xvfb. Starts the program on a temporary resource
root and settings folder, finds its main window on the accessibility bus and checks what a user
of a screen reader meets there: the on/off switch is a named check box whose state follows a
click, the cheat-sheet tile a named button, every control that takes the focus has a name.

Usage: atspi_check.py PROGRAM SOURCE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

SWITCH = "Remplacement des raccourcis"
TILE = "Afficher la liste des combinaisons"


def fail(message):
    print("[Erreur] " + message, flush=True)
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find_application(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    for node in walk(app):
                        if node.getRole() == pyatspi.ROLE_CHECK_BOX and node.name == SWITCH:
                            return app
            except Exception:  # an application going or not ready yet
                continue
        time.sleep(0.2)
    return None


def find(app, role, name):
    for node in walk(app):
        if node.getRole() == role and node.name == name:
            return node
    return None


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def main():
    program, source = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="orvalume-atspi-")
    process = None
    try:
        root = os.path.join(work, "root")
        for part in ("config", "languages", "assets"):
            shutil.copytree(os.path.join(source, "src", part), os.path.join(root, "src", part))
        with open(os.path.join(root, "config.json"), "w", encoding="utf-8") as f:
            json.dump({"first_run_done": True, "enabled": True, "notifications": False}, f)
        env = dict(os.environ)
        env.update({
            "ORVALUME_RESOURCE_ROOT": root,
            "HOME": os.path.join(work, "home"),
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "APPDATA": os.path.join(work, "config"),
            "XDG_RUNTIME_DIR": work,
            "QT_QPA_PLATFORM": "xcb",
            # Qt's bridge waits for a screen reader to say it is there; here nobody does.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LC_ALL": "C.UTF-8",
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XDG_SESSION_TYPE", None)
        os.makedirs(env["HOME"])
        process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        app = find_application(process.pid, 30)
        if app is None:
            fail("aucun interrupteur nommé « %s » dans une fenêtre d'OrvaLume sur le bus "
             "d'accessibilité." % SWITCH)

        switch = find(app, pyatspi.ROLE_CHECK_BOX, SWITCH)
        if not checked(switch):
            fail("l'interrupteur ne se dit pas coché alors que le remplacement est actif.")
        if "Ctrl + Maj + E" not in (switch.description or ""):
            fail("l'interrupteur ne décrit pas son raccourci : %r" % switch.description)
        # Pressed as a screen reader presses it: its state follows.
        action = switch.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        press = next((i for i, n in enumerate(names) if n in ("Press", "Toggle", "press", "toggle")), 0)
        action.doAction(press)
        deadline = time.monotonic() + 5
        while checked(switch) and time.monotonic() < deadline:
            time.sleep(0.1)
        if checked(switch):
            fail("l'interrupteur reste coché après une pression (%s)." % names)

        if find(app, pyatspi.ROLE_PUSH_BUTTON, TILE) is None:
            fail("la tuile de l'antisèche n'est pas un bouton nommé « %s »." % TILE)
        unnamed = []
        for node in walk(app):
            state = node.getState()
            if state.contains(pyatspi.STATE_FOCUSABLE) and state.contains(pyatspi.STATE_SHOWING):
                if node.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX,
                                      pyatspi.ROLE_RADIO_BUTTON) and not node.name.strip():
                    unnamed.append(node.getRoleName())
        if unnamed:
            fail("contrôles sans nom : %s" % ", ".join(unnamed))
        print("1 passed, 0 failed", flush=True)
    finally:
        if process is not None:
            process.kill()
            process.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
