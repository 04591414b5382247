"""The README's example runs and shows the main job end to end."""
import os
import unittest

from support import run_python

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "example.py")


class ExampleTest(unittest.TestCase):
    def test_example_runs(self):
        with open(EXAMPLE) as f:
            code = f.read()
        rc, out, err = run_python(code)
        self.assertEqual(rc, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "tarvex.email 25.7.0.0")
        self.assertIn("loaded subject: Hello from tarvex.email", lines)


if __name__ == "__main__":
    unittest.main()
