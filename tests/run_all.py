"""Runs the whole suite: the Python tests on every staged interpreter (in
parallel, at most JOBS at once, default one per processor) and the native
tests, printing each suite as it starts and ends, then one summary line."""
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
_PRINT_LOCK = threading.Lock()


def say(text):
    # Suites end in other threads: one line at a time, out at once.
    with _PRINT_LOCK:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def suite_jobs(count):
    value = os.environ.get("JOBS", "")
    jobs = int(value) if value.isdigit() and int(value) > 0 else (os.cpu_count() or 1)
    return max(1, min(count, jobs))


def run_python(tag, py, stage):
    env = dict(os.environ)
    env["PYTHONPATH"] = stage
    env["TARVEX_BUILD_DIR"] = ARGS.build
    for name in ("NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
                 "COREHOST_TRACE"):
        env.pop(name, None)
    start = time.time()
    say("py%s: suite started (%s)" % (tag, py))
    proc = subprocess.run([py, os.path.join(HERE, "python", "runner.py")], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    out = proc.stdout
    m = re.search(r"^RESULT (\{.*\})$", out, re.M)
    counts = json.loads(m.group(1)) if m else {"run": 0, "failed": 1, "skipped": 0}
    if not m or counts["failed"] or proc.returncode:
        counts["failed"] = max(counts["failed"], 1)
    return tag, counts, out, time.time() - start


def run_native(build):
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
    ARGS = parser.parse_args()
    # The runner works in a scratch directory, so a relative build path would
    # no longer name the build there.
    ARGS.build = os.path.abspath(ARGS.build)
    staged = []
    with open(os.path.join(ARGS.build, "staged_interpreters.txt")) as f:
        for line in f:
            if line.strip():
                tag, py, stage = line.split()
                staged.append((tag, py, stage))
    total_passed = total_failed = total_skipped = 0
    jobs = suite_jobs(len(staged))
    say("suites: %d interpreter(s), %d at a time" % (len(staged), jobs))
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_python, *s) for s in staged]
        for future in as_completed(futures):
            tag, counts, out, seconds = future.result()
            passed = counts["run"] - counts["failed"] - counts.get("errors", 0) - counts["skipped"]
            bad = counts["failed"] + counts.get("errors", 0)
            say("py%s: %d passed, %d failed, %d skipped (%.1fs)%s"
                % (tag, passed, bad, counts["skipped"], seconds, "\n" + out if bad else ""))
            total_passed += passed
            total_failed += bad
            total_skipped += counts["skipped"]
    say("native: started")
    passed, failed, log = run_native(ARGS.build)
    say("native: %d passed, %d failed%s" % (passed, failed, "\n" + log if failed else ""))
    total_passed += passed
    total_failed += failed
    print("%d passed, %d failed, %d skipped" % (total_passed, total_failed, total_skipped))
    return 1 if total_failed or total_passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
