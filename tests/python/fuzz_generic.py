"""The fuzz run's draws over the per-element callback record (test_fuzz)."""
import array
import ctypes
import datetime
import decimal
import enum
import faulthandler
import gc
import io
import operator
import os
import random
import re
import sys
import time
import unittest
import uuid

import _tarvex_probe as probe
import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.graph as graph
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.bounce as bounce
import tarvex.email.exceptions as exceptions
import tarvex.email.common.delegate as delegate
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.clients.activity as act
import tarvex.email.clients.google as google
from tarvex.email.tools import logging, search, verifications
import tarvex.pyquell as pyquell
from oracle import handle_of
from support import described_members, reference, touch
from tarvex.email._glimmex import _generic, _interop
from test_generic_callbacks import (CLASSES, ENTRIES, FULL_LIST, FULL_SEQ, LIST_SLOT, LISTS, SEQ_SLOT, SEQUENCES,
                                    STEP, TYPE_KEYS, calendar_day, python_class)
from fuzz_members import *  # noqa: F401,F403
from fuzz_collections import *  # noqa: F401,F403


# ---- the per-element callback record ------------------------------------------------------------

INT32_MAX = 2 ** 31 - 1
# Indexes given to the reading and changing slots (int32, as the slots take them):
# mostly small ones around the few items of a container, else the int32 limits.
GENERIC_SMALL_INDEXES = labelled([0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 4, -1, -1, -2, -3, -5, 6, 1000, -1000])
GENERIC_EDGE_INDEXES = labelled([INT32_MAX, INT32_MAX - 1, -2 ** 31, -2 ** 31 + 1])
# (target label, layouts, slot name, probe form, result codes, error codes); None
# among the result codes stands for a position (0 or more).
GENERIC_SLOTS = (
    ("next", (STEP,), "get", "next", (0, 1, 2), (2,)),
    ("list get", LISTS, "get", "list_get", (0, -1, -2), (-1, -2)),
    ("list set", (FULL_LIST,), "set", "set", (0, -1, -2), (-1, -2)),
    ("list append", (FULL_LIST,), "append", "append", (0, -1), (-1,)),
    ("list insert", (FULL_LIST,), "insert", "insert", (0, -1, -2), (-1, -2)),
    ("list remove", (FULL_LIST,), "remove", "remove", (1, 0, -1), (-1,)),
    ("list contains", (FULL_LIST,), "contains", "contains", (1, 0, -1), (-1,)),
    ("list index", (FULL_LIST,), "index", "index", (None, -1, -2), (-2,)),
    ("sequence get", SEQUENCES, "get", "seq_get", (0, -1, -2), (-1, -2)),
    ("sequence contains", (FULL_SEQ,), "contains", "contains", (1, 0, -1), (-1,)),
    ("sequence index", (FULL_SEQ,), "index", "index", (None, -1, -2), (-2,)),
)
INDEXED_FORMS = ("list_get", "set", "insert", "seq_get")  # -2: an IndexError, -1: any other error
CHANGING_FORMS = ("set", "append", "insert")
SEARCHING_FORMS = ("remove", "contains", "index")
# Errors the slots report besides the usual refusals, by their text: a null
# container or value, a list operation given something else than a list, a list
# item taken out of its place while it is converted.
GENERIC_ERRORS = {SystemError: ("null object reference", "bad argument to internal function"),
                  RuntimeError: ("list changed during item conversion",)}
# Element types whose handles are given to the slots that take a handle.
HANDLE_ELEMENTS = ("ImapFolderInfo", "ImapMessageInfo", "MailQuery", "MailMessage")
# Flags of a container: the list itself holds the items (the list slots change it
# in place), every item handed out is one of the items made for it, the
# sequence searches can be replayed on it.
LISTED, KNOWN, SCANNABLE, HOSTILE = "listed", "known", "scannable", "hostile"


class Wrong(Exception):
    """A slot's answer outside its contract: (what is wrong, the details)."""

    def __str__(self):
        return self.args[1]


class Pending(Exception):
    """The error pending when a slot is given a null container or value."""


class HostileKey(KeyError):
    """Raised by the hostile lists: an error that is not a ValueError (which
    the list searches take for "not found")."""


class Unknowable(Exception):
    """A replayed search reached a comparison with a managed element."""


class Incomparable(object):
    """Stands for a managed element in a replayed search (whose comparisons, and
    whose repr in the "not in list" message, ask the managed side)."""

    def __eq__(self, other):
        raise Unknowable()

    def __repr__(self):
        raise Unknowable()

    __hash__ = None


INCOMPARABLE = Incomparable()
OWN, CLEAR = Described(), Described()  # answers of a HostileList
END = Described()  # the end of a callable iterator


class Marker(Described):
    """A new object whose reference count is followed to the end of the input."""


class Claiming(Described):
    """An object whose __class__ claims another class (isinstance believes it)."""

    def __init__(self, claimed):
        self.claimed = claimed

    @property
    def __class__(self):
        return self.claimed


class OddGuid(uuid.UUID):
    """A UUID whose bytes_le is `odd` (raised when it is an exception class)."""

    def __init__(self, odd):
        uuid.UUID.__init__(self, int=7)
        object.__setattr__(self, "odd", odd)

    @property
    def bytes_le(self):
        if isinstance(self.odd, type):
            raise self.odd("bytes_le")
        return self.odd


class HostileList(list):
    """A list whose own index and remove (which the list searches call by name)
    give `answer`: raised when it is an exception class, returned otherwise;
    OWN answers as list does, CLEAR empties the list first. Its other methods
    refuse: the list slots work on the list's storage, and the sequence slots
    meet the refusing length and items."""

    def __init__(self, answer):
        list.__init__(self)
        self.answer = answer

    def search(self, value, method):
        answer = self.answer
        if answer is CLEAR:
            list.__delitem__(self, slice(None))
            answer = OWN
        if answer is OWN:
            return method(self, value)
        if isinstance(answer, type):
            raise answer("override")
        return answer

    def index(self, value):
        return self.search(value, list.index)

    def remove(self, value):
        return self.search(value, list.remove)

    def refuse(self, *args):
        raise HostileKey("list method called")

    __len__ = __getitem__ = __iter__ = __contains__ = append = insert = refuse


HOSTILE_ANSWERS = [("own", lambda: OWN)] * 4 + [
    ("clear", lambda: CLEAR), ("Hostile", lambda: Hostile), ("HostileKey", lambda: HostileKey),
    ("IndexError", lambda: IndexError), ("IndexOf(2)", lambda: IndexOf(2)), ("BadIndex", BadIndex),
    ("WrongIndex", WrongIndex)] + labelled([0, 3, INT32_MAX, 2 ** 31, -1, -2, 2 ** 100, "x", None, True])


class Cutting(Described):
    """An item whose comparison cuts its list down to the first item."""

    def __init__(self, storage):
        self.storage = storage

    def __eq__(self, other):
        list.__delitem__(self.storage, slice(1, None))
        return False

    __hash__ = object.__hash__


class Growing(Described):
    """An item whose comparison adds a new Marker to its list."""

    def __init__(self, case):
        self.case = case

    def __eq__(self, other):
        list.append(self.case.storage, self.case.fresh(Marker()))
        return False

    __hash__ = object.__hash__


class Draining(Described):
    """A sequence whose every item read takes its first item away."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        item = self.items[i]
        del self.items[0]
        return item


class FreshSeq(Described):
    """A sequence of `size` items made on demand (the converter accepts them)."""

    def __init__(self, case, size):
        self.case = case
        self.size = size

    def __len__(self):
        return self.size

    def __getitem__(self, i):
        if not 0 <= i < self.size:
            raise IndexError("FreshSeq index out of range")
        return self.case.callbacks.fresh_valid(self.case)


def raising_after(items, exc):
    for item in items:
        yield item
    raise exc("generator")


def fresh_items(case, size):
    for _ in range(size):
        yield case.callbacks.fresh_valid(case)


def refcounts(objects):
    return [sys.getrefcount(x) for x in objects]


KEPT_COUNT = refcounts([Marker()])[0]  # an object only a list holds
# Values of which the converters make new objects the tests follow.
FRESH_VALUES = {"Int32": lambda: int("70000"), "String": lambda: "".join(["ab", "c"]),
                "Guid": lambda: uuid.UUID(int=12345), "Stream": io.BytesIO, "Object": lambda: [1],
                "byte[]": lambda: bytearray(b"abc")}

CONTAINERS = {
    # (label, container made of the list of items and the case, flags); None: the list itself
    "step": [("iter(list)", lambda s, c: iter(s), (KNOWN,))] * 5 + [
        ("iter(tuple)", lambda s, c: iter(tuple(s)), (KNOWN,)),
        ("generator", lambda s, c: (v for v in s), (KNOWN,)),
        ("generator raising Hostile", lambda s, c: raising_after(s, Hostile), (KNOWN,)),
        ("generator raising HostileKey", lambda s, c: raising_after(s, HostileKey), (KNOWN,)),
        ("iterator emptying its list", lambda s, c: iter(lambda: s.pop(0) if s else END, END), (KNOWN,)),
        ("iter(LyingSeq(n+2))", lambda s, c: iter(LyingSeq(len(s) + 2, s)), (KNOWN,)),
        ("generator of new items", lambda s, c: fresh_items(c, len(s) or 2), (KNOWN,)),
        ("list", lambda s, c: s, ()), ("BadIter", lambda s, c: BadIter(), ()), ("BadNext", lambda s, c: BadNext(), ()),
        ("None", lambda s, c: None, ()), ("5", lambda s, c: 5, ()), ("null", lambda s, c: probe.null, ()),
    ],
    "list": [
        ("list", None, (LISTED, KNOWN))] * 8 + [("HostileList", None, (LISTED, KNOWN, HOSTILE))] * 3 + [
        ("tuple", lambda s, c: tuple(s), ()), ("LyingSeq(n+1)", lambda s, c: LyingSeq(len(s) + 1, s), ()),
        ("dict", lambda s, c: dict(enumerate(s)), ()), ("'abc'", lambda s, c: "abc", ()),
        ("None", lambda s, c: None, ()), ("5", lambda s, c: 5, ()), ("null", lambda s, c: probe.null, ()),
    ],
    "sequence": [("tuple", lambda s, c: tuple(s), (KNOWN, SCANNABLE))] * 6 + [
        ("list", None, (LISTED, KNOWN, SCANNABLE))] * 3 + [("HostileList", None, (LISTED, KNOWN, SCANNABLE, HOSTILE)),
        ("LyingSeq(n+2)", lambda s, c: LyingSeq(len(s) + 2, s), (KNOWN, SCANNABLE)),
        ("LyingSeq(0)", lambda s, c: LyingSeq(0, s), (KNOWN, SCANNABLE)),
        ("LyingSeq(-1)", lambda s, c: LyingSeq(-1, s), (KNOWN, SCANNABLE)),
        ("LyingSeq(2**64)", lambda s, c: LyingSeq(2 ** 64, s), (KNOWN, SCANNABLE)),
        ("LyingSeq('3')", lambda s, c: LyingSeq("3", s), (KNOWN, SCANNABLE)),
        ("RaisingSeq(at 1)", lambda s, c: RaisingSeq(s, 1), (KNOWN, SCANNABLE)),
        ("Draining", lambda s, c: Draining(s), (KNOWN,)),
        ("FreshSeq", lambda s, c: FreshSeq(c, len(s) or 2), (KNOWN,)),
        ("HugeLen", lambda s, c: HugeLen(), (SCANNABLE,)), ("BadLen", lambda s, c: BadLen(), (SCANNABLE,)),
        ("range(3)", lambda s, c: range(3), ()), ("'abc'", lambda s, c: "abc", ()), ("b'ab'", lambda s, c: b"ab", ()),
        ("dict", lambda s, c: dict(enumerate(s)), ()), ("generator", lambda s, c: (v for v in s), ()),
        ("None", lambda s, c: None, ()), ("5", lambda s, c: 5, ()), ("null", lambda s, c: probe.null, ()),
    ],
}


def search_code(form, answer):
    """The code of a list search whose call of the list's own method answers as
    `answer()` does."""
    try:
        result = answer()
    except Unknowable:
        raise
    except ValueError:
        return -1 if form == "index" else 0
    except Exception:
        return -2 if form == "index" else -1
    if form != "index":
        return 1
    try:
        position = operator.index(result)
    except Exception:
        return -2
    return position if 0 <= position <= INT32_MAX else -2


def scan_code(form, seq, value):
    """The code of a sequence search: contains reads the length before every
    position, index once before the scan."""
    try:
        size = len(seq)
        i = 0
        while i < size:
            item = seq[i]
            if item is value or item == value:
                return 1 if form == "contains" else i
            i += 1
            if form == "contains":
                size = len(seq)
        return 0 if form == "contains" else -1
    except Unknowable:
        raise
    except Exception:
        return -1 if form == "contains" else -2


def managed(x):
    """True for a wrapper or an imitation of one (their comparisons ask the managed side)."""
    t = type(x)
    return hasattr(t, "_tarvex_clr_host") or (t.__module__.startswith("tarvex.") and not issubclass(t, enum.Enum))


def record_problem(kind, item, rec, wrappers):
    """What is wrong with the element record a reader made of `item`, if anything."""
    if kind in ("handle", "interface"):
        if item is None:
            expected = 0 if kind == "handle" else (0, 0)
        elif id(item) in wrappers:
            expected = handle_of(item)
            rec = rec if kind == "handle" else rec[1]
        else:
            return None
    elif kind == "string" and (item is None or issubclass(type(item), str)):  # not a claimed __class__
        expected = (-1, None, False) if item is None else (len(item), str(item), True)
    elif kind == "int32" and type(item) is int:
        expected = item
    elif kind == "guid" and type(item) is uuid.UUID:
        expected = item.bytes_le
    elif kind == "bytes" and type(item) in (bytes, bytearray):
        expected = (1, len(item), bytes(item))
    else:
        return None
    return None if rec == expected else "record %r, not %r" % (rec, expected)


class GenericCase(object):
    """One call of a slot of the record: the container, the items made for it,
    the index and the element given, and what the test follows to its release
    (new objects, the handles given, the live handle count before)."""

    def __init__(self, callbacks, row, slot, flags, pending):
        self.callbacks = callbacks
        self.entry, self.layout, self.element, self.record_kind = row
        self.label, _, name, self.form, self.codes, self.failing = slot
        sub = LIST_SLOT if self.layout in LISTS else SEQ_SLOT
        self.slot = 0 if self.layout == STEP else sub[name]
        self.flags = flags
        self.pending = pending
        self.kind = ("object" if self.element == "Object" else "handle") if self.takes_value() else self.record_kind
        self.live = callbacks.live
        self.keep, self.handles, self.wrappers = [], [], set()
        self.changing = False
        self.frees = 0
        self.storage = self.items = self.container = self.index = self.value = None

    def takes_value(self):
        return self.form in CHANGING_FORMS + SEARCHING_FORMS

    def fresh(self, obj):
        self.keep.append(obj)
        return obj

    def handle(self, element):
        h = self.callbacks.new_handle(element)
        if h:
            self.handles.append(h)
        return h or 0

    def wrapper(self, element):
        w = self.callbacks.wrapper(element)
        if w is None:
            return self.fresh(Marker())
        self.wrappers.add(id(w))
        return self.fresh(w)

    def twin_at(self, element, k):
        """A new handle of the object of item k, which becomes a wrapper of that object."""
        h = self.handle(element)
        t = self.callbacks.twin(element, h)
        if t is not None:
            self.wrappers.add(id(t))
            self.fresh(t)
            self.items[k] = t
            list.__setitem__(self.storage, k, t)
        return h

    def drop(self):
        """Lets go of the container and the items (cycles through the list are cut)."""
        for held in (self.storage, self.items):
            if isinstance(held, list):
                list.__delitem__(held, slice(None))
        self.storage = self.items = self.container = self.value = None


class GenericCallbacks(object):
    """The callback record as a fuzz target: draws a slot's container, items,
    index and element, calls the slot and checks its answer."""

    def __init__(self, ref):
        self.ref = ref
        self.record = ref.callback("SetPyGenericCallbacks")
        self.static = ref.callback("SetPyStaticCallbacks")
        self.pool = []
        self.live = 0
        day = calendar_day()
        wrong = [("FakeWrapper", FakeWrapper), ("FakeInterfaceWrapper", FakeInterfaceWrapper),
                 ("object()", object), ("5", lambda: 5)]
        values = {
            "CalendarDay": labelled([day.MONDAY, day.NONE, day.MONDAY | day.TUESDAY, day(2 ** 31 - 1), day(2 ** 31),
                                     day(2 ** 40), 1, Color.RED, None]) + [
                ("Claiming(CalendarDay)", lambda: Claiming(day))],
            "Int32": labelled([0, -1, INT32_MAX, -2 ** 31, 2 ** 31, -2 ** 31 - 1, True, Color.RED, Color.HUGE,
                               MyInt(7), 1.5, "5", None]),
            "String": labelled(["", "a@x", "\ud800", "x\udfff", "\U0001F600\U00010348", "a\x00b", "caf\xe9",
                                "\u4e2d", MyStr("sub"), b"ab", None, 5]),
            "Guid": labelled([uuid.UUID(int=0), uuid.UUID(int=2 ** 128 - 1), str(uuid.UUID(int=5)),
                              uuid.UUID(int=5).bytes_le, None]) + [
                ("OddGuid(%s)" % label, lambda odd=odd: OddGuid(odd)) for label, odd in (
                    ("b'abc'", b"abc"), ("100 bytes", b"y" * 100), ("str", "x" * 16), ("bytearray", bytearray(16)),
                    ("Hostile", Hostile))] + [("Claiming(UUID)", lambda: Claiming(uuid.UUID))],
            "Stream": [("BytesIO", io.BytesIO), ("closed BytesIO", closed_stream), ("Claiming(BytesIO)",
                                                                                  lambda: Claiming(io.BytesIO)),
                       ("BytesAsStream", pyquell.BytesAsStream), ("StringIO", io.StringIO), ("BadStream", BadStream),
                       ("None", lambda: None)],
            "byte[]": labelled([b"", b"\x00\xff", "abc", None, 5]) + [
                ("bytearray", lambda: bytearray(b"abc")), ("memoryview", lambda: memoryview(bytearray(b"0123"))),
                ("strided memoryview", lambda: memoryview(b"0123456789")[::3]),
                ("released memoryview", released_view), ("BadBuffer", lambda: BadBuffer(b"xyz")),
                ("array('i')", lambda: array.array("i", [1, 2])),
                ("2-D memoryview", lambda: memoryview(bytearray(12)).cast("B", (3, 4)))],
            "Object": [],
        }
        self.own = {}
        for element, recipes in values.items():
            self.own[element] = [(label, (lambda c, f=f: f()), False) for label, f in recipes + wrong[:1]]
            self.own[element] += [("new %s" % element, lambda c: self.fresh_valid(c), False)] * 4
        for element in CLASSES:
            others = [e for e in sorted(CLASSES) if e != element][:3] + ["MailMessage"]
            self.own[element] = [("%s wrapper" % element, lambda c, e=element: c.wrapper(e), False)] * 12 + [
                ("%s wrapper" % other, lambda c, e=other: c.wrapper(e), False) for other in others] + [
                ("None", lambda c: None, False)] * 2 + [(label, (lambda c, f=f: f()), False) for label, f in wrong] + [
                ("Claiming(%s)" % element, lambda c, e=element: Claiming(python_class(e)), False)]
        self.hostile = [("Marker", lambda c: c.fresh(Marker()), False), ("BadEq", lambda c: BadEq(), False),
                        ("Cutting", lambda c: Cutting(c.storage), True), ("Growing", lambda c: Growing(c), True),
                        ("ChangingClass emptying", lambda c: ChangingClass(c.storage), True),
                        ("ChangingClass adding", lambda c: ChangingClass(c.storage, 1), True)]
        self.warm_up()

    def warm_up(self):
        """First uses that make what lives on (type names, bound tables)."""
        for element in sorted(CLASSES):
            self.wrapper(element)
        for entry, layout, element, kind in ENTRIES:
            if layout == FULL_LIST and element != "Object":
                probe.generic_entry(self.record, entry, LIST_SLOT["append"], "append", "handle", [],
                                    self.new_handle(element))
                target = self.new_handle(element)
                twin = self.twin(element, target)
                probe.generic_entry(self.record, entry, LIST_SLOT["contains"], "contains", "handle", [twin], target)
        gc.collect()

    # ---- managed objects, without a managed call that a scripted raise could take ----
    def new_handle(self, element):
        namespace = CLASSES[element][1]
        return self.ref.lib.tarvex_ref_new_object(("%s.%s" % (namespace, element)).encode())

    def wrapper(self, element):
        """A new wrapper of a new object (None when none is made)."""
        handle = self.new_handle(element)
        if not handle:
            return None
        obj, _, error = probe.static_entry(self.static, 1, 0, handle, TYPE_KEYS[element])
        return obj if error is None and type(obj) is python_class(element) else None

    def twin(self, element, handle):
        """A new wrapper holding a new handle of the object of `handle` (None
        when a scripted result or raise of an earlier input takes the calls)."""
        try:
            self.ref.script("getsa_ApparentlyTo", "handle", handle)
            return python_class(element)._cast_to(email.HeaderType.apparently_to).value
        except Exception:
            return None

    def fresh_valid(self, case):
        """A new item that the case's element converter accepts."""
        if case.element in CLASSES:
            return case.wrapper(case.element)
        return case.fresh(FRESH_VALUES.get(case.element, Marker)())

    # ---- drawing ----
    def mark(self):
        self.live = self.ref.counter("live")

    def item(self, rng, element):
        r = rng.random()
        if r < (0.3 if element == "Object" else 0.7):  # any value is an Object element
            return rng.choice(self.own[element])
        if r < 0.88:
            label, f = rng.choice(self.pool)
            return label, (lambda c: f()), False
        return rng.choice(self.hostile)

    def element_value(self, rng, element, count):
        """(label, make(case)) of the element given to a changing or searching slot."""
        r = rng.random()
        if element == "Object":
            if r < 0.3 and count:
                k = rng.randrange(count)
                return "item %d" % k, lambda c: c.items[k]
            if r < 0.45:
                return "new Marker", lambda c: c.fresh(Marker())
            if r < 0.5:
                return "null", lambda c: probe.null
            label, f = rng.choice(self.pool)
            return label, lambda c: f()
        if r < 0.3 and count:
            k = rng.randrange(count)
            return "handle of item %d" % k, lambda c: c.twin_at(element, k)
        if r < 0.4:
            return "null handle", lambda c: 0
        other = rng.choice(HANDLE_ELEMENTS) if r < 0.55 else element
        return "new %s handle" % other, lambda c: c.handle(other)

    def draw(self, rng, slot, row):
        """The (label, factory) pick of one call of `slot` of entry `row`."""
        entry, layout, element, kind = row
        family = "step" if layout == STEP else "list" if layout in LISTS else "sequence"
        label, make, flags = rng.choice(CONTAINERS[family])
        new_list = list
        if HOSTILE in flags:
            answer_label, answer = rng.choice(HOSTILE_ANSWERS)
            label = "HostileList(%s)" % answer_label
            new_list = lambda: HostileList(answer())  # noqa: E731
        recipes = [self.item(rng, element) for _ in range(rng.choice((0, 1, 1, 2, 2, 3, 4, 6)))]
        parts = ["entry %d %s: %s[%s]" % (entry, element, label, ", ".join(r[0] for r in recipes))]
        index = None
        if slot[3] in INDEXED_FORMS:
            r = rng.random()
            if r < 0.5 and recipes:  # a place of an item (or the end, for insert)
                index = labelled([rng.randrange(len(recipes) + (slot[3] == "insert"))])[0]
            else:
                index = rng.choice(GENERIC_SMALL_INDEXES if r < 0.9 else GENERIC_EDGE_INDEXES)
            parts.append("at " + index[0])
        value = None
        if slot[3] in CHANGING_FORMS + SEARCHING_FORMS:
            value = self.element_value(rng, element, len(recipes))
            parts.append("with " + value[0])
        nulled = label == "null" or (value is not None and value[0] == "null")
        pending = nulled and rng.random() < 0.3
        if pending:
            parts.append("with Pending pending")

        def factory():
            case = GenericCase(self, row, slot, flags, pending)
            case.storage = new_list()
            case.items = [f(case) for _, f, _ in recipes]
            case.changing = any(changing for _, _, changing in recipes)
            list.extend(case.storage, case.items)
            if value is not None:
                case.value = value[1](case)
            case.container = case.storage if make is None else make(case.storage, case)
            if index is not None:
                case.index = index[1]()
            case.frees = self.ref.counter("FreeInstance")
            return case
        return "; ".join(parts), factory

    # ---- the call and its checks ----
    def run(self, case):
        """Calls the slot; raises Wrong for an answer outside its contract, and
        passes on the error the slot reported unless the slots document it."""
        args = [case.container] + ([case.index] if case.index is not None else []) + (
            [case.value] if case.takes_value() else [])
        before = list.__getitem__(case.container, slice(None)) if LISTED in case.flags else None
        expected = self.expected(case, before)
        pending = Pending("pending") if case.pending else None
        if pending is not None:
            result = probe.generic_entry_pending(pending, self.record, case.entry, case.slot, case.form, case.kind,
                                                 *args)
        else:
            result = probe.generic_entry(self.record, case.entry, case.slot, case.form, case.kind, *args)
        del args
        code, out, error = result
        del result
        problems = self.judge(case, code, out, error, pending, before, expected)
        del out, before, expected
        if error is not None:  # its frames (and an AttributeError's object) would keep the items alive
            error.__traceback__ = error.__context__ = error.__cause__ = None
            if isinstance(error, AttributeError) and getattr(error, "obj", None) is not None:
                error.obj = None
        problems += self.released(case)
        if problems:
            raise Wrong(problems[0][0], "code %d, error %r: %s" % (code, error, problems[0][1]))
        if error is not None and pending is None:
            texts = GENERIC_ERRORS.get(type(error), ())
            if not any(t in str(error) for t in texts):
                raise error

    def expected(self, case, before):
        """(code, list contents after) as far as the call can be replayed, else None."""
        if case.pending or case.value is probe.null:
            return None
        if case.form in CHANGING_FORMS and before is not None:
            n, i, after = len(before), case.index, list(before)
            if case.form == "set":
                code = 0 if 0 <= i < n else -2
            else:  # an insert takes any index, as list.insert does
                code = 0
            if code == 0:
                if case.form == "set":
                    after[i] = INCOMPARABLE
                elif case.form == "append":
                    after.append(INCOMPARABLE)
                else:
                    after.insert(i, INCOMPARABLE)
            return code, after
        if case.form not in SEARCHING_FORMS or case.changing:
            return None
        value = case.value if case.kind == "object" else INCOMPARABLE
        # A wrapper compared with a wrapper, an imitation or None asks the managed
        # side (whose answer a scripted raise may take).
        if managed(value) or (value is None and any(managed(x) for x in case.items)):
            return None
        try:
            if case.layout in SEQUENCES:
                return (scan_code(case.form, case.container, value), None) if SCANNABLE in case.flags else None
            if before is None:
                return None
            clone = HostileList(case.container.answer) if HOSTILE in case.flags else []
            list.extend(clone, before)
            method = list.remove if case.form == "remove" else list.index
            if HOSTILE in case.flags:
                method = HostileList.remove if case.form == "remove" else HostileList.index
            return search_code(case.form, lambda: method(clone, value)), list.__getitem__(clone, slice(None))
        except Unknowable:
            return None

    def judge(self, case, code, out, error, pending, before, expected):
        """(what is wrong, details) for each part of the answer outside the contract."""
        problems = []
        if code not in case.codes and not (None in case.codes and code >= 0):
            problems.append(("code outside the slot's codes", "not one of %s" % (case.codes,)))
        failed = code in case.failing
        if failed and error is None:
            problems.append(("error code without an error", ""))
        if not failed and error is not None:
            problems.append(("error pending after a code that is no error", ""))
        if pending is not None and error is not None and type(error) is not Pending:
            problems.append(("pending error replaced", ""))
        if error is not None and ("already been freed" in str(error) or "does not refer to a managed" in str(error)):
            problems.append(("a handle used after its release", ""))
        if (failed and error is not None and pending is None and case.form in INDEXED_FORMS
                and (code == -2) != isinstance(error, IndexError)):
            problems.append(("-2 is an IndexError, -1 any other error", ""))
        if case.form in ("next", "seq_get", "list_get"):
            problems += self.judge_reader(case, code, out, before)
        if expected is not None:
            expected_code, expected_after = expected
            if code != expected_code:
                problems.append(("code differs from the replayed call", "expected %d" % expected_code))
            elif expected_after is not None:
                after = list.__getitem__(case.container, slice(None))
                if not self.same_list(case, after, expected_after):
                    problems.append(("list differs from the replayed call",
                                     "%d items, expected %d" % (len(after), len(expected_after))))
        return problems

    def judge_reader(self, case, code, out, before):
        if case.form == "list_get":
            rec = out
            if code == 0 and before is None:
                return [("a list read from something else than a list", "")]
            item = before[case.index] if code == 0 and 0 <= case.index < len(before) else INCOMPARABLE
        else:
            item, rec = out
            if code != 0:
                if item is not probe.untouched:
                    return [("an item handed out with a code that is no item", "")]
                return []
            if item is probe.untouched or item is probe.written:
                return [("code 0 without an item", "")]
            if KNOWN in case.flags and not any(item is x for x in case.items + case.keep):
                return [("an item handed out that the container does not hold", type(item).__name__)]
        if code != 0 or item is INCOMPARABLE:
            return []
        why = record_problem(case.record_kind, item, rec, case.wrappers)
        return [("record does not match the item", why)] if why else []

    @staticmethod
    def same_list(case, after, expected):
        if len(after) != len(expected):
            return False
        for got, want in zip(after, expected):
            if want is not INCOMPARABLE:
                if got is not want:
                    return False
            elif case.kind == "object":
                if got is not case.value:
                    return False
            elif case.value == 0:
                if got is not None:
                    return False
            elif type(got) is not python_class(case.element) or handle_of(got) != case.value:
                return False
        return True

    def released(self, case):
        """What the call kept or released twice, once the test has let go of
        everything: the new objects, then (once they are gone) the handles."""
        case.drop()
        problems = []
        for check in (self.kept_objects, self.kept_handles):
            found = check(case)
            if found:
                gc.collect()  # the hostile items make cycles
                found = check(case)
            problems += found
            del case.keep[:]
        return problems

    @staticmethod
    def kept_objects(case):
        counts = refcounts(case.keep)
        wrong = ["%s %+d" % (type(x).__name__, n - KEPT_COUNT) for x, n in zip(case.keep, counts) if n != KEPT_COUNT]
        return [("reference counts changed", ", ".join(wrong))] if wrong else []

    def kept_handles(self, case):
        out = []
        live = [h for h in case.handles if self.ref.lib.tarvex_ref_is_live(h)]
        if live:
            out.append(("a handle given to the slot is alive", "%d of %d" % (len(live), len(case.handles))))
        elif self.ref.counter("live") != case.live:
            out.append(("live handles changed", "%d -> %d" % (case.live, self.ref.counter("live"))))
        # Each handle given to the slot and each handle of a wrapper made for the
        # input is released once (a release of a released handle is counted too).
        frees = self.ref.counter("FreeInstance") - case.frees
        if frees != len(case.handles) + len(case.wrappers):
            out.append(("handles released %s" % ("twice" if frees > len(case.handles) + len(case.wrappers)
                                                  else "too few times"),
                        "%d releases of %d handles" % (frees, len(case.handles) + len(case.wrappers))))
        return out


class GenericDraw(object):
    """The draw of the calls of one slot (the Draw protocol of the loop)."""

    # RecursionError: Python's own, comparing two lists that hold themselves
    extra = (IndexError, AttributeError, HostileKey, RecursionError)

    def __init__(self, callbacks, slot):
        self.callbacks = callbacks
        self.slot = slot
        self.rows = [row for row in ENTRIES if row[1] in slot[1]]

    def prepare(self, rng):
        self.callbacks.mark()

    def choose(self, rng):
        return [self.callbacks.draw(rng, self.slot, rng.choice(self.rows))]


def generic_targets(callbacks):
    """Targets of the callback record, one per slot: (label, call, 0, keywords, draw)."""
    return [("generic " + slot[0], callbacks.run, 0, (), GenericDraw(callbacks, slot)) for slot in GENERIC_SLOTS]


# Results the managed side is scripted to give instead (what, value, text).
SCRIPTED_RESULTS = (
    [("int", v, None) for v in (0, 1, 2, -1, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, 2 ** 62, -2 ** 63, 2 ** 63 - 1,
                                3 << 62, 3155378975999999999, 3155378976000000000)]
    + [("type", 0, t) for t in ("Tarvex.Email.MailMessage", "Tarvex.Email.MailAddress", "Tarvex.Email.IMessage",
                                "Tarvex.Email.MailPriority", "Tarvex.Email.HtmlSaveOptions", "Tarvex.Email.Mime.ContentType",
                                "System.Object", "System.RuntimeType", "No.Such.Type", "")]
    + [("kind", k, None) for k in (0, 1, 2, 3, 4, -1, 99)]
    + [("string", 0, t) for t in (None, "", "\U0001F600", "x" * 300)]
    + [("assignable", v, None) for v in (0, 1)])


# A SystemError that reports a managed answer outside the protocol (a failing
# code without an error, no element) is the documented refusal while scripted
# results are queued. CPython's own "NULL without an exception" SystemError
# comes from len() and bool() of a collection whose length answer is negative
# (reported: the length slot passes it on without an error set).
SCRIPTED_FAILURE = re.compile(r"(failed \(-?\d+\)|reported -?\d+) without an error|delivered no element"
                              r"|reported an item but stored none"
                              r"|returned NULL without setting an (error|exception)|error return without exception set")


def bounded_length(script):
    """A scripted length answer (taken as int32) of at most 2**16: a larger one
    makes x[:], x.copy(), x + y and x * n build a list of that many places
    before the first element is read (about 10 s for 2**31-1, reported)."""
    entry, what, value, text = script
    if entry == "SqLength" and what == "int" and (value + 2 ** 31) % 2 ** 32 - 2 ** 31 > SCRIPTED_LENGTH_LIMIT:
        return entry, what, SCRIPTED_LENGTH_LIMIT, text
    return script


def put_back(cls, name, value):
    """Sets a static attribute to value again; a scripted raise left for its setter or its
    getter is taken and the set made once more."""
    for _ in range(3):
        try:
            getattr(cls, "set_" + name)(value)
            if getattr(cls, name) == value:
                return
        except Exception:
            continue
    raise AssertionError("%s.%s could not be put back" % (cls.__name__, name))


def env_int(name, default):
    text = os.environ.get(name, "")
    return int(text) if text.strip() else default
