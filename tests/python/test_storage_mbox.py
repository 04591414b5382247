"""tarvex.email.storage and its mbox, nsf, olm and zimbra sub-modules: the
conversion routing of MailStorageConverter, the MBOX readers and writers with
their from_marker out lists, and smoke tests of the OLM, NSF and TGZ readers,
with the reference side's call log as the oracle."""
import gc
import io
import sys
import unittest

import tarvex.email as email
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.nsf as nsf
import tarvex.email.storage.olm as olm
import tarvex.email.storage.pst as pst
import tarvex.email.storage.zimbra as zimbra
from oracle import Oracle, oid
from support import touch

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
        r.split_into(100, "out")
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
        r.export_to(path="out")
        self.assertCalls("call_000_ReadNextMessage %s" % oid(r), "call_000_GetTotalItemsCount %s" % oid(r),
                         'call_000_ExportTo %s "out"' % oid(r))
        with self.assertRaises(TypeError):
            r.read_next_message(1)
        self.ref.reset()
        with r:
            pass
        self.assertCalls("Dispose %s" % oid(r))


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
        ref = self.ref

        def raising(entry, op):
            def run():
                ref.raise_next(entry, "InvalidOperationException", "closed")
                op()
            return run
        table = [
            ("from_stream", lambda: pst.PersonalStorage.from_stream(stream), None),
            ("with", lambda: s.__exit__(None, None, None), None),
            ("try folder", lambda: s.try_to_get_folder_by_id(marker, folder_out), None),
            ("try folder refused", lambda: s.try_to_get_folder_by_id(marker, (folder,)), TypeError),
            ("contents", lambda: folder.get_contents(0, 5), None),
            ("contents refused", lambda: folder.get_contents(1), TypeError),
            ("enumerate", lambda: list(folder.enumerate_messages(0, 3)), None),
            ("read marker", lambda: reader.read_next_message([marker]), None),
            ("read marker refused", lambda: reader.read_next_message((marker,)), TypeError),
            ("write marker", lambda: writer.write_message(message, [marker]), None),
            ("mbox_to_pst", lambda: storage.MailStorageConverter.mbox_to_pst(stream, stream), None),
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
