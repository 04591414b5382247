"""Runs every test module of this folder on the current interpreter and prints
the counts as one RESULT line."""
import json
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)
result = unittest.TextTestRunner(stream=sys.stdout, verbosity=1).run(suite)


def cases(entries):
    # A failing subtest counts once, as its test method.
    return {getattr(test, "test_case", test).id() for test, _ in entries}


failed = cases(result.failures)
errors = cases(result.errors) - failed
print("RESULT " + json.dumps({"run": result.testsRun, "failed": len(failed),
                              "errors": len(errors), "skipped": len(result.skipped)}))
sys.exit(0 if result.wasSuccessful() else 1)
