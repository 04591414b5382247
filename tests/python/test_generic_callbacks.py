"""The per-element callback record that managed code uses to step Python
iterators and to read Python lists and sequences element by element, and for
four element types to change and search Python lists: 55 entries, each a
sub-table of one, three or seven functions, called through the address the
managed side received, as managed code calls them.

probe.generic_entry(record, entry, slot, form, kind, *args) returns (code,
outputs, error): the slot's result, what it wrote to its out parameters and the
Python error it left pending (or None). The test says what the slot is (form) and
what crosses (kind); the table ENTRIES below is the expected record. Handles
passed as values are taken over by the slot; objects passed as values cross as
new references that the slot consumes; probe.null passes a null container or
value. A reader that failed reports its out parameters as probe.untouched or
probe.written."""
import enum
import gc
import importlib
import io
import json
import os
import sys
import unittest
import uuid

import _tarvex_probe as probe
import support
import tarvex.email as email
import tarvex.pyquell as pyquell
from oracle import LIST_INSERT_CASES, CallbackCase, Marker, RaisingEq, binding_text, handle_of, inserted, type_name

STEP, LIST, FULL_LIST, SEQ, FULL_SEQ = "iteration", "list reader", "full list", "sequence reader", "full sequence"
SIZES = {STEP: 1, LIST: 1, FULL_LIST: 7, SEQ: 1, FULL_SEQ: 3}
LISTS = (LIST, FULL_LIST)
SEQUENCES = (SEQ, FULL_SEQ)
READ_FORM = {STEP: "next", LIST: "list_get", FULL_LIST: "list_get", SEQ: "seq_get", FULL_SEQ: "seq_get"}
READ_FAILED = {STEP: 2, LIST: -1, FULL_LIST: -1, SEQ: -1, FULL_SEQ: -1}
LIST_SLOT = {"get": 0, "set": 1, "append": 2, "insert": 3, "remove": 4, "contains": 5, "index": 6}
SEQ_SLOT = {"get": 0, "contains": 1, "index": 2}

# (entry, layout, element, record kind), in the order of the record.
ENTRIES = (
    (0, STEP, "Appointment", "handle"),
    (1, LIST, "CalendarDay", "int32"),
    (2, LIST, "ExchangeFolder", "handle"),
    (3, LIST, "ExchangeItem", "handle"),
    (4, LIST, "ExtendedProperty", "handle"),
    (5, LIST, "ModifiedProperty", "handle"),
    (6, STEP, "ErrorDetails", "handle"),
    (7, STEP, "Range", "handle"),
    (8, STEP, "ImapFolderInfo", "handle"),
    (9, FULL_LIST, "ImapFolderInfo", "handle"),
    (10, FULL_LIST, "ImapMessageInfo", "handle"),
    (11, STEP, "ImapMessageInfo", "handle"),
    (12, LIST, "NameValuePair", "handle"),
    (13, STEP, "Pop3MessageInfo", "handle"),
    (14, LIST, "SmtpFailedRecipientException", "handle"),
    (15, STEP, "MailAddress", "handle"),
    (16, LIST, "MailMessage", "handle"),
    (17, STEP, "MailMessage", "handle"),
    (18, STEP, "MapiCalendar", "handle"),
    (19, STEP, "MapiContact", "handle"),
    (20, STEP, "MapiMessage", "handle"),
    (21, STEP, "MapiTask", "handle"),
    (22, LIST, "Appender", "handle"),
    (23, STEP, "IAppender", "interface"),
    (24, LIST, "LogEntry", "handle"),
    (25, FULL_LIST, "MailQuery", "handle"),
    (26, STEP, "MailQuery", "handle"),
    (27, LIST, "Guid", "guid"),
    (28, STEP, "Int32", "int32"),
    (29, LIST, "Int32", "int32"),
    (30, LIST, "Stream", "stream"),
    (31, STEP, "Object", "variant"),
    (32, FULL_LIST, "Object", "variant"),
    (33, LIST, "byte[]", "bytes"),
    (34, STEP, "String", "string"),
    (35, LIST, "String", "string"),
    (36, SEQ, "CalendarDay", "int32"),
    (37, SEQ, "ExchangeFolder", "handle"),
    (38, SEQ, "ExchangeItem", "handle"),
    (39, SEQ, "ExtendedProperty", "handle"),
    (40, SEQ, "ModifiedProperty", "handle"),
    (41, FULL_SEQ, "ImapFolderInfo", "handle"),
    (42, FULL_SEQ, "ImapMessageInfo", "handle"),
    (43, SEQ, "NameValuePair", "handle"),
    (44, SEQ, "SmtpFailedRecipientException", "handle"),
    (45, SEQ, "MailMessage", "handle"),
    (46, SEQ, "Appender", "handle"),
    (47, SEQ, "LogEntry", "handle"),
    (48, FULL_SEQ, "MailQuery", "handle"),
    (49, SEQ, "Guid", "guid"),
    (50, SEQ, "Int32", "int32"),
    (51, SEQ, "Stream", "stream"),
    (52, FULL_SEQ, "Object", "variant"),
    (53, SEQ, "byte[]", "bytes"),
    (54, SEQ, "String", "string"),
)

# Slots that are the static tables' own functions: (entry, slot) -> (static table, entry).
SHARED = {(32, 0): (6, 0), (32, 1): (6, 1), (32, 3): (6, 3), (32, 5): (6, 5), (52, 1): (7, 1)}
STATIC_SIZES = (11, 14, 4, 1, 1, 11, 11, 3)  # tables [0] to [7]

# The wrapped element types: Python module and managed namespace.
CLASSES = {
    "Appointment": ("tarvex.email.calendar", "Tarvex.Email.Calendar"),
    "ExchangeFolder": ("tarvex.email.clients.activity", "Tarvex.Email.Clients.Activity"),
    "ExchangeItem": ("tarvex.email.clients.activity", "Tarvex.Email.Clients.Activity"),
    "ExtendedProperty": ("tarvex.email.clients.activity", "Tarvex.Email.Clients.Activity"),
    "ModifiedProperty": ("tarvex.email.clients.activity", "Tarvex.Email.Clients.Activity"),
    "ErrorDetails": ("tarvex.email.clients.google", "Tarvex.Email.Clients.Google"),
    "Range": ("tarvex.email.clients.google", "Tarvex.Email.Clients.Google"),
    "ImapFolderInfo": ("tarvex.email.clients.imap", "Tarvex.Email.Clients.Imap"),
    "ImapMessageInfo": ("tarvex.email.clients.imap", "Tarvex.Email.Clients.Imap"),
    "NameValuePair": ("tarvex.email.clients", "Tarvex.Email.Clients"),
    "Pop3MessageInfo": ("tarvex.email.clients.pop3", "Tarvex.Email.Clients.Pop3"),
    "SmtpFailedRecipientException": ("tarvex.email.clients.smtp", "Tarvex.Email.Clients.Smtp"),
    "MailAddress": ("tarvex.email", "Tarvex.Email"),
    "MailMessage": ("tarvex.email", "Tarvex.Email"),
    "MapiCalendar": ("tarvex.email.mapi", "Tarvex.Email.Mapi"),
    "MapiContact": ("tarvex.email.mapi", "Tarvex.Email.Mapi"),
    "MapiMessage": ("tarvex.email.mapi", "Tarvex.Email.Mapi"),
    "MapiTask": ("tarvex.email.mapi", "Tarvex.Email.Mapi"),
    "Appender": ("tarvex.email.tools.logging", "Tarvex.Email.Tools.Logging"),
    "IAppender": ("tarvex.email.tools.logging", "Tarvex.Email.Tools.Logging"),
    "LogEntry": ("tarvex.email.tools.logging", "Tarvex.Email.Tools.Logging"),
    "MailQuery": ("tarvex.email.tools.search", "Tarvex.Email.Tools.Search"),
}
# Type keys for wrapping handles through static table [1] (one per type, far from real keys).
TYPE_KEYS = dict((name, 0x6B0000 + i) for i, name in enumerate(sorted(CLASSES)))

HANDLE_LISTS = ((9, "ImapFolderInfo"), (10, "ImapMessageInfo"), (25, "MailQuery"))
HANDLE_SEQUENCES = ((41, "ImapFolderInfo"), (42, "ImapMessageInfo"), (48, "MailQuery"))
IMAP_FOLDER_INFO_TABLE = "VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Imap.VekCs_ImapFold_E83D3B68"


def ref():
    return support.reference()


def record():
    return ref().callback("SetPyGenericCallbacks")


def generic(entry, slot, form, kind, *args):
    return probe.generic_entry(record(), entry, slot, form, kind, *args)


def pending(exc, entry, slot, form, kind, *args):
    return probe.generic_entry_pending(exc, record(), entry, slot, form, kind, *args)


def python_class(element):
    module, _ = CLASSES[element]
    return getattr(importlib.import_module(module), element)


def new_handle(element):
    _, namespace = CLASSES[element]
    return ref().lib.tarvex_ref_new_object(("%s.%s" % (namespace, element)).encode())


def wrapper(element):
    """A new wrapper of the element class, made the way managed results are."""
    obj, _, error = probe.static_entry(ref().callback("SetPyStaticCallbacks"), 1, 0, new_handle(element),
                                       TYPE_KEYS[element])
    if error is not None or type(obj) is not python_class(element):
        raise AssertionError("no %s wrapper: %r" % (element, error))
    return obj


def twin(element, handle):
    """A wrapper of the element class holding a new handle to the object of
    `handle`, which stays where it is (so the two compare equal)."""
    ref().script("getsa_ApparentlyTo", "handle", handle)
    carrier = email.HeaderType.apparently_to
    return python_class(element)._cast_to(carrier).value


def calendar_day():
    return importlib.import_module("tarvex.email.calendar.recurrences").CalendarDay


def valid_item(element):
    """(a new item the element's converter accepts, the record it gives)."""
    if element in CLASSES:
        w = wrapper(element)
        return w, ((0, handle_of(w)) if element == "IAppender" else handle_of(w))
    if element == "CalendarDay":
        return calendar_day().TUESDAY, 2
    if element == "Int32":
        n = int("70000")
        return n, 70000
    if element == "String":
        s = "".join(["ab", "c"])
        return s, (3, "abc", True)
    if element == "Guid":
        u = uuid.UUID("12345678-1234-5678-1234-567812345678")
        return u, u.bytes_le
    if element == "Stream":
        f = io.BytesIO()
        return f, (2, id(f))
    if element == "Object":
        lst = [1]
        return lst, (15, lst)
    data = bytearray(b"abc")
    return data, (1, 3, b"abc")


def tp_name(obj):
    """The type name as C code prints it: a class defined in Python by its bare name."""
    heap_type = type(obj).__flags__ & (1 << 9)
    return type(obj).__name__ if heap_type else type_name(obj)


def refusal(element, obj):
    """The converter's TypeError text for an object it does not accept."""
    name = tp_name(obj)
    if element in CLASSES or element == "CalendarDay":
        return "can't build %s value from '%s'" % (element, name)
    if element == "Int32":
        return "integer argument expected, got '%s'" % name
    if element == "Object":
        return "unknown variant type"
    return "can't build %s from '%s'" % (element, name)


def read(entry, layout, kind, items, index=0):
    """Slot 0 of the entry over `items`: one step of an iterator over them, or a
    get at `index` of a list (list layouts) or tuple (sequence layouts)."""
    if layout == STEP:
        return generic(entry, 0, "next", kind, iter(items))
    container = list(items) if layout in LISTS else tuple(items)
    return generic(entry, 0, READ_FORM[layout], kind, container, index)


class Case(CallbackCase):
    def setUp(self):
        gc.collect()
        self.live = ref().counter("live")

    def settled(self):
        """Handles alive now beyond those alive at the start of the test."""
        gc.collect()
        return ref().counter("live") - self.live

    def is_live(self, handle):
        return ref().lib.tarvex_ref_is_live(handle) == 1


class LayoutTest(Case):
    def test_record_layout(self):
        slots = probe.generic_record(record(), [SIZES[e[1]] for e in ENTRIES])
        flat = [a for s in slots for a in s]
        self.assertEqual(len(flat), 87)
        self.assertTrue(all(flat))
        self.assertEqual(len(set(flat)), 87)  # one function per slot, none serves twice

    def test_shared_slots_are_the_static_tables_functions(self):
        slots = probe.generic_record(record(), [SIZES[e[1]] for e in ENTRIES])
        static = probe.generic_record(ref().callback("SetPyStaticCallbacks"), STATIC_SIZES)
        for (entry, slot), (table, index) in sorted(SHARED.items()):
            with self.subTest(entry=entry, slot=slot):
                self.assertEqual(slots[entry][slot], static[table][index])
        static_functions = set(a for t in static for a in t)
        own = [(entry, slot) for entry, s in enumerate(slots) for slot, a in enumerate(s)
               if a in static_functions]
        self.assertEqual(sorted(own), sorted(SHARED))


class ReaderTest(Case):
    """Slot 0 of every entry: the iteration step, the list get or the sequence get."""

    def test_valid_item(self):
        for entry, layout, element, kind in ENTRIES:
            with self.subTest(entry=entry, element=element):
                item, expected = valid_item(element)
                before = self.refs(item)
                code, out, error = read(entry, layout, kind, [item])
                self.assertEqual((code, error), (0, None))
                if layout in LISTS:
                    self.assertEqual(out, expected)
                    del out
                    self.assertReleased(item, before)  # nothing handed out
                else:
                    handed, rec = out
                    del out
                    self.assertIs(handed, item)
                    self.assertEqual(rec, expected)
                    del rec
                    self.assertEqual(self.refs(item), before + 1)  # the caller's reference
                    del handed
                    self.assertReleased(item, before)
                del item, expected
        self.assertEqual(self.settled(), 0)

    def test_none(self):
        records = {"handle": 0, "interface": (0, 0), "string": (-1, None, False), "stream": (0, 0),
                   "variant": (0, None), "bytes": (0, -1, None)}
        for entry, layout, element, kind in ENTRIES:
            with self.subTest(entry=entry, element=element):
                code, out, error = read(entry, layout, kind, [None])
                rec = out if layout in LISTS else out[1]
                if kind in records:
                    self.assertEqual((code, rec, error), (0, records[kind], None))
                    if layout not in LISTS:
                        self.assertIs(out[0], None)
                else:
                    self.assertEqual(code, READ_FAILED[layout])
                    self.assertError(error, TypeError, refusal(element, None))
                    if layout not in LISTS:
                        self.assertIs(out[0], probe.untouched)

    def test_refused_items_are_given_back(self):
        for entry, layout, element, kind in ENTRIES:
            with self.subTest(entry=entry, element=element):
                obj = Marker()
                before = self.refs(obj)
                code, out, error = read(entry, layout, kind, [obj])
                self.assertEqual(code, READ_FAILED[layout])
                self.assertError(error, TypeError, refusal(element, obj))
                if layout not in LISTS:
                    self.assertIs(out[0], probe.untouched)
                del out, error
                self.assertReleased(obj, before)

    def test_wrapper_of_another_class(self):
        # Each entry converts with its own element type's converter.
        for entry, layout, element, kind in ENTRIES:
            if element not in CLASSES:
                continue
            with self.subTest(entry=entry, element=element):
                other = wrapper("MailAddress" if element == "MailMessage" else "MailMessage")
                code, out, error = read(entry, layout, kind, [other])
                self.assertEqual(code, READ_FAILED[layout])
                self.assertError(error, TypeError, refusal(element, other))
                del out, error, other
        self.assertEqual(self.settled(), 0)

    def test_list_index_out_of_range(self):
        # A negative index is out of range: there is no counting from the end.
        for entry, layout, element, kind in ENTRIES:
            if layout not in LISTS:
                continue
            for items, index in (([None], 1), ([None], -1), ([None], 2 ** 31 - 1), ([], 0)):
                with self.subTest(entry=entry, index=index, size=len(items)):
                    code, out, error = read(entry, layout, kind, items, index)
                    self.assertEqual(code, -2)
                    self.assertError(error, IndexError, "list index out of range")

    def test_sequence_index(self):
        # A negative index counts from the end of a sized sequence.
        for entry, layout, element, kind in ENTRIES:
            if layout not in SEQUENCES:
                continue
            with self.subTest(entry=entry):
                items = [valid_item(element) for _ in range(3)]
                code, (handed, rec), error = read(entry, layout, kind, [i for i, _ in items], -1)
                self.assertEqual((code, error), (0, None))
                self.assertIs(handed, items[2][0])
                self.assertEqual(rec, items[2][1])
                for index in (3, -4):
                    code, out, error = read(entry, layout, kind, [i for i, _ in items], index)
                    self.assertEqual((code, out[0]), (-2, probe.untouched))
                    self.assertError(error, IndexError, "tuple index out of range")
                del items, handed, rec
        self.assertEqual(self.settled(), 0)

    def test_sequences_of_other_types(self):
        class Pair(object):
            def __init__(self, second):
                self.items = (None, second)

            def __len__(self):
                return 2

            def __getitem__(self, i):
                return self.items[i]

        for entry, layout, element, kind in ENTRIES:
            if layout not in SEQUENCES:
                continue
            for make, index in ((lambda item: [None, item], 1), (Pair, 1), (Pair, -1)):
                with self.subTest(entry=entry, container=make.__name__, index=index):
                    item, expected = valid_item(element)
                    code, (handed, rec), error = generic(entry, 0, "seq_get", kind, make(item), index)
                    self.assertEqual((code, rec, error), (0, expected, None))
                    self.assertIs(handed, item)
                    del item, expected, handed, rec
        self.assertEqual(self.settled(), 0)

    def test_generated_item_lives_as_long_as_the_caller_holds_it(self):
        # A sequence that makes its items on demand: the reference handed out is
        # the only one, and the record (a handle of the item's wrapper, a view
        # into its str) stays valid while the caller keeps it.
        class Fresh(object):
            def __init__(self, element):
                self.element = element
                self.expected = None

            def __len__(self):
                return 1

            def __getitem__(self, i):
                if i:
                    raise IndexError(i)
                item, self.expected = valid_item(self.element)
                return item

        for entry, layout, element, kind in ENTRIES:
            if layout not in SEQUENCES:
                continue
            with self.subTest(entry=entry):
                seq = Fresh(element)
                code, (handed, rec), error = generic(entry, 0, "seq_get", kind, seq, 0)
                self.assertEqual((code, error), (0, None))
                self.assertEqual(rec, seq.expected)
                if kind == "handle":
                    self.assertTrue(self.is_live(rec))
                    del seq, handed
                    gc.collect()
                    self.assertFalse(self.is_live(rec))  # it died with the item
                del rec
        self.assertEqual(self.settled(), 0)

    def test_exhausted_iterator_leaves_the_out_parameters_untouched(self):
        for entry, layout, element, kind in ENTRIES:
            if layout == STEP:
                with self.subTest(entry=entry):
                    self.assertEqual(generic(entry, 0, "next", kind, iter(())),
                                     (1, (probe.untouched, probe.untouched), None))

    def test_failing_iterators(self):
        def failing():
            raise KeyError("step")
            yield None

        class NoNext(object):
            pass

        for entry, layout, element, kind in ENTRIES:
            if layout != STEP:
                continue
            for it, exc in ((failing(), KeyError), ([None], TypeError), (NoNext(), TypeError)):
                with self.subTest(entry=entry, iterator=type(it).__name__):
                    code, out, error = generic(entry, 0, "next", kind, it)
                    self.assertEqual((code, out), (2, (probe.untouched, probe.untouched)))
                    self.assertError(error, exc)

    def test_tuple_given_to_a_list_reader(self):
        for entry, layout, element, kind in ENTRIES:
            if layout in LISTS:
                with self.subTest(entry=entry):
                    code, out, error = generic(entry, 0, "list_get", kind, (None,), 0)
                    self.assertEqual(code, -1)
                    self.assertError(error, SystemError)

    def test_null_container(self):
        for entry, layout, element, kind in ENTRIES:
            args = (probe.null,) if layout == STEP else (probe.null, 0)
            with self.subTest(entry=entry):
                code, out, error = generic(entry, 0, READ_FORM[layout], kind, *args)
                self.assertEqual(code, READ_FAILED[layout])
                self.assertError(error, SystemError, "null object reference")
                if layout not in LISTS:
                    self.assertIs(out[0], probe.untouched)
            with self.subTest(entry=entry, pending=True):
                # An error already pending is the one reported.
                code, out, error = pending(KeyError("pending"), entry, 0, READ_FORM[layout], kind, *args)
                self.assertEqual(code, READ_FAILED[layout])
                self.assertError(error, KeyError)

    def test_list_item_held_while_converted(self):
        # The Guid conversion reads __class__, which here takes the item out of
        # the list: the item survives the conversion and the record is refused.
        lst = []

        class Sneaky(object):
            bytes_le = b"0123456789abcdef"

            @property
            def __class__(self):
                del lst[:]
                return uuid.UUID

        lst.append(Sneaky())
        code, out, error = generic(27, 0, "list_get", "guid", lst, 0)
        self.assertEqual(code, -1)
        self.assertError(error, RuntimeError, "list changed during item conversion")
        self.assertEqual(lst, [])


class ElementReaderTest(Case):
    """The conversions of the value elements, through their list, sequence and
    iteration entries."""

    def readers(self, element):
        return [(e, l, k) for e, l, el, k in ENTRIES if el == element]

    def check(self, element, cases):
        """cases: (item, record) for accepted items, (item, exception type, text) for refused ones."""
        for entry, layout, kind in self.readers(element):
            for case in cases:
                with self.subTest(entry=entry, item=repr(case[0])):
                    code, out, error = read(entry, layout, kind, [case[0]])
                    rec = out if layout in LISTS else out[1]
                    if len(case) == 2:
                        self.assertEqual((code, rec, error), (0, case[1], None))
                    else:
                        self.assertEqual(code, READ_FAILED[layout])
                        self.assertError(error, case[1], case[2])

    def test_string(self):
        class Text(str):
            pass

        self.check("String", (
            ("caf\xe9", (4, "caf\xe9", True)),
            ("\u20ac1", (2, "\u20ac1", True)),
            ("\U0001F600x", (2, "\U0001F600x", True)),
            ("", (0, "", True)),
            (Text("sub"), (3, "sub", True)),
            (b"abc", TypeError, "can't build String from 'bytes'"),
            (1, TypeError, "can't build String from 'int'"),
        ))

    def test_string_step_over_a_str_then_an_int(self):
        text = "".join(["ab", "c"])
        number = int("12345678901234567890")
        before = self.refs(number)
        it = iter([text, number])
        code, (item, rec), error = generic(34, 0, "next", "string", it)
        self.assertEqual((code, rec, error), (0, (3, "abc", True), None))
        self.assertIs(item, text)
        code, out, error = generic(34, 0, "next", "string", it)
        self.assertEqual((code, out), (2, (probe.untouched, probe.untouched)))
        self.assertError(error, TypeError, "can't build String from 'int'")
        del it, out
        self.assertReleased(number, before)

    def test_int32(self):
        class Level(enum.IntEnum):
            HIGH = 9

        self.check("Int32", (
            (0, 0), (-1, -1), (2 ** 31 - 1, 2 ** 31 - 1), (-2 ** 31, -2 ** 31), (Level.HIGH, 9),
            ("5", TypeError, "integer argument expected, got 'str'"),
            (True, TypeError, "integer argument expected, got 'bool'"),
            (1.0, TypeError, "integer argument expected, got 'float'"),
            (2 ** 31, OverflowError, None),
            (-2 ** 31 - 1, OverflowError, None),
        ))

    def test_calendar_day(self):
        day = calendar_day()
        self.check("CalendarDay", (
            (day.MONDAY, 1), (day.NONE, 0), (day.MONDAY | day.TUESDAY, 3),
            (1, TypeError, "can't build CalendarDay value from 'int'"),
        ))

    def test_guid(self):
        class Tagged(uuid.UUID):
            pass

        u = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
        self.check("Guid", (
            (u, u.bytes_le),
            (Tagged(int=5), uuid.UUID(int=5).bytes_le),
            (str(u), TypeError, "can't build Guid from 'str'"),
            (u.bytes_le, TypeError, "can't build Guid from 'bytes'"),
        ))

    def test_stream(self):
        raw = io.BytesIO()
        wrapped = pyquell.BytesAsStream()
        self.check("Stream", (
            (raw, (2, id(raw))),
            (wrapped, (2, id(wrapped))),
            (io.StringIO(), TypeError, "can't build Stream from '_io.StringIO'"),
        ))

    def test_object(self):
        message = wrapper("MailMessage")
        bad = Marker()
        self.check("Object", (
            (True, (5, True)), (5, (6, 5)), (1.5, (7, 1.5)), ("x", (3, "x")), (b"ab", (4, b"ab")),
            ((1,), (16, (1,))), (message, (1, handle_of(message))),
            (bad, TypeError, "unknown variant type"),
        ))
        del message
        self.assertEqual(self.settled(), 0)

    def test_bytes(self):
        self.check("byte[]", (
            (bytearray(b"abc"), (1, 3, b"abc")),
            (b"", (1, 0, b"")),
            (memoryview(b"abcdef")[1:4], (1, 3, b"bcd")),
        ))

    def test_bytes_refusals(self):
        # The record's acquired flag tells the caller whether a view must be released.
        for entry, layout, kind in self.readers("byte[]"):
            for obj, exc, text in ((5, TypeError, "can't build byte[] from 'int'"),
                                   ("abc", TypeError, "can't build byte[] from 'str'"),
                                   (memoryview(b"abcdef")[::2], BufferError, "can't get internal buffer")):
                with self.subTest(entry=entry, item=repr(obj)):
                    code, out, error = read(entry, layout, kind, [obj])
                    acquired = (out if layout in LISTS else out[1])[0]
                    self.assertEqual((code, acquired, type(error), str(error)), (-1, 0, exc, text))
                    if layout in SEQUENCES:
                        self.assertIs(out[0], probe.untouched)

    def test_bytes_view_is_given_back(self):
        # The caller releases the view after reading it; the exporter is then free again.
        for entry, layout, kind in self.readers("byte[]"):
            with self.subTest(entry=entry):
                data = bytearray(b"xyz")
                before = self.refs(data)
                code, out, error = read(entry, layout, kind, [data])
                self.assertEqual((code, error), (0, None))
                del out
                data.extend(b"!")  # no view left behind
                self.assertReleased(data, before)


class HandleListTest(Case):
    """The full list sub-tables of ImapFolderInfo, ImapMessageInfo and MailQuery,
    whose changing and searching slots take a managed handle."""

    def op(self, entry, name, *args):
        form = "list_get" if name == "get" else name
        return generic(entry, LIST_SLOT[name], form, "handle", *args)

    def test_set(self):
        for entry, element in HANDLE_LISTS:
            with self.subTest(entry=entry):
                items = [wrapper(element) for _ in range(3)]
                lst = list(items)
                before = self.refs(items[1])
                handle = new_handle(element)
                self.assertEqual(self.op(entry, "set", lst, 1, handle), (0, None, None))
                self.assertIs(type(lst[1]), python_class(element))
                self.assertEqual(handle_of(lst[1]), handle)
                self.assertEqual(self.refs(items[1]), before - 1)  # the replaced item was let go
                self.assertEqual(self.op(entry, "set", lst, 0, 0), (0, None, None))  # a null handle is None
                self.assertIsNone(lst[0])
                for index in (3, -1):
                    lost = new_handle(element)
                    code, out, error = self.op(entry, "set", lst, index, lost)
                    self.assertEqual(code, -2)
                    self.assertError(error, IndexError, "list assignment index out of range")
                    self.assertFalse(self.is_live(lost))  # its new wrapper was released
                del lst
                self.assertFalse(self.is_live(handle))  # the list held the only reference
                del items
        self.assertEqual(self.settled(), 0)

    def test_append(self):
        for entry, element in HANDLE_LISTS:
            with self.subTest(entry=entry):
                lst = [None]
                handle = new_handle(element)
                self.assertEqual(self.op(entry, "append", lst, handle), (0, None, None))
                self.assertEqual(self.op(entry, "append", lst, 0), (0, None, None))
                self.assertEqual(len(lst), 3)
                self.assertIs(type(lst[1]), python_class(element))
                self.assertEqual(handle_of(lst[1]), handle)
                self.assertIsNone(lst[2])
                del lst
                self.assertFalse(self.is_live(handle))
        self.assertEqual(self.settled(), 0)

    def test_insert_clamps_like_list_insert(self):
        for entry, element in HANDLE_LISTS:
            with self.subTest(entry=entry):
                items = [wrapper(element) for _ in range(3)]
                lst = list(items)
                handles = [new_handle(element) for _ in range(4)]
                for index, handle in zip((1000, -1, 0, -1000), handles):
                    self.assertEqual(self.op(entry, "insert", lst, index, handle), (0, None, None))
                expected = [handles[3], handles[2]] + [handle_of(i) for i in items] + [handles[1], handles[0]]
                self.assertEqual([handle_of(x) for x in lst], expected)
                self.assertTrue(all(type(x) is python_class(element) for x in lst))
                del lst, items
                self.assertFalse(any(self.is_live(h) for h in handles))
                # The rules the Object insert shares, one index at a time.
                for index, want in LIST_INSERT_CASES:
                    items = [wrapper(element) for _ in range(3)]
                    lst = list(items)
                    handle = new_handle(element)
                    self.assertEqual(self.op(entry, "insert", lst, index, handle), (0, None, None), index)
                    self.assertEqual([handle_of(x) for x in lst],
                                     inserted([None if v is None else handle_of(items[v - 1]) for v in want],
                                              handle), index)
                    del lst, items
        self.assertEqual(self.settled(), 0)

    def test_remove(self):
        for entry, element in HANDLE_LISTS:
            with self.subTest(entry=entry):
                target = new_handle(element)
                first, second = twin(element, target), twin(element, target)
                others = [wrapper(element), wrapper(element)]
                lst = [others[0], first, others[1], second]
                self.assertEqual(self.op(entry, "remove", lst, target), (1, None, None))
                self.assertEqual([id(x) for x in lst], [id(others[0]), id(others[1]), id(second)])
                self.assertFalse(self.is_live(target))
                absent = new_handle(element)
                self.assertEqual(self.op(entry, "remove", lst, absent), (0, None, None))
                self.assertEqual(len(lst), 3)
                self.assertFalse(self.is_live(absent))
                lst.append(None)
                self.assertEqual(self.op(entry, "remove", lst, 0), (1, None, None))  # None is removed
                self.assertEqual(self.op(entry, "remove", lst, 0), (0, None, None))
                del lst, first, second, others
        self.assertEqual(self.settled(), 0)

    def search_list(self, element, target):
        """[other, None, equal, other, None, equal]: `equal` are wrappers of the
        object of `target`."""
        return [wrapper(element), None, twin(element, target), wrapper(element), None, twin(element, target)]

    def test_contains_and_index(self):
        for entry, element in HANDLE_LISTS:
            for name, found, missing in (("contains", 1, 0), ("index", 2, -1)):
                with self.subTest(entry=entry, slot=name):
                    target = new_handle(element)
                    lst = self.search_list(element, target)
                    self.assertEqual(self.op(entry, name, lst, target), (found, None, None))
                    self.assertFalse(self.is_live(target))
                    absent = new_handle(element)
                    self.assertEqual(self.op(entry, name, lst, absent), (missing, None, None))
                    self.assertFalse(self.is_live(absent))
                    self.assertEqual(self.op(entry, name, lst, 0), (1, None, None))  # None, at 1
                    self.assertEqual(len(lst), 6)  # searching changes nothing
                    del lst
        self.assertEqual(self.settled(), 0)

    def test_list_subclass_searches_are_used(self):
        class Recording(list):
            answer = None

            def __init__(self):
                list.__init__(self)
                self.seen = []

            def act(self, value):
                self.seen.append((type(value), handle_of(value)))
                if isinstance(self.answer, type):
                    raise self.answer("override")
                return self.answer

            remove = act
            index = act

        # answer of the override -> (remove, contains, index) results and error
        cases = ((4, (1, 1, 4), None), (ValueError, (0, 0, -1), None), (KeyError, (-1, -1, -2), KeyError))
        for entry, element in HANDLE_LISTS:
            for answer, codes, exc in cases:
                for name, code in zip(("remove", "contains", "index"), codes):
                    with self.subTest(entry=entry, slot=name, answer=answer):
                        lst = Recording()
                        lst.answer = answer
                        handle = new_handle(element)
                        result, out, error = self.op(entry, name, lst, handle)
                        self.assertEqual(result, code)
                        if exc is None:
                            self.assertIsNone(error)
                        else:
                            self.assertError(error, exc)
                        self.assertEqual(lst.seen, [(python_class(element), handle)])
                        self.assertFalse(self.is_live(handle))
                        del lst, error
        self.assertEqual(self.settled(), 0)

    def test_index_results_outside_int32(self):
        class Answers(list):
            def index(self, value):
                return self[0]

        cases = ((2 ** 31, OverflowError, "the index (2147483648) is out of the INT32 range"),
                 (-1, OverflowError, "the index (-1) is out of the INT32 range"),
                 (-2, OverflowError, "the index (-2) is out of the INT32 range"),
                 ("x", TypeError, None))
        for entry, element in HANDLE_LISTS:
            for answer, exc, text in cases:
                with self.subTest(entry=entry, answer=answer):
                    handle = new_handle(element)
                    code, out, error = self.op(entry, "index", Answers([answer]), handle)
                    self.assertEqual(code, -2)
                    self.assertError(error, exc, text)
                    self.assertFalse(self.is_live(handle))
            with self.subTest(entry=entry, answer=2 ** 31 - 1):
                self.assertEqual(self.op(entry, "index", Answers([2 ** 31 - 1]), new_handle(element)),
                                 (2 ** 31 - 1, None, None))
        self.assertEqual(self.settled(), 0)

    def test_other_list_methods_are_not_used(self):
        class Strict(list):
            def refuse(self, *args):
                raise AssertionError("list method called")

            __getitem__ = __setitem__ = append = insert = __len__ = refuse

        for entry, element in HANDLE_LISTS:
            with self.subTest(entry=entry):
                first = wrapper(element)
                lst = Strict([first])
                self.assertEqual(self.op(entry, "get", lst, 0), (0, handle_of(first), None))
                handles = [new_handle(element) for _ in range(3)]
                self.assertEqual(self.op(entry, "set", lst, 0, handles[0]), (0, None, None))
                self.assertEqual(self.op(entry, "append", lst, handles[1]), (0, None, None))
                self.assertEqual(self.op(entry, "insert", lst, 0, handles[2]), (0, None, None))
                self.assertEqual([handle_of(x) for x in list.__iter__(lst)], [handles[2], handles[0], handles[1]])
                del lst, first
        self.assertEqual(self.settled(), 0)

    def test_failing_comparison(self):
        for entry, element in HANDLE_LISTS:
            for name, code in (("remove", -1), ("contains", -1), ("index", -2)):
                with self.subTest(entry=entry, slot=name):
                    lst = [RaisingEq()]
                    handle = new_handle(element)
                    result, out, error = self.op(entry, name, lst, handle)
                    self.assertEqual(result, code)
                    self.assertError(error, ZeroDivisionError)
                    self.assertEqual(len(lst), 1)
                    self.assertFalse(self.is_live(handle))

    def test_tuple_given_as_the_list(self):
        for entry, element in HANDLE_LISTS:
            for name, args in (("set", (0,)), ("append", ()), ("insert", (0,))):
                with self.subTest(entry=entry, slot=name):
                    handle = new_handle(element)
                    code, out, error = self.op(entry, name, (None,), *(args + (handle,)))
                    self.assertEqual(code, -1)
                    self.assertError(error, SystemError)
                    self.assertFalse(self.is_live(handle))

    def test_null_list(self):
        codes = (("set", (0,), -1), ("append", (), -1), ("insert", (0,), -1), ("remove", (), -1),
                 ("contains", (), -1), ("index", (), -2))
        for entry, element in HANDLE_LISTS:
            for name, args, code in codes:
                with self.subTest(entry=entry, slot=name):
                    handle = new_handle(element)
                    result, out, error = self.op(entry, name, probe.null, *(args + (handle,)))
                    self.assertEqual(result, code)
                    self.assertError(error, SystemError, "null object reference")
                    self.assertFalse(self.is_live(handle))
                with self.subTest(entry=entry, slot=name, pending=True):
                    handle = new_handle(element)
                    result, out, error = pending(KeyError("pending"), entry, LIST_SLOT[name], name, "handle",
                                                 probe.null, *(args + (handle,)))
                    self.assertEqual(result, code)
                    self.assertError(error, KeyError)
                    self.assertFalse(self.is_live(handle))


# Run in a child whose ImapFolderInfo binding failed: every slot that must
# build an ImapFolderInfo wrapper fails, and the handle it was given is freed.
BUILD_FAILURE_CHILD = """
import json
import sys
sys.path.insert(0, TESTS_DIR)
import _tarvex_probe as probe
import support
ref = support.reference()
record = ref.callback("SetPyGenericCallbacks")
out = []
for entry, slot, form, container, index in ((9, 1, "set", [None], 0), (9, 2, "append", [], None),
                                            (9, 3, "insert", [], 0), (9, 4, "remove", [None], None),
                                            (9, 5, "contains", [None], None), (9, 6, "index", [None], None),
                                            (41, 1, "contains", (None,), None), (41, 2, "index", (None,), None)):
    handle = ref.lib.tarvex_ref_new_object(b"Tarvex.Email.Clients.Imap.ImapFolderInfo")
    args = (container, handle) if index is None else (container, index, handle)
    code, _, error = probe.generic_entry(record, entry, slot, form, "handle", *args)
    out.append([entry, form, code, type(error).__name__, str(error), ref.lib.tarvex_ref_is_live(handle),
                len(container)])
lst = []
code, _, error = probe.generic_entry(record, 9, 2, "append", "handle", lst, 0)
out.append([code, repr(error), repr(lst)])
print("RESULT " + json.dumps(out))
""".replace("TESTS_DIR", repr(os.path.dirname(os.path.abspath(__file__))))


class ElementBuildFailureTest(unittest.TestCase):
    def test_builder_failure_frees_the_handle(self):
        rc, out, err = support.run_python(
            BUILD_FAILURE_CHILD, TARVEX_REF_MISSING_ENTRIES=IMAP_FOLDER_INFO_TABLE + "/btp_TypeOf")
        lines = [l for l in out.splitlines() if l.startswith("RESULT ")]
        self.assertEqual(len(lines), 1, (rc, out, err))
        results = json.loads(lines[0][7:])
        text = binding_text(IMAP_FOLDER_INFO_TABLE, "btp_TypeOf")
        expected = [[9, "set", -1, 1], [9, "append", -1, 0], [9, "insert", -1, 0], [9, "remove", -1, 1],
                    [9, "contains", -1, 1], [9, "index", -2, 1], [41, "contains", -1, 1], [41, "index", -2, 1]]
        for (entry, form, code, size), got in zip(expected, results):
            with self.subTest(entry=entry, slot=form):
                self.assertEqual(got, [entry, form, code, "TypeError", text, 0, size])
        self.assertEqual(results[-1], [0, "None", "[None]"])  # a null handle needs no wrapper


class ObjectListTest(Case):
    """Entry 32: the full list sub-table of Object elements, whose changing and
    searching slots take a Python object reference and consume it."""

    def op(self, name, *args):
        return generic(32, LIST_SLOT[name], name, "object", *args)

    def test_set(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [1, 2, 3]
        self.assertEqual(self.op("set", lst, 1, marker), (0, None, None))
        self.assertIs(lst[1], marker)
        self.assertEqual(self.refs(marker), before + 1)  # the list took the reference over
        del lst[1]
        for container, index, code, exc in (([1, 2, 3], 3, -2, IndexError), ([1], -1, -2, IndexError),
                                            ((1, 2), 0, -1, SystemError), (probe.null, 0, -1, SystemError)):
            with self.subTest(index=index, container=type(container).__name__):
                result, out, error = self.op("set", container, index, marker)
                self.assertEqual(result, code)
                self.assertError(error, exc)
                self.assertReleased(marker, before)

    def test_append(self):
        marker = Marker()
        before = self.refs(marker)
        lst = [1, 2]
        self.assertEqual(self.op("append", lst, marker), (0, None, None))  # 0, not the new size
        self.assertEqual(lst, [1, 2, marker])
        self.assertEqual(self.refs(marker), before + 1)
        del lst
        for container in ((1,), probe.null):
            with self.subTest(container=type(container).__name__):
                code, out, error = self.op("append", container, marker)
                self.assertEqual(code, -1)
                self.assertError(error, SystemError)
                self.assertReleased(marker, before)

    def test_insert_clamps_like_list_insert(self):
        marker = Marker()
        before = self.refs(marker)
        for index, expected in LIST_INSERT_CASES:
            with self.subTest(index=index):
                lst = [1, 2, 3]
                self.assertEqual(self.op("insert", lst, index, marker), (0, None, None))
                self.assertEqual(lst, inserted(expected, marker))
                self.assertEqual(self.refs(marker), before + 1)  # the list took the reference over
                del lst
        code, out, error = self.op("insert", (1,), 0, marker)
        self.assertEqual(code, -1)
        self.assertError(error, SystemError)
        self.assertReleased(marker, before)

    def test_remove(self):
        marker, other = Marker(), Marker()
        before = self.refs(marker)
        lst = [1, marker, 2, marker]
        self.assertEqual(self.op("remove", lst, marker), (1, None, None))
        self.assertEqual(lst, [1, 2, marker])  # the first of the two
        self.assertEqual(self.op("remove", lst, other), (0, None, None))
        del lst
        self.assertReleased(marker, before)

    def test_searches(self):
        marker = Marker()
        before = self.refs(marker)
        lst = ["a", 1, marker, 2.5, None, marker]
        cases = (("contains", marker, 1), ("contains", Marker(), 0), ("contains", 2.5, 1),
                 ("index", marker, 2), ("index", Marker(), -1), ("index", None, 4))
        for i, (name, value, expected) in enumerate(cases):
            with self.subTest(case=i):  # the parameters would keep the marker alive
                self.assertEqual(self.op(name, lst, value), (expected, None, None))
        del lst, cases, value
        self.assertReleased(marker, before)

    def test_failing_searches_release_the_value(self):
        class Answers(list):
            def index(self, value):
                if isinstance(self[0], type):
                    raise self[0]("override")
                return self[0]

            remove = index

        marker = Marker()
        before = self.refs(marker)
        cases = (
            ("remove", [RaisingEq()], -1, ZeroDivisionError, None),
            ("contains", [RaisingEq()], -1, ZeroDivisionError, None),
            ("index", [RaisingEq()], -2, ZeroDivisionError, None),
            ("remove", Answers([ValueError]), 0, None, None),
            ("contains", Answers([ValueError]), 0, None, None),
            ("index", Answers([ValueError]), -1, None, None),
            ("remove", Answers([KeyError]), -1, KeyError, None),
            ("index", Answers([2 ** 31]), -2, OverflowError, "the index (2147483648) is out of the INT32 range"),
            ("index", Answers([-1]), -2, OverflowError, "the index (-1) is out of the INT32 range"),
            ("index", Answers([7]), 7, None, None),
            ("contains", Answers([7]), 1, None, None),
            ("remove", probe.null, -1, SystemError, "null object reference"),
            ("contains", probe.null, -1, SystemError, "null object reference"),
            ("index", probe.null, -2, SystemError, "null object reference"),
        )
        for i, (name, container, code, exc, text) in enumerate(cases):
            with self.subTest(case=i, slot=name):
                result, out, error = self.op(name, container, marker)
                self.assertEqual(result, code)
                if exc is None:
                    self.assertIsNone(error)
                else:
                    self.assertError(error, exc, text)
                del error
                self.assertReleased(marker, before)

    def test_null_value(self):
        for name, args, code in (("set", (0,), -1), ("append", (), -1), ("insert", (0,), -1),
                                 ("remove", (), -1), ("contains", (), -1), ("index", (), -2)):
            with self.subTest(slot=name):
                lst = [1]
                result, out, error = self.op(name, lst, *(args + (probe.null,)))
                self.assertEqual(result, code)
                self.assertError(error, SystemError, "null object reference")
                self.assertEqual(lst, [1])
            with self.subTest(slot=name, pending=True):
                result, out, error = pending(KeyError("pending"), 32, LIST_SLOT[name], name, "object", [1],
                                             *(args + (probe.null,)))
                self.assertEqual(result, code)
                self.assertError(error, KeyError)


class Shrinks(object):
    """An item whose comparison cuts its list down to the first item."""

    def __init__(self, owner):
        self.owner = owner

    def __eq__(self, other):
        del self.owner[1:]
        return False

    __hash__ = object.__hash__


class SequenceSearchTest(Case):
    """The contains and index slots of the full sequence sub-tables: 41, 42 and
    48 take a managed handle, 52 a Python object reference."""

    def op(self, entry, name, kind, *args):
        return generic(entry, SEQ_SLOT[name], name, kind, *args)

    def test_handle_searches(self):
        class Items(object):
            def __init__(self, items):
                self.items = items

            def __len__(self):
                return len(self.items)

            def __getitem__(self, i):
                return self.items[i]

        for entry, element in HANDLE_SEQUENCES:
            for make in (tuple, list, Items):
                for name, found, missing in (("contains", 1, 0), ("index", 2, -1)):
                    with self.subTest(entry=entry, slot=name, container=make.__name__):
                        target = new_handle(element)
                        seq = make([wrapper(element), None, twin(element, target), twin(element, target)])
                        self.assertEqual(self.op(entry, name, "handle", seq, target), (found, None, None))
                        self.assertFalse(self.is_live(target))
                        absent = new_handle(element)
                        self.assertEqual(self.op(entry, name, "handle", seq, absent), (missing, None, None))
                        self.assertFalse(self.is_live(absent))
                        self.assertEqual(self.op(entry, name, "handle", seq, 0), (1, None, None))  # None, at 1
                        del seq
        self.assertEqual(self.settled(), 0)

    def test_object_searches(self):
        marker = Marker()
        before = self.refs(marker)
        seq = (1, "a", marker, 2.0, marker)
        cases = (("contains", marker, 1), ("contains", Marker(), 0), ("contains", 2, 1),
                 ("index", marker, 2), ("index", Marker(), -1), ("index", 2, 3), ("index", 1, 0))
        for i, (name, value, expected) in enumerate(cases):
            with self.subTest(case=i):
                self.assertEqual(self.op(52, name, "object", seq, value), (expected, None, None))
        del seq, cases, value
        self.assertReleased(marker, before)

    def searches(self):
        """(entry, kind, a new value) for the four full sequence sub-tables."""
        out = [(entry, "handle", lambda element=element: new_handle(element)) for entry, element in HANDLE_SEQUENCES]
        return out + [(52, "object", Marker)]

    def test_sequence_methods_are_not_used(self):
        # The scan reads items one by one; a list's own index and __contains__ are not asked.
        class Lying(list):
            def index(self, value):
                return 0

            def __contains__(self, value):
                return True

        for entry, kind, value in self.searches():
            for name, code in (("contains", 0), ("index", -1)):
                with self.subTest(entry=entry, slot=name):
                    self.assertEqual(self.op(entry, name, kind, Lying(), value()), (code, None, None))
        self.assertEqual(self.settled(), 0)

    def test_failing_comparison(self):
        marker = Marker()
        before = self.refs(marker)
        for entry, kind, value in self.searches():
            for name, code in (("contains", -1), ("index", -2)):
                with self.subTest(entry=entry, slot=name):
                    v = marker if kind == "object" else value()
                    result, out, error = self.op(entry, name, kind, (None, RaisingEq(), None), v)
                    self.assertEqual(result, code)
                    self.assertError(error, ZeroDivisionError)
                    if kind == "handle":
                        self.assertFalse(self.is_live(v))
                    del v
        self.assertReleased(marker, before)
        self.assertEqual(self.settled(), 0)

    def test_sequence_that_shrinks_during_the_scan(self):
        # contains reads the length before every position and stops at the new
        # end; index keeps the length it read first and meets the list's own IndexError.
        for entry, kind, value in self.searches():
            with self.subTest(entry=entry, slot="contains"):
                lst = []
                lst.extend([Shrinks(lst), None, None])
                self.assertEqual(self.op(entry, "contains", kind, lst, value()), (0, None, None))
                self.assertEqual(len(lst), 1)
            with self.subTest(entry=entry, slot="index"):
                lst = []
                lst.extend([Shrinks(lst), None, None])
                code, out, error = self.op(entry, "index", kind, lst, value())
                self.assertEqual(code, -2)
                self.assertError(error, IndexError, "list index out of range")
        self.assertEqual(self.settled(), 0)

    def test_unreadable_sequences(self):
        class BadLength(object):
            def __len__(self):
                raise ValueError("length")

            def __getitem__(self, i):
                return None

        class BadItem(object):
            def __len__(self):
                return 2

            def __getitem__(self, i):
                raise KeyError(i)

        for entry, kind, value in self.searches():
            for seq, exc in ((BadLength(), ValueError), (BadItem(), KeyError), (5, TypeError),
                             (probe.null, SystemError)):
                for name, code in (("contains", -1), ("index", -2)):
                    with self.subTest(entry=entry, slot=name, sequence=type(seq).__name__):
                        v = value()
                        result, out, error = self.op(entry, name, kind, seq, v)
                        self.assertEqual(result, code)
                        self.assertError(error, exc)
                        if kind == "handle":
                            self.assertFalse(self.is_live(v))
        self.assertEqual(self.settled(), 0)

    def test_null_object_with_a_pending_error(self):
        # The object slots of entry 52 given no object keep the error that is pending.
        for name, code in (("contains", -1), ("index", -2)):
            with self.subTest(slot=name):
                result, out, error = self.op(52, name, "object", (1, 2), probe.null)
                self.assertEqual(result, code)
                self.assertError(error, SystemError, "null object reference")
                result, out, error = pending(KeyError("pending"), 52, SEQ_SLOT[name], name, "object", (1, 2),
                                             probe.null)
                self.assertEqual(result, code)
                self.assertError(error, KeyError)


if __name__ == "__main__":
    unittest.main()
