"""What a Python stream keeps of the buffers it is given: a `write` or a
`readinto` may keep a slice, a cast or an export of its view past the call.
The kept object must reach memory that lives as long as it does: in the write
direction it keeps reading the bytes of its call, in the read direction what
it writes goes to memory nobody reads. Each case runs in a child process, since
the fault this guards against ends the process."""
import json
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

KEPT = "a view of the managed stream buffer was kept past the callback"
RELEASE = "memoryview has 1 exported buffer"

# Each case's child: save a message in several pieces through a writer, or load
# it in several pieces through a reader, that keeps `keep(v)` of its second
# view; then work the kept object after the call returned and print what it
# held, while the managed side reuses and frees its own buffers.
CHILD = r"""
import ctypes, io, json, pickle, sys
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
keeper, direction, holder = sys.argv[1], sys.argv[2], sys.argv[3]
keep, shape = KEEPERS[keeper], SHAPES.get(keeper, lambda b: b)


def message(fill):
    return email.MailMessage("a@b.c", "d@e.f", "kept", fill * 300000)  # a state of several pieces


def state(fill):
    b = io.BytesIO()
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


class Writer(io.RawIOBase):
    def __init__(self):
        self.calls, self.kept, self.pieces = 0, None, []

    def writable(self):
        return True

    def write(self, v):
        self.calls += 1
        self.pieces.append(bytes(v))
        if self.calls == 2:
            self.kept = keep(v)
        return len(v)


class Reader(io.RawIOBase):
    def __init__(self, data):
        self.src, self.calls, self.kept = io.BytesIO(data), 0, None

    def readable(self):
        return True

    def readinto(self, v):
        self.calls += 1
        n = self.src.readinto(v)
        if self.calls == 2:
            self.kept = keep(v)
        return n


# an io.BytesIO (the class itself) whose method is the keeper's
def on_bytes_io(keeper, method, data=b""):
    stream = io.BytesIO(data)
    setattr(stream, method, getattr(keeper, method))
    return stream


out = {}
try:
    if direction == "write":
        stream = Writer()
        try:
            message("x").save(stream if holder == "class" else on_bytes_io(stream, "write"),
                              email.SaveOptions.default_msg)
        except BufferError as e:
            out["error"] = str(e)
        else:
            out["error"] = None
        piece = stream.pieces[1]
    else:
        text = state("y")
        stream = Reader(text)
        try:
            email.MailMessage.load(stream if holder == "class" else on_bytes_io(stream, "readinto", text))
        except BufferError as e:
            out["error"] = str(e)
        else:
            out["error"] = None
        piece = text[65536:2 * 65536]
except Exception as e:
    out["error"] = "%s: %s" % (type(e).__name__, e)
    print(json.dumps(out))
    sys.exit(0)
out["calls"] = stream.calls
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

# keeper: the error of the save or load, in both directions (the module's own
# text, or CPython's when the view it hands over cannot be released)
ERRORS = {
    "slice": KEPT,
    "cast": KEPT,
    "memoryview": KEPT,
    "PickleBuffer": RELEASE,
    "ctypes": KEPT,
    "toreadonly": KEPT,
    "strided": KEPT,
    "slice of a cast": KEPT,
}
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
        # the keeping method on a class of its own, or set on an io.BytesIO
        cases = [(keeper, direction, holder) for keeper in sorted(ERRORS) for direction in ("write", "readinto")
                 for holder in ("class", "BytesIO attribute") if sys.version_info >= NEWER.get(keeper, (3,))]
        for (keeper, direction, holder), code, out, err in self.run_cases(cases):
            with self.subTest(keeper=keeper, direction=direction, holder=holder):
                self.assertEqual(code, 0, err)
                facts = json.loads(out)
                if direction == "write" and keeper == "ctypes":
                    # ctypes refuses a read-only buffer before anything is kept
                    self.assertEqual(facts, {"error": "TypeError: underlying buffer is not writable"})
                    continue
                self.assertEqual(facts["error"], ERRORS[keeper])
                self.assertEqual(facts["calls"], 2)  # the first piece went through, the second was kept
                self.assertIs(facts["holds_its_call"], True)
                self.assertIs(facts["still_holds_its_call"], True)
                self.assertIs(facts["round_trip"], True)
                # a writable kept object writes into memory nobody reads
                self.assertIs(facts["written"], direction == "readinto" and keeper != "toreadonly")


if __name__ == "__main__":
    unittest.main()
