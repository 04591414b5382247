"""Edge cases of the generic wrapper types of `tarvex.email._glimmex._generic`
that the kind-by-kind suites leave out, end to end through the reference
managed side: class-element list results (the element converter, the
assignability question, a new wrapper per read, shared objects in `x * n`), the
list entries reached through `_ListWrapper_<H>` with their arguments, the cast
members of the list, array and iterator kinds (also under a failed binding),
per-element-kind array cases, iterators and iterables, and the IEnumerable
converter of `MailAddressCollection.add_range`.

The call log is the oracle for the arguments; the list storage text of the
reference side (`tarvex_ref_list_text`) shows the managed contents without a
call through the wrapper."""
import ctypes
import datetime
import gc
import json
import operator
import os
import unittest

import tarvex.email as email
import tarvex.email.amp as amp
import tarvex.email.calendar as calendar
import tarvex.email.mime as mime
from oracle import Oracle, binding_text, handle_of, oid
from support import run_python
from tarvex.email._glimmex import _generic, _interop
from tarvex.email.calendar.recurrences import CalendarDay
from support import neutral  # noqa: E402

GENERIC = "tarvex.email._glimmex._generic."
STRING_LIST = "System.Collections.Generic.List`1[CBE911FC]"
OUT_OF_RANGE = "list index out of range"
INT32 = "the index (%d) is out of the INT32 range"
COUNT_INT32 = "the value of 'count' (%d) is out of the INT32 range"
NOT_IN_LIST = "value is not in list"


class GenericCase(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        lib = self.ref.lib
        lib.tarvex_ref_list_append.restype = ctypes.c_int
        lib.tarvex_ref_list_append.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong,
                                               ctypes.c_char_p, ctypes.c_void_p)
        lib.tarvex_ref_list_text.restype = ctypes.c_int
        lib.tarvex_ref_list_text.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)

    def put(self, obj, *items):
        """Appends elements to the list storage of `obj`'s managed object, through
        the control API: None, an int, a str, bytes, or a wrapped object."""
        for item in items:
            h = handle_of(obj)
            if item is None:
                ok = self.ref.lib.tarvex_ref_list_append(h, b"null", 0, None, None)
            elif isinstance(item, int):
                ok = self.ref.lib.tarvex_ref_list_append(h, b"int", int(item), None, None)
            elif isinstance(item, str):
                ok = self.ref.lib.tarvex_ref_list_append(h, b"text", 0, item.encode(), None)
            elif isinstance(item, bytes):
                buf = ctypes.create_string_buffer(item, len(item))
                ok = self.ref.lib.tarvex_ref_list_append(h, b"bytes", len(item), None, ctypes.addressof(buf))
            else:
                ok = self.ref.lib.tarvex_ref_list_append(h, b"object", 0, None, handle_of(item))
            self.assertEqual(ok, 1, item)
        self.ref.reset()
        return obj

    def stored(self, obj):
        """The managed list storage of `obj` as element tokens."""
        n = self.ref.lib.tarvex_ref_list_text(handle_of(obj), None, 0)
        buf = ctypes.create_string_buffer(n + 1)
        self.ref.lib.tarvex_ref_list_text(handle_of(obj), buf, n + 1)
        return buf.value.decode("utf-8").split()

    def managed(self, managed_type, cls, *items):
        """A new managed object of `managed_type` wrapped as `cls`, holding `items`."""
        return self.put(self.retyped(managed_type, cls), *items)

    def live(self):
        gc.collect()
        return self.ref.counter("live")

    def assertRaisesMessage(self, exc, message, fn, *args):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), message)
        return cm.exception


def token(value):
    """The log token of an element value."""
    if value is None:
        return "null"
    if isinstance(value, str):
        return '"%s"' % value
    return oid(value)


# ---------------------------------------------------------------------------
# 1. Class-element list results

CLASS_LISTS = (  # (list type, element class, its managed type, class name in the converter's text)
    (_generic._ListWrapper_4B61A1AE, amp.AmpImage, "Tarvex.Email.Amp.AmpImage", "AmpImage"),
    (_generic._ListWrapper_F1A3EFF1, calendar.Appointment, "Tarvex.Email.Calendar.Appointment", "Appointment"),
)


class ClassElementCase(GenericCase):
    def class_list(self, cls, count=0):
        """A `_ListWrapper_<H>` of `cls` holding `count` new elements of its class."""
        t, element, managed_type, _ = [row for row in CLASS_LISTS if row[0] is cls][0]
        items = [self.retyped(managed_type, element) for _ in range(count)]
        x = self.managed("System.Collections.Generic.List`1[%s]" % t.__name__[-8:], t, *items)
        return x, items


class ClassElementListTest(ClassElementCase):
    def test_values_of_another_type_are_refused_before_any_element_call(self):
        operations = (  # (name, operation, entries called before the refusal)
            ("append", lambda x, v: x.append(v), []),
            ("insert", lambda x, v: x.insert(0, v), []),
            ("remove", lambda x, v: x.remove(v), []),
            ("index", lambda x, v: x.index(v), []),
            ("count", lambda x, v: x.count(v), []),
            ("contains", lambda x, v: x.contains(v), []),
            ("in", lambda x, v: v in x, []),
            ("item store", lambda x, v: operator.setitem(x, 0, v), ["SqLength"]),
            ("slice store", lambda x, v: operator.setitem(x, slice(0, 1), [v]), ["SqLength"]),
            ("extend", lambda x, v: x.extend([v]), ["EnsureCapacity"]),
        )
        for t, _, _, name in CLASS_LISTS:
            x, _ = self.class_list(t, 1)
            before = self.stored(x)
            refused = ((5, "int"), ("x", "str"), (1.5, "float"), (datetime.date(2020, 1, 1), "datetime.date"))
            for value, type_name in refused:
                for label, op, entries in operations:
                    with self.subTest(type=t.__name__, value=value, op=label):
                        self.ref.reset()
                        self.assertRaisesMessage(TypeError, "can't build %s value from '%s'" % (name, type_name),
                                                 op, x, value)
                        self.assertEqual(self.ref.entries(), entries)
            self.assertEqual(self.stored(x), before)

    def test_another_wrapped_object_is_asked_about_first(self):
        for t, _, _, name in CLASS_LISTS:
            with self.subTest(type=t.__name__):
                x, _ = self.class_list(t)
                m = email.MailMessage()
                self.ref.reset()
                self.assertRaisesMessage(TypeError, "can't build %s value from 'tarvex.email.MailMessage'" % name,
                                         x.append, m)
                self.assertCalls("btp_IsAssignable %s" % oid(m))
                # Accepted when the element class's answer is yes: its handle is the element.
                self.ref.reset()
                self.ref.script("btp_IsAssignable", "assignable", 1)
                x.append(m)
                self.assertCalls("btp_IsAssignable %s" % oid(m), "Add %s %s" % (oid(x), oid(m)))
                self.assertEqual(self.stored(x), [oid(m)])

    def test_an_element_instance_crosses_without_a_question(self):
        for t, element, managed_type, _ in CLASS_LISTS:
            with self.subTest(type=t.__name__):
                x, _ = self.class_list(t)
                e = self.retyped(managed_type, element)
                x.append(e)
                x.append(None)
                self.assertCalls("Add %s %s" % (oid(x), oid(e)), "Add %s null" % oid(x))
                self.assertEqual(self.stored(x), [oid(e), "null"])

    def test_every_read_makes_a_new_wrapper_of_exactly_the_element_class(self):
        # The second element's managed object is a MailMessage: no dynamic-type lookup.
        for t, element, managed_type, _ in CLASS_LISTS:
            with self.subTest(type=t.__name__):
                e = self.retyped(managed_type, element)
                other = email.MailMessage()
                x, _ = self.class_list(t)
                self.put(x, e, other)
                reads = (("x[i]", lambda i: x[i]), ("x[-n]", lambda i: x[i - 2]), ("slice", lambda i: x[i:i + 1][0]),
                         ("copy", lambda i: x.copy()[i]), ("iteration", lambda i: list(x)[i]),
                         ("x + []", lambda i: (x + [])[i]), ("x * 1", lambda i: (x * 1)[i]))
                for label, read in reads:
                    for i, source in ((0, e), (1, other)):
                        first, second = read(i), read(i)
                        self.assertIs(type(first), element, label)
                        self.assertIsNot(first, second, label)
                        self.assertIsNot(first, source, label)
                        self.assertEqual(hash(first), hash(source), label)
                        self.assertEqual(hash(second), hash(source), label)
                popped = x.pop()
                self.assertIs(type(popped), element)
                self.assertEqual(hash(popped), hash(other))

    def test_a_null_element_reads_as_none(self):
        for t, element, managed_type, _ in CLASS_LISTS:
            with self.subTest(type=t.__name__):
                e = self.retyped(managed_type, element)
                x, _ = self.class_list(t)
                self.put(x, None, e, None)
                h = oid(x)
                self.assertIsNone(x[0])
                self.assertIsNone(x[-1])
                self.assertEqual([v is None for v in x[0:3]], [True, False, True])
                self.assertEqual([v is None for v in x.copy()], [True, False, True])
                self.assertEqual([v is None for v in x], [True, False, True])
                self.assertEqual([v is None for v in x * 2], [True, False, True] * 2)
                self.ref.reset()
                self.assertIs(None in x, True)
                self.assertEqual(x.index(None, 1), 2)
                self.assertEqual(x.count(None), 2)
                x.remove(None)
                self.assertCalls("SqContains %s null" % h, "IndexBy %s 1 1 0 0 null" % h, "CountOf %s null" % h,
                                 "Remove %s null" % h)
                self.assertIsNone(x.pop())
                self.assertEqual(self.stored(x), [oid(e)])

    def test_repetition_shares_one_wrapper_per_position(self):
        for t, element, managed_type, _ in CLASS_LISTS:
            with self.subTest(type=t.__name__):
                x, items = self.class_list(t, 2)
                self.put(x, None)
                h = oid(x)
                L = 3
                self.ref.reset()
                for r in (x * 3, 3 * x):
                    self.assertEqual(len(r), 3 * L)
                    for i in range(L):
                        self.assertIs(r[i], r[i + L])
                        self.assertIs(r[i], r[i + 2 * L])
                    self.assertIsNot(r[0], r[1])
                    self.assertIsNone(r[2])
                    self.assertEqual([hash(v) for v in r[:2]], [hash(v) for v in items])
                # Each element is read once per repetition, whatever the count.
                self.assertEqual(self.ref.calls(), 2 * (["SqLength %s" % h] +
                                                        ["SqGetItemNoCheck %s %d" % (h, i) for i in range(L)]))
                live = self.live()
                self.ref.reset()
                self.assertEqual(x * 0, [])
                self.assertEqual(x * -3, [])
                self.assertEqual(self.ref.calls(), 2 * (["SqLength %s" % h] +
                                                        ["SqGetItemNoCheck %s %d" % (h, i) for i in range(L)]))
                self.assertEqual(self.live(), live)


# ---------------------------------------------------------------------------
# 2. The list entries through `_ListWrapper_<H>`

SAME = object()  # the operation's result is the list itself


def irepeat(n):
    def run(x, v):
        y = x
        y *= n
        return y
    return run


# (label, operation on (list, values), expected result (a value name, a plain value,
# SAME or an exception), calls ({x} is the list, {a}... the values' tokens),
# contents afterwards as value names, None for unchanged). The list holds a b c.
ENTRY_CASES = (
    ("x[1]", lambda x, v: x[1], "b", ["SqLength {x}", "SqGetItem {x} 1"], None),
    ("x[-1]", lambda x, v: x[-1], "c", ["SqLength {x}", "SqGetItem {x} 2"], None),
    ("x[True]", lambda x, v: x[True], "b", ["SqLength {x}", "SqGetItem {x} 1"], None),
    ("x[-4]", lambda x, v: x[-4], IndexError(OUT_OF_RANGE), ["SqLength {x}", "SqGetItem {x} -1"], None),
    ("x[3]", lambda x, v: x[3], IndexError(OUT_OF_RANGE), ["SqLength {x}", "SqGetItem {x} 3"], None),
    ("x[2**31]", lambda x, v: x[2 ** 31], OverflowError(INT32 % 2 ** 31), ["SqLength {x}"], None),
    ("x[-2**31-3]", lambda x, v: x[-2 ** 31 - 3], IndexError(OUT_OF_RANGE),
     ["SqLength {x}", "SqGetItem {x} -2147483648"], None),
    ("x[-2**31-4]", lambda x, v: x[-2 ** 31 - 4], OverflowError(INT32 % (-2 ** 31 - 1)), ["SqLength {x}"], None),
    ("x[0] = z", lambda x, v: operator.setitem(x, 0, v["z"]), None, ["SqLength {x}", "SqSetItem {x} 0 {z}"],
     "z b c"),
    ("x[-1] = None", lambda x, v: operator.setitem(x, -1, None), None, ["SqLength {x}", "SqSetItem {x} 2 null"],
     "a b None"),
    ("x[3] = z", lambda x, v: operator.setitem(x, 3, v["z"]), IndexError(OUT_OF_RANGE),
     ["SqLength {x}", "SqSetItem {x} 3 {z}"], None),
    ("x[-4] = z", lambda x, v: operator.setitem(x, -4, v["z"]), IndexError(OUT_OF_RANGE),
     ["SqLength {x}", "SqSetItem {x} -1 {z}"], None),
    ("x[2**31] = z", lambda x, v: operator.setitem(x, 2 ** 31, v["z"]), OverflowError(INT32 % 2 ** 31),
     ["SqLength {x}"], None),
    ("del x[0]", lambda x, v: operator.delitem(x, 0), None, ["SqLength {x}", "RemoveAt {x} 0"], "b c"),
    ("del x[-1]", lambda x, v: operator.delitem(x, -1), None, ["SqLength {x}", "RemoveAt {x} 2"], "a b"),
    ("del x[-4]", lambda x, v: operator.delitem(x, -4), IndexError(OUT_OF_RANGE),
     ["SqLength {x}", "RemoveAt {x} -1"], None),
    ("del x[3]", lambda x, v: operator.delitem(x, 3), IndexError(OUT_OF_RANGE), ["SqLength {x}", "RemoveAt {x} 3"],
     None),
    ("del x[-2**31-4]", lambda x, v: operator.delitem(x, -2 ** 31 - 4), OverflowError(INT32 % (-2 ** 31 - 1)),
     ["SqLength {x}"], None),
    ("insert(0, z)", lambda x, v: x.insert(0, v["z"]), None, ["Insert {x} 0 {z}"], "z a b c"),
    ("insert(-1, z)", lambda x, v: x.insert(-1, v["z"]), None, ["Insert {x} -1 {z}"], "a b z c"),
    ("insert(100, None)", lambda x, v: x.insert(100, None), None, ["Insert {x} 100 null"], "a b c None"),
    ("insert(2**31, z)", lambda x, v: x.insert(2 ** 31, v["z"]), OverflowError(INT32 % 2 ** 31), [], None),
    ("insert(-2**31-1, z)", lambda x, v: x.insert(-2 ** 31 - 1, v["z"]), OverflowError(INT32 % (-2 ** 31 - 1)),
     [], None),
    ("pop()", lambda x, v: x.pop(), "c", ["Pop {x} 0 0"], "a b"),
    ("pop(None)", lambda x, v: x.pop(None), "a", ["Pop {x} 1 0"], "b c"),
    ("pop(1)", lambda x, v: x.pop(1), "b", ["Pop {x} 1 1"], "a c"),
    ("pop(-1)", lambda x, v: x.pop(-1), "c", ["Pop {x} 1 -1"], "a b"),
    ("pop(3)", lambda x, v: x.pop(3), IndexError("pop index out of range"), ["Pop {x} 1 3"], None),
    ("pop(-4)", lambda x, v: x.pop(-4), IndexError("pop index out of range"), ["Pop {x} 1 -4"], None),
    ("pop(2**31)", lambda x, v: x.pop(2 ** 31), OverflowError(INT32 % 2 ** 31), [], None),
    ("index(b)", lambda x, v: x.index(v["b"]), 1, ["IndexBy {x} 0 0 0 0 {b}"], None),
    ("index(b, 1)", lambda x, v: x.index(v["b"], 1), 1, ["IndexBy {x} 1 1 0 0 {b}"], None),
    ("index(b, -3, 10)", lambda x, v: x.index(v["b"], -3, 10), 1, ["IndexBy {x} 1 -3 1 10 {b}"], None),
    ("index(a, 1)", lambda x, v: x.index(v["a"], 1), ValueError(NOT_IN_LIST), ["IndexBy {x} 1 1 0 0 {a}"], None),
    ("index(c, 0, 2)", lambda x, v: x.index(v["c"], 0, 2), ValueError(NOT_IN_LIST), ["IndexBy {x} 1 0 1 2 {c}"],
     None),
    ("index(None)", lambda x, v: x.index(None), ValueError(NOT_IN_LIST), ["IndexBy {x} 0 0 0 0 null"], None),
    ("index(b, 2**31)", lambda x, v: x.index(v["b"], 2 ** 31), OverflowError(INT32 % 2 ** 31), [], None),
    ("index(b, 0, 2**40)", lambda x, v: x.index(v["b"], 0, 2 ** 40), OverflowError(INT32 % 2 ** 40), [], None),
    ("index(b, -2**31-1, 2**40)", lambda x, v: x.index(v["b"], -2 ** 31 - 1, 2 ** 40),
     OverflowError(INT32 % (-2 ** 31 - 1)), [], None),
    ("count(a)", lambda x, v: x.count(v["a"]), 1, ["CountOf {x} {a}"], None),
    ("count(q)", lambda x, v: x.count(v["q"]), 0, ["CountOf {x} {q}"], None),
    ("count(None)", lambda x, v: x.count(None), 0, ["CountOf {x} null"], None),
    ("b in x", lambda x, v: v["b"] in x, True, ["SqContains {x} {b}"], None),
    ("q not in x", lambda x, v: v["q"] not in x, True, ["SqContains {x} {q}"], None),
    ("None in x", lambda x, v: None in x, False, ["SqContains {x} null"], None),
    ("contains(c)", lambda x, v: x.contains(v["c"]), True, ["SqContains {x} {c}"], None),
    ("contains(q)", lambda x, v: x.contains(v["q"]), False, ["SqContains {x} {q}"], None),
    ("reverse()", lambda x, v: x.reverse(), None, ["Reverse {x}"], "c b a"),
    ("clear()", lambda x, v: x.clear(), None, ["Clear {x}"], ""),
    ("x *= 2", irepeat(2), SAME, ["SqInplaceRepeat {x} 2"], "a b c a b c"),
    ("x *= 1", irepeat(1), SAME, ["SqInplaceRepeat {x} 1"], "a b c"),
    ("x *= 0", irepeat(0), SAME, ["SqInplaceRepeat {x} 0"], ""),
    ("x *= -1", irepeat(-1), SAME, ["SqInplaceRepeat {x} -1"], ""),
    ("x *= 2**31", irepeat(2 ** 31), OverflowError(COUNT_INT32 % 2 ** 31), [], None),
    ("x *= -2**31-1", irepeat(-2 ** 31 - 1), OverflowError(COUNT_INT32 % (-2 ** 31 - 1)), [], None),
)


class ListEntryTest(ClassElementCase):
    def kinds(self):
        """(name, maker of a list holding a b c and of the values a b c q z)."""
        def strings():
            values = {n: n for n in "abcqz"}
            return self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, "a", "b", "c"), values

        def images():
            values = {n: self.retyped("Tarvex.Email.Amp.AmpImage", amp.AmpImage) for n in "abcqz"}
            x, _ = self.class_list(_generic._ListWrapper_4B61A1AE)
            return self.put(x, values["a"], values["b"], values["c"]), values
        return (("String", strings), ("AmpImage", images))

    def test_entries_and_their_arguments(self):
        for kind, make in self.kinds():
            for label, op, expected, calls, after in ENTRY_CASES:
                with self.subTest(kind=kind, op=label):
                    x, values = make()
                    tokens = dict((n, token(v)) for n, v in values.items())
                    before = self.stored(x)
                    self.ref.reset()
                    if isinstance(expected, Exception):
                        self.assertRaisesMessage(type(expected), str(expected), op, x, values)
                        result = None
                    else:
                        result = op(x, values)
                    self.assertEqual(self.ref.calls(), [c.format(x=oid(x), **tokens) for c in calls])
                    if expected is SAME:
                        self.assertIs(result, x)
                    elif isinstance(expected, str):
                        self.assertEqual(token(result), tokens[expected])
                    elif not isinstance(expected, Exception):
                        self.assertIs(result, expected)
                    names = None if after is None else after.split()
                    want = before if names is None else [
                        "null" if n == "None" else tokens[n] for n in names]
                    self.assertEqual(self.stored(x), want)

    def test_wrong_values_reach_no_entry(self):
        x = self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, "a")
        for label, op in (("insert", lambda: x.insert(0, 5)), ("index", lambda: x.index(5)),
                          ("index before the range", lambda: x.index(5, 2 ** 31)), ("count", lambda: x.count(5)),
                          ("in", lambda: 5 in x), ("contains", lambda: x.contains(5))):
            with self.subTest(op=label):
                self.ref.reset()
                self.assertRaisesMessage(TypeError, "can't build String from 'int'", op)
                self.assertNoCalls()

    def test_results_are_read_as_they_come(self):
        # Any non-zero containment answer is True; counts and positions pass unchanged.
        x = self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, "a")
        cases = (("SqContains", 7, lambda: x.contains("q"), True), ("SqContains", -2, lambda: "q" in x, True),
                 ("SqContains", 0, lambda: "a" in x, False), ("CountOf", 42, lambda: x.count("q"), 42),
                 ("CountOf", -3, lambda: x.count("a"), -3), ("IndexBy", 9, lambda: x.index("q"), 9),
                 ("IndexBy", -7, lambda: x.index("a"), ValueError(NOT_IN_LIST)))
        for entry, value, op, expected in cases:
            with self.subTest(entry=entry, value=value):
                self.ref.script(entry, "int", value)
                if isinstance(expected, Exception):
                    self.assertRaisesMessage(type(expected), str(expected), op)
                else:
                    result = op()
                    self.assertEqual(result, expected)
                    self.assertIs(type(result), type(expected))

    def test_managed_failures_propagate(self):
        ops = (("SqGetItem", lambda x: x[0]), ("SqSetItem", lambda x: operator.setitem(x, 0, "z")),
               ("RemoveAt", lambda x: operator.delitem(x, 0)), ("Insert", lambda x: x.insert(0, "z")),
               ("IndexBy", lambda x: x.index("a")), ("CountOf", lambda x: x.count("a")),
               ("SqContains", lambda x: "a" in x), ("SqContains", lambda x: x.contains("a")),
               ("Reverse", lambda x: x.reverse()), ("Clear", lambda x: x.clear()),
               ("SqInplaceRepeat", lambda x: irepeat(2)(x, None)),
               ("MpSetItems", lambda x: operator.setitem(x, slice(None), x)), ("Pop", lambda x: x.pop()),
               ("Pop", lambda x: x.pop(None)))
        for entry, op in ops:
            with self.subTest(entry=entry):
                x = self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, "a", "b")
                self.ref.raise_next(entry, "InvalidOperationException", "refused")
                self.assertRaisesMessage(RuntimeError, "Proxy error(InvalidOperationException): refused",
                                         op, x)
                self.assertEqual(self.ref.entries()[-1], entry)
                self.assertEqual(self.stored(x), ['"a"', '"b"'])

    def test_slice_assignment_from_another_list_is_one_call(self):
        for kind, make in self.kinds():
            with self.subTest(kind=kind):
                x, _ = make()
                y, _ = make()
                y.reverse()
                hx, hy = oid(x), oid(y)
                want = self.stored(y)
                self.assertNotEqual(self.stored(x), want)
                self.ref.reset()
                x[:] = y
                self.assertCalls("SqLength %s" % hx, "SqLength %s" % hy, "MpSetItems %s {0:%s} 0 3 1" % (hx, hy))
                self.assertEqual(self.stored(x), want)
                # The step keeps its sign and the start is the adjusted one.
                self.ref.reset()
                x[::-1] = y
                self.assertEqual(self.ref.calls("MpSetItems"), ["MpSetItems %s {0:%s} 2 3 -1" % (hx, hy)])
                self.assertEqual(self.stored(x), want[::-1])
                self.ref.reset()
                x[:] = x
                self.assertEqual(self.ref.calls("MpSetItems"), ["MpSetItems %s {0:%s} 0 3 1" % (hx, hx)])

    def test_declined_slice_assignment_reads_the_source_one_by_one(self):
        for kind, make in self.kinds():
            with self.subTest(kind=kind):
                x, _ = make()
                y, other = make()
                y.reverse()
                hx, hy = oid(x), oid(y)
                want = self.stored(y)
                self.ref.reset()
                self.ref.script("MpSetItems", "int", 0)
                x[:] = y
                tokens = [token(other[n]) for n in "cba"]
                self.assertEqual(self.ref.calls(), [
                    "SqLength %s" % hx, "SqLength %s" % hy, "MpSetItems %s {0:%s} 0 3 1" % (hx, hy),
                    "SqGetItem %s 0" % hy, "SqSetItemNoChek %s 0 %s" % (hx, tokens[0]),
                    "SqGetItem %s 1" % hy, "SqSetItemNoChek %s 1 %s" % (hx, tokens[1]),
                    "SqGetItem %s 2" % hy, "SqSetItemNoChek %s 2 %s" % (hx, tokens[2])])
                self.assertEqual(self.stored(x), want)

    def test_slice_assignment_of_another_size_calls_nothing_more(self):
        x = self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, "a", "b", "c")
        y = self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, "p", "q")
        self.ref.reset()
        self.assertRaisesMessage(ValueError, "attempt to assign sequence of size 2 to extended slice of size 3",
                                 operator.setitem, x, slice(None), y)
        self.assertCalls("SqLength %s" % oid(x), "SqLength %s" % oid(y))
        self.assertEqual(self.stored(x), ['"a"', '"b"', '"c"'])


# ---------------------------------------------------------------------------
# 3. Cast members of the list, array and iterator kinds

CAST_TYPES = (  # (type, kind, managed type of an object it stands for)
    (_generic._ListWrapper_4B61A1AE, "list", "System.Collections.Generic.List`1[4B61A1AE]"),
    (_generic._ListWrapper_CBE911FC, "list", STRING_LIST),
    (_generic._ArrayWrapper_CBE911FC, "array", "System.Array`1[CBE911FC]"),
    (_generic._ArrayWrapper_91518E67, "array", "System.Array`1[91518E67]"),
    (_generic._IterWrapper_CBE911FC, "iterator", "System.Collections.Generic.List`1+Enumerator[CBE911FC]"),
    (_generic._IterWrapper_A4A29720, "iterator", "System.Collections.Generic.List`1+Enumerator[A4A29720]"),
    (_generic._ReadOnlyColWrapper_CBE911FC, "read-only", "System.Collections.ObjectModel.ReadOnlyCollection`1[CBE911FC]"),
)


def reinterpret_message(t, arg_type):
    if t.__name__.startswith("_IterWrapper_"):
        return "cannot convert from  '%s' to '%s%s'" % (arg_type, GENERIC, t.__name__)
    return "_reinterpret_obj() expects a .Net Object argument, got a %s object" % arg_type


class CastMemberTest(GenericCase):
    def test_cast_to_none_asks_with_a_null_record(self):
        for t, _, _ in CAST_TYPES:
            with self.subTest(type=t.__name__):
                self.ref.reset()
                r = t._cast_to(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertCalls("btp_CastTo {0:null}")

    def test_arguments_refused_without_a_call(self):
        class Plain(object):
            pass
        for t, _, _ in CAST_TYPES:
            for arg in (5, "x", [], Plain()):
                with self.subTest(type=t.__name__, arg=type(arg).__name__):
                    self.ref.reset()
                    for r in (t._cast_to(arg), t._cast_as(arg)):
                        self.assertEqual((r.status, r.value), (0, None))
                    self.assertIs(t._is_assignable(arg), False)
                    self.assertNoCalls()
            with self.subTest(type=t.__name__, arg="None"):
                self.ref.reset()
                r = t._cast_as(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertIs(t._is_assignable(None), False)
                self.assertNoCalls()

    def test_reinterpret_of_a_plain_value(self):
        for t, _, _ in CAST_TYPES:
            for arg, name in ((5, "int"), ("x", "str"), (None, "NoneType")):
                with self.subTest(type=t.__name__, arg=name):
                    self.ref.reset()
                    self.assertRaisesMessage(TypeError, reinterpret_message(t, name), t._reinterpret_obj, arg)
                    self.assertNoCalls()

    def test_non_zero_status_with_a_null_handle_gives_none(self):
        m = email.MailMessage()
        for t, _, _ in CAST_TYPES:
            for entry, cast, arg in (("btp_CastTo", t._cast_to, None), ("btp_CastTo", t._cast_to, m),
                                     ("btp_CastAs", t._cast_as, m)):
                for status in (1, 7, -1):
                    with self.subTest(type=t.__name__, entry=entry, arg=type(arg).__name__, status=status):
                        self.ref.reset()
                        self.ref.script(entry, "int", status)
                        r = cast(arg)
                        self.assertEqual((r.status, r.value), (status, None))
                        self.assertEqual(self.ref.entries(), [entry])

    def test_cast_results_are_new_objects_of_the_type(self):
        for t, kind, managed_type in CAST_TYPES:
            with self.subTest(type=t.__name__):
                carrier = email.MailMessage()
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()), 1)
                h = oid(carrier)
                record = "{0:%s}" % h
                bare = record if kind == "iterator" else h
                self.ref.reset()
                self.assertIs(t._is_assignable(carrier), True)
                to = t._cast_to(carrier)
                again = t._cast_to(to.value)
                cast_as = t._cast_as(carrier)
                self.assertEqual(self.ref.calls(), ["btp_IsAssignable %s" % bare, "btp_CastTo %s" % record,
                                                    "btp_CastTo {0:%s}" % h, "btp_CastAs %s" % bare])
                results = [to.value, again.value, cast_as.value]
                for r in (to, again, cast_as):
                    self.assertEqual(r.status, 1)
                    self.assertIs(type(r.value), t)
                    self.assertEqual(hash(r.value), hash(carrier))
                    self.assertNotEqual(handle_of(r.value), handle_of(carrier))
                self.assertEqual(len(set(map(id, results + [carrier]))), 4)
                self.assertEqual(len(set(map(handle_of, results + [carrier]))), 4)

    def test_wrong_argument_counts(self):
        for t, _, _ in CAST_TYPES:
            calls = (("_type_of", (1,)), ("_cast_to", ()), ("_cast_to", (None, None)), ("_cast_as", ()),
                     ("_is_assignable", ()), ("_is_assignable", (1, 2)), ("_reinterpret_obj", ()))
            for name, args in calls:
                with self.subTest(type=t.__name__, member=name, count=len(args)):
                    self.ref.reset()
                    self.assertRaises(TypeError, getattr(t, name), *args)
                    self.assertNoCalls()


# A child interpreter with some tables unbindable runs the cast members of the
# failed types and of healthy types of the same kinds.
FAILED_CHILD = r"""
import json, sys
sys.path.insert(0, TESTS_DIR)
import tarvex.email as email
from support import chain
from tarvex.email._glimmex import _generic

def attempt(fn):
    try:
        r = fn()
        return ["ok", repr(r) if isinstance(r, bool) else type(r).__name__]
    except Exception as e:
        return chain(e)

m = email.MailMessage()
results = {}
for name in NAMES:
    t = getattr(_generic, name)
    probes = {"_cast_to(None)": lambda: t._cast_to(None), "_cast_to(5)": lambda: t._cast_to(5),
              "_cast_to(m)": lambda: t._cast_to(m), "_cast_as(None)": lambda: t._cast_as(None),
              "_cast_as(m)": lambda: t._cast_as(m), "_is_assignable('x')": lambda: t._is_assignable("x"),
              "_is_assignable(m)": lambda: t._is_assignable(m), "_reinterpret_obj(5)": lambda: t._reinterpret_obj(5),
              "_type_of()": t._type_of}
    results[name] = dict((p, [attempt(fn), attempt(fn)]) for p, fn in probes.items())
print("OUT " + json.dumps(results))
"""

MISSING = (  # (managed table, entry, the type it fails, own or referenced)
    ("Tarvex.Glimmex.Generic.SiApiList_4B61A1AE", "btp_IsAssignable", "_ListWrapper_4B61A1AE", "own"),
    ("Tarvex.Glimmex.Generic.SiApiEnumerable_F1A3EFF1", "GetEnumerator", "_ListWrapper_F1A3EFF1", "referenced"),
    ("Tarvex.Glimmex.Generic.SiApiArray_91518E67", "btp_CastAs", "_ArrayWrapper_91518E67", "own"),
    ("Tarvex.Glimmex.Generic.SiApiEnumerator_A4A29720", "btp_IsAssignable", "_IterWrapper_A4A29720", "own"),
)
HEALTHY = ("_ListWrapper_CBE911FC", "_ArrayWrapper_CBE911FC", "_IterWrapper_CBE911FC")
CAST_OK = {"_cast_to(None)": ["ok", "CastResult"], "_cast_to(5)": ["ok", "CastResult"],
           "_cast_to(m)": ["ok", "CastResult"], "_cast_as(None)": ["ok", "CastResult"],
           "_cast_as(m)": ["ok", "CastResult"], "_is_assignable('x')": ["ok", "False"],
           "_is_assignable(m)": ["ok", "False"], "_type_of()": ["ok", "Type"]}


class FailedStatusCastTest(unittest.TestCase):
    def test_cast_members_raise_the_status_error(self):
        names = [m[2] for m in MISSING] + list(HEALTHY)
        code = FAILED_CHILD.replace("NAMES", repr(names)).replace(
            "TESTS_DIR", repr(os.path.dirname(os.path.abspath(__file__))))
        rc, out, err = run_python(code, TARVEX_REF_MISSING_ENTRIES=",".join("%s/%s" % m[:2] for m in MISSING))
        lines = [l for l in out.splitlines() if l.startswith("OUT ")]
        self.assertTrue(lines, "child failed (%d): %s %s" % (rc, out, err))
        results = json.loads(lines[0][4:])
        for table, entry, name, how in MISSING:
            status = [["TypeError", binding_text(table, entry)]]
            if how == "referenced":
                status = [["TypeError", "one or more refereced type is not initialized"]] + status
            expected = dict((p, status) for p in CAST_OK)
            t = getattr(_generic, name)
            # The iterator kind's _reinterpret_obj tests no status: it always refuses.
            expected["_reinterpret_obj(5)"] = (
                [["TypeError", reinterpret_message(t, "int")]] if name.startswith("_IterWrapper_") else status)
            for probe, outcomes in sorted(results[name].items()):
                with self.subTest(type=name, probe=probe):
                    self.assertEqual(outcomes, [expected[probe]] * 2)
        for name in HEALTHY:
            expected = dict(CAST_OK)
            expected["_reinterpret_obj(5)"] = [["TypeError", reinterpret_message(getattr(_generic, name), "int")]]
            for probe, outcomes in sorted(results[name].items()):
                with self.subTest(type=name, probe=probe):
                    self.assertEqual(outcomes, [expected[probe]] * 2)


# ---------------------------------------------------------------------------
# 4. Arrays of each element kind

def string_token(v):
    return "null" if v is None else '"%s"' % v


def bytes_token(v):
    return "null" if v is None else "bytes[%d]" % len(v)


def stored_bytes(v):
    return "bytes:" + "".join("%02x" % c for c in bytearray(v))


class ArrayKind(object):
    def __init__(self, name, cls, make, items, absent, log_token, stored_token, refused, message):
        self.name, self.cls, self.make, self.items, self.absent = name, cls, make, items, absent
        self.log_token, self.stored_token, self.refused, self.message = log_token, stored_token, refused, message


ARRAY_KINDS = (
    # A String array and a byte[] array as members return them; CalendarDay through a cast.
    ArrayKind("String", _generic._ArrayWrapper_CBE911FC, lambda case: mime.HeaderCollection().all_keys,
              ["a", "b", "c"], "q", string_token, string_token,
              ((5, "int"), (b"x", "bytes"), (1.5, "float")), "can't build String from '%s'"),
    # (check_signature is not modelled: its generic answer, an empty array, is the fixture)
    ArrayKind("byte[]", _generic._ArrayWrapper_292EBAD0,
              lambda case: neutral("call_002_CheckSignature") or email.MailMessage().check_signature(),
              [b"a", b"bc", b""], b"q", bytes_token, stored_bytes,
              (("x", "str"), (5, "int"), ([1], "list")), "can't build byte[] from '%s'"),
    ArrayKind("CalendarDay", _generic._ArrayWrapper_91518E67,
              lambda case: case.retyped("System.Array`1[91518E67]", _generic._ArrayWrapper_91518E67),
              [CalendarDay.MONDAY, CalendarDay.TUESDAY, CalendarDay.DAY], CalendarDay.THURSDAY,
              lambda v: str(int(v)), lambda v: str(int(v)),
              ((None, "NoneType"), (1, "int"), (True, "bool"), ("MONDAY", "str")),
              "can't build CalendarDay value from '%s'"),
)


class ArrayCase(GenericCase):
    def array(self, kind, items=None):
        a = kind.make(self)
        self.assertIs(type(a), kind.cls)
        return self.put(a, *(kind.items if items is None else items))


class ArrayIndexTest(ArrayCase):
    def test_indices_of_a_three_element_array(self):
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                h, v, t = oid(a), kind.items[0], kind.log_token(kind.items[0])
                cases = (  # (operation, exception or None, calls)
                    (lambda: self.assertEqual(a[-1], kind.items[2]), None, ["SqLength %s" % h, "SqGetItem %s 2" % h]),
                    (lambda: a[-4], IndexError(OUT_OF_RANGE), ["SqLength %s" % h, "SqGetItem %s -1" % h]),
                    (lambda: a[3], IndexError(OUT_OF_RANGE), ["SqLength %s" % h, "SqGetItem %s 3" % h]),
                    (lambda: a[2 ** 31], OverflowError(INT32 % 2 ** 31), ["SqLength %s" % h]),
                    (lambda: a[-2 ** 31 - 3], IndexError(OUT_OF_RANGE),
                     ["SqLength %s" % h, "SqGetItem %s -2147483648" % h]),
                    (lambda: a[-2 ** 31 - 4], OverflowError(INT32 % (-2 ** 31 - 1)), ["SqLength %s" % h]),
                    (lambda: operator.setitem(a, 3, v), IndexError(OUT_OF_RANGE),
                     ["SqLength %s" % h, "SqSetItem %s 3 %s" % (h, t)]),
                    (lambda: operator.setitem(a, -4, v), IndexError(OUT_OF_RANGE),
                     ["SqLength %s" % h, "SqSetItem %s -1 %s" % (h, t)]),
                    (lambda: operator.setitem(a, 2 ** 31, v), OverflowError(INT32 % 2 ** 31), ["SqLength %s" % h]),
                    (lambda: operator.setitem(a, -2 ** 31 - 4, v), OverflowError(INT32 % (-2 ** 31 - 1)),
                     ["SqLength %s" % h]),
                    (lambda: operator.delitem(a, 0), ValueError("elements removing not supported"),
                     ["SqLength %s" % h]),
                    (lambda: operator.delitem(a, slice(0, 1)), ValueError("elements removing not supported"),
                     ["SqLength %s" % h]),
                    # refused before the index is adjusted or range-tested
                    (lambda: operator.delitem(a, 2 ** 31), ValueError("elements removing not supported"),
                     ["SqLength %s" % h]),
                    (lambda: operator.delitem(a, -2 ** 31 - 4), ValueError("elements removing not supported"),
                     ["SqLength %s" % h]),
                    (lambda: operator.delitem(a, 3), ValueError("elements removing not supported"),
                     ["SqLength %s" % h]),
                    (lambda: operator.delitem(a, 2 ** 64), IndexError(
                        "cannot fit 'int' into an index-sized integer"), ["SqLength %s" % h]),
                )
                for i, (op, exc, calls) in enumerate(cases):
                    self.ref.reset()
                    if exc is None:
                        op()
                    else:
                        self.assertRaisesMessage(type(exc), str(exc), op)
                    self.assertEqual(self.ref.calls(), calls, i)
                self.assertEqual(self.stored(a), [kind.stored_token(e) for e in kind.items])

    def test_slice_assignment_from_another_array(self):
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a, b = self.array(kind), self.array(kind, kind.items[::-1])
                ha, hb = oid(a), oid(b)
                self.ref.reset()
                a[:] = b
                self.assertCalls("SqLength %s" % ha, "SqLength %s" % hb, "MpSetItems %s {0:%s} 0 3 1" % (ha, hb))
                self.assertEqual(self.stored(a), [kind.stored_token(e) for e in kind.items[::-1]])
                # Declined: copied through the other array's own item reads.
                a = self.array(kind)
                ha = oid(a)
                self.ref.reset()
                self.ref.script("MpSetItems", "int", 0)
                a[::-1] = b
                expected = ["SqLength %s" % ha, "SqLength %s" % hb, "MpSetItems %s {0:%s} 2 3 -1" % (ha, hb)]
                for j, e in enumerate(kind.items[::-1]):
                    expected += ["SqGetItem %s %d" % (hb, j),
                                 "SqSetItemNoChek %s %d %s" % (ha, 2 - j, kind.log_token(e))]
                self.assertEqual(self.ref.calls(), expected)
                self.assertEqual(self.stored(a), [kind.stored_token(e) for e in kind.items])

    def test_a_str_fills_a_string_array_character_by_character(self):
        a = self.array(ARRAY_KINDS[0])
        h = oid(a)
        a[:] = "xyz"
        self.assertCalls("SqLength %s" % h, 'SqSetItemNoChek %s 0 "x"' % h, 'SqSetItemNoChek %s 1 "y"' % h,
                         'SqSetItemNoChek %s 2 "z"' % h)
        self.assertEqual(self.stored(a), ['"x"', '"y"', '"z"'])
        self.ref.reset()
        self.assertRaisesMessage(ValueError, "attempt to assign sequence of size 2 to extended slice of size 3",
                                 operator.setitem, a, slice(None), "xy")
        self.assertCalls("SqLength %s" % h)


class ArrayElementKindTest(ArrayCase):
    def test_values_the_element_kind_refuses(self):
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                ops = (("in", lambda v: v in a, []), ("contains", lambda v: a.contains(v), []),
                       ("index", lambda v: a.index(v), []), ("count", lambda v: a.count(v), []),
                       ("item store", lambda v: operator.setitem(a, 0, v), ["SqLength"]),
                       ("item store out of range", lambda v: operator.setitem(a, 99, v), ["SqLength"]),
                       ("slice store", lambda v: operator.setitem(a, slice(0, 1), [v]), ["SqLength"]))
                for value, type_name in kind.refused:
                    for label, op, entries in ops:
                        self.ref.reset()
                        self.assertRaisesMessage(TypeError, kind.message % type_name, op, value)
                        self.assertEqual(self.ref.entries(), entries, (value, label))
                self.assertEqual(self.stored(a), [kind.stored_token(e) for e in kind.items])

    def test_values_the_element_kind_takes(self):
        accepted = {"String": (None, "z"), "byte[]": (None, b"xy", bytearray(b"xyz"), memoryview(b"w")),
                    "CalendarDay": (CalendarDay.THURSDAY,)}
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                h = oid(a)
                for v in accepted[kind.name]:
                    t = kind.log_token(v)
                    self.ref.reset()
                    self.assertIs(v in a, False)
                    self.assertIs(a.contains(v), False)
                    self.assertEqual(a.count(v), 0)
                    a[1] = v
                    self.assertEqual(a.index(v), 1)
                    self.assertCalls("SqContains %s %s" % (h, t), "SqContains %s %s" % (h, t), "CountOf %s %s" % (h, t),
                                     "SqLength %s" % h, "SqSetItem %s 1 %s" % (h, t), "IndexBy %s 0 0 0 0 %s" % (h, t))
                    self.assertEqual(self.stored(a)[1], "null" if v is None else kind.stored_token(v))
                # A member itself is accepted and read back as a member.
                if kind.name == "CalendarDay":
                    self.assertIs(a[1], CalendarDay.THURSDAY)
                    self.assertEqual([type(e) for e in a[:]], [CalendarDay] * 3)

    def test_reads_give_each_kind_its_python_type(self):
        types = {"String": str, "byte[]": bytearray, "CalendarDay": CalendarDay}
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                for read in (a[0], a[:][1], a.copy()[2], list(a)[0], (a + [])[1], (a * 2)[5], list(reversed(a))[0]):
                    self.assertIs(type(read), types[kind.name])
                self.assertEqual(a.copy(), kind.items)
                self.assertEqual(list(reversed(a)), kind.items[::-1])

    def test_null_elements(self):
        # A String array reads a null string as None, a byte[] array a null array.
        for kind in ARRAY_KINDS[:2]:
            with self.subTest(kind=kind.name):
                a = self.array(kind, [kind.items[0], None])
                self.assertEqual(self.stored(a), [kind.stored_token(kind.items[0]), "null"])
                self.assertIsNone(a[1])
                self.assertEqual(a.copy(), [kind.items[0], None])
                self.assertEqual(list(a), [kind.items[0], None])
                self.assertIs(None in a, True)
                self.assertEqual(a.index(None), 1)

    def test_in_place_operators_rebind_to_a_list(self):
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                h = oid(a)
                same = a
                self.ref.reset()
                a += [kind.absent]
                self.assertIs(type(a), list)
                self.assertEqual(a, kind.items + [kind.absent])
                self.assertIs(a[3], kind.absent)
                self.assertCalls("SqLength %s" % h, *["SqGetItemNoCheck %s %d" % (h, i) for i in range(3)])
                a = same
                self.ref.reset()
                a *= 2
                self.assertIs(type(a), list)
                self.assertEqual(a, kind.items * 2)
                self.assertTrue(all(a[i] is a[i + 3] for i in range(3)))
                self.assertCalls("SqLength %s" % h, *["SqGetItemNoCheck %s %d" % (h, i) for i in range(3)])
                self.assertIs(type(same), kind.cls)
                self.assertEqual(self.stored(same), [kind.stored_token(e) for e in kind.items])

    def test_index_flags_and_bounds(self):
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                h, v, t = oid(a), kind.items[1], kind.log_token(kind.items[1])
                first = kind.log_token(kind.items[0])
                cases = (  # (arguments, result or exception, calls)
                    ((v,), 1, ["IndexBy %s 0 0 0 0 %s" % (h, t)]),
                    ((v, 1), 1, ["IndexBy %s 1 1 0 0 %s" % (h, t)]),
                    ((v, 1, 3), 1, ["IndexBy %s 1 1 1 3 %s" % (h, t)]),
                    ((v, -3, -1), 1, ["IndexBy %s 1 -3 1 -1 %s" % (h, t)]),
                    ((kind.items[0], 1), ValueError(NOT_IN_LIST), ["IndexBy %s 1 1 0 0 %s" % (h, first)]),
                    ((v, 2, 1), ValueError(NOT_IN_LIST), ["IndexBy %s 1 2 1 1 %s" % (h, t)]),
                    ((v, 2 ** 31), OverflowError(INT32 % 2 ** 31), []),
                    ((v, 0, -2 ** 31 - 1), OverflowError(INT32 % (-2 ** 31 - 1)), []),
                    ((v, -2 ** 31 - 1, 2 ** 31), OverflowError(INT32 % (-2 ** 31 - 1)), []),
                    ((v, "1"), TypeError, []),
                )
                for args, expected, calls in cases:
                    self.ref.reset()
                    if isinstance(expected, int):
                        self.assertEqual(a.index(*args), expected)
                    elif expected is TypeError:
                        self.assertRaises(TypeError, a.index, *args)
                    else:
                        self.assertRaisesMessage(type(expected), str(expected), a.index, *args)
                    self.assertEqual(self.ref.calls(), calls, args[1:])
                self.ref.reset()
                self.assertRaises(TypeError, lambda: a.index(v, start=1))
                self.assertEqual(a.count(kind.absent), 0)
                self.assertCalls("CountOf %s %s" % (h, kind.log_token(kind.absent)))

    def test_byte_buffers_are_released_on_every_path(self):
        # A bytearray whose buffer is still exported cannot be resized.
        a = self.array(ARRAY_KINDS[1])
        buf = bytearray(b"bc")
        paths = (("found", lambda: self.assertEqual(a.index(buf), 1)),
                 ("start out of range", lambda: self.assertRaises(OverflowError, a.index, buf, 2 ** 31)),
                 ("index out of range", lambda: self.assertRaises(IndexError, operator.setitem, a, 3, buf)))
        for label, op in paths:
            with self.subTest(path=label):
                op()
                buf.append(0)
                del buf[-1]
        for entry, op in (("SqContains", lambda: buf in a), ("IndexBy", lambda: a.index(buf)),
                          ("CountOf", lambda: a.count(buf)), ("SqSetItem", lambda: operator.setitem(a, 0, buf))):
            with self.subTest(path="raised in " + entry):
                self.ref.raise_next(entry, "InvalidOperationException", "no")
                self.assertRaises(RuntimeError, op)
                buf.append(0)
                del buf[-1]

    def test_iterators_are_independent(self):
        for kind in ARRAY_KINDS:
            with self.subTest(kind=kind.name):
                a = self.array(kind)
                h = oid(a)
                i1, i2 = iter(a), iter(a)
                self.assertEqual(self.ref.calls("GetEnumerator"), ["GetEnumerator %s" % h] * 2)
                self.assertIsNot(i1, i2)
                self.assertEqual(type(i1).__name__, "_IterWrapper_" + kind.cls.__name__[-8:])
                self.assertEqual([next(i1), next(i1), next(i2)], kind.items[:2] + kind.items[:1])
                self.assertEqual(list(i1), kind.items[2:])
                self.assertEqual(list(i2), kind.items[1:])
                self.assertEqual(list(iter(self.array(kind, []))), [])


class NullHandleTest(GenericCase):
    TYPES = (_generic._ArrayWrapper_CBE911FC, _generic._ArrayWrapper_292EBAD0, _generic._ArrayWrapper_91518E67,
             _generic._ListWrapper_4B61A1AE, _generic._ListWrapper_CBE911FC, _generic._IterableWrapper_CBE911FC,
             _generic._IterableWrapper_B80952C0, _generic._IterWrapper_CBE911FC, _generic._IterWrapper_A4A29720)

    def test_new_makes_an_object_with_a_null_handle(self):
        for t in self.TYPES:
            with self.subTest(type=t.__name__):
                self.ref.reset()
                obj = t.__new__(t)
                self.assertIs(type(obj), t)
                self.assertIsNone(handle_of(obj))
                self.assertEqual(isinstance(obj, _interop._ArrayWrapper), t.__name__.startswith("_ArrayWrapper_"))
                del obj
                gc.collect()
                self.assertNoCalls()
                self.assertEqual(self.ref.counter("FreeInstance"), 0)


# ---------------------------------------------------------------------------
# 5. Iterators and iterables

class IterationCase(GenericCase):
    def names(self, *items):
        """An `_IterableWrapper_CBE911FC` over a managed list of strings."""
        return self.managed(STRING_LIST, _generic._IterableWrapper_CBE911FC, *items)

    def messages(self, count):
        c = email.MailMessageCollection()
        for _ in range(count):
            c.append(email.MailMessage())
        it = _generic._IterableWrapper_B80952C0._cast_to(c).value
        self.assertIs(type(it), _generic._IterableWrapper_B80952C0)
        self.ref.reset()
        return it

    def iterables(self):
        """(name, an iterable of two elements, its elements as hashable keys)."""
        return (("String", self.names("a", "b"), lambda v: v),
                ("MailMessage", self.messages(2), hash))


class IterableTest(IterationCase):
    def test_each_iter_call_makes_an_independent_iterator(self):
        for name, it, key in self.iterables():
            with self.subTest(iterable=name):
                h = oid(it)
                self.ref.reset()
                i1, i2 = iter(it), iter(it)
                self.assertEqual(self.ref.calls("GetEnumerator"), ["GetEnumerator %s" % h] * 2)
                self.assertIsNot(i1, i2)
                self.assertIs(type(i1), getattr(_generic, "_IterWrapper_" + type(it).__name__[-8:]))
                self.assertNotEqual(hash(i1), hash(i2))
                first = [key(v) for v in i1]
                self.assertEqual(len(first), 2)
                self.assertRaises(StopIteration, next, i1)
                self.assertEqual([key(v) for v in i2], first)
                self.assertEqual([key(v) for v in it], first)

    def test_an_iterable_is_not_an_iterator(self):
        for name, it, _ in self.iterables():
            with self.subTest(iterable=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    next(it)
                self.assertIn("is not an iterator", str(cm.exception))
                self.assertNoCalls()

    def test_a_null_enumerator(self):
        for name, it, _ in self.iterables():
            with self.subTest(iterable=name):
                self.ref.reset()
                self.ref.script("GetEnumerator", "int", 0)
                with self.assertRaises(TypeError) as cm:
                    iter(it)
                self.assertIn("NoneType", str(cm.exception))
                self.assertCalls("GetEnumerator %s" % oid(it))
                self.assertEqual(len(list(it)), 2)  # the next enumerator is a real one


class IteratorTest(IterationCase):
    def iterator(self, *items):
        return iter(self.names(*items))

    def test_exit_disposes_the_enumerator(self):
        it = self.iterator("a", "b")
        h = oid(it)
        self.ref.reset()
        with it as bound:
            self.assertIs(bound, it)
            self.assertEqual(next(bound), "a")
        self.assertCalls("MoveNext %s" % h, "Dispose %s" % h)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        # An error in the block propagates; any arguments are taken.
        with self.assertRaises(KeyError):
            with it:
                raise KeyError("k")
        self.assertIsNone(it.__exit__())
        self.assertIsNone(it.__exit__(1, 2, 3, 4))
        self.assertEqual(self.ref.counter("Dispose"), 4)
        self.assertIs(iter(it), it)
        self.assertIs(it.__enter__(), it)

    def test_comparison(self):
        it = self.iterator("a")
        other = _generic._IterWrapper_CBE911FC._cast_to(it).value
        h = oid(it)
        self.ref.reset()
        self.assertIs(it == 5, False)
        self.assertIs(it != 5, True)
        self.assertIs(5 == it, False)
        self.assertIs(it == it, True)
        self.assertIs(it != it, False)
        self.assertNoCalls()
        self.assertIs(it == other, True)  # two wrappers of one enumerator: the managed equality
        self.assertEqual(self.ref.entries(), ["IsEqualsOfObj"])
        self.assertEqual(self.ref.calls()[0], "IsEqualsOfObj %s {0:%s}" % (h, oid(other)))
        self.assertIs(it == self.iterator("a"), False)

    def test_no_attributes_and_no_subclasses(self):
        it = self.iterator()
        for name in ("x", "length", "__dict__"):
            with self.subTest(name=name):
                self.assertRaises(AttributeError, setattr, it, name, 1)
        with self.assertRaises(TypeError):
            type("Sub", (_generic._IterWrapper_CBE911FC,), {})

    def test_int32_elements(self):
        # Any enumerator of a managed list of Int32 steps as an Int32 enumerator.
        values = [0, -1, 7, 2 ** 31 - 1, -2 ** 31]
        x = self.managed(STRING_LIST, _generic._ListWrapper_CBE911FC, *values)
        self.ref.script("GetEnumerator", "type", 0, "System.Collections.Generic.List`1+Enumerator[A4A29720]")
        numbers = _generic._IterWrapper_A4A29720._cast_to(iter(x)).value
        self.assertIs(type(numbers), _generic._IterWrapper_A4A29720)
        h = oid(numbers)
        self.ref.reset()
        got = list(numbers)
        self.assertEqual(got, values)
        self.assertEqual([type(v) for v in got], [int] * len(values))
        self.assertEqual(self.ref.calls(), ["MoveNext %s" % h] * (len(values) + 1))
        self.assertRaises(StopIteration, next, numbers)

    def test_calendar_day_elements(self):
        days = [CalendarDay.DAY, CalendarDay.MONDAY, CalendarDay.THURSDAY, CalendarDay.MONDAY]
        a = self.managed("System.Array`1[91518E67]", _generic._ArrayWrapper_91518E67, *days)
        it = iter(a)
        self.assertIs(type(it), _generic._IterWrapper_91518E67)
        got = list(it)
        self.assertEqual(got, days)
        for v, day in zip(got, days):
            self.assertIs(v, day)
        self.assertRaises(StopIteration, next, it)


# ---------------------------------------------------------------------------
# 6. The IEnumerable converter of MailAddressCollection.add_range

class AddRangeKindTest(GenericCase):
    def test_python_iterables_cross_as_kind_2(self):
        c = email.MailAddressCollection()
        h = oid(c)
        for arg in ("a@x.org", "", {"a@x.org": 1}, {}, {"a@x.org"}, ("a@x.org",), b"ab", range(0),
                    iter(["a@x.org"]), {"k": 1}.keys()):
            with self.subTest(arg=repr(arg)):
                self.ref.reset()
                self.neutral("call_001_AddRange")  # not modelled: the binding's road alone
                self.assertIsNone(c.add_range(arg))
                self.assertCalls("call_001_AddRange %s generic{2}" % h)
