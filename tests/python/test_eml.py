"""Message files: MailMessage.load reads an RFC 5322 message that the standard library's email
package wrote, MailMessage.save writes one that it reads (the fields a user reads compared both
ways), the reference side's own saved state still loads, the other formats' options keep it;
header text survives a write and a read; an attachment's charset and transfer encoding go
through the MIME roads; every member that saves content writes the content's bytes."""
import datetime
import email as std_email
import io
import os
import unittest
from email import policy
from email.message import EmailMessage
from email.utils import getaddresses, parsedate_to_datetime

import tarvex.email as email
from tarvex.email import mapi, mime
from tarvex.email.storage import mbox
from oracle import Oracle
from support import scratch_dir

REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")
PDF = b"%PDF-1.4\n\x00\x01\x02 binary \xff\xfe\r\n end"
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256))


# ---- messages made by the standard library ------------------------------------------------

def plain():
    m = EmailMessage()
    m["Subject"] = "Plain"
    m["From"] = "Ann Lee <ann@x.org>"
    m["To"] = "bob@y.org, Cat <cat@y.org>"
    m["Date"] = "Mon, 28 Dec 2026 10:30:00 +0200"
    m["Message-ID"] = "<plain@x.org>"
    m.set_content("first line\nlast line\n")
    return m


def alternative_with_attachments():
    m = EmailMessage()
    m["Subject"] = "Caf\u00e9 r\u00e9sum\u00e9 \u4e2d\u6587"  # written as encoded words
    m["From"] = '"Doe, Jane" <jane@x.org>'
    m["To"] = "bob@y.org"
    m["Cc"] = "C\u00e9line <celine@y.org>, dan@y.org"
    m["Date"] = "Tue, 29 Dec 2026 23:59:59 -0500"
    m["Message-ID"] = "<alt@x.org>"
    m.set_content("text \u00e9t\u00e9\n")
    m.add_alternative("<p>html \u00e9t\u00e9</p>\n", subtype="html")
    m.add_attachment(PDF, maintype="application", subtype="pdf", filename="report.pdf")
    m.add_attachment(PNG, maintype="image", subtype="png", filename="r\u00e9sum\u00e9 pic.png", cid="<pic1@x.org>")
    return m


def html_only_base64():
    m = EmailMessage()
    m["Subject"] = "HTML"
    m["From"] = "ann@x.org"
    m["To"] = "bob@y.org"
    m.set_content("<b>only html</b>\n", subtype="html", cte="base64")
    return m


def quoted_printable_crlf():
    m = EmailMessage(policy=policy.SMTP)  # CRLF line ends
    m["Subject"] = "QP"
    m["From"] = "ann@x.org"
    m["To"] = "bob@y.org"
    m.set_content("a long line " * 10 + "\u00e9\n", cte="quoted-printable")
    m.add_attachment(b"csv,data\n1,2\n", maintype="text", subtype="csv", filename="d.csv")
    return m


PYTHON_MESSAGES = [("plain", plain), ("alternative with attachments", alternative_with_attachments),
                   ("html only, base64", html_only_base64), ("quoted-printable, CRLF", quoted_printable_crlf)]


def lines(part):
    """A part's bytes; those of a part sent as lines (7bit, 8bit) with LF line ends, as read."""
    data = part.get_payload(decode=True)
    return data.replace(b"\r\n", b"\n") if part.get("Content-Transfer-Encoding", "7bit") in ("7bit", "8bit") else data


def python_view(data):
    """What the standard library reads of a message: the fields compared."""
    m = std_email.message_from_bytes(data, policy=policy.default)

    def addresses(name):
        return [(a, n or None) for n, a in getaddresses([str(v) for v in m.get_all(name, [])])]

    def body(kind):
        part = m.get_body((kind,))
        return None if part is None else part.get_content().replace("\r\n", "\n")  # lines, as read

    date = m["Date"]
    return {
        "subject": m["Subject"],
        "from": (addresses("From") or [None])[0],
        "to": addresses("To"),
        "cc": addresses("Cc"),
        "date": None if date is None else parsedate_to_datetime(str(date)),
        "message id": m["Message-ID"],
        "text": body("plain"),
        "html": body("html"),
        "attachments": [(p.get_filename(), lines(p), p["Content-ID"] and p["Content-ID"].strip("<>"))
                        for p in m.iter_attachments()],
    }


def our_view(m):
    def addresses(collection):
        return [(a.address, a.display_name or None) for a in collection]

    def content(part):
        s = part.content_stream
        s.seek(0)
        return s.read()

    date = m.date
    return {
        "subject": m.subject,
        "from": None if m.from_address is None or m.from_address.address is None else
        (m.from_address.address, m.from_address.display_name or None),
        "to": addresses(m.to),
        "cc": addresses(m.cc),
        "date": None if date == datetime.datetime(1, 1, 1) else date,
        "message id": m.message_id,
        "text": m.body if m.body else None,
        "html": m.html_body,
        "attachments": [(a.name, content(a), a.content_id) for a in m.attachments],
    }


class PythonWritesWeLoadTest(Oracle):
    def test_every_load_road_reads_what_python_reads(self):
        path = os.path.join(scratch_dir(), "python.eml")
        roads = [
            ("stream", lambda data: email.MailMessage.load(io.BytesIO(data))),
            ("path", lambda data: email.MailMessage.load(path)),
            ("stream, EML options", lambda data: email.MailMessage.load(io.BytesIO(data), email.EmlLoadOptions())),
            ("path, EML options", lambda data: email.MailMessage.load(path, email.EmlLoadOptions())),
            ("import", lambda data: imported(data)),
        ]
        for name, make in PYTHON_MESSAGES:
            data = make().as_bytes()
            with open(path, "wb") as f:
                f.write(data)
            want = python_view(data)
            self.assertTrue(want["subject"] and want["from"], name)
            for road, load in roads:
                with self.subTest(message=name, road=road):
                    self.assertEqual(our_view(load(data)), want)

    def test_other_formats_load_options_read_only_the_saved_state(self):
        data = plain().as_bytes()
        for options in (email.MsgLoadOptions(), email.MhtmlLoadOptions(), email.TnefLoadOptions()):
            with self.subTest(options=type(options).__name__):
                with self.assertRaises(RuntimeError) as cm:
                    email.MailMessage.load(io.BytesIO(data), options)
                self.assertEqual(str(cm.exception), REFUSED)

    def test_what_the_reader_does_not_read_is_refused_by_name(self):
        data = b"From: a@x.org\nContent-Type: text/plain; charset=x-unknown-42\n\nbody\n"
        with self.assertRaises(RuntimeError) as cm:
            email.MailMessage.load(io.BytesIO(data))
        self.assertEqual(str(cm.exception), 'Proxy error(NotSupportedException): The reference managed side does '
                                            'not read the charset "x-unknown-42" in EML text.')


def imported(data):
    m = email.MailMessage("old@x.org", "older@x.org", "old", "old body")
    m.import_from_stream(io.BytesIO(data))
    return m


# ---- messages made here ---------------------------------------------------------------------

def composed_plain():
    m = email.MailMessage("Ann Lee <ann@x.org>", "bob@y.org, Cat <cat@y.org>", "Hello", "Hi both.\n")
    m.date = datetime.datetime(2026, 12, 28, 10, 30, tzinfo=datetime.timezone.utc)
    m.message_id = "<made@x.org>"
    return m


def composed_full():
    m = email.MailMessage("\u00c9mile <emile@x.org>", "bob@y.org", "R\u00e9sum\u00e9 \u4e2d\u6587", "text body\n")
    m.cc.add("Doe, Jane <jane@y.org>")
    m.html_body = "<p>html body</p>"
    m.body = "text body\n"
    m.date = datetime.datetime(1999, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
    m.message_id = "<full@x.org>"
    m.attachments.append(email.Attachment(io.BytesIO(PDF), "report.pdf", "application/pdf"))
    pic = email.Attachment(io.BytesIO(PNG), "\u00f1ame \u00fc.png", "image/png")
    pic.content_id = "pic1@x.org"
    m.attachments.append(pic)
    m.attachments.append(email.Attachment.create_attachment_from_string("a,b\n", "d.csv", "utf-8", "text/csv"))
    return m


def composed_no_final_break():
    return email.MailMessage("ann@x.org", "bob@y.org", "", "no final break")


OUR_MESSAGES = [("plain", composed_plain), ("full", composed_full), ("no final line break", composed_no_final_break)]


class WeSavePythonReadsTest(Oracle):
    def saves(self):
        path = os.path.join(scratch_dir(), "ours.eml")

        def to_path(m, *options):
            m.save(path, *options)
            with open(path, "rb") as f:
                return f.read()

        def to_stream(m, *options):
            b = io.BytesIO()
            m.save(b, *options)
            return b.getvalue()
        eml = email.EmlSaveOptions(email.MailMessageSaveType.eml_format)
        return [("stream", to_stream), ("path", to_path), ("stream, EML options", lambda m: to_stream(m, eml)),
                ("path, EML options", lambda m: to_path(m, eml)),
                ("path, default EML", lambda m: to_path(m, email.SaveOptions.default_eml)),
                ("stream, through IMessage", lambda m: to_stream(email.IMessage._cast_to(m).value))]

    def test_python_reads_what_every_save_road_writes_and_so_do_we(self):
        for name, make in OUR_MESSAGES:
            want = our_view(make())
            for road, save in self.saves():
                with self.subTest(message=name, road=road):
                    data = save(make())
                    self.assertFalse(data.startswith(b"TarvexRefObject"))
                    self.assertEqual(python_view(data), want)
                    self.assertEqual(our_view(email.MailMessage.load(io.BytesIO(data))), want)
                    self.assertEqual(our_view(mapi.MapiMessage.from_mail_message(io.BytesIO(data))
                                              .to_mail_message(mapi.MailConversionOptions())), want)

    def test_the_saved_state_still_loads_and_other_formats_keep_it(self):
        for options in (email.SaveOptions.default_msg, email.SaveOptions.default_mhtml,
                        email.SaveOptions.default_html, email.MsgSaveOptions(email.MailMessageSaveType.outlook_message_format)):
            with self.subTest(options=type(options).__name__):
                b = io.BytesIO()
                composed_full().save(b, options)
                self.assertTrue(b.getvalue().startswith(b"TarvexRefObject 2\n"))
                self.assertEqual(our_view(email.MailMessage.load(io.BytesIO(b.getvalue()))), our_view(composed_full()))

    def test_an_amp_body_is_refused_rather_than_left_out(self):
        from tarvex.email import amp
        m = amp.AmpMessage()
        m.subject = "amp"
        b = io.BytesIO()
        composed_plain().save(b)  # a message without AMP parts writes as ever
        m.save(b, email.SaveOptions.default_msg)
        m.amp_html_body = "<p>amp</p>"
        with self.assertRaises(RuntimeError) as cm:
            m.save(io.BytesIO())
        self.assertIn("does not write the AMP HTML body of an AmpMessage as EML text", str(cm.exception))


# ---- header text ------------------------------------------------------------------------------

def mbox_round_trip(m):
    o = io.BytesIO()
    w = mbox.MboxrdStorageWriter(o, True)
    w.write_message(m)
    w.__exit__(None, None, None)
    return mbox.MboxrdStorageReader(io.BytesIO(o.getvalue()), None).read_next_message()


def eml_round_trip(m):
    b = io.BytesIO()
    m.save(b)
    return email.MailMessage.load(io.BytesIO(b.getvalue()))


ROUND_TRIPS = [("eml", eml_round_trip), ("mbox", mbox_round_trip),
               ("eml twice", lambda m: eml_round_trip(eml_round_trip(m)))]
LONG = " ".join("word%d" % i for i in range(60))


class HeaderTextTest(Oracle):
    def test_header_values_come_back_as_given(self):
        # (header, value added): each comes back from a write and a read as it was added
        rows = [("X-Pad", "  padded  "), ("X-Tab", "\tafter a tab"), ("X-Empty", ""), ("X-Long", LONG),
                ("X-Unbroken", "x" * 300)]
        for road, go in ROUND_TRIPS:
            m = composed_plain()
            for name, value in rows:
                m.headers.add(name, value)
            back = go(m)
            for name, value in rows:
                with self.subTest(road=road, header=name):
                    self.assertEqual(list(back.headers.get_values(name)), [value])

    def test_long_lines_are_folded_where_a_blank_allows(self):
        m = composed_plain()
        m.headers.add("X-Long", LONG)
        for i in range(40):
            m.to.add("user%d@example.com" % i)
        b = io.BytesIO()
        m.save(b)
        lines = b.getvalue().split(b"\n\n", 1)[0].split(b"\n")
        self.assertTrue(all(len(line) <= 78 for line in lines), [line for line in lines if len(line) > 78])
        parsed = std_email.message_from_bytes(b.getvalue(), policy=policy.default)
        self.assertEqual(str(parsed["X-Long"]), LONG)
        self.assertEqual(len(getaddresses([str(parsed["To"])])), 42)
        self.assertEqual(len(eml_round_trip(m).to), 42)

    def test_a_folded_value_reads_back_unfolded(self):
        m = composed_plain()
        m.headers.add("X-Folded", "first\n second\r\n\tthird")
        for road, go in ROUND_TRIPS:
            with self.subTest(road=road):
                self.assertEqual(go(m).headers.get("X-Folded"), "first second\tthird")

    def test_a_header_added_under_a_fields_name_is_written_as_that_header(self):
        m = composed_plain()
        m.subject = "field subject"
        m.headers.add("Message-ID", "<second@x.org>")
        m.headers.add("Subject", "header subject")
        for road, go in ROUND_TRIPS:
            with self.subTest(road=road):
                back = go(m)
                self.assertEqual((back.subject, back.message_id), ("field subject", "<made@x.org>"))
                self.assertEqual(list(back.headers.get_values("Message-ID")), ["<made@x.org>", "<second@x.org>"])
                self.assertEqual(list(back.headers.get_values("Subject")), ["field subject", "header subject"])
        b = io.BytesIO()
        m.save(b)
        parsed = std_email.message_from_bytes(b.getvalue(), policy=policy.compat32)
        self.assertEqual(parsed.get_all("Message-ID"), ["<made@x.org>", "<second@x.org>"])

    def test_a_read_message_writes_each_header_once(self):
        data = alternative_with_attachments().as_bytes()
        once = email.MailMessage.load(io.BytesIO(data))
        twice = eml_round_trip(once)
        for name in ("Subject", "From", "To", "Cc", "Date", "Message-ID"):
            with self.subTest(header=name):
                self.assertEqual(len(list(twice.headers.get_values(name))), 1)
        self.assertEqual(our_view(twice), our_view(once))

    def test_a_read_message_changed_writes_its_fields_as_they_are_now(self):
        m = email.MailMessage.load(io.BytesIO(plain().as_bytes()))
        m.subject = "changed"
        m.to.add("dan@y.org")
        m.cc.add("eve@y.org")
        m.headers.add("Message-ID", "<added@x.org>")
        for road, go in ROUND_TRIPS:
            with self.subTest(road=road):
                back = go(m)
                self.assertEqual((back.subject, [a.address for a in back.to], [a.address for a in back.cc]),
                                 ("changed", ["bob@y.org", "cat@y.org", "dan@y.org"], ["eve@y.org"]))
                self.assertEqual(list(back.headers.get_values("Subject")), ["changed"])
                self.assertEqual(list(back.headers.get_values("Message-ID")), ["<plain@x.org>", "<added@x.org>"])

    def test_text_that_is_not_ascii_goes_in_encoded_words(self):
        m = composed_full()
        b = io.BytesIO()
        m.save(b)
        head = b.getvalue().split(b"\n\n", 1)[0]
        self.assertTrue(all(c < 0x80 for c in head), head)
        parsed = std_email.message_from_bytes(b.getvalue(), policy=policy.default)
        self.assertEqual((str(parsed["Subject"]), parsed["From"].addresses[0].display_name),
                         ("R\u00e9sum\u00e9 \u4e2d\u6587", "\u00c9mile"))


# ---- attachments: charset and transfer encoding ------------------------------------------------

def attachment_view(a):
    ct, cd = a.content_type, a.content_disposition
    s = a.content_stream
    s.seek(0)
    return (a.name, ct.media_type, ct.name, str(ct), cd.disposition_type, cd.file_name, str(cd), s.read())


def state_blocks(data, types):
    """The saved state's blocks of objects of the given types: (type, the names of its properties)."""
    blocks, current = [], None
    for line in data.decode("ascii").split("\n"):
        if line.startswith("object "):
            current = (line.split()[2], []) if line.split()[2] in types else None
            if current:
                blocks.append(current)
        elif current and line[:2] in ("s ", "o "):
            current[1].append(line.split()[1])
    return sorted((t, tuple(names)) for t, names in blocks)


class AttachmentOfAStreamTest(unittest.TestCase):
    """Attachment(stream, name[, media type]) holds the content type and disposition it is written
    with; every road that reads the attachment (its properties, a save and load, a conversion to MAPI
    and back, the saved state, a clone) reads them, and Python reads what the save wrote."""
    ROADS = {
        "made": lambda m: m,
        "saved and loaded": lambda m: email.MailMessage.load(io.BytesIO(saved(m))),
        "MAPI and back": lambda m: mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions()),
        "saved state": lambda m: email.MailMessage.load(io.BytesIO(saved(m, email.SaveOptions.default_msg))),
        "clone": lambda m: m.clone(),
    }

    def test_every_road_reads_the_type_and_disposition_it_was_made_with(self):
        for name in ("figures.pdf", None, "", "n\u00e4me \u00fc.pdf", 'a "q".txt'):
            for media in (None, "application/pdf"):
                with self.subTest(name=name, media=media):
                    make = lambda: email.Attachment(io.BytesIO(PDF), name, *([media] if media else []))
                    a = make()
                    view = attachment_view(a)
                    self.assertEqual(view[:3] + view[4:6] + view[7:],
                                     (name, media or "application/octet-stream", name, "attachment", name, PDF))
                    for road, through in sorted(self.ROADS.items()):
                        m = email.MailMessage("a@x.org", "b@x.org", "s", "b")
                        m.attachments.append(make())
                        self.assertEqual(attachment_view(through(m).attachments[0]), view, road)
                    m = email.MailMessage("a@x.org", "b@x.org", "s", "b")
                    m.attachments.append(make())
                    part = std_email.message_from_bytes(saved(m), policy=policy.default).get_payload()[1]
                    self.assertEqual((part.get_content_type(), part.get_content_disposition(), part.get_content()),
                                     (media or "application/octet-stream", "attachment", PDF))
                    self.assertEqual(part.get_filename(), name)
                    named = ("Name",) if name is not None else ()
                    self.assertEqual(state_blocks(saved(m, email.SaveOptions.default_msg),
                                                  ("Tarvex.Email.Mime.ContentType", "Tarvex.Email.Mime.ContentDisposition")),
                                     [("Tarvex.Email.Mime.ContentDisposition", ("DispositionType",) + ("FileName",) * bool(named)),
                                      ("Tarvex.Email.Mime.ContentType", ("MediaType",) + named)])

    def test_the_name_given_is_three_texts_that_change_apart(self):
        a = email.Attachment(io.BytesIO(PDF), "r.pdf")
        a.content_type.name = "t.pdf"
        self.assertEqual((a.name, a.content_type.name, a.content_disposition.file_name), ("r.pdf", "t.pdf", "r.pdf"))
        a.content_disposition.file_name = "d.pdf"
        self.assertEqual((a.name, a.content_type.name, a.content_disposition.file_name), ("r.pdf", "t.pdf", "d.pdf"))
        a.name = "n.pdf"  # the attachment's name names the other two as well
        self.assertEqual((a.name, a.content_type.name, a.content_disposition.file_name), ("n.pdf", "n.pdf", "n.pdf"))


def saved(m, *options):
    b = io.BytesIO()
    m.save(b, *options)
    return b.getvalue()


class AttachmentEncodingTest(Oracle):
    def test_charset_and_transfer_encoding_go_through_the_mime_roads(self):
        TE = mime.TransferEncoding
        # (asked, bytes, written): a part the encoding cannot carry goes in base64
        rows = [(TE.BASE64, "h\u00e9\n", TE.BASE64), (TE.QUOTED_PRINTABLE, "h\u00e9 x\n", TE.QUOTED_PRINTABLE),
                (TE.SEVEN_BIT, "plain\nascii\n", TE.SEVEN_BIT), (TE.EIGHT_BIT, "h\u00e9\n", TE.EIGHT_BIT),
                (TE.SEVEN_BIT, "h\u00e9\n", TE.BASE64), (TE.EIGHT_BIT, "cr\r\nlf", TE.BASE64)]
        for road, go in ROUND_TRIPS[:2]:
            for asked, text, written in rows:
                with self.subTest(road=road, asked=asked.name, text=text):
                    m = composed_plain()
                    a = email.Attachment.create_attachment_from_string(text, "t.csv", "utf-8", "text/csv")
                    a.transfer_encoding = asked
                    m.attachments.append(a)
                    back = go(m).attachments[0]
                    self.assertEqual((back.content_type.char_set, back.transfer_encoding, back.content_stream.read()),
                                     ("utf-8", written, text.encode()))

    def test_a_part_reads_the_transfer_encoding_it_was_sent_in(self):
        TE = mime.TransferEncoding
        for header, want in [("base64", TE.BASE64), ("Quoted-Printable", TE.QUOTED_PRINTABLE), ("7bit", TE.SEVEN_BIT),
                             ("8BIT", TE.EIGHT_BIT), ("binary", TE.BINARY), (None, TE.SEVEN_BIT)]:
            with self.subTest(header=header):
                m = EmailMessage()
                m["From"] = "a@x.org"
                m.set_content("body\n")
                m.add_attachment(b"ZGF0YQ==\n" if header == "base64" else b"data\n", maintype="application",
                                 subtype="octet-stream", filename="d.bin")
                part = list(m.iter_attachments())[0]
                del part["Content-Transfer-Encoding"]
                if header:
                    part["Content-Transfer-Encoding"] = header
                part.set_payload("ZGF0YQ==\n" if header == "base64" else "data\n")
                a = email.MailMessage.load(io.BytesIO(m.as_bytes())).attachments[0]
                self.assertEqual((a.transfer_encoding, a.content_stream.read()), (want, b"data" if header == "base64"
                                                                                  else b"data\n"))


# ---- content saves ----------------------------------------------------------------------------

CONTENT_MAKERS = {
    "Attachment": lambda data: email.Attachment(io.BytesIO(data), "r.pdf", "application/pdf"),
    "AlternateView": lambda data: email.AlternateView(io.BytesIO(data), "text/html"),
    "LinkedResource": lambda data: email.LinkedResource(io.BytesIO(data), "image/png"),
    "ReferenceAttachment": None,  # no content of its own: its save keeps the generic answer
}


class ContentSaveTest(Oracle):
    def test_every_content_class_saves_its_bytes(self):
        found = sorted(c.__name__ for c in vars(email).values()
                       if isinstance(c, type) and issubclass(c, email.AttachmentBase) and c is not email.AttachmentBase)
        self.assertEqual(found, sorted(CONTENT_MAKERS))
        path = os.path.join(scratch_dir(), "content.bin")
        for name, make in sorted(CONTENT_MAKERS.items()):
            if make is None:
                continue
            for road in ("path", "stream", "through IAttachment"):
                with self.subTest(cls=name, road=road):
                    part = make(PDF)
                    if road == "path":
                        part.save(path)
                        with open(path, "rb") as f:
                            got = f.read()
                    elif road == "stream":
                        b = io.BytesIO(b"kept|")
                        b.seek(5)
                        part.save(b)
                        got = b.getvalue()[5:]
                    else:
                        if not isinstance(part, email.IAttachment):
                            continue
                        b = io.BytesIO()
                        email.IAttachment._cast_to(part).value.save(b)
                        got = b.getvalue()
                    self.assertEqual(got, PDF)

    def test_an_attachment_without_content_saves_no_bytes_and_a_failed_read_saves_nothing(self):
        b = io.BytesIO()
        email.Attachment(io.BytesIO(b""), "empty.bin").save(b)
        self.assertEqual(b.getvalue(), b"")

        class Failing(io.BytesIO):
            def readinto(self, buffer):
                raise ValueError("the disk went away")
        a = email.Attachment(Failing(b"data"), "x.bin")
        out = io.BytesIO()
        with self.assertRaises(ValueError):
            a.save(out)
        self.assertEqual(out.getvalue(), b"")

    def test_a_mapi_attachment_saves_its_data(self):
        m = mapi.MapiMessage.from_mail_message(composed_full())
        inner = mapi.MapiMessage("a@x.org", "b@y.org", "inner", "inner body")
        m.attachments.add("inner.msg", inner)
        path = os.path.join(scratch_dir(), "mapi.bin")
        first = m.attachments[0]
        first.save(path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), PDF)
        b = io.BytesIO()
        m.attachments[3].save(b)  # the embedded message: its saved state, which a MAPI load reads
        self.assertEqual(mapi.MapiMessage.load(io.BytesIO(b.getvalue())).subject, "inner")


if __name__ == "__main__":
    unittest.main()
