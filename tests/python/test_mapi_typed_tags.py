"""Typed properties of the MAPI property containers and the tags they share
with the container's property collection: over every container class found
in tarvex.email.mapi, the typed properties named as MapiPropertyTag
constants sit on pairwise distinct tags of the property's own type, and each
reads back what its own tag was set to."""
import datetime
import enum
import io
import struct
import unittest

import tarvex.email as email
from tarvex.email.storage import pst

from support import generic_answers_on

import tarvex.email.mapi as mapi
from oracle import Oracle

T = mapi.MapiPropertyTag
TEXT, INT32, BOOLEAN, SYSTIME = (0x001F, 0x001E), (0x0003,), (0x000B,), (0x0040,)
FILETIME_EPOCH = datetime.datetime(1601, 1, 1)
WHEN = datetime.datetime(2021, 3, 4, 5, 6, 7, 890000)


def filetime(d):
    delta = d - FILETIME_EPOCH
    return (delta.days * 86400 + delta.seconds) * 10 ** 7 + delta.microseconds * 10


def kind_fits(tag, value):
    """Whether a property's value is of the kind its tag's type stores."""
    t = tag & 0xFFFF
    if t in TEXT:
        return value is None or isinstance(value, str)
    if t in BOOLEAN:
        return type(value) is bool
    if t in SYSTIME:
        return isinstance(value, datetime.datetime)
    return t in INT32 and isinstance(value, int) and type(value) is not bool


def typed_properties(cls):
    """(name, tag) of every property of cls named as a MapiPropertyTag constant
    of one of the types a typed property is stored as."""
    rows = []
    for name in sorted(dir(cls)):
        tag = getattr(T, name.upper(), None)
        if type(getattr(cls, name, None)).__name__ == "getset_descriptor" and type(tag) is int \
                and tag & 0xFFFF in TEXT + INT32 + BOOLEAN + SYSTIME:
            rows.append((name, tag))
    return rows


def made(cls):
    """An object of cls: its own constructor, else one a message makes."""
    if cls is mapi.MapiAttachment:
        m = mapi.MapiMessage()
        m.attachments.add("a.bin", b"\x01")
        return m.attachments[0]
    if cls is mapi.MapiRecipient:
        m = mapi.MapiMessage()
        m.recipients.add("r@x.org", "R", mapi.MapiRecipientType.TO)
        return m.recipients[0]
    try:
        return cls()
    except TypeError:
        return None  # an abstract base: its subclasses are checked


def containers():
    return [v for k, v in sorted(vars(mapi).items()) if isinstance(v, type) and not isinstance(v, enum.EnumMeta)
            and issubclass(v, mapi.MapiPropertyContainer) and typed_properties(v)]


class TypedTagTest(Oracle):
    def value_for(self, obj, name, tag, i):
        """(property data, the value the property then reads) for the i-th row."""
        t = tag & 0xFFFF
        if t in TEXT:
            text = "%s-%s" % (type(obj).__name__, name)
            return (text.encode("utf-16-le") if t == 0x001F else text.encode("latin-1")), text
        if t in BOOLEAN:
            return struct.pack("<H", 1), True
        if t in SYSTIME:
            when = WHEN + datetime.timedelta(days=i)
            return struct.pack("<q", filetime(when)), when
        current = getattr(obj, name)
        if isinstance(current, enum.Enum):  # an enumeration: a member other than the default
            members = [m for m in type(current) if m is not current]
            member = members[i % len(members)]
            return struct.pack("<i", member.value), member
        return struct.pack("<i", 1000 + i), 1000 + i

    @generic_answers_on()
    def test_every_typed_property_reads_its_own_tag(self):
        classes = containers()
        self.assertIn(mapi.MapiMessage, classes)
        checked = []
        for cls in classes:
            obj = made(cls)
            if obj is None:
                continue
            with self.subTest(cls=cls.__name__):
                checked.append(cls)
                rows = typed_properties(cls)
                self.assertEqual(type(obj), cls)
                # two typed properties never share a tag
                by_tag = {}
                for name, tag in rows:
                    by_tag.setdefault(tag, []).append(name)
                self.assertEqual({t: n for t, n in by_tag.items() if len(n) > 1}, {})
                for name, tag in rows:
                    self.assertTrue(kind_fits(tag, getattr(obj, name)), (name, hex(tag), getattr(obj, name)))
                # every tag set first, so that a tag two properties share is overwritten
                expected = {}
                for i, (name, tag) in enumerate(rows):
                    data, expected[name] = self.value_for(obj, name, tag, i)
                    obj.set_property(mapi.MapiProperty(tag, data))
                self.assertEqual({name: getattr(obj, name) for name, _ in rows}, expected)
        # every class with typed properties is made here or is the base of one that is
        for cls in classes:
            self.assertTrue(any(issubclass(c, cls) for c in checked), cls.__name__)


class NamedTagTest(unittest.TestCase):
    """Typed properties stored under a tag of another name: the property and the tag are one
    value both ways, and a time keeps its UTC marking where the tag (an instant alone) is read."""
    def test_delivery_time_is_its_tag_both_ways(self):
        later = WHEN + datetime.timedelta(hours=1)
        m = mapi.MapiMessage("a@example.com", "b@example.com", "s", "b")
        m.delivery_time = WHEN
        self.assertEqual(m.get_property_date_time(T.MESSAGE_DELIVERY_TIME), WHEN)
        m.set_property(mapi.MapiProperty(T.MESSAGE_DELIVERY_TIME, struct.pack("<q", filetime(later))))
        self.assertEqual(m.delivery_time, later)

    def test_a_utc_date_stays_utc_through_a_store(self):
        utc = datetime.datetime(2028, 2, 29, 12, 0, tzinfo=datetime.timezone.utc)
        mail = email.MailMessage("a@example.com", "b@example.com", "s", "b")
        mail.date = utc
        m = mapi.MapiMessage.from_mail_message(mail)
        self.assertEqual(m.get_property_date_time(T.MESSAGE_DELIVERY_TIME), utc.replace(tzinfo=None))
        store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        folder = store.root_folder.add_sub_folder("Inbox")
        folder.add_message(m)
        stored = store.extract_message(folder.get_contents()[0])
        self.assertEqual((stored.delivery_time, stored.client_submit_time), (utc, utc))
        self.assertEqual(stored.to_mail_message(mapi.MailConversionOptions()).date, utc)


if __name__ == "__main__":
    unittest.main()
