"""The folders include one way only: the edges scripts/include_graph.py finds in the
tracked sources are the ones README's Layout allows, and no folder reaches itself."""
import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "include_graph.py")

# What each folder may include besides itself.
ALLOWED = {
    "common": set(),
    "platform": set(),
    "host": {"common", "platform"},
    "runtime": {"common", "host", "platform"},
    "refclr": {"common"},
}


@unittest.skipUnless(os.path.isdir(os.path.join(ROOT, ".git")) or
                     os.path.isfile(os.path.join(ROOT, ".git")), "not a git checkout")
class IncludeLayoutTest(unittest.TestCase):
    def test_every_edge_is_allowed_and_there_is_no_cycle(self):
        proc = subprocess.run([sys.executable, SCRIPT], cwd=ROOT, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, universal_newlines=True)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        lines = proc.stdout.splitlines()
        self.assertEqual(lines[-1], "no cycle")
        for line in lines[:-1]:
            edge = line.split(" (")[0]
            source, target = edge.split(" -> ")
            self.assertIn(source, ALLOWED, line)
            self.assertIn(target, ALLOWED[source], line)


if __name__ == "__main__":
    unittest.main()
