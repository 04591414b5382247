#!/usr/bin/env python3
"""Instructions of `MailMessage.headers` on a loaded message, side by side for staged trees.

    python3.11 bench/headers_step.py --tree build/stage/py311 [--tree OTHER/build/stage/py311] [--number N]

The message: From with a display name, a To of two addresses (one named), a Subject and a text
body, written by Python's email package and loaded from a BytesIO. Each tree's interpreter runs
under `valgrind --tool=callgrind --collect-atstart=no` (call log off, PYTHONHASHSEED 0), collection
on only around `timeit(N)` of a statement after a warm-up, as bench/instructions.py counts; the
empty loop is taken off, and a row that reads `headers` after other work has that work's own
count taken off as well: what remains is the read of `headers` itself.
Rows: a read after nothing changed; a read after a write to another message (`other.subject = s`);
a read after a new object is made (`MailAddress(a)`); the first read of a message loaded before
(the first read after its load; other loads came after it); a new message's, which keeps no
tree. Standard library, gcc and valgrind; gates nothing."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from instructions import build_helper, totals  # noqa: E402

SETUP = r"""
import io, itertools
from email.message import EmailMessage
import tarvex.email as e
x = EmailMessage()
x['From'] = 'Ann <ann@example.com>'
x['To'] = 'bob@example.com, Cat <cat@example.com>'
x['Subject'] = 'Hi'
x.set_content('text')
raw = x.as_bytes()
BytesIO, load = io.BytesIO, e.MailMessage.load
lm = load(BytesIO(raw))
lm.headers
other = e.MailMessage('a@example.com', 'b@example.com')
texts = itertools.cycle(['y%%d' %% i for i in range(64)])
fresh = iter([load(BytesIO(raw)) for _ in range(%(loads)d)])
plain = iter([None] * %(loads)d)
new = e.MailMessage('a@example.com', 'b@example.com', 'Hi', 'text')
new.headers.add('X-A', 'v')
"""

# label, statement, the statement whose count is taken off (None: the empty loop only)
CASES = [
    ("headers, nothing changed", "lm.headers", None),
    ("headers after another message's write", "other.subject = next(texts); lm.headers", "other.subject = next(texts)"),
    ("headers after a new object is made", "e.MailAddress('c@example.com'); lm.headers", "e.MailAddress('c@example.com')"),
    ("headers, the first read of a loaded message", "next(fresh).headers", "next(plain)"),
    ("headers of a new message (one header added)", "new.headers", None),
]

CHILD = """
import sys, timeit
sys.path.insert(0, %(helper_dir)r)
import _tarvex_cg as cg
ns = {}
exec(%(setup)r, ns)
for stmt, n in %(statements)r:
    t = timeit.Timer(stmt, globals=ns)
    t.timeit(min(200, n))
    cg.zero(); cg.toggle()
    t.timeit(n)
    cg.toggle(); cg.dump()
"""


def counts(tree, number, tmp):
    """Ir per run of the empty loop and of each case's two statements, in one interpreter."""
    statements = [("pass", number)]
    for _, stmt, less in CASES:
        statements += [(stmt, number)] + ([(less, number)] if less else [])
    out = os.path.join(tmp, "headers.%d" % len(glob.glob(os.path.join(tmp, "headers.*"))))
    env = dict(os.environ, PYTHONPATH=tree, TARVEX_REF_CALL_LOG="0", PYTHONHASHSEED="0")
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=%s.%%p" % out,
           sys.executable, "-c", CHILD % dict(helper_dir=tmp, setup=SETUP % dict(loads=number + 200), statements=statements)]
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("headers_step: the callgrind run failed on %s:\n%s" % (tree, proc.stderr[-3000:]))
    dumps = sorted(glob.glob(out + ".*.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    if len(dumps) != len(statements):
        sys.exit("headers_step: expected %d dumps, found %d" % (len(statements), len(dumps)))
    per = [totals(p) / n for p, (_, n) in zip(dumps, statements)]
    loop, rest, rows = per[0], per[1:], []
    for _, _, less in CASES:
        whole = rest.pop(0) - loop
        rows.append(whole - (rest.pop(0) - loop) if less else whole)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tree", action="append", required=True, help="a staged tree; the first is 'new'")
    ap.add_argument("--number", type=int, default=2000, help="runs counted per statement")
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("headers_step: valgrind is not installed")
    tmp = tempfile.mkdtemp(prefix="tarvex-headers-step-")
    try:
        build_helper(tmp)
        by_tree = [counts(os.path.abspath(t), args.number, tmp) for t in args.tree]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("Ir a read of MailMessage.headers, Python %s, call log off" % sys.version.split()[0])
    print("| case | " + " | ".join(args.tree) + (" | first/last |" if len(args.tree) > 1 else " |"))
    print("|---" * (len(args.tree) + 1 + (len(args.tree) > 1)) + "|")
    for i, (label, _, _) in enumerate(CASES):
        cells = ["{:,.0f}".format(t[i]) for t in by_tree]
        ratio = " | %.2f" % (by_tree[0][i] / by_tree[-1][i]) if len(by_tree) > 1 and by_tree[-1][i] > 0 else ""
        print("| %s | %s%s |" % (label, " | ".join(cells), ratio))


if __name__ == "__main__":
    main()
