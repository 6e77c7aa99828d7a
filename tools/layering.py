#!/usr/bin/env python3
"""Checks every #include of the program's sources against the table "What may include what" in
HACKING.md: a file may include the headers of its own folder and of the folders (or single
headers) its row names, and of the libraries (<SDL...>, <emscripten...>, <X11/...>, <png.h>,
<zlib.h>) its row names; the standard library and the system's headers are open to all. Every
folder with sources under console/, game/ and hosts/ needs a row. Prints each include against
the table and exits 1 when there is one.

Usage: layering.py [TOP] (the checkout; by default the one this file is in)."""
import os
import re
import sys

HEADING = "### What may include what"
LIBRARIES = {"SDL": re.compile(r"SDL"), "emscripten": re.compile(r"emscripten"),
             "X11": re.compile(r"X11/"), "png": re.compile(r"png\.h$"),
             "zlib": re.compile(r"zlib\.h$")}
CHECKED = ("console/", "game/", "hosts/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(hacking):
    """{folder or file: (set of allowed paths, set of libraries)} from HACKING.md."""
    with open(hacking, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index(HEADING)
    except ValueError:
        raise SystemExit("%s has no section %r" % (hacking, HEADING))
    rows = {}
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not line.startswith("|") or len(cells) != 3 or set(cells[0]) <= set("-: "):
            continue
        names = re.findall(r"`([^`]+)`", cells[0])
        if not names:
            continue  # the header row
        allowed = set(re.findall(r"`([^`]+)`", cells[1]))
        libraries = set(re.findall(r"`([^`]+)`", cells[2]))
        unknown = libraries - set(LIBRARIES)
        if unknown:
            raise SystemExit("HACKING.md names unknown libraries: %s" % ", ".join(unknown))
        for name in names:
            rows[name] = (allowed, libraries)
    if not rows:
        raise SystemExit("the table under %r in %s is empty" % (HEADING, hacking))
    return rows


def row_of(path, rows):
    """The row that governs `path` (a file's own row, else its folder's), or None."""
    if path in rows:
        return path
    folder = os.path.dirname(path) + "/"
    return folder if folder in rows else None


def allows(include, own_folder, allowed):
    if include.startswith(own_folder):
        return True
    return any(include == a or (a.endswith("/") and include.startswith(a)) for a in allowed)


def sources(top):
    for folder in CHECKED:
        for base, _, files in os.walk(os.path.join(top, folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(base, name), top)
    if os.path.exists(os.path.join(top, "main.cpp")):
        yield "main.cpp"


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    rows = read_table(os.path.join(top, "HACKING.md"))
    faults = []
    for path in sources(top):
        row = row_of(path, rows)
        if row is None:
            faults.append("%s: its folder has no row in the table of HACKING.md" % path)
            continue
        allowed, libraries = rows[row]
        own_folder = os.path.dirname(path) + "/" if "/" in path else ""
        with open(os.path.join(top, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, include = match.groups()
                if kind == '"':
                    if not allows(include, own_folder, allowed):
                        faults.append('%s:%d: "%s" is not for %s' % (path, number, include, row))
                    continue
                for library, pattern in LIBRARIES.items():
                    if pattern.match(include) and library not in libraries:
                        faults.append("%s:%d: <%s> (%s) is not for %s" %
                                      (path, number, include, library, row))
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the table of HACKING.md (%s)" % (len(faults), HEADING))
        return 1
    print("every #include keeps to the table of HACKING.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
