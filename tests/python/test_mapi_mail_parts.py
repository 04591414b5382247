"""What the MAPI roads keep of a mail message beyond its fields: the headers (the transport
headers property too), each attachment's content type parameters, disposition, content id,
location, description and other headers, and the delivery report requests. Each case goes
.eml -> MailMessage -> MapiMessage -> .msg -> MapiMessage -> MailMessage -> .eml (and the other
MAPI roads), and Python's email reads the field there as in the .eml the message saves to without
MAPI (which reads as the source, header order aside: the .eml writer's own)."""
import io
import os
import re
import unittest
from email import message_from_bytes
from email import policy as email_policy

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.pst as pst
from test_mail_fields import attachment_rows, python_name, rows

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")

HEAD = (b"Return-Path: <bounce@x.org>\nReceived: from a by b; Mon, 28 Dec 2026 10:00:00 +0000\n"
        b"Received: from c by d; Mon, 28 Dec 2026 09:59:00 +0000\nFrom: a@x.org\nTo: b@y.org\nSubject: s\n"
        b"X-List: one\nDisposition-Notification-To: a@x.org\nReturn-Receipt-To: a@x.org\nX-List: two\n"
        b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n")
BODY = b"--M\nContent-Type: text/plain\n\nbody\n"
PARTS = [
    b"--M\nContent-Type: text/calendar; charset=utf-8; method=REQUEST; name=i.ics\n"
    b"Content-Disposition: inline; filename=i.ics\nContent-Description: the invite\nX-Attachment-Id: f1\n"
    b"Content-Transfer-Encoding: base64\n\nQkVHSU46VkNBTEVOREFSDQo=\n",
    b"--M\nContent-Type: image/png; name=p.png\nContent-Disposition: inline\nContent-ID: <p1@x.org>\n"
    b"Content-Location: http://x.org/p.png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n",
    b"--M\nContent-Type: application/x-foo; id=1; number=2\nContent-Disposition: attachment; filename=a.bin; size=3;"
    b" creation-date=\"Mon, 28 Dec 2026 10:00:00 +0000\"\nContent-Transfer-Encoding: base64\n\nYWJj\n",
]
SOURCE = HEAD + BODY + b"".join(PARTS) + b"--M--\n"


def attachment(n, field):
    return lambda p: field(list(p.iter_attachments())[n])


# The writer gives a named part both `name` and `filename` (the name itself is compared apart).
NAMES = ("name", "filename")


def params(part):
    return sorted(i for i in part["content-type"].params.items() if i[0] not in NAMES)


def disposition(part):
    d = part["content-disposition"]
    return (d.content_disposition, sorted(i for i in d.params.items() if i[0] not in NAMES)) if d else None


# (what is kept, Python's reading of it)
CASES = [
    ("Return-Path", lambda p: p["return-path"]),
    # the message written anew from the model puts its fields first: each name's repeats keep their order
    ("every header, with its repeats in their order",
     lambda p: sorted([(k.lower(), str(v)) for k, v in p.items()
                       if k.lower() not in ("content-type", "x-tarvex-delivery-notification")], key=lambda kv: kv[0])),
    ("Disposition-Notification-To", lambda p: p["disposition-notification-to"]),
    ("Return-Receipt-To", lambda p: p["return-receipt-to"]),
    ("text/calendar's method and charset", attachment(0, params)),
    ("an inline disposition", attachment(0, disposition)),
    ("Content-Description", attachment(0, lambda a: a["content-description"])),
    ("a part's X- header", attachment(0, lambda a: a["x-attachment-id"])),
    ("an inline image without a file name", attachment(1, disposition)),
    ("Content-ID", attachment(1, lambda a: a["content-id"])),
    ("Content-Location", attachment(1, lambda a: a["content-location"])),
    ("a type's own parameters", attachment(2, params)),
    ("a disposition's parameters", attachment(2, disposition)),
    ("the attachments' names", lambda p: [a.get_filename() for a in p.iter_attachments()]),
    ("the attachments' bytes", lambda p: [a.get_content() for a in p.iter_attachments()]),
]


def eml(m):
    out = io.BytesIO()
    m.save(out)
    return out.getvalue()


def through_msg(data):
    x = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(data)))
    saved = io.BytesIO()
    x.save(saved)
    return eml(mapi.MapiMessage.load(io.BytesIO(saved.getvalue())).to_mail_message(mapi.MailConversionOptions()))


def direct(data):
    x = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(data)))
    return eml(x.to_mail_message(mapi.MailConversionOptions()))


def through_pst(data):
    out = io.BytesIO()
    storage.MailStorageConverter.mbox_to_pst(io.BytesIO(b"From a@x.org Mon Dec 28 10:00:00 2026\n" + data + b"\n"),
                                             out).__exit__(None, None, None)
    store = pst.PersonalStorage.from_stream(io.BytesIO(out.getvalue()))
    (info,) = store.root_folder.get_sub_folder("Inbox").get_contents()
    return eml(store.extract_message(info).to_mail_message(mapi.MailConversionOptions()))


def through_store(data):
    store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    folder = store.root_folder.add_sub_folder("Inbox")
    folder.add_message(mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(data))))
    (info,) = folder.get_contents()
    return eml(store.extract_message(info).to_mail_message(mapi.MailConversionOptions()))


ROADS = [("from_mail_message, to_mail_message", direct), ("a .msg file", through_msg), ("mbox_to_pst", through_pst),
         ("add_message, extract_message", through_store)]


def python(data):
    return message_from_bytes(data, policy=email_policy.default)


class KeptTest(unittest.TestCase):
    def test_each_kept_item_comes_back_by_every_road(self):
        saved = python(eml(email.MailMessage.load(io.BytesIO(SOURCE))))
        for label, read in CASES[2:]:
            self.assertEqual(read(saved), read(python(SOURCE)), label)
        for road, go in ROADS:
            back = python(go(SOURCE))
            for label, read in CASES:
                with self.subTest(road=road, kept=label):
                    self.assertEqual(read(back), read(saved))

    def test_the_mapi_side_shows_them_under_published_tags(self):
        T = mapi.MapiPropertyTag
        x = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(SOURCE)))
        headers = x.transport_message_headers
        self.assertTrue(headers.startswith("Return-Path: <bounce@x.org>\r\nReceived: from a by b;"), headers)
        self.assertIn("X-List: one\r\nX-List: two\r\n", headers)
        self.assertEqual(x.get_property_string(T.TRANSPORT_MESSAGE_HEADERS), headers)
        self.assertIs(x.get_property_boolean(T.ORIGINATOR_DELIVERY_REPORT_REQUESTED), True)
        self.assertIs(x.read_receipt_requested, True)
        self.assertEqual(x.attachments[1].get_property_string(T.ATTACH_CONTENT_LOCATION), "http://x.org/p.png")
        self.assertEqual([a.mime_tag for a in x.attachments], ["text/calendar", "image/png", "application/x-foo"])

    def test_the_transport_headers_give_each_value_as_get_values_does(self):
        m = email.MailMessage.load(io.BytesIO(b"From: a@x.org\nX-A: 1\nX-B: one\nX-A: 2\nX-C: a, b\n\nb\n"))
        for name, value in (("X-A", "3"), ("X-C", "c"), ("X-D", "d1"), ("X-D", "d2"), ("X-\u00dc", "u")):
            m.headers.add(name, value)
        text = mapi.MapiMessage.from_mail_message(m).transport_message_headers
        names = ("From", "X-A", "X-B", "X-C", "X-D", "X-\u00dc")  # in the order the collection keeps them
        self.assertEqual(text, "".join("%s: %s\r\n" % (n, v) for n in names for v in m.headers.get_values(n)))
        self.assertIn("X-C: a, b\r\nX-C: c\r\n", text)

    def test_a_message_with_only_the_transport_headers_gives_them_back(self):
        T = mapi.MapiPropertyTag
        x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        x.set_property(mapi.MapiProperty(T.TRANSPORT_MESSAGE_HEADERS,
                                         "Return-Path: <r@x.org>\r\nX-A: 1\r\nX-B: long\r\n folded\r\nX-A: 2\r\n"
                                         .encode("utf-16-le")))
        x.set_property(mapi.MapiProperty(T.ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, b"\x01\x00"))
        m = x.to_mail_message(mapi.MailConversionOptions())
        self.assertEqual(list(m.headers.get_values("X-A")), ["1", "2"])
        self.assertEqual(m.headers.get("X-B"), "long folded")
        self.assertEqual(m.reverse_path.address, "r@x.org")
        self.assertEqual(m.delivery_notification_options, email.DeliveryNotificationOptions.ON_FAILURE)
        self.assertEqual(python(eml(m))["return-path"], "<r@x.org>")

    def test_delivery_requests_set_by_the_api(self):
        D = email.DeliveryNotificationOptions
        T = mapi.MapiPropertyTag
        for options, delivery, failure in ((D.ON_SUCCESS | D.ON_FAILURE, True, True), (D.ON_FAILURE, False, True),
                                           (D.DELAY, False, False)):
            with self.subTest(options=options):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                m.delivery_notification_options = options
                m.reverse_path = email.MailAddress("bounce@x.org")
                x = mapi.MapiMessage.from_mail_message(m)
                self.assertTrue(x.transport_message_headers.startswith("Return-Path: <bounce@x.org>\r\n"))
                for tag, asked in ((T.ORIGINATOR_DELIVERY_REPORT_REQUESTED, delivery),
                                   (T.ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, failure)):
                    if asked:
                        self.assertIs(x.get_property_boolean(tag), True)
                    else:
                        self.assertIsNone(x.properties.get_property(tag))
                back = x.to_mail_message(mapi.MailConversionOptions())
                self.assertEqual(back.delivery_notification_options, options)
                self.assertEqual(back.reverse_path.address, "bounce@x.org")


def transport_headers(m):
    """The transport headers text a conversion of m gives: each value of each name, as get_values gives them."""
    return "".join("%s: %s\r\n" % (n, v) for n in m.headers.keys for v in m.headers.get_values(n))


def in_store(x):
    store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    folder = store.root_folder.add_sub_folder("Inbox")
    folder.add_message(x)
    (info,) = folder.get_contents()
    return store.extract_message(info)


def saved_and_loaded(x):
    saved = io.BytesIO()
    x.save(saved)
    return mapi.MapiMessage.load(io.BytesIO(saved.getvalue()))


def tag_data(x, narrow=False):
    """The text of the transport headers tag, found among the properties (UTF-8 in its 8-bit form)."""
    tag = int(mapi.MapiPropertyTag.TRANSPORT_MESSAGE_HEADERS) & ~0xFFFF | (0x1E if narrow else 0x1F)
    (p,) = [p for p in x.properties.values if int(p.tag) == tag]
    return bytes(p.data).decode("utf-8" if narrow else "utf-16-le")


def mail_edited_first(m, x):
    m.headers.add("X-List", "four")
    m.headers.add("X-New", "n")
    m.headers.remove(list(m.headers.keys)[0])
    return x.transport_message_headers


def mapi_headers_edited_first(m, x):
    x.headers.add("X-Mapi", "m")
    return x.transport_message_headers


def converted_back_first(m, x):
    x.to_mail_message(mapi.MailConversionOptions()).headers.add("X-Back", "b")
    return x.transport_message_headers


TMH = mapi.MapiPropertyTag.TRANSPORT_MESSAGE_HEADERS
# (the road, what it reads of a conversion not read before, how many times that holds the text)
TRANSPORT_ROADS = [
    ("transport_message_headers", lambda m, x: x.transport_message_headers, 1),
    ("get_property_string", lambda m, x: x.get_property_string(TMH), 1),
    ("properties.get_property", lambda m, x: x.properties.get_property(TMH).get_string(), 1),
    ("the tag among properties.values", lambda m, x: tag_data(x), 1),
    ("the tag, then the property", lambda m, x: tag_data(x) + x.transport_message_headers, 2),
    (".msg save and load", lambda m, x: saved_and_loaded(x).transport_message_headers, 1),
    (".msg save and load, the tag", lambda m, x: tag_data(saved_and_loaded(x)), 1),
    ("clone", lambda m, x: x.clone().transport_message_headers, 1),
    ("add_message, extract_message", lambda m, x: in_store(x).transport_message_headers, 1),
    ("the mail edited after the conversion", mail_edited_first, 1),
    ("the MAPI headers edited after the conversion", mapi_headers_edited_first, 1),
    ("to_mail_message, its result edited", converted_back_first, 1),
]


class TransportHeadersTest(unittest.TestCase):
    """The transport headers text and its tag are made when first read: whichever road reads them
    first, after whatever came between, gives the text of the mail's headers at the conversion."""

    # Received lines as a mail program's: the loaded message's text is long enough to wait for its
    # first read, the made message's (a few short lines) is made at the conversion
    RECEIVED = b"".join(b"Received: from mx%d.example.net (mx%d.example.net [192.0.2.%d]) by mx.example.org; "
                        b"Mon, 28 Dec 2026 10:%02d:00 +0000\n" % (i, i, i, i) for i in range(12))

    def messages(self):
        loaded = email.MailMessage.load(io.BytesIO(self.RECEIVED + SOURCE))
        for name, value in (("X-List", "three"), ("X-\u00dc", "\u00fc"), ("Received", "from e by f; x")):
            loaded.headers.add(name, value)
        made = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        made.reverse_path = email.MailAddress("bounce@x.org")
        made.headers.add("X-A", "1")
        return [("loaded", loaded, transport_headers(loaded)),
                ("made, with a reverse path", made, "Return-Path: <bounce@x.org>\r\n" + transport_headers(made))]

    def test_every_road_reads_the_text_of_the_conversion(self):
        (_, _, long), (_, _, short) = self.messages()
        self.assertIn("X-List: one\r\nX-List: two\r\nX-List: three\r\n", long)
        self.assertEqual((len(long) > 1000, len(short) < 100), (True, True))
        for road, read, times in TRANSPORT_ROADS:
            for label, m, want in self.messages():  # each road its own messages: a road may edit them
                with self.subTest(message=label, road=road):
                    self.assertEqual(read(m, mapi.MapiMessage.from_mail_message(m)), want * times)

    def test_the_ascii_format_gives_the_same_text(self):
        for label, m, want in self.messages():
            with self.subTest(message=label):
                x = mapi.MapiMessage.from_mail_message(m, mapi.MapiConversionOptions())
                self.assertEqual((x.transport_message_headers, tag_data(x, narrow=True)), (want, want))

    def test_a_text_set_before_the_first_read_is_the_one_read(self):
        m = email.MailMessage.load(io.BytesIO(SOURCE))
        x = mapi.MapiMessage.from_mail_message(m)
        x.set_property(mapi.MapiProperty(TMH, "X-Set: 1\r\n".encode("utf-16-le")))
        self.assertEqual((x.transport_message_headers, tag_data(x)), ("X-Set: 1\r\n", "X-Set: 1\r\n"))


def groups(header):
    return [(g.display_name, [a.addr_spec for a in g.addresses]) for g in header.groups] if header else None


FRAMED = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=M\n\n"
          b"This is a multi-part message in MIME format.\n--M\nContent-Type: text/plain\n\nbody\n"
          b"--M\nContent-Type: application/octet-stream; name=a.bin\n\nabc\n--M--\nthe epilogue\n")


class MailOnlyTest(unittest.TestCase):
    """What a mail message holds that MAPI has no place for, kept by every MAPI road: the groups
    of its address lists (a group of no member too) and the text outside the parts."""
    # (what is kept, the source, Python's reading of it)
    CASES = [
        ("a group of no member", b"From: a@x.org\nTo: undisclosed-recipients:;\nSubject: s\n\nb\n",
         lambda p: groups(p["to"])),
        ("a group among addresses", b"From: a@x.org\nCc: Team: t1@y.org, Tom <t2@y.org>;, solo@y.org\n\nb\n",
         lambda p: groups(p["cc"])),
        ("a group of no member after addresses", b"From: a@x.org\nTo: b@y.org, Nobody:;\n\nb\n",
         lambda p: groups(p["to"])),
        ("a group in Bcc", b"From: a@x.org\nTo: b@y.org\nBcc: Hidden: h@y.org;\n\nb\n", lambda p: groups(p["bcc"])),
        ("groups in every list",
         b"From: a@x.org\nTo: G1: a@y.org;\nCc: G2:;\nBcc: G3: c@y.org, d@y.org;\n\nb\n",
         lambda p: [groups(p[h]) for h in ("to", "cc", "bcc")]),
        ("the preamble", FRAMED, lambda p: p.preamble),
        ("the epilogue", FRAMED, lambda p: p.epilogue),
    ]

    def test_each_value_comes_back_by_every_road(self):
        for label, source, read in self.CASES:
            want = read(python(source))
            self.assertTrue(want, label)
            self.assertEqual(read(python(eml(email.MailMessage.load(io.BytesIO(source))))), want, label)
            for road, go in ROADS:
                with self.subTest(road=road, kept=label):
                    self.assertEqual(read(python(go(source))), want)

    def test_recipients_changed_on_the_mapi_side_leave_their_groups(self):
        source = b"From: a@x.org\nTo: undisclosed-recipients:;\nCc: Team: t1@y.org, t2@y.org;, solo@y.org\n\nb\n"
        x = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(source)))
        x.recipients.add("new@y.org", "New", mapi.MapiRecipientType.CC)
        back = python(eml(x.to_mail_message(mapi.MailConversionOptions())))
        self.assertEqual(groups(back["to"]), [("undisclosed-recipients", [])])
        self.assertEqual(groups(back["cc"]), [("Team", ["t1@y.org", "t2@y.org"]), (None, ["solo@y.org"]),
                                              (None, ["new@y.org"])])


def edit_mail(m):
    """Changes a mail message's fields, headers and first attachment's part and name."""
    m.subject = "changed"
    m.headers.add("X-List", "three")
    a = m.attachments[0]
    a.name = "z.ics"
    a.content_type.media_type = "text/x-changed"
    a.content_type.name = "z.ics"
    a.content_type.parameters.add("extra", "1")
    a.content_disposition.file_name = "z.ics"
    a.content_disposition.parameters.add("extra", "2")
    a.headers.add("X-Attachment-Id", "f2")


def edit_mapi(x):
    """Changes a MAPI message's subject, kept headers and first attachment."""
    x.subject = "changed"
    x.headers.add("X-List", "three")
    a = x.attachments[0]
    a.display_name = "z.bin"
    a.binary_data = b"zz"


class ApartTest(unittest.TestCase):
    """A conversion's result shares nothing its source can be changed through, either way:
    after each conversion, editing one side leaves the other as it was (and the edit shows on
    the side edited)."""

    def convert(self):
        m = email.MailMessage.load(io.BytesIO(SOURCE))
        return m, mapi.MapiMessage.from_mail_message(m)

    def back(self, x):
        return eml(x.to_mail_message(mapi.MailConversionOptions()))

    def assert_apart(self, edit, edited, other):
        before, unchanged = edited(), other()
        edit()
        self.assertNotEqual(edited(), before)
        self.assertEqual(other(), unchanged)

    def test_the_mail_edited_after_from_mail_message(self):
        m, x = self.convert()
        self.assert_apart(lambda: edit_mail(m), lambda: eml(m), lambda: self.back(x))

    def test_the_mapi_message_edited_after_from_mail_message(self):
        m, x = self.convert()
        self.assert_apart(lambda: edit_mapi(x), lambda: self.back(x), lambda: eml(m))

    def test_the_mail_edited_after_to_mail_message(self):
        _, x = self.convert()
        back = x.to_mail_message(mapi.MailConversionOptions())
        self.assert_apart(lambda: edit_mail(back), lambda: eml(back), lambda: self.back(x))

    def test_the_mapi_message_edited_after_to_mail_message(self):
        _, x = self.convert()
        back = x.to_mail_message(mapi.MailConversionOptions())
        self.assert_apart(lambda: edit_mapi(x), lambda: self.back(x), lambda: eml(back))


class ConversionTableTest(unittest.TestCase):
    def test_readme_names_where_each_field_goes(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        table = text[text.index("### The MAPI conversion: where each mail field goes"):]
        table = table[:table.index("\n#")]
        named = set()
        for line in table.splitlines():
            if line.startswith("| ") and not line.startswith("| mail field"):
                cells = line.split(" | ")
                self.assertTrue(cells[1].strip(" |"), line)  # a property, or "lost" with its reason
                named.update(re.findall(r"`([a-z_.]+)`", cells[0]))
        for name in [python_name(r[0]) for r in rows()] + [python_name(r[0]) for r in attachment_rows()]:
            with self.subTest(field=name):
                self.assertTrue(name in named or "content_type." + name in named, name)
        for kept in ("preamble", "epilogue", "body_encoding"):
            self.assertRegex(table, r"\| [^|\n]*`%s`[^|\n]* \| kept " % kept)
        self.assertRegex(table, r"\| `time_zone_offset` \| kept ")


if __name__ == "__main__":
    unittest.main()
