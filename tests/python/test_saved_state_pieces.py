"""A large saved state is written as it is made, a piece at a time, to a file or a Python file
object: the bytes are those of the state made whole, every road gives the same, and a write
that fails part way stops the save there with its own error."""
import io
import json
import os
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.pst as pst
from oracle import Oracle
from support import run_python, scratch_dir

UNICODE = pst.FileFormatVersion.UNICODE
REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")


def big_message():
    """A message whose saved state is about 8.5 MB: several pieces."""
    m = email.MailMessage("a@example.com", "b@example.com", "big", "body " * 10)
    for i in range(6):
        m.attachments.append(email.Attachment(io.BytesIO(bytes([i]) * 700000), "a%d.bin" % i))
    return m


def store_messages():
    """200 copies of one MAPI message: a store whose saved state is about 11 MB."""
    m = mapi.MapiMessage.from_mail_message(email.MailMessage("a@example.com", "b@example.com", "s", "x" * 20000))
    return [m] * 200


def fill(store):
    store.root_folder.add_sub_folder("Inbox").add_messages(store_messages())


def message_to_path():
    big_message().save("big.eml", email.SaveOptions.default_msg)
    with open("big.eml", "rb") as f:
        return f.read()


def message_to_stream():
    b = io.BytesIO(b"kept|")
    b.seek(5)
    big_message().save(b, email.SaveOptions.default_msg)
    return b.getvalue()[5:]


def small_message_to_stream():
    b = io.BytesIO()
    email.MailMessage("a@example.com", "b@example.com", "small", "body").save(b, email.SaveOptions.default_msg)
    return b.getvalue()


def store_to_path():
    with pst.PersonalStorage.create("big.pst", UNICODE) as s:
        fill(s)
    with open("big.pst", "rb") as f:
        return f.read()


def store_to_stream():
    b = io.BytesIO(b"kept|" + b"z" * 20000000)  # longer than the state: cut after it
    b.seek(5)
    with pst.PersonalStorage.create(b, UNICODE) as s:
        fill(s)
    data = b.getvalue()
    assert data[:5] == b"kept|", data[:5]
    return data[5:]


def mbox_to_pst_stream():
    with open("big.mbox", "w") as f:
        for i in range(150):
            f.write("From a@example.com Mon Dec 28 10:00:00 2026\nFrom: a@example.com\nTo: b@example.com\n"
                    "Subject: m%d\n\n%s\n\n" % (i, ("y" * 75 + "\n") * 200))
    b = io.BytesIO()
    storage.MailStorageConverter.mbox_to_pst("big.mbox", b)
    return b.getvalue()


# (road, its bytes) as a new process makes them (entry ids count up in a process)
ROADS = [
    ("message to a file", message_to_path),
    ("message to a file object", message_to_stream),
    ("small message to a file object", small_message_to_stream),
    ("store to a file", store_to_path),
    ("store to a file object", store_to_stream),
    ("mbox_to_pst to a file object", mbox_to_pst_stream),
]


class PiecesAreTheWholeStateTest(unittest.TestCase):
    # each road's length and SHA-256 as the state made whole before a write gave them
    GOLDEN = {
        "message to a file": (8403710, "fdfef6075531df32702297f8cacb75eae4bd9b4725b88068e38810fbb223456c"),
        "message to a file object": (8403710, "fdfef6075531df32702297f8cacb75eae4bd9b4725b88068e38810fbb223456c"),
        "small message to a file object": (392, "8006ba765f80784435bef2d55d5c7eb15989f904239b00c0ee521ac574b79175"),
        "store to a file": (16280367, "56613edc3d0ec38b81a9aa990f5631cdced0fa62e9f89d372e48c0ee70104283"),
        "store to a file object": (16280355, "3bcaee081a6c99b23ddfca9de99526f72cc70d6a94718232a78ba7c7cae09cd9"),
        "mbox_to_pst to a file object": (9468317, "fa705d3875c71d73de3ebd064978852bd74359f85aad0d35c0da5bdc188c3f2b"),
    }
    CHILD = """
        import hashlib, json, os, sys
        sys.path.insert(0, %r)
        import test_saved_state_pieces as t
        os.chdir(%r)
        print(json.dumps({road: [len(d), hashlib.sha256(d).hexdigest()] for road, make in t.ROADS for d in [make()]}))
    """

    def test_every_road_writes_the_bytes_of_the_whole_state(self):
        folder = os.path.join(scratch_dir(), "pieces")
        os.makedirs(folder, exist_ok=True)
        rc, out, err = run_python(self.CHILD % (os.path.dirname(os.path.abspath(__file__)), folder))
        self.assertEqual(rc, 0, err)
        got = json.loads(out)
        for road, _ in ROADS:
            with self.subTest(road=road):
                self.assertEqual(tuple(got[road]), self.GOLDEN[road])


class RecordingWriter(io.BytesIO):
    """Records the size of each write and each flush (as 'flush'); raises OSError at write
    number `fail_at` (counting from 1) after taking half of it."""
    fail_at = 0

    def __init__(self):
        super().__init__()
        self.calls = []

    def write(self, b):
        self.calls.append(len(b))
        if self.fail_at and len([c for c in self.calls if c != "flush"]) == self.fail_at:
            super().write(bytes(b)[:len(b) // 2])
            raise OSError("write failed")
        return super().write(b)

    def flush(self):
        self.calls.append("flush")
        return super().flush()


class PieceWritesTest(Oracle):
    def test_a_message_is_written_in_writes_of_1_mb_then_flushed(self):
        w = RecordingWriter()
        big_message().save(w, email.SaveOptions.default_msg)
        writes = [c for c in w.calls if c != "flush"]
        self.assertEqual(w.calls[-1], "flush")
        self.assertNotIn("flush", w.calls[:-1])
        self.assertEqual(sum(writes), len(w.getvalue()))
        # each piece of 4 MB or more in writes of 1 MB, then its rest
        self.assertGreater(writes.count(1 << 20), 4)
        self.assertTrue(all(0 < n <= 1 << 20 for n in writes), writes)

    def test_a_store_write_back_comes_in_several_pieces_and_cuts_after_the_state(self):
        w = RecordingWriter()
        w.write(b"z" * 30000000)
        w.seek(5)
        w.calls.clear()
        with pst.PersonalStorage.create(w, UNICODE) as s:
            fill(s)
        writes = [c for c in w.calls if c != "flush"]
        data = w.getvalue()
        # the first write is the empty store's when it is made; the one at dispose comes as it is made
        self.assertGreater(len(writes[1:]), 1)
        self.assertEqual(sum(writes[1:]) + 5, len(data))
        self.assertEqual(data[:5], b"z" * 5)
        self.assertEqual([f.display_name for f in pst.PersonalStorage.from_stream(io.BytesIO(data[5:]))
                          .root_folder.get_sub_folders()], ["Inbox"])

    def test_a_write_that_fails_part_way_stops_the_save_with_its_error(self):
        # (save, the write that fails)
        rows = [
            ("message, a later piece", lambda w: big_message().save(w, email.SaveOptions.default_msg), 2),
            ("store write-back, a later piece", None, 3),
        ]
        for what, save, fail_at in rows:
            with self.subTest(what=what):
                w = RecordingWriter()
                if save is None:
                    s = pst.PersonalStorage.create(w, UNICODE)
                    fill(s)
                    new = saved(s)
                    w.calls.clear()
                    w.fail_at = fail_at
                    with self.assertRaises(OSError):
                        s.__exit__(None, None, None)
                else:
                    w.fail_at = fail_at
                    with self.assertRaises(OSError):
                        save(w)
                    new = message_to_stream_bytes()
                # the failed write is the last call: no piece and no flush after it
                self.assertEqual((len([c for c in w.calls if c != "flush"]), w.calls[-1] != "flush"), (fail_at, True))
                data = w.getvalue()
                self.assertEqual(data, new[:len(data)])
                self.assertLess(len(data), len(new))
                with self.assertRaises(RuntimeError) as cm:
                    (pst.PersonalStorage.from_stream if save is None else email.MailMessage.load)(io.BytesIO(data))
                self.assertEqual(str(cm.exception), REFUSED)

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_a_full_device_is_reported_as_before(self):
        with self.assertRaises(RuntimeError) as cm:
            big_message().save("/dev/full", email.SaveOptions.default_msg)
        self.assertEqual(str(cm.exception), "Proxy error(IOException): Could not write the file '/dev/full': "
                                            "No space left on device")


def message_to_stream_bytes():
    b = io.BytesIO()
    big_message().save(b, email.SaveOptions.default_msg)
    return b.getvalue()


def saved(store):
    b = io.BytesIO()
    store.save_as(b, pst.FileFormat.PST)
    return b.getvalue()


if __name__ == "__main__":
    unittest.main()
