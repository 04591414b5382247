"""What a Python stream keeps of the buffers it is given: a `write` or a
`readinto` may keep a slice, a cast or an export of its view past the call.
The kept object must reach memory that lives as long as it does: in the write
direction it keeps reading the bytes of its call, in the read direction what
it writes goes to memory nobody reads. Only the C type io.BytesIO may be given
the managed memory itself, with the collector paused: never a subclass, even
one bound to the name `io.BytesIO` or `_io.BytesIO`, nor another C file type
bound to that name; nor when Python code could run in the method's lookup or
call. Each case runs in a child process, since the fault this guards against
ends the process."""
import json
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

KEPT = "a view of the managed stream buffer was kept past the callback"

# Each case's child: save a message in several pieces through a writer, or load
# it in several pieces through a reader, that keeps `keep(v)` of its second
# view; then work the kept object after the call returned and print what it
# held, while the managed side reuses and frees its own buffers.
CHILD = r"""
import ctypes, gc, io, json, pickle, sys
import _io

REAL_BYTES_IO = io.BytesIO
keeper, direction, holder = sys.argv[1], sys.argv[2], sys.argv[3]
collector = []  # gc.isenabled() in each call of the keeping method


class SubWriter(io.BytesIO):
    def write(self, v):
        return keeping_write(self, v, lambda: super(SubWriter, self).write(v))


class SubReader(io.BytesIO):
    def readinto(self, v):
        return keeping_readinto(self, v, lambda: super(SubReader, self).readinto(v))


# a subclass bound to the name of the C type from before the import to the end
# of the kept call (the first stream calls of the process are made meanwhile)
BOUND = {"subclass bound to io.BytesIO": io, "subclass bound to _io.BytesIO": _io}
if holder in BOUND:
    BOUND[holder].BytesIO = SubWriter if direction == "write" else SubReader
import tarvex.email as email

KEEPERS = {
    "slice": lambda v: v[:],
    "cast": lambda v: v.cast("B"),
    "memoryview": lambda v: memoryview(v),
    "PickleBuffer": lambda v: pickle.PickleBuffer(v),
    "ctypes": lambda v: (ctypes.c_char * len(v)).from_buffer(v),
    "toreadonly": lambda v: v.toreadonly(),
    "strided": lambda v: v[::2],
    "slice of a cast": lambda v: v.cast("B")[1:-1],
}
SHAPES = {"strided": lambda b: b[::2], "slice of a cast": lambda b: b[1:-1]}
keep, shape = KEEPERS[keeper], SHAPES.get(keeper, lambda b: b)


def message(fill):
    return email.MailMessage("a@b.c", "d@e.f", "kept", fill * 300000)  # a state of several pieces


def state(fill):
    b = REAL_BYTES_IO()
    message(fill).save(b, email.SaveOptions.default_msg)  # the saved state, not MIME
    return b.getvalue()


def held(kept):
    return bytes(kept) if isinstance(kept, ctypes.Array) else memory(kept).tobytes()


def memory(kept):
    return kept.raw() if type(kept).__name__ == "PickleBuffer" else memoryview(kept)


def overwrite(kept):
    if isinstance(kept, ctypes.Array):
        ctypes.memset(kept, 0xaa, len(kept))
    elif memory(kept).readonly:
        return False
    else:
        memory(kept)[:] = b"\xaa" * len(memory(kept))
    return held(kept) == b"\xaa" * len(held(kept))


def keeping_write(stream, v, write):
    collector.append(gc.isenabled())
    stream.calls = getattr(stream, "calls", 0) + 1
    stream.pieces = getattr(stream, "pieces", []) + [bytes(v)]
    if stream.calls == 2:
        stream.kept = keep(v)
    return write()


def keeping_readinto(stream, v, readinto):
    collector.append(gc.isenabled())
    stream.calls = getattr(stream, "calls", 0) + 1
    n = readinto()
    if stream.calls == 2:
        stream.kept = keep(v)
    return n


class Writer(io.RawIOBase):
    def writable(self):
        return True

    def write(self, v):
        return keeping_write(self, v, lambda: len(v))


class Reader(io.RawIOBase):
    def __init__(self, data):
        self.src = REAL_BYTES_IO(data)

    def readable(self):
        return True

    def readinto(self, v):
        return keeping_readinto(self, v, lambda: self.src.readinto(v))


# an io.BytesIO (the class itself) whose method is the keeper's
def on_bytes_io(keeper, method, data=b""):
    stream = REAL_BYTES_IO(data)
    setattr(stream, method, getattr(keeper, method))
    return stream


def target(stream, method, data=b""):
    # the stream the save or load is given, and the one that counts and keeps
    if holder == "class":
        return stream, stream
    if holder == "BytesIO attribute":
        return on_bytes_io(stream, method, data), stream
    sub = (SubWriter if method == "write" else SubReader)(data)
    return sub, sub


out = {}
try:
    if direction == "write":
        given, stream = target(Writer(), "write")
        try:
            message("x").save(given, email.SaveOptions.default_msg)
        except BufferError as e:
            out["error"] = str(e)
        else:
            out["error"] = None
        piece = stream.pieces[1]
    else:
        text = state("y")
        given, stream = target(Reader(text), "readinto", text)
        try:
            email.MailMessage.load(given)
        except BufferError as e:
            out["error"] = str(e)
        else:
            out["error"] = None
        piece = text[65536:2 * 65536]
except Exception as e:
    out["error"] = "%s: %s" % (type(e).__name__, e)
    print(json.dumps(out))
    sys.exit(0)
finally:
    io.BytesIO = _io.BytesIO = REAL_BYTES_IO
out["calls"] = stream.calls
out["collector_on"] = collector == [True] * len(collector)
kept = stream.kept
out["holds_its_call"] = held(kept) == shape(piece)
# the managed side saves, loads and frees buffers of its own meanwhile
email.MailMessage.load(io.BytesIO(state("z")))
out["still_holds_its_call"] = held(kept) == shape(piece)
out["written"] = overwrite(kept)
# and nothing of the managed side's own data changed
out["round_trip"] = email.MailMessage.load(io.BytesIO(state("w"))).body == "w" * 300000
del kept, stream
print(json.dumps(out))
"""

KEEPERS = ("slice", "cast", "memoryview", "PickleBuffer", "ctypes", "toreadonly", "strided", "slice of a cast")
HOLDERS = ("class", "BytesIO attribute", "BytesIO subclass", "subclass bound to io.BytesIO",
           "subclass bound to _io.BytesIO")
NEWER = {"PickleBuffer": (3, 8), "toreadonly": (3, 8)}


class KeptBufferTest(unittest.TestCase):
    def run_cases(self, cases):
        def run(case):
            proc = subprocess.Popen([sys.executable, "-c", CHILD] + list(case), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, universal_newlines=True)
            out, err = proc.communicate()
            return case, proc.returncode, out, err
        with ThreadPoolExecutor(4) as pool:
            return list(pool.map(run, cases))

    def test_kept_views_hold_memory_of_their_own(self):
        # the keeping method on a class of its own, set on an io.BytesIO, or on a
        # subclass of io.BytesIO (which calls the C type's), that subclass also bound
        # to the C type's names before the import
        cases = [(keeper, direction, holder) for keeper in KEEPERS for direction in ("write", "readinto")
                 for holder in HOLDERS if sys.version_info >= NEWER.get(keeper, (3,))]
        for (keeper, direction, holder), code, out, err in self.run_cases(cases):
            with self.subTest(keeper=keeper, direction=direction, holder=holder):
                self.assertEqual(code, 0, err)
                facts = json.loads(out)
                if direction == "write" and keeper == "ctypes":
                    # ctypes refuses a read-only buffer before anything is kept
                    self.assertEqual(facts, {"error": "TypeError: underlying buffer is not writable"})
                    continue
                # every keeper, a PickleBuffer too, fails the call with the one text
                self.assertEqual(facts["error"], KEPT)
                self.assertEqual(facts["calls"], 2)  # the first piece went through, the second was kept
                self.assertIs(facts["collector_on"], True)  # Python code ran with the collector on
                self.assertIs(facts["holds_its_call"], True)
                self.assertIs(facts["still_holds_its_call"], True)
                self.assertIs(facts["round_trip"], True)
                # a writable kept object writes into memory nobody reads
                self.assertIs(facts["written"], direction == "readinto" and keeper != "toreadonly")


# Each case's child: `_io.BytesIO` bound to another C file type of `_io` before
# the import, then a save or a load through a file of that type. A buffered
# file hands the view it is given on to its raw file's Python `write` or
# `readinto`, which keeps it; a FileIO on a pipe lets another thread run Python
# code while it waits. Wherever Python code runs the collector must be on, and
# the kept view must reach memory of the binding's own.
REBOUND_CHILD = r"""
import gc, io, json, os, sys, threading, time
import _io

REAL_BYTES_IO = io.BytesIO
kind, direction = sys.argv[1], sys.argv[2]
_io.BytesIO = getattr(_io, kind)
import tarvex.email as email

collector = []  # gc.isenabled() wherever Python code ran during the save or load


def state(m):
    b = REAL_BYTES_IO()
    m.save(b, email.SaveOptions.default_msg)
    return b.getvalue()


class Raw(io.RawIOBase):
    # keeps the first view it is given, which a raw file must not do
    kept = None

    def __init__(self, data=b""):
        self.src = REAL_BYTES_IO(data)
        self.pieces = []

    def readable(self):
        return True

    def writable(self):
        return True

    def seekable(self):
        return True

    def seek(self, pos, whence=0):
        return self.src.seek(pos, whence)

    def tell(self):
        return self.src.tell()

    def write(self, v):
        collector.append(gc.isenabled())
        self.pieces.append(bytes(v))
        if self.kept is None:
            self.kept = v
        return len(v)

    def readinto(self, v):
        collector.append(gc.isenabled())
        n = self.src.readinto(v)
        if self.kept is None and n:
            self.kept = v
        return n


def buffered(raw):
    if kind == "BufferedRWPair":
        return _io.BufferedRWPair(raw, raw, 16)
    return getattr(_io, kind)(raw, 16)


def on_pipe(m):
    r, w = os.pipe()
    data = state(m)
    got = []

    def drain():
        while True:
            chunk = os.read(r, 4096)
            collector.append(gc.isenabled())
            if not chunk:
                break
            got.append(chunk)
            time.sleep(0.0002)

    def feed():
        for i in range(0, len(data), 4096):
            os.write(w, data[i:i + 4096])
            collector.append(gc.isenabled())
            time.sleep(0.0002)
        os.close(w)
    thread = threading.Thread(target=drain if direction == "write" else feed)
    thread.start()
    if direction == "write":
        with _io.FileIO(w, "w") as f:
            m.save(f, email.SaveOptions.default_msg)
        thread.join()
        return b"".join(got) == data
    with _io.FileIO(r, "r") as f:
        whole = email.MailMessage.load(f).body == m.body
    thread.join()
    return whole


out = {}
if kind == "FileIO":
    m = email.MailMessage("a@b.c", "d@e.f", "rebound", "x" * 300000)  # pieces larger than a pipe holds
    out["whole"] = on_pipe(m)
else:
    m = email.MailMessage("a@b.c", "d@e.f", "rebound", "x" * 100)  # a state of one piece
    if direction == "write":
        raw = Raw()
        m.save(buffered(raw), email.SaveOptions.default_msg)
        out["whole"] = b"".join(raw.pieces) == state(m)
        out["holds_its_call"] = bytes(raw.kept) == raw.pieces[0]
    else:
        raw = Raw(state(m))
        out["whole"] = email.MailMessage.load(buffered(raw)).body == m.body
        raw.kept[:] = b"\xaa" * len(raw.kept)  # written after the call
    # the managed side saves, loads and frees buffers of its own meanwhile
    big = email.MailMessage("a@b.c", "d@e.f", "s", "z" * 300000)
    out["round_trip"] = email.MailMessage.load(REAL_BYTES_IO(state(big))).body == big.body
    out["readable"] = len(bytes(raw.kept)) == len(raw.kept)
out["collector_on"] = bool(collector) and all(collector)
print(json.dumps(out))
"""

# the C types of `_io` a file may be made of, each bound in the place of BytesIO
REBOUND = (("BufferedWriter", "write"), ("BufferedRandom", "write"), ("BufferedRWPair", "write"),
           ("BufferedReader", "readinto"), ("BufferedRandom", "readinto"), ("BufferedRWPair", "readinto"),
           ("FileIO", "write"), ("FileIO", "readinto"))


class ReboundTypeTest(unittest.TestCase):
    def test_another_c_file_type_bound_to_the_name_gets_memory_of_its_own(self):
        def run(case):
            return subprocess.run([sys.executable, "-c", REBOUND_CHILD] + list(case), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, universal_newlines=True)
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(run, REBOUND))
        for (kind, direction), proc in zip(REBOUND, results):
            with self.subTest(kind=kind, direction=direction):
                self.assertEqual(proc.returncode, 0, proc.stderr)
                facts = json.loads(proc.stdout)
                self.assertIs(facts.pop("collector_on"), True)
                self.assertIs(facts.pop("whole"), True)
                if kind != "FileIO":
                    # the kept view still reads, and the managed side's own data is whole
                    self.assertEqual(facts.pop("round_trip"), True)
                    self.assertEqual(facts.pop("readable"), True)
                if direction == "write" and kind != "FileIO":
                    self.assertIs(facts.pop("holds_its_call"), True)
                self.assertEqual(facts, {})


# Each case's child: Python code that would run during the call of an exact
# io.BytesIO's `write` or `readinto`, by a trick that needs no C code. A key of
# another type in the instance dictionary whose hash is that of the method's
# name compares itself while the method is looked up: its `__eq__` looks for the
# call's view among the collector's objects, keeps a slice of it, and answers
# True only with the collector off (so the value stored under it, a function that
# keeps its view too, would be called there). Or the method is patched into the
# type's own dictionary after a first save and load, and keeps a slice of the view
# it is given. Wherever Python code sees the view the collector must be on, and
# what it keeps must hold that call's bytes while the managed side goes on.
TRICK_CHILD = r"""
import gc, io, json, sys
import tarvex.email as email

trick, direction = sys.argv[1], sys.argv[2]
name = "write" if direction == "write" else "readinto"
seen = []  # gc.isenabled() wherever Python code saw a view of the call
kept = []


def state(fill):
    b = io.BytesIO()
    email.MailMessage("a@b.c", "d@e.f", "s", fill * 300000).save(b)
    return b.getvalue()


def views():
    found = []
    for o in gc.get_objects():
        if isinstance(o, memoryview):
            try:
                if type(o.obj).__name__ == "_ShlBufferView":
                    found.append(o)
            except ValueError:  # released
                pass
    return found


class Key(object):
    def __hash__(self):
        return hash(name)

    def __eq__(self, other):
        found = views()
        if found:
            seen.append(gc.isenabled())
            if not kept:
                kept.append(found[0][:])
        return not gc.isenabled()


def keeping(v):
    seen.append(gc.isenabled())
    if not kept:
        kept.append(v[:])
    return len(v) if name == "write" else 0


source = state("y")
email.MailMessage.load(io.BytesIO(source))  # a first save and load of an exact io.BytesIO
if trick == "key":
    target = io.BytesIO() if name == "write" else io.BytesIO(source)
    target.__dict__[Key()] = keeping
else:
    d = gc.get_referents(io.BytesIO.__dict__)[0]
    real = d[name]

    def patched(self, v):
        keeping(v)
        return real(self, v)
    d[name] = patched
    sys._clear_type_cache()
    target = io.BytesIO() if name == "write" else io.BytesIO(source)
out = {}
try:
    if name == "write":
        email.MailMessage("a@b.c", "d@e.f", "s", "y" * 300000).save(target)
    else:
        email.MailMessage.load(target)
    out["error"] = None
except BufferError as e:
    out["error"] = str(e)
if trick == "patched":
    d[name] = real
    sys._clear_type_cache()
out["seen"] = seen
piece = bytes(kept[0])
out["of_the_call"] = len(piece) > 0 and piece in (target.getvalue() if name == "write" else source)
# the managed side saves, loads and frees buffers of its own meanwhile; a kept view writes
# into memory nobody reads
for i in range(5):
    email.MailMessage.load(io.BytesIO(state("Q")))
out["still_holds_it"] = bytes(kept[0]) == piece
if not kept[0].readonly:
    kept[0][:] = b"\xff" * len(kept[0])
out["round_trip"] = email.MailMessage.load(io.BytesIO(state("w"))).body == "w" * 300000
print(json.dumps(out))
"""


class DirectPathTrickTest(unittest.TestCase):
    def test_no_python_code_reaches_the_managed_memory_of_an_exact_bytes_io(self):
        cases = [(trick, direction) for trick in ("key", "patched") for direction in ("write", "readinto")]

        def run(case):
            return subprocess.run([sys.executable, "-c", TRICK_CHILD] + list(case), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, universal_newlines=True)
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(run, cases))
        for (trick, direction), proc in zip(cases, results):
            with self.subTest(trick=trick, direction=direction):
                self.assertEqual(proc.returncode, 0, proc.stderr)
                facts = json.loads(proc.stdout)
                # Python code saw a view, only with the collector on, and kept it: the call fails
                self.assertEqual(facts["error"], KEPT)
                self.assertTrue(facts["seen"])
                self.assertEqual(set(facts["seen"]), {True})
                self.assertIs(facts["of_the_call"], True)
                self.assertIs(facts["still_holds_it"], True)
                self.assertIs(facts["round_trip"], True)


# The memory behind kept views goes once they are dropped: saves through writers
# that keep a view of each piece (each save fails with the BufferError), then
# the traced memory with the views held and after they are dropped.
FREED_CHILD = r"""
import gc, io, json, pickle, sys, tracemalloc
import tarvex.email as email
KEEP = {"memoryview": memoryview, "slice": lambda v: v[:], "PickleBuffer": lambda v: pickle.PickleBuffer(v)}
keep = KEEP[sys.argv[1]]
kept = []
class Keeper(io.RawIOBase):
    def writable(self):
        return True
    def write(self, v):
        kept.append(keep(v))
        return len(v)
m = email.MailMessage("a@b.c", "d@e.f", "s", "k" * 200000)  # a saved state of one piece of 800 KB
m.save(io.BytesIO(), email.SaveOptions.default_msg)
tracemalloc.start()
before = tracemalloc.get_traced_memory()[0]
for i in range(30):
    try:
        m.save(Keeper(), email.SaveOptions.default_msg)
    except BufferError:
        pass
held = tracemalloc.get_traced_memory()[0] - before
del kept[:]
gc.collect()
print(json.dumps({"held": held, "after": tracemalloc.get_traced_memory()[0] - before}))
"""


class FreedBufferTest(unittest.TestCase):
    def test_the_memory_of_kept_views_is_freed_once_they_go(self):
        for keeper in ("memoryview", "slice", "PickleBuffer"):
            if keeper == "PickleBuffer" and sys.version_info < (3, 8):
                continue
            with self.subTest(keeper=keeper):
                proc = subprocess.run([sys.executable, "-c", FREED_CHILD, keeper], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, universal_newlines=True)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                facts = json.loads(proc.stdout)
                self.assertGreater(facts["held"], 20 << 20)  # each kept view holds its piece of 800 KB
                self.assertLess(facts["after"], 1 << 20)


if __name__ == "__main__":
    unittest.main()
