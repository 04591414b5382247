"""The value converters, readers and builders and the date, time and decimal
arithmetic, driven directly through the test module _tarvex_values_probe."""
import array
import decimal
import enum
import mmap
import random
import struct
import sys
import types
import unittest
import uuid
from collections import namedtuple
from datetime import date, datetime, time, timedelta, timezone, tzinfo
from decimal import Decimal, DecimalTuple

import _tarvex_values_probe as probe
from support import untouched_str

TICKS_PER_DAY = 864000000000
MAX_TICKS = 3155378975999999999
UTC, LOCAL, AMBIGUOUS = 1 << 62, 2 << 62, 3 << 62
MAX96 = 2 ** 96 - 1


def ticks_of(dt):
    delta = dt - datetime(1, 1, 1)
    return (delta.days * 86400 + delta.seconds) * 10 ** 7 + delta.microseconds * 10


def time_ticks(t):
    return ticks_of(datetime.combine(date(1, 1, 1), t.replace(tzinfo=None)))


def hours(n):
    return n * 36000000000


class Color(enum.IntEnum):
    RED = 1
    BIG = 2 ** 40


class Perm(enum.IntFlag):
    R = 4
    W = 2


class Plain(enum.Enum):
    A = 1


class MyInt(int):
    pass


class MyFloat(float):
    pass


class MyStr(str):
    pass


class MyBytes(bytes):
    pass


class MyList(list):
    pass


class Index(object):
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class replaced_module(object):
    """Puts `value` in sys.modules[name] for the duration of the block."""

    def __init__(self, name, value):
        self.name, self.value = name, value

    def __enter__(self):
        self.saved = sys.modules.get(self.name)
        sys.modules[self.name] = self.value

    def __exit__(self, *exc):
        if self.saved is None:
            del sys.modules[self.name]
        else:
            sys.modules[self.name] = self.saved


class Case(unittest.TestCase):
    def assertRaisesText(self, exc, text, fn, *args):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), text)
        return cm.exception

    def run_table(self, table):
        for kind, value, expected in table:
            with self.subTest(kind=kind, value=value):
                if isinstance(expected, tuple) and len(expected) == 2 and isinstance(expected[0], type) \
                        and issubclass(expected[0], BaseException):
                    self.assertRaisesText(expected[0], expected[1], probe.convert, kind, value)
                else:
                    got = probe.convert(kind, value)
                    self.assertEqual(got, expected)
                    self.assertIs(type(got), type(expected))


class IntegerTest(Case):
    def test_integer_test(self):
        for obj, expected in ((5, 1), (True, 0), (False, 0), (Color.RED, 1), (Perm.R | Perm.W, 1),
                              (MyInt(3), 0), (1.0, 0), (Plain.A, 0), ("1", 0), (None, 0)):
            with self.subTest(obj=obj):
                self.assertEqual(probe.is_int_like(obj), expected)

    def test_integer_converters(self):
        big = "Python int too large to convert to C long"
        ubig = "Python int too large to convert to C unsigned long"
        neg = "can't convert negative value to unsigned int"
        self.run_table([
            ("int32", 7, 7), ("int32", -2 ** 31, -2 ** 31), ("int32", 2 ** 31 - 1, 2 ** 31 - 1),
            ("int32", 2 ** 31, (OverflowError, big)), ("int32", -2 ** 31 - 1, (OverflowError, big)),
            ("int32", 2 ** 40, (OverflowError, big)), ("int32", 2 ** 70, (OverflowError, big)),
            ("int32", Color.RED, 1), ("int32", Color.BIG, (OverflowError, big)), ("int32", Perm.R, 4),
            ("int32", True, (TypeError, "integer argument expected, got 'bool'")),
            ("int32", MyInt(1), (TypeError, "integer argument expected, got 'MyInt'")),
            ("int32", 1.0, (TypeError, "integer argument expected, got 'float'")),
            ("int32", None, (TypeError, "integer argument expected, got 'NoneType'")),
            ("int64", 2 ** 63 - 1, 2 ** 63 - 1), ("int64", -2 ** 63, -2 ** 63), ("int64", Color.BIG, 2 ** 40),
            ("int64", "1", (TypeError, "integer argument expected, got 'str'")),
            ("uint32", 2 ** 32 - 1, 2 ** 32 - 1), ("uint32", 0, 0),
            ("uint32", 2 ** 32, (OverflowError, ubig)), ("uint32", 2 ** 64, (OverflowError, ubig)),
            ("uint32", -1, (OverflowError, neg)),
            ("uint32", False, (TypeError, "integer argument expected, got 'bool'")),
            ("uint16", 65535, 65535), ("uint16", Color.RED, 1),
            ("uint16", 65536, (OverflowError, "value '65536' is out of the UINT16 range")),
            ("uint16", 2 ** 40, (OverflowError, "value '1099511627776' is out of the UINT16 range")),
            ("uint16", -1, (OverflowError, neg)),
        ])
        with self.assertRaises(OverflowError):
            probe.convert("int64", 2 ** 63)

    def test_bool(self):
        self.run_table([
            ("bool", True, 1), ("bool", False, 0),
            ("bool", 1, (TypeError, "can't build bool from 'int'")),
            ("bool", None, (TypeError, "can't build bool from 'NoneType'")),
            ("bool", Color.RED, (TypeError, "can't build bool from 'Color'")),
        ])

    def test_floating_point(self):
        single = struct.unpack("f", struct.pack("f", 0.1))[0]
        self.run_table([
            ("double", 1.25, 1.25), ("double", MyFloat(2.5), 2.5), ("double", 3, 3.0),
            ("double", Color.RED, 1.0), ("double", -2 ** 63, float(-2 ** 63)),
            ("double", 2 ** 63, float(2 ** 63)), ("double", 2 ** 64 - 1, float(2 ** 64 - 1)),
            ("double", float("inf"), float("inf")),
            ("double", "1.0", (TypeError, "numeric argument expected, got 'str'")),
            ("double", True, (TypeError, "numeric argument expected, got 'bool'")),
            ("double", MyInt(1), (TypeError, "numeric argument expected, got 'MyInt'")),
            ("double", 1j, (TypeError, "numeric argument expected, got 'complex'")),
            ("single", 0.1, single), ("single", 2 ** 63, float(2 ** 63)),
            ("single", "x", (TypeError, "numeric argument expected, got 'str'")),
        ])
        # Beyond the unsigned 64-bit range the unsigned conversion's own error is raised.
        with self.assertRaises(OverflowError):
            probe.convert("double", 2 ** 64)
        with self.assertRaises(OverflowError):
            probe.convert("double", -2 ** 64)

    def test_failed_enum_import_is_a_failure_not_a_refusal(self):
        # Only int subclasses need the metaclass; exact ints pass without it.
        with replaced_module("enum", types.ModuleType("enum")):
            self.assertEqual(probe.convert("int32", 5), 5)
            for call in ((probe.is_int_like, Color.RED), (probe.convert, "int32", Color.RED),
                         (probe.convert, "double", Color.RED), (probe.convert, "variant", MyInt(1))):
                with self.subTest(call=call):
                    with self.assertRaises(ImportError):
                        call[0](*call[1:])


class StringTest(Case):
    def test_views(self):
        for text, kind in (("", 1), ("abc", 1), ("caf\xe9", 1), ("\u0142\xf3d\u017a", 2),
                           ("a\U0001F600b", 4), (MyStr("sub"), 1), ("x" * 10000, 1)):
            with self.subTest(text=text[:10]):
                self.assertEqual(probe.convert("string", text), (len(text), kind, text, True))

    def test_none_and_refusals(self):
        self.assertEqual(probe.convert("string", None), (-1, 0, None, False))
        for obj, name in ((1, "int"), (b"x", "bytes"), (["x"], "list")):
            with self.subTest(obj=obj):
                self.assertRaisesText(TypeError, "can't build String from '%s'" % name,
                                      probe.convert, "string", obj)

    def test_too_long_is_refused_not_wrapped(self):
        # 2**31 code units would wrap to a negative int32 length; 2**32 + 3 to 3
        for length in (2 ** 31, 2 ** 32 + 3):
            with self.subTest(length=length):
                big = untouched_str(length)
                if big is None:
                    self.skipTest("no room for a str of %d code points" % length)
                try:
                    self.assertRaisesText(OverflowError, "string is longer than INT32 code units",
                                          probe.convert, "string", big)
                finally:
                    del big
        self.assertEqual(probe.convert("string", "x" * 1000), (1000, 1, "x" * 1000, True))



class BytesTest(Case):
    def test_accepted(self):
        arr = array.array("i", [1, 2, 3])
        for kind in ("bytes", "bytes_element"):
            for obj, data in ((b"", b""), (b"abc", b"abc"), (bytearray(b"xy"), b"xy"),
                              (memoryview(b"hello")[1:4], b"ell"), (MyBytes(b"q"), b"q"),
                              (arr, arr.tobytes()), (memoryview(arr).cast("B"), arr.tobytes())):
                with self.subTest(kind=kind, obj=obj):
                    self.assertEqual(probe.convert(kind, obj), (1, len(data), data))
            self.assertEqual(probe.convert(kind, None), (0, -1, None))

    def test_view_is_released_after_success(self):
        buf = bytearray(b"abc")
        probe.convert("bytes", buf)
        buf.extend(b"def")  # raises BufferError while a view is held

    def test_refused_without_buffer(self):
        for obj, name in ((1, "int"), ("abc", "str"), ([1], "list")):
            with self.subTest(obj=obj):
                self.assertRaisesText(TypeError, "can't build byte[] from '%s'" % name,
                                      probe.convert, "bytes", obj)
                self.assertEqual(probe.last_acquired(), 0)

    def test_exporter_error_is_replaced(self):
        view = memoryview(b"abc")
        view.release()
        for kind in ("bytes", "bytes_element"):
            self.assertRaisesText(BufferError, "can't get internal buffer", probe.convert, kind, view)
            self.assertEqual(probe.last_acquired(), 0)

    def test_not_contiguous_is_refused_and_released(self):
        # A C-contiguous view of any shape is one block; a strided view cannot give
        # a simple buffer and is refused before anything is acquired.
        grid = memoryview(bytearray(range(12))).cast("B", (3, 4))
        for kind in ("bytes", "bytes_element"):
            self.assertEqual(probe.convert(kind, grid), (1, 12, bytes(range(12))))
            column = memoryview(bytearray(range(12)))[1::4]
            self.assertRaisesText(BufferError, "can't get internal buffer", probe.convert, kind, column)
            self.assertEqual(probe.last_acquired(), 0)
            column.release()  # BufferError if the converter's view were still held

    def test_too_long_is_refused_and_released(self):
        try:
            big = mmap.mmap(-1, 2 ** 31)
        except (OSError, OverflowError, MemoryError, ValueError):
            self.skipTest("no 2 GiB anonymous mapping")
        try:
            self.assertRaisesText(BufferError, "buffer is too long", probe.convert, "bytes", big)
            self.assertEqual(probe.last_acquired(), 1)
        finally:
            big.close()  # BufferError if a view were still exported


class VariantTest(Case):
    def test_codes(self):
        now = datetime(2024, 5, 6, 7, 8, 9)
        dec = Decimal("1.5")
        rows = [
            (None, 0), (True, 5), (False, 5), (0, 6), (2 ** 100, 6), (Color.RED, 6), (Perm.W, 6),
            (1.5, 7), (MyFloat(1), 7), (dec.as_tuple(), 9), (dec, 8), (uuid.uuid4(), 14),
            (timedelta(1), 13), (now, 10), (now.replace(tzinfo=timezone.utc), 10), (now.date(), 11),
            (now.time(), 12), ("s", 3), (MyStr("s"), 3), (b"b", 4), (MyBytes(b"b"), 4),
            (bytearray(), 4), (memoryview(b"m"), 4), ([], 15), ([1, 2], 15), ((), 16), ((1,), 16),
        ]
        for obj, code in rows:
            with self.subTest(obj=obj):
                got = probe.convert("variant", obj)
                self.assertEqual(got[0], code)
                self.assertIs(got[1], obj)

    def test_unknown(self):
        Pair = namedtuple("Pair", "a b")

        class Marked(probe.ForeignWrapper):
            _tarvex_clr_host = 1

        for obj in (MyList(), Pair(1, 2), MyInt(1), object(), {1}, {}, array.array("b"), Plain.A,
                    probe.ref_wrapper(0), probe.value_wrapper(0), probe.ForeignWrapper(5), Marked(5)):
            with self.subTest(obj=obj):
                self.assertRaisesText(TypeError, "unknown variant type", probe.convert, "variant", obj)

    def test_wrappers_cross_as_handles(self):
        class RefKind(probe.ForeignWrapper):
            _tarvex_clr_host = None

        class ValueKind(probe.ForeignWrapper):
            _tarvex_clr_host = Ellipsis

        for obj, expected in ((probe.ref_wrapper(0x1234), (1, 0x1234)),
                              (probe.value_wrapper(0x5678), (2, 0x5678)),
                              (RefKind(0x42), (1, 0x42)), (ValueKind(0x43), (2, 0x43))):
            with self.subTest(obj=obj):
                self.assertEqual(probe.convert("variant", obj), expected)
        self.assertRaisesText(TypeError, "unknown variant type", probe.convert, "variant", RefKind(0))

    def test_import_failures_fail_the_conversion(self):
        for module in ("decimal", "uuid"):
            with self.subTest(module=module):
                with replaced_module(module, None):
                    with self.assertRaises(ImportError):
                        probe.convert("variant", "text")
                    # Values matched before the import are not affected.
                    self.assertEqual(probe.convert("variant", 1.5)[0], 7)


class OptionalAndOutTest(Case):
    def test_optional(self):
        self.run_table([
            ("optional:int32", None, (0, None)), ("optional:int32", 5, (1, 5)),
            ("optional:string", "ab", (1, (2, 1, "ab", True))),
            ("optional:int32", "5", (TypeError, "integer argument expected, got 'str'")),
            ("optional:bool", 1, (TypeError, "can't build bool from 'int'")),
        ])

    def test_out_list(self):
        message = "argument should be empty list or list contains default value, not '%s'"
        self.run_table([
            ("out_list:int32", [], (True, None)), ("out_list:int32", [None], (True, None)),
            ("out_list:int32", [7], (True, 7)), ("out_list:int32", [7, "x"], (True, 7)),
            ("out_list:variant", [None, 1], (True, None)),
            ("out_list:int32", ["x"], (TypeError, "integer argument expected, got 'str'")),
            ("out_list:int32", (7,), (TypeError, message % "tuple")),
            ("out_list:int32", MyList([7]), (TypeError, message % "MyList")),
            ("out_list:int32", None, (TypeError, message % "NoneType")),
        ])

    def test_result_goes_to_index_zero_of_the_same_list(self):
        for initial, after in (([], ["r"]), ([None], ["r"]), ([1, 2], ["r", 2])):
            with self.subTest(initial=initial):
                out = list(initial)
                probe.convert("out_list:int32", out)
                value = "r"
                self.assertEqual(probe.store_out(out, value), 0)
                self.assertEqual(out, after)
                self.assertIs(out[0], value)

    def test_store_out_references(self):
        value = object()
        before = sys.getrefcount(value)
        for initial in ([], [None], [1]):
            out = list(initial)
            probe.store_out(out, value)
            self.assertEqual(sys.getrefcount(value), before + 1)
            del out
            self.assertEqual(sys.getrefcount(value), before)


class SmallHelpersTest(Case):
    def test_ssize(self):
        message = "argument should be integer or None, not '%s'"
        self.run_table([
            ("ssize", 5, 5), ("ssize", -3, -3), ("ssize", Index(9), 9), ("ssize", Color.RED, 1),
            ("ssize", True, 1), ("ssize", "1", (TypeError, message % "str")),
            ("ssize", None, (TypeError, message % "NoneType")),
            ("ssize", 1.0, (TypeError, message % "float")),
        ])
        with self.assertRaises(OverflowError):
            probe.convert("ssize", 2 ** 70)

    def test_optional_ssize(self):
        for args, expected in (((), 9), ((None,), 9), ((3,), 3), ((Index(4), 8), 4)):
            with self.subTest(args=args):
                self.assertEqual(probe.parse_optional_ssize(args, 9), expected)
        self.assertRaisesText(TypeError, "argument should be integer or None, not 'str'",
                              probe.parse_optional_ssize, ("x",), 9)

    def test_is_iterable(self):
        class Seq(object):
            def __getitem__(self, i):
                raise IndexError

        for obj, expected in (([], True), ("s", True), ({}, True), (iter(()), True), (Seq(), True),
                              (5, False), (object(), False), (None, False)):
            with self.subTest(obj=obj):
                self.assertIs(probe.is_iterable(obj), expected)

    def test_enum_arg_release(self):
        self.assertEqual(probe.enum_arg(object()), (True, True))


class Offset(tzinfo):
    def __init__(self, result):
        self.result = result

    def utcoffset(self, dt):
        if isinstance(self.result, Exception):
            raise self.result
        return self.result

    def dst(self, dt):
        return None


class WrongOffset(datetime):
    def utcoffset(self):
        return self.tzinfo.result


class DateTimeTest(Case):
    def test_convert(self):
        d = datetime(2024, 1, 1)
        plus2 = timezone(timedelta(hours=2))
        minus2 = timezone(timedelta(hours=-2))
        t = ticks_of(d)
        rows = [
            (d, t), (d.replace(tzinfo=timezone.utc), t | UTC),
            (datetime(2024, 1, 1, 12, tzinfo=plus2), ticks_of(datetime(2024, 1, 1, 10)) | UTC),
            (datetime(1, 1, 1, 3, tzinfo=plus2), hours(1) | UTC),
            (datetime(9999, 12, 31, 23, 59, 59, 999999), MAX_TICKS - 9),
            (datetime(1, 1, 1), 0), (datetime(2024, 2, 29, 13, 45, 30, 123456), None),
            (d.replace(tzinfo=Offset(None)), t),
            (date(2024, 2, 29), ticks_of(datetime(2024, 2, 29))),
            (time(13, 45, 30, 123456), time_ticks(time(13, 45, 30, 123456))),
            (time(1, 0, tzinfo=plus2), hours(23) | UTC),
            (time(23, 0, tzinfo=minus2), hours(1) | UTC),
            (time(0, 0, tzinfo=timezone.utc), UTC),
            (time(5, tzinfo=Offset(None)), hours(5)),
        ]
        for obj, expected in rows:
            with self.subTest(obj=obj):
                if expected is None:
                    expected = ticks_of(obj)
                self.assertEqual(probe.convert("datetime", obj) & (2 ** 64 - 1), expected)

    def test_refusals(self):
        overflow = "value too large or too small for .Net DateTime"
        plus1 = timezone(timedelta(hours=1))
        self.assertRaisesText(OverflowError, overflow, probe.convert, "datetime",
                              datetime(1, 1, 1, tzinfo=plus1))
        self.assertRaisesText(OverflowError, overflow, probe.convert, "datetime",
                              datetime.max.replace(tzinfo=timezone(timedelta(hours=-1))))
        for obj, name in (("2024", "str"), (0, "int"), (timedelta(1), "datetime.timedelta")):
            with self.subTest(obj=obj):
                self.assertRaisesText(TypeError, "can't build DateTime from '%s'" % name,
                                      probe.convert, "datetime", obj)

    def test_utc_offset_errors(self):
        err = ValueError("offset boom")
        with self.assertRaises(ValueError) as cm:
            probe.convert("datetime", datetime(2024, 1, 1, tzinfo=Offset(err)))
        self.assertIs(cm.exception, err)
        self.assertRaisesText(TypeError, "instance utcoffset() return wrong value", probe.convert,
                              "datetime", WrongOffset(2024, 1, 1, tzinfo=Offset(5)))
        self.assertRaisesText(OverflowError, "value too large or too small utc offset", probe.convert,
                              "datetime", WrongOffset(2024, 1, 1, tzinfo=Offset(timedelta(days=10 ** 8))))

    def test_readers(self):
        plus2 = timezone(timedelta(hours=2))
        aware = datetime(2024, 3, 4, 5, 6, 7, 8, tzinfo=plus2)
        clock = ticks_of(aware.replace(tzinfo=None))
        self.assertEqual(probe.read("datetime", aware.replace(tzinfo=None)), (1, clock, 0))
        self.assertEqual(probe.read("datetime", aware), (2, clock, hours(2)))
        self.assertEqual(probe.read("date", date(2024, 3, 4)), (1, ticks_of(datetime(2024, 3, 4)), 0))
        self.assertEqual(probe.read("time", time(1, 2)), (1, time_ticks(time(1, 2)), 0))
        self.assertEqual(probe.read("time", time(1, 2, tzinfo=plus2)), (2, time_ticks(time(1, 2)), hours(2)))
        self.assertRaisesText(OverflowError, "value too large or too small for .Net DateTimeOffSet",
                              probe.read, "datetime", datetime(1, 1, 1, tzinfo=timezone(timedelta(hours=1))))
        for kind, obj, name in (("datetime", date(2024, 1, 1), "datetime.date"),
                                ("date", "x", "str"), ("time", 1, "int")):
            with self.subTest(kind=kind):
                self.assertRaisesText(TypeError, "can't build DateTime from '%s'" % name, probe.read, kind, obj)

    def test_builders(self):
        d = datetime(2023, 7, 8, 9, 10, 11, 123456)
        t = ticks_of(d) + 7  # the 100-ns digit is dropped
        naive = probe.build_datetime(t)
        self.assertEqual(naive, d)
        self.assertIsNone(naive.tzinfo)
        utc = probe.build_datetime(t | UTC, hours(5))
        self.assertIs(utc.tzinfo, timezone.utc)
        self.assertEqual(utc.replace(tzinfo=None), d)
        for kind in (LOCAL, AMBIGUOUS):
            local = probe.build_datetime(t | kind, hours(-5))
            self.assertEqual(local.tzinfo, timezone(timedelta(hours=-5)))
            self.assertEqual(local.replace(tzinfo=None), d)
        offset = probe.build_datetime_offset(t | UTC, hours(3))
        self.assertEqual(offset.tzinfo, timezone(timedelta(hours=3)))
        self.assertEqual(offset.replace(tzinfo=None), d)
        with self.assertRaises(ValueError):  # timezone's own range check
            probe.build_datetime(t | LOCAL, hours(25))
        with self.assertRaises(ValueError):  # beyond year 9999
            probe.build_datetime(UTC - 1)

    def test_calendar_round_trip(self):
        days = [datetime(1, 1, 1), datetime(1, 12, 31), datetime(4, 2, 29), datetime(100, 3, 1),
                datetime(400, 12, 31), datetime(1600, 2, 29), datetime(1900, 2, 28), datetime(1900, 3, 1),
                datetime(2000, 2, 29), datetime(2000, 12, 31), datetime(2023, 12, 31, 23, 59, 59, 999999),
                datetime(2024, 12, 31), datetime(2400, 12, 31), datetime(9999, 12, 31, 23, 59, 59, 999999)]
        rnd = random.Random(1)
        days += [datetime(1, 1, 1) + timedelta(microseconds=rnd.randrange(0, MAX_TICKS // 10)) for _ in range(300)]
        for d in days:
            with self.subTest(d=d):
                t = ticks_of(d)
                fields = (d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond)
                self.assertEqual(probe.ticks_to_fields(t | AMBIGUOUS), (3,) + fields)
                self.assertEqual(probe.fields_to_ticks(*fields), t)
                self.assertEqual(probe.convert("datetime", d), t)
                self.assertEqual(probe.build_datetime(t), d)

    def test_fields_to_ticks_limits(self):
        for fields in ((2023, 2, 29), (2100, 2, 29), (0, 1, 1), (10000, 1, 1), (2024, 13, 1), (2024, 0, 1),
                       (2024, 4, 31), (2024, 1, 0)):
            with self.subTest(fields=fields):
                self.assertIsNone(probe.fields_to_ticks(*(fields + (0, 0, 0, 0))))
        self.assertEqual(probe.fields_to_ticks(2024, 2, 29, 0, 0, 0, 0), ticks_of(datetime(2024, 2, 29)))
        self.assertEqual(probe.fields_to_ticks(2024, 1, 1, 0, 0, 60, 0), probe.fields_to_ticks(2024, 1, 1, 0, 0, 59, 0))
        self.assertEqual(probe.ticks_to_fields(MAX_TICKS | UTC), (1, 9999, 12, 31, 23, 59, 59, 999999))


class TimeSpanTest(Case):
    def test_convert(self):
        limit = timedelta(seconds=922337203685, microseconds=477580)
        rows = [
            (timedelta(0), 0), (timedelta(microseconds=-1), -10), (timedelta(microseconds=1), 10),
            (timedelta(days=-1, seconds=5), -(86400 - 5) * 10 ** 7), (timedelta(days=1, microseconds=3), TICKS_PER_DAY + 30),
            (timedelta(days=10675199), 10675199 * TICKS_PER_DAY),
            (limit, 9223372036854775800), (-limit, -9223372036854775800),
        ]
        for obj, ticks in rows:
            with self.subTest(obj=obj):
                self.assertEqual(probe.convert("timespan", obj), ticks)
                self.assertEqual(probe.read("timespan", obj), ticks)
        overflow = "value too large or too small for .Net TimeSpan"
        for obj in (timedelta(days=10675200), timedelta(days=-10675200), limit + timedelta(microseconds=1),
                    -limit - timedelta(microseconds=1), timedelta.max, timedelta.min):
            with self.subTest(obj=obj):
                self.assertRaisesText(OverflowError, overflow, probe.convert, "timespan", obj)
                self.assertRaisesText(OverflowError, overflow, probe.read, "timespan", obj)
        self.assertRaisesText(TypeError, "can't build TimeSpan from 'int'", probe.convert, "timespan", 5)
        self.assertRaisesText(OverflowError, overflow, probe.timedelta_to_ticks, 10675200, 0, 0)
        self.assertEqual(probe.timedelta_to_ticks(-1, 86399, 999999), -10)

    def test_build(self):
        rows = [(-15, timedelta(microseconds=-1)), (15, timedelta(microseconds=1)), (-5, timedelta(0)),
                (-TICKS_PER_DAY - 5 * 10 ** 7, timedelta(days=-1, seconds=-5)),
                (2 ** 63 - 1, timedelta(days=10675199, seconds=10085, microseconds=477580)),
                (-2 ** 63, -timedelta(days=10675199, seconds=10085, microseconds=477580))]
        for ticks, expected in rows:
            with self.subTest(ticks=ticks):
                self.assertEqual(probe.build_timespan(ticks), expected)
        rnd = random.Random(2)
        for _ in range(200):
            ticks = rnd.randrange(-2 ** 63, 2 ** 63) // 10 * 10
            self.assertEqual(probe.convert("timespan", probe.build_timespan(ticks)), ticks)

    def test_timezone(self):
        self.assertEqual(probe.build_timezone(None, hours(2)), timezone(timedelta(hours=2)))
        self.assertEqual(str(probe.build_timezone(None, -hours(3))), str(timezone(timedelta(hours=-3))))
        for name in ("CET", "", "Z\xf3na \U0001F600"):
            with self.subTest(name=name):
                tz = probe.build_timezone(name, hours(1))
                self.assertEqual(tz.tzname(None), name)
                self.assertEqual(tz.utcoffset(None), timedelta(hours=1))
        with self.assertRaises(ValueError):
            probe.build_timezone("X", hours(24))


class GuidAndCharTest(Case):
    def test_guid(self):
        class MyUUID(uuid.UUID):
            pass

        u = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
        self.assertEqual(probe.convert("guid", u), u.bytes_le)
        self.assertEqual(probe.convert("guid", MyUUID(int=u.int)), u.bytes_le)
        self.assertEqual(probe.read("guid", u), u.bytes_le)
        self.assertEqual(probe.build_guid(u.bytes_le), u)
        self.assertIs(type(probe.build_guid(u.bytes_le)), uuid.UUID)
        for obj, name in (("00112233-4455-6677-8899-aabbccddeeff", "str"), (u.bytes_le, "bytes")):
            self.assertRaisesText(TypeError, "can't build Guid from '%s'" % name, probe.convert, "guid", obj)
        with self.assertRaises(AttributeError):
            probe.read("guid", object())
        with replaced_module("uuid", None):
            with self.assertRaises(ImportError):
                probe.convert("guid", u)

    def test_char(self):
        for unit, text in ((0x41, "A"), (0, "\0"), (0xE9, "\xe9"), (0x20AC, "\u20ac"), (0xFFFF, "\uffff")):
            self.assertEqual(probe.build_char(unit), text)
        for unit in (0xD800, 0xDFFF):
            with self.assertRaises(UnicodeDecodeError):
                probe.build_char(unit)


def split(value):
    lo, mid, hi, flags = value
    return (hi << 64) | (mid << 32) | lo, (flags >> 16) & 0xFF, flags >> 31, flags & 0x7F00FFFF


def reference(d):
    """The sound .NET value of Decimal d: the largest scale up to 28 (and up to
    the digits given) whose coefficient, rounded half to even, fits 96 bits."""
    ctx = decimal.Context(prec=2000, Emax=10 ** 6, Emin=-10 ** 6)
    sign, digits, exp = d.as_tuple()
    if not any(digits):
        return 0, 0, 0
    for scale in range(min(28, max(0, -exp)), -1, -1):
        q = ctx.quantize(d.copy_abs(), Decimal(1).scaleb(-scale, ctx))
        coefficient = int(q.scaleb(scale, ctx))
        if coefficient <= MAX96:
            return (coefficient, scale, sign) if coefficient else (0, 0, 0)
    return None


class DecimalTest(Case):
    def check(self, obj, expected):
        got = split(probe.convert("decimal", obj))
        self.assertEqual(got[3], 0)  # no stray flag bits
        self.assertEqual(got[:3], expected)

    def test_table(self):
        rows = [
            ("1.5", (15, 1, 0)), ("-1.5", (15, 1, 1)), ("-0", (0, 0, 0)), ("0.000", (0, 0, 0)),
            ("-0E-40", (0, 0, 0)), ("0E+50", (0, 0, 0)), ("1E+28", (10 ** 28, 0, 0)),
            ("5E-28", (5, 28, 0)), ("5E-29", (0, 0, 0)), ("-5E-29", (0, 0, 0)), ("1.5E-28", (2, 28, 0)),
            ("2.5E-28", (2, 28, 0)), ("3.5E-28", (4, 28, 0)), ("9E-29", (1, 28, 0)), ("9E-30", (0, 0, 0)),
            ("2.51E-28", (3, 28, 0)), ("2.500000000001E-28", (3, 28, 0)),
            (str(MAX96), (MAX96, 0, 0)), ("-" + str(MAX96), (MAX96, 0, 1)),
            ("1234567890123456789012345678.9", (12345678901234567890123456789, 1, 0)),
            ("7922816251426433759354395033.6", (7922816251426433759354395034, 0, 0)),
            ("7922816251426433759354395033.5", (MAX96, 1, 0)),
            ("0.123456789012345678901234567890123", (1234567890123456789012345679, 28, 0)),
            ("12345678901234567890123456789.87", (12345678901234567890123456790, 0, 0)),
            ("1" * 40 + "E-20", (int("1" * 29), 9, 0)), ("123E+26", (123 * 10 ** 26, 0, 0)),
        ]
        for text, expected in rows:
            with self.subTest(text=text):
                self.check(Decimal(text), expected)
                self.check(Decimal(text).as_tuple(), expected)
                self.assertEqual(split(probe.convert("decimal_tuple", Decimal(text).as_tuple()))[:3], expected)
                self.assertEqual(reference(Decimal(text)), expected)

    def test_refusals(self):
        large = "value too large for .Net decimal"
        rows = [("1E+29", OverflowError, large), (str(MAX96 + 1), OverflowError, large),
                ("123E+27", OverflowError, large), ("79228162514264337593543950335.5", OverflowError, large),
                ("1" * 30, OverflowError, large),
                ("Infinity", OverflowError, "value too large for .Net 'Decimal'"),
                ("-Infinity", OverflowError, "value too large for .Net 'Decimal'"),
                ("NaN", OverflowError, "value is not a number"), ("sNaN", OverflowError, "value is not a number")]
        for text, exc, message in rows:
            with self.subTest(text=text):
                self.assertRaisesText(exc, message, probe.convert, "decimal", Decimal(text))
        tuples = [(DecimalTuple(0, (1,), "x"), TypeError, "can't build 'Decimal' from exponent value 'x'"),
                  (DecimalTuple(0, (1,), 1.5), TypeError, "unknown exponent type 'float'"),
                  (DecimalTuple(0, (12,), 0), ValueError, "coefficient must be a tuple of digits"),
                  (DecimalTuple(0, ("1",), 0), ValueError, "coefficient must be a tuple of digits"),
                  (DecimalTuple(2, (1,), 0), ValueError, "sign must be an integer with the value 0 or 1"),
                  (DecimalTuple(0, (1,), 10 ** 30), OverflowError, large)]
        for obj, exc, message in tuples:
            with self.subTest(obj=obj):
                self.assertRaisesText(exc, message, probe.convert, "decimal_tuple", obj)
        self.assertEqual(split(probe.convert("decimal", DecimalTuple(0, (1,), -10 ** 30)))[:3], (0, 0, 0))
        self.assertEqual(split(probe.convert("decimal", DecimalTuple(0, (), 0)))[:3], (0, 0, 0))
        for kind, obj in (("decimal", 1.5), ("decimal", (0, (1,), 0)), ("decimal_tuple", Decimal(1))):
            with self.subTest(kind=kind, obj=obj):
                with self.assertRaises(TypeError) as cm:
                    probe.convert(kind, obj)
                self.assertTrue(str(cm.exception).startswith("can't build Decimal from '"), cm.exception)

    def test_against_reference(self):
        rnd = random.Random(3)
        for _ in range(600):
            n = rnd.randrange(1, 42)
            digits = tuple([rnd.randrange(1, 10)] + [rnd.choice((0, 5, 9, rnd.randrange(10))) for _ in range(n - 1)])
            d = Decimal((rnd.randrange(2), digits, rnd.randrange(-45, 4)))
            with self.subTest(d=d):
                expected = reference(d)
                if expected is None:
                    with self.assertRaises(OverflowError):
                        probe.convert("decimal", d)
                    continue
                value = probe.convert("decimal", d)
                self.assertEqual(split(value)[:3], expected)
                back = probe.build_decimal(*value)
                self.assertEqual(back.as_tuple().exponent, -expected[1])

    def test_build(self):
        rows = [((0, 0, 0, 5 << 16), (0, (0,), -5)), ((0, 0, 0, 0), (0, (0,), 0)),
                ((15, 0, 0, 1 << 16), (0, (1, 5), -1)), ((15, 0, 0, (1 << 31) | (1 << 16)), (1, (1, 5), -1)),
                ((0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0), (0, tuple(map(int, str(MAX96))), 0)),
                ((0, 1, 0, 28 << 16), (0, tuple(map(int, str(2 ** 32))), -28)),
                ((0, 0, 1, 3 << 16), (0, tuple(map(int, str(2 ** 64))), -3))]
        for value, expected in rows:
            with self.subTest(value=value):
                got = probe.build_decimal(*value)
                self.assertIsInstance(got, Decimal)
                self.assertEqual(tuple(got.as_tuple()), expected)
        for text in ("1.5", "-0.0000001", str(MAX96), "1E-28", "123456789.123456789"):
            with self.subTest(text=text):
                self.assertEqual(probe.build_decimal(*probe.convert("decimal", Decimal(text))), Decimal(text))


class ReferenceTest(Case):
    """Repeated conversions, successful and failing, keep every object's count."""

    def test_counts_stay(self):
        tz = timezone(timedelta(hours=2))
        aware = datetime(2024, 1, 1, tzinfo=tz)
        dec, tup, u = Decimal("1.25"), Decimal("1.25").as_tuple(), uuid.uuid4()
        bad = Decimal("NaN")
        calls = [("datetime", aware), ("datetime", time(1, tzinfo=tz)), ("decimal", dec), ("decimal", tup),
                 ("decimal_tuple", tup), ("guid", u), ("variant", dec), ("variant", u), ("variant", aware),
                 ("variant", Color.RED), ("bytes", b"abc"), ("string", "text")]
        failing = [("decimal", bad), ("datetime", datetime(1, 1, 1, tzinfo=timezone(timedelta(hours=1)))),
                   ("variant", MyList()), ("bytes", memoryview(b"abcd")[::2]), ("int32", MyInt(1)),
                   ("decimal_tuple", DecimalTuple(0, (1,), "x"))]
        watched = [tz, aware, dec, tup, u, bad, Color.RED]
        for kind, obj in calls:
            probe.convert(kind, obj)
        before = [sys.getrefcount(o) for o in watched]
        for _ in range(50):
            for kind, obj in calls:
                probe.convert(kind, obj)
            for kind, obj in failing:
                try:
                    probe.convert(kind, obj)
                except (TypeError, OverflowError, BufferError):
                    pass
            probe.build_datetime(ticks_of(datetime(2024, 1, 1)) | LOCAL, hours(1))
            probe.build_timezone("CET", hours(1))
            probe.build_decimal(1, 2, 3, 4 << 16)
            probe.build_guid(u.bytes_le)
        self.assertEqual([sys.getrefcount(o) for o in watched], before)


if __name__ == "__main__":
    unittest.main()
