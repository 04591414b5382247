"""The suite runner's time limit per test module: a module that hangs ends the
run with a failure that names the test it stopped in, instead of holding its
part for ever; and tests/run_all.py, over parts that stop (a hang that leaves
a child holding the part's output, a crash), ends without waiting for what the
part left behind, counts what ran and names the modules that never ran."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import tarvex

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "runner.py")
RUN_ALL = os.path.join(os.path.dirname(HERE), "run_all.py")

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


# The modules of a small suite run in two parts (dealt in name order, a, c, e
# to one and b, d, f to the other, as none has a measured time): c starts a
# child that keeps the part's output and sleeps, then waits for it until the
# time limit; d passes one test and then aborts the process.
FIXTURE_MODULES = {
    "test_a_fine": "def test_passes(self):\n        pass\n",
    "test_b_fine": "def test_passes(self):\n        pass\n",
    "test_c_child": ("def test_waits_for_a_child(self):\n"
                     "        import os, subprocess, sys\n"
                     "        pidfile = os.path.join(os.environ['FIXTURE_PIDS'], 'child')\n"
                     "        subprocess.Popen([sys.executable, '-c', 'import os, sys, time; '\n"
                     "                          'open(sys.argv[1], \"w\").write(str(os.getpid())); time.sleep(300)',\n"
                     "                          pidfile]).wait()\n"),
    "test_d_crashes": ("def test_1_passes(self):\n        pass\n\n"
                       "    def test_2_aborts(self):\n        import os\n        os.abort()\n"),
    "test_e_after": "def test_passes(self):\n        pass\n",
    "test_f_after": "def test_passes(self):\n        pass\n",
}


def kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def running(pid):
    """Whether `pid` runs (not ended, nor a zombie a new parent has yet to reap)
    a few seconds from now."""
    for _ in range(50):
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                    time.sleep(0.1)
                    continue
        except OSError:
            pass
        return False
    return True


class RunAllTest(unittest.TestCase):
    def make_tree(self, root):
        os.makedirs(os.path.join(root, "tests", "python"))
        os.makedirs(os.path.join(root, "build"))
        shutil.copy(RUN_ALL, os.path.join(root, "tests"))
        for name in ("runner.py", "support.py", "oracle.py"):
            shutil.copy(os.path.join(HERE, name), os.path.join(root, "tests", "python"))
        for name, body in FIXTURE_MODULES.items():
            with open(os.path.join(root, "tests", "python", name + ".py"), "w") as f:
                f.write("import unittest\n\n\nclass T(unittest.TestCase):\n    " + body)
        stage = os.path.dirname(os.path.dirname(os.path.abspath(tarvex.__file__)))
        with open(os.path.join(root, "build", "staged_interpreters.txt"), "w") as f:
            f.write("%d%d\t%s\t%s\n" % (sys.version_info[0], sys.version_info[1], sys.executable, stage))

    def start_run_all(self, limit):
        """run_all.py over the fixture suite in two parts (its own session), and
        the file the child of test_c_child writes its process id to."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        self.make_tree(root)
        pids = os.path.join(root, "pids")
        os.mkdir(pids)
        env = dict(os.environ, TARVEX_MODULE_LIMIT=str(limit), FIXTURE_PIDS=pids, TMPDIR=root,
                   PYTHONDONTWRITEBYTECODE="1", JOBS="2")
        proc = subprocess.Popen([sys.executable, os.path.join(root, "tests", "run_all.py"), "--build",
                                 os.path.join(root, "build"), "--parts", "2"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, universal_newlines=True, start_new_session=True)
        self.addCleanup(kill_group, proc.pid)
        return proc, os.path.join(pids, "child")

    def test_a_stopped_run_all_ends_its_parts(self):
        # SIGTERM to run_all.py alone, while a part's test waits for its child
        proc, pidfile = self.start_run_all(600)
        for _ in range(600):
            if os.path.exists(pidfile) and os.path.getsize(pidfile):
                break
            time.sleep(0.1)
        with open(pidfile) as f:
            child = int(f.read())
        proc.send_signal(signal.SIGTERM)
        try:
            proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("run_all.py did not end at SIGTERM")
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM)
        self.assertFalse(running(child), "the part's child outlived run_all.py")

    def test_stopped_parts_end_the_run_and_say_what_ran(self):
        start = time.time()
        proc, pidfile = self.start_run_all(5)
        try:
            out, _ = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            self.fail("run_all.py waited for the child a stopped part left behind")
        seconds = time.time() - start
        with open(pidfile) as f:
            child = int(f.read())
        if running(child):
            os.kill(child, signal.SIGKILL)
            self.fail("the child of the stopped part is still running")
        self.assertEqual(proc.returncode, 1, out)
        self.assertLess(seconds, 100, out)
        lines = out.splitlines()
        # what ran is counted: a and a's leak check, b and b's, d's first test; each
        # stopped part is one failure
        self.assertEqual(lines[-1], "5 passed, 2 failed, 0 skipped", out)
        parts = [line for line in lines if re.match(r"py\d+ part \d/2: \d+ passed", line)]
        self.assertEqual(sorted(re.sub(r" \([\d.]+s\)", "", line.split(": ", 1)[1]) for line in parts),
                         ["2 passed, 1 failed, 0 skipped; stopped in test_c_child; not run: test_e_after",
                          "3 passed, 1 failed, 0 skipped; stopped in test_d_crashes; not run: test_f_after"], out)
        never = sorted(line.split(": ", 2)[2] for line in lines if line.startswith("never ran: "))
        self.assertEqual(never, ["test_e_after", "test_f_after"], out)
        self.assertRegex(out, r'test_c_child\.py", line \d+ in test_waits_for_a_child')


if __name__ == "__main__":
    unittest.main()
