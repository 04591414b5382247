#!/usr/bin/env python3
"""Instructions of the kept MIME tree's roads, side by side for two staged trees.

    python3.11 bench/tree_cost.py --tree build/stage/py311 [--tree OTHER/build/stage/py311] [--case NAME ...]

Each case is counted under callgrind (call log off, PYTHONHASHSEED 0) twice in one interpreter
of each tree: its setup alone, and its setup with N runs of the statement; the difference
divided by N is the figure. The messages are written by Python's email package: 10 kB
(multipart/alternative, a text and an HTML body), 100 kB (a note and a 73 kB attachment), 500
parts (a text and 499 small attachments) and 5 MB (a text and a 5 MB attachment of random
bytes). The copy rows (`bytearray(eml)`) are the floor an unchanged save is read against.
Standard library only (and valgrind); gates nothing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The messages are made once, outside valgrind, into a folder the children read them from.
MAKE = r"""
import os, random, sys
from email.message import EmailMessage
def new(subject):
    m = EmailMessage()
    m["From"], m["To"], m["Subject"] = "Ann <ann@example.com>", "bob@example.com, Cat <cat@example.com>", subject
    return m
k10 = new("ten"); k10.set_content("The figures are attached.\n" * 180); k10.add_alternative("<p>" + "The figures.</p>\n<p>" * 350 + "</p>", subtype="html")
k100 = new("hundred"); k100.set_content("A note.\n" * 240)
k100.add_attachment(random.Random(1).getrandbits(8 * 75000).to_bytes(75000, "little"), "application", "pdf", filename="r.pdf")
p500 = new("Many"); p500.set_content("text")
for i in range(499):
    p500.add_attachment(b"%03d" % i * 50, maintype="application", subtype="octet-stream", filename="b%d.bin" % i)
m5 = new("large"); m5.set_content("see the attachment\n")
m5.add_attachment(random.Random(5).getrandbits(8 * 5000000).to_bytes(5000000, "little"), "application", "octet-stream", filename="d.bin")
for k, m in (("10k", k10), ("100k", k100), ("500p", p500), ("5m", m5)):
    with open(os.path.join(sys.argv[1], k + ".eml"), "wb") as f:
        f.write(m.as_bytes())
"""

MESSAGES = r"""
import io, os
import tarvex.email as e
from tarvex.email.storage import mbox
eml = {}
for k in ("10k", "100k", "500p", "5m"):
    with open(os.path.join(%(folder)r, k + ".eml"), "rb") as f:
        eml[k] = f.read()
box = {k: b"From ann@example.com Mon Dec 28 10:00:00 2026\n" + v + b"\n" for k, v in eml.items()}
loaded = {k: e.MailMessage.load(io.BytesIO(v)) for k, v in eml.items()}
fresh = e.MailMessage("ann@example.com", "bob@example.com", "Hi", "text")
edited = e.MailMessage.load(io.BytesIO(eml["10k"])); edited.subject = "Changed"
"""

# name, statement, runs
CASES = [
    ("headers, new message", "fresh.headers", 2000),
    ("headers, loaded 10 kB", "loaded['10k'].headers", 2000),
    ("headers, loaded 10 kB after an edit", "edited.headers", 2000),
    ("headers, an edit then a get", "edited.subject = 'x'; edited.headers", 200),
    ("load 10 kB", "e.MailMessage.load(io.BytesIO(eml['10k']))", 50),
    ("load 500 parts", "e.MailMessage.load(io.BytesIO(eml['500p']))", 3),
    ("unchanged save 10 kB", "loaded['10k'].save(io.BytesIO())", 50),
    ("unchanged save 100 kB", "loaded['100k'].save(io.BytesIO())", 20),
    ("unchanged save 500 parts", "loaded['500p'].save(io.BytesIO())", 5),
    ("unchanged save 5 MB", "loaded['5m'].save(io.BytesIO())", 3),
    ("copy 100 kB", "bytearray(eml['100k'])", 20),
    ("copy 500 parts", "bytearray(eml['500p'])", 5),
    ("copy 5 MB", "bytearray(eml['5m'])", 3),
    ("MBOX reader 10 kB", "mbox.MboxrdStorageReader(io.BytesIO(box['10k']), None).read_next_message()", 50),
    ("MBOX reader 500 parts", "mbox.MboxrdStorageReader(io.BytesIO(box['500p']), None).read_next_message()", 3),
]


def collected(tree, statement, runs, folder, setup=None):
    """Ir of `setup` (default MESSAGES, formatted with the folder) and `runs` runs of the
    statement in a child under callgrind, the collection toggled by the setup itself."""
    code = setup if setup is not None else MESSAGES % {"folder": folder}
    code += "for _ in range(%d):\n    %s\n" % (runs, statement) if runs else ""
    env = dict(os.environ, PYTHONPATH=tree, TARVEX_REF_CALL_LOG="0", PYTHONHASHSEED="0")
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable, "-c", code],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if r.returncode != 0:
        raise SystemExit("%s failed on %s:\n%s" % (statement, tree, r.stderr[-2000:]))
    return int(re.search(r"Collected : (\d+)", r.stderr).group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tree", action="append", required=True, help="a staged tree (build/stage/py311); the first is 'new'")
    ap.add_argument("--case", action="append", help="a case's name (all by default)")
    args = ap.parse_args()
    cases = [c for c in CASES if not args.case or c[0] in args.case]
    folder = tempfile.mkdtemp(prefix="tree_cost.")
    try:
        subprocess.check_call([sys.executable, "-c", MAKE, folder])
        table(args, cases, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def table(args, cases, folder):
    base = {t: collected(t, "", 0, folder) for t in args.tree}
    print("| case | " + " | ".join(args.tree) + (" | first/last |" if len(args.tree) > 1 else " |"))
    print("|---" * (len(args.tree) + 1 + (len(args.tree) > 1)) + "|")
    for name, stmt, runs in cases:
        per = [(collected(t, stmt, runs, folder) - base[t]) / runs for t in args.tree]
        cells = ["{:,.0f}".format(p) for p in per]
        ratio = " | %.2f" % (per[0] / per[-1]) if len(per) > 1 and per[-1] > 0 else ""
        print("| %s | %s%s |" % (name, " | ".join(cells), ratio))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
