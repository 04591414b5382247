"""A test module run on its own, without the runner, from the checkout (its root or the tests'
folder) writes nothing there: support moves it to the scratch folder on import, and the folders
it was given relative to where it started (its import path, TARVEX_BUILD_DIR) still name them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tarvex

import support

HERE = os.path.dirname(os.path.abspath(__file__))
STAGE = os.path.dirname(os.path.dirname(os.path.abspath(tarvex.__file__)))
# a module whose test writes a file by a relative name, as the save sweeps do
FIXTURE = """import os
import unittest

import support


class T(unittest.TestCase):
    def test_a_save_by_a_relative_name(self):
        with open("file.bin", "wb") as f:
            f.write(b"saved")
        self.assertTrue(os.path.isabs(support.BUILD_DIR) and os.path.isdir(support.BUILD_DIR))
        self.assertEqual(os.environ["TARVEX_BUILD_DIR"], support.BUILD_DIR)
"""


class RunAloneTest(unittest.TestCase):
    def test_a_module_run_alone_from_the_checkout_writes_nothing_there(self):
        root = tempfile.mkdtemp(dir=support.scratch_dir())
        self.addCleanup(shutil.rmtree, root, True)
        tests = os.path.join(root, "tests", "python")
        os.makedirs(tests)
        os.makedirs(os.path.join(root, "build"))
        shutil.copy(os.path.join(HERE, "support.py"), tests)
        with open(os.path.join(tests, "test_fixture_saves.py"), "w") as f:
            f.write(FIXTURE)
        before = sorted(os.listdir(tests))
        for cwd, path, build in ((root, "tests/python", "build"), (tests, ".", "../../build")):
            with self.subTest(cwd=os.path.relpath(cwd, root)):
                env = support.child_env(PYTHONPATH=os.pathsep.join([STAGE, path]), TARVEX_BUILD_DIR=build,
                                        PYTHONDONTWRITEBYTECODE="1")
                proc = subprocess.run([sys.executable, "-m", "unittest", "test_fixture_saves"], cwd=cwd, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                                      timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                self.assertEqual(sorted(os.listdir(root)), ["build", "tests"])
                self.assertEqual(sorted(os.listdir(tests)), before)
                self.assertEqual(os.listdir(os.path.join(root, "build")), [])


if __name__ == "__main__":
    unittest.main()
