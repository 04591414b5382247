"""The MIME reader on the shapes it used to change or drop: each message below is read whole
(by the .eml load and by the MBOX reader, which share the reader), read the same after a save
and a load, and where Python's email reads it the same way, read as Python reads it; or it is
refused by name. Then the bytes of parts that are not text, parameters, charsets and the
nesting bound, exactly."""
import base64
import io
import threading
import unittest
from email import message_from_bytes
from email import policy as email_policy

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
from tarvex.email.storage import mbox
from test_mail_fields import content
from test_mime_corpus import mail_reads, mbox_of, python_reads
from mail_roads import load, saved

POLICY = email_policy.default
HEAD = b"From: ann@example.com\nTo: bob@example.com\nSubject: shape\nMIME-Version: 1.0\n"
REFUSAL = "Proxy error(NotSupportedException): The reference managed side does not read %s in %s text."


def from_mbox(data):
    """The message read from an mbox holding it, the empty line after it in its own line ends."""
    box = mbox_of(data)[:-1] + (b"\r" if data.endswith(b"\r") else b"\n")
    m = mbox.MboxrdStorageReader(io.BytesIO(box), None).read_next_message()
    assert m is not None
    return m


# The roads that read a message's bytes with the MIME reader: (name, reading, the format its
# refusals name).
ROADS = [("MailMessage.load", load, "EML"), ("MboxrdStorageReader", from_mbox, "MBOX")]


def reading(m):
    """What a user reads of the message's parts, bytes included."""
    def resources(owner):
        return [(r.content_type.media_type, r.content_id, content(r)) for r in owner.linked_resources]
    return {
        "body": m.body,
        "html": m.html_body,
        "attachments": [(a.content_type.media_type, a.name, content(a)) for a in m.attachments],
        "views": [(v.content_type.media_type, content(v), resources(v)) for v in m.alternate_views],
        "resources": resources(m),
    }


def want(body="", html=None, attachments=(), views=(), resources=()):
    return {"body": body, "html": html, "attachments": list(attachments), "views": list(views),
            "resources": list(resources)}


def mixed(*parts, boundary=b"b", kind=b"mixed", head=HEAD):
    """A multipart of the parts given as their text (headers, blank line, body)."""
    d = b"--" + boundary
    return (head + b"Content-Type: multipart/" + kind + b"; boundary=" + boundary + b"\n\n" +
            b"".join(d + b"\n" + p + b"\n" for p in parts) + d + b"--\n")


TEXT = b"Content-Type: text/plain\n\nt"
PDF = b"Content-Type: application/pdf; name=p.pdf\n\n%PDF"
ENRICHED = b"Content-Type: text/enriched\n\n<bold>x</bold>"
CALENDAR = b"Content-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR"
HTML = b"Content-Type: text/html\n\n<p>h</p>"
PNG = b"Content-Type: image/png\nContent-ID: <i1>\n\nPNG"


def related(*parts):
    return mixed(*parts, boundary=b"r", kind=b"related", head=b"")


def message_part(subject, body):
    return b"Subject: " + subject + b"\n\n" + body


# (label, the message's bytes, what a user reads, whether Python's email reads the same)
SHAPES = [
    ("a multipart whose boundary line never appears: its text is the body",
     HEAD + b"Content-Type: multipart/mixed; boundary=b\n\nnothing here\nor here\n",
     want(body="nothing here\nor here\n"), True),
    ("the same in a charset of its Content-Type",
     HEAD + b"Content-Type: multipart/alternative; boundary=b; charset=iso-8859-1\n\ncaf\xe9\n",
     want(body="caf\u00e9\n"), True),
    ("a parameter with no value, or none, between two semicolons is passed over",
     HEAD + b"Content-Type: text/plain; format;; charset=iso-8859-1\n\ncaf\xe9\n", want(body="caf\u00e9\n"), True),
    ("a Content-Type without a subtype is text/plain",
     HEAD + b"Content-Type: text\n\nhello\n", want(body="hello\n"), True),
    ("a media type that is no token is text/plain",
     HEAD + b"Content-Type: te xt/pl@in; charset=utf-8\n\nh\xc3\xa9\n", want(body="h\u00e9\n"), False),
    ("UTF-8 cut inside a character: the bytes begun read as one U+FFFD",
     HEAD + b"Content-Type: text/plain; charset=utf-8\n\n\xe6\x97%\xe6\x9c\xac x\xe2\x82\n\xc0\xaf\n",
     want(body="\ufffd%\u672c x\ufffd\n\ufffd\ufffd\n"), True),
    ("the same in an 8-bit HTML body",
     mixed(TEXT, b"Content-Type: text/html; charset=\"utf-8\"\nContent-Transfer-Encoding: 8bit\n\n<p>\xe6\x97%\xe6\x9c\xac</p>",
           kind=b"alternative"), want(body="t", html="<p>\ufffd%\u672c</p>"), True),
    ("a part whose media type has no subtype is text",
     mixed(b"Content-Type: text\n\nt", PDF), want(body="t", attachments=[("application/pdf", "p.pdf", b"%PDF")]),
     True),
    ("a part whose media type is no token is text",
     mixed(TEXT, b"Content-Type: /plain\n\nsecond"),
     want(body="t", attachments=[("text/plain", None, b"second")]), False),
    ("empty parts between the delimiters add nothing",
     HEAD + b"Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n\n--b\n" + TEXT + b"\n--b\n\n\n--b\n" + PDF +
     b"\n--b--\n", want(body="t", attachments=[("application/pdf", "p.pdf", b"%PDF")]), False),
    ("empty text parts that name nothing add nothing",
     mixed(TEXT, b"Content-Type: messag", b"Content-Type: text/plain; charset=utf-8\n", PDF),
     want(body="t", attachments=[("application/pdf", "p.pdf", b"%PDF")]), False),
    ("CR line ends",
     b"Subject: cr\rFrom: a@x.org\r\rbody line 1\rline 2\r", want(body="body line 1\rline 2\r"), True),
    ("CR line ends in a multipart with a base64 part",
     b"Subject: cr\rFrom: a@x.org\rContent-Type: multipart/mixed; boundary=b\r\r--b\rContent-Type: text/plain\r\rt\r--b\r"
     b"Content-Type: application/octet-stream; name=a.bin\rContent-Transfer-Encoding: base64\r\rAAEC\rAw==\r--b--\r",
     want(body="t", attachments=[("application/octet-stream", "a.bin", b"\x00\x01\x02\x03")]), True),
    ("delimiter lines with trailing blanks and a tab",
     HEAD + b"Content-Type: multipart/mixed; boundary=b\n\n--b  \n" + TEXT + b"\n--b\t\n" + PDF + b"\n--b-- \t\n",
     want(body="t", attachments=[("application/pdf", "p.pdf", b"%PDF")]), True),
    ("body lines that only begin with the boundary close nothing",
     mixed(TEXT + b"\n--b-x\n--bb\n--b--x\n-- b", PDF),
     want(body="t\n--b-x\n--bb\n--b--x\n-- b", attachments=[("application/pdf", "p.pdf", b"%PDF")]), True),
    ("multipart/digest: its parts are messages unless they say otherwise",
     mixed(b"\n" + message_part(b"first", b"one"), b"Content-Type: text/plain\n\nnote",
           b"\n" + message_part(b"second", b"two"), kind=b"digest"),
     want(body="note", attachments=[("message/rfc822", None, b"Subject: first\n\none"),
                                    ("message/rfc822", None, b"Subject: second\n\ntwo")]), True),
    ("multipart/digest inside multipart/mixed",
     mixed(TEXT, b"Content-Type: multipart/digest; boundary=d\n\n--d\n\n" + message_part(b"in", b"x") + b"\n--d--"),
     want(body="t", attachments=[("message/rfc822", None, b"Subject: in\n\nx")]), True),
    ("a text/enriched view in multipart/related, no HTML body",
     mixed(TEXT, related(ENRICHED), kind=b"alternative"), want(body="t", views=[("text/enriched", b"<bold>x</bold>", [])]),
     False),
    ("a text/calendar view in multipart/related, no HTML body",
     mixed(TEXT, related(CALENDAR), kind=b"alternative"),
     want(body="t", views=[("text/calendar", b"BEGIN:VCALENDAR", [])]), False),
    ("a view in multipart/related before the HTML body",
     mixed(TEXT, related(ENRICHED, PNG), HTML, kind=b"alternative"),
     want(body="t", html="<p>h</p>", views=[("text/enriched", b"<bold>x</bold>", [("image/png", "i1", b"PNG")])]), False),
    ("a view in multipart/related after the HTML body",
     mixed(TEXT, HTML, related(CALENDAR, PNG), kind=b"alternative"),
     want(body="t", html="<p>h</p>", views=[("text/calendar", b"BEGIN:VCALENDAR", [("image/png", "i1", b"PNG")])]),
     False),
    ("the HTML body in multipart/related, with its images",
     mixed(TEXT, related(HTML, PNG), kind=b"alternative"),
     want(body="t", html="<p>h</p>", resources=[("image/png", "i1", b"PNG")]), True),
]



def base64_lines(payload):
    """The payload in base64 lines of 76, CR LF between them."""
    text = base64.b64encode(payload)
    return b"\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))

class ShapesTest(unittest.TestCase):
    def test_each_shape_is_read_whole_by_every_road(self):
        for label, data, expected, _ in SHAPES:
            for road, read, _ in ROADS:
                with self.subTest(label, road=road):
                    self.assertEqual(reading(read(data)), expected)

    def test_each_shape_reads_the_same_after_a_save(self):
        for label, data, expected, _ in SHAPES:
            with self.subTest(label):
                self.assertEqual(reading(load(saved(load(data)))), expected)

    def test_each_shape_python_reads_alike_is_read_as_python_reads_it(self):
        for label, data, _, alike in SHAPES:
            if alike:
                with self.subTest(label):
                    self.assertEqual(mail_reads(load(data)), python_reads(data))

    def test_views_made_without_an_html_body_come_back_as_views(self):
        for media, text in (("text/enriched", "<bold>x</bold>"), ("text/calendar", "BEGIN:VCALENDAR\n")):
            for html in (None, "<p>h</p>"):
                with self.subTest(media, html=html):
                    m = email.MailMessage("a@x.org", "b@y.org", "s", "plain")
                    if html:
                        m.html_body = html
                    m.alternate_views.append(
                        email.AlternateView.create_alternate_view_from_string(text, mime.ContentType(media)))
                    back = load(saved(m))
                    self.assertEqual(([v.content_type.media_type for v in back.alternate_views],
                                      [a.content_type.media_type for a in back.attachments], back.html_body),
                                     ([media], [], html))
                    self.assertEqual(content(back.alternate_views[0]), content(m.alternate_views[0]))


def nested(levels):
    """`levels` multipart/mixed bodies one inside the other around a text part."""
    opening = b"".join(b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (i, i) for i in range(levels))
    closing = b"".join(b"\n--b%d--" % i for i in reversed(range(levels)))
    return HEAD + opening + b"Content-Type: text/plain\n\ndeep" + closing + b"\n"


SMIME = HEAD + (b"Content-Type: %s; smime-type=%s; name=smime.p7m\nContent-Transfer-Encoding: base64\n\n"
                b"MIAGCSqGSIb3DQEHA6CAMIACAQAx\n")

# (label, the message's bytes, the construct the refusal names)
REFUSED = [
    ("a part whose boundary line never appears", mixed(TEXT, b"Content-Type: multipart/mixed; boundary=c\n\ninner"),
     'a multipart/mixed part whose boundary line never appears'),
    ("33 multipart bodies one inside the other", nested(33), "multipart bodies nested deeper than 32"),
    ("S/MIME enveloped data", SMIME % (b"application/pkcs7-mime", b"enveloped-data"),
     'the media type "application/pkcs7-mime"'),
    ("S/MIME signed data", SMIME % (b"application/pkcs7-mime", b"signed-data"),
     'the media type "application/pkcs7-mime"'),
    ("S/MIME by its older name", SMIME % (b"application/x-pkcs7-mime", b"enveloped-data"),
     'the media type "application/x-pkcs7-mime"'),
    ("a charset given plainly and in RFC 2231 form",
     HEAD + b"Content-Type: text/plain; charset=\"iso-8859-2\"; charset*=utf-8''utf-8\n\nx\n",
     'the parameter "charset" given twice'),
    ("a file name given plainly and in RFC 2231 form",
     mixed(TEXT, b"Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"x.pdf\"; "
                 b"filename*=utf-8''y.pdf\n\n%PDF"), 'the parameter "filename" given twice'),
    ("a name given twice plainly, in two cases",
     mixed(TEXT, b"Content-Type: application/pdf; NAME=a.pdf; name=b.pdf\n\n%PDF"), 'the parameter "name" given twice'),
    ("an RFC 2231 section given twice",
     mixed(TEXT, b"Content-Type: application/pdf; name*0=a; name*0*=utf-8''b\n\n%PDF"),
     'the parameter "name" given twice'),
    ("multipart/related in multipart/alternative whose root is an image",
     mixed(TEXT, related(PNG, HTML), kind=b"alternative"),
     'a multipart/related view whose root has the media type "image/png"'),
    ("the same with CR line ends, its HTML part lost in the preamble",
     mixed(TEXT, related(HTML, PNG), kind=b"alternative").replace(b"--r\n" + HTML, b"-\x80-r\n" + HTML)
     .replace(b"\n", b"\r"), 'a multipart/related view whose root has the media type "image/png"'),
    ("a parameter name holding a byte that is no token",
     mixed(TEXT, b"Content-Type: application/pdf\nContent-Disposition: attachment; filename*0=a;\x8a filename*1=b\n\n%PDF"),
     'the parameter name "? filename*1"'),
    ("an RFC 2231 section that is no number",
     mixed(TEXT, b"Content-Type: image/png\nContent-Disposition: inline; name*-1=x\n\nPNG"), 'the parameter name "name*-1"'),
    ("a header name with a blank before its colon", HEAD + b"X-Tag : s\nTo: b@y.org\n\nbody\n",
     'the header line "X-Tag : s"'),
    ("an address list item holding an encoded comma", HEAD + b"Cc: a@x.org, =?utf-8?q?=2C?= c@x.org\n\nbody\n",
     'the address "=?utf-8?q?=2C?= c@x.org"'),
    ("an address whose domain holds an encoded word", HEAD + b"Cc: a@x.org, B <b@x.org=?utf-8?q?=2C?=>\n\nbody\n",
     'the address "b@x.org=?utf-8?q?=2C?="'),
    ("a quoted name before an address that lost its brackets", HEAD + b"Cc: \"Ann Lee\" a@x.org.\n\nbody\n",
     'the address ""Ann Lee" a@x.org."'),
    ("base64 ending one digit into a group",
     HEAD + b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nQUJDR\n",
     "base64 text whose last group is a single character"),
    # a part's base64 is decoded when it is read, and checked at the load: its faults are refused
    # there, in every kind of part and after lines of digits read sixteen characters at a time
    ("base64 holding a character that is none of it after lines of digits",
     mixed(TEXT, b"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           b"QUJD" * 19 + b"\r\n" + b"QUJD" * 12 + b"QUJ-\r\n"), 'base64 text holding the character "-"'),
    ("base64 of a linked resource ending one digit into a group",
     mixed(HTML, b"Content-Type: image/png\nContent-ID: <i>\nContent-Transfer-Encoding: base64\n\n" + b"iVBO" * 30 + b"R",
           kind=b"related"), "base64 text whose last group is a single character"),
    # a body's text is made from the kept text when it is first read: its faults are refused at the load
    ("a body's base64 ending one digit into a group",
     HEAD + b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nQUJDR\n",
     "base64 text whose last group is a single character"),
    ("an HTML body's base64 holding a character that is none of it",
     mixed(TEXT, b"Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nPGI+\x80PC9iPg==", kind=b"alternative"),
     'base64 text holding the character "?"'),
    ("a body in a transfer encoding not read", HEAD + b"Content-Transfer-Encoding: x-uue\n\nbody\n",
     'the transfer encoding "x-uue"'),
    ("a body in a charset no converter knows", HEAD + b"Content-Type: text/plain; charset=x-no-such\n\nbody\n",
     'the charset "x-no-such"'),
    ("base64 of an alternate view holding a character that is none of it",
     mixed(TEXT, HTML, b"Content-Type: text/enriched\nContent-Transfer-Encoding: base64\n\nPGJvbGQ+\x80eDwvYm9sZD4=",
           kind=b"alternative"), 'base64 text holding the character "?"'),
]


class RefusalTest(unittest.TestCase):
    def test_constructs_read_in_part_are_refused_by_name_on_every_road(self):
        for label, data, what in REFUSED:
            for road, read, fmt in ROADS:
                with self.subTest(label, road=road):
                    with self.assertRaises(RuntimeError) as cm:
                        read(data)
                    self.assertEqual(str(cm.exception), REFUSAL % (what, fmt))

    def test_the_nesting_bound_reads_up_to_it(self):
        for road, read, _ in ROADS:
            with self.subTest(road=road):
                self.assertEqual(read(nested(32)).body, "deep")

    def test_a_p7m_file_attached_to_a_message_is_an_attachment(self):
        data = mixed(TEXT, b"Content-Type: application/pkcs7-mime; name=x.p7m\nContent-Transfer-Encoding: base64\n\n"
                           b"AAEC")
        self.assertEqual(reading(load(data))["attachments"], [("application/pkcs7-mime", "x.p7m", b"\x00\x01\x02")])


# Bytes of a part that is not text, in any order of CR and LF (a part's last line break is the
# delimiter's, so none ends in one).
PAYLOADS = [b"\x00\r\n\xff", b"\r\r\n\n\rx", b"a\rb\nc\r\nd", b"\n\nx", b"\rx", b"\xff\xfe\x00"]


def binary_message(payload, cte, eol):
    parts = [b"Content-Type: text/plain\n\nt",
             b"Content-Type: application/octet-stream; name=r.bin\n" +
             (b"Content-Transfer-Encoding: " + cte + b"\n" if cte else b"") + b"\n" + b"\x01" + b"\x02"]
    data = mixed(*parts, boundary=b"X").replace(b"\n", eol)
    return data.replace(b"\x01\x02", payload)


class BytesTest(unittest.TestCase):
    def test_a_part_that_is_not_text_keeps_its_bytes_on_every_road(self):
        for payload in PAYLOADS:
            for cte in (b"binary", b"8bit", b"7bit", None):
                for eol in (b"\n", b"\r\n"):
                    data = binary_message(payload, cte, eol)
                    python = message_from_bytes(data, policy=POLICY).get_payload()[1].get_payload(decode=True)
                    self.assertEqual(python, payload)  # the fixture: Python reads these bytes
                    for road, read, _ in ROADS:
                        with self.subTest(payload=payload, cte=cte, eol=eol, road=road):
                            m = read(data)
                            self.assertEqual(content(m.attachments[0]), payload)
                            back = saved(m)
                            self.assertEqual(content(load(back).attachments[0]), payload)
                            self.assertEqual(message_from_bytes(back, policy=POLICY).get_payload()[1]
                                             .get_payload(decode=True), payload)

    def test_a_single_part_message_keeps_its_last_line_break(self):
        data = HEAD + b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n\x00\r\n\xff\r\r\n"
        self.assertEqual(content(load(data).attachments[0]), b"\x00\r\n\xff\r\r\n")

    def test_base64_reads_as_pythons_decoder_reads_it(self):
        payload = bytes(range(256)) * 3
        text = base64.b64encode(payload)
        cases = [("76 a line", b"\n".join(text[i:i + 76] for i in range(0, len(text), 76))),
                 ("CRLF and blanks", b"\r\n ".join(text[i:i + 60] for i in range(0, len(text), 60))),
                 ("odd widths", b"\n".join(text[i:i + 7] for i in range(0, len(text), 7))),
                 ("no padding", base64.b64encode(b"ab").rstrip(b"=")),
                 ("one pad", base64.b64encode(b"abcd")),
                 ("text after the padding", base64.b64encode(b"ab") + b"\nQUJD\n"),
                 ("a '=' between groups is passed over", b"QUJD=RUZH"),
                 ("a '=' one digit into a group", b"QUJDR=UZH"),
                 ("a lone '=' after two digits", b"QU=Q="),
                 ("two '=' apart on two lines", b"QU=\n =QUJD"),
                 ("empty", b"")]
        for label, b64 in cases:
            with self.subTest(label):
                data = HEAD + b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n" + b64 + b"\n"
                python = message_from_bytes(data, policy=POLICY).get_payload(decode=True)
                self.assertEqual(content(load(data).attachments[0]), python)


    def test_a_part_reads_the_same_at_every_read_whole_or_in_pieces(self):
        # a part's bytes are made again from the text the message keeps after a read has reached
        # their end: every later read, seek and length answers as the first, from any thread
        payload = bytes(range(256)) * 40
        b64 = base64_lines(payload)
        data = mixed(b"Content-Type: text/plain\n\nthe text",
                     b"Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\n" + b64,
                     b"Content-Type: text/plain; name=q.txt\nContent-Transfer-Encoding: quoted-printable\n\n"
                     b"caf=C3=A9 =\nsoft\nline two",
                     b"Content-Type: application/x-seven; name=s\n\nline one\r\nline two")
        want = [p.get_payload(decode=True) for p in message_from_bytes(data, policy=POLICY).get_payload()[1:]]
        for road, read, _ in ROADS:
            with self.subTest(road):
                m = read(data)
                streams = [a.content_stream for a in m.attachments]
                for s, b in zip(streams, want):
                    self.assertEqual((s.read(), s.read()), (b, b""))
                    s.seek(0)
                    pieces = iter(lambda: s.read(7), b"")
                    self.assertEqual(b"".join(pieces), b)
                    self.assertEqual((s.seek(0, 2), s.tell(), s.seek(-3, 2), s.read()), (len(b), len(b), len(b) - 3, b[-3:]))
                    s.seek(5)
                    self.assertEqual(s.read(10), b[5:15])  # a read broken off, then read whole
                    s.seek(0)
                    buffer = bytearray(len(b) + 1)
                    self.assertEqual((s.readinto(buffer), bytes(buffer[:len(b)])), (len(b), b))

                def convert():
                    return [bytes(a.binary_data) for a in mapi.MapiMessage.from_mail_message(m).attachments]
                got, start = [], threading.Barrier(8)

                def worker():
                    start.wait()
                    got.append(convert())
                threads = [threading.Thread(target=worker) for _ in range(8)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(got, [want] * 8)
                if road == "MailMessage.load":
                    self.assertEqual(saved(m), data)  # none of it is a change
                streams[1].seek(0, 2)
                streams[1].write(b"more")
                self.assertEqual(content(m.attachments[1]), want[1] + b"more")
                self.assertEqual(convert()[1], want[1] + b"more")
                self.assertNotEqual(saved(m), data)

    def test_a_part_converted_there_and_back_is_each_sides_own(self):
        # the conversions share a read part's source: the way back reads the part's bytes, an
        # inline image's as a linked resource, and a change on any side shows on no other
        payload = bytes(range(256)) * 12
        b64 = base64_lines(payload)
        related = mixed(b"Content-Type: text/html\n\n<img src=\"cid:i1\">",
                        b"Content-Type: image/png\nContent-ID: <i1>\nContent-Transfer-Encoding: base64\n\n" + b64,
                        boundary=b"r", kind=b"related", head=b"")
        data = mixed(related, b"Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\n" + b64)
        options = mapi.MailConversionOptions()

        def parts(m):
            return [content(r) for v in m.alternate_views for r in v.linked_resources] + \
                [content(r) for r in m.linked_resources] + [content(a) for a in m.attachments]
        for road, read, _ in ROADS:
            with self.subTest(road):
                m = read(data)
                x = mapi.MapiMessage.from_mail_message(m)
                back, other = x.to_mail_message(options), x.to_mail_message(options)
                self.assertEqual(parts(back), [payload, payload])
                again = mapi.MapiMessage.from_mail_message(back)
                for s in [a.content_stream for a in back.attachments] + [r.content_stream for r in back.linked_resources]:
                    s.seek(0)
                    s.write(b"ed")
                edited = b"ed" + payload[2:]
                self.assertEqual(parts(back), [edited, edited])
                self.assertEqual([a.mime_tag for a in x.attachments], ["application/pdf", "image/png"])
                x.attachments[0].binary_data = b"mapi"
                self.assertEqual(parts(x.to_mail_message(options)), [payload, b"mapi"])
                self.assertEqual([bytes(a.binary_data) for a in again.attachments], [payload, payload])
                self.assertEqual(parts(other), [payload, payload])
                self.assertEqual(parts(m), [payload, payload])
                self.assertEqual(parts(mapi.MapiMessage.from_mail_message(back).to_mail_message(options)),
                                 [edited, edited])



def python_bodies(data):
    """The plain and HTML bodies Python's email reads of a message (None for none)."""
    m = message_from_bytes(data, policy=POLICY)
    plain, html = m.get_body(preferencelist=("plain",)), m.get_body(preferencelist=("html",))
    return plain and plain.get_content(), html and html.get_content()


def read_in_threads(m):
    """The bodies of a message read by several threads at once (its first reads)."""
    got, start = [], threading.Barrier(6)

    def read():
        start.wait()
        got.append((m.body, m.html_body))
    threads = [threading.Thread(target=read) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(got)) == 1, got
    return got[0]


def msg_state(m):
    out = io.BytesIO()
    m.save(out, email.MsgSaveOptions(email.MailMessageSaveType.outlook_message_format_unicode))
    return email.MailMessage.load(io.BytesIO(out.getvalue()), email.MsgLoadOptions())


class BodyTest(unittest.TestCase):
    # A body is decoded from the text a message keeps when it is first read: what it reads, and
    # an unchanged save, are the same whichever read comes first.
    BODIES = [
        ("ascii", HEAD + b"\nplain text\nof two lines\n"),
        ("utf-8 in 8bit", HEAD + b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\ncaf\xc3\xa9 \xe2\x82\xac\n"),
        ("latin-1 quoted-printable", HEAD + b"Content-Type: text/plain; charset=ISO-8859-1\n"
                                           b"Content-Transfer-Encoding: quoted-printable\n\ncaf=E9 =\nsoft=3D\n"),
        ("utf-8 base64", HEAD + b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n" +
         base64.encodebytes("d\u00e9j\u00e0 vu\n".encode("utf-8"))),
        ("an HTML body beside the text", mixed(TEXT, HTML, kind=b"alternative")),
        ("koi8-r, decoded at the load", HEAD + b"Content-Type: text/plain; charset=koi8-r\n\n\xf0\xd2\xc9\n"),
        ("a body and an attachment", mixed(TEXT, b"Content-Type: application/octet-stream; name=a.bin\n\nbytes")),
    ]
    READS = [
        ("as read", lambda m: (m.body, m.html_body)),
        ("from several threads", read_in_threads),
        ("of its clone", lambda m: (lambda c: (c.body, c.html_body))(m.clone())),
        ("of its MAPI message", lambda m: (lambda x: (x.body, x.body_html or None))(mapi.MapiMessage.from_mail_message(m))),
        ("of its saved state", lambda m: (lambda s: (s.body, s.html_body))(msg_state(m))),
    ]

    def test_a_body_reads_as_python_reads_it_by_every_first_read(self):
        for label, data in self.BODIES:
            plain, html = python_bodies(data)
            for road, read, _ in ROADS:
                for how, first in self.READS:
                    with self.subTest(label, road=road, read=how):
                        m = read(data)
                        got = first(m)
                        self.assertEqual(got[0], plain)
                        self.assertEqual((m.body, m.html_body), (plain, html))
                        if how == "of its MAPI message":  # its HTML is the message's own; its attachments are written anew
                            continue
                        self.assertEqual(got[1], html)
                        if road == "MailMessage.load":
                            self.assertEqual(saved(m), data)


class ParametersTest(unittest.TestCase):
    # (a Content-Type value, the name it gives), read as Python's header registry reads it
    NAMES = [('application/pdf; name="a\\"b.txt"', 'a"b.txt'),
             ('application/pdf; name="a\\\\b\\c.txt"', "a\\bc.txt"),
             ('application/pdf; name*0="a"; name*2="c"', "a"),
             ("application/pdf; name*0*=utf-8''%C3%A9; name*1=b; name*3=d", "\u00e9b"),
             ('application/pdf; name*1="b"; name*2="c"', ""),
             ("application/pdf; name*99999999999=x", "")]

    def test_a_name_reads_as_python_reads_it(self):
        for text, name in self.NAMES:
            data = mixed(TEXT, b"Content-Type: " + text.encode() + b"\n\nx")
            with self.subTest(text):
                python = message_from_bytes(data, policy=POLICY).get_payload()[1]
                self.assertEqual(python["Content-Type"].params.get("name"), name)  # the fixture
                self.assertEqual(mime.ContentType(text).name, name)
                self.assertEqual(load(data).attachments[0].content_type.name, name)

    def test_many_parameters_are_read_whole(self):
        # far more parameters than mail holds: names out of their sorted order, valueless
        # names, RFC 2231 sections; read in time linear in their number (bench/instructions.py
        # --group speed counts it)
        n = 100000
        params = ["p%d=v%d" % (i, i) if i % 1000 else "P%d=V%d; bare" % (i, i) for i in range(n)] + ["x*1=b", "x*0=a"]
        text = "application/pdf; " + "; ".join(params)
        keys = ["p%d" % i for i in range(n)] + ["x"]
        values = ["v%d" % i if i % 1000 else "V%d" % i for i in range(n)] + ["ab"]
        expected = "application/pdf; " + "; ".join("%s=%s" % kv for kv in zip(keys, values))
        for road in ("constructor", "load"):
            with self.subTest(road):
                if road == "constructor":
                    c = mime.ContentType(text)
                else:
                    c = load(mixed(TEXT, b"Content-Type: " + text.encode() + b"\n\nx")).attachments[0].content_type
                self.assertEqual(list(c.parameters.keys), keys)
                self.assertEqual(str(c), expected)


class CharsetTest(unittest.TestCase):
    # (charset, bytes holding a sequence the charset does not map); no charset is us-ascii
    TEXTS = [("shift_jis", b"a\xffb"), ("euc-jp", b"ab\xa4"), ("gb2312", b"x\x80y"), ("utf-8", b"a\xc3(b\xff"),
             ("iso-2022-jp", b"a\x1b$Bx"), ("koi8-r", b"\xf0\xd2\xc9"), ("us-ascii", b"caf\xc3\xa9"),
             (None, b"caf\xc3\xa9")]

    def test_a_byte_the_charset_cannot_read_becomes_a_replacement_character(self):
        for charset, data in self.TEXTS:
            # us-ascii, named or not, in 8bit too: the text most often sent so
            for cte in ("base64", "8bit") if charset in (None, "us-ascii") else ("base64",):
                message = HEAD + b"Content-Type: text/plain%s\nContent-Transfer-Encoding: %s\n\n%s\n" % (
                    b"; charset=" + charset.encode() if charset else b"", cte.encode(),
                    base64.b64encode(data) if cte == "base64" else data)
                with self.subTest(charset, cte=cte):
                    python = message_from_bytes(message, policy=POLICY).get_content()
                    text = data + b"\n" * (cte == "8bit")
                    self.assertEqual(python, text.decode(charset or "us-ascii", "replace"))
                    self.assertEqual(load(message).body, python)


if __name__ == "__main__":
    unittest.main()
