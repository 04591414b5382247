#!/usr/bin/env python3
"""Messages as mail programs write them, side by side for two staged trees: instructions of the
load, the MBOX reader and the MAPI conversions, and the memory a loaded message holds.

    python3.11 bench/user_mail.py --tree build/stage/py311 [--tree OTHER/build/stage/py311] [--case NAME ...]
                                  [--no-memory] [--no-callgrind]

The messages (written by Python's email package, CR LF line ends, as a mail program sends):
  mail 60k   a text and an HTML view (multipart/alternative) and a 50 kB PDF, twelve Received lines
  mail 2.4M  the same views and a 50 kB PDF, a 300 kB JPEG and a 2 MB ZIP
  b64 5M     a line of text and a 5 MB attachment of random bytes
  qp 5M      a 5 MB quoted-printable text body of accented characters
`read again`: the body, the HTML body and every attachment's content (from its start) of a loaded
message read before. Instructions: each case counted under callgrind (call log off, PYTHONHASHSEED 0) twice in one
interpreter of each tree, its setup alone and its setup with N runs of the statement; the
difference divided by N. Memory: peak RSS growth of a child holding N loaded messages, before and
after reading each one's body, HTML body and every attachment's content, KB a message.
Standard library only (and valgrind); gates nothing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_cost  # noqa: E402

MAKE = r"""
import os, random, sys
from email import policy
from email.message import EmailMessage
def new(subject):
    m = EmailMessage(policy=policy.SMTP)
    for i in range(12):
        m["Received"] = ("from mx%d.example.net (mx%d.example.net [192.0.2.%d]) by mx%d.example.org with ESMTPS id "
                         "%08x for <bob@example.com>; Mon, 28 Dec 2026 10:%02d:00 +0000" % (i, i, i, i + 1, i * 7919, i))
    m["From"], m["To"], m["Cc"] = "Ann Lee <ann@example.com>", "bob@example.com, Cat <cat@example.com>", "dan@example.org"
    m["Subject"], m["Date"], m["Message-ID"] = subject, "Mon, 28 Dec 2026 10:12:00 +0000", "<%s@example.com>" % subject
    m["X-Mailer"] = "Mailer 4.2"
    return m
def views(m):
    m.set_content("Hello Bob,\n\nThe figures for the quarter are attached.\n" * 60)
    m.add_alternative("<html><body>" + "<p>Hello Bob,</p><p>The figures for the <b>quarter</b> are attached.</p>\n" * 90
                      + "</body></html>", subtype="html")
r = random.Random(7)
def blob(n):
    return r.getrandbits(8 * n).to_bytes(n, "little")
small = new("small"); views(small)
small.add_attachment(blob(50000), "application", "pdf", filename="report.pdf")
large = new("large"); views(large)
large.add_attachment(blob(50000), "application", "pdf", filename="report.pdf")
large.add_attachment(blob(300000), "image", "jpeg", filename="photo.jpg")
large.add_attachment(blob(2000000), "application", "zip", filename="data.zip")
b64 = new("b64"); b64.set_content("see the attachment\n")
b64.add_attachment(blob(5000000), "application", "octet-stream", filename="d.bin")
qp = new("qp"); qp.set_content("Zo\u00eb \u00c5ngstr\u00f6m \u00e9t\u00e9 " * 200000, cte="quoted-printable")
for k, m in (("mail 60k", small), ("mail 2.4M", large), ("b64 5M", b64), ("qp 5M", qp)):
    with open(os.path.join(sys.argv[1], k.replace(" ", "_") + ".eml"), "wb") as f:
        f.write(m.as_bytes())
"""

KEYS = ("mail 60k", "mail 2.4M", "b64 5M", "qp 5M")

SETUP = r"""
import io, os
import tarvex.email as e
from tarvex.email import mapi
from tarvex.email.storage import mbox
eml = {}
for k in %(keys)r:
    with open(os.path.join(%(folder)r, k.replace(" ", "_") + ".eml"), "rb") as f:
        eml[k] = f.read()
box = {k: b"From ann@example.com Mon Dec 28 10:00:00 2026\n" + v + b"\n" for k, v in eml.items()}
lm = {k: e.MailMessage.load(io.BytesIO(eml[k])) for k in ("mail 60k", "mail 2.4M")}
mm = {k: mapi.MapiMessage.from_mail_message(v) for k, v in lm.items()}
options = mapi.MailConversionOptions()
def read_all(m):
    m.body, m.html_body
    for a in m.attachments:
        s = a.content_stream
        s.seek(0)
        s.read()
for m in lm.values():
    read_all(m)
"""

# name, statement, runs
CASES = [("load %s" % k, "e.MailMessage.load(io.BytesIO(eml[%r]))" % k, 20 if "60k" in k else 3) for k in KEYS] + [
    ("MBOX reader %s" % k, "mbox.MboxrdStorageReader(io.BytesIO(box[%r]), None).read_next_message()" % k,
     20 if "60k" in k else 3) for k in KEYS] + [
    ("from_mail_message %s" % k, "mapi.MapiMessage.from_mail_message(lm[%r])" % k, 20 if "60k" in k else 5)
    for k in ("mail 60k", "mail 2.4M")] + [
    ("to_mail_message %s" % k, "mm[%r].to_mail_message(options)" % k, 20 if "60k" in k else 5)
    for k in ("mail 60k", "mail 2.4M")] + [
    ("read again %s" % k, "read_all(lm[%r])" % k, 20 if "60k" in k else 5) for k in ("mail 60k", "mail 2.4M")]

HELD = r"""
import io, os, sys
import tarvex.email as e
with open(os.path.join(%(folder)r, %(key)r.replace(" ", "_") + ".eml"), "rb") as f:
    raw = f.read()
def rss():
    with open("/proc/self/status") as f:
        return int([l for l in f if l.startswith("VmRSS")][0].split()[1])
n = %(n)d
r0 = rss()
held = [e.MailMessage.load(io.BytesIO(raw)) for i in range(n)]
r1 = rss()
for m in held:
    m.body, m.html_body
    for a in m.attachments:
        a.content_stream.read()
print((r1 - r0) / n, (rss() - r0) / n)
"""


def collected(tree, statement, runs, folder):
    return tree_cost.collected(tree, statement, runs, folder, SETUP % {"folder": folder, "keys": KEYS})


def held(tree, key, n, folder):
    env = dict(os.environ, PYTHONPATH=tree, TARVEX_REF_CALL_LOG="0", PYTHONHASHSEED="0")
    out = subprocess.check_output([sys.executable, "-c", HELD % {"folder": folder, "key": key, "n": n}], env=env,
                                  universal_newlines=True)
    return [float(x) for x in out.split()]


def ratio(per):
    return " | %.2f" % (per[0] / per[-1]) if len(per) > 1 and per[-1] > 0 else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tree", action="append", required=True, help="a staged tree (build/stage/py311); the first is 'new'")
    ap.add_argument("--case", action="append", help="a case's name (all by default)")
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--no-callgrind", action="store_true")
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="user_mail.")
    try:
        subprocess.check_call([sys.executable, "-c", MAKE, folder])
        head = "| case | " + " | ".join(args.tree) + (" | first/last |" if len(args.tree) > 1 else " |")
        rule = "|---" * (len(args.tree) + 1 + (len(args.tree) > 1)) + "|"
        if not args.no_callgrind:
            print("instructions a call\n\n" + head + "\n" + rule)
            base = {t: collected(t, "", 0, folder) for t in args.tree}
            for name, stmt, runs in CASES:
                if args.case and name not in args.case:
                    continue
                per = [(collected(t, stmt, runs, folder) - base[t]) / runs for t in args.tree]
                print("| %s | %s%s |" % (name, " | ".join("{:,.0f}".format(p) for p in per), ratio(per)))
                sys.stdout.flush()
        if not args.no_memory:
            print("\nheld, KB a message (loaded; after its body, HTML body and attachments are read)\n\n" + head + "\n" + rule)
            for key, n in (("mail 60k", 400), ("mail 2.4M", 30)):
                per = [held(t, key, n, folder) for t in args.tree]
                for i, what in enumerate(("loaded", "read")):
                    vals = [p[i] for p in per]
                    print("| %s, %s | %s%s |" % (key, what, " | ".join("%.1f" % v for v in vals), ratio(vals)))
                sys.stdout.flush()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
