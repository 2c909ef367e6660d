#!/usr/bin/env python3
"""Keeps, with a static Qt build, what its notices are made from (tools/windows/build_qt.sh).

A static Qt is linked into the program piece by piece, and its source tree is gone once it is
built: the notices of what a program links (tools/windows/third_party_notices.py) need both
what each installed library holds and the texts of the source. Collected into DEST:

  sources.json.gz   for each installed static library and object file of the Qt prefix (paths
                    relative to it), each of its objects (by archive member name) and the files
                    it was compiled from, the headers included: source files as
                    "qtbase/<path>", generated ones as "build/<path>", system headers absolute;
                    and what could not be told ("unmapped").
  qtbase/           every qt_attribution.json of the source (tests and examples left out) with
                    the licence files it names, Qt's LICENSES folder, Debian's copyright file
                    of the source package and the list of Debian's patches, the patches of
                    this project that were applied (tools/windows/qt-patches) and the source
                    version (Debian's source version).

Usage: qt_notices_data.py SOURCE_DIR BUILD_DIR STAGED_PREFIX DEST
       qt_notices_data.py --layout        prints the version of this layout (part of the key)
"""

import gzip
import json
import shutil
import subprocess
import sys
from pathlib import Path

LAYOUT = "1"


def ninja(build_dir, *args):
    return subprocess.run(["ninja", "-C", str(build_dir), "-t", *args], check=True,
                          capture_output=True, text=True).stdout


def all_deps(build_dir):
    """Object (relative to the build folder) -> the files it was compiled from."""
    deps, current = {}, None
    for line in ninja(build_dir, "deps").splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def archive_inputs(build_dir, archive):
    """The objects an archive of the build is made of (ninja's explicit inputs of its edge)."""
    objects, in_inputs = [], False
    for line in ninja(build_dir, "query", archive).splitlines():
        stripped = line.strip()
        if stripped.startswith("input:"):
            in_inputs = True
        elif stripped.startswith("outputs:"):
            in_inputs = False
        elif in_inputs and not stripped.startswith("|"):
            objects.append(stripped)
    return objects


def edge_inputs(build_dir, target):
    """The explicit and implicit inputs of the edge that makes `target` (not order-only)."""
    found, in_inputs = [], False
    for line in ninja(build_dir, "query", target).splitlines():
        stripped = line.strip()
        if stripped.startswith("input:"):
            in_inputs = True
        elif stripped.startswith("outputs:"):
            in_inputs = False
        elif in_inputs and not stripped.startswith("||"):
            found.append(stripped[1:].strip() if stripped.startswith("|") else stripped)
    return found


def collect(source_dir, build_dir, staged_prefix, dest):
    source_dir, build_dir = source_dir.resolve(), build_dir.resolve()
    deps = all_deps(build_dir)
    files, index = [], {}

    def file_id(path):
        text = str(path)
        for root, name in ((source_dir, "qtbase"), (build_dir, "build")):
            if text.startswith(str(root) + "/"):
                text = name + "/" + text[len(str(root)) + 1:]
                break
        if text not in index:
            index[text] = len(files)
            files.append(text)
        return index[text]

    # What cannot be told is listed rather than fatal: the notices check fails on it only if a
    # program links it.
    unmapped = []

    def object_sources(obj):
        if obj not in deps:
            unmapped.append(obj)
            return []
        sources = {Path(p).resolve() for p in deps[obj]}
        # Resources: what rcc compiled into a qrc_*.cpp are the files its edge depends on.
        for generated in [p for p in sources if p.name.startswith("qrc_") and p.suffix == ".cpp"]:
            if str(generated).startswith(str(build_dir) + "/"):
                for dependency in edge_inputs(build_dir, str(generated.relative_to(build_dir))):
                    sources.add((build_dir / dependency).resolve())
        return sorted({file_id(p) for p in sources})

    archives, objects = {}, {}
    for installed in sorted(staged_prefix.rglob("*.a")):
        relative = installed.relative_to(staged_prefix)
        built = build_dir / relative
        if not built.is_file():
            unmapped.append(str(relative))
            continue
        members = {}
        for obj in archive_inputs(build_dir, str(relative)):
            members.setdefault(Path(obj).name, set()).update(object_sources(obj))
        archives[str(relative)] = {name: sorted(ids) for name, ids in sorted(members.items())}
    # Object libraries are installed as objects-<config>/<target>/<path below <target>.dir>.
    by_tail = {}
    for obj in deps:
        if ".dir/" in obj:
            target_dir, tail = obj.split(".dir/", 1)
            by_tail[(Path(target_dir).name, tail)] = obj
    for installed in sorted(staged_prefix.rglob("*.obj")):
        relative = installed.relative_to(staged_prefix)
        parts = relative.parts
        owner = next((i for i, part in enumerate(parts) if part.startswith("objects-")), None)
        key = (parts[owner + 1], "/".join(parts[owner + 2:])) if owner is not None else None
        if key not in by_tail:
            unmapped.append(str(relative))
            continue
        objects[str(relative)] = object_sources(by_tail[key])

    dest.mkdir(parents=True, exist_ok=True)
    with gzip.open(dest / "sources.json.gz", "wt", encoding="utf-8") as out:
        json.dump({"files": files, "archives": archives, "objects": objects,
                   "unmapped": sorted(set(unmapped))}, out)

    texts = dest / "qtbase"
    for attribution in sorted(source_dir.rglob("qt_attribution.json")):
        relative = attribution.relative_to(source_dir)
        if relative.parts[0] in ("tests", "examples"):
            continue
        target = texts / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(attribution, target)
        entries = json.loads(attribution.read_text(encoding="utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            for name in str(entry.get("LicenseFile", "")).split():
                licence = (attribution.parent / name).resolve()
                if licence.is_file():
                    copy = texts / licence.relative_to(source_dir)
                    copy.parent.mkdir(parents=True, exist_ok=True)
                    shutil.copy2(licence, copy)
    # FreeType's licence file points at its two licences' own texts.
    for extra in ("src/3rdparty/freetype/docs/FTL.TXT",):
        if (source_dir / extra).is_file():
            (texts / extra).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source_dir / extra, texts / extra)
    shutil.copytree(source_dir / "LICENSES", texts / "LICENSES", dirs_exist_ok=True)
    (texts / "debian").mkdir(exist_ok=True)
    shutil.copy2(source_dir / "debian" / "copyright", texts / "debian" / "copyright")
    shutil.copy2(source_dir / "debian" / "patches" / "series", texts / "debian" / "patches-series")
    shutil.copy2(source_dir / ".version", texts / "version")
    patches = Path(__file__).resolve().parent / "qt-patches"
    (texts / "orvalume-patches").mkdir(exist_ok=True)
    for patch in sorted(patches.glob("*.patch")):
        shutil.copy2(patch, texts / "orvalume-patches" / patch.name)


def main():
    if sys.argv[1:] == ["--layout"]:
        print(LAYOUT)
        return 0
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    collect(*(Path(a) for a in sys.argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
