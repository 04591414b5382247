"""The folders include one way only: every edge scripts/include_graph.py finds in the sources
(the build tree's generated ones too, when TARVEX_BUILD_DIR names a built tree) is one that the
"includes from" column of README's Layout table allows, and no folder reaches itself."""
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "include_graph.py")
# "includes from" texts that name no folder of the project
NOTHING = ("nothing of the project", "(no C++)")
ANYTHING = "anything"


def top(name):
    """The include graph's node of a table folder: `python/tarvex/` -> python,
    `build/generated/` -> generated."""
    parts = name.strip("/").split("/")
    return parts[1] if parts[0] == "build" else parts[0]


def allowed_includes(readme):
    """{folder: set of folders it may include, or None for any} from the Layout table."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    allowed = {}
    for row in rows:
        cells = [c.strip() for c in row.strip("|").split("|")]
        name, includes = top(cells[0].strip("`")), cells[-1]
        if includes == ANYTHING:
            allowed[name] = None
            continue
        folders = re.findall(r"`([^`]+/)`", includes)
        if not folders and includes not in NOTHING:
            raise AssertionError("README.md Layout: %s: can't read the includes %r" % (cells[0], includes))
        allowed[name] = {top(f) for f in folders}
    return allowed


@unittest.skipUnless(os.path.exists(os.path.join(ROOT, ".git")), "not a git checkout")
class IncludeLayoutTest(unittest.TestCase):
    def test_every_edge_is_one_readme_allows_and_there_is_no_cycle(self):
        allowed = allowed_includes(os.path.join(ROOT, "README.md"))
        self.assertIn("runtime", allowed)
        command = [sys.executable, SCRIPT]
        generated = os.path.join(os.environ.get("TARVEX_BUILD_DIR", ""), "generated")
        if os.environ.get("TARVEX_BUILD_DIR") and os.path.isdir(os.path.join(generated, "ext")):
            command += ["--generated", generated]
        proc = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, universal_newlines=True)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        lines = proc.stdout.splitlines()
        self.assertEqual(lines[-1], "no cycle")
        for line in lines[:-1]:
            source, target = line.split(" (")[0].split(" -> ")
            self.assertIn(source, allowed, "%s: no row in README.md's Layout" % line)
            if allowed[source] is not None:
                self.assertIn(target, allowed[source], "%s: README.md's Layout does not allow it" % line)


if __name__ == "__main__":
    unittest.main()
