"""The MIME reader's and writer's edges, each one step from a rule: a part without headers
whose body begins with an empty line, a domain ending in a dot, the 76-character line of
quoted-printable and of base64 (RFC 2045 sections 6.7 and 6.8). Each is checked on every road
that reads or writes mail: load (stream and path), the MBOX reader, save and the MBOX writer."""
import email as std_email
import io
import os
import re
import unittest
from email import policy

import tarvex.email as email
from tarvex.email.storage import mbox
from support import scratch_dir

HEAD = b"From: a@x.org\nTo: b@y.org\nSubject: s\nMIME-Version: 1.0\n"


def load_stream(data):
    return email.MailMessage.load(io.BytesIO(data))


def load_path(data):
    path = os.path.join(scratch_dir(), "edge.eml")
    with open(path, "wb") as f:
        f.write(data)
    return email.MailMessage.load(path)


def read_mbox(data):
    text = b"From edge@example.org Mon Dec 28 10:00:00 2026\n" + data + b"\n"
    return mbox.MboxrdStorageReader(io.BytesIO(text), None).read_next_message()


READERS = [("load, stream", load_stream), ("load, path", load_path), ("MBOX reader", read_mbox)]


def saved(m):
    out = io.BytesIO()
    m.save(out)
    return out.getvalue()


def mbox_written(m):
    out = io.BytesIO()
    w = mbox.MboxrdStorageWriter(out, False)
    w.write_message(m)
    w.__exit__(None, None, None)
    return out.getvalue()


WRITERS = [("save", saved), ("MBOX writer", mbox_written)]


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


if __name__ == "__main__":
    unittest.main()
