"""Runs the whole suite: the Python tests on every staged interpreter (in
parallel, at most JOBS at once, default one per processor) and the native
tests, printing each suite as it starts and ends, then one summary line.

  run_all.py --build BUILD [--follow DIR] [--parts N] [--record-times FILE]

--follow DIR: the build is still going (scripts/test.sh starts it beside this
runner). scripts/build.sh touches DIR/configured once the tree is configured,
DIR/py<tag> once an interpreter is built, DIR/done at its end and DIR/failed
when it fails: each suite starts as soon as its interpreter is built, the
native tests once everything is, and a suite whose interpreter was never
built counts as failed.

--parts N: each interpreter's suite is split into N processes by test module,
run side by side; each part reports on its own. The modules are dealt by their
measured time (MODULE_TIMES, tests/module_times.json), the longest first, each
to the part with the least time so far; a module not in the table counts as
the table's median. A test the table names by its id (module.Class.method: one
that took 2 s or more) is dealt on its own, apart from the rest of its module,
so that one long module does not set the length of a part.

--record-times FILE (with --parts): each part measures the seconds of each of
its modules (fixtures and leak check included) and of each test of 2 s or
more; FILE gets them, the mean over the interpreters run, as the table --parts
reads, and under "by interpreter" each interpreter's own time of a module or
test that is 2 s or more off the mean (the tests that run on one interpreter
alone), which that interpreter's parts are dealt by (write
tests/module_times.json from a run of the plain build to refresh it; the
sanitizer build's parts are dealt by the mean).

Each part runs in a process group of its own, its output going to a file: once
the part's process has ended (its time limit, a crash or its end), whatever is
left of the group (a child a test started and never waited for) is killed, and
nothing left behind can hold the run. A part that ended without its RESULT line
is counted from the progress its runner wrote (what ran, the module it stopped
in) and names the modules that never ran."""
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import threading
from concurrent.futures import ThreadPoolExecutor, as_completed

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_TESTS = os.path.join(HERE, "python")
RUNNER = os.path.join(PYTHON_TESTS, "runner.py")
MODULE_TIMES = os.path.join(HERE, "module_times.json")
_PRINT_LOCK = threading.Lock()

# One part of a suite: runner.py as it is, with discovery kept to what the
# command line names: whole modules (a module that fails to import is kept as its
# own failed test, named after the module) and single tests by id; the tests
# named after "--apart" run in other parts, so a whole module here leaves them
# out. With TARVEX_MODULE_TIMES set, the time of each module's folder suite
# (runner.py's FreshFolder: the module's tests here, its fixtures and its leak
# check) and of each test of 2 s or more is written there as JSON at exit.
PART = r"""
import atexit, json, os, runpy, sys, time, unittest
runner, args = sys.argv[1], sys.argv[2:]
cut = args.index("--apart") if "--apart" in args else len(args)
keep, apart = set(args[:cut]), set(args[cut + 1:])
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
def kept(test):
    if isinstance(test, unittest.TestSuite):
        out = unittest.TestSuite(t for t in (kept(t) for t in test) if t is not None)
        return out if out.countTestCases() else None
    name = test.id()
    return test if name in keep or (module_name(test) in keep and name not in apart) else None
def discover_part(self, *args, **kwargs):
    return kept(discover(self, *args, **kwargs)) or unittest.TestSuite()
unittest.TestLoader.discover = discover_part
times_out = os.environ.get("TARVEX_MODULE_TIMES")
if times_out:
    spent = {}
    suite_run = unittest.TestSuite.run
    def timed_run(self, result, debug=False):
        if type(self).__name__ != "FreshFolder":
            return suite_run(self, result, debug)
        start = time.perf_counter()
        try:
            return suite_run(self, result, debug)
        finally:
            spent[self.name.split("-", 1)[1]] = time.perf_counter() - start
    unittest.TestSuite.run = timed_run
    case_run = unittest.TestCase.run
    def timed_case(self, result=None):
        start = time.perf_counter()
        try:
            return case_run(self, result)
        finally:
            seconds = time.perf_counter() - start
            if seconds >= 2 and self.id().count(".") >= 2:
                spent[self.id()] = seconds
    unittest.TestCase.run = timed_case
    def write_times():
        with open(times_out, "w") as f:
            json.dump(spent, f)
    atexit.register(write_times)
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


BY_INTERPRETER = "by interpreter"


def module_times(tag=None):
    """The committed table of seconds per test module ({} when there is none),
    with interpreter `tag`'s own times where the table has them."""
    try:
        with open(MODULE_TIMES) as f:
            table = json.load(f)
        own = table.pop(BY_INTERPRETER, {}).get(tag, {}) if tag else {}
        table.pop(BY_INTERPRETER, None)
        table.update(own)
        return {k: float(v) for k, v in table.items()}
    except (OSError, ValueError, AttributeError, TypeError):
        return {}


def split_modules(parts, times):
    """The test modules, and the tests the table names by id, dealt into
    `parts` lists of about equal time: the longest first, each to the list with
    the least time so far. A module the table does not have counts as its
    median; a module's cost is its time less that of its tests dealt apart.
    The lists come longest first, each sorted and followed by "--apart" and the
    ids dealt apart (for the part's runner to leave them out of whole modules)."""
    names = test_modules()
    modules = {k: v for k, v in times.items() if "." not in k}
    default = statistics.median(modules.values()) if modules else 1.0
    apart = sorted(k for k in times if k.count(".") >= 2 and k.split(".", 1)[0] in names)
    cost = {n: times.get(n, default) for n in names}
    for test in apart:
        module = test.split(".", 1)[0]
        cost[module] -= times[test]
        cost[test] = times[test]
    for n in names:
        cost[n] = max(cost[n], 0.1)
    units = names + apart
    lists = [[] for _ in range(max(1, min(parts, len(units))))]
    weight = [0.0] * len(lists)
    for unit in sorted(units, key=lambda u: (-cost[u], u)):
        i = weight.index(min(weight))
        lists[i].append(unit)
        weight[i] += cost[unit]
    order = sorted(range(len(lists)), key=lambda i: -weight[i])
    return [sorted(lists[i]) + ["--apart"] + apart for i in order]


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


def test_modules():
    return sorted(n[:-3] for n in os.listdir(PYTHON_TESTS) if n.startswith("test_") and n.endswith(".py"))


# The parts running (each its process group's id): killed with their groups when
# this runner is stopped by a signal (SIGINT, SIGTERM, SIGHUP), since no signal
# sent to the runner's own group reaches them.
_RUNNING = set()
_RUNNING_LOCK = threading.Lock()


def kill_running_parts():
    with _RUNNING_LOCK:
        for pid in _RUNNING:
            try:
                os.killpg(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def end_group(proc):
    """Waits for the part's process, then kills what is left of its group: the
    process is kept unreaped (a zombie) meanwhile, so its id cannot be taken by
    another group before the kill."""
    try:
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    except (AttributeError, ChildProcessError, OSError):
        pass
    with _RUNNING_LOCK:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        _RUNNING.discard(proc.pid)
    return proc.wait()


def read_progress(path):
    """The modules a part started, in order, the last counts of each and the
    names of those it ended (runner.py writes the file)."""
    started, counts, ended = [], {}, set()
    try:
        with open(path) as f:
            for line in f:
                try:
                    record = json.loads(line)
                except ValueError:
                    continue  # a line cut by the process's end
                if "start" in record:
                    started.append(record["start"])
                for key in ("at", "end"):
                    if key in record:
                        counts[record[key]] = record["counts"]
                if "end" in record:
                    ended.add(record["end"])
    except OSError:
        pass
    return started, counts, ended


def counted_from_progress(progress, expected):
    """The counts of a part that printed no RESULT line (with one failed test
    more: the part itself), and a note naming the module it stopped in and those of
    `expected` that never started."""
    started, module_counts, ended = read_progress(progress)
    counts = {"run": 1, "failed": 1, "errors": 0, "skipped": 0}  # the part's own failure
    for each in module_counts.values():
        for key in counts:
            counts[key] += each.get(key, 0)
    stopped = [m for m in started if m not in ended]
    never = [m for m in expected if m not in started]
    note = "; stopped in %s" % ", ".join(stopped) if stopped else "; ended between modules"
    if never:
        note += "; not run: " + ", ".join(never)
    return counts, note, never


def run_python(tag, py, stage, follow, label, modules, times_out):
    if not follow.wait("py" + tag):
        say("%s: not built" % label)
        return label, {"run": 0, "failed": 1, "skipped": 0}, "", 0.0, "", []
    env = dict(os.environ)
    env["PYTHONPATH"] = stage
    env["TARVEX_BUILD_DIR"] = ARGS.build
    for name in ("NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
                 "COREHOST_TRACE", "TARVEX_MODULE_TIMES"):
        env.pop(name, None)
    if times_out:
        env["TARVEX_MODULE_TIMES"] = times_out
    command = [py, RUNNER] if modules is None else [py, "-c", PART, RUNNER] + modules
    expected = test_modules() if modules is None else []
    if modules is not None:
        for unit in modules[:modules.index("--apart")]:
            if unit.split(".", 1)[0] not in expected:
                expected.append(unit.split(".", 1)[0])
    start = time.time()
    say("%s: suite started (%s)" % (label, py))
    with tempfile.TemporaryDirectory(prefix="tarvex-part-") as scratch:
        env["TARVEX_PART_PROGRESS"] = os.path.join(scratch, "progress")
        with open(os.path.join(scratch, "output"), "w+") as output:
            with _RUNNING_LOCK:
                proc = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT,
                                        universal_newlines=True, start_new_session=True)
                _RUNNING.add(proc.pid)
            returncode = end_group(proc)
            output.seek(0)
            out = output.read()
        m = re.search(r"^RESULT (\{.*\})$", out, re.M)
        note, never = "", []
        if m:
            counts = json.loads(m.group(1))
        else:
            counts, note, never = counted_from_progress(env["TARVEX_PART_PROGRESS"], expected)
    if not m or counts["failed"] or returncode:
        counts["failed"] = max(counts["failed"], 1)
    return label, counts, out, time.time() - start, note, never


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


def record_times(folder, out):
    """The seconds of each module (summed over the parts of one interpreter: a
    module whose tests were dealt apart ran in several) and of each long test,
    the mean over the interpreters, and each interpreter's own where it is 2 s
    or more off the mean, from the parts' files in `folder` (named
    <tag>-<part>.json), written to `out`."""
    per_tag = {}
    for name in os.listdir(folder):
        tag = name.split("-", 1)[0]
        with open(os.path.join(folder, name)) as f:
            for key, seconds in json.load(f).items():
                sums = per_tag.setdefault(tag, {})
                sums[key] = sums.get(key, 0.0) + seconds
    # a test an interpreter skipped, or ran in under 2 s, is not in its file: 0 s there, so that
    # one run on a single interpreter counts at its mean, as a module run there alone does
    keys = sorted({k for sums in per_tag.values() for k in sums})
    table = {k: round(sum(sums.get(k, 0.0) for sums in per_tag.values()) / len(per_tag), 2) for k in keys}
    own = {}
    for tag, sums in sorted(per_tag.items()):
        off = {k: round(sums.get(k, 0.0), 2) for k in keys if abs(sums.get(k, 0.0) - table[k]) >= 2.0}
        if off:
            own[tag] = off
    if own:
        table[BY_INTERPRETER] = own
    with open(out, "w") as f:
        json.dump(table, f, indent=0, sort_keys=True)
        f.write("\n")
    modules = {k: v for k, v in table.items() if k != BY_INTERPRETER and "." not in k}
    say("times: %d modules, %.0f s in all, written to %s" % (len(modules), sum(modules.values()), out))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--follow", help="the build's marker folder (the build is still going)")
    parser.add_argument("--parts", type=int, default=1, help="processes per interpreter's suite")
    parser.add_argument("--record-times", help="write the measured seconds per module here (with --parts)")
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
                tag, py, stage = line.rstrip("\n").split("\t")
                staged.append((tag, py, stage))
    if ARGS.record_times and ARGS.parts < 2:
        parser.error("--record-times needs --parts 2 or more")
    # The sanitizer build's times are not the table's: its parts are dealt by the mean.
    sanitized = "ASAN_OPTIONS" in os.environ
    parts_of = {tag: split_modules(ARGS.parts, module_times(None if sanitized else tag))
                if ARGS.parts > 1 else [None] for tag, _, _ in staged}
    times_dir = tempfile.mkdtemp(prefix="tarvex-times-") if ARGS.record_times else None
    tasks = []
    for tag, py, stage in staged:
        parts = parts_of[tag]
        for number, modules in enumerate(parts, 1):
            label = "py%s" % tag if modules is None else "py%s part %d/%d" % (tag, number, len(parts))
            times_out = os.path.join(times_dir, "%s-%d.json" % (tag, number)) if times_dir else None
            tasks.append((tag, py, stage, follow, label, modules, times_out))
    total_passed = total_failed = total_skipped = 0
    jobs = suite_jobs(len(tasks))
    say("suites: %d interpreter(s)%s, %d at a time%s"
        % (len(staged), "" if ARGS.parts <= 1 else " in %d parts each" % ARGS.parts, jobs,
           ", each as soon as it is built" if ARGS.follow else ""))
    # The native tests run beside the suites, in a worker of their own.
    with ThreadPoolExecutor(max_workers=jobs + 1) as pool:
        native = pool.submit(run_native, ARGS.build, follow)
        futures = [pool.submit(run_python, *t) for t in tasks]
        never_ran = []
        for future in as_completed(futures):
            label, counts, out, seconds, note, never = future.result()
            passed = max(0, counts["run"] - counts["failed"] - counts.get("errors", 0) - counts["skipped"])
            bad = counts["failed"] + counts.get("errors", 0)
            say("%s: %d passed, %d failed, %d skipped (%.1fs)%s%s"
                % (label, passed, bad, counts["skipped"], seconds, note, "\n" + out if bad else ""))
            total_passed += passed
            total_failed += bad
            total_skipped += counts["skipped"]
            if never:
                never_ran.append("%s: %s" % (label, ", ".join(never)))
        passed, failed, log = native.result()
    say("native: %d passed, %d failed%s" % (passed, failed, "\n" + log if failed else ""))
    for line in sorted(never_ran):
        say("never ran: " + line)
    if times_dir:
        record_times(times_dir, ARGS.record_times)
    total_passed += passed
    total_failed += failed
    print("%d passed, %d failed, %d skipped" % (total_passed, total_failed, total_skipped))
    return 1 if total_failed or total_passed == 0 else 0


def stop(signum, frame):
    # the parts first: the pool of their threads waits for them to end
    kill_running_parts()
    sys.exit(128 + signum)


if __name__ == "__main__":
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, stop)
    sys.exit(main())
