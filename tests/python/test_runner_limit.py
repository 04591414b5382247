"""The suite runner's time limit per test module: a module that hangs ends the
run with a failure that names the test it stopped in, instead of holding its
part for ever."""
import os
import subprocess
import sys
import tempfile
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runner.py")

HANGS = """
import time, unittest

class Hangs(unittest.TestCase):
    def test_that_returns(self):
        pass

    def test_that_never_returns(self):
        while True:
            time.sleep(1)
"""

# The runner as it runs, with discovery kept to the one module given.
CHILD = r"""
import os, runpy, sys, unittest
runner, folder = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing left in the folder
sys.path.insert(0, folder)
import test_hangs_here
unittest.TestLoader.discover = lambda self, *a, **k: unittest.TestSuite(
    [unittest.defaultTestLoader.loadTestsFromModule(test_hangs_here)])
sys.argv = [runner]
sys.path.insert(0, os.path.dirname(runner))
runpy.run_path(runner, run_name="__main__")
"""


class ModuleLimitTest(unittest.TestCase):
    def test_a_hanging_module_fails_its_run_and_names_its_test(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, folder)
        path = os.path.join(folder, "test_hangs_here.py")
        with open(path, "w") as f:
            f.write(HANGS)
        self.addCleanup(os.unlink, path)
        env = dict(os.environ, TARVEX_MODULE_LIMIT="3")
        proc = subprocess.Popen([sys.executable, "-c", CHILD, RUNNER, folder], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, universal_newlines=True)
        try:
            out, err = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("the runner did not stop the module")
        self.assertEqual(proc.returncode, 1, err)
        self.assertNotIn("RESULT", out)
        self.assertIn("Timeout (0:00:03)!", err)
        self.assertRegex(err, r'test_hangs_here\.py", line \d+ in test_that_never_returns')


if __name__ == "__main__":
    unittest.main()
