#!/usr/bin/env python3
"""Checks that every #include keeps to the layer map in docs/architecture.md.

The map's section "Layers" names each CMake target, its sources and the
targets of ours it uses. A source may include headers of its own target and of
the targets it uses, directly or through the ones they use; anything else
(a header of a target above it, or beside it) fails the check. Every C and C++
file of the tree must belong to a target of the map, every target the CMake
files define must be in it, and every target it names must be defined, so
the map cannot fall behind the tree.

    scripts/check-layers.py [REPO]

Changes nothing; lists each fault and exits with status 1 when there is one.
"""
import os
import re
import subprocess
import sys

MAP_FILE = "docs/architecture.md"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
CMAKE_TARGET = re.compile(r"^\s*add_(?:library|executable|custom_target)\(\s*([A-Za-z0-9_.${}-]+)", re.M)
FOREACH = re.compile(r"^\s*foreach\(\s*([A-Za-z0-9_]+)\s+(?:IN\s+ITEMS\s+)?([^)]*)\)", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TICKED = re.compile(r"`([^`]+)`")
ROW = re.compile(r"^- (.+?) \(([^()]*)\)[^:]*:(.*)$")


class MapError(Exception):
    pass


def read_layer_map(repo):
    """The section's rows (target names, sources, uses) and its include roots."""
    with open(os.path.join(repo, MAP_FILE), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Layers\n(.*?)(?=^## )", text, re.S | re.M)
    if not section:
        raise MapError(f'{MAP_FILE} has no section "## Layers"')
    # A row or the roots' paragraph may wrap; a blank line ends it.
    items, current = [], None
    for line in section.group(1).splitlines():
        if line.startswith("- ") or line.startswith("Include roots:"):
            current = [line]
            items.append(current)
        elif current is not None and line.strip():
            current.append(line.strip())
        else:
            current = None
    targets, roots = {}, []
    for item in items:
        joined = " ".join(item)
        if joined.startswith("Include roots:"):
            roots = TICKED.findall(joined)
            continue
        row = ROW.match(joined)
        if not row:
            raise MapError(f"{MAP_FILE}: cannot read the layer row: {joined}")
        names = TICKED.findall(row.group(1))
        if not names:
            raise MapError(f"{MAP_FILE}: a layer row names no target: {joined}")
        sources = [s.rstrip("/") for s in TICKED.findall(row.group(2))]
        uses = TICKED.findall(row.group(3))
        for name in names:
            if name in targets:
                raise MapError(f"{MAP_FILE}: {name} is in the layer map twice")
            targets[name] = {"sources": sources, "uses": uses}
    if not roots:
        raise MapError(f'{MAP_FILE}: the section "Layers" has no "Include roots:" line')
    for name, target in targets.items():
        for used in target["uses"]:
            if used not in targets:
                raise MapError(f"{MAP_FILE}: {name} uses {used}, which is not in the layer map")
    return targets, roots


def reachable(targets, name):
    """The target and every target it uses, directly or through others."""
    seen, todo = set(), [name]
    while todo:
        current = todo.pop()
        if current not in seen:
            seen.add(current)
            todo.extend(targets[current]["uses"])
    return seen


def tree_files(repo):
    listed = subprocess.run(
        ["git", "-C", repo, "ls-files", "-co", "--exclude-standard"],
        check=True, capture_output=True, text=True).stdout.splitlines()
    return [path for path in listed if os.path.isfile(os.path.join(repo, path))]


def cmake_targets(repo, files):
    """Targets the CMake files define; a name made with a foreach loop's
    variable stands for each of the loop's values."""
    names = set()
    for path in files:
        if os.path.basename(path) != "CMakeLists.txt" and not path.endswith(".cmake"):
            continue
        with open(os.path.join(repo, path), encoding="utf-8") as f:
            text = f.read()
        loops = {variable: values.split() for variable, values in FOREACH.findall(text)}
        for name in CMAKE_TARGET.findall(text):
            names.update(expand(name, loops))
    return names


def expand(name, loops):
    """Every name `name` stands for, given the loops' values; a variable no
    loop sets (computed in the loop, or set elsewhere) leaves nothing to check."""
    found = re.search(r"\$\{([A-Za-z0-9_]+)\}", name)
    if not found:
        return {name}
    values = loops.get(found.group(1))
    if values is None:
        return set()
    out = set()
    for value in values:
        out |= expand(name.replace(found.group(0), value), loops)
    return out


def owner(targets, path):
    """The target whose source entry is the file or the nearest folder above it."""
    best, best_length = None, -1
    for name, target in targets.items():
        for source in target["sources"]:
            if (path == source or path.startswith(source + "/")) and len(source) > best_length:
                best, best_length = name, len(source)
    return best


def resolve(repo, including, quote, header, roots):
    """Where the compiler would find the header among our files, or None (a system header)."""
    candidates = [os.path.dirname(including)] if quote == '"' else []
    for folder in candidates + roots:
        path = os.path.normpath(os.path.join(folder, header))
        if not path.startswith("..") and os.path.isfile(os.path.join(repo, path)):
            return path
    return None


def check(repo):
    targets, roots = read_layer_map(repo)
    files = tree_files(repo)
    faults = []
    defined = cmake_targets(repo, files)
    for name in sorted(defined - set(targets)):
        faults.append(f"the CMake target {name} is not in the layer map of {MAP_FILE}")
    for name in sorted(set(targets) - defined):
        faults.append(f"{MAP_FILE} names {name}, which no CMake file defines")
    allowed = {name: reachable(targets, name) for name in targets}
    for path in sorted(p for p in files if p.endswith(SOURCE_SUFFIXES)):
        mine = owner(targets, path)
        if mine is None:
            faults.append(f"{path} belongs to no target of the layer map in {MAP_FILE}")
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                found = INCLUDE.match(line)
                if not found:
                    continue
                header = resolve(repo, path, found.group(1), found.group(2), roots)
                theirs = owner(targets, header) if header else None
                if theirs is not None and theirs not in allowed[mine]:
                    faults.append(f"{path}:{number}: includes {found.group(2)} of {theirs}, "
                                  f"which {mine} does not use")
    return faults


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        faults = check(repo)
    except MapError as e:
        print(f"check-layers: {e}", file=sys.stderr)
        return 1
    for fault in faults:
        print(f"check-layers: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
