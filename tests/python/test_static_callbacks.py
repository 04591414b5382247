"""The static callback tables that managed code uses to read and build Python
values, lists, sequences and iterators, called through the nine-pointer array the
managed side received, as managed code calls them.

probe.static_entry(address, table, entry, *args) returns (code, outputs, error):
the entry's result, what it wrote to its out arguments, and the Python error it
left pending (or None). Objects passed as values cross as new references that the
entry must consume; probe.null passes a null object or record."""
import datetime
import decimal
import enum
import gc
import sys
import unittest
import uuid

import _tarvex_probe as probe
import support
import tarvex.email as email
from oracle import LIST_INSERT_CASES, CallbackCase, Marker, RaisingEq, inserted

TICKS_2000 = 630822816000000000  # 2000-01-01 00:00 in 100-ns ticks since 0001-01-01
HOUR = 36000000000


def tables():
    return support.reference().callback("SetPyStaticCallbacks")


def call(table, entry, *args):
    return probe.static_entry(tables(), table, entry, *args)


def units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [data[i] | (data[i + 1] << 8) for i in range(0, len(data), 2)]


class Color(enum.IntEnum):
    RED = 7


class Case(CallbackCase):
    pass


class LayoutTest(Case):
    def test_nine_tables(self):
        addresses = probe.static_tables(tables())
        self.assertEqual(len(addresses), 9)
        self.assertTrue(all(addresses))
        self.assertEqual(len(set(addresses)), 9)

    def test_table_eight_is_the_stream_table(self):
        # static_entry reports the address of table [8] for any entry.
        self.assertEqual(call(8, 0), probe.static_tables(tables())[8])


class ReaderTest(Case):
    def test_string_view(self):
        for text, kind in (("abc", 1), ("", 1), ("caf\xe9", 1), ("\u20ac1", 2), ("\U0001F600x", 4)):
            with self.subTest(text=text):
                code, out, error = call(0, 0, text)
                self.assertEqual((code, error), (1, None))
                self.assertEqual(out, (len(text), kind, text, True))

    def test_string_view_refuses_other_objects(self):
        for obj, name in ((5, "int"), (b"abc", "bytes"), (None, "NoneType")):
            with self.subTest(obj=obj):
                code, out, error = call(0, 0, obj)
                self.assertEqual((code, out), (0, None))
                self.assertError(error, TypeError, "can't build String from '%s'" % name)

    def test_truth_value(self):
        class Raises(object):
            def __bool__(self):
                raise KeyError("bool")

        for obj, expected in ((True, 1), (False, 0), (0, 0), (2, 1), ([], 0), ([0], 1), (None, 0)):
            with self.subTest(obj=obj):
                self.assertEqual(call(0, 1, obj), (expected, None, None))
        code, out, error = call(0, 1, Raises())
        self.assertEqual(code, 1)  # the failed test counts as true, its error stays pending
        self.assertError(error, KeyError)

    def test_integer_value(self):
        cases = (
            (0, 1, 0), (5, 1, 5), (-1, 1, -1), (2 ** 31 - 1, 1, 2 ** 31 - 1), (-2 ** 31, 1, -2 ** 31),
            (True, 1, 1), (Color.RED, 1, 7),
            (2 ** 31, 2, 2 ** 31), (-2 ** 31 - 1, 2, -2 ** 31 - 1), (2 ** 63 - 1, 2, 2 ** 63 - 1),
            (-2 ** 63, 2, -2 ** 63),
            (2 ** 63, 3, -2 ** 63), (2 ** 64 - 1, 3, -1),  # the uint64 bits, read back as int64
        )
        for value, code, out in cases:
            with self.subTest(value=value):
                self.assertEqual(call(0, 2, value), (code, out, None))

    def test_integer_value_refusals(self):
        for value, name in ((2 ** 64, "int"), (-2 ** 63 - 1, "int"), (1.5, "float"), ("1", "str")):
            with self.subTest(value=value):
                code, out, error = call(0, 2, value)
                self.assertEqual((code, out), (0, None))
                self.assertError(error, TypeError, "can't build integer value from '%s'" % name)

    def test_double_value(self):
        class Bad(object):
            def __float__(self):
                raise ValueError("float")

        for value, out in ((1.5, 1.5), (-0.0, -0.0), (3, 3.0), (-1.0, -1.0)):
            with self.subTest(value=value):
                self.assertEqual(call(0, 3, value), (1, out, None))
        for value, exc in (("x", TypeError), (Bad(), ValueError)):
            with self.subTest(value=value):
                code, out, error = call(0, 3, value)
                self.assertEqual((code, out), (0, None))
                self.assertError(error, exc)

    def test_decimal_entries(self):
        d = decimal.Decimal("-1.5")
        t = d.as_tuple()
        expected = (15, 0, 0, (1 << 16) - (1 << 31))  # flags as a signed int32
        self.assertEqual(call(0, 4, d), (1, expected, None))
        self.assertEqual(call(0, 4, t), (1, expected, None))
        self.assertEqual(call(0, 5, t), (1, expected, None))
        code, out, error = call(0, 5, d)
        self.assertEqual(code, 0)
        self.assertError(error, TypeError)
        code, out, error = call(0, 4, 1.5)
        self.assertEqual(code, 0)
        self.assertError(error, TypeError)

    def test_date_and_time_entries(self):
        aware = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
        cases = (
            (6, datetime.datetime(2000, 1, 1), 1, (TICKS_2000, 0)),
            (6, aware, 2, (TICKS_2000, HOUR)),
            (7, datetime.date(2000, 1, 1), 1, (TICKS_2000, 0)),
            (8, datetime.time(1, 0), 1, (HOUR, 0)),
            (8, datetime.time(1, 0, tzinfo=datetime.timezone.utc), 2, (HOUR, 0)),
            (9, datetime.timedelta(seconds=1, microseconds=1), 1, 10000010),
        )
        for entry, value, code, out in cases:
            with self.subTest(entry=entry, value=value):
                self.assertEqual(call(0, entry, value), (code, out, None))
        for entry, value in ((6, datetime.date(2000, 1, 1)), (7, "x"), (8, 1), (9, 1.0)):
            with self.subTest(entry=entry, value=value):
                code, out, error = call(0, entry, value)
                self.assertEqual((code, out), (0, None))
                self.assertError(error, TypeError)

    def test_guid(self):
        u = uuid.UUID("12345678-1234-5678-1234-567812345678")
        self.assertEqual(call(0, 10, u), (1, u.bytes_le, None))
        code, out, error = call(0, 10, 5)
        self.assertEqual(code, 0)
        self.assertIsNotNone(error)

    def test_null_objects_raise(self):
        for entry in range(11):
            with self.subTest(entry=entry):
                code, out, error = call(0, entry, probe.null)
                self.assertEqual(code, 1 if entry == 1 else 0)
                self.assertError(error, SystemError)


class BuilderTest(Case):
    def test_scalars(self):
        cases = (
            (1, 0, False), (1, 1, True), (1, 2, True), (1, 255, True),  # any nonzero byte is True
            (2, -2 ** 31, -2 ** 31), (2, 2 ** 31 - 1, 2 ** 31 - 1),
            (3, 2 ** 32 - 1, 2 ** 32 - 1),
            (4, -2 ** 63, -2 ** 63), (5, 2 ** 64 - 1, 2 ** 64 - 1),
            (6, 1.5, 1.5),
            (10, 10000010, datetime.timedelta(seconds=1, microseconds=1)),
            (13, 0x61, "a"), (13, 0x20AC, "\u20ac"),
        )
        for entry, value, expected in cases:
            with self.subTest(entry=entry, value=value):
                result, out, error = call(1, entry, value)
                self.assertIsNone(error)
                self.assertIs(type(result), type(expected))
                self.assertEqual(result, expected)

    def test_records(self):
        one_hour = datetime.timezone(datetime.timedelta(hours=1))
        cases = (
            (7, (15, 0, 0, (1 << 16) - (1 << 31)), decimal.Decimal("-1.5")),
            (8, (TICKS_2000, 0), datetime.datetime(2000, 1, 1)),
            (9, (TICKS_2000, HOUR), datetime.datetime(2000, 1, 1, tzinfo=one_hour)),
            (12, uuid.UUID(int=1).bytes_le, uuid.UUID(int=1)),
        )
        for entry, record, expected in cases:
            with self.subTest(entry=entry):
                result, out, error = call(1, entry, record)
                self.assertIsNone(error)
                self.assertEqual(result, expected)
            with self.subTest(entry=entry, record=None):
                result, out, error = call(1, entry, probe.null)
                self.assertIsNone(result)
                self.assertError(error, SystemError)

    def test_timezone(self):
        result, _, error = call(1, 11, units("CET"), 3, HOUR)
        self.assertIsNone(error)
        self.assertEqual(result, datetime.timezone(datetime.timedelta(hours=1), "CET"))
        self.assertEqual(result.tzname(None), "CET")
        result, _, error = call(1, 11, None, -1, -HOUR)
        self.assertEqual(result, datetime.timezone(datetime.timedelta(hours=-1)))

    def test_lone_surrogate_char_fails_with_the_decoder_error(self):
        result, _, error = call(1, 13, 0xD800)
        self.assertIsNone(result)
        self.assertError(error, UnicodeDecodeError)

    def test_wrap_by_dynamic_type(self):
        ref = support.reference()
        handle = ref.lib.tarvex_ref_new_object(b"Tarvex.Email.MailMessage")
        result, _, error = call(1, 0, handle, 0x5A10001)
        self.assertIsNone(error)
        self.assertIs(type(result), email.MailMessage)
        unknown = ref.lib.tarvex_ref_new_object(b"System.Object")
        result, _, error = call(1, 0, unknown, 0x5A10002)
        self.assertIsNone(result)
        self.assertError(error, TypeError, "unknown wrapper type")
        self.assertEqual(ref.lib.tarvex_ref_is_live(unknown), 0)  # given back


class BufferTest(Case):
    def test_view_size_and_clear(self):
        size, _, error = call(2, 0)
        self.assertIsNone(error)
        self.assertEqual(size, 80 if sys.maxsize > 2 ** 32 else 52)
        self.assertEqual(call(2, 1), (1, None, None))

    def test_acquire(self):
        for obj, data in ((b"abc", b"abc"), (bytearray(b"xy"), b"xy"), (memoryview(b"12345")[1:3], b"23"),
                          (b"", b"")):
            with self.subTest(obj=obj):
                code, out, error = call(2, 2, obj, True)
                self.assertEqual((code, error), (1, None))
                self.assertEqual(out, (1, len(data), data, True))
        self.assertEqual(call(2, 2, None, True), (1, (0, -1, None, True), None))

    def test_acquire_refusals(self):
        released = memoryview(b"abc")
        released.release()
        cases = (
            (5, 0, TypeError, "can't build byte[] from 'int'"),
            ("abc", 0, TypeError, "can't build byte[] from 'str'"),
            (released, 0, BufferError, "can't get internal buffer"),
            (memoryview(b"abcdef")[::2], 0, BufferError, "can't get internal buffer"),
        )
        for obj, acquired, exc, text in cases:
            with self.subTest(obj=obj):
                code, out, error = call(2, 2, obj, True)
                self.assertEqual(code, 0)
                self.assertEqual(out[0], acquired)
                self.assertTrue(out[3])  # released (or never held)
                self.assertError(error, exc, text)

    def test_release_gives_the_buffer_back(self):
        data = bytearray(b"abcd")
        code, out, error = call(2, 2, data, False)
        self.assertEqual(code, 1)
        with self.assertRaises(BufferError):
            data.extend(b"x")  # exported while held
        call(2, 3)
        data.extend(b"x")
        self.assertEqual(data, b"abcdx")
        call(2, 3)  # releasing a released view does nothing


class WrapStatusTest(Case):
    def test_wrap_status(self):
        ref = support.reference()
        handle = ref.lib.tarvex_ref_new_object(b"Tarvex.Email.MailMessage")
        code, obj, error = call(3, 0, handle, 0x5A10001)
        self.assertEqual((code, error), (1, None))
        self.assertIs(type(obj), email.MailMessage)
        unknown = ref.lib.tarvex_ref_new_object(b"System.Object")
        self.assertEqual(call(3, 0, unknown, 0x5A10002), (0, None, None))
        self.assertEqual(ref.lib.tarvex_ref_is_live(unknown), 0)


class IteratorStepTest(Case):
    def test_items_then_exhausted(self):
        marker = Marker()
        before = self.refs(marker)
        it = iter([1, "a", None, 2.5, [marker]])
        expected = ((1, 6), ("a", 3), (None, 0), (2.5, 7))
        for item, variant in expected:
            self.assertEqual(call(4, 0, it), (0, (item, variant, True), None))
        code, (item, variant, same), error = call(4, 0, it)
        self.assertEqual((code, item, variant, same, error), (0, [marker], 15, True, None))
        del item
        self.assertEqual(call(4, 0, it), (1, (False, 0), None))
        self.assertConsumed(marker, before)

    def test_wrapper_item_crosses_as_handle(self):
        message = email.MailMessage()
        code, (item, variant, handle), error = call(4, 0, iter([message]))
        self.assertEqual((code, variant, error), (0, 1, None))
        self.assertIs(item, message)
        self.assertTrue(handle)

    def test_failed_conversion_releases_the_item(self):
        marker = Marker()
        before = self.refs(marker)
        code, out, error = call(4, 0, iter([marker]))
        self.assertEqual((code, out), (2, (False, 0)))
        self.assertError(error, TypeError, "unknown variant type")
        self.assertConsumed(marker, before)

    def test_errors(self):
        def failing():
            yield 1
            raise KeyError("next")

        gen = failing()
        self.assertEqual(call(4, 0, gen)[0], 0)
        code, out, error = call(4, 0, gen)
        self.assertEqual(code, 2)
        self.assertError(error, KeyError)
        code, out, error = call(4, 0, [1, 2])  # not an iterator
        self.assertEqual(code, 2)
        self.assertError(error, TypeError)


class Sized(object):
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class SizedSequence(Sized):
    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return i


class SizeTest(Case):
    def test_sizes(self):
        cases = (
            (0, [1, 2, 3], 3), (1, [1, 2, 3], 3), (4, (1, 2), 2), (5, "abc", 3), (7, {1: 2}, 1),
            (7, Sized(2 ** 31 - 1), 2 ** 31 - 1), (4, SizedSequence(2 ** 31 - 1), 2 ** 31 - 1),
            (5, SizedSequence(2 ** 31), 2 ** 31),
        )
        for entry, obj, size in cases:
            with self.subTest(entry=entry, obj=obj):
                self.assertEqual(call(5, entry, obj), (size, None, None))

    def test_int32_size_limit(self):
        for entry, obj in ((7, Sized(2 ** 31)), (4, SizedSequence(2 ** 31)), (7, Sized(2 ** 40))):
            with self.subTest(entry=entry, n=obj.n):
                code, out, error = call(5, entry, obj)
                self.assertEqual(code, -1)
                self.assertError(error, OverflowError,
                                 "the value of 'length' (%d) is out of the INT32 range" % obj.n)

    def test_size_errors(self):
        for entry, obj, exc in ((0, (1,), SystemError), (1, "ab", SystemError), (4, 5, TypeError),
                                (5, {}, TypeError), (7, 5, TypeError)):
            with self.subTest(entry=entry, obj=obj):
                code, out, error = call(5, entry, obj)
                self.assertEqual(code, -1)
                self.assertError(error, exc)

    def test_pop(self):
        class PopRaises(list):
            def pop(self, index):
                raise ValueError("pop")

        lst = [1, 2, 3]
        self.assertEqual(call(5, 2, lst, 1), (0, None, None))
        self.assertEqual(lst, [1, 3])
        for obj, index, code, exc in ((lst, 5, -2, IndexError), (lst, -1, -2, IndexError),
                                      ([], 0, -2, IndexError), (PopRaises([1]), 0, -1, ValueError),
                                      (object(), 0, -1, AttributeError)):
            with self.subTest(obj=obj, index=index):
                result, out, error = call(5, 2, obj, index)
                self.assertEqual(result, code)
                self.assertError(error, exc)
        self.assertEqual(lst, [1, 3])  # a negative index removes nothing

    def test_clear(self):
        lst = [1, 2]
        self.assertEqual(call(5, 3, lst), (0, None, None))
        self.assertEqual(lst, [])
        code, out, error = call(5, 3, object())
        self.assertEqual(code, -1)
        self.assertError(error, AttributeError)

    def test_get_iterator(self):
        class OldSequence(object):
            def __getitem__(self, i):
                if i > 1:
                    raise IndexError(i)
                return i

        for obj, items in (([1, 2], [1, 2]), ((3,), [3]), ("ab", ["a", "b"]), (OldSequence(), [0, 1])):
            with self.subTest(obj=obj):
                it, out, error = call(5, 6, obj)
                self.assertIsNone(error)
                self.assertEqual(list(it), items)

    def test_iter_giving_no_iterator(self):
        target = [1, 2]

        class NoIterator(object):
            def __iter__(self):
                return target

        before = self.refs(target)
        it, out, error = call(5, 6, NoIterator())
        self.assertIsNone(it)
        self.assertError(error, TypeError, "No iterator in 'NoIterator'")
        self.assertConsumed(target, before)  # the non-iterator was released

    def test_iter_errors(self):
        class Raises(object):
            def __iter__(self):
                raise KeyError("iter")

        for obj, exc in ((5, TypeError), (Raises(), KeyError)):
            with self.subTest(obj=obj):
                it, out, error = call(5, 6, obj)
                self.assertIsNone(it)
                self.assertError(error, exc)

    def test_new_list_and_store(self):
        a, b, c = Marker(), Marker(), Marker()
        before = [self.refs(x) for x in (a, b, c)]
        for entry in (8, 9):
            with self.subTest(entry=entry):
                lst, (empty, stored), error = call(5, entry, 3, [a, b, c])
                self.assertIsNone(error)
                self.assertTrue(empty)  # three empty slots before the stores
                self.assertEqual(lst, [a, b, c])
                self.assertEqual(stored, [(0, None), (1, None), (2, None)])
                del lst
        self.assertEqual([self.refs(x) for x in (a, b, c)], before)

    def test_new_list_of_no_slots(self):
        # The item array of an empty list is not null, so success reads as success.
        marker = Marker()
        before = self.refs(marker)
        for entry in (8, 9):
            with self.subTest(entry=entry):
                lst, (empty, stored), error = call(5, entry, 0, [marker])
                self.assertIsNone(error)
                self.assertEqual(lst, [])
                self.assertEqual(stored[0][0], -2)
                self.assertError(stored[0][1], IndexError)
        self.assertConsumed(marker, before)

    def test_new_list_failure(self):
        lst, out, error = call(5, 8, -1, None)
        self.assertIsNone(lst)
        self.assertIsNotNone(error)

    def test_char_text(self):
        cases = (("ab", [0x61, 0x62]), ("", []), ("\u20ac", [0x20AC]), ("\U0001F600", [0xD83D, 0xDE00]))
        for text, expected in cases:
            with self.subTest(text=text):
                code, (data, count, offset, read), error = call(5, 10, text)
                self.assertEqual((code, error), (1, None))
                self.assertIsInstance(data, bytes)
                self.assertEqual(count, len(expected))
                self.assertEqual(offset, 2)  # the first unit after the byte-order mark
                self.assertEqual(read, expected)

    def test_char_text_refusals(self):
        for obj, exc, text in ((5, TypeError, "can't build Char from 'int'"),
                               (b"ab", TypeError, "can't build Char from 'bytes'"),
                               ("a\ud800", UnicodeEncodeError, None)):
            with self.subTest(obj=obj):
                code, out, error = call(5, 10, obj)
                self.assertEqual((code, out), (0, (True,)))  # out arguments cleared
                self.assertError(error, exc, text)


class ListTest(Case):
    def test_get_item(self):
        message = email.MailMessage()
        lst = [1, "x", None, message, (1,)]
        for index, variant, value in ((0, 6, 1), (1, 3, "x"), (2, 0, None), (4, 16, (1,))):
            with self.subTest(index=index):
                self.assertEqual(call(6, 0, lst, index), (0, (variant, value), None))
        code, (variant, handle), error = call(6, 0, lst, 3)
        self.assertEqual((code, variant, error), (0, 1, None))
        self.assertTrue(handle)

    def test_get_item_out_of_range(self):
        for index in (3, 5, -1, 2 ** 31 - 1):
            with self.subTest(index=index):
                code, out, error = call(6, 0, [1, 2, 3], index)
                self.assertEqual((code, out), (-2, (0, False)))
                self.assertError(error, IndexError, "list index out of range")

    def test_get_item_errors(self):
        for obj, exc in (([object()], TypeError), ((1, 2), SystemError)):
            with self.subTest(obj=obj):
                code, out, error = call(6, 0, obj, 0)
                self.assertEqual((code, out), (-1, (0, False)))
                self.assertError(error, exc)

    def test_item_held_while_converted(self):
        # The conversion reads __class__, which here takes the item out of the
        # list: the item survives the conversion and the record is refused.
        lst = []

        class Sneaky(str):
            @property
            def __class__(self):
                del lst[:]
                return str

        lst.append(Sneaky("gone"))
        code, out, error = call(6, 0, lst, 0)
        self.assertEqual((code, out), (-1, (0, False)))
        self.assertError(error, RuntimeError, "list changed during item conversion")
        self.assertEqual(lst, [])

    def test_set_item(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [1, 2, 3]
        self.assertEqual(call(6, 1, lst, 1, marker), (0, None, None))
        self.assertIs(lst[1], marker)
        self.assertEqual(self.refs(marker), before + 1)  # held by the list only
        del lst[1]
        for obj, index, code, exc in (([1, 2, 3], 5, -2, IndexError), ([1], -1, -2, IndexError),
                                      ((1, 2), 0, -1, SystemError)):
            with self.subTest(obj=obj, index=index):
                result, out, error = call(6, 1, obj, index, marker)
                self.assertEqual(result, code)
                self.assertError(error, exc)
                self.assertConsumed(marker, before)  # released once

    def test_append(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [1]
        self.assertEqual(call(6, 2, lst, marker), (2, None, None))
        self.assertEqual(lst, [1, marker])
        self.assertEqual(self.refs(marker), before + 1)
        del lst
        code, out, error = call(6, 2, (1,), marker)
        self.assertEqual(code, -1)
        self.assertError(error, SystemError)
        self.assertConsumed(marker, before)

    def test_insert(self):
        marker = Marker()
        before = self.refs(marker)
        for index, expected in LIST_INSERT_CASES:
            with self.subTest(index=index):
                lst = [1, 2, 3]
                self.assertEqual(call(6, 3, lst, index, marker), (0, None, None))
                self.assertEqual(lst, inserted(expected, marker))
                del lst
        result, out, error = call(6, 3, (1,), 0, marker)
        self.assertEqual(result, -1)
        self.assertError(error, SystemError)
        self.assertConsumed(marker, before)

    def test_remove(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [1, marker, 2]
        self.assertEqual(call(6, 4, lst, marker), (0, None, None))
        self.assertEqual(lst, [1, 2])
        code, out, error = call(6, 4, lst, marker)
        self.assertEqual(code, -1)
        self.assertError(error, ValueError)
        self.assertConsumed(marker, before)

    def test_contains_and_index(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [1, marker, 2]
        cases = ((5, marker, 1), (5, 2, 1), (5, 9, 0), (6, marker, 1), (6, 2, 2), (6, 9, -1))
        for i, (entry, value, expected) in enumerate(cases):
            with self.subTest(case=i):  # the parameters would keep the marker alive
                self.assertEqual(call(6, entry, lst, value), (expected, None, None))
        del lst, cases, value
        self.assertConsumed(marker, before)

    def test_contains_and_index_with_raising_eq(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [RaisingEq(), RaisingEq()]
        for entry, code in ((5, -1), (6, -2)):
            with self.subTest(entry=entry):
                result, out, error = call(6, entry, lst, marker)
                self.assertEqual(result, code)
                self.assertError(error, ZeroDivisionError)
                self.assertConsumed(marker, before)

    def test_index_answers_outside_int32(self):
        class Far(list):
            def index(self, value):
                return 2 ** 31

        class Odd(list):
            def index(self, value):
                return "x"

        code, out, error = call(6, 6, Far([1]), 1)
        self.assertEqual(code, -2)
        self.assertError(error, OverflowError, "the index (2147483648) is out of the INT32 range")
        code, out, error = call(6, 6, Odd([1]), 1)
        self.assertEqual(code, -2)
        self.assertError(error, TypeError)

    def test_store_item(self):
        marker = Marker()
        before = self.refs(marker)
        code, slots, error = call(6, 7, 2, marker)
        self.assertEqual((code, slots, error), (2, [None, None, marker, None], None))
        del slots
        self.assertConsumed(marker, before)
        code, slots, error = call(6, 7, -1, marker)
        self.assertEqual((code, slots), (-2, [None] * 4))
        self.assertError(error, IndexError)
        self.assertConsumed(marker, before)
        code, slots, error = call(6, 7, 0, probe.null)
        self.assertEqual(code, -1)
        self.assertError(error, SystemError)

    def test_list_wrapper_entries_wrap_the_handle(self):
        ref = support.reference()
        expected = {8: "_IListWrapper", 9: "_ArrListWrapper", 10: "_ArrayWrapper"}
        for entry, name in expected.items():
            with self.subTest(entry=entry):
                handle = ref.lib.tarvex_ref_new_object(b"System.Object")
                result, out, error = call(6, entry, handle)
                self.assertIsNone(error)
                self.assertIs(type(result), getattr(email._glimmex._interop, name))
                self.assertEqual(ref.lib.tarvex_ref_is_live(handle), 1)  # owned by the wrapper
                del result
                gc.collect()
                self.assertEqual(ref.lib.tarvex_ref_is_live(handle), 0)

    def test_null_value_is_refused(self):
        for entry, args in ((1, ([1], 0)), (2, ([1],)), (3, ([1], 0)), (4, ([1],)), (5, ([1],))):
            with self.subTest(entry=entry):
                code, out, error = call(6, entry, *(args + (probe.null,)))
                self.assertEqual(code, -1)
                self.assertError(error, SystemError)


class SequenceTest(Case):
    def test_get_item_reference_travels_with_the_record(self):
        marker = Marker()
        before = self.refs(marker)
        seq = (1, "x", [marker], None)
        for index, variant, value in ((0, 6, 1), (1, 3, "x"), (2, 15, [marker]), (3, 0, None)):
            with self.subTest(index=index):
                self.assertEqual(call(7, 0, seq, index), (0, (variant, value), None))
        del seq
        self.assertConsumed(marker, before)

    def test_get_item_of_generated_items(self):
        class Squares(object):
            def __len__(self):
                return 3

            def __getitem__(self, i):
                if i >= 3:
                    raise IndexError("squares")
                return [i * i]

        self.assertEqual(call(7, 0, Squares(), 2), (0, (15, [4]), None))

    def test_wrapper_items(self):
        message = email.MailMessage()
        code, (variant, handle), error = call(7, 0, (message,), 0)
        self.assertEqual((code, variant, error), (0, 1, None))
        self.assertTrue(handle)
        before = self.refs(message)
        call(7, 0, (message,), 0)
        self.assertEqual(self.refs(message), before)

    def test_wrapper_that_would_die_with_the_call_is_refused(self):
        class Fresh(object):
            def __len__(self):
                return 1

            def __getitem__(self, i):
                if i:
                    raise IndexError(i)
                return email.MailMessage()

        ref = support.reference()
        freed = ref.counter("FreeInstance")
        code, out, error = call(7, 0, Fresh(), 0)
        self.assertEqual((code, out), (-1, (0, False)))
        self.assertError(error, RuntimeError, "sequence item wrapper is not held by the sequence")
        gc.collect()
        self.assertEqual(ref.counter("FreeInstance"), freed + 1)  # the wrapper's handle went back

    def test_get_item_errors(self):
        marker = Marker()
        before = self.refs(marker)

        class Raises(object):
            def __len__(self):
                return 1

            def __getitem__(self, i):
                raise KeyError(i)

        cases = (((1, 2, 3), 5, -2, IndexError), ((1, 2, 3), -1, -2, IndexError),
                 ([1], 1, -2, IndexError), ((marker,), 0, -1, TypeError), (Raises(), 0, -1, KeyError),
                 (5, 0, -1, TypeError))
        for i, (obj, index, code, exc) in enumerate(cases):
            with self.subTest(case=i):  # the parameters would keep the marker alive
                result, out, error = call(7, 0, obj, index)
                self.assertEqual((result, out), (code, (0, False)))
                self.assertError(error, exc)
        del cases, obj
        self.assertConsumed(marker, before)

    def test_tuples_through_table_7_and_lists_through_table_6(self):
        self.assertEqual(call(7, 0, ("a", "b"), 1), (0, (3, "b"), None))
        self.assertEqual(call(7, 0, ["a", "b"], 1), (0, (3, "b"), None))
        self.assertEqual(call(6, 0, ["a", "b"], 1), (0, (3, "b"), None))
        code, out, error = call(6, 0, ("a", "b"), 1)
        self.assertEqual(code, -1)
        self.assertError(error, SystemError)

    def test_contains_and_index(self):
        marker = Marker()
        before = self.refs(marker)
        seq = (1, marker, 2, 2)
        cases = ((1, marker, 1), (1, 2, 1), (1, 9, 0), (2, marker, 1), (2, 2, 2), (2, 9, -1),
                 (1, 1.0, 1), (2, 1.0, 0))
        for i, (entry, value, expected) in enumerate(cases):
            with self.subTest(case=i):  # the parameters would keep the marker alive
                self.assertEqual(call(7, entry, seq, value), (expected, None, None))
        self.assertEqual(call(7, 2, SizedSequence(5), 4), (4, None, None))
        self.assertEqual(call(7, 1, (), marker), (0, None, None))
        del seq, cases, value
        self.assertConsumed(marker, before)

    def test_contains_and_index_with_raising_eq(self):
        marker = Marker()
        before = self.refs(marker)
        for entry, code in ((1, -1), (2, -2)):
            with self.subTest(entry=entry):
                result, out, error = call(7, entry, (RaisingEq(),), marker)
                self.assertEqual(result, code)
                self.assertError(error, ZeroDivisionError)
        self.assertConsumed(marker, before)

    def test_walk_follows_the_current_size(self):
        # The first comparison shrinks the list; the walk stops at its new end.
        lst = []

        class Shrinks(object):
            def __eq__(self, other):
                del lst[1:]
                return False

            __hash__ = object.__hash__

        lst.extend([Shrinks(), Shrinks(), "target"])
        self.assertEqual(call(7, 1, lst, "target"), (0, None, None))
        lst.extend([Shrinks(), "target"])
        self.assertEqual(call(7, 2, lst, "target"), (-1, None, None))

    def test_unreadable_item_and_size(self):
        class BadItem(object):
            def __len__(self):
                return 2

            def __getitem__(self, i):
                raise KeyError(i)

        class BadSize(object):
            def __len__(self):
                raise ValueError("size")

            def __getitem__(self, i):
                return i

        marker = Marker()
        before = self.refs(marker)
        for obj, exc in ((BadItem(), KeyError), (BadSize(), ValueError)):
            for entry, code in ((1, -1), (2, -2)):
                with self.subTest(obj=obj, entry=entry):
                    result, out, error = call(7, entry, obj, marker)
                    self.assertEqual(result, code)
                    self.assertError(error, exc)
        self.assertConsumed(marker, before)


if __name__ == "__main__":
    unittest.main()
