#!/usr/bin/env python3
"""Instructions per call (callgrind) of the wrapper-making calls and the overload trial.

    PYTHONPATH=build/stage/py311 python3.11 bench/instructions.py [--number N] [--group G ...]

Runs one interpreter under `valgrind --tool=callgrind --collect-atstart=no` with the
reference side's call log off (TARVEX_REF_CALL_LOG=0). A small helper module,
compiled here against valgrind's callgrind.h, switches collection on only around
`timeit.Timer(stmt, setup).timeit(N)`, after a warm-up of 200 calls; the empty
loop's count is taken off. Counts repeat to about 1 % and do not depend on the
machine's load, unlike the ns of run.py and overloads.py. Groups: `wrappers` (the
calls that make or drop a wrapper, next to run.py's minimal type making the same
wrapper the module's way, bench/baseline.cpp), `overloads` (overloads.py's cases),
`conversions` (the MAPI conversions and a refusal), `generic` (a member answered
generically, through the refusal gate), `eml` (a message loaded from an .eml and the
same message read by the MBOX reader) and `speed` (refusals, constants, address equality,
searches beside Python loops, 5 MB loads and saves, many parameters; not in the default run);
`append` (an IMAP append of a four-field message; not in the default run);
`--import` counts the in-process `import tarvex.email` instead (collection on around
the import statement alone, after the enum and re modules it needs are imported).
Standard library, gcc and valgrind; CPython 3.6+."""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run import child_env, compile_baseline  # noqa: E402
import overloads  # noqa: E402

from cg_helper import HELPER  # noqa: E402

WRAPPER_SETUP = ("import ctypes\n"
                 "import io\n"
                 "import tarvex.email as email\n"
                 "from tarvex.email import mime\n"
                 "import _tarvex_bench_baseline as baseline\n"
                 "baseline.bind()\n"
                 "a, b = 'alice@example.com', 'bob@example.com'\n"
                 "msg = email.MailMessage(a, b)\n"
                 "MailMessage, MimeHeader = email.MailMessage, mime.MimeHeader\n"
                 "messages = email.MailMessageCollection()\n"
                 "for i in range(100):\n"
                 "    messages.append(email.MailMessage())\n"
                 "mid = 50\n"
                 "d = b'x' * 10\n"
                 "Attachment, BytesIO, d100 = email.Attachment, io.BytesIO, b'x' * 100\n"
                 "mobj = baseline.MinObj(baseline.new_message(a, b))\n"
                 "mmessages = baseline.MinList(ctypes.c_void_p.from_address(id(messages) + object.__basicsize__).value)\n")

# The MAPI conversions, the refusal of a member the reference side does not model, and (in
# `generic`, with the reference side's generic answers on) the same member answered
# generically: what the refusal gate costs a call that is not refused. On a tree that
# has no such switch, generic answers are what it gives anyway.
CONVERSION_SETUP = ("import ctypes, io, os\n"
                    "import tarvex, tarvex.email as e\n"
                    "from tarvex.email import mapi\n"
                    "ref = ctypes.CDLL(os.path.join(os.path.dirname(tarvex.__file__), '_clr', 'assemblies',\n"
                    "                               'pylumbard', 'VekInterop.Tarvex.Email.so'))\n"
                    "generic = getattr(ref, 'tarvex_ref_set_generic_answers', lambda on: 0)\n"
                    "m = e.MailMessage('a@example.com', 'b@example.com')\n"
                    "m.subject = 's'\n"
                    "m.body = 'b' * 200\n"
                    "m.headers.add('X-One', '1')\n"
                    "m.attachments.append(e.Attachment(io.BytesIO(b'y' * 1000), 'a.bin'))\n"
                    "mm = mapi.MapiMessage.from_mail_message(m)\n"
                    "def refused():\n"
                    "    try:\n"
                    "        m.recompose_tnef_content()\n"
                    "    except RuntimeError:\n"
                    "        pass\n")

# (label, statement, divisor of the count, the minimal type's statement or None)
GROUPS = {
    "conversions": (CONVERSION_SETUP + "generic(0)\n", [
        ("mm.to_mail_message(None)", "mm.to_mail_message(None)", 1, None),
        ("MapiMessage.from_mail_message(m)", "mapi.MapiMessage.from_mail_message(m)", 1, None),
        ("a refused member (try/except)", "refused()", 1, None),
    ]),
    "generic": (CONVERSION_SETUP + "generic(1)\n", [
        ("an unmodelled member answered generically", "m.recompose_tnef_content()", 1, None),
    ]),
    "wrappers": (WRAPPER_SETUP, [
        ("MailMessage(a, b)", "MailMessage(a, b)", 1, "baseline.MinMessage(a, b)"),
        ("msg.create_read_receipt(a, b)", "msg.create_read_receipt(a, b)", 1, "mobj.receipt(a, b)"),
        ("MimeHeader(a, b)", "MimeHeader(a, b)", 1, "baseline.MinHeader(a, b)"),
        ("messages[i]", "messages[mid]", 1, "mmessages[mid]"),
        ("for m in messages (per element)", "for m in messages: pass", 100, "for m in mmessages: pass"),
        ("msg.attach_signature(d, False)", "msg.attach_signature(d, False)", 1, "mobj.signature(d, False)"),
        ("Attachment(BytesIO(d100), 'a.txt')", "Attachment(BytesIO(d100), 'a.txt')", 1, None),
    ]),
    "overloads": (overloads.SETUP, [(label, stmt, 1, None) for label, stmt, _ in overloads.CASES] +
                  [("no overload matches (TypeError of 32)", overloads.NO_MATCH, 1, None)]),
}

# One message read from an .eml (MailMessage.load) and the same message read by the MBOX reader:
# the one MIME reader behind both; a message of text, HTML and a 2 KB attachment.
EML_SETUP = ("import io\n"
             "from email.message import EmailMessage\n"
             "import tarvex.email as email\n"
             "from tarvex.email.storage import mbox\n"
             "m = EmailMessage()\n"
             "m['Subject'] = 'Quarterly report'\n"
             "m['From'] = 'Ann Lee <ann@example.com>'\n"
             "m['To'] = 'bob@example.com, Cat <cat@example.com>'\n"
             "m['Date'] = 'Mon, 28 Dec 2026 10:30:00 +0000'\n"
             "m['Message-ID'] = '<1@example.com>'\n"
             "m.set_content('The figures are attached.\\n' * 20)\n"
             "m.add_alternative('<p>The figures are attached.</p>\\n' * 20, subtype='html')\n"
             "m.add_attachment(bytes(range(256)) * 8, maintype='application', subtype='pdf', filename='r.pdf')\n"
             "eml = m.as_bytes()\n"
             "box = b'From ann@example.com Mon Dec 28 10:30:00 2026\\n' + eml + b'\\n'\n"
             "BytesIO, MailMessage, Reader = io.BytesIO, email.MailMessage, mbox.MboxrdStorageReader\n")
GROUPS["eml"] = (EML_SETUP, [
    ("MailMessage.load(BytesIO(eml))", "MailMessage.load(BytesIO(eml))", 1, None),
    ("MboxrdStorageReader(BytesIO(box)).read_next_message()", "Reader(BytesIO(box), None).read_next_message()", 1,
     None),
])

# The costs a speed change is held to: a refusal, a static constant, address equality, the
# store and IMAP searches of three conditions over 2,000 messages beside the same conditions as
# Python loops over dicts of the same texts (per message), the base64 and quoted-printable roads
# of a 5 MB message and a Content-Type of 10,000 parameters (per call, the fifth field the calls).
SPEED_SETUP = CONVERSION_SETUP + (
    "generic(0)\n"
    "import datetime\n"
    "from email.message import EmailMessage\n"
    "from tarvex.email import mime\n"
    "from tarvex.email.clients import imap\n"
    "from tarvex.email.storage import pst\n"
    "from tarvex.email.tools import search\n"
    "MT = mime.MediaTypeNames\n"
    "ad1, ad2 = e.MailAddress('Ann Lee <ann@example.com>'), e.MailAddress('Ann Lee <ann@example.com>')\n"
    "ad3 = e.MailAddress('bob@example.com')\n"
    "def wmf():\n"
    "    try:\n"
    "        MT.Image.WMF\n"
    "    except RuntimeError:\n"
    "        pass\n"
    "day = datetime.datetime(2026, 3, 1, 9, 0, tzinfo=datetime.timezone.utc)\n"
    "mails, rows = [], []\n"
    "for i in range(2000):\n"
    "    x = e.MailMessage('Sender %d <sender%d@example.com>' % (i, i), 'to%d@example.org' % i,\n"
    "                      'Report number %d' % i, 'The body of message %d, with some text.' % i)\n"
    "    x.message_id = '<m%d@example.com>' % i\n"
    "    x.date = day + datetime.timedelta(minutes=i)\n"
    "    mails.append(x)\n"
    "    rows.append({'Subject': x.subject, 'From': 'sender%d@example.com Sender %d' % (i, i), 'Body': x.body})\n"
    "store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)\n"
    "folder = store.root_folder.add_sub_folder('Q')\n"
    "folder.add_messages([mapi.MapiMessage.from_mail_message(x) for x in mails])\n"
    "client = imap.ImapClient('imap.example.com', 143, 'u', 'p')\n"
    "client.create_folder('Q')\n"
    "for x in mails:\n"
    "    client.append_message('Q', x)\n"
    "client.select_folder('Q')\n"
    "none_q = search.MailQuery(\"Subject contains 'Report' AND From contains 'example.com' AND Body contains 'zz'\")\n"
    "all_q = search.MailQuery(\"Subject contains 'Report' AND From contains 'example.com' AND Body contains 'body'\")\n"
    "def eml_of(body, cte):\n"
    "    x = EmailMessage()\n"
    "    x['Subject'] = 'Big'\n"
    "    x['From'] = 'a@example.com'\n"
    "    x['To'] = 'b@example.com'\n"
    "    if cte == 'base64':\n"
    "        x.set_content(body, maintype='application', subtype='octet-stream', filename='b.bin')\n"
    "    else:\n"
    "        x.set_content(body, cte=cte)\n"
    "    return x.as_bytes()\n"
    "import random\n"
    "b64 = eml_of(random.Random(1).getrandbits(40000000).to_bytes(5000000, 'little'), 'base64')\n"
    "qp = eml_of(('D\u00e9j\u00e0 vu = caf\u00e9 cr\u00e8me, na\u00efve r\u00e9sum\u00e9 ' * 140000)[:2500000], 'quoted-printable')\n"
    "b64m, qpm = e.MailMessage.load(io.BytesIO(b64)), e.MailMessage.load(io.BytesIO(qp))\n"
    "many = ('Content-Type: text/plain; ' + '; '.join('p%d=v%d' % (i, i) for i in range(10000)) +\n"
    "        '\\nFrom: a@example.com\\n\\nbody\\n').encode()\n")
GROUPS["speed"] = (SPEED_SETUP, [
    ("property get msg.subject", "m.subject", 1, None),
    ("a refused member (try/except)", "refused()", 1, None),
    ("static constant MT.Text.PLAIN", "MT.Text.PLAIN", 1, None),
    ("static constant refused MT.Image.WMF (try/except)", "wmf()", 1, None),
    ("ad1 == ad2 (equal)", "ad1 == ad2", 1, None),
    ("ad1 == ad3 (different)", "ad1 == ad3", 1, None),
    ("python loop all(), 3 fields, none found (per message)",
     "[d for d in rows if all(v in d[k] for k, v in (('Subject', 'Report'), ('From', 'example.com'), ('Body', 'zz')))]",
     2000, None),
    ("python loop and, 3 fields, none found (per message)",
     "[d for d in rows if 'Report' in d['Subject'] and 'example.com' in d['From'] and 'zz' in d['Body']]", 2000, None),
    ("store 3 fields, none found (per message)", "folder.get_contents(none_q)", 2000, None),
    ("imap 3 fields, none found (per message)", "client.list_messages(none_q)", 2000, None),
    ("python loop all(), 3 fields, all found (per message)",
     "[d for d in rows if all(v in d[k] for k, v in (('Subject', 'Report'), ('From', 'example.com'), ('Body', 'body')))]",
     2000, None),
    ("python loop and, 3 fields, all found (per message)",
     "[d for d in rows if 'Report' in d['Subject'] and 'example.com' in d['From'] and 'body' in d['Body']]", 2000,
     None),
    ("store 3 fields, all found (per message)", "folder.get_contents(all_q)", 2000, None),
    ("imap 3 fields, all found (per message)", "client.list_messages(all_q)", 2000, None),
    ("5 MB base64 load", "e.MailMessage.load(io.BytesIO(b64))", 1, None, 2),
    ("5 MB base64 save", "b64m.save(io.BytesIO())", 1, None, 2),
    ("5 MB quoted-printable load", "e.MailMessage.load(io.BytesIO(qp))", 1, None, 2),
    ("5 MB quoted-printable save", "qpm.save(io.BytesIO())", 1, None, 2),
    ("Content-Type of 10,000 parameters load", "e.MailMessage.load(io.BytesIO(many))", 1, None, 1),
])

# An IMAP append of a four-field message (as made in SPEED_SETUP), 200 appends counted into one folder.
APPEND_SETUP = ("import datetime\n"
                "import tarvex.email as e\n"
                "from tarvex.email.clients import imap\n"
                "day = datetime.datetime(2026, 3, 1, 9, 0, tzinfo=datetime.timezone.utc)\n"
                "def made(i):\n"
                "    x = e.MailMessage('Sender %d <sender%d@example.com>' % (i, i), 'to%d@example.org' % i,\n"
                "                      'Report number %d' % i, 'The body of message %d, with some text.' % i)\n"
                "    x.message_id = '<m%d@example.com>' % i\n"
                "    x.date = day + datetime.timedelta(minutes=i)\n"
                "    return x\n"
                "mails = [made(i) for i in range(500)]\n"
                "it = iter(mails)\n"
                "client = imap.ImapClient('imap.example.com', 143, 'u', 'p')\n"
                "client.create_folder('Q')\n"
                "append = client.append_message\n")
GROUPS["append"] = (APPEND_SETUP, [
    ("IMAP append_message('Q', m), a four-field message", "append('Q', next(it))", 1, None, 200),
])


CHILD = """
import sys, timeit
sys.path.insert(0, %(helper_dir)r)
import _tarvex_cg as cg
setup, cases, number = %(setup)r, %(cases)r, %(number)d
ns = {}
exec(setup, ns)
for stmt, n in [("pass", number)] + [(c[1], c[3]) for c in cases]:
    t = timeit.Timer(stmt, globals=ns)
    t.timeit(min(200, n))
    cg.zero(); cg.toggle()
    t.timeit(n)
    cg.toggle(); cg.dump()
"""


IMPORT_CHILD = """
import sys
sys.path.insert(0, %(helper_dir)r)
import enum, re, _tarvex_cg as cg
cg.zero(); cg.toggle()
import tarvex.email
cg.toggle(); cg.dump()
"""


def count_import(tmp):
    out = os.path.join(tmp, "import")
    env = child_env()
    env["TARVEX_REF_CALL_LOG"] = "0"
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=%s.%%p" % out,
           sys.executable, "-c", IMPORT_CHILD % dict(helper_dir=tmp)]
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("bench: the callgrind run failed:\n" + proc.stderr[-3000:])
    return sum(totals(p) for p in glob.glob(out + ".*.*"))


def build_helper(out_dir):
    include = sysconfig.get_paths()["include"]
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    src = os.path.join(out_dir, "cg.c")
    with open(src, "w") as f:
        f.write(HELPER)
    cmd = [os.environ.get("CC") or "gcc", "-O1", "-fPIC", "-shared", "-I", include, src,
           "-o", os.path.join(out_dir, "_tarvex_cg" + suffix)]
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("bench: building the callgrind helper failed:\n" + proc.stdout)


def totals(path):
    with open(path) as f:
        for line in f:
            m = re.match(r"(?:totals|summary):\s+(\d+)", line)
            if m:
                return int(m.group(1))
    return 0


def count(group, number, tmp):
    setup, listed = GROUPS[group]
    # an iteration of `per` elements is counted over number * 10 / per passes (200 of 100)
    cases = []
    for label, stmt, per, low, *calls in listed:
        n = calls[0] if calls else max(1, number * 10 // per) if per > 1 else number
        cases.append((label, stmt, per, n))
        if low:
            cases.append((label + " [min type]", low, per, n))
    out = os.path.join(tmp, group)
    code = CHILD % dict(helper_dir=tmp, setup=setup, cases=[c[:2] + (None, c[3]) for c in cases], number=number)
    env = child_env()
    env["TARVEX_REF_CALL_LOG"] = "0"
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=%s.%%p" % out,
           sys.executable, "-c", code]
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("bench: the callgrind run failed:\n" + proc.stderr[-3000:])
    dumps = sorted(glob.glob(out + ".*.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    irs = [totals(p) for p in dumps]
    if len(irs) != len(cases) + 1:
        sys.exit("bench: expected %d dumps, found %d" % (len(cases) + 1, len(irs)))
    loop = irs[0] / number
    return loop, [(label, (ir / n - loop) / per) for (label, _, per, n), ir in zip(cases, irs[1:])]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--number", type=int, default=2000, help="calls counted per case")
    ap.add_argument("--group", action="append", choices=sorted(GROUPS), help="groups to count (default: all)")
    ap.add_argument("--import", dest="import_", action="store_true", help="count the import instead")
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("bench: valgrind is not installed")
    tmp = tempfile.mkdtemp(prefix="tarvex-bench-cg-")
    try:
        build_helper(tmp)
        if args.import_:
            print("import tarvex.email, in-process, Python %s: %.1fM Ir (callgrind, call log off)"
                  % (sys.version.split()[0], count_import(tmp) / 1e6))
            return
        compile_baseline(tmp)
        print("instructions per call (callgrind Ir, call log off), Python %s, %d calls per case"
              % (sys.version.split()[0], args.number))
        for group in args.group or ("wrappers", "overloads", "conversions", "generic", "eml"):
            loop, rows = count(group, args.number, tmp)
            print()
            print("%s (empty loop %.1f Ir per iteration, taken off)" % (group, loop))
            width = max(len(label) for label, _ in rows)
            counts = dict(rows)
            for label, ir in rows:
                if label.endswith(" [min type]"):
                    continue
                low = counts.get(label + " [min type]")
                print("  %-*s %10.0f%s" % (width, label, ir, "" if low is None else
                                           "   min type %6.0f   module - min %5.0f" % (low, ir - low)))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
