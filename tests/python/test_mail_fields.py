"""The field table of the mail conversions (refclr/interop/core/mail_fields.h): every row set on a
MailMessage comes back from MailMessage -> MapiMessage -> MailMessage (also through a MAPI save
and load), from an MBOX write and read and from an .eml save and load (a stream and a file);
a settable MailMessage property the table lacks is
listed here with the reason no road carries it. A MAPI message's categories are the mail's
Keywords header both ways. The MBOX text is also compared with what the
standard library's mailbox and email packages read and write."""
import datetime
import email as std_email
import io
import mailbox
import os
import re
import unittest
from email import policy as email_policy
from email.header import decode_header, make_header
from email.message import EmailMessage

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
import support
from support import scratch_dir

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "refclr", "interop", "core", "mail_fields.h")
ROW = re.compile(r'\{"(\w+)", Kind::(\w+), (?:"(\w+)"|nullptr), (?:"([\w-]+)"|nullptr)\}')

# Settable MailMessage properties that no road carries, and why.
NOT_CARRIED = {
    "is_body_html": "follows html_body on every road",
}
PYTHON_NAMES = {"From": "from_address", "CC": "cc"}


def rows():
    with open(TABLE) as f:
        return [m.groups() for m in ROW.finditer(f.read())]


def python_name(managed):
    return PYTHON_NAMES.get(managed, re.sub(r"(?<!^)(?=[A-Z])", "_", managed).lower())


def content(part):
    s = part.content_stream
    s.seek(0)
    return s.read()


def addresses(collection):
    return [(a.address, a.display_name or None) for a in collection]


def one_address(a):
    return None if a is None else (a.address, a.display_name or None)


def media(part):
    return part.content_type.media_type


def typed(media_type):
    t = mime.ContentType()
    t.media_type = media_type
    return t


def fixture():
    """A message with every field of the table set to a value other than its default."""
    m = email.MailMessage("Ann <a@x.org>", "b@y.org", "Subject é", "first line\nlast line\n")
    m.cc.add("c@y.org")
    m.bcc.add("d@y.org")
    m.html_body = "<p>html</p>"
    m.date = datetime.datetime(2026, 12, 28, 10, 30, tzinfo=datetime.timezone.utc)
    m.message_id = "<1@x.org>"
    m.x_mailer = "Mailer 1"
    m.priority = email.MailPriority.HIGH
    m.sensitivity = email.MailSensitivity.PRIVATE
    m.is_draft = True
    m.sender = email.MailAddress("s@x.org", "Sam")
    m.reply_to_list.add("r@x.org")
    m.read_receipt_to.add("n@x.org")
    m.headers.add("X-Dup", "a")
    m.headers.add("X-Dup", "b, c")
    m.headers.add("X-One", "v")
    a = email.Attachment(io.BytesIO(b"PNG bytes"), "i.png", "image/png")
    a.content_id = "cid1"
    m.attachments.append(a)
    v = email.AlternateView(io.BytesIO(b"<p>view <img src='cid:img1'></p>"), "text/html")
    r = email.LinkedResource(io.BytesIO(b"IMG"), typed("image/png"))
    r.content_id = "img1"
    v.linked_resources.append(r)
    m.alternate_views.append(v)
    m.preamble = "preamble text"
    m.epilogue = "epilogue text"
    m.reverse_path = email.MailAddress("bounce@x.org")
    m.delivery_notification_options = (email.DeliveryNotificationOptions.ON_FAILURE |
                                       email.DeliveryNotificationOptions.DELAY)
    m.time_zone_offset = datetime.timedelta(hours=-9, minutes=-30)
    m.preferred_text_encoding = "utf-8"
    m.subject_encoding = "iso-8859-1"
    m.body_encoding = "utf-16"
    return m


# What each row's value reads as, to compare the two ends of a road.
READ = {
    "Subject": lambda m: m.subject,
    "Body": lambda m: m.body,
    "HtmlBody": lambda m: m.html_body,
    "Date": lambda m: m.date,
    "MessageId": lambda m: m.message_id,
    "XMailer": lambda m: m.x_mailer,
    "Priority": lambda m: m.priority,
    "Sensitivity": lambda m: m.sensitivity,
    "IsDraft": lambda m: m.is_draft,
    "From": lambda m: one_address(m.from_address),
    "Sender": lambda m: one_address(m.sender),
    "To": lambda m: addresses(m.to),
    "CC": lambda m: addresses(m.cc),
    "Bcc": lambda m: addresses(m.bcc),
    "ReplyToList": lambda m: addresses(m.reply_to_list),
    "ReadReceiptTo": lambda m: addresses(m.read_receipt_to),
    "Headers": lambda m: [list(m.headers.get_values(n)) for n in ("X-Dup", "X-One")],
    "Attachments": lambda m: [(a.name, media(a), content(a), a.content_id) for a in m.attachments],
    "AlternateViews": lambda m: [(media(v), content(v), [(r.content_id, media(r), content(r)) for r in v.linked_resources])
                                 for v in m.alternate_views],
    "Preamble": lambda m: m.preamble,
    "Epilogue": lambda m: m.epilogue,
    "ReversePath": lambda m: one_address(m.reverse_path),
    "DeliveryNotificationOptions": lambda m: m.delivery_notification_options,
    "TimeZoneOffset": lambda m: m.time_zone_offset,
    "PreferredTextEncoding": lambda m: m.preferred_text_encoding,
    "SubjectEncoding": lambda m: m.subject_encoding,
    "BodyEncoding": lambda m: m.body_encoding,
}
# Rows the MBOX road carries by its own code (no header of their own).
MBOX_OWN = {"Body", "HtmlBody", "Headers", "Attachments", "AlternateViews", "Preamble", "Epilogue"}


def through_mapi(m):
    return mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions())


def through_mapi_saved(m):
    b = io.BytesIO()
    mapi.MapiMessage.from_mail_message(m).save(b)
    return mapi.MapiMessage.load(io.BytesIO(b.getvalue())).to_mail_message(mapi.MailConversionOptions())


def through_store(m):
    store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    folder = store.root_folder.add_sub_folder("Inbox")
    folder.add_message(mapi.MapiMessage.from_mail_message(m))
    return store.extract_message(folder.get_contents()[0]).to_mail_message(mapi.MailConversionOptions())


def mbox_text(*messages):
    o = io.BytesIO()
    w = mbox.MboxrdStorageWriter(o, True)
    for m in messages:
        w.write_message(m)
    w.__exit__(None, None, None)
    return o.getvalue()


def through_mbox(m):
    return mbox.MboxrdStorageReader(io.BytesIO(mbox_text(m)), None).read_next_message()


def through_eml(m):
    saved = io.BytesIO()
    m.save(saved)
    return email.MailMessage.load(io.BytesIO(saved.getvalue()))


def through_eml_file(m):
    path = os.path.join(scratch_dir(), "fields.eml")
    m.save(path, email.EmlSaveOptions(email.MailMessageSaveType.eml_format))
    return email.MailMessage.load(path, email.EmlLoadOptions())


def read_raw(raw):
    return mbox.MboxrdStorageReader(io.BytesIO(raw), None).read_next_message()


class FieldTableTest(unittest.TestCase):
    def test_every_row_comes_back_by_every_road_that_carries_it(self):
        table = rows()
        self.assertGreater(len(table), 15)
        self.assertEqual({name for name, _, _, _ in table}, set(READ))
        given = fixture()
        want = {name: READ[name](given) for name in READ}
        for name, value in want.items():  # the fixture sets every row to something
            self.assertTrue(value, name)
        roads = [("mapi", through_mapi), ("mapi saved", through_mapi_saved), ("mapi store", through_store),
                 ("mbox", through_mbox), ("eml", through_eml), ("eml file", through_eml_file)]
        for road, go in roads:
            back = go(fixture())
            for name, kind, mapi_name, header in table:
                carried = mapi_name is not None if road.startswith("mapi") else (header is not None or name in MBOX_OWN)
                if not carried:
                    continue
                with self.subTest(road=road, field=name):
                    self.assertEqual(READ[name](back), want[name])

    def test_the_mapi_roads_carry_every_row(self):
        # a value MAPI has no place for is kept under a property of the reference side's own
        # ("Mail..."): most mail holds one (a preamble, a group), so none is left behind
        self.assertEqual([name for name, _, mapi_name, _ in rows() if mapi_name is None], [])

    def test_every_settable_property_is_in_the_table_or_listed(self):
        in_table = {python_name(name) for name, _, _, _ in rows()}
        m = email.MailMessage("a@x.org", "b@y.org")
        settable = []
        for name in dir(email.MailMessage):
            if name.startswith("_") or callable(getattr(email.MailMessage, name, None)):
                continue
            try:
                setattr(m, name, getattr(m, name))
            except (AttributeError, RuntimeError):  # read-only: no setter, or no model wrote it
                continue
            settable.append(name)
        self.assertIn("date", settable)
        for name in settable:
            with self.subTest(property=name):
                self.assertTrue(name in in_table or name in NOT_CARRIED, name + " is neither carried nor listed")
        for name in in_table:
            self.assertTrue(hasattr(m, name), name)

    def test_the_mapi_side_shows_what_it_has(self):
        x = mapi.MapiMessage.from_mail_message(fixture())
        when = datetime.datetime(2026, 12, 28, 10, 30)
        self.assertEqual(x.client_submit_time.replace(tzinfo=None), when)
        self.assertEqual(x.delivery_time.replace(tzinfo=None), when)
        self.assertEqual(x.internet_message_id, "<1@x.org>")
        self.assertEqual(int(x.sensitivity), 2)  # PRIVATE
        self.assertEqual(x.reply_to, "r@x.org")
        self.assertTrue(x.read_receipt_requested)
        self.assertTrue(int(x.flags) & 8)  # UNSENT
        # a MapiMessage made here converts with the defaults
        y = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b").to_mail_message(mapi.MailConversionOptions())
        self.assertEqual((y.priority, y.sensitivity, y.is_draft, len(y.reply_to_list), len(y.alternate_views)),
                         (email.MailPriority.NORMAL, email.MailSensitivity.NONE, False, 0, 0))

    def test_what_the_mail_lacks_reads_none_on_the_mapi_side(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")  # no message id
        m.linked_resources.append(email.LinkedResource(io.BytesIO(b"GIF89a"), "image/gif"))  # no name
        m.attachments.append(email.Attachment(io.BytesIO(b"r"), "README"))  # a name without an extension
        x = mapi.MapiMessage.from_mail_message(m)
        self.assertIsNone(x.internet_message_id)
        names = {bytes(a.binary_data): (a.file_name, a.long_file_name, a.extension) for a in x.attachments}
        self.assertEqual(names, {b"GIF89a": (None, None, None), b"r": ("README", "README", None)})
        with self.assertRaises(RuntimeError) as cm:  # a message no conversion wrote still refuses
            mapi.MapiMessage().internet_message_id
        self.assertEqual(str(cm.exception), support.refusal("MapiMessage", "InternetMessageId"))

    def test_a_copy_from_properties_shows_its_own_recipients(self):
        s = mapi.MapiMessage("a@x.org", "Bob <b@y.org>", "s", "b")
        s.recipients.add("c@y.org", "Carl", mapi.MapiRecipientType.CC)
        c = mapi.MapiMessage.from_properties(s.properties)
        self.assertEqual(len(c.recipients), 0)
        self.assertEqual([c.display_to or "", c.display_cc or "", c.display_bcc or ""], ["", "", ""])
        self.assertEqual(c.subject, "s")


class CategoriesTest(unittest.TestCase):
    """A MAPI message's categories are the mail's Keywords header (RFC 5322 phrases joined by commas)."""
    F = mapi.FollowUpManager

    def saved(self, m):
        b = io.BytesIO()
        m.save(b)
        return b.getvalue()

    def test_categories_are_written_as_keywords_and_read_back(self):
        # (categories, the Keywords line Python's email reads)
        cases = [(["Blue"], "Blue"), (["Blue", "Red, dark"], 'Blue, "Red, dark"'),
                 ([" sp ", 'q"x\\y'], '" sp ", "q\\"x\\\\y"')]
        for categories, line in cases:
            for road in ("new", "msg saved"):
                with self.subTest(categories=categories, road=road):
                    x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
                    for c in categories:
                        self.F.add_category(x, c)
                    if road == "msg saved":
                        b = io.BytesIO()
                        x.save(b)
                        x = mapi.MapiMessage.load(io.BytesIO(b.getvalue()))
                    raw = self.saved(x.to_mail_message(mapi.MailConversionOptions()))
                    self.assertEqual(std_email.message_from_bytes(raw).get_all("Keywords"), [line])
                    back = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(raw)))
                    self.assertEqual(list(self.F.get_categories(back)), categories)

    def test_keywords_lines_are_kept_as_read_until_the_categories_change(self):
        raw = b'From: a@x.org\nKeywords: a, b\nKeywords: c,,"d, e" , f  g\nSubject: s\n\nb\n'
        x = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(raw)))
        self.assertEqual(list(self.F.get_categories(x)), ["a", "b", "c", "d, e", "f  g"])
        # (change, the Keywords lines written after it)
        steps = [(lambda: None, ["a, b", 'c,,"d, e" , f  g']),
                 (lambda: self.F.remove_category(x, "a"), ['b, c, "d, e", f  g']),
                 (lambda: self.F.clear_categories(x), None)]
        for change, lines in steps:
            change()
            got = std_email.message_from_bytes(self.saved(x.to_mail_message(mapi.MailConversionOptions())))
            self.assertEqual(got.get_all("Keywords"), lines)
            self.assertEqual(got["Subject"], "s")

    def test_a_message_never_given_categories_keeps_the_keywords_of_its_transport_headers(self):
        T = mapi.MapiPropertyTag
        x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        x.set_property(mapi.MapiProperty(T.TRANSPORT_MESSAGE_HEADERS,
                                         "Keywords: kept\r\n".encode("utf-16-le")))
        m = x.to_mail_message(mapi.MailConversionOptions())
        self.assertEqual(list(m.headers.get_values("Keywords")), ["kept"])


ATTACHMENT_ROW = re.compile(r'\{"(\w+)", (?:"(\w+)"|nullptr), (true|false), "(\w+)"\}')


def attachment_rows():
    """(attachment property, its part or None, text, MAPI property) of kAttachmentFields."""
    with open(TABLE) as f:
        text = f.read()
    table = text[text.index("kAttachmentFields[]"):]
    return [m.groups() for m in ATTACHMENT_ROW.finditer(table[:table.index("};")])]


class AttachmentFieldTest(unittest.TestCase):
    # what each row's value reads as, and a value other than its default
    READ = {"CharSet": lambda a: a.content_type.char_set, "TransferEncoding": lambda a: a.transfer_encoding}

    def attachment(self):
        a = email.Attachment.create_attachment_from_string("h\u00e9", "h.csv", "utf-8", "text/csv")
        a.transfer_encoding = mime.TransferEncoding.BASE64
        return a

    def test_every_attachment_row_comes_back_through_mapi(self):
        table = attachment_rows()
        self.assertEqual(sorted(name for name, _, _, _ in table), sorted(self.READ))
        want = {name: read(self.attachment()) for name, read in self.READ.items()}
        self.assertEqual(want, {"CharSet": "utf-8", "TransferEncoding": mime.TransferEncoding.BASE64})
        for road, go in (("mapi", through_mapi), ("mapi saved", through_mapi_saved)):
            m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
            m.attachments.append(self.attachment())
            back = go(m).attachments[0]
            for name, _, _, _ in table:
                with self.subTest(road=road, field=name):
                    self.assertEqual(self.READ[name](back), want[name])

    def test_inline_and_the_data_tag(self):
        T = mapi.MapiPropertyTag
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        # (attachment, is_inline once converted)
        by_id = email.Attachment(io.BytesIO(b"i"), "i.png", "image/png")
        by_id.content_id = "cid1"
        by_disposition = email.Attachment(io.BytesIO(b"d"), "d.png", "image/png")
        by_disposition.content_disposition.inline = True
        cases = [(by_id, True), (by_disposition, True), (email.Attachment(io.BytesIO(b"f"), "f.pdf", "application/pdf"),
                                                         False)]
        for a, _ in cases:
            m.attachments.append(a)
        x = mapi.MapiMessage.from_mail_message(m)
        self.assertEqual([a.is_inline for a in x.attachments], [inline for _, inline in cases])
        # the attachment's data and its ATTACH_DATA_BIN tag are one value, both ways
        a = x.attachments[2]
        self.assertEqual(bytes(a.get_property_bytes(T.ATTACH_DATA_BIN)), b"f")
        a.set_property(mapi.MapiProperty(T.ATTACH_DATA_BIN, b"by tag"))
        self.assertEqual(bytes(a.binary_data), b"by tag")
        a.binary_data = b"by name"
        self.assertEqual(bytes(a.get_property_bytes(T.ATTACH_DATA_BIN)), b"by name")
        x.attachments.add("n.bin", b"added")
        self.assertEqual(bytes(x.attachments[3].get_property_bytes(T.ATTACH_DATA_BIN)), b"added")
        self.assertIs(x.attachments[3].is_inline, False)


class AlternateViewCopyTest(unittest.TestCase):
    def test_a_converted_message_holds_copies_of_the_views(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        m.alternate_views.append(email.AlternateView(io.BytesIO(b"<p>one</p>"), "text/html"))
        x = mapi.MapiMessage.from_mail_message(m)
        m.alternate_views.append(email.AlternateView(io.BytesIO(b"two"), "text/plain"))
        m.alternate_views[0].content_id = "changed"
        back = x.to_mail_message(mapi.MailConversionOptions())
        self.assertEqual([(media(v), content(v), v.content_id) for v in back.alternate_views],
                         [("text/html", b"<p>one</p>", None)])
        # and the way back: a change to what to_mail_message gave leaves the MAPI message's views
        back.alternate_views.append(email.AlternateView(io.BytesIO(b"three"), "text/plain"))
        self.assertEqual(len(x.to_mail_message(mapi.MailConversionOptions()).alternate_views), 1)


class MboxLikeTheStandardLibraryTest(unittest.TestCase):
    def python_mailbox(self, *messages):
        path = os.path.join(scratch_dir(), "std.mbox")
        if os.path.exists(path):
            os.remove(path)
        box = mailbox.mbox(path)
        for m in messages:
            box.add(m)
        box.flush()
        box.close()
        with open(path, "rb") as f:
            return f.read()

    def test_a_single_part_body_keeps_its_last_line_break(self):
        for body, cte in [("line\nlast line\n", "8bit"), ("caf\u00e9\nlast\n", "quoted-printable"),
                          ("two breaks\n\n", "7bit"), ("one line\n", "base64")]:
            with self.subTest(body=body, cte=cte):
                m = EmailMessage()
                m["From"] = "a@x.org"
                m.set_content(body, cte=cte)
                raw = self.python_mailbox(m, m)
                box = mailbox.mbox(os.path.join(scratch_dir(), "std.mbox"))
                want = [p.get_payload(decode=True).decode() for p in box]
                box.close()
                r = mbox.MboxrdStorageReader(io.BytesIO(raw), None)
                self.assertEqual([r.read_next_message().body, r.read_next_message().body], want)

    def test_repeated_header_lines_stay_apart(self):
        raw = (b"From x Mon Dec 28 10:00:00 2026\nReceived: from a by b\nReceived: from c,\n by d\n"
               b"From: a@x.org\nX-Dup: a\nX-Dup: b, c\n\nbody\n")
        got = read_raw(raw)
        parsed = std_email.message_from_bytes(raw.split(b"\n", 1)[1])
        for name in ("Received", "X-Dup"):
            with self.subTest(header=name):
                self.assertEqual(list(got.headers.get_values(name)),
                                 [re.sub(r"\n(?=[ \t])", "", v) for v in parsed.get_all(name)])

    def test_the_writer_writes_what_python_reads(self):
        m = fixture()
        raw = mbox_text(m, email.MailMessage("a@x.org", "b@y.org", "second", "no final break"))
        path = os.path.join(scratch_dir(), "ours.mbox")
        with open(path, "wb") as f:
            f.write(raw)
        box = mailbox.mbox(path, factory=lambda f: std_email.message_from_binary_file(f, policy=email_policy.default))
        first, second = list(box)
        box.close()
        self.assertEqual(first.get_all("X-Dup"), ["a", "b, c"])
        self.assertEqual(first["X-Priority"], "1 (Highest)")
        self.assertEqual(first["Sensitivity"], "Private")
        self.assertEqual(first["Disposition-Notification-To"], "n@x.org")
        self.assertEqual(email_utils_date(first["Date"]), m.date)
        texts = [p for p in first.walk() if not p.is_multipart()]
        self.assertEqual([p.get_content_type() for p in texts], ["text/plain", "text/html", "text/html", "image/png",
                                                                  "image/png"])
        self.assertEqual(texts[0].get_content(), "first line\nlast line\n")
        self.assertEqual(texts[2].get_payload(decode=True), b"<p>view <img src='cid:img1'></p>")
        self.assertEqual(texts[3]["Content-ID"], "<img1>")
        self.assertEqual(second.get_content(), "no final break")
        r = mbox.MboxrdStorageReader(io.BytesIO(raw), None)
        r.read_next_message()
        self.assertEqual(r.read_next_message().body, "no final break")

    def test_quoted_printable_and_encoded_words_decode_as_python_decodes_them(self):
        body = "line one   \nsoft=  \nbreak\t\nend=20\n"
        raw = ("From x Mon Dec 28 10:00:00 2026\nFrom: a@x.org\nContent-Transfer-Encoding: quoted-printable\n\n"
               + body + "\n").encode()
        # white space at a line's end was added in transport (RFC 2045) and is dropped
        self.assertEqual(read_raw(raw).body, "line one\nsoftbreak\nend \n")
        for subject, want in [("=?utf-8?q?caf=C3=A9?= =?utf-8?q?_au_lait?=", "caf\u00e9 au lait"),
                              ("=?utf-8?b?w6k=?=\n =?utf-8?q?t=C3=A9?=", "\u00e9t\u00e9"),
                              ("a =?utf-8?q?b?=  =?utf-8?q?c?= d", "a bc d")]:
            with self.subTest(subject=subject):
                raw = ("From x Mon Dec 28 10:00:00 2026\nFrom: a@x.org\nSubject: " + subject + "\n\nb\n").encode()
                self.assertEqual(read_raw(raw).subject, want)
                self.assertEqual(str(make_header(decode_header(subject.replace("\n ", " ")))), want)


def email_utils_date(text):
    from email.utils import parsedate_to_datetime
    return parsedate_to_datetime(text)


if __name__ == "__main__":
    unittest.main()
