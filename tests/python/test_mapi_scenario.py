"""A user's script end to end against the reference side's MAPI model: a
message built with recipients, attachments and properties of every type, read
back through the typed, nullable and "try" readers, saved to a file and to a
stream, loaded and read again, converted to a mail message and back, and
flagged for follow-up; every handle the script was given is given back."""
import datetime
import decimal
import gc
import io
import os
import shutil
import struct
import tempfile
import unittest
import uuid

import tarvex.email as email
from tarvex.email import mapi
from support import reference, scratch_dir

F = mapi.FollowUpManager
T = mapi.MapiPropertyTag
TO = mapi.MapiRecipientType.TO
CC = mapi.MapiRecipientType.CC

WHEN = datetime.datetime(2024, 5, 6, 7, 8, 9, 123456)
GUID = uuid.UUID("12345678-1234-5678-9abc-def012345678")
FILETIME_EPOCH = datetime.datetime(1601, 1, 1)


def filetime(d):
    delta = d - FILETIME_EPOCH
    return (delta.days * 86400 + delta.seconds) * 10 ** 7 + delta.microseconds * 10


# (tag, value bytes, reader of MapiProperty, the value it reads)
PROPERTIES = [
    (0x10010014, struct.pack("<q", -(2 ** 40)), "get_long", -(2 ** 40)),
    (0x10020003, struct.pack("<i", -70000), "get_int32", -70000),
    (0x10030002, struct.pack("<h", -2), "get_short", -2),
    (0x1004000B, struct.pack("<H", 1), "get_boolean", True),
    (0x10050005, struct.pack("<d", 2.5), "get_double", 2.5),
    (0x10060004, struct.pack("<f", 0.1), "get_float", struct.unpack("<f", struct.pack("<f", 0.1))[0]),
    (0x10070040, struct.pack("<q", filetime(WHEN)), "get_date_time", WHEN),
    (0x0037001F, "Subject \u00e9\u20ac".encode("utf-16-le"), "get_string", "Subject \u00e9\u20ac"),
    (0x1008001E, b"caf\xe9", "get_string", "caf\u00e9"),
    (0x10090102, b"\x00\x01\xff", "get_value", bytearray(b"\x00\x01\xff")),
    (0x100A0048, GUID.bytes_le, "get_guid", GUID),
    (0x100B0006, struct.pack("<q", -123456), "get_currency", decimal.Decimal("-12.3456")),
]
ABSENT = 0x7FFF0003


def live_handles():
    gc.collect()
    gc.collect()
    return reference().counter("live")


def summary(m):
    """What a message holds, as plain values."""
    def attachment(a):
        try:
            data = a.object_data
        except RuntimeError:  # an attachment of data holds no object data
            data = None
        embedded = data.to_mapi_message() if data is not None and data.is_outlook_message else None
        return (a.display_name, a.file_name, a.is_reference,
                None if a.binary_data is None else bytes(a.binary_data),
                None if embedded is None else (embedded.subject, embedded.body))
    return {
        "texts": (m.sender_email_address, m.display_to, m.subject, m.body),
        "recipients": [(r.email_address, r.display_name, r.address_type, r.recipient_type) for r in m.recipients],
        "attachments": [attachment(a) for a in m.attachments],
        "properties": {p.tag: bytes(p.data) for p in m.properties.values},
    }


class Scenario(unittest.TestCase):
    def setUp(self):
        self.live = live_handles()
        self.dir = tempfile.mkdtemp(dir=scratch_dir())

    def tearDown(self):
        shutil.rmtree(self.dir)
        self.assertEqual(live_handles(), self.live, "the script left live handles behind")

    def path(self, name):
        return os.path.join(self.dir, name)

    def message(self):
        """The message of the user's script."""
        m = mapi.MapiMessage("from@x", "to@x", "Subject", "Body")
        m.recipients.add("a@x", "A", TO)
        m.recipients.add("b@x", "EX", "B", CC)
        other = mapi.MapiMessage("o@x", "p@x", "Inner", "Inner body")
        m.attachments.add("embedded.msg", other)
        m.attachments.add("data.bin", b"\x01\x02\x03")
        m.attachments.add("link", "shared", "url", "provider")
        m.attachments.add("opts", mapi.ReferenceAttachmentOptions("s", "u", "p"))
        for tag, data, _, _ in PROPERTIES:
            m.set_property(mapi.MapiProperty(tag, data))
        return m


class BuildTest(Scenario):
    def test_the_message_keeps_what_it_was_given(self):
        s = summary(self.message())
        # display_to shows the TO recipients as they are now, display_cc the CC ones; the text set
        # under 0x0037001F (the subject's tag, SUBJECT_W) is the subject
        self.assertEqual(s["texts"], ("from@x", "to@x; A", "Subject \u00e9\u20ac", "Body"))
        # the constructor's `to` is the first recipient
        self.assertEqual(s["recipients"], [("to@x", "to@x", "SMTP", TO), ("a@x", "A", "SMTP", TO),
                                           ("b@x", "B", "EX", CC)])
        self.assertEqual(s["attachments"], [
            ("embedded.msg", "embedded.msg", False, None, ("Inner", "Inner body")),
            ("data.bin", "data.bin", False, b"\x01\x02\x03", None),
            ("link", "link", True, None, None),
            ("opts", "opts", True, None, None),
        ])
        typed = {T.SENDER_EMAIL_ADDRESS: "from@x", T.SENDER_ADDRTYPE_W: "SMTP", T.DISPLAY_TO: "to@x; A",
                 T.DISPLAY_CC: "B", T.SUBJECT: "Subject", T.BODY: "Body", T.MESSAGE_CLASS: "IPM.Note"}
        expected = {tag: text.encode("utf-16-le") for tag, text in typed.items()}
        expected[T.HASATTACH] = b"\x01\x00"  # it holds attachments
        expected.update((tag, data) for tag, data, _, _ in PROPERTIES)
        self.assertEqual(s["properties"], expected)

    def test_options_keep_what_they_are_made_with(self):
        r = mapi.ReferenceAttachmentOptions("s", "u", None)
        self.assertEqual((r.shared_link, r.url, r.provider_name), ("s", "u", None))
        o = mapi.FollowUpOptions("Call")
        self.assertEqual((o.flag_request, o.is_completed), ("Call", False))

    def test_the_embedded_message_is_a_copy(self):
        m = mapi.MapiMessage("from@x", "to@x", "Subject", "Body")
        other = mapi.MapiMessage("o@x", "p@x", "Before", "b")
        m.attachments.add("e.msg", other)
        other.subject = "After"
        self.assertEqual(m.attachments[0].object_data.to_mapi_message().subject, "Before")
        m.attachments.replace(0, "e2.msg", other)
        self.assertEqual(m.attachments[0].display_name, "e2.msg")
        self.assertEqual(m.attachments[0].object_data.to_mapi_message().subject, "After")
        with self.assertRaises(RuntimeError) as cm:
            m.attachments.replace(5, "x", other)
        self.assertIn("ArgumentOutOfRangeException", str(cm.exception))


class ReaderTest(Scenario):
    def test_every_type_through_the_property_readers(self):
        m = self.message()
        for tag, data, reader, expected in PROPERTIES:
            with self.subTest(tag=hex(tag)):
                p = m.properties.get_property(tag)
                self.assertEqual(p.tag, tag)
                self.assertEqual(p.data_type, tag & 0xFFFF)
                got = getattr(p, reader)()
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))
                self.assertEqual(bytes(p.data), data)
        p = mapi.MapiProperty(0x0037001F, "x".encode("utf-16-le"))
        with self.assertRaises(RuntimeError) as cm:
            p.get_long()
        self.assertEqual(str(cm.exception), "Proxy error(InvalidCastException): "
                                            "The property 0x0037001F of type 0x001F holds no Int64 value.")

    def test_the_containers_typed_nullable_and_try_readers(self):
        m = self.message()
        self.assertEqual(m.get_property_long(0x10010014), -(2 ** 40))
        self.assertEqual(m.get_property_int32(0x10020003), -70000)
        self.assertEqual(m.get_property_short(0x10030002), -2)
        self.assertIs(m.get_property_boolean(0x1004000B), True)
        self.assertEqual(m.get_property_date_time(key=0x10070040), WHEN)
        self.assertEqual(m.get_property_string(0x0037001F), "Subject \u00e9\u20ac")
        self.assertEqual(m.get_property_string(0x0037001E), "Subject \u00e9\u20ac")  # either string type
        self.assertEqual(m.get_property_bytes(0x10090102), bytearray(b"\x00\x01\xff"))
        self.assertEqual(m.try_get_property_data(0x10090102), bytearray(b"\x00\x01\xff"))
        # absent tags: no value, or the default
        for getter in ("get_property_long", "get_property_int32", "get_property_short", "get_property_boolean",
                       "get_property_string", "get_property_bytes"):
            with self.subTest(getter=getter):
                self.assertIsNone(getattr(m, getter)(ABSENT))
        self.assertIsNone(m.get_property_date_time(ABSENT))
        cases = [
            ("try_get_property_long", 0x10010014, [], True, -(2 ** 40)),
            ("try_get_property_long", ABSENT, [5, "kept"], False, 5),
            ("try_get_property_long", 0x10020003, [], True, -70000),  # an int32 read widened
            ("try_get_property_int32", 0x10020003, [7], True, -70000),
            ("try_get_property_int32", 0x0037001F, [7], False, 7),  # another kind: the default
            ("try_get_property_date_time", 0x10070040, [], True, WHEN),
            ("try_get_property_date_time", ABSENT, [WHEN], False, WHEN),
            ("try_get_property_string", 0x0037001F, [], True, "Subject \u00e9\u20ac"),
            ("try_get_property_string", ABSENT, ["dflt"], False, "dflt"),
            ("try_get_property_string", ABSENT, [], False, None),
        ]
        for name, tag, out, found, value in cases:
            with self.subTest(name=name, tag=hex(tag), out=list(out)):
                rest = out[1:]
                self.assertIs(getattr(m, name)(tag, out), found)
                self.assertEqual(out, [value] + rest)  # stored whether found or not
        self.assertEqual(m.try_get_property_string(0x1008001E, [], 65001), True)
        self.assertEqual(m.try_get_property_string(0x0037001F), "Subject \u00e9\u20ac")
        self.assertIsNone(m.try_get_property_string(ABSENT, 0))


class CollectionTest(Scenario):
    def test_the_property_collection(self):
        m = self.message()
        props = m.properties
        tags = [t for t, _, _, _ in PROPERTIES]
        # the typed values of the constructor and the recipients and the values derived from what
        # the message holds first (in no stated order), then what was set by tag
        typed = sorted([T.SENDER_EMAIL_ADDRESS, T.SENDER_ADDRTYPE_W, T.DISPLAY_TO, T.DISPLAY_CC, T.SUBJECT, T.BODY,
                        T.MESSAGE_CLASS, T.HASATTACH])
        tags = [t for t in tags if t not in typed]  # the subject set by its tag is the typed one
        every = list(props.keys)
        self.assertEqual((sorted(every[:8]), every[8:]), (typed, tags))
        self.assertEqual(props.count, len(every))
        self.assertEqual([p.tag for p in props.values], every)
        self.assertEqual(props[0].tag, every[0])
        with self.assertRaises(IndexError):
            props[len(every)]
        self.assertIs(props.contains_key(tags[1]), True)
        self.assertIs(props.contains_key(ABSENT), False)
        out = []
        self.assertIs(props.try_get_value(tags[2], out), True)
        self.assertEqual(out[0].get_short(), -2)
        out = [None]
        self.assertIs(props.try_get_value(ABSENT, out), False)
        self.assertEqual(out, [None])
        with self.assertRaises(RuntimeError) as cm:
            props.add(mapi.MapiProperty(tags[0], b"\x00" * 8))
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): An item with the same key has "
                                            "already been added. Key: %d" % tags[0])
        m.set_property(mapi.MapiProperty(tags[0], struct.pack("<q", 9)))  # set_property replaces
        self.assertEqual(m.get_property_long(tags[0]), 9)
        self.assertIs(props.remove(tags[0]), True)
        self.assertIs(props.remove(tags[0]), False)
        self.assertIsNone(m.get_property_long(tags[0]))
        props.add(tags[0], mapi.MapiProperty(tags[0], struct.pack("<q", 1)))
        props[0] = mapi.MapiProperty(ABSENT, struct.pack("<i", 3))
        self.assertEqual(m.get_property_int32(ABSENT), 3)
        props.clear()
        self.assertEqual(props.count, 0)


class PersistenceTest(Scenario):
    def test_save_to_a_path_and_to_a_stream_then_load_and_read(self):
        m = self.message()
        expected = summary(m)
        path = self.path("message.msg")
        m.save(path)
        stream = io.BytesIO()
        m.save(stream)
        data = stream.getvalue()
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        loads = [
            ("load(path)", lambda: mapi.MapiMessage.load(path)),
            ("load(stream)", lambda: mapi.MapiMessage.load(io.BytesIO(data))),
            ("reader(path)", lambda: mapi.MapiMessageReader(path).read_message()),
            ("reader(stream)", lambda: mapi.MapiMessageReader(io.BytesIO(data)).read_message()),
        ]
        for name, load in loads:
            with self.subTest(name=name):
                loaded = load()
                self.assertIs(type(loaded), mapi.MapiMessage)
                self.assertEqual(summary(loaded), expected)
        attachments = mapi.MapiMessageReader(path).read_attachments()
        self.assertEqual([a.display_name for a in attachments], ["embedded.msg", "data.bin", "link", "opts"])

    def test_missing_files(self):
        path = self.path("none.msg")
        for load in (lambda: mapi.MapiMessage.load(path), lambda: mapi.MapiMessageReader(path).read_message()):
            with self.assertRaises(RuntimeError) as cm:
                load()
            self.assertEqual(str(cm.exception), "Proxy error(FileNotFoundException): Could not find file '%s'." % path)


class ConversionTest(Scenario):
    def test_to_a_mail_message_and_back(self):
        m = mapi.MapiMessage("from@x", "to@x", "Subject", "Body")
        m.sender_name = "From Name"
        mail = m.to_mail_message(mapi.MailConversionOptions())
        self.assertIs(type(mail), email.MailMessage)
        self.assertEqual((mail.subject, mail.body), ("Subject", "Body"))
        self.assertEqual((mail.from_address.address, mail.from_address.display_name), ("from@x", "From Name"))
        for back in (mapi.MapiMessage.from_mail_message(mail),
                     mapi.MapiMessage.from_mail_message(mail, mapi.MapiConversionOptions())):
            with self.subTest():
                self.assertIs(type(back), mapi.MapiMessage)
                self.assertEqual((back.subject, back.body, back.sender_email_address, back.sender_name),
                                 ("Subject", "Body", "from@x", "From Name"))
        plain = email.MailMessage()
        plain.subject = "only"
        self.assertIsNone(mapi.MapiMessage.from_mail_message(plain).sender_email_address)


class FollowUpTest(Scenario):
    def test_flags_categories_buttons_and_options(self):
        m = mapi.MapiMessage("from@x", "to@x", "Subject", "Body")
        F.set_flag(m, "Follow up")
        o = F.get_options(m)
        self.assertEqual((o.flag_request, o.is_completed), ("Follow up", False))
        start, due = datetime.datetime(2024, 1, 1), datetime.datetime(2024, 1, 2)
        F.set_flag(m, "Call", start, due)
        F.set_flag_for_recipients(m, "Reply", due)
        F.add_category(m, "Red")
        F.add_category(m, "Blue")
        F.remove_category(m, "Red")
        F.add_voting_button(m, "Yes")
        F.add_voting_button(m, "No")
        o = F.get_options(m)
        self.assertEqual((o.flag_request, o.start_date, o.due_date), ("Call", start, due))
        self.assertEqual((o.recipients_flag_request, o.recipients_reminder_time), ("Reply", due))
        self.assertEqual((o.categories, o.voting_buttons), ("Blue", "Yes;No"))
        self.assertEqual(list(F.get_categories(m)), ["Blue"])
        self.assertEqual(list(m.categories), ["Blue"])  # the item's own categories
        self.assertEqual(list(F.get_voting_buttons(m)), ["Yes", "No"])
        with self.assertRaises(RuntimeError):  # reactions are not modelled
            F.get_reactions(m)
        F.mark_as_completed(m)
        self.assertIs(F.get_options(m).is_completed, True)
        F.clear_flag(m)
        self.assertIsNone(F.get_options(m).flag_request)
        F.clear_categories(m)
        F.clear_voting_buttons(m)
        self.assertEqual((list(F.get_categories(m)), list(F.get_voting_buttons(m))), ([], []))
        given = mapi.FollowUpOptions("Review", start, due, due)
        self.assertEqual((given.flag_request, given.start_date, given.due_date, given.reminder_time),
                         ("Review", start, due, due))
        F.set_options(m, given)
        self.assertEqual((F.get_options(m).flag_request, F.get_options(m).reminder_time), ("Review", due))
        # the settings are kept with the message
        stream = io.BytesIO()
        m.save(stream)
        self.assertEqual(F.get_options(mapi.MapiMessage.load(io.BytesIO(stream.getvalue()))).flag_request, "Review")

    def test_a_null_item_is_refused(self):
        with self.assertRaises(RuntimeError) as cm:
            F.set_flag(None, "x")
        self.assertEqual(str(cm.exception),
                         "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'message')")


if __name__ == "__main__":
    unittest.main()
