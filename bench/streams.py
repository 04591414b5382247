#!/usr/bin/env python3
"""Saving and loading a message with a large attachment by each road, side by side.

    PYTHONPATH=build/stage/py311 python3.11 bench/streams.py [--size-mb N] [--repeat R] [--pin CPU] [--callgrind]

One `MailMessage` holding an attachment of N MB (10 by default) is saved and loaded three
ways: through an `io.BytesIO`, through a file object of `open()` and through a file name
(the reference side opening the file itself). Each figure is the best of R runs (the
message is saved once before the runs, so that its attachment's content is read only
once, as by every later save). Each road is printed with its ratio against the file-name
road of the same direction. With `--callgrind`, one run of each case is also counted
under valgrind (call log off) and the instruction ratios are printed the same way.
Standard library only; CPython 3.6+.
"""
import argparse
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

# (label, statement); `msg`, `path`, `text` and `email` are set up by SETUP
SAVES = [
    ("save, io.BytesIO", "msg.save(io.BytesIO())"),
    ("save, open() file", "f = open(path, 'wb')\nmsg.save(f)\nf.close()"),
    ("save, file name", "msg.save(path)"),
]
LOADS = [
    ("load, io.BytesIO", "email.MailMessage.load(io.BytesIO(text))"),
    ("load, open() file", "f = open(path, 'rb')\nemail.MailMessage.load(f)\nf.close()"),
    ("load, file name", "email.MailMessage.load(path)"),
]

SETUP = """
import io, os
import tarvex.email as email
path = os.path.join(%(folder)r, "message.eml")
msg = email.MailMessage("alice@example.com", "bob@example.com", "a large attachment", "body")
msg.add_attachment(email.Attachment(io.BytesIO(os.urandom(%(size)d)), "data.bin", "application/octet-stream"))
msg.save(path)
with open(path, "rb") as f:
    text = f.read()
"""

CG_CHILD = """
import sys
sys.path.insert(0, %(helper_dir)r)
import _tarvex_cg as cg
ns = {}
exec(%(setup)r, ns)
for stmt in %(stmts)r:
    exec(stmt, ns)
    cg.zero(); cg.toggle()
    exec(stmt, ns)
    cg.toggle(); cg.dump()
"""


def best_wall(stmt, ns, repeat):
    code = compile(stmt, "<case>", "exec")
    exec(code, ns)  # warm: the file exists, the pages are cached
    best = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        exec(code, ns)
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    return best


def callgrind_counts(setup, stmts, tmp):
    import glob
    import instructions
    from run import child_env
    instructions.build_helper(tmp)
    out = os.path.join(tmp, "streams")
    env = child_env()
    env["TARVEX_REF_CALL_LOG"] = "0"
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=%s.%%p" % out,
           sys.executable, "-c", CG_CHILD % dict(helper_dir=tmp, setup=setup, stmts=stmts)]
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("bench: the callgrind run failed:\n" + proc.stderr[-3000:])
    dumps = sorted(glob.glob(out + ".*.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    irs = [instructions.totals(p) for p in dumps]
    if len(irs) != len(stmts):
        sys.exit("bench: expected %d dumps, found %d" % (len(stmts), len(irs)))
    return irs


def print_table(title, unit, rows):
    print(title)
    for group in (rows[:3], rows[3:]):
        base = group[-1][1]
        for label, value in group:
            print("  %-20s %12s   %.2fx" % (label, unit(value), value / base if base else float("nan")))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--size-mb", type=float, default=10.0, help="attachment size in MB (default 10)")
    ap.add_argument("--repeat", type=int, default=7, help="timed runs per case (best kept)")
    ap.add_argument("--pin", type=int, help="run pinned to this CPU")
    ap.add_argument("--callgrind", action="store_true", help="also count one run of each case under valgrind")
    args = ap.parse_args()
    if args.pin is not None and hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {args.pin})
    size = int(args.size_mb * 1e6)
    tmp = tempfile.mkdtemp(prefix="tarvex-bench-streams-")
    try:
        setup = SETUP % dict(folder=tmp, size=size)
        ns = {}
        exec(setup, ns)
        cases = SAVES + LOADS
        print("a message with a %.1f MB attachment (saved text %.1f MB), Python %s; ratio against the file name"
              % (size / 1e6, len(ns["text"]) / 1e6, sys.version.split()[0]))
        walls = [(label, best_wall(stmt, ns, args.repeat)) for label, stmt in cases]
        print_table("wall, best of %d" % args.repeat, lambda s: "%.1f ms" % (s * 1e3), walls)
        if args.callgrind:
            if not shutil.which("valgrind"):
                sys.exit("bench: valgrind is not installed")
            irs = callgrind_counts(setup, [stmt for _, stmt in cases], tmp)
            print_table("instructions (callgrind, call log off)", lambda n: "%.1fM Ir" % (n / 1e6),
                        [(label, ir) for (label, _), ir in zip(cases, irs)])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
