"""The MIME reader's and writer's edges, each one step from a rule: a part without headers
whose body begins with an empty line, a domain ending in a dot, the 76-character line of
quoted-printable and of base64 (RFC 2045 sections 6.7 and 6.8). Each is checked on every road
that reads or writes mail: load (stream and path), the MBOX reader, save and the MBOX writer."""
import collections
import datetime
import email as std_email
import io
import re
import unittest
from email import policy

import tarvex.email as email
from tarvex.email import mime
from tarvex.email.storage import mbox
from mail_roads import load as load_stream, load_path, saved

HEAD = b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"


def read_mbox(data):
    text = b"From edge@example.org Mon Dec 28 10:00:00 2026\n" + data + b"\n"
    return mbox.MboxrdStorageReader(io.BytesIO(text), None).read_next_message()


READERS = [("load, stream", load_stream), ("load, path", load_path), ("MBOX reader", read_mbox)]


def mbox_written(m):
    out = io.BytesIO()
    w = mbox.MboxrdStorageWriter(out, True)
    w.write_message(m)
    w.__exit__(None, None, None)
    return out.getvalue()


WRITERS = [("save", saved), ("MBOX writer", mbox_written)]


def mbox_read(text):
    return mbox.MboxrdStorageReader(io.BytesIO(text), None).read_next_message()


def encoded_lines(text, encoding):
    """The body lines of every part of a written text sent in `encoding`."""
    found = []
    for part in std_email.message_from_bytes(text, policy=policy.default).walk():
        if str(part.get("Content-Transfer-Encoding", "")).lower() == encoding:
            found += part.get_payload().splitlines()
    return found


class ReaderEdgeTest(unittest.TestCase):
    def test_a_part_without_headers_keeps_the_empty_line_its_body_begins_with(self):
        # The line after the delimiter ends the (empty) header block; the next empty line is
        # the body's: Python reads "\nx". Only a part of at most one empty line is empty.
        for body, text in ((b"\n\nx", "\nx"), (b"\n\n\nx", "\n\nx"), (b"\n\nx\n", "\nx\n")):
            data = HEAD + b"Content-Type: multipart/mixed; boundary=b\n\n--b\n" + body + b"\n--b--\n"
            want = std_email.message_from_bytes(data, policy=policy.default).get_payload()[0].get_content()
            self.assertEqual(want, text)
            for road, read in READERS:
                with self.subTest(body=body, road=road):
                    self.assertEqual(read(data).body, text)

    def test_a_boundary_ending_in_blanks_is_the_boundary_its_delimiters_give(self):
        # A boundary ends in no blank, and blanks after a delimiter are padding: the quoted
        # "b " has the delimiter lines "--b", as Python reads them; the save keeps the parts.
        for boundary, delimiter in ((b'"b "', b"--b"), (b'"b \t"', b"--b  "), (b'"b "', b"--b ")):
            data = (HEAD + b"Content-Type: multipart/mixed; boundary=" + boundary + b"\n\n" + delimiter +
                    b"\nContent-Type: text/plain\n\ntext\n" + delimiter + b"\nContent-Type: application/pdf\n"
                    b"Content-Disposition: attachment; filename=a.pdf\n\nPDF\n" + delimiter.rstrip() + b"--\n")
            python = std_email.message_from_bytes(data, policy=policy.default)
            self.assertEqual([p.get_content_type() for p in python.iter_parts()], ["text/plain", "application/pdf"])
            for road, read in READERS:
                with self.subTest(boundary=boundary, delimiter=delimiter, road=road):
                    m = read(data)
                    self.assertEqual((m.body, [a.name for a in m.attachments]), ("text", ["a.pdf"]))
                    again = load_stream(saved(m))
                    self.assertEqual((again.body, [a.name for a in again.attachments]), ("text", ["a.pdf"]))

    def test_a_message_of_cr_line_ends_in_a_mailbox_keeps_its_last_lines(self):
        # The mailbox's LF ends the message's last line (CR LF), then the empty line ends the
        # message: the message is the text before that LF, its empty last lines its own.
        for tail in (b"\r", b"\r\r", b"\r\r\r"):
            data = (b"Subject: s\rMIME-Version: 1.0\rContent-Type: multipart/mixed; boundary=b\r\r--b\r"
                    b"Content-Type: text/plain\r\rt" + tail)
            want = load_stream(data).body
            self.assertEqual(want.replace("\r", "\n"), "t" + "\n" * (len(tail) - 1))
            text = b"From edge@example.org Mon Dec 28 10:00:00 2026\n" + data + b"\n\n"
            with self.subTest(tail=tail):
                self.assertEqual(mbox.MboxrdStorageReader(io.BytesIO(text), None).read_next_message().body, want)

    def test_an_address_whose_domain_ends_in_a_dot_is_refused_by_name(self):
        for field in (b"To", b"Cc", b"From", b"Reply-To"):
            for box in (b"a@x.org.", b"Ann <a@x.org.>", b"b@y.org, a@x.org.")[:2 if field == b"From" else 3]:
                data = (b"To: b@y.org\n" if field != b"To" else b"") + field + b": " + box + b"\nSubject: s\n\nx\n"
                for road, read in READERS:
                    with self.subTest(field=field, box=box, road=road):
                        with self.assertRaisesRegex(RuntimeError, r'does not read the address "a@x\.org\."'):
                            read(data)

    def test_a_parameter_given_twice_is_refused_by_the_constructors_as_by_the_load(self):
        # (the constructor, its text, the header line in a loaded part)
        cases = [(mime.ContentType, "text/plain; a=1; b=2; a=3", b"Content-Type"),
                 (mime.ContentType, "application/pdf; NAME=a.pdf; name=b.pdf", b"Content-Type"),
                 (mime.ContentDisposition, "attachment; filename=\"x.pdf\"; filename*=utf-8''y.pdf", b"Content-Disposition"),
                 (mime.ContentDisposition, "inline; name*0=a; name*0*=utf-8''b", b"Content-Disposition")]
        # past a few parameters the names met are found by another road
        many = "".join("; p%d=%d" % (i, i) for i in range(20))
        cases += [(mime.ContentType, "text/plain" + many + "; P3=x", b"Content-Type"),
                  (mime.ContentDisposition, "attachment" + many + "; p5*=utf-8''x", b"Content-Disposition")]
        for make, text, header in cases:
            with self.subTest(text):
                data = (HEAD + b"Content-Type: multipart/mixed; boundary=b\n\n--b\n" +
                        (b"Content-Type: application/pdf\n" if header != b"Content-Type" else b"") +
                        header + b": " + text.encode() + b"\n\nx\n--b--\n")
                with self.assertRaises(RuntimeError) as loaded:
                    load_stream(data)
                name = re.search(r'the parameter "[^"]*" given twice', str(loaded.exception)).group(0)
                with self.assertRaisesRegex(RuntimeError, "does not read " + re.escape(name)):
                    make(text)
        self.assertEqual(str(mime.ContentType("text/plain; a=1; b=2")), "text/plain; a=1; b=2")


class WriterLineTest(unittest.TestCase):
    """No encoded line written passes 76 characters, and the texts that fill lines to the last
    character read back whole."""

    def test_quoted_printable_lines_are_at_most_76_characters(self):
        # A long line is written quoted-printable; plain characters fill a line to 75 and the
        # soft break's "=", escapes (3 characters each) fall at every column.
        texts = ["x" * 2000, "\u00e9" * 700, "a" + "\u00e9" * 700, "ab" + "\u00e9" * 700, ("y" * 74 + "\u00e9") * 30]
        for text in texts:
            m = email.MailMessage("a@x.org", "b@y.org", "s", text)
            for name, write in WRITERS:
                with self.subTest(text=text[:3], writer=name):
                    out = write(m)
                    found = encoded_lines(out, "quoted-printable")
                    self.assertTrue(found)
                    self.assertLessEqual(max(len(l) for l in found), 76)
                    self.assertEqual(load_stream(re.sub(rb"\AFrom [^\n]*\n", b"", out)).body.rstrip("\n"), text)

    def test_base64_lines_are_at_most_76_characters(self):
        for size in (3072, 57, 58, 1000):
            data = bytes(range(256)) * (size // 256) + bytes(size % 256)
            m = email.MailMessage("a@x.org", "b@y.org", "s", "body")
            m.add_attachment(email.Attachment(io.BytesIO(data), "a.bin"))
            for name, write in WRITERS:
                with self.subTest(size=size, writer=name):
                    out = write(m)
                    found = encoded_lines(out, "base64")
                    self.assertTrue(found)
                    self.assertLessEqual(max(len(l) for l in found), 76)
                    if size >= 57:  # a full line is 76 characters, 57 bytes
                        self.assertEqual(len(found[0]), 76)
                    again = load_stream(re.sub(rb"\AFrom [^\n]*\n", b"", out)).attachments[0].content_stream
                    again.seek(0)
                    self.assertEqual(again.read(), data)


def part(headers, body):
    return headers + b"\n\n" + body + b"\n"


def multipart(kind, boundary, *parts, preamble=b""):
    return (b"Content-Type: multipart/" + kind + b"; boundary=" + boundary + b"\n\n" + preamble +
            b"".join(b"--" + boundary + b"\n" + p for p in parts) + b"--" + boundary + b"--\n")


PLAIN = part(b"Content-Type: text/plain", b"body")
HTML = part(b"Content-Type: text/html", b"<p>html</p>")
PDF = part(b"Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64", b"JVBERg==")
NOTE = part(b"Content-Type: text/plain; name=n.txt\nContent-Transfer-Encoding: 8bit\n"
            b"Content-Disposition: attachment; filename=n.txt", b"note")
CALENDAR = part(b"Content-Type: text/calendar; method=REQUEST\nContent-Transfer-Encoding: 7bit",
                b"BEGIN:VCALENDAR\nEND:VCALENDAR")
PNG = part(b"Content-Type: image/png\nContent-Transfer-Encoding: base64\nContent-ID: <logo@x.org>", b"iVBORw==")

# Multipart shapes a mail program writes, each with the boundaries of its multiparts.
DELIMITED_SHAPES = [
    ("mixed(plain, pdf)", multipart(b"mixed", b"M", PLAIN, PDF, preamble=b"pre\n"), [b"M"]),
    ("mixed(alternative(plain, html), n.txt, pdf)",
     multipart(b"mixed", b"M", multipart(b"alternative", b"A", PLAIN, HTML), NOTE, PDF, preamble=b"pre\n"), [b"M", b"A"]),
    ("mixed(mixed(alternative(plain, html, calendar), n.txt), pdf)",
     multipart(b"mixed", b"M", multipart(b"mixed", b"N", multipart(b"alternative", b"A", PLAIN, HTML, CALENDAR), NOTE),
               PDF, preamble=b"pre\n"), [b"M", b"N", b"A"]),
    ("alternative(plain, related(html, png))",
     multipart(b"alternative", b"A", PLAIN, multipart(b"related", b"R", HTML, PNG), preamble=b"pre\n"), [b"A", b"R"]),
]


def set_content(item, text):
    item.content_stream = io.BytesIO(text.encode())


def attach(m, text, name, media_type):
    a = email.Attachment(io.BytesIO(text.encode()), name)
    a.content_type.media_type = media_type
    if media_type == "text/plain":
        a.transfer_encoding = mime.TransferEncoding.SEVEN_BIT
    m.attachments.append(a)


def add_view(m, text, kind, into):
    item = kind(io.BytesIO(text.encode()), "text/calendar")
    item.transfer_encoding = mime.TransferEncoding.SEVEN_BIT
    into.append(item)


def content(items, name=None):
    item = [a for a in items if name is None or a.name == name][0]
    item.content_stream.seek(0)
    return item.content_stream.read().decode()


# The texts a user places in a kept multipart: (what, applies to the message, the edit, the text
# read back, the leaf it adds).
PLACED_TEXTS = [
    ("body", lambda m: True, lambda m, t: setattr(m, "body", t), lambda m: m.body, None),
    ("HTML body", lambda m: m.html_body is not None, lambda m, t: setattr(m, "html_body", t), lambda m: m.html_body,
     None),
    ("preamble", lambda m: True, lambda m, t: setattr(m, "preamble", t), lambda m: m.preamble, None),
    ("text attachment", lambda m: any(a.name == "n.txt" for a in m.attachments),
     lambda m, t: set_content([a for a in m.attachments if a.name == "n.txt"][0], t),
     lambda m: content(m.attachments, "n.txt"), None),
    ("view", lambda m: len(m.alternate_views) > 0, lambda m, t: set_content(m.alternate_views[0], t),
     lambda m: content(m.alternate_views), None),
    ("7bit attachment added", lambda m: True, lambda m, t: attach(m, t, "q.txt", "text/plain"),
     lambda m: content(m.attachments, "q.txt"), ("text/plain", "q.txt")),
    ("view added in 7bit", lambda m: True, lambda m, t: add_view(m, t, email.AlternateView, m.alternate_views),
     lambda m: content(m.alternate_views[-1:]), ("text/calendar", None)),
    ("resource added in 7bit", lambda m: m.html_body is not None,
     lambda m, t: add_view(m, t, email.LinkedResource, m.linked_resources),
     lambda m: content(m.linked_resources[-1:]), ("text/calendar", None)),
    ("message attached", lambda m: True, lambda m, t: attach(m, "Subject: quoted\n\n" + t, "q.eml", "message/rfc822"),
     lambda m: content(m.attachments, "q.eml")[len("Subject: quoted\n\n"):], ("message/rfc822", "q.eml")),
]


def leaves(data):
    """Python's reading of a message's leaves (an attached message one): (media type, file
    name), and every defect noted."""
    found, defects = [], []

    def walk(p):
        defects.extend(type(d).__name__ for d in p.defects)
        if p.get_content_maintype() == "multipart":
            # a multipart Python read as text has no parts (3.6's iter_parts gives its characters)
            for q in p.get_payload() if p.is_multipart() else ():
                walk(q)
        else:
            found.append((p.get_content_type(), p.get_filename()))
    walk(std_email.message_from_bytes(data, policy=policy.default))
    return found, defects


def shown(m):
    return (m.body, m.html_body, [a.name for a in m.attachments], len(m.alternate_views), len(m.linked_resources))


class PlacedTextTest(unittest.TestCase):
    def test_a_text_holding_a_delimiter_line_keeps_every_part(self):
        # Each text placed in each shape, holding a delimiter line of each multipart around it
        # (opening, closing, with padding): the saved message reads back with the same parts
        # and the text as set, by the module and by Python.
        for shape, body, boundaries in DELIMITED_SHAPES:
            data = HEAD + body
            before = leaves(data)
            self.assertEqual(before[1], [], shape)
            for what, applies, edit, read_back, adds in PLACED_TEXTS:
                if not applies(load_stream(data)):
                    continue
                for b in boundaries:
                    for line in (b"--" + b, b"--" + b + b"--", b"--" + b + b" \t"):
                        text = "Quoting:\n%s\nContent-Type: text/html\n\n<b>hi</b>\n--%s--\ntail\n" % (
                            line.decode(), b.decode())
                        m = load_stream(data)
                        edit(m, text)
                        want = shown(m)
                        # the MBOX writer (the same tree written) for the opening delimiter alone
                        for name, write in WRITERS if line == b"--" + b else WRITERS[:1]:
                            with self.subTest(shape=shape, text=what, line=line, writer=name):
                                out = re.sub(rb"\AFrom [^\n]*\n", b"", write(m))
                                found, defects = leaves(out)
                                if adds:  # where it is placed (a view in the alternative, ...)
                                    self.assertIn(adds, found)
                                    found.remove(adds)
                                self.assertEqual((found, defects), before)
                                again = load_stream(out)
                                self.assertEqual(read_back(again).replace("\r\n", "\n").rstrip("\n"), text.rstrip("\n"))
                                self.assertEqual(shown(again), want)


class LinesAroundTest(unittest.TestCase):
    """A part that must go as lines (an embedded message, whose transfer encoding is 7bit, 8bit or
    binary) holding a delimiter line of a multipart it is placed in or under: the save keeps the
    parts around it apart."""

    # (what, the message read, its edit, the boundary the part's text holds, the text of the part)
    CASES = [
        ("a view placed into an alternative in a mixed, holding the mixed's delimiter",
         HEAD + multipart(b"mixed", b"M", multipart(b"alternative", b"A", PLAIN, HTML), PDF),
         lambda m, t: m.alternate_views.append(email.AlternateView(io.BytesIO(t), "message/rfc822")),
         "From: i@x.org\n\nx\n--M\ny\n"),
        ("an attachment added to a mixed, holding its delimiter after a bare CR",
         HEAD + multipart(b"mixed", b"zz", PLAIN, PDF),
         lambda m, t: attach(m, t.decode(), "q.eml", "message/rfc822"), "From: i@x.org\n\nx\r--zz\ry\n"),
        ("an attachment wrapping a body that holds the delimiter lines of the writer's first boundary",
         b"From: a@x.org\nSubject: s\n\nfirst\n--=_mbox_part_0\nsecond\n--=_mbox_part_0--\n",
         lambda m, t: m.attachments.append(email.Attachment(io.BytesIO(t), "a.bin")), "bytes"),
    ]

    def test_a_part_sent_as_lines_never_splits_a_multipart_around_it(self):
        def outer_leaves(p):  # an embedded message one leaf
            if p.get_content_maintype() == "multipart" and p.is_multipart():
                return [q for k in p.get_payload() for q in outer_leaves(k)]
            return [p]

        for what, data, edit, text in self.CASES:
            with self.subTest(what):
                m = load_stream(data)
                body = m.body
                edit(m, text.encode())
                out = saved(m)
                python = std_email.message_from_bytes(out, policy=policy.default)
                found = outer_leaves(python)
                self.assertEqual(len(found), len(outer_leaves(std_email.message_from_bytes(data, policy=policy.default))) + 1)
                self.assertEqual([d for p in python.walk() for d in p.defects], [])
                embedded = [p for p in found if p.get_content_type() == "message/rfc822"]
                if embedded:  # the embedded message whole, its delimiter-like line in it
                    inner = embedded[0].get_payload()[0].get_payload()
                    self.assertEqual(inner.replace("\r\n", "\n"), text.split("\n\n", 1)[1])
                else:  # the body whole beside the attachment, at the next load too
                    again = load_stream(out)
                    self.assertEqual((again.body, [a.name for a in again.attachments]), (body, ["a.bin"]))


class HeaderBlockEndTest(unittest.TestCase):
    def test_a_line_added_to_a_text_ending_inside_its_header_block_is_a_line_of_its_own(self):
        # A text of header lines only, its last line without a line break: each edit's line
        # (a body's content lines too) follows it on a line of its own, and the read lines keep
        # their values.
        texts = [b"From: a@x.org\nTo: b@y.org", b"From: a@x.org\r\nTo: b@y.org", b"To: b@y.org\nFrom: a@x.org",
                 b"To: b@y.org\nReturn-Path: <r@x.org>", b"To: b@y.org\nSender: s@x.org", b"To: b@y.org\nX-Note: s\n folded"]

        def bodies(m, text, html):
            if text:
                m.body = text
            if html:
                m.html_body = html
        edits = [
            ("Subject", lambda m: setattr(m, "subject", "new"), ["Subject"]),
            ("header added", lambda m: m.headers.add("X-New", "1"), ["X-New"]),
            ("Cc added", lambda m: m.cc.append(email.MailAddress("c@z.org")), ["Cc"]),
            ("attachment added", lambda m: m.attachments.append(email.Attachment(io.BytesIO(b"x"), "a.bin")),
             ["MIME-Version", "Content-Type"]),
            ("body", lambda m: bodies(m, "new text", None), ["Content-Type", "Content-Transfer-Encoding"]),
            ("HTML body", lambda m: bodies(m, None, "<p>new</p>"), ["MIME-Version", "Content-Type"]),
            ("body, then HTML body", lambda m: bodies(m, "new text", "<p>new</p>"), ["MIME-Version", "Content-Type"]),
        ]
        for data in texts:
            read = std_email.message_from_bytes(data, policy=policy.default).items()
            for what, edit, names in edits:
                m = load_stream(data)
                edit(m)
                for name, write in WRITERS:
                    with self.subTest(data=data, edit=what, writer=name):
                        out = re.sub(rb"\AFrom [^\n]*\n", b"", write(m))
                        python = std_email.message_from_bytes(out, policy=policy.default)
                        self.assertEqual(python.items()[:len(read)], read)
                        self.assertEqual(python.keys()[len(read):], names)
                        again = load_stream(out)
                        self.assertEqual([a.address for a in again.to], ["b@y.org"])
                        self.assertEqual(len(again.attachments), 1 if what == "attachment added" else 0)
                        text = lambda n: ((n.body or "").rstrip("\n"), n.html_body)
                        self.assertEqual(text(again), text(m))


class MixedLineEndTest(unittest.TestCase):
    def test_a_line_added_or_removed_in_a_text_of_mixed_line_ends_keeps_the_header_block_end(self):
        # A line written with the text's first line end (CR), or a CR ending a line before one
        # removed, followed by the LF of the empty line that ends the header block: the two
        # stay two line breaks, and the body stays the body.
        texts = [b"From: a@x.org\rX-A: v\n\nb: c\r", b"From: a@x.org\rX-A: v\n\nbody\n",
                 b"From: a@x.org\rTo: b@y.org\nX-A: 1\rX-B: 2\n\n--x\nbody\n",
                 b"From: a@x.org\r\nX-A: 1\rX-B: 2\n\nbody\n"]
        edits = [
            ("Subject", lambda m: setattr(m, "subject", "new"), ["Subject"], []),
            ("header added", lambda m: m.headers.add("X-New", "1"), ["X-New"], []),
            ("Cc added", lambda m: m.cc.append(email.MailAddress("c@z.org")), ["Cc"], []),
            ("header removed", lambda m: m.headers.remove("X-B"), [], ["X-B"]),
        ]
        for data in texts:
            for what, edit, added, removed in edits:
                m = load_stream(data)
                body, names = m.body, list(m.headers.all_keys)
                if not set(removed) <= set(names):
                    continue
                edit(m)
                for name, write, read in (("save", saved, load_stream), ("MBOX writer", mbox_written, mbox_read)):
                    with self.subTest(data=data, edit=what, writer=name):
                        again = read(write(m))
                        self.assertEqual(again.body, body)
                        self.assertEqual(list(again.headers.all_keys),
                                         [k for k in names if k not in removed] + added)


class LinkedResourceTypeTest(unittest.TestCase):
    def test_a_linked_resource_of_a_type_multipart_related_does_not_hold_is_refused_at_the_save(self):
        # A message or a multipart as a part of multipart/related is a text the load refuses:
        # the save refuses it by name; other types are written and read back.
        def built(add):
            m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
            m.html_body = "<p>h</p>"
            add(m, m.linked_resources)
            return m

        def loaded(add):
            m = load_stream(HEAD + b"Content-Type: text/html\n\n<p>h</p>\n")
            add(m, m.linked_resources)
            return m

        def in_view(add):
            m = email.MailMessage("a@x.org", "b@y.org", "s", "b")
            view = email.AlternateView(io.BytesIO(b"<bold>v</bold>"), "text/enriched")
            m.alternate_views.append(view)
            add(m, view.linked_resources)
            return m
        types = [("message/rfc822", True), ("message/delivery-status", True), ("multipart/mixed", True),
                 ("text/rfc822-headers", False), ("application/pdf", False)]
        for media, refused in types:
            add = lambda m, resources: resources.append(email.LinkedResource(io.BytesIO(b"Subject: i\n\nline\n"), media))
            for shape, make in (("built", built), ("loaded", loaded), ("in a view", in_view)):
                for name, write, read in (("save", saved, load_stream), ("MBOX writer", mbox_written, mbox_read)):
                    with self.subTest(media, shape=shape, writer=name):
                        m = make(add)
                        if refused:
                            with self.assertRaisesRegex(RuntimeError, "does not write a linked resource of the media type "
                                                        "\"%s\" in (EML|MBOX) text" % media):
                                write(m)
                            continue
                        again = read(write(m))
                        resources = again.alternate_views[0].linked_resources if shape == "in a view" else again.linked_resources
                        self.assertEqual([r.content_type.media_type for r in resources], [media])


class WrittenAsGivenTest(unittest.TestCase):
    def test_a_name_or_a_subject_reads_back_as_given_within_the_line_limit(self):
        # (what, the message, a read of what was given, its value) for the module's and Python's
        # reads of each writer's text: a name that looks like an encoded word, a display name no
        # blank breaks, blanks at a subject's ends
        word = "=?utf-8?q?Q3_report?=.txt"

        def built(**given):
            m = email.MailMessage("a@x.org", "b@y.org", given.get("subject", "s"), "b")
            if "name" in given:
                m.attachments.append(email.Attachment(io.BytesIO(b"data"), given["name"], "text/plain"))
            return m

        def renamed(name):
            m = load_stream(HEAD + b"Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nb\n"
                            b"--M\nContent-Type: text/plain; name=a.txt\nContent-Disposition: attachment; filename=a.txt\n"
                            b"\nx\n--M--\n")
            m.attachments[0].name = name
            return m

        def named_to(name):
            m = load_stream(b"From: a@x.org\nTo: b@y.org\nSubject: s\n\nbody\n")
            m.to.append(email.MailAddress("z@y.org", name))
            return m

        def named_from(name):
            m = built()
            m.from_address = email.MailAddress("a@x.org", name)
            return m
        # (a display name goes in one encoded word: Python keeps the blank between two encoded
        # words of a phrase, which RFC 2047 section 6.2 drops, so a name split in two reads back
        # otherwise by one reader or the other)
        attachment = (lambda m: m.attachments[0].name, lambda p: list(p.iter_attachments())[0].get_filename())
        to = (lambda m: m.to[-1].display_name, lambda p: p["to"].addresses[-1].display_name)
        sender = (lambda m: m.from_address.display_name, lambda p: p["from"].addresses[0].display_name)
        subject = (lambda m: m.subject, lambda p: p["subject"])
        cases = [
            ("an attachment named like an encoded word", lambda: built(name=word), attachment, word),
            ("an attachment renamed like an encoded word", lambda: renamed("a =?x?= b.txt"), attachment, "a =?x?= b.txt"),
            ("a To name of 700 letters", lambda: named_to("Q" * 700), to, "Q" * 700),
            ("a From name of 600 letters and a blank", lambda: named_from("N" * 300 + " " + "\u00fc" * 150), sender,
             "N" * 300 + " " + "\u00fc" * 150),
            ("a quoted To name of 700 octets", lambda: named_to("Q," + "q" * 698), to, "Q," + "q" * 698),
            ("a subject beginning with a blank", lambda: built(subject=" lead"), subject, " lead"),
            ("a subject beginning with a tab", lambda: built(subject="\tlead"), subject, "\tlead"),
            ("a subject ending with a blank", lambda: built(subject="trail "), subject, "trail "),
        ]
        for what, make, (module, python), given in cases:
            for name, write, read in (("save", saved, load_stream), ("MBOX writer", mbox_written, mbox_read)):
                with self.subTest(what, writer=name):
                    out = write(make())
                    self.assertLessEqual(max(len(line) for line in out.splitlines()), 998)
                    self.assertEqual(module(read(out)), given)
                    p = std_email.message_from_bytes(re.sub(rb"\AFrom [^\n]*\n", b"", out), policy=policy.default)
                    self.assertEqual(python(p), given)
        # an address, or a display name, that no line holds is refused, as a long value is
        def long_address():
            m = named_to("n")
            m.to.append(email.MailAddress("z" * 1000 + "@y.org"))
            return m
        for what, make, header in (("an address of 1,006 octets", long_address, "To"),
                                   ("a To name of 1,000 letters", lambda: named_to("Q" * 1000), "To"),
                                   ("a From name of 1,200 letters", lambda: named_from("N" * 1200), "From"),
                                   ("a quoted To name of 990 octets", lambda: named_to("Q," + "q" * 988), "To")):
            for name, write in WRITERS:
                with self.subTest(what, writer=name):
                    with self.assertRaisesRegex(RuntimeError, "does not write a value of the header \"%s\" longer than the "
                                                "998 octets of a line in (EML|MBOX) text" % header):
                        write(make())

    def test_a_line_added_to_an_envelope_line_alone_starts_a_line_of_its_own(self):
        # the text read is an envelope line without its line break: a header written after it
        # is a line of its own, which the next load and Python's email read
        for what, edit, read in (("a subject", lambda m: setattr(m, "subject", "x"), lambda m: m.subject == "x"),
                                 ("a header", lambda m: m.headers.add("X-Added", "yes"),
                                  lambda m: m.headers.get("X-Added") == "yes")):
            with self.subTest(what):
                m = load_stream(b"From sen")
                edit(m)
                text = saved(m)
                self.assertTrue(text.startswith(b"From sen\n"), text)
                again = load_stream(text)
                self.assertTrue(read(again))
                self.assertEqual(saved(again), text)

    def test_an_envelope_line_stays_where_the_message_is_written_anew(self):
        # an edit that writes the whole message anew opens it with the envelope line as read
        envelope = b"From sen@x.org Mon Dec 28 10:00:00 2026"
        sources = [("the line alone", envelope), ("the line alone, its line break read", envelope + b"\n"),
                   ("the line and a header block", envelope + b"\r\nTo: b@y.org\r\n"),
                   ("the line, a header block and a body", envelope + b"\nTo: b@y.org\n\nbody\n")]
        edits = [("is_body_html", lambda m: setattr(m, "is_body_html", True)),
                 ("body_encoding", lambda m: setattr(m, "body_encoding", "utf-16"))]
        for what, data in sources:
            for edit, change in edits:
                with self.subTest(what, edit=edit):
                    m = load_stream(data)
                    change(m)
                    text = saved(m)
                    self.assertTrue(text.startswith(envelope), text)
                    self.assertEqual(std_email.message_from_bytes(text).get_unixfrom(), envelope.decode())
                    self.assertEqual(len(load_stream(text).to), len(m.to))
                    self.assertEqual(saved(load_stream(text)), text)

    def test_an_empty_text_saves_as_empty(self):
        self.assertEqual(saved(load_stream(b"")), b"")
        self.assertEqual(mbox_read(mbox_written(load_stream(b""))).body, "")


class ResourceAddedTest(unittest.TestCase):
    def test_a_resource_added_around_content_read_at_the_edge_reads_back_as_a_resource(self):
        # the multipart/related made around the content: after an HTML body the text ends in
        # without a line break, and around an empty text (a part of no header and no text is no
        # part to a reader, and the resource would be read as the root)
        cases = [
            ("an HTML body ending the text without a line break",
             HEAD + b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\nplain\n"
             b"--A\nContent-Type: text/html\n\n<p>cut"),
            ("a text ending inside its header block", b"From: a@x.org\nTo: b@y.org, "),
            ("an empty body", b"From: a@x.org\nTo: b@y.org\n\n"),
            ("a body of one empty line", b"From: a@x.org\nTo: b@y.org\n\n\n"),
            # a multipart/related made around the text inside multipart/alternative reads as a view
            ("a text body in multipart/alternative, no HTML body",
             HEAD + b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\nplain\n"
             b"--A\nContent-Type: text/enriched\n\n<bold>x</bold>\n--A--\n"),
            # one made inside a multipart/related read unclosed is a part of it
            ("an HTML body in a multipart/related read unclosed",
             HEAD + b"Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n\nplain\n"
             b"--A\nContent-Type: multipart/related; boundary=R\n\n--R\nContent-Type: text/html\n\n<p>h</p>\n"
             b"--R\nContent-Type: image/gif\n\nGIF\n--A--\n"),
        ]
        for what, data in cases:
            for name, write, read in (("save", saved, load_stream), ("MBOX writer", mbox_written, mbox_read)):
                with self.subTest(what, writer=name):
                    m = load_stream(data)
                    bodies = (m.body, m.html_body)
                    resources = [r.content_type.media_type for r in m.linked_resources] + ["image/png"]
                    views = len(m.alternate_views)
                    m.linked_resources.append(email.LinkedResource(io.BytesIO(b"img"), "image/png"))
                    again = read(write(m))
                    self.assertEqual([r.content_type.media_type for r in again.linked_resources], resources)
                    self.assertEqual((len(again.attachments), len(again.alternate_views)), (0, views))
                    self.assertEqual(tuple(x and x.rstrip("\n") for x in (again.body, again.html_body)),
                                     tuple(x and x.rstrip("\n") for x in bodies))


def nested(depth, closed, top=b"mixed"):
    """A text part inside `depth` multiparts, each opened (and, `closed`, closed) in turn."""
    text = b"From: a@x.org\nMIME-Version: 1.0\n"
    for i in range(depth):
        text += b"Content-Type: multipart/%s; boundary=b%d\n\n--b%d\n" % (top if i == 0 else b"mixed", i, i)
    text += b"Content-Type: text/plain\n\ndeep\n"
    return text + (b"".join(b"--b%d--\n" % i for i in reversed(range(depth))) if closed else b"")


class LenientReadTest(unittest.TestCase):
    def test_an_attachment_added_to_a_message_read_leniently_saves_a_text_the_load_reads(self):
        # (text, the refusal of the save, or None where the saved text reads back as the body
        # read and the attachment added, by the module and by Python, with no defect the text
        # read lacked)
        cases = [
            ("a boundary that never appears", b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\n\n"
             b"--yy\n\nbody\n", None),
            ("a boundary that never appears, 8bit latin-1",
             b"MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=zz; charset=iso-8859-1\n"
             b"Content-Transfer-Encoding: 8bit\n\n--yy\n\nb\xe9dy\n", None),
            ("a header block ended by CR CR LF", b"From: a@x.org\nContent-Type: multipart/alternative; boundary=b\r\r\n"
             b"--b\nContent-Type: text/plain\n\nx\n--b--\n", None),
            ("one part, its header block ended by CR CR LF", b"From: a@x.org\nContent-Type: text/plain\r\r\nbody\r\n",
             None),
            ("a closing delimiter first, then an epilogue", b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\n\n"
             b"--zz--\nepilogue text\n", None),
            ("a boundary that never appears, the text's disposition an attachment",
             b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\nContent-Disposition: attachment; filename=a.bin\n"
             b"\nbody text\n", "does not change a message whose text, read as its body, has the Content-Disposition "
             "of an attachment in (EML|MBOX) text"),
            ("31 multiparts, their closing delimiters cut", nested(31, False), None),
            ("32 multiparts, their closing delimiters cut", nested(32, False),
             "does not write multipart bodies nested deeper than 32 in (EML|MBOX) text"),
            ("32 multiparts, an alternative outermost", nested(32, True, b"alternative"),
             "does not write multipart bodies nested deeper than 32 in (EML|MBOX) text"),
        ]
        for what, data, refusal in cases:
            for name, write in WRITERS:
                with self.subTest(what, writer=name):
                    m = load_stream(data)
                    body, epilogue = m.body, m.epilogue
                    m.attachments.append(email.Attachment(io.BytesIO(b"x"), "a.bin"))
                    if refusal:
                        with self.assertRaisesRegex(RuntimeError, refusal):
                            write(m)
                        continue
                    out = re.sub(rb"\AFrom [^\n]*\n", b"", write(m))
                    again = load_stream(out)
                    self.assertEqual((again.body, [a.name for a in again.attachments], (again.epilogue or "").rstrip("\n")),
                                     (body, ["a.bin"], (epilogue or "").rstrip("\n")))
                    found, defects = leaves(out)
                    self.assertEqual(found[-1], ("application/octet-stream", "a.bin"))
                    self.assertEqual(collections.Counter(defects) - collections.Counter(leaves(data)[1]), {})


    def test_a_body_set_on_a_text_read_as_the_body_against_its_disposition_is_refused(self):
        # written anew under its other headers, the text would be read as the attachment its
        # disposition names
        data = (b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\n"
                b"Content-Disposition: attachment; filename=a.bin\n\nbody text\n")
        for edit in (lambda m: setattr(m, "body", "new"), lambda m: setattr(m, "html_body", "<p>new</p>")):
            for name, write in WRITERS:
                with self.subTest(writer=name):
                    m = load_stream(data)
                    edit(m)
                    with self.assertRaisesRegex(RuntimeError, "does not change a message whose text, read as its body, "
                                                "has the Content-Disposition of an attachment"):
                        write(m)


class OnePartAttachmentTest(unittest.TestCase):
    def test_the_message_header_lines_are_the_messages_not_its_attachments(self):
        # A message of one part that is an attachment: the attachment's headers are the
        # entity's content headers; a body edit (the message written anew) and the MAPI roads
        # write its part with those alone, the message's fields once, at the top.
        import tarvex.email.mapi as mapi

        def msg_file(m):
            out = io.BytesIO()
            mapi.MapiMessage.from_mail_message(m).save(out)
            return mapi.MapiMessage.load(io.BytesIO(out.getvalue())).to_mail_message(mapi.MailConversionOptions())

        def body_set(m):
            m.body = "new text"
            return m

        def html_set(m):
            m.html_body = "<p>new</p>"
            return m

        def attached(m):
            m.attachments.append(email.Attachment(io.BytesIO(b"x"), "n.bin", "application/octet-stream"))
            return m

        roads = [("body set", body_set, 1), ("HTML body set", html_set, 1), ("attachment added", attached, 2),
                 ("MAPI", lambda m: mapi.MapiMessage.from_mail_message(m).to_mail_message(mapi.MailConversionOptions()), 1),
                 (".msg file", msg_file, 1)]
        # MIME's own entity headers; a message header whose name begins "Content-" (Content-Class)
        # stays the message's
        entity = {"content-type", "content-transfer-encoding", "content-disposition", "content-id",
                  "content-description", "content-language"}
        head = (b"From: a@x.org\nTo: b@y.org\nSubject: s\nX-Custom: 1\nContent-Class: urn:content-classes:calendarmessage\n"
                b"MIME-Version: 1.0\n")
        parts = [
            (b"Content-Type: text/enriched\nContent-Disposition: attachment; filename=a.txt", b"<bold>x</bold>"),
            (b"Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n"
             b"Content-Description: doc", b"JVBERg=="),
            (b"Content-Type: image/png\nContent-Transfer-Encoding: base64\nContent-Disposition: inline; filename=a.png",
             b"iVBORw=="),
            (b"Content-Type: text/csv; name=a.csv\nContent-Transfer-Encoding: 8bit", b"a,b\n1,2"),
            (b"Content-Type: message/rfc822\nContent-Disposition: attachment", b"From: c@z.org\nSubject: inner\n\ninner"),
        ]
        for content, body in parts:
            data = head + content + b"\n\n" + body + b"\n"
            own = [line.split(b":")[0].decode().lower() for line in content.split(b"\n")]
            for road, read in READERS:
                with self.subTest(content=content[:30], road=road):
                    self.assertEqual([k.lower() for k in read(data).attachments[0].headers], own)
            for road, convert, count in roads:
                with self.subTest(content=content[:30], road=road):
                    python = std_email.message_from_bytes(saved(convert(load_stream(data))), policy=policy.default)
                    fields = ["Content-Class", "From", "Subject", "To", "X-Custom"]
                    self.assertEqual(sorted(k for k in python.keys() if k in fields), fields)
                    parts = list(python.iter_attachments())
                    self.assertEqual(len(parts), count)
                    self.assertEqual([k for k in parts[0].keys() if k.lower() not in entity], [])


class EmptiedMultipartTest(unittest.TestCase):
    def test_removing_every_part_of_a_multipart_leaves_no_multipart_without_a_part(self):
        def pop(m):
            m.attachments.pop(0)

        def clear(m):
            m.attachments.clear()
        cases = [
            ("the only attachment of mixed(pdf)", multipart(b"mixed", b"L1", PDF), pop),
            ("the attachment of mixed(plain, mixed(pdf))", multipart(b"mixed", b"L1", PLAIN, multipart(b"mixed", b"L2", PDF)),
             pop),
            ("every attachment of mixed(plain, mixed(n.txt, pdf))",
             multipart(b"mixed", b"L1", PLAIN, multipart(b"mixed", b"L2", NOTE, PDF)), clear),
            ("every attachment of mixed(mixed(mixed(pdf)), n.txt)",
             multipart(b"mixed", b"L1", multipart(b"mixed", b"L2", multipart(b"mixed", b"L3", PDF)), NOTE), clear),
        ]
        for what, body, edit in cases:
            m = load_stream(HEAD + body)
            text = m.body
            edit(m)
            for name, write in WRITERS:
                with self.subTest(what, writer=name):
                    out = re.sub(rb"\AFrom [^\n]*\n", b"", write(m))
                    python = std_email.message_from_bytes(out, policy=policy.default)
                    self.assertEqual([p.get_content_type() for p in python.walk() if p.is_multipart() and
                                      not p.get_payload()], [])
                    self.assertEqual(leaves(out)[1], [])
                    again = load_stream(out)
                    self.assertEqual((again.body, len(again.attachments)), (text, 0))
                    self.assertEqual(saved(again), out)


class FramedBodyTest(unittest.TestCase):
    def test_a_preamble_or_epilogue_given_to_bodies_of_one_part_is_written_around_them(self):
        def text(m):
            m.body = "the body\n"

        def html(m):
            m.html_body = "<p>the body</p>"
        for bodies, give in (("a text body", text), ("an HTML body", html)):
            for preamble, epilogue in (("pre", ""), ("", "epi"), ("pre", "epi")):
                m = email.MailMessage()
                give(m)
                m.preamble, m.epilogue = preamble, epilogue
                for name, write, read in (("save", saved, load_stream),
                                          ("MBOX writer", mbox_written, mbox_read)):
                    with self.subTest(bodies, preamble=preamble, epilogue=epilogue, writer=name):
                        out = write(m)
                        python = std_email.message_from_bytes(re.sub(rb"\AFrom [^\n]*\n", b"", out), policy=policy.default)
                        self.assertEqual(((python.preamble or "").strip(), (python.epilogue or "").strip()),
                                         (preamble, epilogue))
                        again = read(out)
                        self.assertEqual((again.body, again.html_body, again.preamble or "", again.epilogue or ""),
                                         (m.body, m.html_body, preamble, epilogue))
                        self.assertEqual(len(again.attachments), 0)


class ReadLineKeptTest(unittest.TestCase):
    """A message written anew (here a body set on an HTML one) writes a field no edit named from
    the line it was read from, while that line still reads as the field holds it: a Date's own
    spelling, a display name of encoded words as written."""

    # (what, the line read)
    CASES = [
        ("a Date's day of two digits", b"Date: Wed, 04 Jul 2018 13:16:45 -0330"),
        ("a Date's zone by name and a minute of one digit", b"Date: Mon, 28 Dec 2026 10:0:00 PDT"),
        ("a Date without its day of the week", b"Date: 28 Dec 2026 10:00:00 +0100"),
        ("a display name whose encoded word is no UTF-8", b"From: =?utf-8?b?3O6ZU3?= <s@x.org>"),
    ]

    def test_a_field_no_edit_named_keeps_the_line_it_was_read_from(self):
        for what, line in self.CASES:
            data = line + b"\nTo: b@y.org, c@y.org\nSubject: s\nContent-Type: text/html\n\n<p>old</p>\n"
            if not line.startswith(b"From:"):
                data = b"From: a@x.org\n" + data
            with self.subTest(what):
                m = load_stream(data)
                before = (m.date, m.from_address.display_name)
                m.body = "a new body\n"
                out = saved(m)
                self.assertIn(b"\n" + line + b"\n", b"\n" + out)
                again = load_stream(out)
                self.assertEqual((again.date, again.from_address.display_name), before)

    def test_a_field_set_is_written_anew(self):
        m = load_stream(b"From: a@x.org\nDate: Wed, 04 Jul 2018 13:16:45 -0330\n\nbody\n")
        m.body = "a new body\n"
        m.date = m.date + datetime.timedelta(days=1)
        out = saved(m)
        self.assertNotIn(b"04 Jul 2018", out)
        self.assertEqual(load_stream(out).date, m.date)


class CarriageReturnBodyTest(unittest.TestCase):
    """A body set on a text whose lines end in a CR alone (a CR the reader keeps in a body's
    content) reads back as set: the lines written anew end CR LF."""

    CASES = [
        ("a text of one CR", b"\r"),
        ("a text ending inside its header block", b"From: a@x.org\rSubject: s\r"),
        ("a text of a header block and a body", b"From: a@x.org\rSubject: s\r\rold\rbody\r"),
    ]

    def test_a_body_set_on_a_text_of_cr_line_ends_reads_back_as_set(self):
        for what, data in self.CASES:
            for name, value in (("body", "a new body\nof two lines\n"), ("html_body", "<p>a new body</p>\n")):
                with self.subTest(what, field=name):
                    m = load_stream(data)
                    setattr(m, name, value)
                    out = saved(m)
                    again = load_stream(out)
                    self.assertEqual(getattr(again, name), value)
                    self.assertEqual(saved(again), out)
                    python = std_email.message_from_bytes(out, policy=policy.default)
                    part = python.get_body(("html",) if name == "html_body" else ("plain",))
                    self.assertEqual(part.get_content().replace("\r\n", "\n"), value)


class WrappedFrameTest(unittest.TestCase):
    """An attachment added to a message whose content is a multipart other than a mixed: the mixed
    made around it carries the message's preamble and epilogue, which the multipart wrapped keeps
    as read too."""

    ALTERNATIVE = (b"Content-Type: multipart/alternative; boundary=A\n\npre\namble\n--A\nContent-Type: text/plain\n\n"
                   b"plain\n--A\nContent-Type: text/html\n\n<p>html</p>\n--A--\nend\nof it\n")
    # (what, the message's content)
    CASES = [
        ("an alternative with a preamble and an epilogue", ALTERNATIVE),
        ("an alternative with a preamble alone", ALTERNATIVE.replace(b"end\nof it\n", b"")),
        ("a related with an epilogue alone", ALTERNATIVE.replace(b"alternative", b"related").replace(b"pre\namble\n", b"")),
        ("an alternative read unclosed", b"Content-Type: multipart/alternative; boundary=A\n\npre\namble\n--A\n"
                                         b"Content-Type: text/plain\n\nplain\n"),
    ]

    def test_the_multipart_made_around_the_content_has_the_messages_preamble_and_epilogue(self):
        for what, content in self.CASES:
            with self.subTest(what):
                m = load_stream(HEAD + content)
                read = (m.preamble or "", m.epilogue or "", m.body, m.html_body)
                m.attachments.append(email.Attachment(io.BytesIO(b"new bytes"), "new.bin"))
                out = saved(m)
                python = std_email.message_from_bytes(out, policy=policy.default)
                self.assertEqual(((python.preamble or "").rstrip("\n"), (python.epilogue or "").rstrip("\n")),
                                 (read[0].rstrip("\n"), read[1].rstrip("\n")))
                self.assertEqual([p.get_content_type() for p in python.iter_attachments()], ["application/octet-stream"])
                self.assertIn(content.split(b"\n\n", 1)[1], out)  # the multipart wrapped as read
                again = load_stream(out)
                self.assertEqual((again.preamble or "", again.epilogue or "", again.body, again.html_body), read)
                self.assertEqual([a.name for a in again.attachments], ["new.bin"])
                self.assertEqual(saved(again), out)


class AddressReadBackTest(unittest.TestCase):
    """An address list written anew reads back, by the module and by Python's email, as the
    message holds it, or its reading or its save refuses by name: a domain that is no dot-atom
    (a backslash in it) reads as no address, a mailbox of no address is written alone, where a
    reader takes it for a local part, and a control character is no text of a display name."""

    def addresses(self, text):
        p = std_email.message_from_bytes(re.sub(rb"\AFrom [^\n]*\n", b"", text), policy=policy.default)
        return [(a.username, a.domain, a.display_name) for a in p["to"].addresses], set(
            type(d).__name__ for d in p["to"].defects)

    # (what, the To line, the refusal of the load, or of the save with an address added and with
    # one removed; None: both saves read back)
    CASES = [
        ("a backslash in a domain", b"To: a@x.\\org, b@y.org", r'does not read the address "a@x\.\\org"', None),
        # readers that split a domain at white space take these controls for blanks and drop them
        ("a record separator after a domain", b"To: b@y.org, s@y.org\x1e", r'does not read the address "s@y\.org\?"', None),
        ("a form feed inside a domain, in angle brackets left open", b"To: b@y.org, Ann <s@y\x0c.org",
         r'does not read the address "s@y\?\.org"', None),
        ("a name of no address in encoded words", b"To: =?utf-8?q?J=C3=B6rg?=, b@y.org", None,
         r'does not write the mailbox "J\u00f6rg" of no address in (EML|MBOX) text'),
        ("an encoded word after a stray \">\"", b"To: b@y.org, >=?utf8?q?=A9?=", None,
         r'does not write the mailbox "\?" of no address in (EML|MBOX) text'),
        ("a control character in a display name", b"To: b@y.org, \x0b <s@y.org>", None,
         r'does not write the display name "\?" holding a control character in (EML|MBOX) text'),
        ("a name of no address in quotes", b'To: "Doe, Jane", b@y.org', None, None),
        ("a byte that is no text where an address is", b"To: b@y.org, >\xf3", None,
         r'does not write the address "\?" read from bytes that are no text in (EML|MBOX) text'),
        ("a backslash alone", b"To: b@y.org, \\", None, None),
        ("a domain literal", b"To: a@[192.0.2.1], b@y.org", None, None),
        # a name longer than one encoded word holds: readers join a phrase's words differently
        ("a long name of no blank in encoded words",
         b"To: =?utf-8?q?J=C3=B6rg_" + b"=3D" * 60 + b"M=C3=BCller?= <a@x.org>, b@y.org", None, None),
        ("a long name of blanks in encoded words",
         b"To: =?utf-8?q?" + b"J=C3=B6rg_M=C3=BCller_" * 6 + b"?= <a@x.org>, b@y.org", None, None),
    ]

    # (what, the To lines read, the lines saved with an address added: the lines read, the new
    # address after them; None where they are written anew)
    APPENDED = [
        ("folded after a comma", b"To: b@y.org,\n c@y.org", b"To: b@y.org,\n c@y.org, z@y.org"),
        ("folded before a comma, at a tab", b"To: b@y.org\n\t, c@y.org", b"To: b@y.org\n\t, c@y.org, z@y.org"),
        ("folded inside a mailbox", b"To: Ann\n <b@y.org>, c@y.org", b"To: Ann\n <b@y.org>, c@y.org, z@y.org"),
        ("in CR LF line ends", b"To: b@y.org,\r\n c@y.org", b"To: b@y.org,\r\n c@y.org, z@y.org"),
        ("ending with a comma", b"To: b@y.org,\n c@y.org,", b"To: b@y.org,\n c@y.org, z@y.org"),
        ("a group closed", b"To: g: b@y.org,\n c@y.org;", b"To: g: b@y.org,\n c@y.org;, z@y.org"),
        ("a last line the address would take past 78", b"To: b@y.org,\n " + b"c" * 66 + b"@y.org",
         b"To: b@y.org,\n " + b"c" * 66 + b"@y.org,\n z@y.org"),
        # lines the writer would give otherwise but for their folding are written anew (readers
        # differ on them): a group read without its ";", a comment, a name in encoded words
        ("a group left open", b"To: g: b@y.org,\n c@y.org", None),
        ("a comment", b"To: b@y.org,\n (x) c@y.org", None),
        ("a name in encoded words", b"To: =?utf-8?q?J=C3=B6rg?= <b@y.org>,\n c@y.org", None),
        ("an encoded word holding a \"<\"", b"To: =?utf-8?q?J=C3<B6rg_M=C3=BCller?= <b@y.org>,\n c@y.org", None),
    ]

    def test_an_address_added_to_a_folded_list_keeps_its_lines_as_read(self):
        for what, lines, want in self.APPENDED:
            with self.subTest(what):
                end = b"\r\n" if b"\r\n" in lines else b"\n"
                data = b"From: s@x.org" + end + lines + end + b"Subject: s" + end + end + b"body" + end
                m = load_stream(data)
                m.to.append(email.MailAddress("z@y.org"))
                held = [(a.address, a.display_name or "") for a in m.to]
                text = saved(m)
                if want is not None:
                    self.assertIn(end + want + end, text)
                else:
                    self.assertNotIn(lines, text)
                p = std_email.message_from_bytes(text, policy=policy.default)
                self.assertEqual([(a.addr_spec, a.display_name) for a in p["to"].addresses], held)
                self.assertEqual([(a.address, a.display_name or "") for a in load_stream(text).to], held)
                self.assertEqual(saved(load_stream(text)), text)

    def test_an_address_list_written_anew_reads_back_or_refuses_by_name(self):
        edits = [("added", lambda m: m.to.append(email.MailAddress("z@y.org"))),
                 ("removed", lambda m: m.to.remove([a for a in m.to if a.address == "b@y.org"][0]))]
        for what, line, unread, unwritten in self.CASES:
            data = b"From: s@x.org\n" + line + b"\nSubject: s\n\nbody\n"
            for road, read in READERS:
                with self.subTest(what, road=road):
                    if unread:
                        with self.assertRaisesRegex(RuntimeError, unread):
                            read(data)
                        continue
                    m = read(data)
                    kept = [(a.address, a.display_name) for a in m.to if a.address != "b@y.org"]
                    m.subject = "another subject"  # an edit that does not name the To line keeps it
                    self.assertIn(b"\n" + line + b"\n", saved(m))
            if unread:
                continue
            before = self.addresses(data)
            for edit, change in edits:
                for name, write in WRITERS:
                    with self.subTest(what, edit=edit, writer=name):
                        m = load_stream(data)
                        change(m)
                        if unwritten:
                            with self.assertRaisesRegex(RuntimeError, unwritten):
                                write(m)
                            continue
                        out = write(m)
                        again = mbox_read(out) if name == "MBOX writer" else load_stream(out)
                        self.assertEqual([(a.address, a.display_name) for a in again.to if a.address not in
                                          ("b@y.org", "z@y.org")], kept)
                        theirs, found = self.addresses(out)
                        self.assertEqual([a for a in theirs if a[:2] not in (("b", "y.org"), ("z", "y.org"))],
                                         [a for a in before[0] if a[:2] != ("b", "y.org")])
                        self.assertLessEqual(found, before[1])


if __name__ == "__main__":
    unittest.main()
