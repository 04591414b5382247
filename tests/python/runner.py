"""Runs every test module of this folder on the current interpreter and prints
the counts as one RESULT line.

After each module a leak check runs (it counts as one test): once the module's
tests and fixtures are done and gc.collect() ran, the reference managed side
must hold no more live handles than before the module, so every handle Python
was given has been given back.

Each module runs in a new empty folder of the scratch directory, as it would
run alone: files that one module's saves write are not there for another's loads.

Each module has a time limit (MODULE_LIMIT seconds, or TARVEX_MODULE_LIMIT): a
module still running then has every thread's stack written to stderr (the
test it stopped in is the frame of its test method) and the process ends with
status 1, so a hang fails its part instead of holding it for ever.

With TARVEX_PART_PROGRESS set, a JSON line is appended to that file as each
module starts ({"start": name}), after each of its tests ({"at": name,
"counts": {...}}, the module's counts so far) and as it ends ({"end": ...}), so
that tests/run_all.py can count what ran in a part that never printed its
RESULT line (it reached the time limit or crashed) and name what never ran."""
import faulthandler
import gc
import json
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)

# The slowest module (test_leaks) takes 90 to 120 s in a whole run on a loaded
# machine, and the sanitizer part that holds it (a quarter of the modules) 235
# to 390 s; a limit well above that only catches hangs.
MODULE_LIMIT = int(os.environ.get("TARVEX_MODULE_LIMIT") or 900)

# Modules that deliberately keep managed objects past their run, with the
# number of handles each may keep: none do.
KEEPS_HANDLES = {}


def live_handles():
    from support import reference
    gc.collect()
    gc.collect()
    return reference().counter("live")


class LeakCheck(unittest.TestCase):
    """The handle balance of one test module; the count before the module is
    the one measured at the end of the previous check."""
    baseline = None

    def __init__(self, module):
        unittest.TestCase.__init__(self, "test_module_gives_every_handle_back")
        self.module = module

    def id(self):
        return "%s.leak_check" % self.module

    def __str__(self):
        return "leak check of %s" % self.module

    def test_module_gives_every_handle_back(self):
        before = LeakCheck.baseline
        now = live_handles()
        LeakCheck.baseline = now
        if before is None:
            self.skipTest("no count before the module")
        grown = now - before - KEEPS_HANDLES.get(self.module, 0)
        if grown > 0:
            self.fail("%s left %d live handle(s) behind (live %d before the module, %d after)"
                      % (self.module, grown, before, now))


def cases(entries):
    # A failing subtest counts once, as its test method.
    return {getattr(test, "test_case", test).id() for test, _ in entries}


PROGRESS = os.environ.get("TARVEX_PART_PROGRESS")
PROGRESS_FILE = open(PROGRESS, "a", buffering=1) if PROGRESS else None


def progress(record):
    if PROGRESS_FILE:
        PROGRESS_FILE.write(json.dumps(record) + "\n")


def counts_since(result, mark):
    """The counts of what `result` took in since `mark` (mark_of)."""
    failed = cases(result.failures[mark[1]:])
    return {"run": result.testsRun - mark[0], "failed": len(failed),
            "errors": len(cases(result.errors[mark[2]:]) - failed), "skipped": len(result.skipped) - mark[3]}


def mark_of(result):
    return result.testsRun, len(result.failures), len(result.errors), len(result.skipped)


class ProgressResult(unittest.TextTestResult):
    """Writes the running module's counts to the progress file after each test."""
    module = None  # (name, mark) of the module running

    def stopTest(self, test):
        unittest.TextTestResult.stopTest(self, test)
        if ProgressResult.module:
            name, mark = ProgressResult.module
            progress({"at": name, "counts": counts_since(self, mark)})


class Reported(unittest.TestSuite):
    """One module's tests, whose start, progress and end go to the progress file."""

    def __init__(self, module, tests=()):
        unittest.TestSuite.__init__(self, tests)
        self.module = module

    def run(self, result, debug=False):
        progress({"start": self.module})
        mark = mark_of(result)
        ProgressResult.module = self.module, mark
        try:
            return self.run_here(result, debug)
        finally:
            ProgressResult.module = None
            progress({"end": self.module, "counts": counts_since(result, mark)})

    def run_here(self, result, debug):
        return unittest.TestSuite.run(self, result, debug)


def first_name(test, name_of):
    """name_of(t) of the first test t of a suite (nested suites walked) that gives one."""
    if isinstance(test, unittest.TestSuite):
        for item in test:
            name = first_name(item, name_of)
            if name:
                return name
        return None
    return name_of(test)


def module_of(test):
    return first_name(test, lambda t: type(t).__module__)


class FreshFolder(Reported):
    """One module's tests (and its leak check), run in a new empty folder of
    the scratch directory, so a module that needs a file another module
    happened to leave behind fails here as it would run alone."""

    def __init__(self, name, tests=()):
        Reported.__init__(self, name.split("-", 1)[1], tests)
        self.name = name

    def run_here(self, result, debug):
        folder = os.path.join(SCRATCH, self.name)
        os.mkdir(folder)
        use_scratch_dir(folder)  # tests that go back to the scratch directory go here
        os.chdir(folder)
        sys.stdout.flush()  # what the module printed is out before a timeout ends the process
        faulthandler.dump_traceback_later(MODULE_LIMIT, exit=True, file=sys.stderr)
        try:
            return unittest.TestSuite.run(self, result, debug)
        finally:
            faulthandler.cancel_dump_traceback_later()
            use_scratch_dir(SCRATCH)
            os.chdir(SCRATCH)


def failed_import(test):
    """The name of the module a loader's stand-in test failed to import."""
    return first_name(test, lambda t: getattr(t, "_testMethodName", None))


def per_module(suite, leak_checks):
    out = unittest.TestSuite()
    for number, module_suite in enumerate(suite):
        name = module_of(module_suite)
        if not name or name == "unittest.loader":  # a module that failed to import ran nothing
            failed = failed_import(module_suite)
            out.addTest(Reported(failed, [module_suite]) if failed else module_suite)
            continue
        tests = [module_suite]
        if leak_checks:
            tests.append(LeakCheck(name))
        out.addTest(FreshFolder("%03d-%s" % (number, name), tests))
    return out


suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)
# Files that save calls name are written for real: keep them out of the tree.
from support import scratch_dir, use_scratch_dir  # noqa: E402
SCRATCH = scratch_dir()
os.chdir(SCRATCH)
try:
    LeakCheck.baseline = live_handles()
except Exception as e:  # the import itself failed: the modules' own tests report it
    print("leak checks off: %s: %s" % (type(e).__name__, e))
    suite = per_module(suite, False)
else:
    suite = per_module(suite, True)
result = unittest.TextTestRunner(stream=sys.stdout, verbosity=1, resultclass=ProgressResult).run(suite)
failed = cases(result.failures)
errors = cases(result.errors) - failed
print("RESULT " + json.dumps({"run": result.testsRun, "failed": len(failed),
                              "errors": len(errors), "skipped": len(result.skipped)}))
sys.exit(0 if result.wasSuccessful() else 1)
