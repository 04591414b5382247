"""The wiring of every generic list and array type of `_glimmex._generic`
(`_ListWrapper_<H>`, `_ArrayWrapper_<H>`), found at run time, against the
element each hash names (written here): the exact type of an element read
and of a slice, the element converter's refusal, the iterator type, the
arguments "MpRemoveItems" gets for a plain slice deletion (the List tables
name a step -1 range from its lowest index), "Sort" and "Reverse", and the
step "MpSetItems" gets for a slice whose step is beyond int32. Also the
sequence slots through the C API.

The call log of the reference side is the oracle for the entries reached."""
import ctypes
import importlib
import re

import tarvex.email.calendar.recurrences as rec
from oracle import oid
from tarvex.email._glimmex import _generic

from test_generic_edges import GenericCase

STRING, BYTES = "String", "byte[]"
# The element of every hash of a list or array type: a class (module, name) or a value kind.
ELEMENTS = {
    "0C54E233": ("storage.pst", "SaveResult"),
    "0CE54B68": ("clients.activity", "Content"),
    "10AF5067": ("clients.activity", "ExchangeFolder"),
    "1D8DF683": ("clients.activity", "ExtendedProperty"),
    "292EBAD0": BYTES,
    "2EE715E6": ("storage.pst", "PstItemCategory"),
    "3429DC19": ("clients.google", "AccessControlRule"),
    "3F93F448": ("clients.smtp", "SmtpFailedRecipientException"),
    "4B61A1AE": ("amp", "AmpImage"),
    "51A1E615": ("amp", "Section"),
    "557863CB": ("clients.graph", "OutlookCategory"),
    "5889DEF1": ("clients.imap", "ImapQuotaRoot"),
    "734068E4": ("clients.google", "ErrorDetails"),
    "74663FA0": ("personalinfo.vcard", "VCardContact"),
    "7A61B2BF": ("clients.activity", "ContentInfo"),
    "7E180FDA": ("clients.imap", "SequenceSetBaseValue"),
    "813FBDB1": ("clients.imap", "MessageThreadResult"),
    "87421956": ("clients.activity", "ObjectName"),
    "8D47CCFD": ("storage.olm", "OlmFolder"),
    "91518E67": ("calendar.recurrences", "CalendarDay"),
    "9B453F68": ("tools.verifications", "MessageValidationError"),
    "9CA51CC5": ("clients.google", "ExtendedCalendar"),
    "9DFA7BB7": ("clients.imap", "ImapMessageInfo"),
    "9EDC79B3": ("clients.google", "Range"),
    "A0B3E287": ("mapi", "MapiElectronicAddress"),
    "B3517B98": ("clients.imap", "ImapNamespace"),
    "B624088E": ("clients.imap", "ImapQuota"),
    "B80952C0": ("", "MailMessage"),
    "BC8E0B90": ("clients.imap", "ImapMessageFlags"),
    "C2048F13": ("mapi", "PidTagPropertyDescriptor"),
    "C2D5580F": ("clients.google", "GmailMessageInfo"),
    "CBE911FC": STRING,
    "CD2ADAF8": ("mapi", "PropertyDescriptor"),
    "CE4CA9F7": ("clients.graph", "ClassificationOverride"),
    "DCAA41E8": ("amp", "FormField"),
    "E317BA0E": ("clients.activity", "ExchangeItem"),
    "E83D3B68": ("clients.imap", "ImapFolderInfo"),
    "E84EBF33": ("clients", "NameValuePair"),
    "E9A2FD43": ("clients.google", "Filter"),
    "F1A3EFF1": ("calendar", "Appointment"),
    "F68979BC": ("clients.activity", "Subscription"),
    "FA34FE0D": ("personalinfo", "Contact"),
    "FB143832": ("clients.activity", "ModifiedProperty"),
}
MANAGED = {"_ListWrapper_": "System.Collections.Generic.List`1[%s]", "_ArrayWrapper_": "System.Array`1[%s]"}


def generic_types():
    """(kind prefix, hash, type) of every generic list and array type."""
    found = []
    for name, cls in sorted(vars(_generic).items()):
        match = re.match(r"^(_ListWrapper_|_ArrayWrapper_)([0-9A-F]{8})$", name)
        if match:
            found.append((match.group(1), match.group(2), cls))
    return found


def element_of(h):
    """(the type of an element read, the converter's refusal of an int)."""
    e = ELEMENTS[h]
    if e == STRING:
        return str, "can't build String from 'int'"
    if e == BYTES:
        return bytearray, "can't build byte[] from 'int'"
    module = importlib.import_module("tarvex.email" + ("." + e[0] if e[0] else ""))
    return getattr(module, e[1]), "can't build %s value from 'int'" % e[1]


class WiringTest(GenericCase):
    def filled(self, prefix, h, cls, count):
        """A new object of the type holding `count` elements of its kind."""
        x = self.retyped(MANAGED[prefix] % h, cls)
        e = ELEMENTS[h]
        if e == STRING:
            items = ["s%d" % k for k in range(count)]
        elif e == BYTES:
            items = [b"b%d" % k for k in range(count)]
        elif e == ("calendar.recurrences", "CalendarDay"):
            items = [int(rec.CalendarDay.MONDAY)] * count
        else:  # any managed object: the declared element class wraps it
            items = [self.retyped("Tarvex.Email.MailMessage") for _ in range(count)]
        return self.put(x, *items)

    def test_every_list_and_array_type(self):
        types = generic_types()
        self.assertEqual(sorted(set(h for _, h, _ in types)), sorted(ELEMENTS))
        self.assertEqual(len(types), 48)
        for prefix, h, cls in types:
            with self.subTest(type=cls.__name__):
                element, refusal = element_of(h)
                x = self.filled(prefix, h, cls, 6)
                hx = oid(x)
                self.ref.reset()
                self.assertIs(type(x[0]), element)
                self.assertEqual([type(v) for v in x[1:3]], [element, element])
                self.assertEqual(self.ref.entries(), ["SqLength", "SqGetItem", "SqLength", "SqGetItemNoCheck",
                                                      "SqGetItemNoCheck"])
                self.ref.reset()
                self.assertRaisesMessage(TypeError, refusal, x.__setitem__, 0, 5)
                self.assertEqual(self.ref.entries(), ["SqLength"])
                it = iter(x)
                self.assertIs(type(it), getattr(_generic, "_IterWrapper_" + h))
                self.assertIs(type(next(it)), element)
                del it
                self.ref.reset()
                x.sort()
                x.sort(reverse=True)
                x.reverse()
                self.assertEqual(self.ref.calls(), ["Sort %s 0" % hx, "Sort %s 1" % hx, "Reverse %s" % hx])
                y = self.filled(prefix, h, cls, 1)
                hy = oid(y)
                self.ref.reset()
                x[::2 ** 40] = y
                x[::-2 ** 40] = y
                self.assertEqual(self.ref.calls("MpSetItems"), ["MpSetItems %s {0:%s} 0 1 1" % (hx, hy),
                                                                "MpSetItems %s {0:%s} 5 1 -1" % (hx, hy)])
                if prefix == "_ListWrapper_":
                    self.ref.reset()
                    del x[2:5]
                    self.assertEqual(self.ref.calls(), ["SqLength %s" % hx, "MpRemoveItems %s 2 3 -1" % hx])
                    self.assertEqual(len(self.stored(x)), 3)


class CApiTest(GenericCase):
    """PySequence_GetItem and PySequence_SetItem reach the sequence slots: the
    index is range-tested before the value is converted, and the slots read no
    length of their own."""

    def setUp(self):
        GenericCase.setUp(self)
        api = ctypes.pythonapi
        api.PySequence_GetItem.restype = ctypes.py_object
        api.PySequence_GetItem.argtypes = (ctypes.py_object, ctypes.c_ssize_t)
        api.PySequence_SetItem.restype = ctypes.c_int
        api.PySequence_SetItem.argtypes = (ctypes.py_object, ctypes.c_ssize_t, ctypes.py_object)
        self.api = api

    def test_item_slots(self):
        for cls in (_generic._ListWrapper_CBE911FC, _generic._ArrayWrapper_CBE911FC):
            with self.subTest(type=cls.__name__):
                managed = MANAGED["_ListWrapper_" if "List" in cls.__name__ else "_ArrayWrapper_"] % "CBE911FC"
                x = self.managed(managed, cls, "a", "b")
                hx = oid(x)
                self.ref.reset()
                self.assertEqual(self.api.PySequence_GetItem(x, 1), "b")
                # A negative index: the C API adds the length, the slot passes what it gets.
                self.assertEqual(self.api.PySequence_GetItem(x, -1), "b")
                self.assertRaisesMessage(IndexError, "list index out of range", self.api.PySequence_GetItem, x, -3)
                self.assertEqual(self.api.PySequence_SetItem(x, 0, "z"), 0)
                self.assertEqual(self.ref.calls(), ["SqGetItem %s 1" % hx, "SqLength %s" % hx, "SqGetItem %s 1" % hx,
                                                    "SqLength %s" % hx, "SqGetItem %s -1" % hx,
                                                    'SqSetItem %s 0 "z"' % hx])
                self.ref.reset()
                for index, value, exc, text in (
                        (2 ** 31, "z", OverflowError, "the index (2147483648) is out of the INT32 range"),
                        (2 ** 31, 5, OverflowError, "the index (2147483648) is out of the INT32 range"),
                        # the C API adds the length 2 to a negative index first
                        (-2 ** 31 - 3, 5, OverflowError, "the index (-2147483649) is out of the INT32 range"),
                        (0, 5, TypeError, "can't build String from 'int'")):
                    self.assertRaisesMessage(exc, text, self.api.PySequence_SetItem, x, index, value)
                self.assertRaisesMessage(OverflowError, "the index (2147483648) is out of the INT32 range",
                                         self.api.PySequence_GetItem, x, 2 ** 31)
                self.assertEqual(self.ref.entries(), ["SqLength"])  # the C API's, for the negative index
                self.assertEqual(self.stored(x), ['"z"', '"b"'])


if __name__ == "__main__":
    import unittest
    unittest.main()
