"""Managed answers that come back beside a managed error, over every list,
array and collection type of the module (found at run time): a failing length
read, an assignability answer, a type name and a text. The managed error wins
over the value that came with it, and is raised by the statement that read it.
Also the typed collections of the reference side, which take no foreign
elements from another collection's storage.

The reference side's "raised" script makes an entry answer a value after its
scripted raise, with the managed error pending."""
import datetime
import gc
import operator
import re
import unittest

import tarvex.email as email
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients.imap as imap
import tarvex.email.mapi as mapi
import tarvex.email.personalinfo as pi
import tarvex.email.tools.logging as logging
from tarvex.email.clients.smtp import models as smtp_models
from oracle import Oracle, collection_classes, handle_of, managed_name, oid, type_name
from tarvex.email._glimmex import _generic, _interop
from support import neutral

BUSY = "Proxy error(InvalidOperationException): busy"

# The managed type a new object of each generic wrapper kind gets.
GENERIC_KINDS = {
    "_ListWrapper_": "System.Collections.Generic.List`1[%s]",
    "_IListWrapper_": "System.Collections.Generic.List`1[%s]",
    "_IColWrapper_": "System.Collections.Generic.List`1[%s]",
    "_ArrayWrapper_": "System.Array`1[%s]",
    "_ReadOnlyColWrapper_": "System.Collections.ObjectModel.ReadOnlyCollection`1[%s]",
}
# The runtime's adapter types and the managed type of a new object of each.
ADAPTERS = {
    "_IListWrapper": "System.Collections.ArrayList",
    "_ArrListWrapper": "System.Collections.ArrayList",
    "_ArrayWrapper": "System.Array",
    "_ColBaseWrapper": "System.Collections.CollectionBase",
    "_RoColBaseWrapper": "System.Collections.ReadOnlyCollectionBase",
    "_IColWrapper": "System.Collections.ArrayList",
}
def list_types():
    """(type, managed type of a new object of it) of every list, array and collection type."""
    types = []
    for name, cls in sorted(vars(_generic).items()):
        match = re.match(r"^(_[A-Za-z]+_)([0-9A-F]{8})$", name)
        if match and match.group(1) in GENERIC_KINDS:
            types.append((cls, GENERIC_KINDS[match.group(1)] % match.group(2)))
    types += [(getattr(_interop, name), managed) for name, managed in sorted(ADAPTERS.items())]
    types += [(cls, managed_name(cls)) for cls in collection_classes()]
    return types


def is_array(cls):
    return cls.__name__.startswith("_ArrayWrapper")


def slice_store(x):
    x[1:1] = []


def slice_delete(x):
    del x[5:2]


# (label, reader of the length, also on arrays)
READERS = (
    ("len", len, True),
    ("bool", bool, True),
    ("reversed", reversed, True),
    ("length", lambda x: x.length, True),
    ("x[5:2]", lambda x: x[5:2], True),
    ("x[:]", lambda x: x[:], True),
    ("x[::-1]", lambda x: x[::-1], True),
    ("x[0]", lambda x: x[0], True),
    ("x * 2", lambda x: x * 2, True),
    ("x * 0", lambda x: x * 0, True),
    ("2 * x", lambda x: 2 * x, True),
    ("x + []", lambda x: x + [], True),
    ("x + ()", lambda x: x + (), True),
    ("copy", lambda x: x.copy(), True),
    ("x[1:1] = []", slice_store, True),
    ("del x[5:2]", slice_delete, False),
)


class LengthErrorTest(Oracle):
    def test_every_reader_of_the_length_raises_the_managed_error(self):
        types = list_types()
        # 22 lists, 26 arrays, 9 + 4 + 1 interface collections, 6 adapters, 55 namespace classes today
        self.assertGreaterEqual(len(types), 100)
        for cls, managed in types:
            x = self.retyped(managed, cls)
            for label, reader, on_arrays in READERS:
                if is_array(cls) and not on_arrays:
                    continue
                try:
                    reader(x)  # readers the type does not have are left out
                except TypeError:
                    continue
                except IndexError:
                    pass  # x[0] of an empty collection, after the length read
                for count in (0, 3):
                    with self.subTest(cls=cls.__name__, reader=label, count=count):
                        self.ref.reset()
                        self.ref.raise_next("SqLength", "InvalidOperationException", "busy")
                        self.ref.script("SqLength", "raised", count)
                        with self.assertRaises(RuntimeError) as cm:
                            reader(x)
                        self.assertEqual(str(cm.exception), BUSY)
                        # Nothing after the failed read, and no error left pending.
                        self.assertEqual(self.ref.entries()[-1], "SqLength")
                        self.assertEqual(len([]), 0)
        self.ref.reset()

    def test_a_negative_count_without_an_error(self):
        x = self.retyped("System.Collections.Generic.List`1[CBE911FC]", _generic._ListWrapper_CBE911FC)
        for reader, expected in ((len, ValueError("__len__() should return >= 0")), (lambda y: y.length, -1),
                                 (lambda y: y[:], []), (lambda y: y * 2, [])):
            self.ref.script("SqLength", "int", -1)
            if isinstance(expected, Exception):
                with self.assertRaises(type(expected)) as cm:
                    reader(x)
                self.assertEqual(str(cm.exception), str(expected))
            else:
                self.assertEqual(reader(x), expected)


class AnswerBesideAnErrorTest(Oracle):
    def half_answer(self, entry, value):
        """The next call of `entry` raises and answers `value` all the same."""
        self.ref.raise_next(entry, "InvalidOperationException", "busy")
        self.ref.script(entry, "raised", value)

    def test_the_collection_converters_judge_the_answer(self):
        converters = (  # (label, call with a wrapped object, its wrapped object, the converter's text)
            ("List", email.LinkedResourceRemovedEventArgs, email.MailMessage(), "List"),
            ("Array", lambda obj: setattr(mapi.MapiMessage(), "categories", obj), email.MailMessage(), "Array"),
            ("IEnumerable of an element", lambda obj: imap.ImapMessageInfoCollection().add_range(obj),
             email.MailMessage(), "IEnumerable"),
            ("IEnumerable", lambda obj: (neutral("call_000_Create"), smtp_models.SmtpSend.create())[1].add_messages(obj), email.MailAddress("a@b.c"),
             "IEnumerable"),
        )
        for label, call, obj, what in converters:
            with self.subTest(converter=label):
                # A no with a managed error pending: the converter's TypeError replaces the error.
                self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "busy")
                with self.assertRaises(TypeError) as cm:
                    call(obj)
                self.assertEqual(str(cm.exception), "can't build %s value from '%s'" % (what, type_name(obj)))
                self.assertIsNone(cm.exception.__context__)
                # A yes with a managed error pending: the managed error.
                self.half_answer("btp_IsAssignable", 1)
                with self.assertRaises(RuntimeError) as cm:
                    call(obj)
                self.assertEqual(str(cm.exception), BUSY)

    def test_a_type_name_beside_an_error_is_not_used(self):
        # An interface element of a type the module has not seen: its type name is asked for.
        appenders = logging.AppenderCollection()
        element = logging.NullAppender()
        appenders.append(element)
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(element), b"Tests.UnseenAppender"), 1)
        gc.collect()
        live = self.ref.counter("live")
        self.half_answer("GetTypeName", 1)
        with self.assertRaises(RuntimeError) as cm:
            appenders[0]
        self.assertEqual(str(cm.exception), BUSY)
        del cm
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)  # the element's handle is given back
        # The failed question is not remembered: the next read asks again and wraps.
        self.ref.reset()
        self.assertIs(type(appenders[0]), logging.IAppender)
        self.assertIn("GetTypeName", self.ref.entries())

    def test_a_text_beside_an_error_is_not_used(self):
        message = email.MailMessage()
        self.half_answer("ToStringOfObj", 1)
        with self.assertRaises(RuntimeError) as cm:
            repr(message)
        self.assertEqual(str(cm.exception), BUSY)
        self.assertEqual(repr(message), "Tarvex.Email.MailMessage")


class ForeignCollectionTest(Oracle):
    """A typed managed collection takes another collection's elements whole only
    when that one holds its element type; otherwise the module's element-by-element
    road converts each item and refuses the foreign ones."""

    def phones(self):
        p = pi.PhoneNumberList()
        p.append(pi.PhoneNumber())
        return p

    def typed(self, managed, cls, *items):
        x = self.retyped(managed, cls)
        for item in items:
            x.append(item)
        self.ref.reset()
        return x

    def test_foreign_elements_are_refused(self):
        addresses = lambda: self.typed("Tarvex.Email.MailAddressCollection", email.MailAddressCollection,
                                       email.MailAddress("x@y.z"))
        numbers = lambda: self.typed("Tarvex.Email.Calendar.Recurrences.ByNumberCollection", rec.ByNumberCollection, 7)
        dates = lambda: self.typed("Tarvex.Email.Calendar.Recurrences.DateCollection", rec.DateCollection,
                                   datetime.datetime(2020, 1, 2))
        strings = lambda: self.typed("System.Collections.Generic.List`1[CBE911FC]", _generic._ListWrapper_CBE911FC,
                                     "a")
        targets = (  # (label, maker of a one-element collection, the converter's text)
            ("MailAddress", addresses, "can't build MailAddress value from 'tarvex.email.personalinfo.PhoneNumber'"),
            ("Int32", numbers, "integer argument expected, got 'tarvex.email.personalinfo.PhoneNumber'"),
            ("DateTime", dates, "can't build DateTime from 'tarvex.email.personalinfo.PhoneNumber'"),
            ("String", strings, "can't build String from 'tarvex.email.personalinfo.PhoneNumber'"),
        )

        def iadd(x, y):
            x += y

        operations = (("extend", lambda x, y: x.extend(y), "SqInplaceConcat"), ("+=", iadd, "SqInplaceConcat"),
                      ("x[0:1] = y", lambda x, y: operator.setitem(x, slice(0, 1), y), "MpSetItems"))
        for label, make, text in targets:
            for op_label, op, entry in operations:
                with self.subTest(target=label, op=op_label):
                    x, y = make(), self.phones()
                    before = list(x)
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        op(x, y)
                    self.assertEqual(str(cm.exception), text)
                    self.assertEqual(len(self.ref.calls(entry)), 1)  # asked, and declined
                    self.assertEqual(list(x), before)

    def test_a_collection_of_the_element_type_is_taken_whole(self):
        a, b = email.MailAddress("x@y.z"), email.MailAddress("a@b.c")
        x = email.MailAddressCollection()
        x.append(a)
        y = email.MailMessage().to
        y.append(b)
        self.ref.reset()
        x.extend(y)
        self.assertEqual(self.ref.entries(), ["SqInplaceConcat"])
        self.assertEqual([oid(e) for e in x], [oid(a), oid(b)])
        self.ref.reset()
        x[0:1] = y
        self.assertEqual([e for e in self.ref.entries() if e != "GetHashOfObj"], ["SqLength", "SqLength",
                                                                                  "MpSetItems"])
        self.assertEqual([oid(e) for e in x], [oid(b), oid(b)])


if __name__ == "__main__":
    unittest.main()
