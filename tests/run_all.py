"""Runs the whole suite: the Python tests on every staged interpreter (in
parallel) and the native tests, then prints one summary line."""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def run_python(tag, py, stage):
    env = dict(os.environ)
    env["PYTHONPATH"] = stage
    env["TARVEX_BUILD_DIR"] = ARGS.build
    for name in ("NETCORE_WRAPPER_NETCORE_DIR_tarvex", "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex",
                 "COREHOST_TRACE"):
        env.pop(name, None)
    start = time.time()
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
    with ThreadPoolExecutor(max_workers=len(staged) or 1) as pool:
        results = list(pool.map(lambda s: run_python(*s), staged))
    for tag, counts, out, seconds in results:
        passed = counts["run"] - counts["failed"] - counts.get("errors", 0) - counts["skipped"]
        bad = counts["failed"] + counts.get("errors", 0)
        print("py%s: %d passed, %d failed, %d skipped (%.1fs)"
              % (tag, passed, bad, counts["skipped"], seconds))
        if bad:
            print(out)
        total_passed += passed
        total_failed += bad
        total_skipped += counts["skipped"]
    passed, failed, log = run_native(ARGS.build)
    print("native: %d passed, %d failed" % (passed, failed))
    if failed:
        print(log)
    total_passed += passed
    total_failed += failed
    sys.stdout.flush()
    print("%d passed, %d failed, %d skipped" % (total_passed, total_failed, total_skipped))
    return 1 if total_failed or total_passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
