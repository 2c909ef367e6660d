#!/usr/bin/env python3
"""The notices test of the Windows program (tools/stages/60-windows-program.sh).

Lists what OrvaLume.exe of a build links (tools/windows/third_party_notices.py) and checks
that the THIRD-PARTY-NOTICES.txt made for it gives every linked component its notice; then
shows that the check is not blind: it fails, naming the component, when one notice is taken
out of the file; when a linked third-party library of Qt loses its attribution entry; and when
the executable links an input that belongs to no known component.

Usage: test_notices.py --build-dir DIR     (a built and installed mingw build: DIR/notices)
"""

import argparse
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import third_party_notices as notices  # noqa: E402

BUILD_DIR = None


class NoticesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.analysis = notices.Analysis(BUILD_DIR)
        cls.text = (BUILD_DIR / "notices" / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8")
        print("\n" + notices.describe(cls.analysis), file=sys.stderr)

    def test_every_linked_component_has_its_notice(self):
        self.assertEqual(notices.check(self.analysis, self.text), [])
        # The libraries a static Qt release must name are among them, each with its licence text.
        present = notices.sections(self.text)
        for ident, words in [("qt", "LGPL"), ("qt/freetype", "FreeType"), ("qt/harfbuzz-ng", "HarfBuzz"),
                             ("qt/libjpeg", "libjpeg"), ("qt/libpng", "libpng"), ("qt/pcre2", "PCRE2"),
                             ("qt/zlib", "Jean-loup Gailly"), ("gcc-runtime", "RUNTIME LIBRARY EXCEPTION"),
                             ("mingw-w64", "ZPL-2.1"), ("winpthreads", "Permission is hereby granted"),
                             ("nlohmann-json", "Niels Lohmann")]:
            with self.subTest(component=ident):
                self.assertIn(ident, present)
                self.assertIn(words, present[ident])

    def test_a_notice_taken_out_fails_the_check(self):
        blocks = self.text.replace("\r\n", "\n").split("\n" + notices.RULE + "\n")
        for index in range(1, len(blocks)):
            ident = notices.sections("\n" + notices.RULE + "\n" + blocks[index])
            (ident,) = ident.keys()
            with self.subTest(removed=ident):
                without = ("\n" + notices.RULE + "\n").join(blocks[:index] + blocks[index + 1:])
                problems = notices.check(self.analysis, without)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn("no notice for the linked component %s " % ident, problems[0])

    def test_a_linked_library_without_attribution_fails_the_check(self):
        with tempfile.TemporaryDirectory() as work:
            copy = Path(work) / "notices"
            shutil.copytree(self.analysis.texts, copy)
            (copy / "qtbase/src/3rdparty/zlib/qt_attribution.json").unlink()
            problems = notices.check(notices.Analysis(BUILD_DIR, qt_notices=copy), self.text)
        # zlib's files are then named by Debian's copyright file alone: a notice of its own.
        self.assertTrue(any("no notice for the linked component qt/debian:src/3rdparty/zlib/" in p
                            for p in problems), problems)

    def test_an_input_of_no_known_component_fails_the_check(self):
        with tempfile.TemporaryDirectory() as work:
            link_map = Path(work) / "OrvaLume.map"
            text = (BUILD_DIR / "OrvaLume.map").read_text(errors="replace")
            link_map.write_text(text.replace("\nLOAD ", "\nLOAD /opt/vendor/lib/libsecret.a\nLOAD ", 1)
                                .replace("\n\n", "\n\n/opt/vendor/lib/libsecret.a(secret.o)\n"
                                         "                              main.cpp.obj (secret)\n", 1))
            problems = notices.Analysis(BUILD_DIR, link_map=link_map).problems
        self.assertEqual(problems, ["linked input of no known component: "
                                    "/opt/vendor/lib/libsecret.a(secret.o)"])


def main():
    global BUILD_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True, type=Path)
    args, rest = parser.parse_known_args()
    BUILD_DIR = args.build_dir.resolve()
    program = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
