#!/usr/bin/env python3
"""Fails when the source tree breaks its include rules.

Two rules, both from docs/architecture.md:
- a folder includes only the folders below it (the table "what may include
  what");
- no modules include each other, in a pair or around a longer ring, where a
  module is a header and its source (X.h + X.cpp). A module that needs its
  neighbour's types takes them from a header of their own instead. The only
  pairs allowed are the ones listed in ALLOWED_PAIRS, each with the reason
  it is one unit.

Usage: scripts/check-includes.py [source root, default: the tree's src/]
"""
import os
import re
import sys
from collections import defaultdict

ENGINE = {"media", "layers", "workspace", "output"}

# folder -> folders it may include (itself always)
MAY_INCLUDE = {
    "media": set(),
    "layers": set(),
    "workspace": {"media"},
    "output": {"workspace", "layers", "media"},
    "cli": ENGINE,
    "look": set(),
    "editors": ENGINE | {"look"},
    "upgrade": set(),
    "app": ENGINE | {"editors", "upgrade", "look"},
}

# Modules that include each other on purpose, as (A, B) with A < B.
ALLOWED_PAIRS = {
    # pimpl: a text layer owns its TextRenderer (the glyph cache and drawing
    # engine) and calls it from Render; the renderer reads the layer's fields.
    ("layers/TextLayer", "layers/TextRenderer"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(rel):
    """src-relative path without extension: app/run/OutputWindow."""
    return os.path.splitext(rel)[0]


def rings(edges):
    """Strongly connected groups of more than one module (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.normpath(root)
    problems = []
    edges = defaultdict(set)  # module -> modules it includes
    headers = set()
    files = []
    for dirpath, _dirs, names in os.walk(root):
        for name in names:
            if name.endswith((".h", ".cpp")):
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                files.append(rel)
                if name.endswith(".h"):
                    headers.add(rel)
    for rel in sorted(files):
        folder = rel.split(os.sep)[0]
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read()
        for inc in INCLUDE.findall(text):
            target_folder = inc.split("/")[0]
            if inc not in headers:
                continue  # generated (ui_*, moc) or a system header in quotes
            if folder in MAY_INCLUDE and target_folder != folder \
                    and target_folder not in MAY_INCLUDE[folder]:
                problems.append(f"{rel}: {folder}/ may not include {inc}")
            a, b = module_of(rel), module_of(inc)
            if a != b:
                edges[a].add(b)
    for a, b in ALLOWED_PAIRS:
        edges[a].discard(b)
        edges[b].discard(a)
    for ring in rings(edges):
        problems.append(" and ".join(ring) + " include each other")
    for p in problems:
        print("include rule:", p)
    if problems:
        print(f"{len(problems)} include rule(s) broken; see docs/architecture.md")
        return 1
    print("include rules kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
