#!/usr/bin/env python3
"""The roads of bench/README.md's tables on the shapes users make, for one or more staged trees.

    python3.11 bench/shapes.py --tree build/stage/py311 [--tree OLD/build/stage/py311] [--case NAME ...] [--wall [--repeat R]]

The messages are written by Python's email package as mail programs write them: a reply (text and
HTML views, nine Received lines, DKIM-Signature, Message-ID, Date, In-Reply-To, References, named
addresses, 12 kB), a report (text and HTML views beside a 180 kB PDF and an inline 30 kB image)
and a folder's worth of small notes with a Message-ID, a date and named addresses. Every case runs
in a process that holds other objects (1,000 new messages and a loaded one) and writes to another
message before each counted statement (`other.subject = ...`, not counted), so a figure that only
holds in an idle process shows here.

Instructions (the default): callgrind, call log off, PYTHONHASHSEED 0, one interpreter per tree;
collection is switched on around the counted statement alone, `runs` times after a warm-up, and
the same loop around `pass` is taken off; the cyclic collector is paused over the counted loop
(a collection would fall on one tree's statement and not another's). `--wall`: ns of the counted statement in a child per tree
and round, the trees taking turns, best of R rounds (each the mean of its runs). Each row names its
shape; the last column is the first tree over the last. Standard library only (and valgrind).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cg_helper import HELPER  # noqa: E402

MAKE = r"""
import os, random, sys
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid
import datetime
out, rnd = sys.argv[1], random.Random(7)
day = datetime.datetime(2026, 12, 28, 9, 30, tzinfo=datetime.timezone.utc)
def received(m, n):
    for i in range(n):
        m["Received"] = ("from mx%d.example.net (mx%d.example.net [192.0.2.%d]) by relay%d.example.org "
                         "with ESMTPS id %08x for <bob@example.org>; %s" % (i, i, i + 1, i, rnd.getrandbits(32),
                         format_datetime(day - datetime.timedelta(seconds=7 * i))))
def top(m, subject):
    received(m, 9)
    m["DKIM-Signature"] = "v=1; a=rsa-sha256; d=example.com; s=k1; h=from:to:subject:date; bh=" + "A" * 44 + "; b=" + "B" * 170
    m["From"] = "Ann Lee <ann.lee@example.com>"
    m["To"] = '"Lee, Bob (Sales)" <bob@example.org>, Cat Ng <cat@example.org>'
    m["Cc"] = "Dan <dan@example.net>"
    m["Subject"] = subject
    m["Date"] = format_datetime(day)
    m["Message-ID"] = "<20261228093000.4711@mail.example.com>"
    m["In-Reply-To"] = "<20261227170000.4242@mail.example.org>"
    m["References"] = "<20261227170000.4242@mail.example.org> <20261226080000.1717@mail.example.com>"
    m["X-Mailer"] = "Example Mail 4.2"
text = "Thanks, the figures look right to me.\n\n" + "> " + "The quarter's numbers are attached.\n> " * 120
html = "<html><body><p>Thanks, the figures look right to me.</p><blockquote>" + "<p>The quarter's numbers are attached.</p>" * 120 + "</blockquote></body></html>"
reply = EmailMessage(); top(reply, "Re: The quarter's figures")
reply.set_content(text); reply.add_alternative(html, subtype="html")
report = EmailMessage(); top(report, "The quarter's figures")
report.set_content(text); report.add_alternative(html, subtype="html")
report.get_payload()[1].add_related(rnd.getrandbits(8 * 30000).to_bytes(30000, "little"), "image", "png", cid="<chart@example.com>")
pdf = b"%PDF-1.7\n" + rnd.getrandbits(8 * 180000).to_bytes(180000, "little")
report.add_attachment(pdf, "application", "pdf", filename="figures.pdf")
for name, data in (("reply.eml", reply.as_bytes()), ("report.eml", report.as_bytes()), ("figures.pdf", pdf)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
"""

SETUP = r"""
import datetime, io, os, sys
sys.path.insert(0, %(helper)r)
import tarvex.email as e
from tarvex.email import mapi, mime
from tarvex.email.storage import pst
from tarvex.email.tools import search
def read(name):
    with open(os.path.join(%(folder)r, name), "rb") as f:
        return f.read()
eml = {k: read(k + ".eml") for k in ("reply", "report")}
pdf = read("figures.pdf")
held = [e.MailMessage("Sender %%d <s%%d@example.com>" %% (i, i), "t%%d@example.org" %% i, "Held %%d" %% i, "Body %%d" %% i)
        for i in range(1000)]
other = e.MailMessage("ann@example.com", "bob@example.com", "other", "text")
msg = e.MailMessage("alice@example.com", "bob@example.com", "A subject", "text")
an, bn = "Ann Lee <ann.lee@example.com>", '"Lee, Bob (Sales)" <bob+x@sub.example.org>'
reply = e.MailMessage.load(io.BytesIO(eml["reply"]))
report = e.MailMessage.load(io.BytesIO(eml["report"]))
rh = reply.headers
mreport = mapi.MapiMessage.from_mail_message(report)
day = datetime.datetime(2026, 12, 1, 9, 0, tzinfo=datetime.timezone.utc)
def note(i):
    m = e.MailMessage("Sender %%d <sender%%d@example.com>" %% (i, i), "Reader %%d <to%%d@example.org>" %% (i, i),
                      "Report number %%d" %% i, "The body of message %%d, with some text." %% i)
    m.message_id = "<m%%d@example.com>" %% i
    m.date = day + datetime.timedelta(minutes=i)
    return mapi.MapiMessage.from_mail_message(m)
FOLDER = 1000
notes = [note(i) for i in range(FOLDER + 100)]
q = search.MailQuery("Subject contains 'Report' AND From contains 'example.com' AND Body contains 'zz'")
def new_folder():
    s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    f = s.root_folder.add_sub_folder("Q")
    f.add_messages(notes[:FOLDER])
    return s, f
def added_folder():
    s, f = new_folder()
    f.get_contents(q)
    for m in notes[FOLDER:]:
        f.add_message(m)
    return s, f
box = [None]  # the folder searched; the one before it is let go before the next is made
"""

# name, shape, prep (not counted, run before each counted statement), statement, runs, per (the figure's divisor)
CASES = [
    ("property get", "msg.subject of a new message", "", "msg.subject", 2000, 1),
    ("property set", "msg.subject = 's' of a new message", "", "msg.subject = 's'", 2000, 1),
    ("MailMessage(an, bn)", "two display-name addresses", "", "e.MailMessage(an, bn)", 1000, 1),
    ("MimeHeader(a, b)", "two short ASCII texts", "", "mime.MimeHeader('X-Note', 'value')", 2000, 1),
    ("Attachment(stream, name)", "a 180 kB PDF in io.BytesIO", "", "e.Attachment(io.BytesIO(pdf), 'figures.pdf')", 300, 1),
    ("HeaderCollection.get", "a loaded reply's kept collection (26 fields)", "", "rh.get('Subject')", 2000, 1),
    ("headers after another write", "a loaded reply", "", "reply.headers", 1000, 1),
    ("load reply", "12 kB reply, two views, 9 Received", "", "e.MailMessage.load(io.BytesIO(eml['reply']))", 50, 1),
    ("load report", "report: two views, a 30 kB inline image, a 180 kB PDF", "",
     "e.MailMessage.load(io.BytesIO(eml['report']))", 20, 1),
    ("unchanged save report", "the loaded report", "", "report.save(io.BytesIO())", 20, 1),
    ("from_mail_message", "the loaded report", "", "mapi.MapiMessage.from_mail_message(report)", 50, 1),
    ("to_mail_message", "the loaded report converted", "", "mreport.to_mail_message(None)", 50, 1),
    ("first search, a message", "a store folder of 1,000 notes (Message-ID, date, named addresses), 3 conditions",
     "box[0] = None; box[0] = new_folder()", "box[0][1].get_contents(q)", 3, 1000),
    ("search after 100 adds, by added message", "the same folder, searched, then 100 add_message (the whole search / 100)",
     "box[0] = None; box[0] = added_folder()", "box[0][1].get_contents(q)", 3, 100),
    ("steady search, a message", "the same folder, searched before", "box[0] = None; box[0] = new_folder(); box[0][1].get_contents(q)",
     "box[0][1].get_contents(q)", 3, 1000),
]

CHILD = SETUP + r"""
import gc, time
try:
    import _tarvex_cg as cg
except ImportError:
    cg = None
cases, wall, out = %(cases)r, %(wall)r, []
ns = globals()
for prep, stmt, runs in [("", "pass", 2000)] + cases:
    pc, sc = compile(prep or "pass", "prep", "exec"), compile(stmt, "stmt", "exec")
    for _ in range(min(runs, 20)):  # warm-up
        exec(pc, ns); other.subject = "w"; exec(sc, ns)
    total = 0.0
    gc.collect()
    gc.disable()  # a collection falls on one tree's statement and not the other's
    if cg:
        cg.zero()
    for i in range(runs):
        exec(pc, ns)
        other.subject = "o%%d" %% i
        if cg:
            cg.toggle(); exec(sc, ns); cg.toggle()
        else:
            t = time.perf_counter(); exec(sc, ns); total += time.perf_counter() - t
    gc.enable()
    if cg:
        cg.dump()
    out.append(total / runs)
if not cg:
    print(repr(out))
"""



def build_helper(folder):
    import sysconfig
    src = os.path.join(folder, "cg.c")
    with open(src, "w") as f:
        f.write(HELPER)
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    subprocess.check_call([os.environ.get("CC") or "gcc", "-O1", "-fPIC", "-shared", "-I",
                           sysconfig.get_paths()["include"], src, "-o", os.path.join(folder, "_tarvex_cg" + suffix)])


def totals(path):
    with open(path) as f:
        for line in f:
            m = re.match(r"(?:totals|summary):\s+(\d+)", line)
            if m:
                return int(m.group(1))
    return 0


def env_for(tree):
    return dict(os.environ, PYTHONPATH=tree, TARVEX_REF_CALL_LOG="0", PYTHONHASHSEED="0")


def instructions(tree, cases, folder, helper):
    out = os.path.join(folder, "cg-%d" % abs(hash(tree)))
    code = CHILD % dict(helper=helper, folder=folder, cases=[(c[2], c[3], c[4]) for c in cases], wall=False)
    r = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=%s.%%p" % out,
                        sys.executable, "-c", code], env=env_for(tree), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       universal_newlines=True)
    if r.returncode != 0:
        raise SystemExit("shapes: the callgrind run failed on %s:\n%s" % (tree, r.stderr[-3000:]))
    import glob
    dumps = sorted(glob.glob(out + ".*.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    irs = [totals(p) for p in dumps]
    if len(irs) != len(cases) + 1:
        raise SystemExit("shapes: %d dumps, not %d" % (len(irs), len(cases) + 1))
    loop = irs[0] / 2000.0
    return [(ir / c[4] - loop) / c[5] for c, ir in zip(cases, irs[1:])]


def wall(trees, cases, folder, repeat):
    best = {t: [None] * len(cases) for t in trees}
    code = CHILD % dict(helper="", folder=folder, cases=[(c[2], c[3], c[4]) for c in cases], wall=True)
    for _ in range(repeat):
        for t in trees:
            r = subprocess.run([sys.executable, "-c", code], env=env_for(t), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True)
            if r.returncode != 0:
                raise SystemExit("shapes: the run failed on %s:\n%s" % (t, r.stderr[-3000:]))
            got = eval(r.stdout.strip().splitlines()[-1])
            loop = got[0]
            for k, (c, s) in enumerate(zip(cases, got[1:])):
                v = (s - loop) / c[5] * 1e9
                best[t][k] = v if best[t][k] is None else min(best[t][k], v)
    return [best[t] for t in trees]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tree", action="append", required=True, help="a staged tree; the first is the one compared")
    ap.add_argument("--case", action="append", help="a case's name (all by default)")
    ap.add_argument("--wall", action="store_true", help="ns in place of instructions")
    ap.add_argument("--repeat", type=int, default=5, help="--wall: rounds, the trees taking turns")
    args = ap.parse_args()
    cases = [c for c in CASES if not args.case or c[0] in args.case]
    folder = tempfile.mkdtemp(prefix="tarvex-shapes-")
    try:
        subprocess.check_call([sys.executable, "-c", MAKE, folder])
        if args.wall:
            cols = wall(args.tree, cases, folder, args.repeat)
            unit = "ns"
        else:
            build_helper(folder)
            cols = [instructions(t, cases, folder, folder) for t in args.tree]
            unit = "Ir"
        print("%s a call (a message for the searches), Python %s" % (unit, sys.version.split()[0]))
        print("| case | shape | " + " | ".join(args.tree) + (" | first/last |" if len(args.tree) > 1 else " |"))
        print("|---" * (len(args.tree) + 2 + (len(args.tree) > 1)) + "|")
        for k, c in enumerate(cases):
            per = [col[k] for col in cols]
            ratio = " | %.3f" % (per[0] / per[-1]) if len(per) > 1 and per[-1] > 0 else ""
            print("| %s | %s | %s%s |" % (c[0], c[1], " | ".join("{:,.0f}".format(p) for p in per), ratio))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
