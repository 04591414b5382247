"""The list protocol over managed lists, end to end through the reference
managed side: every operation compared with Python's own list where the two
agree, and the documented differences asserted where they do not (slice
assignment never resizes, the pop codes, the int32 index and count messages,
the arguments of the bulk entries, `sort(key=...)` refused, `x + y` taking y
unconverted, shared objects in `x * n`)."""
import datetime
import itertools
import sys
import unittest

import tarvex.email as email
from oracle import Oracle, oid
from tarvex.email._glimmex import _generic

STRING_LIST = "System.Collections.Generic.List`1[CBE911FC]"
SLICE_BOUNDS = (None, -9, -4, -1, 0, 1, 3, 6, 11)
SLICE_STEPS = (None, 1, 2, 3, -1, -2, -5)
SLICES = [slice(a, b, c) for a, b, c in itertools.product(SLICE_BOUNDS, SLICE_BOUNDS, SLICE_STEPS)]
INT32_MESSAGE = "the index (%d) is out of the INT32 range"


class ListCase(Oracle):
    def strings(self, items=()):
        """A new managed list of strings (`_IListWrapper_CBE911FC`) holding `items`."""
        x = self.retyped(STRING_LIST, _generic._IListWrapper_CBE911FC)
        for item in items:
            x.append(item)
        self.ref.reset()
        return x

    def messages(self, count):
        """A MailMessageCollection of `count` new messages with subjects m0, m1, ..."""
        x = email.MailMessageCollection()
        for i in range(count):
            m = email.MailMessage()
            m.subject = "m%d" % i
            x.append(m)
        self.ref.reset()
        return x

    def assertState(self, x, expected):
        self.assertEqual(len(x), len(expected))
        self.assertEqual(x.copy(), list(expected))
        self.assertEqual(list(x), list(expected))  # through the enumerator

    def assertRaisesMessage(self, exc, message, fn, *args):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), message)
        return cm.exception


class AgreesWithListTest(ListCase):
    """The operations whose results and effects are Python's list's."""

    ITEMS = ["a", "b", "c", "d", "e", "f"]

    def test_index_reads(self):
        x = self.strings(self.ITEMS)
        for i in range(-6, 6):
            self.assertEqual(x[i], self.ITEMS[i])
        for i in (6, -7, 100):
            self.assertRaisesMessage(IndexError, "list index out of range", lambda: x[i])

    def test_slice_reads(self):
        x = self.strings(self.ITEMS)
        for s in SLICES:
            with self.subTest(s=s):
                self.assertEqual(x[s], self.ITEMS[s])
                self.assertIs(type(x[s]), list)

    def test_slice_deletion(self):
        for s in SLICES:
            with self.subTest(s=s):
                x, p = self.strings(self.ITEMS), list(self.ITEMS)
                del x[s]
                del p[s]
                self.assertState(x, p)

    def test_same_size_slice_assignment(self):
        for s in SLICES:
            with self.subTest(s=s):
                x, p = self.strings(self.ITEMS), list(self.ITEMS)
                new = [v.upper() for v in p[s]][::-1]
                x[s] = new
                p[s] = new
                self.assertState(x, p)

    def test_item_assignment_and_deletion(self):
        x, p = self.strings(self.ITEMS), list(self.ITEMS)
        for i, v in ((0, "z"), (-1, "y"), (3, None)):
            x[i] = v
            p[i] = v
        del x[1]
        del p[1]
        del x[-2]
        del p[-2]
        self.assertState(x, p)
        for i in (len(p), -len(p) - 1):
            self.assertRaisesMessage(IndexError, "list index out of range", x.__setitem__, i, "q")
            self.assertRaisesMessage(IndexError, "list index out of range", x.__delitem__, i)
        self.assertState(x, p)

    def test_methods(self):
        cases = [
            ("insert", (0, "x")), ("insert", (-1, "x")), ("insert", (-100, "x")), ("insert", (3, "x")),
            ("insert", (100, "x")), ("pop", ()), ("pop", (0,)), ("pop", (-1,)), ("pop", (2,)),
            ("remove", ("c",)), ("index", ("c",)), ("index", ("c", 1)), ("index", ("c", -5, -1)),
            ("index", ("a", -100, 100)), ("count", ("a",)), ("count", ("q",)), ("reverse", ()), ("sort", ()),
            ("extend", (["p", "q"],)), ("extend", (("p", None),)), ("extend", ("pq",)), ("extend", ({"k": 1},)),
            ("extend", (range(0),)), ("clear", ()), ("copy", ()),
        ]
        for name, args in cases:
            with self.subTest(name=name, args=args):
                items = ["d", "a", "c", "a", "f", "b"]
                x, p = self.strings(items), list(items)
                self.assertEqual(getattr(x, name)(*args), getattr(p, name)(*args))
                self.assertState(x, p)

    def test_sort_reverse(self):
        items = ["d", "a", "c", "b"]
        x = self.strings(items)
        self.assertIsNone(x.sort(reverse=True))
        self.assertState(x, sorted(items, reverse=True))
        x.sort(None, False)
        self.assertState(x, sorted(items))

    def test_operators(self):
        items = ["a", "b", "c"]
        for other in (["x", 1], ("y",), "pq", range(2), {"k": 1}, (n for n in (7, 8)), []):
            with self.subTest(other=type(other).__name__):
                x = self.strings(items)
                expected = items + list(other) if not hasattr(other, "__next__") else None
                result = x + other
                self.assertIs(type(result), list)
                if expected is not None:
                    self.assertEqual(result, expected)
                else:
                    self.assertEqual(result, items + [7, 8])
                self.assertState(x, items)
        for op in (lambda s: s * 3, lambda s: 2 * s, lambda s: s * 0, lambda s: s * -3, lambda s: "a" in s,
                   lambda s: "q" in s, len):
            with self.subTest(op=op):
                x = self.strings(items)
                self.assertEqual(op(x), op(list(items)))
                self.assertState(x, items)

    def test_in_place_operators(self):
        for n in (-1, 0, 1, 3):
            with self.subTest(n=n):
                x, p = self.strings(["a", "b"]), ["a", "b"]
                y = x
                x *= n
                p *= n
                self.assertIs(x, y)
                self.assertState(x, p)
        x, p = self.strings(["a"]), ["a"]
        y = x
        x += ["b", "c"]
        p += ["b", "c"]
        self.assertIs(x, y)
        self.assertState(x, p)

    def test_length_and_truth(self):
        x = self.strings()
        self.assertEqual((len(x), x.length, bool(x)), (0, 0, False))
        x.append("a")
        self.assertEqual((len(x), x.length, bool(x)), (1, 1, True))
        self.assertTrue(x.contains("a"))
        self.assertFalse(x.contains("b"))
        with self.assertRaises(AttributeError):
            x.length = 3


class DiffersFromListTest(ListCase):
    """Where the managed list behaves otherwise than Python's list, by design."""

    def test_slice_assignment_never_resizes(self):
        x = self.strings(["a", "b", "c", "d", "e"])
        for s, value, size, m in ((slice(1, 3), ["z"], 1, 2), (slice(1, 1), ["z"], 1, 0),
                                  (slice(None), [], 0, 5), (slice(None, None, 2), "ab", 2, 3)):
            with self.subTest(s=s):
                self.assertRaisesMessage(
                    ValueError, "attempt to assign sequence of size %d to extended slice of size %d" % (size, m),
                    x.__setitem__, s, value)
        x[1:1] = []
        x[0:3] = "xyz"  # a str is a sized sequence of one-character strings
        self.assertState(x, ["x", "y", "z", "d", "e"])

    def test_slice_assignment_needs_a_sized_sequence(self):
        x = self.strings(["a", "b", "c"])
        for value in (iter(["p", "q"]), (n for n in "pq"), {"p", "q"}, {"p": 1, "q": 2}, 5):
            with self.subTest(value=type(value).__name__):
                self.assertRaisesMessage(TypeError, "must assign iterable to extended slice",
                                         x.__setitem__, slice(0, 2), value)
        self.assertState(x, ["a", "b", "c"])

    def test_element_by_element_assignment_stops_at_the_first_refusal(self):
        x = self.strings(["a", "b", "c"])
        self.assertRaisesMessage(TypeError, "can't build String from 'int'", x.__setitem__, slice(0, 3),
                                 ["p", 7, "q"])
        self.assertState(x, ["p", "b", "c"])

    def test_bulk_entry_arguments(self):
        cases = [  # (length, statement, expected call)
            (5, lambda x: x.__delitem__(slice(1, 3)), "MpRemoveItems {h} 2 2 -1"),
            (5, lambda x: x.__delitem__(slice(None, None, 2)), "MpRemoveItems {h} 4 3 -2"),
            (5, lambda x: x.__delitem__(slice(None, None, -1)), "MpRemoveItems {h} 4 5 -1"),
            (10, lambda x: x.__delitem__(slice(1, 6, 2)), "MpRemoveItems {h} 5 3 -2"),
            (10, lambda x: x.__delitem__(slice(8, 2, -2)), "MpRemoveItems {h} 8 3 -2"),
            (10, lambda x: x.__delitem__(slice(5, 2)), "MpRemoveItems {h} 4 0 -1"),
            (10, lambda x: x.__delitem__(slice(0, 0)), "MpRemoveItems {h} 0 0 -1"),
            (0, lambda x: x.__delitem__(slice(None, None, -1)), "MpRemoveItems {h} 0 0 -1"),
            (3, lambda x: x.__delitem__(slice(1, 2, 2 ** 40)), "MpRemoveItems {h} 1 1 -1"),
        ]
        for length, statement, expected in cases:
            with self.subTest(expected=expected, length=length):
                x = self.strings("abcdefghij"[:length])
                h = oid(x)
                self.ref.reset()
                statement(x)
                self.assertEqual(self.ref.calls("MpRemoveItems"), [expected.format(h=h)])

    def test_slice_assignment_from_a_managed_sequence(self):
        x = self.strings(["a", "b", "c", "d"])
        y = self.strings(["p", "q", "r", "s"])
        hx, hy = oid(x), oid(y)
        self.ref.reset()
        x[:] = y
        self.assertEqual(self.ref.entries(), ["SqLength", "SqLength", "MpSetItems"])
        self.assertEqual(self.ref.calls("MpSetItems"), ["MpSetItems %s {0:%s} 0 4 1" % (hx, hy)])
        self.assertState(x, ["p", "q", "r", "s"])
        # When the managed side declines, the elements are stored one by one.
        self.ref.reset()
        self.ref.script("MpSetItems", "int", 0)
        x[::-1] = x
        self.assertState(x, ["p", "q", "q", "p"])

    def test_extend_with_a_managed_collection(self):
        x = self.strings(["a"])
        y = self.strings(["b", "c"])
        x.extend(y)
        self.assertEqual(self.ref.entries().count("SqInplaceConcat"), 1)
        self.assertNotIn("Add", self.ref.entries())
        self.assertState(x, ["a", "b", "c"])
        self.ref.reset()
        self.ref.script("SqInplaceConcat", "int", 0)
        x.extend(x)  # declined: the elements counted at the start are appended once each
        self.assertEqual(self.ref.entries().count("Add"), 3)
        self.assertState(x, ["a", "b", "c", "a", "b", "c"])

    def test_extend_stops_at_the_first_refusal(self):
        x = self.strings()
        self.assertRaisesMessage(TypeError, "can't build String from 'int'", x.extend, ["a", 5, "b"])
        self.assertState(x, ["a"])

        def gen():
            yield "p"
            yield "q"
            raise KeyError("stop")

        with self.assertRaises(KeyError):
            x.extend(gen())
        self.assertState(x, ["a", "p", "q"])
        for other in (5, None):
            self.assertRaisesMessage(ValueError, "argument must be iterable or sequence", x.extend, other)
            self.assertRaisesMessage(ValueError, "argument must be iterable or sequence", lambda: x + other)

    def test_pop(self):
        x = self.strings(["a", "b", "c"])
        for args, expected in (((), "c"), ((None,), "a"), ((-1,), "b")):
            self.ref.reset()
            self.assertEqual(x.pop(*args), expected)
        self.assertState(x, [])
        self.assertRaisesMessage(IndexError, "pop from empty list", x.pop)
        x.append("a")
        self.assertRaisesMessage(IndexError, "pop index out of range", x.pop, 7)
        self.assertRaisesMessage(TypeError, "pop() takes at most 1 argument (2 given)", x.pop, 1, 2)
        self.assertRaisesMessage(TypeError, "argument should be integer or None, not 'str'", x.pop, "1")
        self.ref.reset()
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 31, x.pop, 2 ** 31)
        self.assertEqual(self.ref.calls("Pop"), [])
        h = oid(x)
        self.ref.reset()
        for args in ((), (None,), (-1,), (-2 ** 31,)):
            try:
                x.pop(*args)
            except IndexError:
                pass
        self.assertEqual(self.ref.calls("Pop"), ["Pop %s 0 0" % h, "Pop %s 1 0" % h, "Pop %s 1 -1" % h,
                                                 "Pop %s 1 -2147483648" % h])

    def test_int32_domain(self):
        x = self.strings(["a", "b", "c"])
        self.ref.reset()
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 31, lambda: x[2 ** 31])
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % (-2 ** 31 - 1), lambda: x[-2 ** 31 - 4])
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 40, x.index, "a", 2 ** 40)
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 31, x.index, "a", 0, 2 ** 31)
        self.assertRaisesMessage(OverflowError, INT32_MESSAGE % 2 ** 31, x.insert, 2 ** 31, "a")
        with self.assertRaises(IndexError):
            x[2 ** 70]
        self.assertNotIn("SqGetItem", self.ref.entries())
        self.assertRaisesMessage(OverflowError, "the value of 'count' (2147483648) is out of the INT32 range",
                                 x.__imul__, 2 ** 31)
        self.assertEqual(self.ref.calls("SqInplaceRepeat"), [])

    def test_positions_pass_unchanged(self):
        x = self.strings(["a", "b", "c"])
        h = oid(x)
        self.ref.reset()
        x.insert(-1, "q")
        x.insert(10 ** 6, "r")
        x.index("a")
        x.index("a", 0)
        try:
            x.index("a", -1, 5)
        except ValueError:
            pass
        self.assertEqual(self.ref.calls("Insert"), ['Insert %s -1 "q"' % h, 'Insert %s 1000000 "r"' % h])
        self.assertEqual(self.ref.calls("IndexBy"), ['IndexBy %s 0 0 0 0 "a"' % h, 'IndexBy %s 1 0 0 0 "a"' % h,
                                                     'IndexBy %s 1 -1 1 5 "a"' % h])
        self.assertRaisesMessage(ValueError, "value is not in list", x.index, "zz")
        with self.assertRaises(TypeError):
            x.index("a", start=1)

    def test_sort_arguments(self):
        x = self.strings(["b", "a"])
        h = oid(x)
        self.ref.reset()
        x.sort()
        x.sort(key=None)
        x.sort(None, True)
        x.sort(reverse=[1])
        self.assertEqual(self.ref.calls("Sort"), ["Sort %s 0" % h, "Sort %s 0" % h, "Sort %s 1" % h,
                                                  "Sort %s 1" % h])
        self.ref.reset()
        self.assertRaisesMessage(ValueError, "custom sorting key is not supported", lambda: x.sort(key=len))
        self.assertEqual(self.ref.calls("Sort"), [])

    def test_membership_converts(self):
        x = self.strings(["a"])
        self.assertRaisesMessage(TypeError, "can't build String from 'int'", lambda: 5 in x)
        self.assertRaisesMessage(TypeError, "can't build String from 'int'", x.count, 5)
        self.assertIn(None, self.strings([None]))

    def test_concatenation_takes_the_operand_unconverted(self):
        x = self.strings(["a"])
        marker = object()
        r = x + [marker, 1]
        self.assertEqual(r[0], "a")
        self.assertIs(r[1], marker)
        self.assertIs(r[2], 1)
        self.assertState(x, ["a"])

    def test_concatenation_items_hold_their_own_references(self):
        x = self.strings(["a"])
        for make in (lambda m: [m], lambda m: (m,), lambda m: [m, m]):
            marker = object()
            operand = make(marker)
            copies = len(operand)
            with self.subTest(operand=type(operand).__name__, copies=copies):
                alone = sys.getrefcount(marker) - copies  # the name and the call's argument
                r = x + operand
                del operand
                # the operand is gone: only the result's items hold the marker besides the name
                self.assertEqual(sys.getrefcount(marker), alone + copies)
                self.assertIs(r[-1], marker)
                del r
                self.assertEqual(sys.getrefcount(marker), alone)

    def test_equality_is_the_managed_objects(self):
        x = self.strings(["a"])
        self.assertFalse(x == list(x))
        self.assertTrue(x == x)

    def test_failing_codes_without_an_error(self):
        x = self.strings(["a"])
        for entry, fn in (("SqGetItem", lambda: x[0]), ("SqSetItem", lambda: x.__setitem__(0, "b")),
                          ("RemoveAt", lambda: x.__delitem__(0)), ("Pop", x.pop)):
            with self.subTest(entry=entry):
                self.ref.script(entry, "int", 7)
                with self.assertRaises(SystemError):
                    fn()
        self.ref.script("SqGetItemNoCheck", "int", 0)
        with self.assertRaises(SystemError):
            x.copy()
        self.assertState(x, ["a"])


class MessageListTest(ListCase):
    """A list of managed objects: elements are new wrappers of the declared class."""

    def subjects(self, seq):
        return [None if m is None else m.subject for m in seq]

    def test_elements_and_none(self):
        x = self.messages(3)
        self.assertIs(type(x[0]), email.MailMessage)
        self.assertEqual(self.subjects(x), ["m0", "m1", "m2"])
        x[1] = None
        self.assertIsNone(x[1])
        self.assertEqual(self.subjects(x + []), ["m0", None, "m2"])
        self.assertRaisesMessage(TypeError, "can't build MailMessage value from 'str'", x.__setitem__, 0, "m")
        self.assertRaisesMessage(TypeError, "can't build MailMessage value from 'int'", lambda: 1 in x)
        self.assertEqual(self.subjects(x), ["m0", None, "m2"])

    def test_repetition_shares_objects(self):
        x = self.messages(2)
        r = x * 2
        self.assertEqual(self.subjects(r), ["m0", "m1", "m0", "m1"])
        self.assertIs(r[0], r[2])
        self.assertIsNot(x.copy()[0], x.copy()[0])
        self.assertEqual(x * 0, [])

    def test_same_operations_on_the_generic_list_type(self):
        x = self.messages(3)
        y = _generic._IListWrapper_B80952C0._cast_to(x).value
        self.assertIs(type(y), _generic._IListWrapper_B80952C0)
        del y[0]
        self.assertEqual(self.subjects(x), ["m1", "m2"])
        self.assertEqual(y.index(x[1]), 1)


class ValueKindsTest(ListCase):
    def test_datetime_elements(self):
        x = self.retyped("System.Collections.Generic.List`1[9F8DCB2C]", _generic._IListWrapper_9F8DCB2C)
        d = datetime.datetime(2024, 2, 29, 12, 30)
        x.append(d)
        x.insert(0, datetime.date(2020, 1, 1))
        self.assertEqual(x[0], datetime.datetime(2020, 1, 1))
        self.assertEqual(list(x), [datetime.datetime(2020, 1, 1), d])
        self.assertEqual(x.pop(), d)
        self.assertRaisesMessage(TypeError, "can't build DateTime from 'NoneType'", x.append, None)

    def test_object_elements(self):
        x = self.retyped("System.Collections.Generic.List`1[F372CE9B]", _generic._IListWrapper_F372CE9B)
        m = email.MailMessage()
        for v in ("s", 5, None, m):
            x.append(v)
        self.assertEqual(x[:3], ["s", 5, None])
        self.assertTrue(x[3] == m)
        self.assertEqual(x.count(5), 1)
        self.assertIn("s", x)


if __name__ == "__main__":
    unittest.main()
