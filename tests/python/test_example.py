"""The README's example runs and shows the main job end to end."""
import os
import shutil
import subprocess
import sys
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
        for line in ("to: recipient@example.com", "loaded subject: Hello from tarvex.email",
                     "loaded header X-Example: first script",
                     "loaded attachment: notes.txt text/plain b'attached bytes'",
                     "MAPI subject: Hello from tarvex.email | by tag: Hello from tarvex.email",
                     "MAPI recipients: [('recipient@example.com', 'TO')]",
                     "back to MailMessage: Hello from tarvex.email to ['recipient@example.com']"):
            self.assertIn(line, lines)


BUILD = os.environ.get("TARVEX_BUILD_DIR", "")


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "build.ninja")) and shutil.which("ninja"),
                     "no Ninja build tree in TARVEX_BUILD_DIR")
class ExampleBuildTest(unittest.TestCase):
    """What scripts/example.sh builds (scripts/build.sh with TARVEX_BUILD_REST=0: the targets
    shared_parts and interpreter_<tag>) holds no test-only module, wrapper fixture or native test;
    the suite's own targets hold them."""

    def commands(self, *targets):
        return subprocess.check_output(["ninja", "-C", BUILD, "-t", "commands"] + list(targets),
                                       universal_newlines=True)

    def test_the_example_builds_nothing_of_the_tests(self):
        tag = "%d%d" % sys.version_info[:2]
        example = self.commands("shared_parts", "interpreter_" + tag)
        self.assertIn("email.cpython-", example)
        for test_only in ("tests/probe/", "clr-fixtures", "_tarvex_", "tests/native/", "refclr/tests/"):
            self.assertNotIn(test_only, example)
        suite = self.commands("shared_test_parts", "interpreter_tests_" + tag)
        for test_only in ("tests/probe/probe.cpp", "clr-fixtures/noload", "clr-fixtures/noshutdown"):
            self.assertIn(test_only, suite)


if __name__ == "__main__":
    unittest.main()
