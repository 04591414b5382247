"""The stream adapter in both directions: managed streams as Python files
(`_StreamWrapper`, driven here through the reference side's byte-store stream
objects and its call log), the Stream argument converter, and Python file
objects driven by managed code through static callback table [8] (through
save and load of a message, and entry by entry through ctypes)."""
import ctypes
import gc
import io
import os
import sys
import tempfile
import tracemalloc
import unittest

import support
import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage.pst as pst
import tarvex.pyquell as pyquell
from tarvex.email._glimmex import _interop

StreamWrapper = _interop._StreamWrapper
CLOSED = "I/O operation on closed stream"
KEPT = "a view of the managed stream buffer was kept past the callback"
NOT_SEEKABLE = "the operation supported only for seekable inner streams. the inner stream is not seekable"
CANSEEK_FAILED = ("the operation supported only for seekable inner streams. an exception was thrown "
                  "during 'CanSeek' check")


def managed_stream(data=b""):
    """A new managed stream object (the content stream of a new attachment),
    holding `data`, positioned at 0."""
    s = email.Attachment(io.BytesIO(), "a.bin").content_stream
    if data:
        s.write(data)
        s.seek(0)
    return s


class Oracle(unittest.TestCase):
    def setUp(self):
        self.ref = support.reference()
        self.ref.reset()

    def counts(self, entry):
        """The int32 count argument of every call of a Read or Write entry."""
        return [int(line.split()[-1]) for line in self.ref.calls(entry)]

    def assertRaisesText(self, exc_type, text, fn, *args):
        with self.assertRaises(exc_type) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), text)
        return cm.exception


# ---- the types ------------------------------------------------------------------------------

class TypesTest(unittest.TestCase):
    def test_types_live_in_interop_with_their_markers(self):
        self.assertEqual(StreamWrapper.__module__ + "." + StreamWrapper.__name__,
                         "tarvex.email._glimmex._interop._StreamWrapper")
        ifaces = {_interop._IDisposableWrapper}
        self.assertEqual(vars(StreamWrapper)["_additional_interfaces"], ifaces)
        self.assertEqual(vars(StreamWrapper)["_implicit_interfaces"], ifaces)
        self.assertIsNone(vars(StreamWrapper)["_tarvex_clr_host"])
        self.assertIsNone(vars(StreamWrapper)["_tarvex_clr_castable_obj"])
        for key in ("_additional_interfaces", "_implicit_interfaces", "_tarvex_clr_host",
                    "_tarvex_clr_castable_obj"):
            self.assertNotIn(key, vars(_interop._ShlBufferView))

    def test_no_constructor(self):
        self.assertRaises(TypeError, _interop._ShlBufferView)
        with self.assertRaises(TypeError) as cm:
            StreamWrapper()
        self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_stream_results_are_stream_wrappers(self):
        s = managed_stream()
        self.assertIs(type(s), StreamWrapper)
        self.assertIs(s.closed, False)
        # A runtime type keeps CPython's default text: no managed call.
        ref = support.reference()
        ref.reset()
        self.assertTrue(repr(s).startswith("<tarvex.email._glimmex._interop._StreamWrapper object at 0x"))
        self.assertEqual(ref.calls(), [])


# ---- _StreamWrapper: reading -------------------------------------------------------------------

class ReadTest(Oracle):
    def test_read_to_the_end_grows_the_buffer(self):
        data = bytes(range(256)) * 11 + b"x" * 184  # 3000 bytes
        s = managed_stream(data)
        self.ref.reset()
        self.assertEqual(s.read(), data)
        self.assertEqual(self.counts("Read"), [1024, 4096, 2120])

    def test_read_sizes(self):
        cases = [  # (args, expected bytes, Read counts)
            ((0,), b"", [0]),
            ((2,), b"ab", [2]),
            ((100,), b"abcde", [100]),
            ((None,), b"abcde", [1024, 1019]),
            ((-5,), b"abcde", [1024, 1019]),
        ]
        for args, expected, counts in cases:
            with self.subTest(args=args):
                s = managed_stream(b"abcde")
                self.ref.reset()
                self.assertEqual(s.read(*args), expected)
                self.assertEqual(self.counts("Read"), counts)

    def test_read_argument_errors(self):
        s = managed_stream(b"abc")
        self.assertRaisesText(TypeError, "read() takes at most 1 argument (2 given)", s.read, 1, 2)
        self.assertRaisesText(TypeError, "argument should be integer or None, not 'str'", s.read, "1")

    def test_readall(self):
        s = managed_stream(b"abc")
        s.seek(1)
        self.assertEqual(s.readall(), b"bc")
        self.assertEqual(s.readall(), b"")

    def test_readinto(self):
        s = managed_stream(b"abcdef")
        buf = bytearray(4)
        self.assertEqual(s.readinto(buf), 4)
        self.assertEqual(buf, bytearray(b"abcd"))
        big = bytearray(10)
        self.assertEqual(s.readinto(memoryview(big)), 2)
        self.assertEqual(big[:2], b"ef")
        self.assertEqual(s.readinto(bytearray(3)), 0)

    def test_readinto_refusals(self):
        s = managed_stream(b"abc")
        cases = [
            (b"abc", "readinto argument must be read-write bytes-like object, not 'bytes'"),
            ("abc", "readinto argument must be read-write bytes-like object, not 'str'"),
            (None, "readinto argument must be read-write bytes-like object, not 'None'"),
            (memoryview(bytearray(6))[::2], "readinto argument must be read-write contiguous buffer, not 'memoryview'"),
        ]
        for arg, text in cases:
            with self.subTest(arg=arg):
                self.assertRaisesText(TypeError, text, s.readinto, arg)
        self.assertEqual(s.read(), b"abc")  # nothing was read

    def test_managed_read_error_propagates(self):
        s = managed_stream(b"abc")
        self.ref.raise_next("Read", "IOException", "disk gone")
        self.assertRaisesText(RuntimeError, "Proxy error(IOException): disk gone", s.read)


class ReadLineTest(Oracle):
    def test_readline_gives_back_what_it_read_past_the_line(self):
        s = managed_stream(b"ab\ncd")
        self.ref.reset()
        self.assertEqual(s.readline(), b"ab\n")
        self.assertEqual(s.tell(), 3)
        seek = self.ref.calls("Seek")
        self.assertEqual(len(seek), 1)
        self.assertEqual(seek[0].split()[2:], ["-2", "1"])
        self.assertEqual(s.readline(), b"cd")
        self.assertEqual(s.readline(), b"")

    def test_readline_limits(self):
        cases = [  # (data, args, line, position after)
            (b"ab\ncd", (1,), b"a", 1),
            (b"ab\ncd", (3,), b"ab\n", 3),
            (b"ab\ncd", (0,), b"", 0),
            (b"ab\ncd", (None,), b"ab\n", 3),
            (b"ab\ncd", (-1,), b"ab\n", 3),
            (b"x" * 3000, (), b"x" * 3000, 3000),          # no limit: the buffer grows
            (b"x" * 3000 + b"\nz", (-1,), b"x" * 3000 + b"\n", 3001),
            (b"x" * 3000, (2000,), b"x" * 2000, 2000),
        ]
        for data, args, line, position in cases:
            with self.subTest(data=data[:8], args=args):
                s = managed_stream(data)
                self.assertEqual(s.readline(*args), line)
                self.assertEqual(s.tell(), position)

    def test_readline_without_limit_never_asks_for_a_negative_or_huge_read(self):
        s = managed_stream(b"abc")
        self.ref.reset()
        s.readline(-1)
        self.assertEqual(self.counts("Read"), [1024, 1021])

    def test_not_seekable(self):
        for method, args in (("readline", ()), ("readlines", ()), ("__iter__", ())):
            with self.subTest(method=method):
                s = managed_stream(b"ab\ncd")
                self.ref.script("CanSeek", "int", 0)
                self.assertRaisesText(TypeError, NOT_SEEKABLE, getattr(s, method), *args)

    def test_canseek_error_is_chained(self):
        s = managed_stream(b"ab\ncd")
        self.ref.raise_next("CanSeek", "IOException", "no answer")
        e = self.assertRaisesText(TypeError, CANSEEK_FAILED, s.readline)
        self.assertIsInstance(e.__cause__, RuntimeError)
        self.assertEqual(str(e.__cause__), "Proxy error(IOException): no answer")

    def test_iteration(self):
        cases = [
            (b"one\ntwo\nthree", [b"one\n", b"two\n", b"three"]),
            (b"one\ntwo\n", [b"one\n", b"two\n"]),
            (b"\n\n", [b"\n", b"\n"]),
            (b"", []),
            (b"x" * 1500 + b"\ny", [b"x" * 1500 + b"\n", b"y"]),
        ]
        for data, lines in cases:
            with self.subTest(data=data[:8]):
                s = managed_stream(data)
                self.assertIs(iter(s), s)
                self.assertEqual(list(s), lines)

    def test_readlines(self):
        cases = [((), [b"one\n", b"two\n", b"three"]), ((-1,), [b"one\n", b"two\n", b"three"]),
                 ((None,), [b"one\n", b"two\n", b"three"]), ((4,), [b"one\n"]), ((5,), [b"one\n", b"two\n"]),
                 ((100,), [b"one\n", b"two\n", b"three"])]
        for args, lines in cases:
            with self.subTest(args=args):
                self.assertEqual(managed_stream(b"one\ntwo\nthree").readlines(*args), lines)


# ---- _StreamWrapper: writing, positioning ----------------------------------------------------------

class WriteTest(Oracle):
    def test_write_buffers(self):
        cases = [b"abc", bytearray(b"abc"), memoryview(b"xabcx")[1:4], b"", memoryview(b"")]
        for data in cases:
            with self.subTest(data=data):
                s = managed_stream()
                self.ref.reset()
                self.assertEqual(s.write(data), len(data))
                self.assertEqual(self.counts("Write"), [len(data)])  # an empty buffer still makes one call
                s.seek(0)
                self.assertEqual(s.read(), bytes(data))

    def test_write_refusals(self):
        s = managed_stream()
        cases = [
            (None, "write argument must be bytes-like object, not 'None'"),
            ("text", "write argument must be bytes-like object, not 'str'"),
            (5, "write argument must be bytes-like object, not 'int'"),
            (memoryview(b"xyz")[::2], "write argument must be contiguous buffer, not 'memoryview'"),
        ]
        for arg, text in cases:
            with self.subTest(arg=arg):
                self.ref.reset()
                self.assertRaisesText(TypeError, text, s.write, arg)
                self.assertEqual(self.ref.calls("Write"), [])

    def test_writelines(self):
        s = managed_stream()
        self.assertIsNone(s.writelines([b"ab", bytearray(b"c"), memoryview(b"de")]))
        s.seek(0)
        self.assertEqual(s.read(), b"abcde")

    def test_writelines_stops_at_the_first_failure(self):
        s = managed_stream()
        self.assertRaises(TypeError, s.writelines, [b"ab", "c", b"d"])
        s.seek(0)
        self.assertEqual(s.read(), b"ab")

        def items():
            yield b"xy"
            raise ZeroDivisionError("no more")
        s2 = managed_stream()
        self.assertRaises(ZeroDivisionError, s2.writelines, items())
        s2.seek(0)
        self.assertEqual(s2.read(), b"xy")

    def test_writelines_tests_closed_before_each_item(self):
        s = managed_stream()

        def items():
            yield b"a"
            s.close()
            yield b"b"
        self.assertRaisesText(ValueError, CLOSED, s.writelines, items())

    def test_managed_write_error_propagates(self):
        s = managed_stream()
        self.ref.raise_next("Write", "NotSupportedException", "Stream does not support writing.")
        self.assertRaisesText(RuntimeError, "Proxy error(NotSupportedException): Stream does not support writing.",
                              s.write, b"a")


class SeekTest(Oracle):
    def test_seek_and_tell(self):
        s = managed_stream(b"abcdef")
        cases = [((2,), 2), ((1, 1), 3), ((-2, 2), 4), ((0, 2), 6), ((10,), 10), ((0,), 0)]
        for args, position in cases:
            with self.subTest(args=args):
                self.assertEqual(s.seek(*args), position)
                self.assertEqual(s.tell(), position)

    def test_seek_refusals_come_before_the_closed_test(self):
        s = managed_stream(b"abc")
        s.close()
        cases = [
            ((-1,), "negative seek value -1"),
            ((-7, 0), "negative seek value -7"),
            ((0, 3), "invalid whence (3, should be 0, 1 or 2)"),
            ((-1, -1), "invalid whence (-1, should be 0, 1 or 2)"),
            ((0,), CLOSED),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.ref.reset()
                self.assertRaisesText(ValueError, text, s.seek, *args)
                self.assertEqual(self.ref.calls("Seek"), [])

    def test_seek_argument_errors(self):
        s = managed_stream(b"abc")
        self.assertRaisesText(TypeError, "integer argument expected, got 'str'", s.seek, "1")
        self.assertRaises(TypeError, s.seek)
        self.assertRaises(TypeError, s.seek, 1, 2, 3)

    def test_seek_before_the_start_is_a_managed_error(self):
        s = managed_stream(b"abc")
        self.assertRaises(RuntimeError, s.seek, -5, 1)
        self.assertEqual(s.tell(), 0)

    def test_truncate(self):
        cases = [  # (args, result, remaining data, SetLength arguments)
            ((), 2, b"ab", ["true", "0"]),
            ((None,), 2, b"ab", ["true", "0"]),
            ((4,), 4, b"abcd", ["false", "4"]),
            ((0,), 0, b"", ["false", "0"]),
        ]
        for args, result, data, logged in cases:
            with self.subTest(args=args):
                s = managed_stream(b"abcdef")
                s.seek(2)
                self.ref.reset()
                self.assertEqual(s.truncate(*args), result)
                self.assertEqual(self.ref.calls("SetLength")[0].split()[2:], logged)
                s.seek(0)
                self.assertEqual(s.read(), data)

    def test_truncate_refusals(self):
        s = managed_stream(b"abc")
        self.assertRaisesText(TypeError, "integer argument expected, got 'str'", s.truncate, "1")
        self.assertRaisesText(TypeError, "integer argument expected, got 'float'", s.truncate, 1.0)
        self.assertRaisesText(TypeError, "truncate() takes at most 1 argument (2 given)", s.truncate, 1, 2)


# ---- _StreamWrapper: state -----------------------------------------------------------------------

class StateTest(Oracle):
    def test_queries(self):
        s = managed_stream()
        for method in ("readable", "seekable", "writable"):
            self.assertIs(getattr(s, method)(), True)
        self.assertIs(s.isatty(), False)
        self.ref.script("CanWrite", "int", 0)
        self.assertIs(s.writable(), False)
        self.assertRaisesText(ValueError, "fileno method is not supported", s.fileno)

    def test_flush(self):
        s = managed_stream()
        self.ref.reset()
        self.assertIsNone(s.flush())
        self.assertEqual(len(self.ref.calls("Flush")), 1)

    def test_close_twice_and_the_closed_methods(self):
        s = managed_stream(b"abc")
        self.ref.reset()
        self.assertIsNone(s.close())
        self.assertIsNone(s.close())
        self.assertEqual(len(self.ref.calls("Close")), 1)
        self.assertIs(s.closed, True)
        closed_calls = [("flush",), ("readable",), ("seekable",), ("writable",), ("tell",), ("seek", 0),
                        ("truncate",), ("write", b""), ("writelines", []), ("readinto", bytearray(1)),
                        ("read",), ("readall",), ("readline",), ("readlines",), ("isatty",)]
        self.ref.reset()
        for call in closed_calls:
            with self.subTest(method=call[0]):
                self.assertRaisesText(ValueError, CLOSED, getattr(s, call[0]), *call[1:])
        self.assertRaisesText(ValueError, CLOSED, iter, s)
        self.assertRaisesText(ValueError, "fileno method is not supported", s.fileno)
        self.assertEqual(self.ref.calls(), [])

    def test_close_sets_closed_even_when_close_raises(self):
        s = managed_stream()
        self.ref.raise_next("Close", "IOException", "stuck")
        self.assertRaises(RuntimeError, s.close)
        self.assertIs(s.closed, True)

    def test_context_manager_disposes(self):
        s = managed_stream(b"abc")
        before = self.ref.counter("Dispose")
        with s as t:
            self.assertIs(t, s)
            self.assertEqual(t.read(), b"abc")
        self.assertEqual(self.ref.counter("Dispose"), before + 1)
        self.assertIs(s.closed, True)
        self.assertRaisesText(ValueError, CLOSED, s.read)

    def test_handle_given_back_on_deallocation(self):
        s = managed_stream()
        before = self.ref.counter("FreeInstance")
        del s
        gc.collect()
        self.assertEqual(self.ref.counter("FreeInstance"), before + 1)

    def test_cast_family(self):
        s = managed_stream()
        self.assertIs(StreamWrapper._is_assignable(s), True)
        self.assertIs(StreamWrapper._is_assignable(email.MailMessage()), False)
        self.assertIs(StreamWrapper._is_assignable("x"), False)
        self.ref.reset()
        StreamWrapper._is_assignable(s)
        self.assertEqual(self.ref.calls()[0].split()[0], "btp_IsAssignable")
        self.assertTrue(self.ref.calls()[0].split()[1].startswith("{0:#"))


# ---- the Stream converter ----------------------------------------------------------------------------

class NotAStream(object):
    def read(self, n=-1):
        return b""

    def write(self, b):
        return len(b)


class FakeWrapper(object):
    _tarvex_clr_host = None


class ConverterTest(Oracle):
    def stream_token(self, obj):
        m = email.MailMessage()
        self.ref.reset()
        self.ref.script("call_000_Import", "neutral")  # the converter alone: nothing read
        m.import_from_stream(obj)
        return self.ref.calls("call_000_Import")[0].split()[2]

    def test_accepted(self):
        tmp = tempfile.TemporaryFile()
        self.addCleanup(tmp.close)
        raw = io.FileIO(tmp.fileno(), "rb", closefd=False)
        self.addCleanup(raw.close)
        cases = [
            (None, "stream{0}"),
            (managed_stream(), "stream{0}"),
            (StreamWrapper.__new__(StreamWrapper), "stream{0}"),  # no handle yet: a null one
            (io.BytesIO(), "stream{2}"),
            (raw, "stream{2}"),
            (io.BufferedReader(io.BytesIO(b"x")), "stream{2}"),
            (tmp, "stream{2}"),
            (pyquell.BytesAsStream(b"x"), "stream{2}"),
        ]
        for obj, token in cases:
            with self.subTest(obj=type(obj).__name__):
                self.assertEqual(self.stream_token(obj), token)

    def test_refused(self):
        cases = [("text", "str"), (b"bytes", "bytes"), (5, "int"), (NotAStream(), "NotAStream"),
                 (FakeWrapper(), "FakeWrapper"), (io.StringIO(), "_io.StringIO"), (email.MailMessage(), "tarvex.email.MailMessage")]
        m = email.MailMessage()
        for obj, name in cases:
            with self.subTest(obj=name):
                self.assertRaisesText(TypeError, "can't build Stream from '%s'" % name, m.import_from_stream, obj)

    def test_assignable_managed_object(self):
        other = email.MailMessage()
        m = email.MailMessage()
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.ref.script("call_000_Import", "neutral")
        m.import_from_stream(other)
        calls = self.ref.calls()
        self.assertEqual([c.split()[0] for c in calls], ["btp_IsAssignable", "call_000_Import"])
        self.assertTrue(calls[0].split()[1].startswith("{0:#"))
        self.assertEqual(calls[1].split()[2], "stream{0}")
        # A no beside a managed error is the converter's own refusal.
        self.ref.raise_next("btp_IsAssignable", "IOException", "cannot tell")
        self.assertRaisesText(TypeError, "can't build Stream from 'tarvex.email.MailMessage'",
                              email.MailMessage().import_from_stream, other)


# ---- Python file objects driven by managed code -----------------------------------------------------

class RecordingBytesIO(io.BytesIO):
    def __init__(self, *args):
        io.BytesIO.__init__(self, *args)
        self.writes = []
        self.reads = []
        self.kept = []

    def write(self, b):
        self.writes.append((type(b), b.readonly, len(b)))
        self.kept.append(b)
        return io.BytesIO.write(self, b)

    def readinto(self, b):
        self.reads.append((type(b), b.readonly, len(b)))
        self.kept.append(b)
        return io.BytesIO.readinto(self, b)


def message(subject):
    m = email.MailMessage()
    m.subject = subject
    m.body = "body text"
    m.is_draft = True
    m.priority = email.MailPriority(2)
    return m


class SaveLoadTest(Oracle):
    def round_trip(self, stream, subject="Round trip \u00e9\U0001F600"):
        m = message(subject)
        self.assertIsNone(m.save(stream))
        stream.seek(0)
        loaded = email.MailMessage.load(stream)
        self.assertIs(type(loaded), email.MailMessage)
        self.assertEqual(loaded.subject, subject)
        self.assertEqual(loaded.body, "body text")
        self.assertIs(loaded.is_draft, True)
        self.assertEqual(int(loaded.priority), 2)
        return loaded

    def test_round_trip_through_python_files(self):
        def real_file():
            f = tempfile.TemporaryFile()
            self.addCleanup(f.close)
            return f

        def raw_file():
            fd, path = tempfile.mkstemp()
            os.close(fd)
            self.addCleanup(os.unlink, path)
            f = io.FileIO(path, "w+b")
            self.addCleanup(f.close)
            return f
        makers = [("BytesIO", io.BytesIO), ("real file", real_file), ("raw FileIO", raw_file),
                  ("BufferedRandom", lambda: io.BufferedRandom(io.BytesIO())),
                  ("BytesAsStream", pyquell.BytesAsStream)]
        for name, make in makers:
            with self.subTest(stream=name):
                self.round_trip(make())

    def test_round_trip_through_a_managed_stream(self):
        self.round_trip(managed_stream())

    def test_save_writes_through_released_views(self):
        stream = RecordingBytesIO()
        m = message("s" * 300000)  # a saved state of more than one write of 1 MB
        self.ref.reset()
        m.save(stream, email.SaveOptions.default_msg)  # the saved state
        self.assertEqual(self.ref.calls("call_002_Save")[0].split()[2], "stream{2}")
        self.assertEqual(len(stream.writes), 2)
        self.assertEqual(stream.writes[0], (memoryview, True, 1 << 20))
        self.assertEqual(sum(n for _, _, n in stream.writes), len(stream.getvalue()))
        self.assertTrue(stream.getvalue().startswith(b"TarvexRefObject 2\nobject 0 Tarvex.Email.MailMessage\n"))
        for view in stream.kept:  # the views of managed memory died with their calls
            self.assertRaises(ValueError, view.tobytes)

    def test_load_reads_in_chunks_into_released_views(self):
        stream = RecordingBytesIO()
        message("s" * 40000).save(stream, email.SaveOptions.default_msg)  # saved state of several 64 KB pieces
        stream.seek(0)
        stream.kept = []
        email.MailMessage.load(stream)
        self.assertGreater(len(stream.reads), 2)
        self.assertTrue(all(t is memoryview and not ro and n == 1 << 16 for t, ro, n in stream.reads))
        for view in stream.kept:
            self.assertRaises(ValueError, view.tobytes)

    def test_a_view_kept_past_the_call_fails_the_callback(self):
        class Keeper(io.BytesIO):
            def write(self, b):
                self.derived = b[0:1]  # a new view of the same memory
                return len(b)
        with self.assertRaises(BufferError):
            message("x").save(Keeper())

    def test_a_kept_exporter_is_never_handed_out_again(self):
        # The object behind each view, kept by the writer: every call gets an exporter of
        # its own while Python holds the earlier ones, and each kept one is emptied.
        class KeepsTheExporter(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                kept.append(b.obj)
                return len(b)
        kept = []
        message("s" * 3000000).save(KeepsTheExporter())  # 12 writes of 1 MB
        self.assertGreater(len(kept), 10)
        self.assertEqual(len(set(map(id, kept))), len(kept))
        self.assertEqual([bytes(memoryview(obj)) for obj in kept], [b""] * len(kept))

    def test_a_bytes_io_call_leaves_the_collector_as_it_was(self):
        # the C type's calls pause the collector: on or off before, it is so after
        was = gc.isenabled()
        self.addCleanup(gc.enable if was else gc.disable)
        saved = io.BytesIO()
        message("x" * 300000).save(saved)
        buf = ctypes.create_string_buffer(8)
        roads = [("save", lambda: message("s").save(io.BytesIO())),
                 ("load", lambda: email.MailMessage.load(io.BytesIO(saved.getvalue()))),
                 ("Write entry", lambda: call(WRITE, io.BytesIO(), b"abcd", 4)),
                 ("Read entry", lambda: call(READ, io.BytesIO(b"abcd"), buf, 4))]
        for name, road in roads:
            for before in (True, False):
                with self.subTest(road=name, collector_on=before):
                    (gc.enable if before else gc.disable)()
                    road()
                    self.assertIs(gc.isenabled(), before)

    def test_a_reader_sees_no_bytes_of_another_stream(self):
        # A save through one Python file, then a load of another message through
        # another: no view the reader is given shows the first file's bytes.
        class Writer(io.RawIOBase):
            def writable(self):
                return True

            def write(self, v):
                return len(v)

        class Reader(io.RawIOBase):
            def __init__(self, data):
                self.src, self.seen = io.BytesIO(data), []

            def readable(self):
                return True

            def readinto(self, v):
                self.seen.append(bytes(v))
                return self.src.readinto(v)
        secret = "SECRET 123456 "
        hex_secret = "".join("%04x" % ord(c) for c in secret).encode()  # as the saved state spells it
        for size in (1, 2000, 60000):
            with self.subTest(repeats=size):
                m = email.MailMessage("a@x.org", "b@x.org", "secret", secret * size)
                m.save(Writer())
                other = io.BytesIO()
                email.MailMessage("c@x.org", "d@x.org", "other", "x").save(other)
                reader = Reader(other.getvalue())
                self.assertEqual(email.MailMessage.load(reader).subject, "other")
                self.assertFalse([v for v in reader.seen if hex_secret in v or secret.encode() in v])

    def test_short_write_counts_write_the_rest(self):
        # A write that takes only part of what it is given: the rest of the piece follows
        # from where the count ends, so the store reads back whole.
        class ShortWriter(io.BytesIO):
            def __init__(self, take):
                io.BytesIO.__init__(self)
                self.take, self.calls = take, 0

            def write(self, b):
                self.calls += 1
                return io.BytesIO.write(self, bytes(b)[:self.take(len(b))])
        rows = [("a third", lambda n: max(1, n // 3), 5000000),  # a state of several 4 MB pieces
                ("one byte", lambda n: 1, 100),
                ("all but one byte", lambda n: max(1, n - 1), 300000)]
        for name, take, size in rows:
            with self.subTest(write_takes=name):
                stream = ShortWriter(take)
                with pst.PersonalStorage.create(stream, pst.FileFormatVersion.UNICODE) as store:
                    folder = store.root_folder.add_sub_folder("Inbox")
                    for i in range(3):
                        folder.add_message(mapi.MapiMessage("a@x.org", "b@x.org", "m%d" % i, "%d" % i * size))
                    stream.calls = 0
                data = stream.getvalue()
                self.assertGreater(stream.calls, 1)  # short counts were answered
                loaded = pst.PersonalStorage.from_stream(io.BytesIO(data)).root_folder.get_sub_folder("Inbox")
                self.assertEqual([(m.subject, m.body) for m in loaded.enumerate_mapi_messages()],
                                 [("m%d" % i, "%d" % i * size) for i in range(3)])

    def test_closed_or_read_only_python_streams(self):
        closed = io.BytesIO()
        closed.close()
        cases = [
            (closed, "Proxy error(NotSupportedException): Stream does not support writing."),
            (io.BufferedReader(io.BytesIO()), "Proxy error(NotSupportedException): Stream does not support writing."),
        ]
        for stream, text in cases:
            with self.subTest(stream=type(stream).__name__):
                self.assertRaisesText(RuntimeError, text, message("x").save, stream)

    def test_load_edge_cases(self):
        # An empty stream loads as a new message with no properties; a mail file is read as
        # MIME; a damaged saved text is refused.
        loaded = email.MailMessage.load(io.BytesIO(b""))
        self.assertIs(type(loaded), email.MailMessage)
        self.assertIsNone(loaded.subject)
        mail = email.MailMessage.load(io.BytesIO(b"From: a@x\r\n\r\nbody"))
        self.assertEqual((mail.from_address.address, mail.body), ("a@x", "body"))
        self.assertRaisesText(RuntimeError, "Proxy error(NotSupportedException): The reference managed "
                              "side reads only data it saved itself; this data was not saved by it.",
                              email.MailMessage.load, io.BytesIO(b"TarvexRefObject 1\ntype X\ns Subject zz\nend\n"))
        closed = io.BytesIO()
        closed.close()
        self.assertRaisesText(RuntimeError, "Proxy error(NotSupportedException): Stream does not support reading.",
                              email.MailMessage.load, closed)

    def test_python_errors_reach_the_caller(self):
        class Failing(io.BytesIO):
            def write(self, b):
                raise OSError("disk full")

        class WrongCount(io.BytesIO):
            def write(self, b):
                return "many"

        class LyingCount(io.BytesIO):
            def write(self, b):
                return len(b) + 1

        class BadReadable(io.BytesIO):
            def writable(self):
                return 1
        cases = [(Failing, OSError, "disk full"),
                 (WrongCount, TypeError, "integer argument expected, got 'str'"),
                 (LyingCount, OSError, None),
                 (BadReadable, TypeError, "can't build bool from 'int'")]
        for cls, exc_type, text in cases:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(exc_type) as cm:
                    message("x").save(cls())
                if text is not None:
                    self.assertEqual(str(cm.exception), text)


# ---- table [8] entry by entry ---------------------------------------------------------------------------

def stream_entry(index, restype, *argtypes):
    tables = ctypes.cast(support.reference().callback("SetPyStaticCallbacks"), ctypes.POINTER(ctypes.c_void_p))
    table = ctypes.cast(tables[8], ctypes.POINTER(ctypes.c_void_p))
    return ctypes.PYFUNCTYPE(restype, *argtypes)(table[index])


P = ctypes.py_object
WRITE = (0, ctypes.c_int32, P, ctypes.c_char_p, ctypes.c_int32)
WRITE_BYTE = (1, ctypes.c_int32, P, ctypes.c_uint8)
READ = (2, ctypes.c_int32, P, ctypes.c_void_p, ctypes.c_int32)
READ_BYTE = (3, ctypes.c_int32, P)
SEEK = (4, ctypes.c_int64, P, ctypes.c_int64, ctypes.c_int32)
SET_LENGTH = (5, ctypes.c_int32, P, ctypes.c_int64)
FLUSH = (6, ctypes.c_int32, P)
CLOSE = (7, None, P)
CAN_READ = (8, ctypes.c_int32, P)
CAN_WRITE = (9, ctypes.c_int32, P)
CAN_SEEK = (10, ctypes.c_int32, P)
POSITION = (11, ctypes.c_int64, P)
LENGTH = (12, ctypes.c_int64, P)


def call(entry_spec, *args):
    return stream_entry(*entry_spec)(*args)


class NullWriter(io.RawIOBase):
    def writable(self):
        return True

    def write(self, b):
        return len(b)


class NonBlockingRaw(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        return None


class NotSeekable(io.BytesIO):
    def seekable(self):
        return False


class SeekFails(io.BytesIO):
    def seek(self, *args):
        raise OSError("no seeking")


class ClosedIsNotBool(io.BytesIO):
    closed = 0


class ClosedRaises(io.BytesIO):
    error = KeyError("closed")

    @property
    def closed(self):
        raise self.error


class CloseRaises(io.BytesIO):
    raised = False

    def close(self):
        if not self.raised:  # once: the finaliser's close later succeeds
            self.raised = True
            raise OSError("close failed")
        io.BytesIO.close(self)


class TableEightTest(unittest.TestCase):
    def test_write_and_write_byte(self):
        f = io.BytesIO()
        self.assertEqual(call(WRITE, f, b"abcd", 3), 3)
        self.assertEqual(call(WRITE, f, None, 0), 0)
        self.assertEqual(call(WRITE_BYTE, f, 0x7A), 1)
        self.assertEqual(f.getvalue(), b"abcz")

    def test_write_results(self):
        class NoneWrite(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                return None
        self.assertEqual(call(WRITE, NoneWrite(), b"ab", 2), 0)
        with self.assertRaises(ValueError):
            call(WRITE, io.BytesIO(), None, 3)  # a null buffer with a count

    def test_read_and_read_byte(self):
        f = io.BytesIO(b"xyz")
        buf = ctypes.create_string_buffer(8)
        self.assertEqual(call(READ, f, buf, 2), 2)
        self.assertEqual(buf.raw[:2], b"xy")
        self.assertEqual(call(READ_BYTE, f), ord("z"))
        self.assertEqual(call(READ_BYTE, f), -1)
        self.assertEqual(call(READ, f, buf, 8), 0)
        self.assertEqual(call(READ, NonBlockingRaw(), buf, 8), 0)
        with self.assertRaises(OSError) as cm:
            call(READ_BYTE, NonBlockingRaw())
        self.assertEqual(str(cm.exception), "no bytes are available for reading")

    def test_a_read_view_holds_zeros(self):
        # On entry the view holds zeros: not what an earlier call left in memory the
        # binding reuses (a write of other bytes to another file first), not what a
        # new allocation held before, and not what the managed buffer held.
        class Seeing(io.RawIOBase):
            def readable(self):
                return True

            def readinto(self, v):
                self.seen = bytes(v)
                return 0
        rows = [("after a write to another file", 8), ("after a write to another file", 70000),
                ("a new buffer", 3 << 20)]
        for before, count in rows:
            with self.subTest(before=before, count=count):
                if before.startswith("after"):
                    call(WRITE, NullWriter(), b"S" * 70000, 70000)
                buf = ctypes.create_string_buffer(b"M" * count, count)
                f = Seeing()
                self.assertEqual(call(READ, f, buf, count), 0)
                self.assertEqual(f.seen, bytes(count))

    @unittest.skipIf(sys.version_info < (3, 9), "tracemalloc.reset_peak")
    def test_only_the_c_bytes_io_is_written_from_the_managed_memory(self):
        # A write of 4 MB: the C type's write copies the managed memory itself (its own
        # buffer grows by 4 MB); every other file is given a copy first (4 MB more).
        class Sub(io.BytesIO):
            pass
        own = io.BytesIO()
        own.write = own.write
        data = b"w" * (4 << 20)
        rows = [("io.BytesIO", io.BytesIO(), sys.version_info >= (3, 10)), ("a subclass", Sub(), False),
                ("an io.BytesIO with its own write", own, False)]
        tracemalloc.start()
        self.addCleanup(tracemalloc.stop)
        for name, f, direct in rows:
            with self.subTest(file=name):
                tracemalloc.reset_peak()
                before = tracemalloc.get_traced_memory()[0]
                self.assertEqual(call(WRITE, f, data, len(data)), len(data))
                grown = tracemalloc.get_traced_memory()[1] - before
                self.assertEqual(f.getvalue(), data)
                if direct:
                    self.assertLess(grown, 6 << 20)
                else:
                    self.assertGreater(grown, 7 << 20)

    def test_read_counts_outside_the_buffer_are_refused(self):
        # a readinto that answers more than the view holds, or a negative count,
        # fails the managed read instead of being passed on as bytes read
        class Lying(io.BytesIO):
            def __init__(self, answer):
                io.BytesIO.__init__(self, b"abcdefgh")
                self.answer = answer

            def readinto(self, b):
                io.BytesIO.readinto(self, b)
                return self.answer
        buf = ctypes.create_string_buffer(8)
        for entry_spec, args, count, answer in ((READ, (buf, 4), 4, 5), (READ, (buf, 4), 4, -1),
                                                (READ, (buf, 4), 4, 2 ** 31), (READ, (buf, 0), 0, 1),
                                                (READ_BYTE, (), 1, 2), (READ_BYTE, (), 1, -1)):
            with self.subTest(entry=entry_spec[0], count=count, answer=answer):
                with self.assertRaises(OSError) as cm:
                    call(entry_spec, Lying(answer), *args)
                self.assertEqual(str(cm.exception), "readinto() returned invalid length %d "
                                 "(should have been between 0 and %d)" % (answer, count))
        for answer in (0, 4):  # the edges of the range are counts read
            self.assertEqual(call(READ, Lying(answer), buf, 4), answer)

    def test_seek_position_and_set_length(self):
        f = io.BytesIO(b"0123456789")
        self.assertEqual(call(SEEK, f, 4, 0), 4)
        self.assertEqual(call(SEEK, f, -1, 2), 9)
        self.assertEqual(call(POSITION, f), 9)
        self.assertEqual(call(SET_LENGTH, f, 5), 0)
        self.assertEqual(f.getvalue(), b"01234")
        self.assertEqual(f.tell(), 5)  # the position beyond the new length came back to it
        closed = io.BytesIO()
        closed.close()
        self.assertRaises(ValueError, call, SET_LENGTH, closed, 1)
        self.assertRaises(ValueError, call, POSITION, closed)
        self.assertRaises(ValueError, call, SEEK, closed, 0, 0)

    def test_flush_and_close(self):
        f = io.BytesIO()
        self.assertEqual(call(FLUSH, f), 0)
        self.assertIsNone(call(CLOSE, f))
        self.assertTrue(f.closed)
        self.assertRaises(ValueError, call, FLUSH, f)

    @unittest.skipIf(sys.version_info < (3, 8), "sys.unraisablehook")
    def test_close_error_is_unraisable(self):
        seen = []
        old = sys.unraisablehook
        sys.unraisablehook = lambda u: seen.append((u.exc_type, str(u.exc_value)))
        f = CloseRaises()
        try:
            call(CLOSE, f)
        finally:
            sys.unraisablehook = old
        self.assertEqual(seen, [(OSError, "close failed")])

    def test_capabilities(self):
        closed = io.BytesIO()
        closed.close()

        class IntReadable(io.BytesIO):
            def readable(self):
                return 1
        cases = [(CAN_READ, io.BytesIO(), 1), (CAN_WRITE, io.BytesIO(), 1), (CAN_SEEK, io.BytesIO(), 1),
                 (CAN_READ, closed, 0), (CAN_WRITE, closed, 0), (CAN_SEEK, closed, 0),
                 (CAN_SEEK, NotSeekable(), 0), (CAN_WRITE, io.BufferedReader(io.BytesIO()), 0),
                 (CAN_READ, pyquell.BytesAsStream(), 1)]
        for entry_spec, f, answer in cases:
            with self.subTest(entry=entry_spec[0], f=type(f).__name__):
                self.assertEqual(call(entry_spec, f), answer)
        with self.assertRaises(TypeError) as cm:
            call(CAN_READ, IntReadable())
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")

    def test_closed_test_failures(self):
        with self.assertRaises(TypeError) as cm:
            call(CAN_WRITE, ClosedIsNotBool())
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        for error in (KeyError("closed"), MemoryError(), ValueError("v")):
            for entry_spec, text in ((CAN_WRITE, "An error occurred while checking if the stream is closed"),
                                     (LENGTH, "While calculating the length of the stream, an error occurred.")):
                with self.subTest(error=type(error).__name__, entry=entry_spec[0]):
                    f = ClosedRaises()
                    f.error = error
                    with self.assertRaises(TypeError) as cm:
                        call(entry_spec, f)
                    self.assertEqual(str(cm.exception), text)
                    cause = cm.exception.__cause__
                    if entry_spec is LENGTH:  # the closed test's TypeError, chained again
                        cause = cause.__cause__
                    self.assertIs(cause, error)

    def test_an_interrupt_of_the_closed_test_passes_unchanged(self):
        # what is no Exception is no failure of the test: it reaches the caller as itself, from a
        # capability query, the length and a save or load, as it does from write or readinto
        for error in (KeyboardInterrupt("closed"), SystemExit(3), GeneratorExit()):
            for label, run in (("CanWrite", lambda f: call(CAN_WRITE, f)), ("Length", lambda f: call(LENGTH, f)),
                               ("save", lambda f: email.MailMessage("a@b.c", "d@e.f", "s", "b").save(f)),
                               ("load", email.MailMessage.load)):
                with self.subTest(error=type(error).__name__, call=label):
                    f = ClosedRaises()
                    f.error = error
                    with self.assertRaises(type(error)) as cm:
                        run(f)
                    self.assertIs(cm.exception, error)
                    self.assertIsNone(cm.exception.__context__)

    def test_length(self):
        f = io.BytesIO(b"0123456789")
        f.seek(3)
        self.assertEqual(call(LENGTH, f), 10)
        self.assertEqual(f.tell(), 3)  # the position stays where it was
        closed = io.BytesIO()
        closed.close()
        self.assertEqual(call(LENGTH, closed), -3)
        self.assertEqual(call(LENGTH, NotSeekable(b"abc")), -2)
        with self.assertRaises(TypeError) as cm:
            call(LENGTH, SeekFails(b"abc"))
        self.assertEqual(str(cm.exception), "While calculating the length of the stream, an error occurred.")
        self.assertIsInstance(cm.exception.__cause__, OSError)

    def test_views_are_released_after_the_call(self):
        f = RecordingBytesIO(b"abc")
        buf = ctypes.create_string_buffer(4)
        call(WRITE, f, b"zz", 2)
        f.seek(0)
        call(READ, f, buf, 4)
        self.assertEqual(len(f.kept), 2)
        for view in f.kept:
            self.assertRaises(ValueError, len, view)
            self.assertRaises(ValueError, getattr, view, "obj")

    def test_what_the_callee_keeps_of_the_view(self):
        # Nothing kept, the view itself kept, the object behind it kept, and a buffer still
        # exported from the kept view (which release() refuses): the read fails in the last
        # only, and nothing kept reaches the memory of this call or of a later one.
        class Keeping(io.BytesIO):
            def __init__(self, data, keep):
                super().__init__(data)
                self.keep, self.held = keep, None

            def readinto(self, b):
                n = super().readinto(b)
                if self.keep == "view":
                    self.held = b
                elif self.keep == "exporter":
                    self.held = b.obj
                elif self.keep == "export":
                    self.held = (b, (ctypes.c_char * len(b)).from_buffer(b))
                return n

        for keep, error in ((None, None), ("view", None), ("exporter", None), ("export", BufferError)):
            with self.subTest(keep=keep):
                f = Keeping(b"abcd", keep)
                buf = ctypes.create_string_buffer(4)
                if error is None:
                    self.assertEqual(call(READ, f, buf, 4), 4)
                    self.assertEqual(buf.raw, b"abcd")
                else:
                    with self.assertRaises(error) as cm:
                        call(READ, f, buf, 4)
                    self.assertEqual(str(cm.exception), KEPT)
                if keep == "view":
                    self.assertRaises(ValueError, f.held.tobytes)
                if keep == "exporter":
                    self.assertEqual(call(READ, Keeping(b"wxyz", None), buf, 4), 4)  # a later call
                    self.assertEqual(bytes(memoryview(f.held)), b"")
                if keep == "export":
                    del f.held
                self.assertEqual(sys.getrefcount(f), 2)

    def test_null_object(self):
        fn = stream_entry(6, ctypes.c_int32, ctypes.c_void_p)
        with self.assertRaises(SystemError) as cm:
            fn(None)
        self.assertEqual(str(cm.exception), "a stream callback received no Python object")


if __name__ == "__main__":
    unittest.main()
