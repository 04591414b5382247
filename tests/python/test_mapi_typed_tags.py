"""Typed properties of the MAPI property containers and the tags they share
with the container's property collection: over every container class found
in tarvex.email.mapi, the typed properties named as MapiPropertyTag
constants sit on pairwise distinct tags of the property's own type, and each
reads back what its own tag was set to."""
import datetime
import email as std_email
import enum
import io
import re
import struct
import unittest
from email import policy as email_policy

import tarvex.email as email
from tarvex.email.storage import pst

from support import generic_answers_on

import tarvex.email.mapi as mapi
from oracle import Oracle
from test_mail_fields import TABLE, fixture, python_name, rows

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


HEADER_TAG = re.compile(r'\{"([\w-]+)", (0x[0-9A-Fa-f]+)\}')


def header_tags():
    """(header, tag) of the field table's kHeaderTags."""
    with open(TABLE) as f:
        text = f.read()
    table = text[text.index("kHeaderTags[]"):]
    return [(h, int(t, 16)) for h, t in HEADER_TAG.findall(table[:table.index("};")])]


def tag_value(obj, tag, like):
    """The value of obj's tag read as a value of like's kind (a time: the instant, in UTC)."""
    if isinstance(like, str):
        return obj.get_property_string(tag)
    if isinstance(like, datetime.datetime):
        return obj.get_property_date_time(tag)
    return obj.get_property_int32(tag)


def plain(value):
    """A value to compare: a time as its instant in UTC, an enumeration member as its number."""
    if isinstance(value, datetime.datetime) and value.tzinfo is not None:
        return value.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    return int(value) if isinstance(value, enum.Enum) else value


def other_than(tag, value):
    """(data of the tag's type, the value it reads as) for a value other than `value`."""
    if isinstance(value, str):
        text = value + "-other"
        return (text.encode("utf-16-le") if tag & 0xFFFF == 0x001F else text.encode("latin-1")), text
    if isinstance(value, datetime.datetime):
        when = plain(value) + datetime.timedelta(days=1)
        return struct.pack("<q", filetime(when)), when
    return struct.pack("<i", int(value) ^ 1), int(value) ^ 1


def member_tags(make, member):
    """The tags of the message make() gives that are one value with its member: each tag of the
    member value's kind that holds the value and, set to another value, is what the member then
    reads."""
    x = make()
    value = getattr(x, member)
    want = TEXT if isinstance(value, str) else SYSTIME if isinstance(value, datetime.datetime) else INT32
    found = []
    for tag in [int(t) for t in x.properties.keys if int(t) & 0xFFFF in want]:
        if plain(tag_value(x, tag, value)) != plain(value):
            continue
        y = make()
        data, other = other_than(tag, value)
        y.set_property(mapi.MapiProperty(tag, data))
        if plain(getattr(y, member)) == other:
            found.append(tag)
    return found


class ConvertedTagTest(unittest.TestCase):
    """A converted message's tags answer what it holds: the tag of every MapiMessage property the
    field table names (an address's name beside it), every header field a tag holds too, and each
    attachment's size."""
    def converted(self):
        m = fixture()
        m.headers.add("In-Reply-To", "<p0@x.org>")
        m.headers.add("References", "<p-1@x.org> <p0@x.org>")
        return m, mapi.MapiMessage.from_mail_message(m)

    def test_every_property_the_field_table_names_answers_by_its_tag(self):
        _, x = self.converted()
        make = lambda: self.converted()[1]
        members = []
        for _, kind, name, _ in rows():
            if name is None or name.startswith("Mail"):
                continue
            members.append(python_name(name))
            if kind == "Address":  # the display name beside the address
                members.append(python_name(name[:-len("EmailAddress")] + "Name"))
        checked = []
        for member in members:
            value = getattr(x, member, None) if hasattr(mapi.MapiMessage, member) else None
            if not isinstance(value, (str, int, datetime.datetime)):
                continue  # not a member, or a collection (recipients, headers, attachments): their own tests
            checked.append(member)
            with self.subTest(member=member):
                self.assertTrue(member_tags(make, member), "no tag of the converted message answers %s" % member)
        self.assertTrue({"sender_name", "sent_representing_name", "reply_to", "subject"} <= set(checked), checked)

    def test_every_header_field_a_tag_holds_answers_by_it(self):
        m, x = self.converted()
        table = header_tags()
        self.assertTrue(table)
        for header, tag in table:
            with self.subTest(header=header):
                self.assertEqual(x.get_property_string(tag), m.headers.get_values(header)[0])
        # a message without them has none of the tags
        bare = mapi.MapiMessage.from_mail_message(email.MailMessage("a@x.org", "b@y.org", "s", "b"))
        self.assertEqual([bare.get_property_string(tag) for _, tag in table], [None] * len(table))

    def test_the_sent_representing_address_gives_the_from_when_the_sender_is_none(self):
        x = mapi.MapiMessage()
        x.sent_representing_email_address = "rep@x.org"
        x.sent_representing_name = "Rep"
        a = x.to_mail_message(mapi.MailConversionOptions()).from_address
        self.assertEqual((a.address, a.display_name), ("rep@x.org", "Rep"))

    def test_reply_recipient_names_set_by_tag_are_the_reply_to_list(self):
        # (the tag's text, the Reply-To addresses Python reads in the mail converted back)
        cases = [("rep@x.org; other@y.org", [("", "rep@x.org"), ("", "other@y.org")]),
                 ('"Ann" <a@x.org>, b@y.org', [("Ann", "a@x.org"), ("", "b@y.org")]),
                 ("Ann Smith", [("", '"Ann Smith"')])]  # a name alone is kept whole
        for text, want in cases:
            with self.subTest(text=text):
                x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
                x.set_property(mapi.MapiProperty(T.REPLY_RECIPIENT_NAMES, text.encode("utf-16-le")))
                self.assertEqual(x.reply_to, text)
                saved = io.BytesIO()
                x.to_mail_message(mapi.MailConversionOptions()).save(saved)
                got = std_email.message_from_bytes(saved.getvalue(), policy=email_policy.default)["reply-to"]
                self.assertEqual([(a.display_name, a.addr_spec) for a in got.addresses], want)

    def test_an_attachment_answers_its_size(self):
        _, x = self.converted()
        x.attachments.add("f.bin", b"12345")
        for a in x.attachments:
            with self.subTest(attachment=a.display_name):
                self.assertEqual(a.get_property_int32(T.ATTACH_SIZE), len(bytes(a.binary_data)))
        a = x.attachments[len(x.attachments) - 1]
        a.binary_data = b"123"  # the size follows the data
        self.assertEqual(a.get_property_int32(T.ATTACH_SIZE), 3)
        a.set_property(mapi.MapiProperty(T.ATTACH_SIZE, struct.pack("<i", 4096)))  # one given by tag is kept
        a.binary_data = b"1"
        self.assertEqual(a.get_property_int32(T.ATTACH_SIZE), 4096)


if __name__ == "__main__":
    unittest.main()
