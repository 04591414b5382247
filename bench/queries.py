#!/usr/bin/env python3
"""Store and IMAP searches of N messages against a plain Python loop over the same texts in dicts.

    PYTHONPATH=build/stage/py311 python3.11 bench/queries.py [--messages N] [--repeat R]

A store folder (`PersonalStorage.create(io.BytesIO(), UNICODE)`) holds N messages added as
`MapiMessage.from_mail_message(MailMessage(from, to, subject, body))` with a Message-ID and a date,
every field distinct per message; an IMAP folder holds the same N (`append_message`). The query is
three conditions joined by AND (`Subject contains`, `From contains`, `Body contains`), evaluated by
`folder.get_contents(q)` and `client.list_messages(q)`. In "none found" the last condition fails for
every message, so every condition is read for every message; in "all found" every message matches
(the listing of the result included). The anchors are the same conditions over N dicts holding the
same field texts, as two Python loops: the one a user writes (`[d for d in rows if 'Report' in
d['Subject'] and ...]`) and a slower general one (`all(v in d[k] for k, v in conditions)`); each
search is given as a multiple of both. ns per message, best of R runs; the call log is off.

`--roads` measures what a search pays beside the table's steady reads, per message of the folder
(messages as above, each with a Message-ID, a date and named addresses):
the first search of a folder (store and IMAP, the table made), a steady search, and the search
after one `add_message` and after 100 (store) or one `append_message` (IMAP); with `--callgrind`
in instructions (valgrind, collection on around each counted search alone), else in ns (best of R,
each on a folder made anew for a first search).
Benchmarks only: nothing here is a test. Standard library only; CPython 3.6+."""
import argparse
import datetime
import io
import os
import sys
import time


def best(run, repeat):
    t = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        run()
        d = time.perf_counter() - t0
        t = d if t is None or d < t else t
    return t


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--messages", type=int, default=2000)
    ap.add_argument("--repeat", type=int, default=15)
    ap.add_argument("--roads", action="store_true", help="first search, steady search, search after adds")
    ap.add_argument("--callgrind", action="store_true", help="with --roads: instructions, not ns")
    args = ap.parse_args()
    if args.roads:
        return roads(args)
    os.environ["TARVEX_REF_CALL_LOG"] = "0"
    import tarvex.email as email
    import tarvex.email.mapi as mapi
    import tarvex.email.clients.imap as imap
    import tarvex.email.storage.pst as pst
    from tarvex.email.tools import search

    n = args.messages
    day = datetime.datetime(2026, 3, 1, 9, 0, tzinfo=datetime.timezone.utc)
    mails, texts = [], []
    for i in range(n):
        m = email.MailMessage("Sender %d <sender%d@example.com>" % (i, i), "to%d@example.org" % i,
                              "Report number %d" % i, "The body of message %d, with some text." % i)
        m.message_id = "<m%d@example.com>" % i
        m.date = day + datetime.timedelta(minutes=i)
        mails.append(m)
        texts.append({"Subject": m.subject, "From": "sender%d@example.com Sender %d" % (i, i), "Body": m.body})

    store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    folder = store.root_folder.add_sub_folder("Q")
    folder.add_messages([mapi.MapiMessage.from_mail_message(m) for m in mails])
    client = imap.ImapClient("imap.example.com", 143, "queries-%d" % n, "p")  # a new mailbox
    client.create_folder("Q")
    for m in mails:
        client.append_message("Q", m)
    client.select_folder("Q")

    cases = []
    for found, last in (("none found", "zz"), ("all found", "body")):
        conditions = [("Subject", "Report"), ("From", "example.com"), ("Body", last)]
        text = " AND ".join("%s contains '%s'" % c for c in conditions)
        q = search.MailQuery(text)
        expected = n if found == "all found" else 0
        a, b, c = (v for _, v in conditions)
        cases.append(("python loop (and), 3 fields, " + found,
                      lambda a=a, b=b, c=c: [d for d in texts if a in d["Subject"] and b in d["From"] and c in d["Body"]],
                      expected))
        cases.append(("python loop (all), 3 fields, " + found,
                      lambda c=conditions: [d for d in texts if all(v in d[k] for k, v in c)], expected))
        cases.append(("store get_contents, 3 fields, " + found, lambda q=q: folder.get_contents(q), expected))
        cases.append(("imap list_messages, 3 fields, " + found, lambda q=q: client.list_messages(q), expected))
    print("ns per message, %d messages, best of %d runs, Python %s" % (n, args.repeat, sys.version.split()[0]))
    loop = {}
    for name, run, expected in cases:
        got = len(run())
        if got != expected:
            sys.exit("queries: %s found %d messages, not %d" % (name, got, expected))
        ns = best(run, args.repeat) * 1e9 / n
        found = name.rsplit(", ", 1)[1]
        if name.startswith("python"):
            loop[(name.split()[2], found)] = ns
            print("%-40s %8.0f" % (name, ns))
        else:
            print("%-40s %8.0f   %.1fx the (and) loop, %.1fx the (all) loop"
                  % (name, ns, ns / loop[("(and),", found)], ns / loop[("(all),", found)]))
    store.__exit__(None, None, None)


ROADS = r"""
import datetime, io, sys, time
sys.path.insert(0, %(helper)r)
import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.clients.imap as imap
import tarvex.email.storage.pst as pst
from tarvex.email.tools import search
try:
    import _tarvex_cg as cg
except ImportError:
    cg = None
n, repeat, serial = %(n)d, %(repeat)d, [0]
q = search.MailQuery("Subject contains 'Report' AND From contains 'example.com' AND Body contains 'zz'")
day = datetime.datetime(2026, 3, 1, 9, 0, tzinfo=datetime.timezone.utc)
def mail(i):
    m = email.MailMessage("Sender %%d <sender%%d@example.com>" %% (i, i), "Reader %%d <to%%d@example.org>" %% (i, i),
                          "Report number %%d" %% i, "The body of message %%d, with some text." %% i)
    m.message_id = "<m%%d@example.com>" %% i
    m.date = day + datetime.timedelta(minutes=i)
    return m
mails = [mail(i) for i in range(n + 101)]
def store():
    s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    f = s.root_folder.add_sub_folder("Q")
    f.add_messages([mapi.MapiMessage.from_mail_message(m) for m in mails[:n]])
    return s, f
def imap_folder():
    serial[0] += 1
    c = imap.ImapClient("imap.example.com", 143, "roads-%%d-%%d" %% (n, serial[0]), "p")
    c.create_folder("Q")
    for m in mails[:n]:
        c.append_message("Q", m)
    c.select_folder("Q")
    return c
def counted(run):
    if cg:
        cg.zero(); cg.toggle(); run(); cg.toggle(); cg.dump()
        return 0.0
    t = time.perf_counter(); run(); return time.perf_counter() - t
def best(make, run, times):
    return min(counted(lambda x=make(): run(x)) for _ in range(times))
rows = []
s, f = store()
rows.append(("store: first search", best(store, lambda sf: sf[1].get_contents(q), 1 if cg else repeat)))
f.get_contents(q)
rows.append(("store: steady search", best(lambda: f, lambda f: f.get_contents(q), 1 if cg else repeat)))
f.add_message(mapi.MapiMessage.from_mail_message(mails[n]))
rows.append(("store: add_message of one, the search after", counted(lambda: f.get_contents(q))))
for m in mails[n + 1:n + 101]:
    f.add_message(mapi.MapiMessage.from_mail_message(m))
rows.append(("store: 100 add_message, the search after", counted(lambda: f.get_contents(q))))
c = imap_folder()
rows.append(("imap: first search", best(imap_folder, lambda c: c.list_messages(q), 1 if cg else min(repeat, 3))))
c.list_messages(q)
rows.append(("imap: steady search", best(lambda: c, lambda c: c.list_messages(q), 1 if cg else repeat)))
c.append_message("Q", mails[n])
rows.append(("imap: append_message of one, the search after", counted(lambda: c.list_messages(q))))
if not cg:
    for label, t in rows:
        print("%%-48s %%10.0f ns a message" %% (label, t * 1e9 / n))
else:
    print(repr([label for label, _ in rows]))
"""


def roads(args):
    import subprocess
    import tempfile
    env = dict(os.environ, TARVEX_REF_CALL_LOG="0")
    n = args.messages
    if not args.callgrind:
        print("per message of a folder of %d, ns, Python %s" % (n, sys.version.split()[0]))
        code = ROADS % dict(helper="", n=n, repeat=args.repeat)
        sys.exit(subprocess.call([sys.executable, "-c", code], env=env))
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import glob
    import shutil
    import instructions
    tmp = tempfile.mkdtemp(prefix="tarvex-bench-roads-")
    try:
        instructions.build_helper(tmp)
        out = os.path.join(tmp, "roads")
        code = ROADS % dict(helper=tmp, n=n, repeat=1)
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                               "--callgrind-out-file=%s.%%p" % out, sys.executable, "-c", code], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        if proc.returncode != 0:
            sys.exit("queries: the callgrind run failed:\n" + proc.stderr[-3000:])
        labels = eval(proc.stdout.strip().splitlines()[-1])
        dumps = sorted(glob.glob(out + ".*.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
        print("per message of a folder of %d, instructions (callgrind, call log off), Python %s"
              % (n, sys.version.split()[0]))
        for label, path in zip(labels, dumps):
            print("%-48s %10.0f Ir a message" % (label, instructions.totals(path) / n))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
