"""tarvex.email.storage and its mbox, nsf, olm and zimbra sub-modules: the
conversion routing of MailStorageConverter, the MBOX readers and writers with
their from_marker out lists, and smoke tests of the OLM, NSF and TGZ readers,
with the reference side's call log as the oracle."""
import datetime
import gc
import io
import email.utils as email_utils
import mailbox
import os
import sys
import unittest
from email import policy as email_policy
from email.header import decode_header, make_header
from email.message import EmailMessage


import tarvex.email as email
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.nsf as nsf
import tarvex.email.storage.olm as olm
import tarvex.email.storage.pst as pst
import tarvex.email.storage.zimbra as zimbra
from oracle import Oracle, oid
from support import touch
from support import generic_answers_for  # noqa: E402

MARKER_TEXT = "argument should be empty list or list contains default value, not '%s'"


class StorageModuleTest(Oracle):
    def test_attributes_in_build_order(self):
        own = [k for k in vars(storage) if not (k.startswith("__") and k.endswith("__"))]
        self.assertEqual(own, ["mbox", "nsf", "olm", "pst", "zimbra", "MailStorageConverter", "MailboxConverter",
                               "MboxToPstConversionOptions", "MimeItemCopyEventArgs", "NewStorageEventArgs"])
        self.assertEqual(storage.__path__, [])
        for m in (mbox, nsf, olm, pst, zimbra):
            with self.subTest(module=m.__name__):
                self.assertEqual(m.__package__, "tarvex.email.storage")
                self.assertFalse(hasattr(m, "__path__"))

    def test_static_classes(self):
        for cls, name in ((storage.MailStorageConverter, "tarvex.email.storage.MailStorageConverter"),
                          (storage.MailboxConverter, "tarvex.email.storage.MailboxConverter")):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")
                self.assertStaticCastFamily(cls, [email.MailMessage(), 1], name)

    def test_mbox_to_pst_routing(self):
        touch("a.mbox")
        options = storage.MboxToPstConversionOptions()
        reader = mbox.MboxrdStorageReader("a.mbox", None)
        touch("t.pst")
        target = pst.PersonalStorage.from_file("t.pst")
        o, r, t = oid(options), oid(reader), oid(target)
        for args, kwargs, call, result in (
                (("a.mbox", "b.pst"), {}, 'call_000_MboxToPst "a.mbox" "b.pst"', pst.PersonalStorage),
                ((io.BytesIO(), "b.pst"), {}, 'call_001_MboxToPst stream{2} "b.pst"', pst.PersonalStorage),
                (("a.mbox", io.BytesIO()), {}, 'call_002_MboxToPst "a.mbox" stream{2}', pst.PersonalStorage),
                ((), {"mbox_file_name": "a.mbox", "pst_data_stream": io.BytesIO()},
                 'call_002_MboxToPst "a.mbox" stream{2}', pst.PersonalStorage),
                ((io.BytesIO(), io.BytesIO()), {}, "call_003_MboxToPst stream{2} stream{2}", pst.PersonalStorage),
                ((None, None), {}, "call_000_MboxToPst null null", pst.PersonalStorage),
                (("a.mbox", "b.pst", options), {}, 'call_004_MboxToPst "a.mbox" "b.pst" %s' % o, pst.PersonalStorage),
                ((io.BytesIO(), io.BytesIO(), None), {}, "call_005_MboxToPst stream{2} stream{2} null",
                 pst.PersonalStorage),
                ((reader, target, "Inbox", None), {}, 'call_006_MboxToPst %s %s "Inbox" null' % (r, t), type(None))):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(call.split(" ")[0])  # the binding alone
                got = storage.MailStorageConverter.mbox_to_pst(*args, **kwargs)
                self.assertIs(type(got), result)
                self.assertCalls(call)

    def test_mbox_to_pst_refusals(self):
        for args, count in (((1, 2), 7), (("a.mbox", io.BytesIO(), storage.MboxToPstConversionOptions()), 7)):
            with self.subTest(args=args):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    storage.MailStorageConverter.mbox_to_pst(*args)
                self.assertErrorList(cm, count)
                self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            storage.MailStorageConverter.mbox_to_pst("a", "b", 1)
        errors = self.assertErrorList(cm, 7)
        self.assertIn("can't build MboxToPstConversionOptions value from 'int'", errors)

    def test_message_options_static(self):
        opts = email.EmlLoadOptions()
        self.ref.reset()
        storage.MailStorageConverter.set_mbox_message_options(opts)
        self.assertCalls("setsa_MboxMessageOptions %s" % oid(opts))
        with self.assertRaises(TypeError) as cm:
            storage.MailStorageConverter.set_mbox_message_options(1)
        self.assertEqual(str(cm.exception), "can't build EmlLoadOptions value from 'int'")
        first = storage.MailStorageConverter.mbox_message_options
        self.assertIsInstance(first, email.EmlLoadOptions)
        self.assertIsNot(storage.MailStorageConverter.mbox_message_options, first)
        with self.assertRaises(TypeError) as cm:
            storage.MboxToPstConversionOptions().remove_signature = 1
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")


class MboxReaderTest(Oracle):
    def reader(self, cls=mbox.MboxrdStorageReader):
        r = cls(io.BytesIO(b"From x\n"), None)
        self.ref.reset()
        return r

    def test_construction_and_inheritance(self):
        touch("a.mbox")
        for cls, short in ((mbox.MboxrdStorageReader, "Mboxrd"), (mbox.MboxoStorageReader, "Mboxo")):
            with self.subTest(cls=cls.__name__):
                self.ref.reset()
                cls("a.mbox", None)
                cls(io.BytesIO(), mbox.MboxLoadOptions())
                self.assertEntries("ctor_001_%sStorageReader" % short, "ctor_000_MboxLoadOptions",
                                   "ctor_000_%sStorageReader" % short)
                self.assertIs(cls.__base__, mbox.MboxStorageReader)
                with self.assertRaises(TypeError) as cm:
                    cls(1)
                self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError) as cm:
            mbox.MboxStorageReader()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        r = mbox.MboxStorageReader.create_reader("a.mbox", None)
        self.assertIs(type(r), mbox.MboxStorageReader)

    def test_read_next_message_orders(self):
        opts = email.EmlLoadOptions()
        o = oid(opts)
        for cls, args, entry in (
                (mbox.MboxStorageReader, ([],), 'call_001_ReadNextMessage %s null'),
                (mbox.MboxrdStorageReader, ([],), 'call_000_ReadNextMessage %s null'),
                (mbox.MboxoStorageReader, ([],), 'call_002_ReadNextMessage %s null'),
                (mbox.MboxrdStorageReader, (), 'call_003_ReadNextMessage %s'),
                (mbox.MboxoStorageReader, (), 'call_001_ReadNextMessage %s'),
                (mbox.MboxrdStorageReader, (opts,), 'call_001_ReadNextMessage %%s %s' % o),
                (mbox.MboxrdStorageReader, (None,), 'call_001_ReadNextMessage %s null'),
                (mbox.MboxoStorageReader, ([], opts), 'call_000_ReadNextMessage %%s null %s' % o)):
            with self.subTest(cls=cls.__name__, args=args):
                r = mbox.MboxStorageReader.create_reader(io.BytesIO(b"From x\n"), None) if cls is mbox.MboxStorageReader \
                    else self.reader(cls)
                self.ref.reset()
                self.assertIsInstance(r.read_next_message(*args), email.MailMessage)
                self.assertCalls(entry % oid(r))

    def test_from_marker_out_list(self):
        r = self.reader()
        for initial, marker, rest in (([], "From -", []), ([None, 1], "From -", [1]), (["From a", 2], "From a", [2])):
            with self.subTest(initial=initial):
                out = list(initial)
                self.neutral("call_000_ReadNextMessage")  # the out list alone
                r.read_next_message(out)
                self.assertEqual(out, [marker] + rest)
        self.ref.script("call_000_ReadNextMessage", "string", text="From b")
        out = []
        r.read_next_message(out)
        self.assertEqual(out, ["From b"])
        for bad in ((), "x"):
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError) as cm:
                    r.read_next_message(bad)
                errors = self.assertErrorList(cm, 4)
                self.assertEqual(errors[0], MARKER_TEXT % type(bad).__name__)

    def test_failed_read_keeps_the_list_and_the_balance(self):
        r = self.reader()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(5):
            self.ref.script("call_000_ReadNextMessage", "kind", 2)  # both slots filled, then a raise
            out = ["keep", 1]
            with self.assertRaises(RuntimeError):
                r.read_next_message(out)
            self.assertEqual(out, ["keep", 1])
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)

    def test_inherited_members_use_the_base_table(self):
        r = self.reader()
        self.neutral("call_000_SplitInto")
        r.split_into(100, "out")
        self.neutral("call_002_EnumerateMessageInfo")  # not modelled: the binding's road alone
        r.enumerate_message_info(0, 5)
        self.assertEqual(self.ref.calls()[:2], ['call_000_SplitInto %s 100 "out"' % oid(r),
                                                "call_002_EnumerateMessageInfo %s 0 5" % oid(r)])
        with self.assertRaises(TypeError) as cm:
            r.split_into("out", 100)
        self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError) as cm:
            r.enumerate_messages(options=None, count=3)
        self.assertErrorList(cm, 6)

    def test_with_disposes(self):
        r = self.reader()
        with r as inner:
            self.assertIs(inner, r)
        self.assertCalls("Dispose %s" % oid(r))


class MboxWriterTest(Oracle):
    def test_construction_overloads(self):
        opts = mbox.MboxSaveOptions()
        self.ref.reset()
        for args, entry in (((io.BytesIO(), True), "ctor_000"), (("w.mbox", True), "ctor_001"),
                            ((io.BytesIO(), opts), "ctor_002"), (("w.mbox", None), "ctor_003"),
                            ((None, False), "ctor_000"), ((None, None), "ctor_002")):
            with self.subTest(args=args):
                self.ref.reset()
                self.neutral(entry + "_MboxrdStorageWriter")  # the binding alone
                w = mbox.MboxrdStorageWriter(*args)
                self.assertEqual(self.ref.entries(), [entry + "_MboxrdStorageWriter"])
        with self.assertRaises(TypeError) as cm:
            mbox.MboxrdStorageWriter("w.mbox", 1)
        self.assertIn("can't build bool from 'int'", self.assertErrorList(cm, 4))
        with self.assertRaises(TypeError) as cm:
            mbox.MboxStorageWriter()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        del w

    def test_write_message(self):
        w = mbox.MboxrdStorageWriter(io.BytesIO(), True)
        message = email.MailMessage()
        self.ref.reset()
        out = []
        self.neutral("call_000_WriteMessage", "call_001_WriteMessage")  # the binding alone
        self.assertEqual(w.write_message(message, out), "")
        self.assertEqual(out, ["From -"])
        self.assertIsInstance(w.write_message(message), str)
        self.assertEntries("call_000_WriteMessage", "call_001_WriteMessage")
        with self.assertRaises(TypeError) as cm:
            w.write_message(1)
        self.assertEqual(self.assertErrorList(cm, 2), ["can't build MailMessage value from 'int'"] * 2)
        with self.assertRaises(TypeError) as cm:
            w.write_message(message, (), 1)
        self.assertErrorList(cm, 2)

    def test_save_options(self):
        opts = mbox.MboxSaveOptions()
        for prop in ("leave_open", "from_should_be_escaped"):
            with self.subTest(prop=prop):
                setattr(opts, prop, True)
                self.assertIs(getattr(opts, prop), True)
                with self.assertRaises(TypeError) as cm:
                    setattr(opts, prop, 1)
                self.assertEqual(str(cm.exception), "can't build bool from 'int'")


@generic_answers_for
class OtherReadersTest(Oracle):
    def test_olm(self):
        touch("a.olm")
        for make, entry in ((lambda: olm.OlmStorage("a.olm"), "ctor_000_OlmStorage"),
                            (lambda: olm.OlmStorage(io.BytesIO()), "ctor_001_OlmStorage"),
                            (lambda: olm.OlmStorage.from_file("a.olm"), "call_000_FromFile"),
                            (lambda: olm.OlmStorage.from_stream(io.BytesIO()), "call_000_FromStream")):
            with self.subTest(entry=entry):
                self.ref.reset()
                s = make()
                self.assertIs(type(s), olm.OlmStorage)
                self.assertEntries(entry)
        folder = s.get_folder("Inbox", True)
        self.assertIs(type(folder), olm.OlmFolder)
        self.ref.reset()
        folder.enumerate_messages(0, 100)
        folder.enumerate_messages(None)
        self.assertEqual([c.split(" ")[0] for c in self.ref.calls() if c.startswith("call_")],
                         ["call_001_EnumerateMessages", "call_002_EnumerateMessages"])
        with self.assertRaises(TypeError) as cm:
            s.enumerate_messages(pst.FolderInfo())
        self.assertEqual(str(cm.exception), "can't build OlmFolder value from 'tarvex.email.storage.pst.FolderInfo'")
        self.ref.reset()
        with s:
            pass
        self.assertCalls("Dispose %s" % oid(s))

    def test_nsf(self):
        touch("a.nsf")
        opts = nsf.NsfLoadOptions()
        for args, entry in ((("a.nsf",), "ctor_000"), ((io.BytesIO(),), "ctor_001"), (("a.nsf", opts), "ctor_002"),
                            ((io.BytesIO(), None), "ctor_003"), ((None,), "ctor_000")):
            with self.subTest(args=args):
                self.ref.reset()
                self.neutral(entry + "_NotesStorageFacility")  # the binding alone
                f = nsf.NotesStorageFacility(*args)
                self.assertEntries(entry + "_NotesStorageFacility")
        with self.assertRaises(TypeError) as cm:
            nsf.NotesStorageFacility()
        self.assertErrorList(cm, 4)
        with self.assertRaises(TypeError) as cm:
            nsf.NotesStorageFacility("a.nsf", email.MailMessage())
        self.assertIn("can't build NsfLoadOptions value from 'tarvex.email.MailMessage'", self.assertErrorList(cm, 4))
        self.ref.reset()
        with f:
            f.enumerate_messages()
        self.assertEqual(self.ref.entries()[0], "call_000_EnumerateMessages")
        self.assertEqual(self.ref.entries()[-1], "Dispose")

    def test_tgz(self):
        touch("a.tgz")
        r = zimbra.TgzReader("a.tgz")
        zimbra.TgzReader(io.BytesIO())
        self.assertEntries("ctor_000_TgzReader", "ctor_001_TgzReader")
        self.ref.reset()
        self.assertIsInstance(r.read_next_message(), bool)
        self.assertIsInstance(r.get_total_items_count(), int)
        self.neutral("call_000_ExportTo")
        r.export_to(path="out")
        self.assertCalls("call_000_ReadNextMessage %s" % oid(r), "call_000_GetTotalItemsCount %s" % oid(r),
                         'call_000_ExportTo %s "out"' % oid(r))
        with self.assertRaises(TypeError):
            r.read_next_message(1)
        self.ref.reset()
        with r:
            pass
        self.assertCalls("Dispose %s" % oid(r))


REFUSED = "Proxy error(NotSupportedException): The reference managed side does not read %s in MBOX text."
PIECE = 64 * 1024  # the size of the pieces the readers take


def addresses(collection):
    return [(a.address, a.display_name) for a in collection]


def fields(m):
    """Every field the MBOX text carries, as plain values."""
    sender, on_behalf = m.from_address, m.sender
    return {"from": sender and (sender.address, sender.display_name),
            "sender": on_behalf and (on_behalf.address, on_behalf.display_name), "date": m.date,
            "to": addresses(m.to),
            "cc": addresses(m.cc), "bcc": addresses(m.bcc), "reply_to": addresses(m.reply_to_list),
            "subject": m.subject, "message_id": m.message_id, "body": m.body, "html_body": m.html_body,
            "is_body_html": m.is_body_html,
            "attachments": [(a.name, a.content_type.media_type, a.content_stream.read()) for a in m.attachments]}


def headers(m):
    return {name: m.headers.get(name) for name in m.headers}


def saved(m):
    out = io.BytesIO()
    m.save(out)
    return out.getvalue()


def email_message(data):
    from email import message_from_bytes
    return message_from_bytes(data, policy=email_policy.default)


def read_all(source, cls=mbox.MboxrdStorageReader):
    reader = cls(source, None)
    got = []
    while True:
        m = reader.read_next_message()
        if m is None:
            return reader.get_total_items_count(), got
        got.append(m)


def built(**given):
    m = email.MailMessage()
    for name in ("from_address", "sender", "date", "subject", "body", "html_body", "message_id"):
        if name in given:
            setattr(m, name, given[name])
    for name in ("to", "cc", "bcc", "reply_to_list"):
        for text in given.get(name, ()):
            getattr(m, name).add(text)
    for name, value in given.get("headers", ()):
        m.headers.add(name, value)
    for data, name, media_type in given.get("attachments", ()):
        m.attachments.append(email.Attachment(io.BytesIO(data), name, media_type))
    return m


class LeaveOpenTest(unittest.TestCase):
    """A writer or reader over a caller's stream closes it at Dispose unless leave_open is
    True (the constructor's flag, or the options'); either way what was written is whole."""

    def test_the_stream_is_closed_at_dispose_unless_left_open(self):
        m = email.MailMessage("a@example.com", "b@example.com", "s", "b")
        kept = io.BytesIO()
        with mbox.MboxrdStorageWriter(kept, True) as w:
            w.write_message(m)
        text = kept.getvalue()

        def options(cls, leave_open):
            o = cls()
            if leave_open is not None:
                o.leave_open = leave_open
            return o

        def write(stream, leave_open, given):
            arg = options(mbox.MboxSaveOptions, leave_open) if given == "options" else bool(leave_open)
            with mbox.MboxrdStorageWriter(stream, arg) as w:
                w.write_message(m)

        def read(make):
            def run(stream, leave_open, given):
                with make(stream, options(mbox.MboxLoadOptions, leave_open)) as r:
                    self.assertEqual(r.read_next_message().subject, "s")
            return run

        works = (("writer", write),
                 ("mboxrd reader", read(mbox.MboxrdStorageReader)),
                 ("mboxo reader", read(mbox.MboxoStorageReader)),
                 ("create_reader", read(mbox.MboxStorageReader.create_reader)))
        for name, work in works:
            for given in ("options", "flag") if name == "writer" else ("options",):
                for leave_open in (None, False, True):
                    with self.subTest(work=name, given=given, leave_open=leave_open):
                        stream = io.BytesIO() if name == "writer" else io.BytesIO(text)
                        work(stream, leave_open, given)
                        self.assertEqual(stream.closed, not leave_open)
                        if leave_open:
                            self.assertEqual(stream.getvalue(), text)


class MboxContentTest(Oracle):
    """What the writer writes its reader reads back field by field; a real mbox (written by
    Python's mailbox and email packages) is read as MIME; what the reader does not read is
    refused by name; messages are found across the readers' 64 KB pieces."""

    MESSAGES = (
        ("plain, every address list", dict(
            from_address=email.MailAddress("Ann Émile <ann@example.com>"), subject="Grüße, \"all\"",
            sender=email.MailAddress("Sec <sec@example.com>"), date=datetime.datetime(2026, 12, 28, 10, 5, 7),
            to=['"Bob, Jr." <bob@example.com>, carl@example.com', '"Dee \\"D\\"" <dee@example.com>'],
            cc=["Ève <eve@example.com>"], bcc=["hidden@example.com"], reply_to_list=["back@example.com"],
            message_id="<1@example.com>", headers=[("X-K", "v1"), ("X-Long", "a " * 60 + "end")],
            body="first\nFrom the start\n>From quoted\n\n--=_mbox_part_0\nlast\n")),
        ("html only", dict(from_address=email.MailAddress("a@example.com"), subject="h",
                           html_body="<p>From here</p>\n<p>ü</p>")),
        ("text and html", dict(from_address=email.MailAddress("a@example.com"), subject="alt", body="plain",
                               date=datetime.datetime(1999, 2, 28, 23, 59, 1, tzinfo=datetime.timezone.utc),
                               html_body="<b>bold</b>\n")),
        ("attachments", dict(
            from_address=email.MailAddress("a@example.com"), to=["b@example.com"], subject="files",
            body="see the files\n", html_body="<i>see</i>",
            attachments=[(bytes(range(256)) * 5, "dätä.bin", "application/octet-stream"),
                         (b"From x\n--=_mbox_part_1\r\n", 'q"uote; x.txt', "text/plain"),
                         (b"", "empty.dat", "application/x-empty")])),
        ("carriage returns and NUL", dict(subject="", body="a\r\nb\r\x00c", to=["b@example.com"])),
    )

    def write(self, messages, target):
        with mbox.MboxrdStorageWriter(target, True) as w:
            for m in messages:
                w.write_message(m)

    def test_written_messages_read_back_field_by_field(self):
        originals = [built(**given) for _, given in self.MESSAGES]
        expected = [fields(m) for m in originals]
        stream = io.BytesIO()
        self.write(originals, stream)
        self.write([built(**given) for _, given in self.MESSAGES], "out.mbox")
        with open("out.mbox", "rb") as f:
            self.assertEqual(f.read(), stream.getvalue())
        for how, source in (("path", "out.mbox"), ("BytesIO", io.BytesIO(stream.getvalue()))):
            count, got = read_all(source)
            self.assertEqual(count, len(self.MESSAGES))
            for (label, given), want, m in zip(self.MESSAGES, expected, got):
                with self.subTest(message=label, read_from=how):
                    self.assertEqual(fields(m), want)
                    kept = headers(m)
                    for name, value in given.get("headers", ()):
                        self.assertEqual(kept[name], value)
        # a message read back writes the same text again
        again = io.BytesIO()
        self.write(read_all(io.BytesIO(stream.getvalue()))[1], again)
        self.assertEqual([fields(m) for m in read_all(io.BytesIO(again.getvalue()))[1]], expected)

    # Date headers as mail programs write them, read as the standard library reads them:
    # a known zone gives the UTC instant, -0000 (no zone, an unknown zone name) the wall time
    # with no zone; what is no date
    # leaves the property unset (the header stays in the headers).
    DATES = ["Mon, 28 Dec 2026 10:00:00 +0100", "28 Dec 2026 10:00 -0530", "Tue, 1 Jan 2030 00:00:59 GMT",
             "28 Dec 26 10:00:00 EST", "Sat, 29 Feb 2020 12:00:00 +0000 (UTC)",
             "Mon, 28 Dec 2026 10:00:00 -0000", "Fri, 31 Dec 9999 23:00:00 +0000",
             "28 Dec 2026 10:00", "Mon, 28 Dec 2026 10:00:00", "Mon, 28 Dec 2026 10:00:00 XYZ"]
    NOT_DATES = ["garbage", "Thu, 29 Feb 2027 10:00:00 +0000", "Mon, 28 Dec 2026 25:00:00 +0000",
                 "Mon, 28 Foo 2026 10:00:00 +0000", "Mon, 28 Dec 2026 10:00:00 +01"]

    def test_date_headers_read_as_the_standard_library_reads_them(self):
        def read(text):
            raw = ("From x@y Mon Dec 28 10:00:00 2026\nFrom: a@example.com\nDate: %s\nSubject: s\n\nhi\n" % text)
            return read_all(io.BytesIO(raw.encode()))[1][0]
        for text in self.DATES:
            with self.subTest(text):
                m = read(text)
                want = email_utils.parsedate_to_datetime(text)
                if want.tzinfo is not None:
                    want = want.astimezone(datetime.timezone.utc)
                self.assertEqual(m.date, want)
                self.assertEqual(m.date.tzinfo is None, want.tzinfo is None)
                self.assertEqual(m.headers.get("Date"), text)
        for text in self.NOT_DATES:
            with self.subTest(text):
                m = read(text)
                self.assertEqual(m.date, datetime.datetime(1, 1, 1))
                self.assertEqual(m.headers.get("Date"), text)

    def mailbox_fixture(self):
        """(path, the messages as Python's email package made them)."""
        made = []
        m = EmailMessage()
        m["From"] = "Ånn Example <ann@example.com>"
        m["To"] = 'bob@example.com, "Carl, Jr." <carl@example.com>'
        m["Cc"] = "dee@example.com"
        m["Subject"] = "Grüße " + "with a subject long enough to be folded " * 3
        m["X-K"] = "folded " * 20 + "end"
        m.set_content("héllo\nFrom here on\nlast\n")
        made.append(m)
        m = EmailMessage()
        m["From"], m["To"], m["Subject"] = "ann@example.com", "bob@example.com", "alternative"
        m.set_content("plain=text " * 10 + "\n", cte="quoted-printable")
        m.add_alternative("<p>caf\u00e9</p>\n", subtype="html", charset="latin-1", cte="8bit")
        made.append(m)
        m = EmailMessage()
        m["From"], m["To"], m["Subject"] = "ann@example.com", "bob@example.com", "mixed"
        m.set_content("see attached\n")
        m.add_alternative("<b>see</b>\n", subtype="html")
        m.add_attachment(bytes(range(256)) * 3, maintype="application", subtype="octet-stream", filename="dätä.bin")
        m.add_attachment("a,b\n1,2\n", subtype="csv", filename="t.csv")
        m.add_attachment("ascii text\n", charset="us-ascii", cte="quoted-printable", filename="q.txt")
        made.append(m)
        m = EmailMessage()
        m["From"], m["Subject"] = "ann@example.com", "html only"
        m.set_content("<p>hi</p>\n", subtype="html", cte="base64")
        made.append(m)
        if os.path.exists("py.mbox"):
            os.remove("py.mbox")
        box = mailbox.mbox("py.mbox")
        for m in made:
            box.add(m.as_bytes(policy=email_policy.default))  # headers folded at 78 characters
        box.close()
        return "py.mbox", made

    def test_from_escaping_follows_the_save_option(self):
        body = "From the start\n>From quoted\n"
        for escape, want in ((None, b"\n>From the start\n>>From quoted\n"), (True, b"\n>From the start\n>>From quoted\n"),
                             (False, b"\nFrom the start\n>From quoted\n")):
            with self.subTest(from_should_be_escaped=escape):
                options = mbox.MboxSaveOptions()
                self.assertIs(options.from_should_be_escaped, True)  # as the writer without options
                if escape is not None:
                    options.from_should_be_escaped = escape
                out = io.BytesIO()
                mbox.MboxrdStorageWriter(out, options).write_message(email.MailMessage(
                    "ann@example.com", "bob@example.com", "s", body))
                self.assertIn(want, out.getvalue())
        with_none = io.BytesIO()
        mbox.MboxrdStorageWriter(with_none, False).write_message(email.MailMessage(
            "ann@example.com", "bob@example.com", "s", body))
        self.assertIn(b"\n>From the start\n", with_none.getvalue())

    def test_a_mailbox_made_by_python_reads_as_its_messages(self):
        path, made = self.mailbox_fixture()
        with open(path, "rb") as f:
            data = f.read()
        self.assertIn(b"\n>From here on\n", data)
        self.assertIn(b"\n folded", data)
        for how, source in (("path", path), ("BytesIO", io.BytesIO(data))):
            count, got = read_all(source)
            self.assertEqual(count, len(made))
            for want, m in zip(made, got):
                with self.subTest(subject=str(want["Subject"]), read_from=how):
                    text, html = want.get_body(("plain",)), want.get_body(("html",))
                    expected_text = text and text.get_content()  # a single part's last line break kept
                    self.assertEqual(m.subject, str(want["Subject"]))
                    sender = want["From"].addresses[0]
                    self.assertEqual(m.from_address.address, sender.addr_spec)
                    self.assertEqual(m.from_address.display_name, sender.display_name or None)
                    for collection, name in ((m.to, "To"), (m.cc, "Cc")):
                        self.assertEqual(addresses(collection),
                                         [(a.addr_spec, a.display_name or None) for a in
                                          (want[name].addresses if want[name] else ())])
                    self.assertEqual((m.body, m.html_body, m.is_body_html),
                                     (expected_text, html and html.get_content(), html is not None))
                    self.assertEqual([(a.name, a.content_type.media_type, a.content_stream.read())
                                      for a in m.attachments],
                                     [(a.get_filename(), a.get_content_type(), a.get_payload(decode=True))
                                      for a in want.iter_attachments()])
                    kept = headers(m)
                    self.assertEqual(sorted(kept), sorted(want.keys()))
                    self.assertFalse([v for v in kept.values() if "\n" in v])  # unfolded
                    self.assertEqual(str(make_header(decode_header(kept["Subject"]))), str(want["Subject"]))
                    if "X-K" in want:
                        self.assertEqual(kept["X-K"], str(want["X-K"]))

    # (what, headers and body of the refused message); each is followed by a message that reads
    CONSTRUCTS = (
        ('the media type "message/rfc822" in multipart/related',
         b"Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>x</p>\n--b\n"
         b"Content-Type: message/rfc822\n\nSubject: inner\n\nx\n--b--\n"),
        ('the media type "message/x-unknown"',
         b"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: message/x-unknown\n\n"
         b"Subject: inner\n\nx\n--b--\n"),
        ('the media type "multipart/x-mixed-replace"',
         b'Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/x-mixed-replace; boundary="c"\n\n'
         b"--c\n\nx\n--c--\n--b--\n"),
        ('the transfer encoding "x-uuencode"', b"Content-Transfer-Encoding: x-uuencode\n\nbegin 644 x\n"),
        ('the charset "x-no-such"', b"Content-Type: text/plain; charset=x-no-such\n\n\xd0\xd2\n"),
        ('the charset "x-no-such"', b"Subject: =?x-no-such?b?0NLJ18XU?=\n\nx\n"),
        ('the charset "utf-8//IGNORE"', b"Content-Type: text/plain; charset=\"utf-8//IGNORE\"\n\nx\n"),
        ('a multipart/mixed body without a boundary', b"Content-Type: multipart/mixed\n\nx\n"),
        ('the part of media type "text/plain" in multipart/alternative',
         b"Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Disposition: attachment\n\nx\n--b--\n"),
        ('the part of media type "image/png" in multipart/alternative',
         b"Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: image/png\n\nx\n--b--\n"),
        ('the header line "not a header"', b"not a header\n\nx\n"),
        ('the header line "Bad?Name: x"', b"Bad\xffName: x\n\nx\n"),
        ('base64 text holding the character "!"', b"Content-Transfer-Encoding: base64\n\nab!c\n"),
        ("multipart bodies nested deeper than 32",
         b"".join(b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (i, i) for i in range(40)) + b"\nx\n"),
    )

    def test_constructs_not_read_are_refused_by_name(self):
        for what, rest in self.CONSTRUCTS:
            data = b"From a@example.com\nSubject: bad\n" + rest + b"\nFrom b@example.com\nSubject: next\n\nok\n"
            with open("bad.mbox", "wb") as f:
                f.write(data)
            for how, source in (("path", "bad.mbox"), ("BytesIO", io.BytesIO(data))):
                with self.subTest(what=what, read_from=how):
                    reader = mbox.MboxrdStorageReader(source, None)
                    self.assertEqual(reader.get_total_items_count(), 2)
                    with self.assertRaises(RuntimeError) as cm:
                        reader.read_next_message()
                    self.assertEqual(str(cm.exception), REFUSED % what)
                    self.assertEqual(reader.read_next_message().body, "ok\n")  # the refused one is passed
                    self.assertIsNone(reader.read_next_message())
            with self.subTest(what=what, converted=True):
                with self.assertRaises(RuntimeError) as cm:
                    storage.MailStorageConverter.mbox_to_pst("bad.mbox", "bad.pst")
                self.assertEqual(str(cm.exception), REFUSED % what)
                self.assertFalse(os.path.exists("bad.pst"))

    def test_a_header_name_no_reader_reads_is_not_written(self):
        for name in ("X Bad", "X:Colon", "Ünï", "X\tTab"):
            with self.subTest(name=name):
                target = io.BytesIO()
                w = mbox.MboxrdStorageWriter(target, False)
                with self.assertRaises(RuntimeError) as cm:
                    w.write_message(built(subject="s", headers=[("X-Fine", "1"), (name, "v")]))
                self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side "
                                 "does not write the header name \"%s\" in MBOX text." % name)
                self.assertEqual(target.getvalue(), b"")

    def test_mbox_to_pst_converts_a_python_mailbox(self):
        path, made = self.mailbox_fixture()
        s = storage.MailStorageConverter.mbox_to_pst(path, "py.pst")
        for store in (s, pst.PersonalStorage.from_file("py.pst", False)):
            inbox = store.root_folder.get_sub_folder("Inbox")
            got = [store.extract_message(i) for i in inbox.get_contents()]
            self.assertEqual([(g.subject, g.sender_email_address) for g in got],
                             [(str(m["Subject"]), m["From"].addresses[0].addr_spec) for m in made])

    def test_each_message_saves_as_the_text_it_was_read_from(self):
        """A message read from a mailbox keeps its own text: saved unchanged it is that text byte for
        byte (its quoted "From " lines unquoted), whether it fills pieces of its own or shares one."""
        big = (b"Subject: big\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nnote\n--b\n"
               b"Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n\n"
               + b"QUJDRA==\n" * 20000 + b"--b--\n")
        texts = [b"Subject: one\n\nfirst\n", big, b"Subject: quoted\n\n>From here\nFrom the start\n",
                 b"Subject: crlf\r\n\r\nline\r\n", b"Subject: two\n\nsecond\n", big, b"Subject: last\n\nend\n"]
        data = b"".join(b"From a@example.com Mon Dec 28 10:00:00 2026\n" + t.replace(b"\nFrom ", b"\n>From ")
                        .replace(b"\n>From here", b"\n>>From here") + b"\n" for t in texts)[:-1]  # the last: no separator
        with open("kept.mbox", "wb") as f:
            f.write(data)

        class Unseekable(io.BytesIO):
            def seekable(self):
                return False

        for how, source in (("path", "kept.mbox"), ("BytesIO", io.BytesIO(data)), ("unseekable", Unseekable(data))):
            count, got = read_all(source)
            self.assertEqual(count, len(texts))
            for want, m in zip(texts, got):
                with self.subTest(subject=m.subject, read_from=how):
                    self.assertEqual(saved(m), want)
                    m.subject = "edited"
                    back = email_message(saved(m))
                    self.assertEqual(back["subject"], "edited")
                    self.assertEqual(len(list(back.walk())), 3 if want is big else 1)

    def test_messages_across_the_piece_boundary(self):
        head, second = b"From a@example.com\nSubject: one\n\n", b"From b@example.com\nSubject: two\n\nx\n"
        rows = []
        # the separator's line break k bytes before the boundary: of the first piece, and of the
        # second read of a first message longer than a piece (read into a text of its own)
        for edge in (PIECE, 2 * PIECE):
            for k in range(8):
                first = head + b"y" * (edge - k - 1 - len(head) - 1) + b"\n\n"
                self.assertEqual(len(first) - 1, edge - k - 1)
                rows.append(("edge=%d k=%d" % (edge, k), first + second))
        # a body line that crosses the boundary, "From here" right after it: not a separator
        first = head + b"y" * (PIECE - len(head))
        rows.append(("body line across", first + b"From here\n\n" + second))

        class Unseekable(io.BytesIO):  # read into a stream whose length the scan is not told: in pieces
            def seekable(self):
                return False

        for label, data in rows:
            with open("edge.mbox", "wb") as f:
                f.write(data)
            for how, source in (("path", "edge.mbox"), ("BytesIO", io.BytesIO(data)), ("unseekable", Unseekable(data))):
                with self.subTest(label, read_from=how):
                    count, got = read_all(source)
                    self.assertEqual((count, [m.subject for m in got]), (2, ["one", "two"]))
                    self.assertEqual(got[1].body, "x\n")


class BalanceTest(Oracle):
    """After loops of storage calls (results, refusals, managed failures) the
    reference side holds as many handles and Python as many objects as before,
    and the arguments keep their reference counts."""

    def test_calls_keep_the_balance(self):
        touch("b.pst")
        stream, marker, folder_out = io.BytesIO(), "From me", []
        s = pst.PersonalStorage.from_file("b.pst")
        folder = s.root_folder
        reader = mbox.MboxrdStorageReader(io.BytesIO(), None)
        writer = mbox.MboxrdStorageWriter(io.BytesIO(), True)
        message = email.MailMessage()
        rich = built(subject="s", body="b", html_body="<p>h</p>", to=["a@example.com"], headers=[("X-K", "v")],
                     attachments=[(b"data", "d.bin", "application/octet-stream")])
        rich_text = io.BytesIO()
        with mbox.MboxrdStorageWriter(rich_text, True) as w:
            w.write_message(rich)
        rich_text = rich_text.getvalue()
        refused = b"From a\nContent-Transfer-Encoding: x-unknown\n\nx\n"
        ref = self.ref

        def raising(entry, op):
            def run():
                ref.raise_next(entry, "InvalidOperationException", "closed")
                op()
            return run
        table = [
            ("from_stream", lambda: pst.PersonalStorage.from_stream(stream), None),
            ("with", lambda: s.__exit__(None, None, None), None),
            # not modelled: the binding's road alone
            ("try folder", lambda: ref.script("call_000_TryToGetFolderById", "neutral") or
             s.try_to_get_folder_by_id(marker, folder_out), None),
            ("try folder refused", lambda: s.try_to_get_folder_by_id(marker, (folder,)), TypeError),
            ("contents", lambda: folder.get_contents(0, 5), None),
            ("contents refused", lambda: folder.get_contents(1), TypeError),
            ("enumerate", lambda: list(folder.enumerate_messages(0, 3)), None),
            ("read marker", lambda: reader.read_next_message([marker]), None),
            ("read marker refused", lambda: reader.read_next_message((marker,)), TypeError),
            ("write marker", lambda: writer.write_message(message, [marker]), None),
            ("mbox_to_pst", lambda: storage.MailStorageConverter.mbox_to_pst(stream, stream), None),
            ("write a multipart message", lambda: writer.write_message(rich), None),
            ("read a multipart message", lambda: fields(read_all(io.BytesIO(rich_text))[1][0]), None),
            ("read a refused message",
             lambda: mbox.MboxrdStorageReader(io.BytesIO(refused), None).read_next_message(), RuntimeError),
            ("managed failure", raising("call_001_GetContents", lambda: folder.get_contents()), RuntimeError),
            ("read failure", raising("call_000_ReadNextMessage", lambda: reader.read_next_message([marker])),
             RuntimeError),
            ("try failure", raising("call_000_TryToGetFolderById", lambda: s.try_to_get_folder_by_id("x", [folder])),
             RuntimeError),
        ]

        def measure():
            gc.collect()
            gc.collect()
            return (ref.counter("live"), len(gc.get_objects()), sys.getrefcount(stream), sys.getrefcount(marker),
                    sys.getrefcount(folder))
        def run(op, expected):
            try:
                op()
            except Exception as e:
                if expected is None or type(e) is not expected:
                    raise
                del e
            else:
                self.assertIsNone(expected)
            folder_out[:] = []
        measure()  # the first measurement makes objects of its own
        for label, op, expected in table:
            with self.subTest(label):
                for _ in range(3):  # first-use creation and caches
                    run(op, expected)
                before = measure()
                for _ in range(20):
                    run(op, expected)
                after = measure()
                self.assertEqual(after, before)

if __name__ == "__main__":
    unittest.main()
