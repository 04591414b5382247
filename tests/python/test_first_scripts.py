"""A new user's first scripts against the reference managed side: what a
constructor, a header collection, an attachment, a MAPI message, a PST made in
a stream and an IMAP session are given reads back through the binding, also
after a save and a load."""
import datetime
import inspect
import io
import os
import unittest

import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.clients.imap as imap
from tarvex.email import mapi
from tarvex.email.storage import pst
from oracle import namespace_modules
import support

T = mapi.MapiPropertyTag
R = mapi.MapiRecipientType
WHEN = datetime.datetime(2025, 3, 4, 9, 30)
LATER = datetime.datetime(2025, 3, 4, 10, 0)


def addresses(collection):
    return [(a.address, a.display_name) for a in collection]


def saved_and_loaded(message):
    stream = io.BytesIO()
    message.save(stream)
    stream.seek(0)
    return email.MailMessage.load(stream)


def stream_bytes(attachment):
    s = attachment.content_stream
    s.seek(0)
    return s.read()


class ConstructorTest(unittest.TestCase):
    def test_a_message_keeps_its_addresses_subject_and_body(self):
        # a text address becomes a MailAddress, a text list the addresses of the collection
        m = email.MailMessage("Ann Lee <ann@example.com>", "bob@example.com, \"Cat\" <cat@example.com>",
                              "Hello", "Body text")
        for label, msg in (("made", m), ("loaded", saved_and_loaded(m))):
            with self.subTest(label):
                self.assertEqual((msg.from_address.address, msg.from_address.display_name),
                                 ("ann@example.com", "Ann Lee"))
                self.assertEqual(addresses(msg.to), [("bob@example.com", None), ("cat@example.com", "Cat")])
                self.assertEqual((msg.subject, msg.body), ("Hello", "Body text"))
        self.assertEqual(addresses(email.MailMessage("a@example.com", "b@example.com").to),
                         [("b@example.com", None)])
        objects = email.MailMessage(email.MailAddress("a@example.com", "A"), email.MailAddress("b@example.com"))
        self.assertEqual((objects.from_address.display_name, addresses(objects.to)), ("A", [("b@example.com", None)]))
        # None keeps nothing: no sender, and an empty recipient list
        for empty in (email.MailMessage(None, None), email.MailMessage()):
            self.assertEqual((empty.from_address, addresses(empty.to)), (None, []))

    def test_an_address_and_an_attachment(self):
        a = email.MailAddress("ann@example.com", "Ann")
        self.assertEqual((a.address, a.display_name), ("ann@example.com", "Ann"))
        att = email.Attachment(io.BytesIO(b"\x00report\xff"), "report.bin", "application/octet-stream")
        self.assertEqual((att.name, att.content_type.media_type, stream_bytes(att)),
                         ("report.bin", "application/octet-stream", b"\x00report\xff"))

    def test_the_seven_argument_appointment(self):
        attendees = email.MailAddressCollection()
        attendees.append(email.MailAddress("bob@example.com"))
        a = cal.Appointment("Room 1", "Review", "Quarterly review", WHEN, LATER,
                            email.MailAddress("org@example.com"), attendees)
        self.assertEqual((a.location, a.summary, a.description, a.start_date, a.end_date),
                         ("Room 1", "Review", "Quarterly review", WHEN, LATER))
        self.assertEqual((a.organizer.address, addresses(a.attendees)),
                         ("org@example.com", [("bob@example.com", None)]))
        with_uid = cal.Appointment("Room 2", "S", "D", WHEN, LATER, email.MailAddress("o@example.com"),
                                   attendees, "uid-7")
        self.assertEqual(with_uid.unique_id, "uid-7")

    def test_a_mapi_message(self):
        m = mapi.MapiMessage("from@example.com", "to@example.com", "Subject", "Body")
        self.assertEqual((m.sender_email_address, m.display_to, m.subject, m.body),
                         ("from@example.com", "to@example.com", "Subject", "Body"))

    def test_every_one_keyword_constructor_keeps_its_argument(self):
        # Every class of every namespace, found here: a constructor taking one argument named as a
        # property of the class (a text, else an int, else a bool) keeps it in that property.
        converted = {("tarvex.email.clients.imap", "RangeSeqSet", "start_range"): lambda v: v.value}
        generic = {("tarvex.email.common.delegate", "ItemCallbackArgs", "item"),  # an Object argument
                   ("tarvex.email", "MailAddress", "address")}  # an address text: "kept text" is the address "kept"
        tried = set()
        for m in namespace_modules():
            for cname, cls in sorted(vars(m).items()):
                if not isinstance(cls, type) or cls.__module__ != m.__name__ or issubclass(cls, int):
                    continue
                for name in sorted(n for n in dir(cls) if not n.startswith("_")):
                    if type(inspect.getattr_static(cls, name, None)).__name__ != "getset_descriptor":
                        continue
                    key = (m.__name__, cname, name)
                    for value in ("kept text", 7, True):
                        try:
                            obj = cls(**{name: value})
                        except (TypeError, RuntimeError):
                            continue
                        tried.add(key)
                        if key not in generic:
                            with self.subTest(key=key, value=value):
                                self.assertEqual(converted.get(key, lambda v: v)(getattr(obj, name)), value)
                        break
        self.assertGreaterEqual(len(tried), 30)


class HeaderTest(unittest.TestCase):
    def test_added_headers_read_back_by_name_position_and_iteration(self):
        m = email.MailMessage()
        m.headers.add("X-Tag", "one")
        m.headers.add("x-tag", "two")  # the same name, another case: the value grows
        m.headers.add("X-Other", "3")
        for label, msg in (("made", m), ("loaded", saved_and_loaded(m))):
            with self.subTest(label):
                h = msg.headers
                self.assertEqual(list(h), ["X-Tag", "X-Other"])
                self.assertEqual((h[0], h[1], len(h), "X-Other" in h), ("X-Tag", "X-Other", 2, True))
                self.assertEqual((h.get("X-TAG"), h.get("X-Other")), ("one,two", "3"))
                self.assertIsNone(h.get("Missing"))
                self.assertIsNone(h.get(None))


class AttachmentTest(unittest.TestCase):
    def test_given_and_written_bytes_survive_save_and_load(self):
        m = email.MailMessage("a@example.com", "b@example.com")
        given = email.Attachment(io.BytesIO(b"given bytes"), "given.txt", "text/plain")
        written = email.Attachment(io.BytesIO(), "written.bin")
        written.content_stream.write(b"\x01written\x02")
        m.attachments.append(given)
        m.add_attachment(written)  # adds as append does
        for label, msg in (("made", m), ("loaded", saved_and_loaded(m))):
            with self.subTest(label):
                self.assertEqual([(a.name, stream_bytes(a)) for a in msg.attachments],
                                 [("given.txt", b"given bytes"), ("written.bin", b"\x01written\x02")])
        with self.assertRaises(RuntimeError):
            m.add_attachment(None)
        self.assertEqual(len(m.attachments), 2)


class MapiTest(unittest.TestCase):
    def test_a_typed_property_and_its_tag_are_one_value(self):
        m = mapi.MapiMessage("from@example.com", "to@example.com", "Subject", "Body")
        self.assertEqual([m.get_property_string(t) for t in (T.SUBJECT, T.BODY, T.SENDER_EMAIL_ADDRESS)],
                         ["Subject", "Body", "from@example.com"])
        m.subject = "Typed"
        self.assertEqual(m.get_property_string(T.SUBJECT), "Typed")
        m.set_property(mapi.MapiProperty(T.SUBJECT, "By tag".encode("utf-16-le")))
        m.set_property(mapi.MapiProperty(T.MESSAGE_CLASS, "IPM.Note".encode("utf-16-le")))
        self.assertEqual((m.subject, m.message_class), ("By tag", "IPM.Note"))
        self.assertEqual(sorted(m.properties.keys),
                         sorted([T.SUBJECT, T.BODY, T.SENDER_EMAIL_ADDRESS, T.SENDER_ADDRTYPE_W, T.DISPLAY_TO,
                                 T.MESSAGE_CLASS]))
        m.remove_property(T.SUBJECT)
        self.assertEqual((m.subject, m.get_property_string(T.SUBJECT)), (None, None))
        self.assertNotIn(T.SUBJECT, list(m.properties.keys))
        r_message = mapi.MapiMessage()
        r_message.recipients.add("bob@example.com", "Bob", R.TO)
        r = r_message.recipients[0]
        self.assertEqual((r.get_property_string(T.EMAIL_ADDRESS), r.get_property_string(T.DISPLAY_NAME)),
                         ("bob@example.com", "Bob"))

    def test_conversion_keeps_the_recipients_with_names_and_types(self):
        m = email.MailMessage("Ann <ann@example.com>", "Bob <bob@example.com>, cat@example.com", "S", "B")
        m.cc.append(email.MailAddress("dan@example.com", "Dan"))
        m.bcc.append(email.MailAddress("eve@example.com"))
        mm = mapi.MapiMessage.from_mail_message(m)
        self.assertEqual([(r.email_address, r.display_name, r.recipient_type) for r in mm.recipients],
                         [("bob@example.com", "Bob", R.TO), ("cat@example.com", "cat@example.com", R.TO),
                          ("dan@example.com", "Dan", R.CC), ("eve@example.com", "eve@example.com", R.BCC)])
        back = mm.to_mail_message(mapi.MailConversionOptions())
        self.assertEqual((addresses(back.to), addresses(back.cc), addresses(back.bcc)),
                         ([("bob@example.com", "Bob"), ("cat@example.com", None)], [("dan@example.com", "Dan")],
                          [("eve@example.com", None)]))
        self.assertEqual((back.from_address.address, back.from_address.display_name, back.subject),
                         ("ann@example.com", "Ann", "S"))


class StorageTest(unittest.TestCase):
    def reopened(self, data):
        root = pst.PersonalStorage.from_stream(io.BytesIO(data)).root_folder
        return [(f.display_name, [x.subject for x in f.enumerate_mapi_messages()]) for f in root.get_sub_folders()]

    def test_a_store_made_in_a_stream_writes_itself_back(self):
        def python_file():
            f = io.BytesIO(b"kept prefix|")
            f.seek(0, io.SEEK_END)
            return f, f.getvalue

        def managed_stream():
            s = email.Attachment(io.BytesIO(b"kept prefix|"), "holder").content_stream
            s.seek(0, io.SEEK_END)
            return s, lambda: (s.seek(0), s.read())[1]

        for made in (python_file, managed_stream):
            with self.subTest(made.__name__):
                stream, contents = made()
                with pst.PersonalStorage.create(stream, pst.FileFormatVersion.UNICODE) as s:
                    self.assertEqual(self.reopened(contents()[12:]), [])  # the new store, written when made
                    inbox = s.root_folder.add_sub_folder("Inbox")
                    inbox.add_message(mapi.MapiMessage("a@example.com", "b@example.com", "First", "1"))
                    inbox.add_message(mapi.MapiMessage("a@example.com", "b@example.com", "Second", "2"))
                    self.assertEqual(self.reopened(contents()[12:]), [])  # changes wait for dispose
                    self.assertEqual([x.subject for x in inbox.enumerate_mapi_messages()], ["First", "Second"])
                    s.root_folder.add_sub_folder("Archive")
                    stream.truncate(12)  # dispose writes the whole store again from where it began
                data = contents()
                self.assertTrue(data.startswith(b"kept prefix|"))
                self.assertEqual(self.reopened(data[12:]), [("Inbox", ["First", "Second"]), ("Archive", [])])


class ImapTest(unittest.TestCase):
    def test_the_folder_less_forms_act_on_the_selected_folder(self):
        c = imap.ImapClient("imap.example.com", 993, support.new_user(), "secret")
        c.append_message("INBOX", email.MailMessage("a@example.com", "b@example.com", "Hello", "text"))
        inbox = [x.subject for x in c.list_messages(folder_name="INBOX")]
        self.assertEqual(inbox, ["Hello"])
        self.assertEqual([x.subject for x in c.list_messages()], inbox)  # the default folder first
        c.create_folder("Work")
        c.select_folder("Work")
        uid = c.append_message(email.MailMessage("a@example.com", "b@example.com", "Plan", "text"))
        self.assertEqual([(x.unique_id, x.subject) for x in c.list_messages()], [(uid, "Plan")])
        self.assertEqual([x.subject for x in c.list_messages(folder_name="Work")], ["Plan"])
        self.assertEqual([x.subject for x in c.list_messages(folder_name="INBOX")], inbox)


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


class ReadmeSessionTest(unittest.TestCase):
    def test_the_short_session_prints_what_the_readme_shows(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        start = text.index("A short session:")
        shown = text.index("It prints:", start)
        end = text.index("\n\n", text.index("\n    ", shown) + 1)
        blocks = (text[start:shown], text[shown:end])
        code, printed = ("\n".join(line[4:] for line in b.split("\n") if line.startswith("    ")) for b in blocks)
        rc, out, err = support.run_python(code)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.splitlines(), printed.splitlines())


if __name__ == "__main__":
    unittest.main()
