#!/usr/bin/env python3
"""The layer check on the tree as it is, and on copies of it with one include against the
layers: each copy must fail, naming the file, the line and both layers."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check_layers.py"


def run(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_tree_keeps_to_the_layers(self):
        result = run(ROOT / "src")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_upward_includes_fail(self):
        cases = [
            # file, include added, layer named as the culprit
            ("core/engine.cpp", "gui/main_window.h", "the core layer includes gui/main_window.h of the gui layer"),
            ("base/console.cpp", "config/paths.h", "the base layer includes config/paths.h of the config layer"),
            ("platform/keyboard_hook_factory.cpp", "core/engine.h", "the platform layer includes core/engine.h of the core layer"),
            ("core/port/keyboard_hook.h", "config/config.h", "the port layer includes config/config.h of the config layer"),
            ("tray/tray_icon.cpp", "platform/foreground.h", "the gui layer includes platform/foreground.h of the platform layer"),
            ("update/updater.cpp", "gui/theme.h", "the services layer includes gui/theme.h of the gui layer"),
        ]
        for file, header, message in cases:
            with self.subTest(file=file), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                shutil.copytree(ROOT / "src", src)
                target = src / file
                lines = target.read_text(encoding="utf-8").splitlines()
                lines.insert(1, f'#include "{header}"')
                target.write_text("\n".join(lines) + "\n", encoding="utf-8")
                result = run(src)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"src/{file}:2: {message}", result.stdout)

    def test_downward_and_local_includes_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            shutil.copytree(ROOT / "src", src)
            target = src / "gui" / "theme.cpp"
            target.write_text('#include "core/engine.h"\n#include "base/utf8.h"\n#include "theme.h"\n'
                              + target.read_text(encoding="utf-8"), encoding="utf-8")
            self.assertEqual(run(src).returncode, 0)


if __name__ == "__main__":
    unittest.main()
