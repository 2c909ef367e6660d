#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a layer above its own.

The layers (ARCHITECTURE.md, src/CMakeLists.txt) and what each may include:

    base      base
    config    base, config
    port      base, port                                   (src/core/port)
    platform  base, port, platform
    core      base, config, port, core
    services  base, config, port, platform, core, services (update, startup, app)
    gui       base, config, port, core, services, gui      (gui, tray)
    entry     everything                                   (main.cpp)

Project headers are the quoted includes that name a folder of src/ ("core/engine.h"); a quoted
include without a folder is a header beside the file, of the file's own layer. System and Qt
headers (<...>) are left to the build: a layer that does not link Qt cannot include it.

Usage: check_layers.py [source root]   (default: the src/ folder of this checkout)
Prints one line per upward include and exits 1 when there is any.
"""
import pathlib
import re
import sys

# Folder (relative to src/) -> layer; the longest matching prefix wins.
FOLDERS = {
    "base": "base",
    "config": "config",
    "core/port": "port",
    "platform": "platform",
    "core": "core",
    "update": "services",
    "startup": "services",
    "app": "services",
    "gui": "gui",
    "tray": "gui",
}

ALLOWED = {
    "base": {"base"},
    "config": {"base", "config"},
    "port": {"base", "port"},
    "platform": {"base", "port", "platform"},
    "core": {"base", "config", "port", "core"},
    "services": {"base", "config", "port", "platform", "core", "services"},
    "gui": {"base", "config", "port", "core", "services", "gui"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(relative: str):
    """The layer of a path relative to src/, or None for the entry point and unknown folders."""
    best = None
    for folder, layer in FOLDERS.items():
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, layer)
    return best[1] if best else None


def check(src: pathlib.Path):
    problems = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".in") and p.is_file())
    if not files:
        problems.append(f"{src}: no source file found")
    for path in files:
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            continue  # main.cpp: the entry point may include every layer
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            if "/" not in header:
                continue  # beside the file
            target = layer_of(header)
            if target is None:
                if (src / header).exists():
                    problems.append(f"src/{relative}:{number}: includes {header}, which is in no layer")
                continue  # a generated or local header of another kind
            if target not in ALLOWED[own]:
                problems.append(
                    f"src/{relative}:{number}: the {own} layer includes {header} "
                    f"of the {target} layer (allowed: {', '.join(sorted(ALLOWED[own]))})")
    return problems


def main(argv):
    src = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layers")
        return 1
    print("check_layers: every include keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
