#!/usr/bin/env python3
"""Prints the folder edges of the sources' #include lines and fails on a cycle.

Each include is resolved as the compiler does here: a quoted one in the including file's folder
first, then (quoted or in angle brackets) in the include folders the CMake files give (the root,
common/, host/, runtime/, platform/, refclr/interop/, and the build tree's generated/ext/ and
generated/tags/). The sources are the tracked ones and, with --generated DIR (a build tree's
generated/ folder), the generated ones, under the folder `generated`. A node is a top folder, but
for those of NESTED, whose sub-folders are nodes of their own (refclr/common, generated/ext, ...),
and for those of DEEPER, whose sub-folders are nodes again (refclr/interop/core, ...), so that a
cycle between them shows. Includes of system headers, and of generated headers when no build tree is
given, resolve to no source and are left out. tests/ and bench/ sit above everything and are not
walked.
Usage: scripts/include_graph.py [-v] [--generated BUILD/generated]
       (-v also lists every include behind each edge)
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH = ["", "common", "host", "runtime", "platform", "refclr/interop", "generated/ext", "generated/tags"]
SKIP = ("tests", "bench")
NESTED = ("refclr", "generated")
DEEPER = ("refclr/interop",)
INCLUDE = re.compile(r'\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')


def folder(path):
    parts = path.split("/")
    if len(parts) > 3 and "/".join(parts[:2]) in DEEPER:
        return "/".join(parts[:3])
    if len(parts) > 2 and parts[0] in NESTED:
        return parts[0] + "/" + parts[1]
    return parts[0] if len(parts) > 1 else "."


def edges(files):
    """{(folder, folder): {"file: include"}} over files, a {name: path on disk} map whose names
    are relative to the root (generated ones under generated/)."""
    found = collections.defaultdict(set)
    for f, path in files.items():
        if folder(f) in SKIP:
            continue
        with open(path, errors="replace") as source:
            for line in source:
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1) or m.group(2)
                candidates = [os.path.join(os.path.dirname(f), name)] if m.group(1) else []
                candidates += [os.path.join(d, name) for d in SEARCH]
                hit = next((c for c in map(os.path.normpath, candidates) if c in files), None)
                if hit and folder(hit) != folder(f):
                    found[(folder(f), folder(hit))].add("%s: %s" % (f, name))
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


def sources(generated):
    names = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], cwd=ROOT,
                                    universal_newlines=True).split()
    files = {n: os.path.join(ROOT, n) for n in names}
    if generated:
        for top, _, found in os.walk(generated):
            for n in found:
                if n.endswith((".cpp", ".h")):
                    path = os.path.join(top, n)
                    files["generated/" + os.path.relpath(path, generated)] = path
    return files


def main(argv):
    generated = None
    if "--generated" in argv:
        generated = argv[argv.index("--generated") + 1]
        if not os.path.isdir(generated):
            print("no folder %s" % generated)
            return 2
    found = edges(sources(generated))
    graph = collections.defaultdict(set)
    for (a, b), sites in sorted(found.items()):
        graph[a].add(b)
        print("%s -> %s (%d)" % (a, b, len(sites)))
        if "-v" in argv:
            for site in sorted(sites):
                print("    " + site)
    loop = cycle(graph)
    if loop:
        print("cycle: " + " -> ".join(loop))
        return 1
    print("no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
