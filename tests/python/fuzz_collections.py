"""The fuzz run's draws over the list and collection protocol of every managed collection kind (test_fuzz)."""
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


# ---- the list and collection protocol ------------------------------------------------------------

STRING_LIST = "System.Collections.Generic.List`1[CBE911FC]"
OBJECT_LIST = "System.Collections.Generic.List`1[F372CE9B]"
DATETIME_LIST = "System.Collections.Generic.List`1[9F8DCB2C]"
ARRAY_LIST = b"System.Collections.ArrayList"
TICKS_PER_DAY = 864000000000
# A collection whose element text on the reference side grows past this many
# characters (or that has none) is filled again before the next input, so that
# no collection grows without bound and every operation stays cheap.
STORAGE_TEXT_LIMIT = 400
# When the reference side holds this many more managed objects than just
# after the fixtures were made, they are made again before the next input:
# some calls grow a fixture's object graph (adding a message to its own
# attachments doubles it every time), which a long run would take to
# gigabytes.
FIXTURE_OBJECT_LIMIT = 5000
# x * n and x *= n with a count that could make more elements than this (but
# not so many that the request is refused at once) empty x first.
PRODUCT_LIMIT = 4096
# The largest length answer a script gives (see bounded_length).
SCRIPTED_LENGTH_LIMIT = 2 ** 16
# While results are scripted, a length answer of up to SCRIPTED_LENGTH_LIMIT
# may be pending whatever the storage holds, so a repetition count is capped
# to keep the list such an answer sizes within this many places (32 MB of
# pointers): a count of 2**31 on a length of 1 is a 16 GB list.
SCRIPTED_PLACES_LIMIT = 2 ** 22
SCRIPTED_COUNT_LIMIT = SCRIPTED_PLACES_LIMIT // SCRIPTED_LENGTH_LIMIT


class IndexOf(Described):
    """An index object answering `value`."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def empty(target):
    """Empties a Python list or a managed collection through its own members."""
    if hasattr(target, "clear"):
        target.clear()
    else:
        del target[:]


class Emptying(Described):
    """An index whose reading empties a collection (Python code run in the
    middle of an operation on that collection), then answers 0."""

    def __init__(self, target):
        self.target = target

    def __index__(self):
        empty(self.target)
        return 0


# The Python lists that a ChangingTz changes, by key; emptied after every input.
# (A datetime is not tracked by gc, so a list -> datetime -> tzinfo -> list
# cycle would never be collected.)
CHANGING = {}


class ChangingTz(datetime.tzinfo):
    """A time zone whose utcoffset (run while a DateTime element is converted)
    empties its target, or appends plain datetimes to it `grow` times in all.
    The target: a managed collection, or the key of a list in CHANGING."""

    def __init__(self, target, grow=0):
        self.target = target
        self.grow = grow

    def utcoffset(self, dt):
        target = CHANGING.get(self.target) if isinstance(self.target, int) else self.target
        if target is None:
            return None
        if not self.grow:
            empty(target)
        else:
            self.grow -= 1
            target.append(datetime.datetime(1999, 12, 31))
        return None

    def dst(self, dt):
        return None


class ChangingClass(Described):
    """An object whose __class__ (read by the Object element converter's
    isinstance tests) empties its target, or appends to it `grow` times."""

    def __init__(self, target, grow=0):
        self.target = target
        self.grow = grow

    @property
    def __class__(self):
        if not self.grow:
            empty(self.target)
        else:
            self.grow -= 1
            self.target.append("grown")
        return type(self)


class LyingSeq(Described):
    """A sequence whose __len__ answers `claim` while it holds `items`."""

    def __init__(self, claim, items):
        self.claim = claim
        self.items = items

    def __len__(self):
        return self.claim

    def __getitem__(self, i):
        return self.items[i]  # IndexError "list index out of range" past the end


class RaisingSeq(Described):
    """A sized sequence whose __getitem__ raises at position `at`."""

    def __init__(self, items, at):
        self.items = items
        self.at = at

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if i == self.at:
            raise Hostile("__getitem__ %d" % i)
        return self.items[i]


def labelled(values):
    return [(repr(v), (lambda v=v: v)) for v in values]


# Keys: mostly small ones that reach the managed side, else values at and
# around the int32 and Py_ssize_t limits and hostile ones.
SMALL_KEYS = labelled([0, 1, -1, 2, -2, 3, -4, 5, -6, 9, -10, True, False]) + [
    ("MyInt(1)", lambda: MyInt(1)), ("Color.RED", lambda: Color.RED)]
EDGE_KEYS = labelled([2 ** 31 - 1, 2 ** 31, -2 ** 31, -2 ** 31 - 1, 2 ** 32, sys.maxsize, sys.maxsize + 1,
                      -sys.maxsize - 1, -sys.maxsize - 2, 2 ** 100, -2 ** 100])
HOSTILE_KEYS = [("BadIndex", BadIndex), ("WrongIndex", WrongIndex), ("IndexOf(2**31)", lambda: IndexOf(2 ** 31)),
                ("IndexOf(-2**31-1)", lambda: IndexOf(-2 ** 31 - 1)), ("IndexOf(2**70)", lambda: IndexOf(2 ** 70)),
                ("IndexOf(-1)", lambda: IndexOf(-1)), ("'0'", lambda: "0"), ("1.5", lambda: 1.5),
                ("None", lambda: None), ("(1,)", lambda: (1,)), ("Ellipsis", lambda: Ellipsis)]
# Slice parts: plain ones (whose slice length a fitting source can take), then the others.
PLAIN_BOUNDS = labelled([None, 0, 1, -1, 2, -2, 3, -3, 5, -6, 100, -100])
PLAIN_STEPS = labelled([None, 1, -1, 2, -2, 3, -3])
EDGE_BOUNDS = labelled([2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, sys.maxsize, -sys.maxsize - 1, 2 ** 100, -2 ** 100,
                        "a", 1.5]) + [
    ("BadIndex", BadIndex), ("WrongIndex", WrongIndex), ("IndexOf(-2)", lambda: IndexOf(-2))]
EDGE_STEPS = labelled([0, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, sys.maxsize, -sys.maxsize - 1, 2 ** 100, -2 ** 100,
                       "a"]) + [
    ("BadIndex", BadIndex), ("IndexOf(0)", lambda: IndexOf(0)),
    ("IndexOf(-sys.maxsize-1)", lambda: IndexOf(-sys.maxsize - 1))]
PLAIN_PARTS = ([label for label, _ in PLAIN_BOUNDS],) * 2 + ([label for label, _ in PLAIN_STEPS],)
COUNTS = labelled([0, 1, 2, 3, -1, -2 ** 31, 2 ** 31 - 1, 2 ** 31, 2 ** 32 + 2, 2 ** 62, 2 ** 63 - 1, -2 ** 63,
                   2 ** 63, 2 ** 64, True, "3", 1.5, None]) + [
    ("MyInt(2)", lambda: MyInt(2)), ("BadIndex", BadIndex), ("WrongIndex", WrongIndex),
    ("IndexOf(2**31)", lambda: IndexOf(2 ** 31)), ("IndexOf(-5)", lambda: IndexOf(-5))]
SORT_KEYS = labelled([None, None, None, None, len, "r"])
SORT_REVERSE = labelled([True, False, 0, 1, 2 ** 100, "r", None, []]) + [("BadEq", BadEq)]


def shaped(shape, items):
    """`items` as a list, tuple, generator, iterator, set, frozenset or dict (the
    hashing ones fall back to a tuple for an unhashable or hostile element)."""
    if shape == "list":
        return items
    if shape == "tuple":
        return tuple(items)
    if shape == "generator":
        return (v for v in items)
    if shape == "iterator":
        return iter(items)
    try:
        if shape == "set":
            return set(items)
        if shape == "frozenset":
            return frozenset(items)
        return dict((v, i) for i, v in enumerate(items))
    except Exception:  # also a hash of a wrapper that takes a scripted raise
        return tuple(items)


def iterator_of(x):
    """A collection's own iterator; an empty tuple when a scripted raise takes
    its GetEnumerator (arguments are made before the call)."""
    try:
        return iter(x)
    except Exception:
        return ()


SHAPES = ("list", "list", "tuple", "tuple", "generator", "iterator", "set", "frozenset", "dict")


# An element token of the reference side's list text (texts are quoted, with escapes).
TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\S+')


class Storage(object):
    """The reference side's list storage of a collection, through the control
    API: no entry is called, so no scripted raise or result is taken."""

    def __init__(self, ref):
        lib = ref.lib
        # Function objects of our own: other tests declare other argument types.
        self.text = lib["tarvex_ref_list_text"]
        self.text.restype = ctypes.c_int
        self.text.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
        self.replace = lib["tarvex_ref_set_list_items"]
        self.replace.restype = ctypes.c_int
        self.replace.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
        self.add = lib["tarvex_ref_list_append"]
        self.add.restype = ctypes.c_int
        self.add.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong, ctypes.c_char_p, ctypes.c_void_p)

    def text_length(self, x):
        """The length of the element text (-1: no list storage yet)."""
        return self.text(handle_of(x), None, 0)

    def count(self, x):
        """The number of elements (0 without list storage)."""
        n = self.text_length(x)
        if n <= 0:
            return 0
        buf = ctypes.create_string_buffer(n + 1)
        self.text(handle_of(x), buf, n + 1)
        return len(TOKEN.findall(buf.value.decode("utf-8")))

    def size_bound(self, x):
        """At least the number of elements (each token takes a character and a blank)."""
        return max(self.text_length(x) + 1, 0) // 2

    def fill(self, x, items):
        """Replaces the elements by `items`: (kind, value, text, wrapper) each."""
        h = handle_of(x)
        assert self.replace(h, None, 0) == 1
        for kind, value, text, obj in items:
            ref = handle_of(obj) if obj is not None else None
            assert self.add(h, kind.encode(), value, None if text is None else text.encode("utf-8"), ref) == 1


class Collections(object):
    """One collection of every kind the protocol covers, with the element
    values of each and the drawing of the operands of one operation."""

    def __init__(self, ref):
        self.storage = Storage(ref)
        self.pool = []
        self.scripted = False  # managed results may be scripted for the next call
        lib = ref.lib
        self.messages = [email.MailMessage("m%d@x" % i, "to@x") for i in range(3)]
        self.addresses = [email.MailAddress("p%d@x" % i) for i in range(3)]
        touch("a0.bin", "a1.bin")
        self.attachments = [email.Attachment("a%d.bin" % i) for i in range(2)]
        touch("v0.html", "v1.html")  # a view made from a file reads it
        self.views = [email.AlternateView("v%d.html" % i) for i in range(2)]

        def retyped(managed_type, cls):
            carrier = email.MailMessage()
            assert lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()) == 1
            return cls._cast_to(carrier).value

        def adapter(entry):
            handle = lib.tarvex_ref_new_object(ARRAY_LIST)
            result, _, error = probe.static_entry(ref.callback("SetPyStaticCallbacks"), 6, entry, handle)
            assert error is None, error
            return result

        when = datetime.datetime(2024, 5, 6, 7, 8)
        self.appointments = [cal.Appointment("r%d" % i, when, when, None, None) for i in range(2)]
        self.tasks = [cal.Task() for _ in range(2)]
        self.people = [pi.EmailAddress("e%d@x" % i) for i in range(2)]
        self.mapi_recipients = [retyped("Tarvex.Email.Mapi.MapiRecipient", mapi.MapiRecipient) for _ in range(2)]

        owner = email.MailMessage()
        headers = mime.HeaderCollection()
        self.items = {
            "strings": retyped(STRING_LIST, _generic._IListWrapper_CBE911FC),
            "objects": retyped(OBJECT_LIST, _generic._IListWrapper_F372CE9B),
            "dates": retyped(DATETIME_LIST, _generic._IListWrapper_9F8DCB2C),
            "message collection": email.MailMessageCollection(),
            "attachments": owner.attachments,
            "alternate views": owner.alternate_views,
            "to": owner.to,
            # the interface's property: a counted collection without item access
            "IMessage.to": email.IMessage._cast_to(email.MailMessage()).value.to,
            "headers": headers,
            "headers.keys": headers.keys,
            "_IListWrapper": adapter(8),
            "_ArrListWrapper": adapter(9),
            "_ArrayWrapper": adapter(10),
            "_IColWrapper": _interop._IColWrapper._cast_to(adapter(8)).value,
            "AppointmentCollection": cal.AppointmentCollection(),
            "TaskCollection": cal.TaskCollection(),
            "DateCollection": rec.CalendarRecurrence("FREQ=DAILY;COUNT=2").generate_occurrences(),
            "Contact.email_addresses": pi.Contact().email_addresses,
            "MapiMessage.recipients": mapi.MapiMessage().recipients,
        }
        assert type(self.items["IMessage.to"]) is _generic._IColWrapper_2DA0B2FA
        self.names = sorted(self.items)
        string, variant = "string", "variant"
        self.kinds = {"strings": string, "objects": variant, "dates": "datetime", "message collection": "message",
                      "attachments": "attachment", "alternate views": "view", "to": "address",
                      "IMessage.to": "address", "headers": string, "headers.keys": string,
                      "_IListWrapper": variant, "_ArrListWrapper": variant, "_ArrayWrapper": variant,
                      "_IColWrapper": variant, "AppointmentCollection": "appointment", "TaskCollection": "task",
                      "DateCollection": "datetime", "Contact.email_addresses": "person",
                      "MapiMessage.recipients": "recipient"}
        day = datetime.date(2024, 2, 29).toordinal() - 1

        def objects(seq):
            return [("object", 0, None, v) for v in seq]
        self.initial = {
            string: [("text", 0, "a", None), ("text", 0, "b", None), ("null", 0, None, None),
                     ("text", 0, "\U0001F600", None)],
            variant: [("text", 0, "a", None), ("int", 7, None, None), ("null", 0, None, None),
                      ("object", 0, None, self.messages[0]), ("int", 2 ** 40, None, None)],
            "datetime": [("datetime", (day + i) * TICKS_PER_DAY + i, None, None) for i in range(4)],
            "message": objects(self.messages),
            "attachment": objects(self.attachments),
            "view": objects(self.views),
            "address": objects(self.addresses),
            "appointment": objects(self.appointments),
            "task": objects(self.tasks),
            "person": objects(self.people),
            "recipient": objects(self.mapi_recipients),
        }
        wrong = [("5", lambda: 5), ("'text'", lambda: "text"), ("object()", object), ("FakeWrapper", FakeWrapper)]

        def handles(label, seq):
            return [("%s %d" % (label, i), (lambda v=v: v)) for i, v in enumerate(seq)]
        self.elements = {
            string: labelled(["a", "b", "", None, "\U0001F600\U00010348", "lone \udc80", "x" * 100, 5, b"a"]) + [
                ("MyStr", lambda: MyStr("sub"))],
            variant: labelled(["s", "", 7, -2 ** 63, 2 ** 70, True, 2.5, float("nan"), None, b"x", ("t", 1),
                               [1, "a"], decimal.Decimal("1.5"), uuid.UUID(int=5), datetime.timedelta(days=1),
                               datetime.date(2020, 1, 1), Color.RED, MyInt(3)]) + [
                ("bytearray", lambda: bytearray(b"ab")), ("datetime", lambda: datetime.datetime(2024, 2, 29)),
                ("message", lambda: self.messages[1]), ("address", lambda: self.addresses[0]),
                ("object()", object), ("BadIndex", BadIndex)],
            "datetime": labelled([datetime.datetime(2024, 2, 29, 12, 30), datetime.date(2020, 1, 1),
                                  datetime.datetime.min, datetime.datetime.max, datetime.time(1, 2, 3),
                                  datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc), None, 5, "2024"]) + [
                ("aware max", lambda: datetime.datetime.max.replace(
                    tzinfo=datetime.timezone(datetime.timedelta(hours=-23)))),
                ("aware min", lambda: datetime.datetime.min.replace(tzinfo=HugeTz())),
                ("bad tz", lambda: datetime.datetime(2020, 1, 1, tzinfo=BadTz()))],
            "message": handles("message", self.messages) + [("None", lambda: None),
                                                             ("attachment", lambda: self.attachments[0])] + wrong,
            "attachment": handles("attachment", self.attachments) + [("None", lambda: None),
                                                                     ("view", lambda: self.views[0])] + wrong,
            "view": handles("view", self.views) + [("None", lambda: None),
                                                   ("attachment", lambda: self.attachments[1])] + wrong,
            "address": handles("address", self.addresses) + [("None", lambda: None),
                                                             ("message", lambda: self.messages[2])] + wrong,
            "appointment": handles("appointment", self.appointments) + [("None", lambda: None),
                                                                       ("task", lambda: self.tasks[0])] + wrong,
            "task": handles("task", self.tasks) + [("None", lambda: None),
                                                   ("appointment", lambda: self.appointments[1])] + wrong,
            "person": handles("person", self.people) + [("None", lambda: None),
                                                        ("address", lambda: self.addresses[1])] + wrong,
            "recipient": handles("recipient", self.mapi_recipients) + [("None", lambda: None),
                                                                      ("message", lambda: self.messages[0])] + wrong,
        }
        self.tidy(None)

    def values(self):
        return [("collection " + name, (lambda x=x: x)) for name, x in sorted(self.items.items())]

    def tidy(self, rng):
        """Fills again each collection that grew past the limit, has no list
        storage, or (mostly) is empty."""
        for name in self.names:
            x = self.items[name]
            n = self.storage.text_length(x)
            if n < 0 or n > STORAGE_TEXT_LIMIT or (n == 0 and (rng is None or rng.random() < 0.7)):
                self.storage.fill(x, self.initial[self.kinds[name]])

    def check(self):
        """After the run: each collection, filled again, counts and enumerates its elements."""
        for name in self.names:
            x = self.items[name]
            initial = self.initial[self.kinds[name]]
            self.storage.fill(x, initial)
            assert len(x) == len(initial) and len(list(x)) == len(initial), name

    def supporting(self, attribute):
        return [n for n in self.names if hasattr(type(self.items[n]), attribute)]

    # ---- operands; each a (label, factory) pair ----
    def the(self, name):
        return (name, lambda: self.items[name])

    def element(self, rng, name):
        """A value of the collection's element kind (with some of other kinds),
        or one whose conversion empties the collection itself or adds to it."""
        kind = self.kinds[name]
        x = self.items[name]
        r = rng.random()
        if r < 0.15:
            return rng.choice(self.pool)
        if r < 0.2 and kind in ("datetime", "variant") and hasattr(type(x), "clear"):
            grow = rng.choice((0, 0, 1))
            what = "%s %s" % ("adding to" if grow else "emptying", name)
            if kind == "datetime":
                return ("datetime %s" % what, lambda: datetime.datetime(2020, 1, 1, tzinfo=ChangingTz(x, grow)))
            return ("ChangingClass %s" % what, lambda: ChangingClass(x, grow))
        return rng.choice(self.elements[kind])

    def index(self, rng, name):
        r = rng.random()
        if r < 0.6:
            return rng.choice(SMALL_KEYS)
        if r < 0.8:
            return rng.choice(EDGE_KEYS)
        if r < 0.88 and hasattr(type(self.items[name]), "clear"):
            x = self.items[name]
            return ("Emptying(%s)" % name, lambda: Emptying(x))
        return rng.choice(HOSTILE_KEYS)

    def key(self, rng, name):
        return self.slice(rng, name)[0] if rng.random() < 0.45 else self.index(rng, name)

    def slice(self, rng, name):
        """A slice pick, and its parts."""
        parts = [rng.choice(PLAIN_BOUNDS if rng.random() < 0.75 else EDGE_BOUNDS) for _ in range(2)]
        parts.append(rng.choice(PLAIN_STEPS if rng.random() < 0.75 else EDGE_STEPS))
        if hasattr(type(self.items[name]), "clear") and rng.random() < 0.05:
            x = self.items[name]
            parts[rng.randrange(3)] = ("Emptying(%s)" % name, lambda: Emptying(x))
        factories = [p[1] for p in parts]
        return ("slice(%s)" % ", ".join(p[0] for p in parts), lambda: slice(*[f() for f in factories])), parts

    def slice_source(self, rng, name):
        """A slice, and mostly a source of the length that slice selects (when
        its parts are plain) as a list, tuple or str, else any source."""
        pick, parts = self.slice(rng, name)
        if rng.random() < 0.3 or not all(p[0] in plain for p, plain in zip(parts, PLAIN_PARTS)):
            return [pick, self.sequence(rng, name)]
        values = [p[1]() for p in parts]
        x = self.items[name]
        picks = [self.element(rng, name) for _ in range(8)]
        shape = rng.choice(("list", "list", "tuple", "str"))

        def fitting():
            m = len(range(*slice(*values).indices(self.storage.count(x))))
            if shape == "str":
                return ("pqrs" * m)[:m]
            return shaped(shape, [picks[i % len(picks)][1]() for i in range(m)])
        return [pick, ("%s fitting %s [%s]" % (shape, pick[0], ", ".join(p[0] for p in picks)), fitting)]

    def count(self, rng, name):
        return rng.choice(COUNTS)

    def sequence(self, rng, name, itself=True):
        """A source of elements: a Python container of elements, a str, a
        hostile or lying sequence, another managed collection (or this one when
        `itself`), or a list that changes while it is read."""
        kind = self.kinds[name]
        r = rng.random()
        picks = [self.element(rng, name) for _ in range(rng.randint(0, 4))]
        labels = ", ".join(p[0] for p in picks)
        factories = [p[1] for p in picks]

        def make():
            return [f() for f in factories]
        if r < 0.35 or (r >= 0.8 and kind not in ("datetime", "variant")):
            shape = rng.choice(SHAPES)
            return ("%s[%s]" % (shape, labels), lambda: shaped(shape, make()))
        if r < 0.45:
            return rng.choice(labelled(["ab", "", "\U0001F600x", b"ab", range(3), None, 5]))
        if r < 0.6:
            n = len(picks)
            hostile = [("LyingSeq(%r)" % claim, (lambda claim=claim: LyingSeq(claim, make())))
                       for claim in (n + 3, max(n - 1, 0), 0, 1000, -1, 2 ** 64, sys.maxsize, "3")]
            hostile += [("RaisingSeq(at 1)", lambda: RaisingSeq(make(), 1)), ("BadLen", BadLen),
                        ("HugeLen", HugeLen), ("BadIter", BadIter), ("BadNext", BadNext),
                        ("raising generator", raising_generator)]
            label, factory = rng.choice(hostile)
            return ("%s[%s]" % (label, labels), factory)
        if r < 0.8:
            others = [n for n in self.names if itself or n != name]
            other = rng.choice(others)
            if rng.random() < 0.2 and other != name:  # an enumerator, never over the collection being changed
                return ("iter(%s)" % other, lambda: iterator_of(self.items[other]))
            return self.the(other)
        # A Python list that the conversion of its first element empties, or
        # makes grow (only these element converters run Python code).
        grow = rng.choice((0, 0, 2))
        changing = ChangingTz if kind == "datetime" else ChangingClass

        def source():
            src = make()
            if kind == "datetime":
                CHANGING[id(src)] = src
                src.insert(0, datetime.datetime(2021, 6, 1, tzinfo=ChangingTz(id(src), grow)))
            else:
                src.insert(0, ChangingClass(src, grow))
            return src
        return ("list[%s %s, %s]" % (changing.__name__, "growing" if grow else "emptying", labels), source)

    def arguments(self, rng, picks):
        """Mostly the picks as they are; sometimes one too few or one more."""
        r = rng.random()
        if r < 0.05 and picks:
            return picks[:-1]
        if r < 0.1:
            return picks + [rng.choice(self.pool)]
        return picks

    # ---- guards that keep the run fast ----
    def repeatable(self, x, n, refused_from):
        """The count to repeat x by in place of n. A count below `refused_from`
        (a larger one is refused at once) that could make more than
        PRODUCT_LIMIT elements empties x; while results are scripted it is also
        capped to SCRIPTED_COUNT_LIMIT, as scripted lengths are capped, since a
        scripted length answer may be taken in place of the storage's."""
        try:
            k = operator.index(n)
        except Exception:
            return n
        if not 1 < k < refused_from:
            return n
        if self.storage.size_bound(x) * k > PRODUCT_LIMIT:
            self.storage.fill(x, [])
        if self.scripted and k > SCRIPTED_COUNT_LIMIT:
            return SCRIPTED_COUNT_LIMIT
        return n


class Draw(object):
    """How a collection target draws its arguments: the collection from the
    names in `names`, then the operands from `operands(rng, name)`; `extra`
    are the exceptions besides the usual refusals that it may raise."""

    def __init__(self, lists, names, operands, extra):
        self.lists = lists
        self.names = names
        self.operands = operands
        self.extra = extra

    def prepare(self, rng):
        self.lists.tidy(rng)

    def choose(self, rng):
        name = rng.choice(self.names)
        return [self.lists.the(name)] + self.operands(rng, name)


def collection_targets(lists):
    """Targets of the list and collection protocol: (label, call, 0, keywords,
    Draw); call takes the collection first."""
    c = lists

    def method(name):
        return lambda x, *args, **kwargs: getattr(x, name)(*args, **kwargs)

    def set_item(x, k, v):
        x[k] = v

    def del_item(x, k):
        del x[k]

    def iadd(x, y):
        x += y

    def mul(x, n):
        n = c.repeatable(x, n, 2 ** 40)
        return x * n

    def rmul(x, n):
        n = c.repeatable(x, n, 2 ** 40)
        return n * x

    def imul(x, n):
        n = c.repeatable(x, n, 2 ** 31)
        x *= n

    def sizes(x):
        return len(x), bool(x), x.length

    def iterate(x):
        return [v for v in x]

    def abandon(x):
        it = iter(x)
        next(it, None)

    def sort_arguments(rng, name):
        return c.arguments(rng, [rng.choice(SORT_KEYS), rng.choice(SORT_REVERSE)][:rng.choice((0, 0, 1, 2))])

    def index_arguments(rng, name):
        return c.arguments(rng, [c.element(rng, name)] + [c.index(rng, name) for _ in range(rng.randint(0, 2))])

    def source(rng, name):
        # A counted collection extended with its own enumeration never ends
        # when the managed side declines the bulk concatenation (reported).
        return [c.sequence(rng, name, itself=hasattr(type(c.items[name]), "__getitem__"))]

    # A lone surrogate stored in a String collection is refused when it is
    # read back (UnicodeDecodeError, as for a String property).
    index_error, memory_error = (IndexError, UnicodeDecodeError), (IndexError, UnicodeDecodeError, MemoryError)
    table = [
        # (label, attribute the collection must have, call, operands, keywords, extra refusals)
        ("x[k]", "__getitem__", lambda x, k: x[k], lambda r, n: [c.key(r, n)], (), index_error),
        ("x[k] = v", "__setitem__", set_item, lambda r, n: [c.index(r, n), c.element(r, n)], (), index_error),
        ("x[slice] = y", "__setitem__", set_item, c.slice_source, (), index_error),
        ("del x[k]", "__delitem__", del_item, lambda r, n: [c.key(r, n)], (), index_error),
        ("x.insert", "insert", method("insert"),
         lambda r, n: c.arguments(r, [c.index(r, n), c.element(r, n)]), (), index_error),
        ("x.pop", "pop", method("pop"), lambda r, n: c.arguments(r, [c.index(r, n)][:r.randint(0, 1)]), (),
         index_error),
        ("x.index", "index", method("index"), index_arguments, (), index_error),
        ("x.count", "count", method("count"), lambda r, n: c.arguments(r, [c.element(r, n)]), (), index_error),
        ("x.remove", "remove", method("remove"), lambda r, n: c.arguments(r, [c.element(r, n)]), (),
         index_error),
        ("x.contains", "contains", method("contains"), lambda r, n: [c.element(r, n)], (), index_error),
        ("v in x", "__contains__", lambda x, v: v in x, lambda r, n: [c.element(r, n)], (), index_error),
        ("x.append", "append", method("append"), lambda r, n: c.arguments(r, [c.element(r, n)]), (),
         index_error),
        ("x.extend", "extend", method("extend"), source, (), index_error),
        ("x += y", "__iadd__", iadd, source, (), index_error),
        ("x + y", "__add__", lambda x, y: x + y, lambda r, n: [c.sequence(r, n)], (), memory_error),
        ("x * n", "__mul__", mul, lambda r, n: [c.count(r, n)], (), memory_error),
        ("n * x", "__rmul__", rmul, lambda r, n: [c.count(r, n)], (), memory_error),
        ("x *= n", "__imul__", imul, lambda r, n: [c.count(r, n)], (), index_error),
        ("x.sort", "sort", method("sort"), sort_arguments, ("key", "reverse"), index_error),
        ("x.reverse", "reverse", method("reverse"), lambda r, n: c.arguments(r, []), (), index_error),
        ("x.copy", "copy", method("copy"), lambda r, n: c.arguments(r, []), (), index_error),
        ("x.clear", "clear", method("clear"), lambda r, n: c.arguments(r, []), (), index_error),
        ("len(x), bool(x), x.length", "__len__", sizes, lambda r, n: [], (), index_error),
        ("iterate x to the end", "__iter__", iterate, lambda r, n: [], (), index_error),
        ("abandon an iterator of x", "__iter__", abandon, lambda r, n: [], (), index_error),
    ]
    out = []
    for label, attribute, call, operands, keywords, extra in table:
        names = lists.supporting(attribute)
        assert names, label
        out.append((label, call, 0, keywords, Draw(lists, names, operands, extra)))
    return out
