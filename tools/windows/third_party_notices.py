#!/usr/bin/env python3
"""The licence notices of what OrvaLume.exe links, and their check.

What the executable holds is read from its link map (OrvaLume.map, written by the link): every
object and archive member the linker took. Each is put with the component it comes from:

  - OrvaLume's own objects (this build); the headers they were compiled from (ninja's record of
    them) name the header-only code in them: nlohmann/json, the C++ library's templates;
  - the static Qt's libraries and plugins; for each of their objects, the files it was compiled
    from (kept with the Qt build, tools/windows/qt_notices_data.py) are matched against the
    entries of qtbase's qt_attribution.json files: an entry whose files were compiled into a
    linked object is linked in;
  - GCC's runtime (libstdc++, libgcc), the mingw-w64 runtime (CRT, import libraries) and
    winpthreads, from the cross compiler.

`generate` writes, into a folder: THIRD-PARTY-NOTICES.txt (each linked component with its
copyright and licence text), RELINKING-QT.txt (the exact Qt source and how to relink
OrvaLume.exe with another Qt), licenses/ (the LGPL 3.0 and GPL 3.0 texts, this project's
patches to Qt) and LICENSE.txt (OrvaLume's own licence), text files with CR LF line ends.

`check` lists what the executable links and fails when a linked component has no notice in a
THIRD-PARTY-NOTICES.txt, when a linked input belongs to no known component, when code of
qtbase's 3rdparty folders is linked that no attribution entry covers, and when a linked qtbase
file is under another licence than Qt's in Debian's copyright file and no notice covers it.

Usage: third_party_notices.py generate --build-dir DIR --output DIR
       third_party_notices.py check --build-dir DIR [--notices FILE]
Both read DIR/OrvaLume.map, DIR/CMakeCache.txt (the Qt prefix, the source folder) and ninja's
dependency records of DIR.
"""

import argparse
import fnmatch
import gzip
import json
import os
import re
import subprocess
import sys
import textwrap
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import qt_notices_data  # noqa: E402  (ninja's records, read the same way)

RULE = "-" * 80
# The mingw-w64 runtime's own libraries; its other libraries are import libraries of Windows DLLs.
MINGW_RUNTIME = {"crt2.o", "libmingw32.a", "libmingwex.a", "libmsvcrt.a", "libmoldname.a",
                 "libuuid.a", "libdxguid.a", "libdelayimp.a"}
ID_LABEL = "Identifiant : "
MINGW_LIB = "/usr/x86_64-w64-mingw32/lib/"
GCC_LIB = re.compile(r"^/usr/lib/gcc/x86_64-w64-mingw32/[^/]+/")
# Qt's own licence in Debian's copyright file of qt6-base, and the other licences under which
# Debian lists files that are The Qt Company's own (examples, tools) rather than third parties'.
QT_OWN_LICENCES = {"LGPL-3 or GPL-2", "LGPL-3 or GPL-2+", "GPL-3 with Qt-1.0 exception",
                   "LGPL-3 or GPL-2 or GPL-3"}


# --- Reading -----------------------------------------------------------------------------

def read_cache(build_dir):
    values = {}
    for line in (build_dir / "CMakeCache.txt").read_text(errors="replace").splitlines():
        match = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line)
        if match:
            values[match.group(1)] = match.group(2)
    return values


def linked_inputs(map_path):
    """(path, member) for each archive member the linker took, (path, None) for each object."""
    lines = map_path.read_text(errors="replace").split("\n")
    taken = []
    for line in lines[1:]:
        if line.startswith(("Discarded input sections", "Allocating common symbols",
                            "Memory Configuration")):
            break
        match = re.match(r"^(\S[^()]*)\(([^()]+)\)(\s|$)", line)
        if match:
            taken.append((os.path.normpath(match.group(1)), match.group(2)))
    for line in lines:
        if line.startswith("LOAD "):
            path = os.path.normpath(line[5:].strip())
            if path.endswith((".o", ".obj", ".res")):
                taken.append((path, None))
    return sorted(set(taken), key=lambda item: (item[0], item[1] or ""))


def dep5(path):
    """The paragraphs of a machine-readable Debian copyright file, as dicts of field -> value
    (continuation lines joined with newlines, " ." lines made empty)."""
    paragraphs, current, name = [], {}, None
    for line in Path(path).read_text(encoding="utf-8", errors="replace").split("\n") + [""]:
        if not line.strip():
            if current:
                paragraphs.append(current)
            current, name = {}, None
        elif line[0] in " \t" and name:
            text = line[1:].rstrip()
            current[name] += "\n" + ("" if text.strip() == "." else text)
        elif ":" in line:
            name, value = line.split(":", 1)
            current[name] = value.strip()
    return paragraphs


def dep5_licence_texts(paragraphs):
    """Licence name -> text, from the standalone License paragraphs."""
    return {p["License"].split("\n", 1)[0]: p["License"].split("\n", 1)[1]
            for p in paragraphs if "Files" not in p and "License" in p and "\n" in p["License"]}


def dep5_render(paragraph, texts):
    head, _, body = paragraph["License"].partition("\n")
    lines = ["Files: " + "\n       ".join(paragraph["Files"].split()),
             "Copyright: " + "\n           ".join(paragraph.get("Copyright", "").split("\n")),
             "License: " + head]
    text = body or texts.get(head, "")
    return "\n".join(lines) + ("\n\n" + text if text else "")


def dep5_matches(paragraph, relative):
    return any(fnmatch.fnmatchcase(relative, glob) for glob in paragraph.get("Files", "").split())


def gcc_version():
    """The cross compiler's version ("12.2.0"), from its Debian package."""
    return package_version("gcc-mingw-w64-x86-64-posix-runtime").split("-")[0]


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else "?"


# --- Components --------------------------------------------------------------------------

@dataclass
class Component:
    ident: str
    name: str
    version: str = ""
    homepage: str = ""
    copyright: str = ""
    licence: str = ""
    text: str = ""
    used_by: set = field(default_factory=set)
    evidence: set = field(default_factory=set)


@dataclass
class Attribution:
    ident: str
    entry: dict
    base: str            # "qtbase/<folder of its qt_attribution.json>"
    scope: list          # file or folder prefixes it covers


def load_attributions(texts):
    found = []
    for path in sorted((texts / "qtbase").rglob("qt_attribution.json")):
        relative = path.parent.relative_to(texts)
        entries = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            root = relative / entry["Path"] if entry.get("Path") else relative
            files = entry.get("Files", "").split()
            scope = [str(root / f) for f in files] if files else [str(root) + "/"]
            if entry.get("Path") and not files and "." in Path(entry["Path"]).name:
                scope = [str(root)]  # a single file
            found.append(Attribution("qt/" + entry["Id"], entry, str(relative), scope))
    return found


HEADER = re.compile(r"\.(h|hh|hpp|hxx)$")


def covers(attribution, source):
    """Whether `source`, compiled into a linked object, is code of the entry: a file it names,
    or a file of its folder; of a folder's headers, those of third-party folders only (a
    folder-wide entry of Qt's own folders, such as SipHash's in corelib/tools, is about its
    code there, not about every Qt header beside it)."""
    for scope in attribution.scope:
        if source == scope:
            return True
        if scope.endswith("/") and source.startswith(scope):
            if not HEADER.search(source) or "3rdparty" in source.split("/"):
                return True
    return False


def module_label(archive):
    """The Qt module or plugin of an installed library or object ("lib/libQt6Gui.a", "Qt GUI";
    "lib/objects-Release/Gui_resources_1/.rcc/qrc_qpdf.cpp.obj", "Qt GUI")."""
    parts = Path(archive).parts
    if any(part.startswith("objects-") for part in parts):
        target = parts[[i for i, part in enumerate(parts) if part.startswith("objects-")][0] + 1]
        plugin = re.match(r"^(Q\w+)Plugin(_|$)", target)
        return ("greffon " + plugin.group(1)) if plugin else module_label("libQt6%s.a" % target.split("_")[0])
    name = re.sub(r"^lib|\.a$", "", Path(archive).name)
    if "plugins" in parts:
        return "greffon %s" % name
    bundled = re.match(r"^Qt6Bundled(.+)$", name)
    if bundled:
        return "copie de %s intégrée à Qt" % bundled.group(1)
    qt = re.match(r"^Qt6(.+)$", name)
    labels = {"Gui": "Qt GUI", "EntryPoint": "Qt EntryPoint"}
    return labels.get(qt.group(1), "Qt " + qt.group(1)) if qt else name


class Analysis:
    """What the executable links, put with the components it comes from."""

    def __init__(self, build_dir, link_map=None, qt_notices=None):
        """`link_map` and `qt_notices` replace the build's link map and the Qt's notices data
        (tests give altered copies)."""
        self.build_dir = build_dir.resolve()
        cache = read_cache(self.build_dir)
        self.source_dir = Path(cache["CMAKE_HOME_DIRECTORY"]).resolve()
        self.qt_prefix = Path(cache["Qt6_DIR"]).resolve().parents[2]
        self.texts = Path(qt_notices) if qt_notices else self.qt_prefix / "notices"
        self.version = cache.get("CMAKE_PROJECT_VERSION", "")
        self.problems = []
        self.inputs = {}          # class -> list of inputs
        self.components = {}
        self.linked_sources = set()
        if not (self.texts / "sources.json.gz").is_file():
            self.problems.append("the Qt at %s carries no notices data (%s): rebuild it with "
                                 "tools/windows/build_qt.sh" % (self.qt_prefix, self.texts))
            return
        with gzip.open(self.texts / "sources.json.gz", "rt", encoding="utf-8") as data:
            self.qt_sources = json.load(data)
        self.attributions = load_attributions(self.texts)
        self.qt_version = (self.texts / "qtbase" / "version").read_text().strip()
        self.own_deps = qt_notices_data.all_deps(self.build_dir)
        self._analyse(linked_inputs(Path(link_map) if link_map else self.build_dir / "OrvaLume.map"))

    # The components that are not Qt's attributions.
    def component(self, ident):
        if ident not in self.components:
            self.components[ident] = Component(ident, "")
        return self.components[ident]

    def _classify(self, path, member):
        absolute = Path(path) if os.path.isabs(path) else self.build_dir / path
        text = str(absolute)
        if text.startswith(str(self.qt_prefix) + "/"):
            return "qt"
        if text.startswith(str(self.build_dir) + "/"):
            return "orvalume"
        if text.startswith(MINGW_LIB):
            return "winpthreads" if Path(text).name in ("libpthread.a", "libwinpthread.a") else "mingw-w64"
        if GCC_LIB.match(text):
            return "gcc-runtime"
        return None

    def _analyse(self, taken):
        self.qt = self.component("qt")
        archive_members = {}
        for path, member in taken:
            kind = self._classify(path, member)
            label = "%s(%s)" % (path, member) if member else path
            if kind is None:
                self.problems.append("linked input of no known component: %s" % label)
                continue
            self.inputs.setdefault(kind, []).append(label)
            if kind == "qt":
                self._qt_input(path, member)
            elif kind == "orvalume":
                if path.startswith("delay-imports/"):
                    continue  # the import stubs of Windows DLLs (dlltool)
                if member:
                    archive_members.setdefault(path, set()).add(member)
                else:
                    self._own_object(path)
            elif kind == "mingw-w64" and Path(path).name not in MINGW_RUNTIME:
                self.component(kind).evidence.add(Path(path).name)
            else:
                self.component(kind).used_by.add(Path(path).name)
        for archive, members in archive_members.items():
            objects = [o for o in qt_notices_data.archive_inputs(self.build_dir, archive)
                       if Path(o).name in members]
            if not objects:
                self.problems.append("no objects known for the archive %s of this build" % archive)
            for obj in objects:
                self._own_object(obj)
        self._match_attributions()

    def _own_object(self, obj):
        relative = os.path.relpath(self.build_dir / obj, self.build_dir)
        if relative.endswith(".res") or "delay-imports/" in relative:
            return  # the program's resources; the import stubs of Windows DLLs
        deps = self.own_deps.get(relative)
        if deps is None:
            self.problems.append("no record of the files %s was compiled from" % relative)
            return
        for header in deps:
            header = str(Path(header).resolve())
            if "/third_party/nlohmann_json/" in header or "/nlohmann/" in header:
                self.component("nlohmann-json").used_by.add("OrvaLume")
            elif header.startswith(str(self.qt_prefix) + "/"):
                pass  # Qt's headers: Qt, which is linked anyway
            elif header.startswith((str(self.source_dir) + "/", str(self.build_dir) + "/")):
                pass
            elif GCC_LIB.match(header):
                self.component("gcc-runtime").used_by.add("modèles de la bibliothèque C++ (en-têtes)")
            elif header.startswith("/usr/share/mingw-w64/include/") or header.startswith("/usr/x86_64-w64-mingw32/include/"):
                self.component("mingw-w64").used_by.add("en-têtes de Windows")
            else:
                self.problems.append("%s was compiled from a header of no known component: %s"
                                     % (relative, header))

    def _qt_input(self, path, member):
        relative = os.path.relpath(path, self.qt_prefix)
        files = self.qt_sources["files"]
        if member:
            archive = self.qt_sources["archives"].get(relative)
            ids = archive.get(member) if archive is not None else None
            if ids is None:
                self.problems.append("no record of the Qt object %s(%s)" % (relative, member))
                return
            self.qt.used_by.add(module_label(relative))
        else:
            ids = self.qt_sources["objects"].get(relative)
            if ids is None:
                self.problems.append("no record of the Qt object %s" % relative)
                return
        for i in ids:
            source = files[i]
            if source.startswith("qtbase/"):
                self.linked_sources.add((source, module_label(relative)))

    def _match_attributions(self):
        """Each linked qtbase file is covered by the attribution entries whose files it is; a
        file that none covers takes the paragraph of Debian's copyright file of qt6-base that
        names it, when that gives another licence than Qt's own (Debian's maintainers keep it
        apart from Qt's attributions, and it also lists files that those leave out). Code of a
        3rdparty folder that neither covers is a problem."""
        self.linked_attributions = {}
        self.debian_findings = {}
        files_paragraphs = [p for p in dep5(self.texts / "qtbase" / "debian" / "copyright")
                            if "Files" in p]
        for source, module in sorted(self.linked_sources):
            covering = [a for a in self.attributions if covers(a, source)]
            for attribution in covering:
                entry = self.linked_attributions.setdefault(attribution.ident, (attribution, set()))
                entry[1].add(module)
            if covering:
                continue
            relative = source[len("qtbase/"):]
            matching = [p for p in files_paragraphs if dep5_matches(p, relative)]
            last = matching[-1] if matching else None  # the last match rules (format 1.0)
            if last is not None and last["License"].split("\n", 1)[0] not in QT_OWN_LICENCES:
                key = " ".join(g for g in last["Files"].split() if fnmatch.fnmatchcase(relative, g))
                self.debian_findings.setdefault(key, (last, set(), set()))
                self.debian_findings[key][1].add(relative)
                self.debian_findings[key][2].add(module)
            elif "3rdparty" in source.split("/"):
                self.problems.append("third-party code of qtbase that no attribution entry and no "
                                     "paragraph of Debian's copyright file covers: %s" % source)

    # --- The components and their texts ---------------------------------------------------
    def notice_components(self):
        """Every linked component with its notice, in the order of the notices file."""
        result = []
        qt_debian = next(p for p in dep5(self.texts / "qtbase" / "debian" / "copyright")
                         if p.get("Files", "").split() == ["*"])
        qt = self.qt
        qt.name = "Qt %s (qtbase)" % self.qt_version.split("+")[0]
        qt.version = "paquet source Debian qt6-base %s" % self.qt_version
        qt.homepage = "https://www.qt.io/"
        qt.copyright = qt_debian["Copyright"] + " and other contributors"
        qt.licence = "GNU Lesser General Public License v3.0 (LGPL-3.0-only)"
        qt.text = textwrap.fill(
            "Qt est utilisé sous la GNU LGPL version 3 : son texte est dans "
            "licenses\\LGPL-3.0.txt, qui complète la GNU GPL version 3, licenses\\GPL-3.0.txt. "
            "Comment relier OrvaLume à un autre Qt : RELINKING-QT.txt.", 80)
        result.append(qt)
        for ident in sorted(self.linked_attributions):
            attribution, modules = self.linked_attributions[ident]
            entry = attribution.entry
            text = []
            for name in str(entry.get("LicenseFile", "")).split():
                licence = (self.texts / attribution.base / name).resolve()
                if licence.is_file():
                    text.append(licence.read_text(encoding="utf-8", errors="replace").strip("\n"))
            if ident == "qt/freetype":
                ftl = self.texts / "qtbase/src/3rdparty/freetype/docs/FTL.TXT"
                if ftl.is_file():
                    text.append("Portions of this software are copyright © The FreeType Project "
                                "(www.freetype.org). All rights reserved.\n\n" +
                                ftl.read_text(encoding="utf-8", errors="replace").strip("\n"))
            result.append(Component(
                ident, entry.get("Name", entry["Id"]), entry.get("Version", ""),
                entry.get("Homepage", ""), entry.get("Copyright", ""),
                "%s (%s)" % (entry.get("License", ""), entry.get("LicenseId", "")),
                "\n\n".join(text), modules))
        texts = dep5_licence_texts(dep5(self.texts / "qtbase" / "debian" / "copyright"))
        for files, (paragraph, linked, modules) in sorted(self.debian_findings.items()):
            result.append(Component(
                "qt/debian:" + files, "Fichiers de qtbase : " + ", ".join(sorted(linked)),
                "", "", paragraph.get("Copyright", ""), paragraph["License"].split("\n", 1)[0],
                "D'après le fichier de copyright de Debian pour qt6-base :\n\n" +
                dep5_render(dict(paragraph, Files=files), texts), modules))
        for ident, build in (("gcc-runtime", self._gcc), ("mingw-w64", self._mingw),
                             ("winpthreads", self._winpthreads), ("nlohmann-json", self._nlohmann)):
            if ident in self.components:
                result.append(build(self.components[ident]))
        return result

    def _gcc(self, c):
        c.name = "Bibliothèques d'exécution de GCC (libstdc++, libgcc)"
        c.version = "GCC %s (paquet Debian gcc-mingw-w64-x86-64-posix-runtime %s)" % (
            gcc_version(), package_version("gcc-mingw-w64-x86-64-posix-runtime"))
        c.homepage = "https://gcc.gnu.org/"
        c.copyright = "Copyright (C) Free Software Foundation, Inc."
        c.licence = "GNU GPL version 3 ou ultérieure, avec la GCC Runtime Library Exception 3.1"
        debian = Path("/usr/share/doc/gcc-mingw-w64-base/copyright").read_text(encoding="utf-8")
        statement = debian[debian.index("GCC is Copyright (C)"):debian.index("The libbacktrace library")]
        exception = debian[debian.index("GCC RUNTIME LIBRARY EXCEPTION"):debian.index("libquadmath/*.[hc]:")]
        header = next(Path("/usr/lib/gcc/x86_64-w64-mingw32").glob("*-posix/include/c++/bits/stl_algo.h"))
        stl = header.read_text(encoding="utf-8")
        stl = stl[stl.index("/*\n *\n * Copyright (c) 1994"):]
        stl = "\n".join(line[3:] if line.startswith(" * ") else line.lstrip(" */")
                        for line in stl[:stl.index(" */")].splitlines()).strip("\n")
        c.text = "\n\n".join(["Le texte de la GNU GPL version 3 : licenses\\GPL-3.0.txt.",
                              statement.strip("\n"), exception.strip("\n"),
                              "The C++ library's templates (from the HP and SGI STL):\n\n" + stl])
        return c

    def _mingw_paragraphs(self, wanted):
        paragraphs = dep5("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
        texts = dep5_licence_texts(paragraphs)
        chosen = [p for p in paragraphs if "Files" in p and any(wanted(g) for g in p["Files"].split())]
        return "\n\n".join(dep5_render(p, texts) for p in chosen)

    def _mingw(self, c):
        if c.evidence:
            c.used_by.add("bibliothèques d'importation de %d DLL de Windows" % len(c.evidence))
        c.name = "Bibliothèques d'exécution de mingw-w64 (CRT, bibliothèques d'importation)"
        c.version = "mingw-w64 (paquet Debian mingw-w64-x86-64-dev %s)" % package_version("mingw-w64-x86-64-dev")
        c.homepage = "https://www.mingw-w64.org/"
        c.copyright = "Copyright (c) 2009-2016 the mingw-w64 project, and the holders below"
        c.licence = "Zope Public License 2.1 (ZPL-2.1), et les licences des fichiers ci-dessous"
        c.text = self._mingw_paragraphs(lambda g: g == "*" or g.startswith("mingw-w64-crt/"))
        return c

    def _winpthreads(self, c):
        c.name = "winpthreads (threads POSIX de mingw-w64)"
        c.version = "mingw-w64 (paquet Debian mingw-w64-x86-64-dev %s)" % package_version("mingw-w64-x86-64-dev")
        c.homepage = "https://www.mingw-w64.org/"
        c.copyright = "Copyright (c) 2011-2016 mingw-w64 project, and the holders below"
        c.licence = "MIT (Expat), et les licences des fichiers ci-dessous"
        c.text = self._mingw_paragraphs(lambda g: g.startswith("mingw-w64-libraries/winpthreads/")
                                        and "/tests_pthread/" not in g)
        return c

    def _nlohmann(self, c):
        paragraphs = dep5("/usr/share/doc/nlohmann-json3-dev/copyright")
        texts = dep5_licence_texts(paragraphs)
        chosen = [p for p in paragraphs if "Files" in p and
                  any(g == "*" or g.startswith("include/") for g in p["Files"].split())]
        c.name = "JSON for Modern C++ (nlohmann/json)"
        c.version = package_version("nlohmann-json3-dev").split("-")[0]
        c.homepage = "https://github.com/nlohmann/json"
        c.copyright = chosen[0].get("Copyright", "")
        c.licence = "MIT (Expat)"
        c.text = "\n\n".join(dep5_render(p, texts) for p in chosen)
        return c


# --- The files ----------------------------------------------------------------------------

def render_notices(analysis, components):
    title = "OrvaLume %s pour Windows : licences des composants tiers" % analysis.version
    paragraphs = [
        "OrvaLume.exe est un seul fichier. En plus du code d'OrvaLume (licence MIT, "
        "LICENSE.txt), il contient les composants ci-dessous, chacun sous sa propre licence. "
        "Cette liste est faite à la construction du programme, à partir de ce qui y a été "
        "réellement lié.",
        "Qt y est utilisé sous la GNU LGPL version 3 (licenses\\LGPL-3.0.txt, qui complète la "
        "GNU GPL version 3, licenses\\GPL-3.0.txt). Vous pouvez relier OrvaLume à un Qt de "
        "votre choix : RELINKING-QT.txt dit où trouver la source exacte de ce Qt et comment "
        "faire.",
    ]
    lines = [title, "=" * len(title)]
    for paragraph in paragraphs:
        lines += [""] + textwrap.wrap(paragraph, 80)
    lines += ["", "Composants (%d) :" % len(components)]
    for c in components:
        entry = c.name
        if c.version and not c.version.startswith(("paquet", "GCC", "mingw")):
            entry += " " + c.version
        lines += textwrap.wrap(entry, 80, initial_indent="  - ", subsequent_indent="    ",
                               break_on_hyphens=False)
    for c in components:
        lines += ["", RULE, c.name, ID_LABEL + c.ident]
        fields = [("Version : ", c.version), ("Dans OrvaLume.exe : ", ", ".join(sorted(c.used_by))),
                  ("Site : ", c.homepage)]
        for label, value in fields:
            if value:
                lines += textwrap.wrap(value, 80, initial_indent=label, subsequent_indent="    ",
                                       break_on_hyphens=False)
        if c.copyright:
            lines.append("Copyright : " + "\n            ".join(c.copyright.strip().split("\n")))
        lines.append("Licence : " + c.licence)
        if c.text:
            lines += ["", c.text.strip("\n")]
    return "\n".join(lines) + "\n"


def render_relinking(analysis):
    key = (analysis.qt_prefix / "orvalume-qt-key.txt").read_text()
    options = re.search(r"^options (.*)$", key, re.M).group(1).split()
    patches = sorted(p.name for p in (analysis.texts / "qtbase" / "orvalume-patches").glob("*.patch"))
    commit = subprocess.run(["git", "-C", str(analysis.source_dir), "rev-parse", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "inconnue"
    dirty = subprocess.run(["git", "-C", str(analysis.source_dir), "status", "--porcelain",
                            "--untracked-files=no"], capture_output=True, text=True).stdout.strip()
    lines = [
        "Relier OrvaLume à un autre Qt",
        "=============================",
        "",
        "OrvaLume.exe contient Qt %s (qtbase), lié statiquement et utilisé sous la GNU LGPL" % analysis.qt_version.split("+")[0],
        "version 3 (licenses\\LGPL-3.0.txt). Cette licence vous donne le droit de remplacer ce Qt par",
        "une version modifiée et de relier OrvaLume avec elle. Voici tout ce qu'il faut.",
        "",
        "1. La source exacte du Qt lié : le paquet source Debian qt6-base, version %s" % analysis.qt_version,
        "   (par exemple « apt-get source qt6-base=%s » sur Debian 12 avec des entrées" % analysis.qt_version,
        "   deb-src ; Debian garde toutes les versions de ses paquets source dans son archive",
        "   d'instantanés). Les correctifs de Debian y sont déjà ; OrvaLume y ajoute les siens, livrés",
        "   dans licenses\\qt-patches :",
    ]
    lines += ["     %s" % p for p in patches] or ["     (aucun)"]
    lines += [
        "   Qt est construit pour x86_64-w64-mingw32 (mingw-w64, GCC %s, modèle de threads posix)," % gcc_version(),
        "   en bibliothèques statiques, avec ces options de configuration :",
    ]
    lines += ["     %s" % o for o in options]
    lines += [
        "",
        "2. La source d'OrvaLume %s (licence MIT), révision" % analysis.version,
        "   %s%s." % (commit, " (avec des modifications locales)" if dirty else ""),
        "   Sur Debian 12, « bash tools/build_windows.sh » y construit le Qt ci-dessus, puis",
        "   OrvaLume.exe et son installateur.",
        "",
        "3. Pour relier OrvaLume à votre Qt (statique, construit avec le même compilateur) :",
        "     cmake -S <source d'OrvaLume> -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \\",
        "           -DCMAKE_TOOLCHAIN_FILE=<votre Qt>/lib/cmake/Qt6/qt.toolchain.cmake \\",
        "           -DQT_CHAINLOAD_TOOLCHAIN_FILE=<source d'OrvaLume>/cmake/mingw-w64.cmake \\",
        "           -DORVALUME_PACKAGED=ON -DORVALUME_BUILD_TESTS=OFF -DORVALUME_BUILD_BENCHMARKS=OFF",
        "     cmake --build build",
        "   puis remplacez OrvaLume.exe dans le dossier d'installation par build\\OrvaLume.exe.",
    ]
    return "\n".join(lines) + "\n"


def write_text(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8"))


def generate(analysis, output):
    if analysis.problems:
        return analysis.problems
    write_text(output / "THIRD-PARTY-NOTICES.txt", render_notices(analysis, analysis.notice_components()))
    write_text(output / "RELINKING-QT.txt", render_relinking(analysis))
    licences = analysis.texts / "qtbase" / "LICENSES"
    write_text(output / "licenses" / "LGPL-3.0.txt", (licences / "LGPL-3.0-only.txt").read_text(encoding="utf-8"))
    write_text(output / "licenses" / "GPL-3.0.txt", (licences / "GPL-3.0-only.txt").read_text(encoding="utf-8"))
    for patch in sorted((analysis.texts / "qtbase" / "orvalume-patches").glob("*.patch")):
        target = output / "licenses" / "qt-patches" / patch.name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(patch.read_bytes())
    write_text(output / "LICENSE.txt", (analysis.source_dir / "LICENSE").read_text(encoding="utf-8"))
    return []


def sections(notices_text):
    """Identifier -> the text of its section, in a THIRD-PARTY-NOTICES.txt."""
    found = {}
    for block in notices_text.replace("\r\n", "\n").split("\n" + RULE + "\n")[1:]:
        match = re.search("^" + re.escape(ID_LABEL) + r"(.+)$", block, re.M)
        if match:
            found[match.group(1).strip()] = block
    return found


def check(analysis, notices_text):
    """The problems: the analysis' own, and each linked component without its notice."""
    problems = list(analysis.problems)
    if problems:
        return problems
    present = sections(notices_text)
    for component in analysis.notice_components():
        block = present.get(component.ident)
        if block is None:
            problems.append("no notice for the linked component %s (%s)" % (component.ident, component.name))
        elif component.text.strip() not in block:
            problems.append("the notice of %s lacks its licence text" % component.ident)
    return problems


def describe(analysis):
    lines = ["What OrvaLume.exe links:"]
    for kind in sorted(analysis.inputs):
        lines.append("  %-12s %4d inputs" % (kind, len(analysis.inputs[kind])))
    if analysis.problems:
        return "\n".join(lines)
    lines.append("Components with a notice:")
    for component in analysis.notice_components():
        lines.append("  %-44s %s" % (component.ident, ", ".join(sorted(component.used_by))))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["generate", "check"])
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--output", type=Path)
    parser.add_argument("--notices", type=Path)
    args = parser.parse_args()
    analysis = Analysis(args.build_dir)
    if args.command == "generate":
        if args.output is None:
            parser.error("generate needs --output")
        problems = generate(analysis, args.output)
    else:
        print(describe(analysis))
        notices = args.notices or args.build_dir / "notices" / "THIRD-PARTY-NOTICES.txt"
        problems = check(analysis, notices.read_text(encoding="utf-8") if notices.is_file() else "")
    for problem in problems:
        print("[Erreur] " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
