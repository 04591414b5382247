#!/usr/bin/env python3
"""Loading an .eml whose attachment is base64 against decoding the same base64 text alone.

    PYTHONPATH=build/stage/py311 python3.11 bench/eml_load.py [--size-mb N] [--repeat R] [--pin CPU] [--callgrind]

The message is written by Python's email package: a short text and an attachment of N MB
(5 by default) of random bytes, base64 in lines of 76. Timed in one run, best of R: the
standard library's `binascii.a2b_base64` of the attachment's base64 text as it stands in the
message (the floor: decoding alone), `MailMessage.load` of the message from an `io.BytesIO`,
the MBOX reader on the same message under a `From ` line (its first message read), a copy of
the message's bytes, and a load followed by an unchanged save (written back as read). The
ratios printed are load / a2b_base64 (goal: at most 2), load / MBOX reader (goal: at most
1.2) and load + unchanged save / copy (goal: at most 10). With `--callgrind`, one run of each is also counted under valgrind (call log off).
Standard library only; CPython 3.6+.
"""
import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import streams  # noqa: E402  (its timing and callgrind helpers)

SETUP = """
import binascii, io, os, random
from email.message import EmailMessage
import tarvex.email as email
from tarvex.email.storage import mbox
m = EmailMessage()
m["From"], m["To"], m["Subject"] = "ann@example.com", "bob@example.com", "a large attachment"
m.set_content("see the attachment\\n")
m.add_attachment(random.Random(5).getrandbits(8 * %(size)d).to_bytes(%(size)d, "little"),
                 "application", "octet-stream", filename="data.bin")
eml = m.as_bytes()
b64 = m.get_payload()[1].get_payload().encode("ascii").rstrip(b"\\n")
assert b64 in eml
box = b"From ann@example.com Mon Dec 28 10:00:00 2026\\n" + eml + b"\\n"
"""

CASES = [
    ("binascii.a2b_base64", "binascii.a2b_base64(b64)"),
    ("MailMessage.load", "email.MailMessage.load(io.BytesIO(eml))"),
    ("MBOX reader", "mbox.MboxrdStorageReader(io.BytesIO(box), None).read_next_message()"),
    ("bytes copied", "bytearray(eml)"),
    ("load + unchanged save", "email.MailMessage.load(io.BytesIO(eml)).save(io.BytesIO())"),
]


def report(title, unit, values):
    a2b, load, reader, copy, saved = values
    print(title)
    for (label, _), v in zip(CASES, values):
        print("  %-22s %12s" % (label, unit(v)))
    print("  load / a2b_base64      %.2fx (goal <= 2)" % (load / a2b))
    print("  load / MBOX reader     %.2fx (goal <= 1.2)" % (load / reader))
    print("  load + save / copy     %.2fx (goal <= 10)" % (saved / copy))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--size-mb", type=float, default=5.0, help="attachment size in MB (default 5)")
    ap.add_argument("--repeat", type=int, default=15, help="timed runs per case (best kept)")
    ap.add_argument("--pin", type=int, help="run pinned to this CPU")
    ap.add_argument("--callgrind", action="store_true", help="also count one run of each case under valgrind")
    args = ap.parse_args()
    if args.pin is not None and hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {args.pin})
    setup = SETUP % dict(size=int(args.size_mb * 1e6))
    ns = {}
    exec(setup, ns)
    loaded = ns["email"].MailMessage.load(ns["io"].BytesIO(ns["eml"]))
    assert ns["binascii"].a2b_base64(ns["b64"]) == loaded.attachments[0].content_stream.read()
    out = ns["io"].BytesIO()
    ns["email"].MailMessage.load(ns["io"].BytesIO(ns["eml"])).save(out)
    assert out.getvalue() == ns["eml"].replace(b"\r\n", b"\n") or out.getvalue() == ns["eml"]
    print("a %.2f MB attachment, message %.2f MB, base64 text %.2f MB; Python %s"
          % (args.size_mb, len(ns["eml"]) / 1e6, len(ns["b64"]) / 1e6, sys.version.split()[0]))
    walls = [streams.best_wall(stmt, ns, args.repeat) for _, stmt in CASES]
    report("wall, best of %d" % args.repeat, lambda s: "%.2f ms" % (s * 1e3), walls)
    if args.callgrind:
        if not shutil.which("valgrind"):
            sys.exit("bench: valgrind is not installed")
        tmp = tempfile.mkdtemp(prefix="tarvex-bench-eml-")
        try:
            irs = streams.callgrind_counts(setup, [stmt for _, stmt in CASES], tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        report("instructions (callgrind, call log off)", lambda n: "%.1fM Ir" % (n / 1e6), irs)


if __name__ == "__main__":
    main()
