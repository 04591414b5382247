#!/usr/bin/env python3
"""Prints the folder edges of the tracked sources' #include "..." lines and fails on a cycle.

Each quoted include is resolved as the compiler does here: the including file's folder first,
then the include folders the CMake files give (the root, common/, host/, runtime/, platform/,
refclr/interop/). Includes of generated or system headers resolve to no tracked file and are
left out. tests/ and bench/ sit above everything and are not walked.
Usage: scripts/include_graph.py [-v]   (-v also lists every include behind each edge)
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH = ["", "common", "host", "runtime", "platform", "refclr/interop"]
SKIP = ("tests", "bench")
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def folder(path):
    return path.split("/")[0] if "/" in path else "."


def edges(files):
    tracked = set(files)
    found = collections.defaultdict(set)
    for f in files:
        if folder(f) in SKIP:
            continue
        with open(os.path.join(ROOT, f), errors="replace") as source:
            for line in source:
                m = INCLUDE.match(line)
                if not m:
                    continue
                candidates = [os.path.join(os.path.dirname(f), m.group(1))]
                candidates += [os.path.join(d, m.group(1)) for d in SEARCH]
                hit = next((c for c in map(os.path.normpath, candidates) if c in tracked), None)
                if hit and folder(hit) != folder(f):
                    found[(folder(f), folder(hit))].add("%s: %s" % (f, m.group(1)))
    return found


def cycle(graph):
    """One cycle of folders as a list, or None."""
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main():
    files = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], cwd=ROOT,
                                    universal_newlines=True).split()
    found = edges(files)
    graph = collections.defaultdict(set)
    for (a, b), sites in sorted(found.items()):
        graph[a].add(b)
        print("%s -> %s (%d)" % (a, b, len(sites)))
        if "-v" in sys.argv[1:]:
            for site in sorted(sites):
                print("    " + site)
    loop = cycle(graph)
    if loop:
        print("cycle: " + " -> ".join(loop))
        return 1
    print("no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
