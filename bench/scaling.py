#!/usr/bin/env python3
"""Per-element cost at two sizes, and their ratio: collections, property collections, stores, MBOX.

    PYTHONPATH=build/stage/py311 python3.11 bench/scaling.py [--case NAME ...] [--no-callgrind] [--no-cold] [--evict-mb MB] [--repeat R]

Each case fills or reads a structure of N elements and divides by N (per call for `count`, which
is asked a fixed number of times). Wall time (ns per element, the best sample over R rounds in which
the sizes take turns) at N = 1e2 and 1e4 (an IMAP folder filled by append_message: 300 and 2,400),
and for the collection cases also 1e5, with the ratios 1e4 / 1e2 and (collections) 1e5 / 1e2,
twice: warm (a sample is the mean of runs back to back covering about 1e4 elements, so that a
sample spans about the same time at every size) and cold (before each run a buffer of 4 x the
last-level cache, at least 64 MB, written and read outside the timed part, so every size starts
from the same cache state); instructions (callgrind, Ir per element) at N = 1e2 and 1e4, with
their ratio. The call log is off in both
(TARVEX_REF_CALL_LOG=0). Of the instructions, `ref` is the reference side's own work (the calls
that enter its library, less its callbacks into the interpreter and the extension modules) and
`rest` the binding's and the interpreter's part. Benchmarks only: nothing here is a test. Standard library, gcc and valgrind;
CPython 3.6+."""
import argparse
import glob
import io
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

REFERENCE_LIBRARY = "VekInterop.Tarvex.Email.so"
COUNT_CALLS = 1000  # `count` is asked this many times per size


# ---- cases: prepare(n) -> state (not measured), run(state) (measured) ---------------------------------

_MADE = {}


def made_once(make):
    """Inputs shared by several cases are made once per size (callgrind is slow even when it
    does not count)."""
    def cached(n):
        key = (make.__name__, n)
        if key not in _MADE:
            _MADE[key] = make(n)
        return _MADE[key]
    cached.__name__ = make.__name__
    return cached


def _email():
    import tarvex.email as email
    return email


def _addresses(n):
    email = _email()
    return [email.MailAddress("user%d@example.com" % i, "User %d" % i) for i in range(n)]


def _address_collection(n):
    email = _email()
    c = email.MailAddressCollection()
    c.extend(_addresses(n))
    return c


def _append(state):
    c = _email().MailAddressCollection()
    for a in state:
        c.append(a)


def _iterate(state):
    for _ in state:
        pass


def _slice(state):
    state[:]


def _properties(n):
    from tarvex.email import mapi
    return [mapi.MapiProperty((0x8000 + i) << 16 | 3, b"\1\0\0\0") for i in range(n)]


def _property_collection(n):
    from tarvex.email import mapi
    c = mapi.MapiPropertyCollection()
    for p in _properties(n):
        c.add(p)
    return c, [(0x8000 + i) << 16 | 3 for i in range(n)]


def _property_add(state):
    from tarvex.email import mapi
    c = mapi.MapiPropertyCollection()
    for p in state:
        c.add(p)


def _property_lookup(state):
    c, tags = state
    for t in tags:
        c.get_property(t)


def _property_contains(state):
    c, tags = state
    for t in tags:
        c.contains_key(t)


def _property_count(state):
    c = state[0]
    for _ in range(COUNT_CALLS):
        c.count


@made_once
def _messages(n):
    from tarvex.email import mapi
    return [mapi.MapiMessage("ann@example.com", "bob@example.com", "Subject %d" % i, "Body %d" % i)
            for i in range(n)]


def _store_add(state):
    from tarvex.email.storage import pst
    with pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE) as s:
        inbox = s.root_folder.add_sub_folder("Inbox")
        for m in state:
            inbox.add_message(m)


def _store_add_messages(state):
    from tarvex.email.storage import pst
    with pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE) as s:
        s.root_folder.add_sub_folder("Inbox").add_messages(state)


@made_once
def _store_data(n):
    from tarvex.email.storage import pst
    stream = io.BytesIO()
    with pst.PersonalStorage.create(stream, pst.FileFormatVersion.UNICODE) as s:
        s.root_folder.add_sub_folder("Inbox").add_messages(_messages(n))
    return stream.getvalue()


def _opened_inbox(n):
    from tarvex.email.storage import pst
    s = pst.PersonalStorage.from_stream(io.BytesIO(_store_data(n)))
    return s, s.root_folder.get_sub_folder("Inbox")


def _store_open(state):
    from tarvex.email.storage import pst
    pst.PersonalStorage.from_stream(io.BytesIO(state)).root_folder.get_sub_folder("Inbox")


def _store_enumerate(state):
    for _ in state[1].enumerate_messages():
        pass


@made_once
def _mbox_data(n):
    from tarvex.email.storage import mbox
    email = _email()
    stream = io.BytesIO()
    with mbox.MboxrdStorageWriter(stream, True) as w:
        for i in range(n):
            m = email.MailMessage("ann@example.com", "bob@example.com")
            m.subject = "Subject %d" % i
            m.body = "Body %d\nFrom a quoted line\n" % i
            w.write_message(m)
    return stream.getvalue()


@made_once
def _mails(n):
    email = _email()
    out = []
    for i in range(n):
        m = email.MailMessage("ann@example.com", "bob@example.com", "Subject %d" % i, "Body %d" % i)
        m.message_id = "<m%d@example.com>" % i
        out.append(m)
    return out


_imap_users = iter(range(1, 1 << 62))


def _imap_fill(state):
    from tarvex.email.clients import imap
    # a new user per fill: the reference server keeps every mailbox for the process's life
    c = imap.ImapClient("imap.example.com", 143, "u%d" % next(_imap_users), "p")
    c.create_folder("Fill")
    for m in state:
        c.append_message("Fill", m)


def _mbox_read(state):
    from tarvex.email.storage import mbox
    r = mbox.MboxrdStorageReader(io.BytesIO(state), None)
    while r.read_next_message() is not None:
        pass


@made_once
def _many_fields(n):
    """A message of n header fields of n different names."""
    head = "".join("X-Field-%d: value %d\r\n" % (i, i) for i in range(n))
    return ("From: a@example.com\r\nSubject: fields\r\n" + head + "\r\nbody\r\n").encode("ascii")


def _fields_load(state):
    _email().MailMessage.load(io.BytesIO(state))


def _count(n):
    return n


def _headers_add(n):
    h = _email().MailMessage("a@example.com", "b@example.com").headers  # a new one each run
    for i in range(n):
        h.add("X-Added-%d" % i, "v")


@made_once
def _many_parts(n):
    """A message of a text and n small attachments, written as Python's email writes one."""
    part = ("--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"p%d.bin\"\n"
            "Content-Transfer-Encoding: base64\nMIME-Version: 1.0\n\nMDAwMDAw\n")
    return ("From: a@example.com\nSubject: parts\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
            "--B\nContent-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: 7bit\n\ntext\n" +
            "".join(part % i for i in range(n)) + "--B--\n").encode("ascii")


def _parts_loaded(n):
    m = _email().MailMessage.load(io.BytesIO(_many_parts(n)))
    m.subject = "edited"
    return m


def _edited_save(state):
    state.save(io.BytesIO())


def _message_headers_add(n):
    m = _email().MailMessage("a@example.com", "b@example.com")  # a new one each run
    for i in range(n):
        m.headers.add("X-Added-%d" % i, "v")  # the collection read through the message each time


@made_once
def _many_addresses(n):
    """A message whose To holds n plain addresses."""
    to = ", ".join("u%d@example.org" % i for i in range(n))
    return ("From: a@example.com\nTo: " + to + "\nSubject: s\n\nbody\n").encode("ascii")


@made_once
def _many_named(n):
    """A message whose Cc holds n named addresses."""
    cc = ", ".join('"N %d" <u%d@example.org>' % (i, i) for i in range(n))
    return ("From: a@example.com\nCc: " + cc + "\nSubject: s\n\nbody\n").encode("ascii")


@made_once
def _many_parameters(n):
    """A message whose Content-Type holds n parameters."""
    params = "".join(";\n p%d=v%d" % (i, i) for i in range(n))
    return ("From: a@example.com\nSubject: s\nContent-Type: text/plain; charset=us-ascii" + params +
            "\n\nbody\n").encode("ascii")


@made_once
def _nested(n):
    """A message of multiparts nested n deep (refused past the depth the reader keeps)."""
    head = "".join("--B%d\nContent-Type: multipart/mixed; boundary=\"B%d\"\n\n" % (i, i + 1) for i in range(n))
    tail = "".join("--B%d--\n" % i for i in range(n, -1, -1))
    return ("From: a@example.com\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B0\"\n\n" +
            head + "--B%d\nContent-Type: text/plain\n\ntext\n" % n + tail).encode("ascii")


def _load_or_refusal(state):
    try:
        _email().MailMessage.load(io.BytesIO(state))
    except Exception:  # a refusal by name is this shape's answer
        pass


def _searched_folder(n):
    """A store folder of n messages, searched once; each run adds 100 messages, then searches."""
    email = _email()
    from tarvex.email import mapi
    from tarvex.email.storage import pst
    from tarvex.email.tools import search

    def mail(i):
        return email.MailMessage("Sender %d <sender%d@example.com>" % (i, i), "to%d@example.org" % i,
                                 "Report number %d" % i, "The body of message %d, with some text." % i)
    s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    f = s.root_folder.add_sub_folder("Q")
    f.add_messages([mapi.MapiMessage.from_mail_message(mail(i)) for i in range(n)])
    q = search.MailQuery("Subject contains 'Report' AND From contains 'example.com' AND Body contains 'zz'")
    f.get_contents(q)
    added = [mapi.MapiMessage.from_mail_message(mail(n + i)) for i in range(100)]
    return s, f, q, added


def _search_after_adds(state):
    _, f, q, added = state
    for m in added:
        f.add_message(m)
    f.get_contents(q)


# name -> (prepare, run, per element (False: per call of COUNT_CALLS), wall sizes, callgrind sizes);
# the ratios divide the second size's cost by the first's
COLLECTION = (100, 10000, 100000)
SMALL = (100, 10000)
FOLDER = (300, 2400)  # an IMAP folder filled by append_message, one message at a time
GROWN = (1000, 10000, 100000)  # the shapes whose every dimension must stay linear (LINEAR_ROWS)
GROWN_CG = (1000, 10000)
CASES = [
    ("collection append", _addresses, _append, True, COLLECTION, SMALL),
    ("collection iterate", _address_collection, _iterate, True, COLLECTION, SMALL),
    ("collection c[:]", _address_collection, _slice, True, COLLECTION, SMALL),
    ("property add", _properties, _property_add, True, SMALL, SMALL),
    ("property get_property", _property_collection, _property_lookup, True, SMALL, SMALL),
    ("property contains_key", _property_collection, _property_contains, True, SMALL, SMALL),
    ("property count (per call)", _property_collection, _property_count, False, SMALL, SMALL),
    ("store add_message (stream)", _messages, _store_add, True, SMALL, SMALL),
    ("store add_messages (stream)", _messages, _store_add_messages, True, SMALL, SMALL),
    ("store from_stream", _store_data, _store_open, True, SMALL, SMALL),
    ("store enumerate_messages", _opened_inbox, _store_enumerate, True, SMALL, SMALL),
    ("mbox read_next_message", _mbox_data, _mbox_read, True, SMALL, SMALL),
    ("imap append_message", _mails, _imap_fill, True, FOLDER, FOLDER),
    ("load, n header fields", _many_fields, _fields_load, True, GROWN, GROWN_CG),
    ("headers.add, n names", _count, _headers_add, True, GROWN, GROWN_CG),
    ("m.headers.add, n names", _count, _message_headers_add, True, GROWN, GROWN_CG),
    ("load, To of n addresses", _many_addresses, _fields_load, True, GROWN, GROWN_CG),
    ("load, Cc of n named addresses", _many_named, _fields_load, True, GROWN, GROWN_CG),
    ("load, n parameters", _many_parameters, _fields_load, True, GROWN, GROWN_CG),
    ("load, n attachments", _many_parts, _fields_load, True, GROWN, GROWN_CG),
    ("load, nested n deep (refused)", _nested, _load_or_refusal, True, GROWN, GROWN_CG),
    ("save after an edit, n attachments", _parts_loaded, _edited_save, True, GROWN, GROWN_CG),
    ("search after 100 adds, folder of n", _searched_folder, _search_after_adds, True, GROWN, GROWN_CG),
]
# The rows whose every input dimension must stay linear, with the size each starts from in the
# suite's check (tests/python/test_scaling.py: that size and 16 times it)
LINEAR_ROWS = {
    "load, n header fields": 1000,
    "headers.add, n names": 1000,
    "m.headers.add, n names": 1000,
    "load, To of n addresses": 2000,
    "load, Cc of n named addresses": 2000,
    "load, n parameters": 1000,
    "load, n attachments": 250,
    "load, nested n deep (refused)": 1000,
    "save after an edit, n attachments": 250,
    "search after 100 adds, folder of n": 250,
}


def divisor(per_element, n):
    return n if per_element else COUNT_CALLS


# ---- children -------------------------------------------------------------------------------------------

def last_level_cache_bytes():
    """Size of the largest data or unified cache of cpu0 (sysfs), or None."""
    best = None
    for index in glob.glob("/sys/devices/system/cpu/cpu0/cache/index*"):
        try:
            with open(os.path.join(index, "type")) as f:
                if f.read().strip() == "Instruction":
                    continue
            with open(os.path.join(index, "size")) as f:
                text = f.read().strip()
        except OSError:
            continue
        m = re.match(r"(\d+)([KMG]?)", text)
        if m:
            size = int(m.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[m.group(2)]
            best = size if best is None or size > best else best
    return best


def eviction_bytes(mb):
    """--evict-mb, or 4 x the last-level cache, and at least 64 MB."""
    if mb:
        return mb << 20
    return max(64 << 20, 4 * (last_level_cache_bytes() or 0))


class Evictor(object):
    """Writes then reads a buffer several times the last-level cache, so that what a timed run
    touches is fetched from memory again whatever the size: the same cache state before every
    cold run. The write goes through ctypes.memset, the read through bytearray.find of a byte
    that is not there (every byte compared)."""

    def __init__(self, size):
        import ctypes
        self.size = size
        self.buf = bytearray(size)
        self.address = ctypes.addressof((ctypes.c_char * size).from_buffer(self.buf))
        self.memset = ctypes.memset
        self.value = 0

    def __call__(self):
        self.value = self.value % 255 + 1
        self.memset(self.address, self.value, self.size)
        if self.buf.find(b"\0") != -1:
            raise AssertionError("eviction buffer not written")


def best_time(run, state, runs, before=None):
    best = None
    for _ in range(runs):
        if before is not None:
            before()
        t0 = time.perf_counter()
        run(state)
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    return best


def batch_size(per, n):
    """Runs timed together as one warm sample: about 1e4 elements at every size (one run from 1e4
    on), so that a sample of every size spans about the same time and meets the machine's
    disturbances alike; a per-call case asks the same calls at every size."""
    return max(1, 10000 // n) if per else 10


def cold_runs(per, n):
    """Cold runs in a round, each timed alone: about 1e3 elements at every size (one run from 1e3
    on); a per-call case, whose runs do the same calls at every size, runs as often at every
    size, so that neither size's best is taken over more runs."""
    return max(1, 1000 // n) if per else 10


def wall_child(names, repeat, evict):
    """ns per element of each case at its wall sizes, printed as JSON: warm (the runs back to
    back, as the caches keep them) and, when evict, cold (the caches evicted before each run).
    The sizes of a case take turns, `repeat` rounds of them, so that a disturbance of the machine
    (another process, a busy neighbour on the shared cache) falls on every size alike; each size
    counts its best sample. In a round a size runs once untimed, so that the caches hold its own
    state, then one warm sample (batch_size runs back to back, timed together, the mean taken),
    then cold_runs(...) cold runs, each timed alone."""
    evictor = Evictor(evict) if evict else None
    out = {}

    def keep(key, t):
        out[key] = t if key not in out else min(out[key], t)

    for name, prepare, run, per, sizes, _ in CASES:
        if name not in names:
            continue
        states = dict((n, prepare(n)) for n in sizes)
        for _ in range(repeat):
            for n in sizes:
                state = states[n]
                run(state)
                batch = batch_size(per, n)
                t0 = time.perf_counter()
                for _ in range(batch):
                    run(state)
                keep("%s|%d" % (name, n), (time.perf_counter() - t0) * 1e9 / (batch * divisor(per, n)))
                if evictor is not None:
                    t = best_time(run, state, cold_runs(per, n), evictor) * 1e9 / divisor(per, n)
                    keep("%s|%d|cold" % (name, n), t)
        del states
    print(json.dumps(out))


def callgrind_child(names, helper_dir):
    """Each case once per callgrind size, collection on only around run(state), one dump each."""
    sys.path.insert(0, helper_dir)
    import _tarvex_cg as cg
    order = []
    for name, prepare, run, per, _, sizes in CASES:
        if name not in names:
            continue
        for n in sizes:
            state = prepare(n)
            run(state)  # warm-up: first calls resolve entries and type names
            cg.zero()
            cg.toggle()
            run(state)
            cg.toggle()
            cg.dump()
            order.append("%s|%d" % (name, n))
            del state
    print(json.dumps(order))


# ---- callgrind output ------------------------------------------------------------------------------------

_NAMED = re.compile(r"^(c?ob)=(?:\((\d+)\))?\s*(.*)$")


def _is_python_side(obj):
    """The interpreter or an extension module: where the reference side's callbacks run."""
    base = os.path.basename(obj or "")
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    return base.startswith(("python", "libpython")) or base.endswith(suffix)


def split_dump(path):
    """(total Ir, Ir of the reference side's own work): the inclusive cost of every call that
    enters its library from another object, less that of the calls it makes back into the
    interpreter or an extension module (its callbacks: the file object's reads and writes, a
    Python iterable's steps), which are the binding's and the interpreter's part."""
    names = {}
    total = entered = called_back = 0
    ob = cob = None
    pending_call = False
    with open(path) as f:
        for line in f:
            m = re.match(r"(?:totals|summary):\s+(\d+)", line)
            if m:
                total = int(m.group(1))
                continue
            m = _NAMED.match(line)
            if m:
                kind, num, name = m.groups()
                if num and name:
                    names[num] = name
                value = names.get(num, name) if num else name
                if kind == "ob":
                    ob = value
                    cob = None
                else:
                    cob = value
                continue
            if line.startswith(("fn=", "fl=", "fi=", "fe=")):
                cob = None
                continue
            if line.startswith(("cfn=", "cfi=", "cfl=")):
                continue
            if line.startswith("calls="):
                pending_call = True
                continue
            if pending_call:
                pending_call = False
                fields = line.split()
                callee = cob if cob is not None else ob
                cob = None
                if len(fields) < 2 or not callee:
                    continue
                caller_is_ref = (ob or "").endswith(REFERENCE_LIBRARY)
                if callee.endswith(REFERENCE_LIBRARY) and not caller_is_ref:
                    entered += int(fields[1])
                elif caller_is_ref and _is_python_side(callee):
                    called_back += int(fields[1])
    return total, entered - called_back


def callgrind(names, tmp):
    from instructions import build_helper
    from run import child_env
    build_helper(tmp)
    out = os.path.join(tmp, "scaling")
    env = child_env()
    env["TARVEX_REF_CALL_LOG"] = "0"
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=%s.%%p" % out,
           sys.executable, os.path.abspath(__file__), "--child", "callgrind", "--helper", tmp] + \
        sum([["--case", n] for n in names], [])
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("scaling: the callgrind run failed:\n" + proc.stderr[-3000:])
    order = json.loads(proc.stdout.strip().splitlines()[-1])
    dumps = sorted(glob.glob(out + ".*.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    if len(dumps) != len(order):
        sys.exit("scaling: expected %d dumps, found %d" % (len(order), len(dumps)))
    return dict(zip(order, (split_dump(p) for p in dumps)))


def wall(names, repeat, evict):
    from run import child_env
    env = child_env()
    env["TARVEX_REF_CALL_LOG"] = "0"
    cmd = [sys.executable, os.path.abspath(__file__), "--child", "wall", "--repeat", str(repeat),
           "--evict-bytes", str(evict)] + \
        sum([["--case", n] for n in names], [])
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        sys.exit("scaling: the timing run failed:\n" + proc.stderr[-3000:])
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--case", action="append", choices=[c[0] for c in CASES], help="cases to run (default: all)")
    ap.add_argument("--repeat", type=int, default=15,
                    help="rounds over the sizes (each a warm sample of about 1e4 elements, then cold runs)")
    ap.add_argument("--no-callgrind", action="store_true", help="wall time only")
    ap.add_argument("--no-cold", action="store_true", help="warm wall time only (no cache eviction before each run)")
    ap.add_argument("--evict-mb", type=int, default=0,
                    help="MB written and read before each cold run (default: 4 x the last-level cache, at least 64)")
    ap.add_argument("--child", choices=("wall", "callgrind"), help=argparse.SUPPRESS)
    ap.add_argument("--helper", help=argparse.SUPPRESS)
    ap.add_argument("--evict-bytes", type=int, default=0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    names = args.case or [c[0] for c in CASES]
    if args.child == "wall":
        return wall_child(names, args.repeat, args.evict_bytes)
    if args.child == "callgrind":
        return callgrind_child(names, args.helper)
    use_cg = not args.no_callgrind
    if use_cg and not shutil.which("valgrind"):
        sys.exit("scaling: valgrind is not installed (--no-callgrind times only)")
    cold = not args.no_cold
    evict = eviction_bytes(args.evict_mb) if cold else 0
    walls = wall(names, args.repeat, evict)
    counts = {}
    if use_cg:
        tmp = tempfile.mkdtemp(prefix="tarvex-scaling-cg-")
        try:
            counts = callgrind(names, tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    print("per element (per call for count), Python %s, call log off; ratios: per element at the larger N"
          " / at N = 1e2" % sys.version.split()[0])
    print("warm: best of the samples (the mean of runs back to back covering about 1e4 elements; what the"
          " caches keep of one run helps the next), the sizes taking turns in %d rounds;" % args.repeat)
    if cold:
        print("cold: best of the runs each after %d MB written and read (the same cache state at every N)"
              % (evict >> 20))
    head = "%-28s %8s %8s %8s %8s %8s" % ("case", "ns 1e2", "ns 1e4", "ns 1e5", "1e4/1e2", "1e5/1e2")
    if cold:
        head += "   %8s %8s %8s %8s %8s" % ("cold 1e2", "cold 1e4", "cold 1e5", "c1e4/1e2", "c1e5/1e2")
    if use_cg:
        head += "   %9s %9s %7s   %s" % ("Ir 1e2", "Ir 1e4", "1e4/1e2", "ref / rest Ir, 1e2 -> 1e4")
    print(head.rstrip())
    order = ["wall 1e4/1e2", "wall 1e5/1e2 (collections)"]
    if cold:
        order += ["cold wall 1e4/1e2", "cold wall 1e5/1e2 (collections)"]
    if use_cg:
        order.append("instructions 1e4/1e2")
    worst = dict((what, 0.0) for what in order)
    for name, _, _, per, sizes, cg_sizes in CASES:
        if name not in names:
            continue
        line = "%-28s" % name
        for kind, suffix in (("", ""), ("cold ", "|cold"))[:2 if cold else 1]:
            ns = dict((n, walls["%s|%d%s" % (name, n, suffix)]) for n in sizes)
            small, large = sizes[0], sizes[1]
            r4 = ns[large] / ns[small]
            worst[kind + "wall 1e4/1e2"] = max(worst[kind + "wall 1e4/1e2"], r4)
            if 100000 in ns and len(sizes) > 2:
                r5 = ns[100000] / ns[small]
                key = kind + "wall 1e5/1e2 (collections)"
                worst[key] = max(worst[key], r5)
                big, r5_text = "%8.0f" % ns[100000], "%8.2f" % r5
            else:
                big, r5_text = "%8s" % "-", "%8s" % "-"
            line += "%s%8.0f %8.0f %s %8.2f %s" % ("   " if kind else " ", ns[small], ns[large], big, r4, r5_text)
        if use_cg:
            (t0, r0), (t1, r1) = (counts["%s|%d" % (name, n)] for n in cg_sizes)
            d0, d1 = divisor(per, cg_sizes[0]), divisor(per, cg_sizes[1])
            ir_ratio = (t1 / d1) / (t0 / d0)
            worst["instructions 1e4/1e2"] = max(worst["instructions 1e4/1e2"], ir_ratio)
            line += "   %9.0f %9.0f %7.2f   %.0f / %.0f -> %.0f / %.0f" % (
                t0 / d0, t1 / d1, ir_ratio, r0 / d0, (t0 - r0) / d0, r1 / d1, (t1 - r1) / d1)
        if sizes != SMALL and sizes != COLLECTION:
            line += "   (N = %s)" % " / ".join("%d" % n for n in sizes)
        print(line.rstrip())
    has_1e5 = any(len(c[4]) > 2 for c in CASES if c[0] in names)
    for what in order:
        if "1e5" in what and not has_1e5:
            continue
        print("largest %s ratio %.2f (%s 1.5)" % (what, worst[what], "within" if worst[what] <= 1.5 else "ABOVE"))


if __name__ == "__main__":
    main()
