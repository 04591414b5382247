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
    args = ap.parse_args()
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


if __name__ == "__main__":
    main()
