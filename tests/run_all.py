"""Runs the whole suite: the Python tests on every staged interpreter (in
parallel, at most JOBS at once, default one per processor) and the native
tests, printing each suite as it starts and ends, then one summary line.

  run_all.py --build BUILD [--follow DIR] [--parts N]

--follow DIR: the build is still going (scripts/test.sh starts it beside this
runner). scripts/build.sh touches DIR/configured once the tree is configured,
DIR/py<tag> once an interpreter is built, DIR/done at its end and DIR/failed
when it fails: each suite starts as soon as its interpreter is built, the
native tests once everything is, and a suite whose interpreter was never
built counts as failed.

--parts N: each interpreter's suite is split into N processes by test module
(modules dealt out by size), run side by side; each part reports on its own."""
import argparse
import json
import os
import re
import subprocess
import sys
import time
import threading
from concurrent.futures import ThreadPoolExecutor, as_completed

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_TESTS = os.path.join(HERE, "python")
RUNNER = os.path.join(PYTHON_TESTS, "runner.py")
_PRINT_LOCK = threading.Lock()

# One part of a suite: runner.py as it is, with discovery kept to the modules
# named on the command line (a module that fails to import is kept as its own
# failed test, named after the module).
PART = r"""
import os, runpy, sys, unittest
runner, keep = sys.argv[1], set(sys.argv[2:])
def module_name(test):
    if isinstance(test, unittest.TestSuite):
        for item in test:
            name = module_name(item)
            if name:
                return name
        return None
    if type(test).__module__ == "unittest.loader":
        return test._testMethodName
    return type(test).__module__
discover = unittest.TestLoader.discover
def discover_part(self, *args, **kwargs):
    return unittest.TestSuite(t for t in discover(self, *args, **kwargs) if module_name(t) in keep)
unittest.TestLoader.discover = discover_part
sys.argv = [runner]
sys.path[0] = os.path.dirname(runner)
runpy.run_path(runner, run_name="__main__")
"""


def say(text):
    # Suites end in other threads: one line at a time, out at once.
    with _PRINT_LOCK:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def suite_jobs(count):
    value = os.environ.get("JOBS", "")
    jobs = int(value) if value.isdigit() and int(value) > 0 else (os.cpu_count() or 1)
    return max(1, min(count, jobs))


def split_modules(parts):
    """The test modules dealt into `parts` lists of about equal size in bytes
    (the largest first, each to the lightest list), each list sorted."""
    names = sorted(n[:-3] for n in os.listdir(PYTHON_TESTS)
                   if n.startswith("test_") and n.endswith(".py"))
    sizes = {n: os.path.getsize(os.path.join(PYTHON_TESTS, n + ".py")) for n in names}
    lists = [[] for _ in range(max(1, min(parts, len(names))))]
    weight = [0] * len(lists)
    for name in sorted(names, key=lambda n: (-sizes[n], n)):
        i = weight.index(min(weight))
        lists[i].append(name)
        weight[i] += sizes[name]
    return [sorted(names) for names in lists]


class Follow:
    """The markers scripts/build.sh leaves as it goes (none: all is built)."""

    def __init__(self, folder):
        self.folder = folder

    def wait(self, marker):
        """True once `marker` is there, False once the build failed without it."""
        if self.folder is None:
            return True
        while True:
            if os.path.exists(os.path.join(self.folder, marker)):
                return True
            if os.path.exists(os.path.join(self.folder, "failed")):
                return False
            time.sleep(0.5)


def run_python(tag, py, stage, follow, label, modules):
    if not follow.wait("py" + tag):
        say("%s: not built" % label)
        return label, {"run": 0, "failed": 1, "skipped": 0}, "", 0.0
    env = dict(os.environ)
    env["PYTHONPATH"] = stage
    env["TARVEX_BUILD_DIR"] = ARGS.build
    for name in ("NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
                 "COREHOST_TRACE"):
        env.pop(name, None)
    command = [py, RUNNER] if modules is None else [py, "-c", PART, RUNNER] + modules
    start = time.time()
    say("%s: suite started (%s)" % (label, py))
    proc = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    out = proc.stdout
    m = re.search(r"^RESULT (\{.*\})$", out, re.M)
    counts = json.loads(m.group(1)) if m else {"run": 0, "failed": 1, "skipped": 0}
    if not m or counts["failed"] or proc.returncode:
        counts["failed"] = max(counts["failed"], 1)
    return label, counts, out, time.time() - start


def run_native(build, follow):
    if not follow.wait("done"):
        return 0, 1, "the build failed"
    passed = failed = 0
    logs = []
    bindir = os.path.join(build, "tests", "native")
    for name in ("host_tests",):
        exe = os.path.join(bindir, name)
        if not os.path.exists(exe):
            continue
        proc = subprocess.run([exe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True)
        m = re.search(r"\[  PASSED  \] (\d+) test", proc.stdout)
        f = re.search(r"\[  FAILED  \] (\d+) test", proc.stdout)
        passed += int(m.group(1)) if m else 0
        failed += int(f.group(1)) if f else (0 if proc.returncode == 0 else 1)
        logs.append(proc.stdout)
    # The reference managed side's own tests run through ctest.
    proc = subprocess.run(["ctest", "--test-dir", build, "-R", "^refclr", "--output-on-failure"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    m = re.search(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", proc.stdout)
    if m:
        passed += int(m.group(3)) - int(m.group(2))
        failed += int(m.group(2))
        if int(m.group(2)):
            logs.append(proc.stdout)
    return passed, failed, "\n".join(logs)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--follow", help="the build's marker folder (the build is still going)")
    parser.add_argument("--parts", type=int, default=1, help="processes per interpreter's suite")
    ARGS = parser.parse_args()
    # The runner works in a scratch directory, so a relative build path would
    # no longer name the build there.
    ARGS.build = os.path.abspath(ARGS.build)
    follow = Follow(ARGS.follow and os.path.abspath(ARGS.follow))
    if not follow.wait("configured"):
        say("suites: the build failed before it was configured")
        print("0 passed, 1 failed, 0 skipped")
        return 1
    staged = []
    with open(os.path.join(ARGS.build, "staged_interpreters.txt")) as f:
        for line in f:
            if line.strip():
                tag, py, stage = line.split()
                staged.append((tag, py, stage))
    parts = split_modules(ARGS.parts) if ARGS.parts > 1 else [None]
    tasks = []
    for tag, py, stage in staged:
        for number, modules in enumerate(parts, 1):
            label = "py%s" % tag if modules is None else "py%s part %d/%d" % (tag, number, len(parts))
            tasks.append((tag, py, stage, follow, label, modules))
    total_passed = total_failed = total_skipped = 0
    jobs = suite_jobs(len(tasks))
    say("suites: %d interpreter(s)%s, %d at a time%s"
        % (len(staged), "" if len(parts) == 1 else " in %d parts each" % len(parts), jobs,
           ", each as soon as it is built" if ARGS.follow else ""))
    # The native tests run beside the suites, in a worker of their own.
    with ThreadPoolExecutor(max_workers=jobs + 1) as pool:
        native = pool.submit(run_native, ARGS.build, follow)
        futures = [pool.submit(run_python, *t) for t in tasks]
        for future in as_completed(futures):
            label, counts, out, seconds = future.result()
            passed = counts["run"] - counts["failed"] - counts.get("errors", 0) - counts["skipped"]
            bad = counts["failed"] + counts.get("errors", 0)
            say("%s: %d passed, %d failed, %d skipped (%.1fs)%s"
                % (label, passed, bad, counts["skipped"], seconds, "\n" + out if bad else ""))
            total_passed += passed
            total_failed += bad
            total_skipped += counts["skipped"]
        passed, failed, log = native.result()
    say("native: %d passed, %d failed%s" % (passed, failed, "\n" + log if failed else ""))
    total_passed += passed
    total_failed += failed
    print("%d passed, %d failed, %d skipped" % (total_passed, total_failed, total_skipped))
    return 1 if total_failed or total_passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
