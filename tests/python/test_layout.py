"""The folders include one way only: every edge scripts/include_graph.py finds in the sources
(the build tree's generated ones too: TARVEX_BUILD_DIR names the tree, else build/) is one that
the "includes from" column of README's Layout table allows, and no folder reaches itself. The
script's own reading (angle-bracket includes, sub-folders as nodes) is held on small trees."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "include_graph.py")
# "includes from" texts that name no folder of the project
NOTHING = ("nothing of the project", "(no C++)")
ANYTHING = "anything"
OWN = "its own folders"


def node(name):
    """The include graph's node of a table folder: `python/tarvex/` -> python,
    `build/generated/ext/` -> generated/ext, `refclr/common/` -> refclr/common,
    `refclr/interop/core/` -> refclr/interop/core."""
    parts = name.strip("/").split("/")
    if parts[0] == "build":
        parts = parts[1:]
    if parts[:2] == ["refclr", "interop"]:
        return "/".join(parts[:3])
    return "/".join(parts[:2]) if parts[0] in ("refclr", "generated") else parts[0]


def allowed_includes(readme):
    """{folder: set of folders it may include (a folder allows its sub-folders), or None for any}
    from the Layout table; a row whose text says "its own folders" allows its own sub-folders."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    allowed = {}
    for row in rows:
        cells = [c.strip() for c in row.strip("|").split("|")]
        name, includes = node(cells[0].strip("`")), cells[-1]
        if includes == ANYTHING:
            allowed[name] = None
            continue
        folders = re.findall(r"`([^`]+/)`", includes)
        if not folders and includes not in NOTHING:
            raise AssertionError("README.md Layout: %s: can't read the includes %r" % (cells[0], includes))
        allowed[name] = {node(f) for f in folders} | ({name} if OWN in includes else set())
    return allowed


def rule_of(allowed, source):
    """The row a node follows: its own, else its parent folder's; None without one."""
    while source not in allowed and "/" in source:
        source = source.rsplit("/", 1)[0]
    return source if source in allowed else None


def permits(targets, target):
    return targets is None or any(target == t or target.startswith(t + "/") for t in targets)


def load_script():
    """scripts/include_graph.py as a module, so its reading of includes is tested on fixtures."""
    sys.path.insert(0, os.path.dirname(SCRIPT))
    try:
        import include_graph
    finally:
        sys.path.remove(os.path.dirname(SCRIPT))
    return include_graph


@unittest.skipUnless(os.path.exists(os.path.join(ROOT, ".git")), "not a git checkout")
class IncludeLayoutTest(unittest.TestCase):
    def test_every_edge_is_one_readme_allows_and_there_is_no_cycle(self):
        allowed = allowed_includes(os.path.join(ROOT, "README.md"))
        self.assertIn("runtime", allowed)
        generated = os.path.join(os.environ.get("TARVEX_BUILD_DIR") or os.path.join(ROOT, "build"), "generated")
        self.assertTrue(os.path.isdir(os.path.join(generated, "ext")),
                        "no generated sources in %s: build first, or name the build tree in "
                        "TARVEX_BUILD_DIR" % generated)
        proc = subprocess.run([sys.executable, SCRIPT, "--generated", generated], cwd=ROOT,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        lines = proc.stdout.splitlines()
        self.assertEqual(lines[-1], "no cycle")
        sources = set()
        for line in lines[:-1]:
            source, target = line.split(" (")[0].split(" -> ")
            sources.add(source)
            row = rule_of(allowed, source)
            self.assertIsNotNone(row, "%s: no row in README.md's Layout" % line)
            self.assertTrue(permits(allowed[row], target), "%s: README.md's Layout does not allow it" % line)
        # the generated half was walked, each side as its own folder
        self.assertLessEqual({"generated/ext", "generated/refclr"}, sources)


class IncludeGraphReadingTest(unittest.TestCase):
    """The script's reading of includes, on small trees: (files {name: text}, edges expected
    beside any others, the cycle expected or None)."""
    CASES = [
        ("angle brackets resolve against the include folders",
         {"runtime/a.h": "#include <platform.h>\n", "platform/platform.h": ""},
         {("runtime", "platform")}, None),
        ("angle brackets do not search the including file's folder",
         {"runtime/a.h": "#include <b.h>\n", "refclr/interop/x.h": "", "refclr/wrap/b.h": ""}, set(), None),
        ("a system header is no edge",
         {"runtime/a.h": "#include <vector>\n#include <string.h>\n"}, set(), None),
        ("a cycle inside refclr/",
         {"refclr/common/text.h": '#include "../interop/mail_types.h"\n',
          "refclr/interop/mail_types.h": '#include "../common/text.h"\n'},
         {("refclr/common", "refclr/interop"), ("refclr/interop", "refclr/common")},
         ["refclr/common", "refclr/interop", "refclr/common"]),
        ("the generated halves are folders of their own",
         {"generated/ext/a.cpp": '#include "mail_types.h"\n', "refclr/interop/mail_types.h": "",
          "generated/refclr/b.cpp": '#include "mail_types.h"\n'},
         {("generated/ext", "refclr/interop"), ("generated/refclr", "refclr/interop")}, None),
        ("a file at the top and one in a folder",
         {"x.h": '#include "common/u.h"\n', "common/u.h": ""}, {(".", "common")}, None),
    ]

    def test_cases(self):
        script = load_script()
        for what, texts, edges, loop in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                files = {}
                for name, text in texts.items():
                    path = os.path.join(d, name.replace("/", "_"))
                    with open(path, "w") as f:
                        f.write(text)
                    files[name] = path
                found = script.edges(files)
                self.assertEqual(set(found), edges)
                graph = {}
                for a, b in found:
                    graph.setdefault(a, set()).add(b)
                self.assertEqual(script.cycle(graph), loop)

    def test_readme_rules(self):
        allowed = allowed_includes(os.path.join(ROOT, "README.md"))
        for source, target, ok in [("refclr/interop", "refclr/common", True), ("refclr/common", "refclr/interop", False),
                                   ("refclr/wrap", "common", True), ("generated/ext", "refclr/interop", False),
                                   ("generated/refclr", "refclr/interop", True), ("runtime", "platform", False),
                                   ("tests", "refclr/interop", True)]:
            with self.subTest(source=source, target=target):
                self.assertEqual(permits(allowed[rule_of(allowed, source)], target), ok)


if __name__ == "__main__":
    unittest.main()
