"""What the reference side answers about data a script handed it is that data or a refusal:
views and resources made from files, readers of saved calendars and message objects, header
values, the SMTP exception's result, message validation, a contact's tagged names, text
decoded by one rule, read-only objects no model wrote, and saves of one part of an object."""
import datetime
import email as pyemail
import io
import os
import unittest

import tarvex.email as email
from tarvex.email import calendar, mapi, mime
from tarvex.email.clients import imap, pop3, smtp
from tarvex.email.mapi import msg
from tarvex.email.storage import pst
import support
from support import FileFixtures

FOREIGN = b"From: a@x.org\r\nTo: b@x.org\r\nSubject: Hi\r\n\r\nbody\r\n"
REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")


def file_object(path):
    with open(path, "rb") as f:
        return io.BytesIO(f.read())


def missing_text(path):
    return "Proxy error(FileNotFoundException): Could not find file '%s'." % path


class Files(FileFixtures, unittest.TestCase):
    def refused(self, make, text):
        with self.assertRaises(RuntimeError) as caught:
            make()
        self.assertEqual(str(caught.exception), text)


class ViewsAndResourcesFromFiles(Files):
    # (constructor, media type argument or None) for each file form of both classes
    FORMS = [(cls, how) for cls in (email.AlternateView, email.LinkedResource)
             for how in ("none", "media type", "content type")]

    def make(self, cls, how, path):
        if how == "media type":
            return cls(path, "application/x-given")
        if how == "content type":
            given = mime.ContentType()
            given.media_type = "application/x-given"
            return cls(path, given)
        return cls(path)

    def test_the_file_is_read_when_it_is_made(self):
        path = self.fixture("v.html", b"<p>\xc3\xa9</p>")
        for cls, how in self.FORMS:
            with self.subTest(cls=cls.__name__, how=how):
                made = self.make(cls, how, path)
                with open(path, "wb") as f:
                    f.write(b"changed")
                self.assertEqual(made.content_stream.read(), b"<p>\xc3\xa9</p>")
                self.assertEqual(made.content_type.media_type, "text/html" if how == "none" else "application/x-given")
                with open(path, "wb") as f:
                    f.write(b"<p>\xc3\xa9</p>")

    def test_a_missing_file_raises_as_for_an_attachment(self):
        path = os.path.join(self.dir, "missing.png")
        for cls, how in self.FORMS:
            with self.subTest(cls=cls.__name__, how=how):
                self.refused(lambda: self.make(cls, how, path), missing_text(path))


class SavedReaders(Files):
    WHEN = datetime.datetime(2027, 1, 5, 9, 0)

    def saved_appointment(self):
        path = os.path.join(self.dir, "a.ics")
        calendar.Appointment("Room", "Summary", "D", self.WHEN, self.WHEN, email.MailAddress("a@x.org"),
                             email.MailAddressCollection()).save(path, calendar.AppointmentSaveFormat.ICS)
        return path

    def readers(self, path):
        """Every constructor form of CalendarReader over the file."""
        options = calendar.AppointmentLoadOptions()
        return [("path", lambda: calendar.CalendarReader(path)),
                ("path, options", lambda: calendar.CalendarReader(path, options)),
                ("stream", lambda: calendar.CalendarReader(file_object(path))),
                ("stream, options", lambda: calendar.CalendarReader(file_object(path), options))]

    def test_a_calendar_reader_reads_the_saved_appointment(self):
        for form, make in self.readers(self.saved_appointment()):
            with self.subTest(form):
                r = make()
                self.assertEqual((r.count, r.is_multi_events), (1, False))
                self.assertEqual([(a.location, a.summary) for a in r.load_as_multiple()], [("Room", "Summary")])
                self.assertIs(r.next_event(), True)
                self.assertEqual(r.current.location, "Room")
                self.assertIs(r.next_event(), False)

    def test_a_calendar_reader_refuses_what_a_load_refuses(self):
        for data, expected in ((b"", 0), (FOREIGN, REFUSED), (b"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", REFUSED)):
            path = self.fixture("x.ics", data)
            for form, make in self.readers(path):
                with self.subTest(form=form, data=data[:12]):
                    if expected == 0:
                        r = make()
                        self.assertEqual((r.count, r.next_event(), list(r.load_as_multiple())), (0, False, []))
                    else:  # a path when the reader is made, a file object at its first use
                        self.refused(lambda: make().count, expected)
        missing = os.path.join(self.dir, "missing.ics")
        self.refused(lambda: calendar.CalendarReader(missing), missing_text(missing))
        r = calendar.CalendarReader(io.BytesIO(FOREIGN))
        for use in (lambda: r.count, r.next_event, r.load_as_multiple, lambda: r.is_multi_events):
            self.refused(use, REFUSED)  # at every use, not only the first

    def test_a_message_object_reads_what_it_saved(self):
        path = os.path.join(self.dir, "o.msg")
        msg.MessageObject(io.BytesIO(), msg.MessageObjectLoadFormat.MSG).save(path, msg.MessageObjectSaveFormat.MSG)
        with open(path, "rb") as f:
            saved = f.read()
        for form, make in (("path", lambda p: msg.MessageObject(p, msg.MessageObjectLoadFormat.MSG)),
                           ("stream", lambda p: msg.MessageObject(file_object(p), msg.MessageObjectLoadFormat.MSG))):
            with self.subTest(form):
                self.assertIsInstance(make(path), msg.MessageObject)
                self.refused(lambda: make(self.fixture("f.msg", FOREIGN)), REFUSED)
                self.refused(lambda: make(self.fixture("t.msg", saved[:len(saved) // 2])), REFUSED)
        missing = os.path.join(self.dir, "no-such.msg")
        self.refused(lambda: msg.MessageObject(missing, msg.MessageObjectLoadFormat.MSG), missing_text(missing))


class GivenAnswers(unittest.TestCase):
    def test_header_values_are_the_values_get_joins(self):
        m = email.MailMessage("a@x.org", "b@x.org", "s", "b")
        m.headers.add("X-R", "1")
        m.headers.add("x-r", "2, 3")
        m.headers.add("X-One", "only")
        for name, values in (("X-R", ["1", "2, 3"]), ("X-ONE", ["only"]), ("X-None", [])):
            with self.subTest(name=name):
                self.assertEqual(list(m.headers.get_values(name)), values)
                self.assertEqual(m.headers.get(name), ",".join(values) if values else None)
        out = io.BytesIO()
        m.save(out)
        out.seek(0)
        self.assertEqual(list(email.MailMessage.load(out).headers.get_values("X-R")), ["1", "2, 3"])

    def test_the_smtp_exception_keeps_its_result(self):
        result = smtp.SendMessagesResult()
        self.assertEqual(hash(email.SmtpException(None, result).operation_details), hash(result))
        with self.assertRaises(RuntimeError) as cm:  # no property keeps the message
            email.SmtpException("boom", result)
        self.assertEqual(str(cm.exception), support.refusal("SmtpException", data=True))

    def test_validation_reports_what_a_load_refuses(self):
        own, other = io.BytesIO(), io.BytesIO()
        email.MailMessage("a@x.org", "b@x.org", "s", "b").save(own)
        mapi.MapiMessage("a@x.org", "b@x.org", "s", "b").save(other)
        cases = [
            ("own message", own.getvalue(), []),
            ("empty", b"", []),
            ("a mail file", FOREIGN, []),
            ("damaged own state", b"TarvexRefObject 2\nobject 0 Tarvex.Email.MailMessage\n",
             [REFUSED[len("Proxy error(NotSupportedException): "):]]),
            ("a MIME construct not read", b"From: a@x.org\nContent-Type: multipart/mixed\n\nbody\n",
             ["The reference managed side does not read a multipart/mixed body without a boundary in EML text."]),
            ("another kind", other.getvalue(),
             ["The reference managed side saved this data as Tarvex.Email.Mapi.MapiMessage, not as a message."]),
        ]
        for name, data, problems in cases:
            with self.subTest(name):
                found = list(email.MailMessage.validate_message(io.BytesIO(data)))
                self.assertEqual([p.error_message for p in found], problems)
                self.assertEqual({(p.line_number, p.error_type) for p in found},
                                 {(1, email.EmlValidationErrorType.MESSAGE_STRUCTURE_ERROR)} if problems else set())
                loads = True
                try:
                    email.MailMessage.load(io.BytesIO(data))
                except RuntimeError:
                    loads = False
                if name != "another kind":  # that one a load still takes
                    self.assertEqual(loads, not problems)

    def test_a_contacts_names_and_their_tags_are_one_value(self):
        T = mapi.MapiPropertyTag
        c = mapi.MapiContact("Bob", "b@x.org")
        self.assertEqual((c.get_property_string(T.DISPLAY_NAME), c.name_info.display_name), ("Bob", "Bob"))
        self.assertIn(T.DISPLAY_NAME, list(c.properties.keys))
        c.name_info.display_name = "Robert"
        c.name_info.display_name_prefix = "Dr"
        self.assertEqual((c.get_property_string(T.DISPLAY_NAME), c.get_property_string(T.DISPLAY_NAME_PREFIX)),
                         ("Robert", "Dr"))
        c.set_property(mapi.MapiProperty(T.DISPLAY_NAME, "Bobby".encode("utf-16-le")))
        self.assertEqual(c.name_info.display_name, "Bobby")
        c.remove_property(T.DISPLAY_NAME)
        self.assertIsNone(c.name_info.display_name)


class PartsOfWhatWasGiven(unittest.TestCase):
    """A message made of a property collection holds copies of its properties, and the
    attachments and recipients a store gives for a message are those of the message stored."""

    def message(self):
        m = mapi.MapiMessage("a@x.org", "b@x.org, Cat <c@x.org>", "subject", "body")
        m.attachments.add("f.bin", b"abc")
        return m

    def test_from_properties_copies_every_property(self):
        original = self.message()
        made = mapi.MapiMessage.from_properties(original.properties)
        # the display texts follow the copy's own recipients (it has none): their tags are not copied
        T = mapi.MapiPropertyTag
        shown = {T.DISPLAY_TO, T.DISPLAY_CC, T.DISPLAY_BCC}
        self.assertEqual(sorted(p.tag for p in made.properties),
                         sorted(p.tag for p in original.properties if p.tag not in shown))
        self.assertIsNone(made.display_to)
        self.assertEqual((made.subject, made.body), ("subject", "body"))
        made.subject = "changed"  # a copy: the original keeps its own
        self.assertEqual(original.subject, "subject")

    def test_extracted_parts_are_those_of_the_stored_message(self):
        with pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE) as store:
            self.check_extracted(store)

    def check_extracted(self, store):
        folder = store.root_folder.add_sub_folder("Inbox")
        folder.add_message(self.message())
        info = list(folder.get_contents())[0]
        for key in (info, info.entry_id_string):
            with self.subTest(by=type(key).__name__):
                self.assertEqual([(a.long_file_name, bytes(a.binary_data)) for a in store.extract_attachments(key)],
                                 [("f.bin", b"abc")])
                self.assertEqual([(r.email_address, r.display_name) for r in store.extract_recipients(key)],
                                 [("b@x.org", "b@x.org"), ("c@x.org", "Cat")])
        for extract in (store.extract_attachments, store.extract_recipients):
            with self.assertRaises(RuntimeError) as caught:
                extract("no-such-id")
            self.assertIn("ArgumentException", str(caught.exception))


class OneTextRule(unittest.TestCase):
    def test_the_bounce_detector_reads_any_text(self):
        for recipient in ("zoë@x.org", "日本@x.org", "\U0001F600@x.org"):
            with self.subTest(recipient=recipient):
                m = email.MailMessage()
                m.body = "Action: failed\nFinal-Recipient: rfc822; %s\nDiagnostic-Code: smtp; 550 n\u00e9e\n" % recipient
                r = m.check_bounced()
                self.assertEqual((r.recipient, r.reason, r.is_bounced), (recipient, "smtp; 550 n\u00e9e", True))

    def test_a_lone_surrogate_reads_as_the_replacement_character(self):
        m = email.MailMessage()
        m.body = "Action: failed\nFinal-Recipient: rfc822; a\udc80@x.org\n"
        self.assertEqual(m.check_bounced().recipient, "a\ufffd@x.org")


class ObjectsNoModelWrote(unittest.TestCase):
    def test_a_read_only_object_no_model_wrote_refuses(self):
        empty = calendar.CalendarReader(io.BytesIO(b""))
        cases = [("BounceResult", "OriginalMessage", lambda: email.bounce.BounceResult().original_message),
                 ("CalendarReader", "Current", lambda: empty.current),
                 ("MailMessage", "ItemId", lambda: email.MailMessage().item_id),
                 ("MailAddress", "Id", lambda: email.MailAddress("a@b.c").id)]
        for cls, member, read in cases:
            with self.subTest(member="%s.%s" % (cls, member)):
                with self.assertRaises(RuntimeError) as cm:
                    read()
                self.assertEqual(str(cm.exception), support.refusal(cls, member))
        # what a model wrote answers: a detector's result holds no message, a collection starts empty
        self.assertIsNone(email.MailMessage("a@x.org", "b@y.org", "s", "b").check_bounced().original_message)
        self.assertEqual(len(email.MailMessage().attachments), 0)


class SavesOfAPart(unittest.TestCase):
    """A save of one message of a store or a client writes that message, or refuses."""

    def test_a_stored_message_is_written_as_extract_message_gives_it(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        f = s.root_folder.add_sub_folder("F")
        one = f.add_message(mapi.MapiMessage("a@x.org", "b@y.org", "one", "b1"))
        f.add_message(mapi.MapiMessage("a@x.org", "b@y.org", "two", "b2"))
        b = io.BytesIO()
        s.save_message_to_stream(one, b)
        b.seek(0)
        saved, extracted = mapi.MapiMessage.load(b), s.extract_message(one)
        self.assertEqual((saved.subject, saved.body), (extracted.subject, extracted.body))
        self.assertEqual(saved.subject, "one")
        b = io.BytesIO()
        with self.assertRaises(RuntimeError) as cm:
            s.save_message_to_stream("no such id", b)
        self.assertEqual(str(cm.exception),
                         "Proxy error(ArgumentException): No message of entry id 'no such id' is in the storage.")
        self.assertEqual(b.getvalue(), b"")

    def test_a_clients_message_is_written_as_mail_text(self):
        user = support.new_user()
        client = imap.ImapClient("mail.example.com", 143, user, "p")
        sent = email.MailMessage("a@x.org", "b@y.org", "Saved one", "text")
        uid = client.append_message("INBOX", sent)
        client.select_folder("INBOX")
        number = [i.sequence_number for i in client.list_messages() if i.unique_id == uid][0]
        pop = pop3.Pop3Client("mail.example.com", 110, user, "p")  # the same mailbox's INBOX
        first = pop.list_messages()[0]
        # (label, the save, the subject the fetch gives)
        cases = [("IMAP by unique id", lambda b: client.save_message(uid, b), "Saved one"),
                 ("IMAP by sequence number", lambda b: client.save_message(number, b), "Saved one"),
                 ("POP3 by sequence number", lambda b: pop.save_message(first.sequence_number, b), first.subject),
                 ("POP3 by unique id", lambda b: pop.save_message(first.unique_id, b), first.subject)]
        for label, save, subject in cases:
            with self.subTest(save=label):
                b = io.BytesIO()
                save(b)
                self.assertEqual(pyemail.message_from_bytes(b.getvalue())["Subject"], subject)
                self.assertNotIn(b"TarvexRefObject", b.getvalue())
        with self.assertRaises(RuntimeError) as cm:
            client.save_message("no such uid", io.BytesIO())
        self.assertIn("ArgumentException", str(cm.exception))


if __name__ == "__main__":
    unittest.main()
