"""A message larger than one read of its file is loaded whole from every kind of file object (one
that tells its length, truly or not, one that cannot seek, one read from a position past its
start, a file on disk and its name), and saved unchanged it gives its bytes back, the text it was
read from handed to a Python file object in one write."""
import io
import os
import random
import tempfile
import unittest
from email.message import EmailMessage

import tarvex.email as email
from mail_roads import saved

ENVELOPE = b"From ann@example.com Mon Dec 28 10:00:00 2026\n"


def large_message(size=200000, linesep="\n"):
    m = EmailMessage()
    m["From"], m["To"], m["Subject"] = "ann@example.com", "bob@example.com", "a large attachment"
    m.set_content("see the attachment\n")
    data = random.Random(7).getrandbits(8 * size).to_bytes(size, "little")
    m.add_attachment(data, "application", "octet-stream", filename="data.bin")
    return m.as_bytes(policy=m.policy.clone(linesep=linesep)), data


class ToldLength(io.RawIOBase):
    """A seekable file whose end, asked by seek(0, 2), is `told` (the bytes it holds may be more
    or fewer); reading goes on from where it was."""

    def __init__(self, data, told):
        self.data, self.at, self.told = data, 0, told

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, b):
        n = min(len(b), len(self.data) - self.at)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n

    def seek(self, offset, whence=0):
        if whence == 2:
            return self.told
        self.at = offset if whence == 0 else self.at + offset
        return self.at

    def tell(self):
        return self.at


class Unseekable(io.RawIOBase):
    def __init__(self, data):
        self.inner = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, b):
        return self.inner.readinto(b)


class Writes(io.RawIOBase):
    def __init__(self):
        self.sizes, self.data = [], bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.sizes.append(len(b))
        self.data += b
        return len(b)


class LargeReadTest(unittest.TestCase):
    def check(self, m, text, data):
        self.assertEqual(m.attachments[0].content_stream.read(), data)
        self.assertEqual(saved(m), text)

    def test_every_kind_of_file_object_gives_the_whole_message(self):
        for linesep in ("\n", "\r\n"):
            text, data = large_message(linesep=linesep)
            at_offset = io.BytesIO(b"x" * 1000 + text)
            at_offset.seek(1000)
            files = [("io.BytesIO", io.BytesIO(text)), ("io.BytesIO read from an offset", at_offset),
                     ("told its length", ToldLength(text, len(text))),
                     ("told a shorter length", ToldLength(text, 70000)),
                     ("told a longer length", ToldLength(text, 3 * len(text))),
                     ("told no length", ToldLength(text, 0)),
                     ("not seekable", Unseekable(text)),
                     ("buffered", io.BufferedReader(Unseekable(text)))]
            for label, f in files:
                with self.subTest(linesep=repr(linesep), file=label):
                    self.check(email.MailMessage.load(f), text, data)
                    self.assertEqual(f.read(), b"")  # read to its end
            with tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "large.eml")
                with open(path, "wb") as f:
                    f.write(text)
                with self.subTest(linesep=repr(linesep), file="open()"), open(path, "rb") as f:
                    self.check(email.MailMessage.load(f), text, data)
                with self.subTest(linesep=repr(linesep), file="path"):
                    self.check(email.MailMessage.load(path), text, data)
                    m = email.MailMessage.load(path)
                    m.save(path)  # over the file it was read from
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), text)

    def test_the_text_read_is_written_in_one_call(self):
        text, _ = large_message()
        for label, head in (("no envelope", b""), ("an envelope line", ENVELOPE)):
            with self.subTest(label):
                out = Writes()
                email.MailMessage.load(io.BytesIO(head + text)).save(out)
                self.assertEqual(bytes(out.data), head + text)
                self.assertEqual(out.sizes, [len(head), len(text)] if head else [len(text)])

    def test_a_changed_message_is_still_written_in_pieces(self):
        text, _ = large_message()
        m = email.MailMessage.load(io.BytesIO(text))
        m.subject = "another subject"
        out = Writes()
        m.save(out)
        self.assertGreater(len(out.sizes), 2)
        self.assertIn(b"Subject: another subject\n", bytes(out.data))
        self.assertEqual(bytes(out.data).replace(b"another subject", b"a large attachment"), text)


if __name__ == "__main__":
    unittest.main()
