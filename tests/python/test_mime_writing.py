"""What the MIME writer writes, read back by this module's own reader and by the standard
library's email package: a part's bytes, dispositions and their parameters, Return-Path, views
and multipart/related, long lines, the MBOX "From " line; address texts where one address is
asked for and address headers without a full address; dates in their obsolete forms and past the
last DateTime; delivery reports; the charset refusal's text."""
import base64
import datetime
import email as std_email
import io
import mailbox
import os
import re
import unittest
from email import policy
from email.message import EmailMessage

import tarvex.email as email
from tarvex.email import mapi, mime
from tarvex.email.storage import mbox
from oracle import Oracle
from mail_roads import load, saved
import support

NOT_AN_ADDRESS = ("Proxy error(FormatException): The specified string is not in the form required for an "
                  "e-mail address.")


def python(data):
    return std_email.message_from_bytes(data, policy=policy.default)


def content(part):
    s = part.content_stream
    s.seek(0)
    return s.read()


def leaves(data):
    return [p for p in python(data).walk() if not p.is_multipart()]


def mbox_text(m):
    """The MBOX file the writer writes of one message."""
    out = io.BytesIO()
    w = mbox.MboxrdStorageWriter(out, True)
    w.write_message(m)
    w.__exit__(None, None, None)
    return out.getvalue()


def mixed(*parts):
    """A multipart/mixed message of a text part and the given part texts (bytes)."""
    head = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/mixed; boundary=X\n\n--X\nContent-Type: text/plain\n\nt\n")
    return head + b"".join(b"--X\n" + p + b"\n" for p in parts) + b"--X--\n"


class PartBytesTest(Oracle):
    # bytes with CR and LF in every order, NUL and 0xFF
    BYTES = [b"\x00\r\n\xff\r\n\x01", b"a\rb\n\rc\r\r\nd\n\ne", b"\r\r\r", b"\n\r\n\r", b"\xff\xfe\x00", b"x" * 1200]

    def test_a_part_read_in_binary_or_8bit_keeps_its_bytes_through_save_and_load(self):
        for cte in (b"binary", b"8bit"):
            for data in (b"\x00\r\n\xff\r\n\x01", b"a\rb\n\rc\r\r\nd\n\ne", b"\r\nx\r\n\n", b"\xff\xfe\x00"):
                with self.subTest(cte=cte, data=data):
                    raw = mixed(b"Content-Type: application/octet-stream; name=r.bin\nContent-Transfer-Encoding: " +
                                cte + b"\n\n" + data)
                    self.assertEqual(leaves(raw)[1].get_payload(decode=True), data)  # the fixture, as Python reads it
                    m = load(raw)
                    self.assertEqual(content(m.attachments[0]), data)
                    out = saved(m)
                    self.assertEqual(leaves(out)[1].get_payload(decode=True), data)
                    self.assertEqual(content(load(out).attachments[0]), data)

    def test_a_part_asked_to_go_as_lines_keeps_its_bytes_on_save(self):
        for encoding in (mime.TransferEncoding.BINARY, mime.TransferEncoding.SEVEN_BIT):
            for data in self.BYTES:
                with self.subTest(encoding=encoding, data=data[:12]):
                    m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                    a = email.Attachment(io.BytesIO(data), "r.bin", "application/octet-stream")
                    a.transfer_encoding = encoding
                    m.attachments.append(a)
                    out = saved(m)
                    self.assertEqual(leaves(out)[1].get_payload(decode=True), data)
                    self.assertEqual(content(load(out).attachments[0]), data)
                    self.assertEqual(content(load(saved(load(out))).attachments[0]), data)


class Base64LinesTest(Oracle):
    # lengths around a line's end (57 bytes a line), a padding of each kind, and many lines
    SIZES = [0, 1, 2, 3, 4, 56, 57, 58, 113, 114, 115, 1083, 1084, 1139, 100003]

    def test_an_attachment_goes_in_lines_of_76_that_decode_to_its_bytes(self):
        for n in self.SIZES:
            data = bytes((i * 7 + n) & 0xFF for i in range(n))
            with self.subTest(n=n):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                m.attachments.append(email.Attachment(io.BytesIO(data), "r.bin", "application/octet-stream"))
                part = leaves(saved(m))[1]
                self.assertEqual(part["Content-Transfer-Encoding"], "base64")
                lines = part.get_payload().splitlines()
                self.assertEqual(lines, base64.encodebytes(data).decode().splitlines())  # 76 a line, the last shorter
                self.assertEqual(part.get_payload(decode=True), data)


class DispositionTest(Oracle):
    def test_inline_stays_inline_on_every_write(self):
        s = EmailMessage()
        s["From"], s["To"], s["Subject"] = "a@x.org", "b@y.org", "inline"
        s.set_content("t\n")
        s.add_attachment(b"PNG", "image", "png", filename="i.png", disposition="inline", cid="<c1@x>")
        read = load(bytes(s))
        made = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        a = email.Attachment(io.BytesIO(b"PNG"), "i.png", "image/png")
        a.content_disposition.inline = True
        made.attachments.append(a)
        for how, m in (("read", read), ("set by the user", made)):
            self.assertTrue(m.attachments[0].content_disposition.inline, how)
            for road, data in (("eml", saved(m)), ("mbox", mbox_text(m).split(b"\n", 1)[1]),
                               ("clone", saved(m.clone()))):
                with self.subTest(how=how, road=road):
                    self.assertEqual(leaves(data)[-1].get_content_disposition(), "inline")
                    self.assertEqual(leaves(data)[-1].get_filename(), "i.png")
                    again = load(data).attachments[0]
                    self.assertTrue(again.content_disposition.inline)
                    self.assertEqual(again.content_disposition.disposition_type, "inline")

    def test_size_and_the_three_dates_are_written_back(self):
        when = '"Tue, 29 Dec 2026 11:00:00 +0000"'
        raw = mixed(b"Content-Type: text/csv; name=d.csv\nContent-Disposition: attachment; filename=d.csv; size=4;"
                    b" creation-date=" + when.encode() + b"; modification-date=" + when.encode() +
                    b";\n read-date=" + when.encode() + b"\n\na,b\n")
        utc = datetime.datetime(2026, 12, 29, 11, tzinfo=datetime.timezone.utc)
        made = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        a = email.Attachment(io.BytesIO(b"a,b\n"), "d.csv", "text/csv")
        d = a.content_disposition
        d.size, d.creation_date, d.modification_date, d.read_date = 4, utc, utc, utc
        made.attachments.append(a)
        for how, m in (("read", load(raw)), ("set by the user", made)):
            for road, data in (("eml", saved(m)), ("mbox", mbox_text(m).split(b"\n", 1)[1])):
                with self.subTest(how=how, road=road):
                    header = leaves(data)[-1]["Content-Disposition"]
                    self.assertEqual(header.content_disposition, "attachment")
                    self.assertEqual(header.params["size"], "4")
                    for name in ("creation-date", "modification-date", "read-date"):
                        self.assertEqual(std_email.utils.parsedate_to_datetime(header.params[name]), utc, name)
                    again = load(data).attachments[0].content_disposition
                    self.assertEqual((again.size, again.creation_date, again.modification_date, again.read_date),
                                     (4, utc, utc, utc))

    def test_a_file_name_set_is_written_and_a_name_set_is_the_types_and_the_dispositions(self):
        # (how the attachment is had, the edit, the name, Content-Type name and file name the
        # object then reads, which the save writes and a load reads back)
        def made():
            m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
            m.attachments.append(email.Attachment(io.BytesIO(b"abc"), "y.bin"))
            return m

        def read():
            return load(mixed(b"Content-Type: application/pdf; name=t.pdf\n"
                              b"Content-Disposition: attachment; filename=f.pdf\n\nx\n"))

        def file_name(a):
            a.content_disposition.file_name = "other.bin"

        def name(a):
            a.name = "renamed.bin"
        cases = [("made", made, file_name, ("y.bin", "y.bin", "other.bin")),
                 ("made", made, name, ("renamed.bin", "renamed.bin", "renamed.bin")),
                 ("read", read, file_name, ("f.pdf", "t.pdf", "other.bin")),
                 ("read", read, name, ("renamed.bin", "renamed.bin", "renamed.bin"))]

        def names(a):
            return (a.name, a.content_type.name, a.content_disposition.file_name)
        for how, message, edit, expected in cases:
            m = message()
            edit(m.attachments[0])
            self.assertEqual(names(m.attachments[0]), expected)
            for road, data in (("eml", saved(m)), ("mbox", mbox_text(m).split(b"\n", 1)[1])):
                with self.subTest(how=how, edit=edit.__name__, road=road):
                    part = leaves(data)[-1]
                    self.assertEqual((part.get_param("name"), part.get_filename()), expected[1:])
                    self.assertEqual(names(load(data).attachments[0])[1:], expected[1:])


class OtherParametersTest(Oracle):
    def test_parameters_read_or_added_are_written_back(self):
        raw = mixed(b"Content-Type: application/pdf; name=a.pdf; x-extra=1; version=\"2 b\"\n"
                    b"Content-Disposition: attachment; filename=a.pdf; x-d=4\n\nx\n")
        m = load(raw)
        m.attachments[0].content_type.parameters.add("x-added", "y")
        for road, data in (("eml", saved(m)), ("mbox", mbox_text(m).split(b"\n", 1)[1])):
            with self.subTest(road=road):
                part = leaves(data)[-1]
                self.assertEqual([(k, part.get_param(k)) for k in ("name", "x-extra", "version", "x-added")],
                                 [("name", "a.pdf"), ("x-extra", "1"), ("version", "2 b"), ("x-added", "y")])
                self.assertEqual(part.get_param("x-d", header="Content-Disposition"), "4")
                self.assertEqual(part.get_filename(), "a.pdf")

    def test_an_embedded_message_goes_in_8bit_or_binary_never_base64(self):
        for inner, encoding in ((b"Subject: in\n\ncaf\xc3\xa9\n", "8bit"), (b"Subject: in\n\n" + b"x" * 1200 + b"\n", "binary")):
            with self.subTest(encoding=encoding):
                m = load(mixed(b"Content-Type: message/rfc822\n\n" + inner))
                m.attachments[0].content_id = "in@x.org"  # changed, so the writer writes the part anew
                out = saved(m)
                part = [p for p in python(out).walk() if p.get_content_type() == "message/rfc822"][0]
                self.assertEqual(part["Content-Transfer-Encoding"], encoding)
                self.assertEqual(part.get_payload(0)["Subject"], "in")
                self.assertEqual(part.defects, [])


class ReturnPathTest(Oracle):
    def test_the_path_is_written_as_read(self):
        for path in ("<>", "<bounce@x.org>"):
            raw = ("Return-Path: %s\nFrom: a@x.org\nTo: b@y.org\nSubject: s\n\nb\n" % path).encode()
            m = load(raw)
            for road, data in (("eml", saved(m)), ("mbox", mbox_text(m).split(b"\n", 1)[1])):
                with self.subTest(path=path, road=road):
                    self.assertEqual(python(data).get_all("Return-Path"), [path])
                    self.assertEqual(list(load(data).headers.get_values("Return-Path")), [path])


class ViewTest(Oracle):
    def test_a_view_without_resources_is_a_plain_part_of_the_alternative(self):
        for media, text in (("text/enriched", "<bold>x</bold>"), ("text/calendar", "BEGIN:VCALENDAR\nEND:VCALENDAR\n")):
            with self.subTest(media=media):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "plain\n")
                m.alternate_views.append(email.AlternateView.create_alternate_view_from_string(
                    text, mime.ContentType(media)))
                out = saved(m)
                top = python(out)
                self.assertEqual(top.get_content_type(), "multipart/alternative")
                self.assertEqual([p.get_content_type() for p in top.iter_parts()], ["text/plain", media])
                again = load(out)
                self.assertEqual([v.content_type.media_type for v in again.alternate_views], [media])
                self.assertEqual(len(again.attachments), 0)
                self.assertEqual(saved(again), out)  # and so on every later save

    def test_multipart_related_names_the_type_of_its_root(self):
        m = email.MailMessage("a@x.org", "b@y.org", "s", "plain\n")
        v = email.AlternateView.create_alternate_view_from_string('<img src="cid:p1">', mime.ContentType("text/html"))
        r = email.LinkedResource(io.BytesIO(b"PNG"), "image/png")
        r.content_id = "p1"
        v.linked_resources.append(r)
        m.alternate_views.append(v)
        with_body = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        with_body.html_body = '<img src="cid:p2">'
        r = email.LinkedResource(io.BytesIO(b"PNG"), "image/png")
        r.content_id = "p2"
        with_body.linked_resources.append(r)
        for how, msg, root in (("a view's", m, "text/html"), ("the bodies'", with_body, "multipart/alternative")):
            with self.subTest(how=how):
                related = [p for p in python(saved(msg)).walk() if p.get_content_type() == "multipart/related"]
                self.assertEqual(len(related), 1)
                self.assertEqual(related[0].get_param("type"), root)
                self.assertEqual(next(related[0].iter_parts()).get_content_type(), root)


class LongLineTest(Oracle):
    def test_a_line_over_998_octets_is_written_in_an_encoding_that_breaks_it(self):
        rows = [("plain body", "x" * 2000 + "\n", None), ("non-ASCII body", "\u00e9" * 1500 + "\n", None),
                ("HTML body", "p", "<p>" + "y" * 1500 + "</p>\n"), ("a short line, then a long one",
                                                                    "ok\n" + "z " * 600 + "\n", None)]
        for name, body, html in rows:
            for attachment in (False, True):
                with self.subTest(name=name, attachment=attachment):
                    m = email.MailMessage("a@x.org", "b@y.org", "s", body)
                    if html:
                        m.html_body = html
                    if attachment:
                        m.attachments.append(email.Attachment(io.BytesIO(b"A"), "a.bin", "application/octet-stream"))
                    out = saved(m)
                    self.assertLessEqual(max(len(l) for l in out.split(b"\n")), 998)
                    texts = {p.get_content_type(): p for p in leaves(out) if p.get_content_maintype() == "text"}
                    self.assertEqual(texts["text/plain"].get_content(), body)
                    self.assertIn(texts["text/plain"]["Content-Transfer-Encoding"], ("quoted-printable", "base64")
                                  if not html else ("quoted-printable", "base64", "8bit", "7bit"))
                    if html:
                        self.assertEqual(texts["text/html"].get_content(), html)
                    again = load(out)
                    self.assertEqual((again.body, again.html_body), (body, html))


    def test_a_subject_that_cannot_be_folded_goes_in_encoded_words(self):
        for subject in ("s" * 3000, "\u00e9" * 1500, "a " + "b" * 1200):
            with self.subTest(subject=subject[:8]):
                out = saved(email.MailMessage("a@x.org", "b@y.org", subject, "b"))
                self.assertLessEqual(max(len(l) for l in out.split(b"\n")), 998)
                self.assertEqual(python(out)["Subject"], subject)
                self.assertEqual(load(out).subject, subject)


class FieldRowTest(Oracle):
    def test_a_row_writes_its_line_only_when_it_holds_a_value(self):
        day = datetime.datetime(2026, 3, 1, 9, 0, tzinfo=datetime.timezone.utc)

        def every(m):
            m.message_id, m.date = "<1@x.org>", day
            m.sender = email.MailAddress("s@x.org", "S")
            m.cc.append(email.MailAddress("c@x.org"))
            m.reply_to_list.append(email.MailAddress("r@x.org"))

        # (case, subject given, what else is set, the header lines Python reads, in order)
        rows = [("no subject", None, None, [("From", "a@x.org"), ("To", "b@y.org")]),
                ("a subject set empty", "", None, [("Subject", ""), ("From", "a@x.org"), ("To", "b@y.org")]),
                ("every row", "Hi", every,
                 [("Subject", "Hi"), ("Date", day), ("Message-ID", "<1@x.org>"),
                  ("From", "a@x.org"), ("Sender", "S <s@x.org>"), ("To", "b@y.org"), ("Cc", "c@x.org"),
                  ("Reply-To", "r@x.org")])]
        for case, subject, more, lines in rows:
            with self.subTest(case=case):
                m = email.MailMessage("a@x.org", "b@y.org")
                if subject is not None:
                    m.subject = subject
                if more:
                    more(m)
                got = [(k, v.datetime if k == "Date" else str(v)) for k, v in python(saved(m)).items()
                       if not k.lower().startswith(("mime-", "content-"))]
                self.assertEqual(got, lines)


class CharsetTest(unittest.TestCase):
    """A message's body_encoding, subject_encoding and preferred_text_encoding are the charset of
    its body and of its subject's encoded words, as Python's email reads them, on every road
    (a save, an MBOX file, an SMTP delivery); a charset iconv does not write, or a text it has no
    bytes for, is refused by name; no line of this module's own goes into the mail."""

    SUBJECT, BODY = "Привет, мир: " + "ж" * 30 + " end", "Текст письма\n"

    def roads(self, m):
        from tarvex.email.clients import pop3, smtp
        user = support.new_user("charset")
        m.to.append(email.MailAddress(user))
        smtp.SmtpClient("charset.example.com", 25, "a@example.com", "p").send(m)
        b = io.BytesIO()
        pop3.Pop3Client("charset.example.com", 995, user, "p").fetch_message(1).save(b)
        box = mbox_text(m)  # the message after its From line, without the blank line that ends it
        return {"save": saved(m), "mbox": box[box.index(b"\n") + 1:-1], "smtp": b.getvalue()}

    def test_the_body_and_encoded_words_are_in_the_charsets_asked_for(self):
        cases = (  # (settings, the body's charset, the subject's words' charset)
            ({"body_encoding": "koi8-r", "subject_encoding": "iso-8859-5"}, "koi8-r", "iso-8859-5"),
            ({"body_encoding": "windows-1251", "subject_encoding": "UTF-8"}, "windows-1251", "utf-8"),
            ({"preferred_text_encoding": "koi8-u"}, "koi8-u", "koi8-u"),
            ({"preferred_text_encoding": "koi8-r", "subject_encoding": "iso-2022-jp"}, "koi8-r", "iso-2022-jp"),
            ({"body_encoding": "shift_jis", "subject_encoding": "euc-jp"}, "shift_jis", "euc-jp"),
            ({"body_encoding": "utf-16"}, "utf-16", "utf-8"),
            ({}, "utf-8", "utf-8"))
        for settings, body_charset, words_charset in cases:
            m = email.MailMessage("a@example.com", "b@example.com", self.SUBJECT, self.BODY)
            for name, value in settings.items():
                setattr(m, name, value)
            for road, raw in self.roads(m).items():
                with self.subTest(settings=settings, road=road):
                    self.assertNotIn(b"X-Tarvex-", raw)
                    p = std_email.message_from_bytes(raw, policy=policy.default)
                    self.assertEqual(p.get_content_charset(), body_charset)
                    self.assertEqual(p.get_content(), self.BODY)
                    self.assertEqual(str(p["subject"]), self.SUBJECT)
                    words = re.findall(rb"=\?([^?]+)\?[bBqQ]\?[^?]*\?=", raw.split(b"\n\n", 1)[0])
                    self.assertTrue(words)
                    self.assertEqual({w.decode().lower() for w in words}, {words_charset})
                    self.assertTrue(all(len(w) <= 75 for w in re.findall(rb"=\?\S*?\?=", raw)))

    def test_a_charset_not_written_or_too_small_for_the_text_is_refused_by_name(self):
        for setting, charset, text in (("body_encoding", "x-no-such-charset", "refuse the charset"),
                                       ("subject_encoding", "x-no-such-charset", "refuse the charset"),
                                       ("body_encoding", "us-ascii", "no bytes for"),
                                       ("subject_encoding", "iso-8859-1", "no bytes for"),
                                       ("preferred_text_encoding", "iso-8859-15", "no bytes for")):
            m = email.MailMessage("a@example.com", "b@example.com", self.SUBJECT, self.BODY)
            setattr(m, setting, charset)
            with self.subTest(setting=setting, charset=charset), self.assertRaises(RuntimeError) as cm:
                saved(m)
            named = "SubjectEncoding" if setting == "preferred_text_encoding" else \
                "".join(w.title() for w in setting.split("_"))
            self.assertIn('charset "%s" of MailMessage.%s' % (charset, named), str(cm.exception))
            self.assertIn("NotSupportedException", str(cm.exception))


class OwnLinesTest(unittest.TestCase):
    """No line of this module's own goes into a user's mail: a delivery status request (the SMTP
    envelope's) is written nowhere in it, a time zone offset only in the Date line, and refused by
    name where no Date line can say it."""

    def test_settings_the_mail_cannot_say_write_no_line_of_their_own(self):
        D = email.DeliveryNotificationOptions
        dated = datetime.datetime(2026, 12, 30, 10, 0, tzinfo=datetime.timezone.utc)
        for options in (D.ON_SUCCESS, D.ON_FAILURE | D.DELAY, D.NEVER):
            m = email.MailMessage("a@example.com", "b@example.com", "s", "b")
            m.delivery_notification_options = options
            m.date = dated
            m.time_zone_offset = datetime.timedelta(hours=-9, minutes=-30)
            for road, raw in (("save", saved(m)), ("mbox", mbox_text(m))):
                with self.subTest(options=options, road=road):
                    self.assertNotIn(b"X-Tarvex-", raw)
                    self.assertIn(b"Date: Wed, 30 Dec 2026 00:30:00 -0930", raw)
            # the MAPI roads carry the request
            back = mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions())
            self.assertEqual(back.delivery_notification_options, options)

    def test_an_offset_no_date_line_can_say_is_refused_by_name(self):
        utc = datetime.datetime(2026, 12, 30, 10, 0, tzinfo=datetime.timezone.utc)
        for date, hours in ((None, 2), (datetime.datetime(2026, 12, 30, 10, 0), 2), (utc, 24), (utc, -30)):
            m = email.MailMessage("a@example.com", "b@example.com", "s", "b")
            if date is not None:
                m.date = date
            m.time_zone_offset = datetime.timedelta(hours=hours)
            with self.subTest(date=date, hours=hours), self.assertRaises(RuntimeError) as cm:
                saved(m)
            self.assertIn("NotSupportedException", str(cm.exception))
            self.assertIn("MailMessage.TimeZoneOffset", str(cm.exception))


class NameEncodingTest(unittest.TestCase):
    """An attachment's name_encoding is the charset of its name's RFC 2231 form (the type's
    name and the disposition's filename), as Python's email reads it and the next load reads
    it back; a charset iconv does not write, or a name it has no bytes for, is refused by name."""

    def saved_with(self, name, charset):
        a = email.Attachment(io.BytesIO(b"data"), name)
        if charset is not None:
            a.name_encoding = charset
        m = email.MailMessage("a@example.com", "b@example.com", "s", "b")
        m.attachments.append(a)
        return saved(m)

    def test_the_name_is_written_in_the_charset_asked_for(self):
        cases = (("r\u00e9sum\u00e9.txt", "iso-8859-1", "iso-8859-1"),
                 ("\u043e\u0442\u0447\u0451\u0442.pdf", "KOI8-R", "koi8-r"),
                 ("\u65e5\u672c\u8a9e\u306e\u6587\u66f8" * 12 + ".txt", "shift_jis", "shift_jis"),  # continued
                 ("x" * 300 + "\u00e9.txt", "iso-8859-15", "iso-8859-15"),
                 ("r\u00e9sum\u00e9.txt", "utf-8", "utf-8"),
                 ("r\u00e9sum\u00e9.txt", None, "utf-8"),
                 ("plain.txt", "koi8-r", None))  # ASCII: quoted, no charset to name
        for name, charset, written in cases:
            with self.subTest(charset=charset, name=name[:12]):
                raw = self.saved_with(name, charset)
                p = std_email.message_from_bytes(raw, policy=policy.default)
                part = next(p.iter_attachments())
                self.assertEqual(part.get_filename(), name)
                self.assertEqual(part.get_param("name"), name)
                labels = set(re.findall(rb"name\*(?:0\*)?=([^']*)''", raw))
                self.assertEqual(labels, {written.encode()} if written else set())
                self.assertTrue(all(len(line) <= 998 for line in raw.split(b"\n")))
                self.assertEqual(email.MailMessage.load(io.BytesIO(raw)).attachments[0].name, name)

    def test_a_charset_not_written_or_too_small_for_the_name_is_refused_by_name(self):
        for name, charset, text in (("r\u00e9sum\u00e9.txt", "x-no-such-charset", "does not write the charset"),
                                    ("r\u00e9sum\u00e9.txt", "us-ascii", "no bytes for"),
                                    ("\u65e5\u672c.txt", "iso-8859-1", "no bytes for")):
            with self.subTest(charset=charset), self.assertRaises(RuntimeError) as cm:
                self.saved_with(name, charset)
            self.assertIn('charset "%s" of Attachment.NameEncoding' % charset, str(cm.exception))
            self.assertIn(text, str(cm.exception))
            self.assertIn("NotSupportedException", str(cm.exception))


class MboxFromLineTest(Oracle):
    def test_the_from_line_is_ascii_with_a_date_and_python_opens_the_file(self):
        dated = email.MailMessage("a@x.org", "b@y.org", "s", "b")
        dated.date = datetime.datetime(2026, 12, 29, 10, 0, 0, tzinfo=datetime.timezone.utc)
        rows = [("non-ASCII local part", email.MailMessage("j\u00f6rg@example.org", "b@y.org", "s", "b"), None),
                ("IDN domain", email.MailMessage("a@b\u00fccher.example", "b@y.org", "s", "b"), None),
                ("no sender", email.MailMessage(), None),
                ("dated", dated, "Tue Dec 29 10:00:00 2026")]
        for name, m, date in rows:
            with self.subTest(name=name):
                data = mbox_text(m)
                line = data.split(b"\n", 1)[0].decode("ascii")
                self.assertRegex(line, r"^From \S+ \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$")
                if date:
                    self.assertTrue(line.endswith(" " + date), line)
                path = os.path.abspath("from_line.mbox")
                with open(path, "wb") as f:
                    f.write(data)
                box = mailbox.mbox(path)
                try:
                    self.assertEqual([msg["To"] for msg in box], [m.to[0].address if len(m.to) else None])
                finally:
                    box.close()
                read = mbox.MboxrdStorageReader(io.BytesIO(data), None).read_next_message()
                sender = lambda msg: msg.from_address.address if msg.from_address is not None else None
                self.assertEqual(sender(read), sender(m))


class OneAddressTest(Oracle):
    # texts that are not one mailbox, where one address is asked for
    REFUSED = ["a@x.org, b@x.org", "a@x.org; b@x.org", "Ann <a@x.org>, Bob <b@x.org>", "g: a@x.org, b@x.org;",
               "not an address", '"Doe, Jane"', "a@b@c"]
    KEPT = [("a@x.org", ("a@x.org", None)), ("Ann <a@x.org>", ("a@x.org", "Ann")), ("a@x.org (Ann)", ("a@x.org", "Ann")),
            ("a@x.org,", ("a@x.org", None)), ('"Doe, Jane" <j@x.org>', ("j@x.org", "Doe, Jane")),
            ("g: a@x.org;", ("a@x.org", None)), ("ann", ("ann", None))]  # a bare local part stands
    ROADS = [("MailAddress", lambda t: email.MailAddress(t)),
             ("MailMessage's from", lambda t: email.MailMessage(t, "c@y.org", "s", "b").from_address)]

    def test_a_text_of_two_mailboxes_or_none_is_refused(self):
        for road, make in self.ROADS:
            for text in self.REFUSED:
                with self.subTest(road=road, text=text):
                    with self.assertRaises(RuntimeError) as c:
                        make(text)
                    self.assertEqual(str(c.exception), NOT_AN_ADDRESS)
            for text, expected in self.KEPT:
                with self.subTest(road=road, text=text):
                    a = make(text)
                    self.assertEqual((a.address, a.display_name or None), expected)

    def test_the_mapi_sender_is_one_mailbox_of_any_address_type(self):
        for text in self.REFUSED[:4]:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as c:
                    mapi.MapiMessage(text, "c@y.org", "s", "b")
                self.assertEqual(str(c.exception), NOT_AN_ADDRESS)
        for text in ("a@x.org", "/o=Org/ou=Exchange/cn=Recipients/cn=ann"):
            self.assertEqual(mapi.MapiMessage(text, "c@y.org", "s", "b").sender_email_address, text)

    def test_address_lists_still_read_every_address(self):
        m = email.MailMessage("a@x.org", "b@x.org, c@x.org")
        m.cc.add("d@x.org; e@x.org")
        self.assertEqual([a.address for a in m.to], ["b@x.org", "c@x.org"])
        self.assertEqual([a.address for a in m.cc], ["d@x.org", "e@x.org"])


class AddressHeaderTest(Oracle):
    def pairs(self, addresses):
        return [(a.address, a.display_name or None) for a in addresses]

    def test_a_mailbox_without_an_addr_spec_is_a_name_and_saves_as_one(self):
        # (header, the addresses read, whether Python reads the saved header as the original)
        rows = [(b'"Doe, Jane"', [(None, "Doe, Jane")], True),
                (b"not an address", [(None, "not an address")], True),
                (b'"Ann Lee", b@y.org', [(None, "Ann Lee"), ("b@y.org", None)], True),
                (b"ann, b@y.org", [("ann", None), ("b@y.org", None)], True),  # a bare local part stands
                # an unterminated quote: Python decodes the word inside it, which RFC 2047 forbids
                (b'"=?bogus?q?x?= <r@example.com>', [(None, "=?bogus?q?x?= <r@example.com>")], False)]
        for header, expected, as_python in rows:
            with self.subTest(header=header):
                m = load(b"From: a@x.org\nTo: " + header + b"\nSubject: s\n\nb\n")
                self.assertEqual(self.pairs(m.to), expected)
                out = saved(m)
                self.assertEqual(self.pairs(load(out).to), expected)
                if as_python:
                    self.assertEqual([str(a) for a in python(out)["To"].addresses],
                                     [str(a) for a in python(b"To: " + header + b"\n\nb\n")["To"].addresses])

    def test_an_address_after_a_quoted_name_holding_brackets_or_at_is_kept(self):
        # a local part alone in the brackets is the mailbox's address, as Python reads it,
        # whatever the quoted name before it holds
        for header in (b'"x <y>" <Ann>', b'"a@b" <Ann>', b'"x >" <Ann>', b'"Doe, Jane" <Ann>', b'"c" <Ann>'):
            name = header.split(b'"')[1].decode()
            with self.subTest(header=header):
                self.assertEqual([a.addr_spec for a in python(b"To: " + header + b"\n\nb\n")["To"].addresses], ["Ann"])
                m = load(b"From: a@x.org\nTo: " + header + b"\nSubject: s\n\nb\n")
                self.assertEqual(self.pairs(m.to), [("Ann", name)])
                m.subject = "t"
                self.assertEqual(self.pairs(load(saved(m)).to), [("Ann", name)])
                made = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                made.to.append(email.MailAddress(header.decode()))
                self.assertEqual(self.pairs(load(saved(made)).to), [("b@y.org", None), ("Ann", name)])

    def test_a_single_address_header_of_two_mailboxes_is_refused(self):
        for header in (b"From: Doe, Jane <j@x.org>", b"From: a@x.org, b@x.org", b"Sender: a@x.org; b@x.org"):
            with self.subTest(header=header):
                with self.assertRaises(RuntimeError) as c:
                    load(header + b"\nTo: b@y.org\n\nb\n")
                self.assertEqual(str(c.exception), "Proxy error(NotSupportedException): The reference managed side "
                                 "does not read a %s header of two or more mailboxes in EML text."
                                 % header.split(b":")[0].decode())

    def test_the_writer_quotes_what_needs_it_and_encodes_what_is_not_ascii(self):
        # (display name, address as given, address as read back): a local part that reads back as
        # one address only when quoted is written quoted, and read back as written
        rows = [("Doe, Jane", "j@x.org", None), ('Say "hi"', "s@x.org", None), ("J\u00f6rg M\u00fcller", "jm@x.org", None),
                ("a (b) <c>", "d@x.org", None), ("=?utf-8?q?x?=", "e@x.org", None), (None, '"john doe"@x.org', None),
                ("Ann", '"a,b"@x.org', None), (None, "john doe@x.org", '"john doe"@x.org'),
                ("Ann", 'a,b"c@x.org', '"a,b\\"c"@x.org'), (None, '"ann@home"', None), (None, 'a@b@x.org', '"a@b"@x.org')]
        for name, given, address in rows:
            address = address or given
            with self.subTest(name=name, address=given):
                m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
                m.to.clear()
                a = email.MailAddress("x@x.org", name)
                a.address = given
                m.to.append(a)
                out = saved(m)
                header = [l for l in out.split(b"\n") if l.startswith(b"To:")][0]
                header.decode("ascii")  # encoded words, no raw 8-bit text
                self.assertEqual(self.pairs(load(out).to), [(address, name)])
                got = python(out)["To"].addresses
                self.assertEqual(len(got), 1)
                self.assertEqual(got[0].display_name, name or "")


class DateTest(Oracle):
    def test_the_obsolete_forms_read_as_python_reads_them(self):
        texts = ["Tuesday, 29-Dec-2026 10:00:00 +0100", "Tuesday, 29-Dec-26 10:00:00 GMT", "29 Dec 26 10:00 EST",
                 "Tue, 29 Dec 2026 10:00:00 PDT", "Tue, 29 Dec 99 10:00:00 +0000", "Tue, 29 Dec 49 10:00:00 UT",
                 "Tue, 29 Dec 60 10:00:00 +0000",
                 "Tue, 29 Dec 2026 10:00:00 (comment) +0000", "29-Dec-2026 10:00:00 -0500",
                 "Tue, 29 Dec 2026 10:00:00 Z"]
        for text in texts:
            with self.subTest(text=text):
                raw = ("From: a@x.org\nSubject: s\nDate: %s\n\nb\n" % text).encode()
                expected = python(raw)["Date"].datetime
                m = load(raw)
                got = m.date
                self.assertIsNotNone(expected)
                if expected.tzinfo is not None:
                    self.assertEqual(got.astimezone(datetime.timezone.utc) if got.tzinfo else None,
                                     expected.astimezone(datetime.timezone.utc))
                self.assertEqual(m.headers.get("Date"), text)

    def test_a_date_past_the_last_datetime_reads_as_no_date_with_the_header_kept(self):
        for text in ("Fri, 31 Dec 9999 23:59:59 -1200", "Fri, 31 Dec 9999 23:00:00 -0100"):
            with self.subTest(text=text):
                raw = ("From: a@x.org\nSubject: s\nDate: %s\n\nb\n" % text).encode()
                for m in (load(raw), mbox.MboxrdStorageReader(io.BytesIO(b"From -\n" + raw), None).read_next_message()):
                    self.assertEqual(m.date, datetime.datetime(1, 1, 1))
                    self.assertEqual(m.headers.get("Date"), text)
                    mapi.MapiMessage.from_mail_message(m)
                    self.assertEqual(python(saved(m))["Date"], text)
        raw = mixed(b"Content-Type: text/csv\nContent-Disposition: attachment; filename=d.csv;"
                    b' creation-date="Fri, 31 Dec 9999 23:59:59 -1200"\n\na\n')
        d = load(raw).attachments[0].content_disposition
        self.assertEqual(d.creation_date, datetime.datetime(1, 1, 1))
        self.assertTrue(d.parameters.contains_key("creation-date"))

    def test_a_zone_of_a_day_or_more_reads_as_no_date_as_python_reads_it_and_a_date_set_is_written_in_utc(self):
        dated = datetime.datetime(2026, 12, 1, 14, 30, tzinfo=datetime.timezone.utc)
        for zone, read in (("+3145", False), ("+2400", False), ("-2400", False), ("+2359", True), ("-2359", True)):
            with self.subTest(zone=zone):
                raw = ("From: a@x.org\nDate: Tue, 1 May 2007 06:00:00 %s\n\nb\n" % zone).encode()
                try:
                    want = python(raw)["Date"].datetime
                except ValueError:  # Python's email before 3.10 raises on such a zone: it reads no date
                    want = None
                self.assertEqual(want is not None, read)
                m = load(raw)
                self.assertEqual(m.date, want if read else datetime.datetime(1, 1, 1))
                self.assertEqual(m.headers.get("Date"), "Tue, 1 May 2007 06:00:00 " + zone)
                m.date = dated
                text = saved(m)
                self.assertEqual(python(text)["Date"].datetime, dated)
                self.assertEqual(load(text).date, dated)

    UTC = datetime.timezone.utc
    LAST, FIRST = datetime.datetime(9999, 12, 31, 23, 30, tzinfo=UTC), datetime.datetime(1, 1, 1, 0, 30, tzinfo=UTC)
    WRITTEN = [  # (what, the zone the message was read in, which it keeps; the date set; whether it is written)
        ("the last hour, the zone west", b"-0500", LAST, True), ("the last hour, the zone east", b"+0500", LAST, False),
        ("the first hour, the zone east", b"+0500", FIRST, False), ("the first hour, the zone west", b"-0500", FIRST, False),
        ("the year 100, the zone east", b"+0500", datetime.datetime(100, 1, 1, tzinfo=UTC), True),
        ("the year 100, the zone west", b"-0500", datetime.datetime(100, 1, 1, tzinfo=UTC), False),
        ("the year 99 in UTC", b"+0000", datetime.datetime(99, 12, 31, 23, tzinfo=UTC), False),
        ("a naive year 100", b"+0000", datetime.datetime(100, 1, 1), True),
        ("a naive year 50", b"+0000", datetime.datetime(50, 6, 1), False),
        ("no date (the least DateTime)", b"+0000", datetime.datetime.min, True)]

    def test_a_date_is_written_as_a_text_that_reads_back_as_it_or_refused_by_name(self):
        for what, zone, when, written in self.WRITTEN:
            with self.subTest(what):
                m = load(b"From: a@x.org\nDate: Mon, 28 Dec 2026 10:00:00 " + zone + b"\nSubject: s\n\nb\n")
                m.date = when
                if not written:
                    with self.assertRaises(RuntimeError) as cm:
                        saved(m)
                    self.assertIn("(NotSupportedException): The reference managed side does not write MailMessage.Date "
                                  "before the year 100 or past 9999 in its zone", str(cm.exception))
                    continue
                text = saved(m)
                date = python(text)["Date"]
                self.assertEqual(date and date.datetime, None if when == datetime.datetime.min else when)
                self.assertEqual(load(text).date, when)
        for when, written in ((datetime.datetime(100, 6, 1, tzinfo=self.UTC), True), (datetime.datetime(50, 6, 1), False)):
            with self.subTest(creation_date=when):
                m = load(b"From: a@x.org\nSubject: s\n\nb\n")
                a = email.Attachment(io.BytesIO(b"x"), "a.bin")
                a.content_disposition.creation_date = when
                m.attachments.append(a)
                if not written:
                    with self.assertRaises(RuntimeError) as cm:
                        saved(m)
                    self.assertIn("does not write ContentDisposition.CreationDate before the year 100", str(cm.exception))
                    continue
                text = saved(m)
                param = leaves(text)[-1]["Content-Disposition"].params["creation-date"]
                self.assertEqual(std_email.utils.parsedate_to_datetime(param), when)
                self.assertEqual(load(text).attachments[0].content_disposition.creation_date, when)


class DeliveryReportTest(Oracle):
    REPORT = (b"From: MAILER-DAEMON@x.org\nTo: a@x.org\nSubject: Undelivered Mail\nMIME-Version: 1.0\n"
              b"Content-Type: multipart/report; report-type=delivery-status; boundary=D\n\n--D\n"
              b"Content-Type: text/plain\n\nCould not deliver.\n--D\nContent-Type: message/delivery-status\n\n"
              b"Reporting-MTA: dns; mx.x.org\n\nFinal-Recipient: rfc822; gone@y.org\nAction: %s\nStatus: %s\n"
              b"Diagnostic-Code: smtp; 550 5.1.1 <gone@y.org>:\n  user unknown\n\n--D--\n")

    def check(self, m):
        r = m.check_bounced()
        return r.is_bounced, int(r.action), r.recipient, r.status, r.reason

    def test_the_report_part_is_read(self):
        rows = [(b"failed", b"5.1.1", (True, 4, "gone@y.org", "5.1.1", "smtp; 550 5.1.1 <gone@y.org>:  user unknown")),
                (b"delayed", b"4.4.1", (False, 1, "gone@y.org", "4.4.1", "smtp; 550 5.1.1 <gone@y.org>:  user unknown"))]
        for action, status, expected in rows:
            with self.subTest(action=action):
                raw = self.REPORT % (action, status)
                self.assertEqual(self.check(load(raw)), expected)
                self.assertEqual(self.check(load(saved(load(raw)))), expected)
                box = b"From MAILER-DAEMON Tue Dec 29 10:00:00 2026\n" + raw + b"\n"
                self.assertEqual(self.check(mbox.MboxrdStorageReader(io.BytesIO(box), None).read_next_message()),
                                 expected)

    def test_a_report_without_an_action_is_not_bounced(self):
        m = load(self.REPORT.replace(b"Action: %s\n", b"") % b"5.1.1")
        self.assertEqual(self.check(m), (False, 0, None, None, None))


class RefusalTextTest(Oracle):
    def test_a_refused_charset_is_shown_as_given(self):
        for charset in ("\u20ac", "\u00e9t\u00e9"):
            with self.subTest(charset=charset):
                with self.assertRaises(RuntimeError) as c:
                    mime.ContentType("text/plain; charset=" + charset)
                self.assertIn('the charset "%s"' % charset, str(c.exception))
                raw = ("From: a@x.org\nSubject: s\nMIME-Version: 1.0\nContent-Type: text/plain; charset=%s\n\nb\n"
                       % charset).encode()
                with self.assertRaises(RuntimeError) as c:
                    load(raw)
                self.assertIn('the charset "%s" in EML text' % charset, str(c.exception))


if __name__ == "__main__":
    unittest.main()
