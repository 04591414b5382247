"""The reference side's own files: every load road reads only the state the
side saved itself and refuses any other data with one managed error (the
message roads read an RFC 5322 message too, and refuse by name what their MIME
reader does not read); an empty
stream or file loads as an empty object; its own saves load back;
MapiMessage.is_msg_format knows its MAPI item saves; a folder of a store gives
its path from the root.

The load roads are found from the binding description: every static `load`,
`from_...` and `load_...` method, through each overload that takes a stream or
a file name, plus the message reader."""
import datetime
import enum
import importlib
import io
import os
import random
import re
import unittest

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.storage import pst
from oracle import Oracle
from support import described_members, params_of

PATH_KEYWORDS = ("file_name", "filename", "file_path", "path")

REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")

RFC5322 = (b"From: Ann <a@x.org>\r\nTo: b@x.org\r\nSubject: Hi\r\nMIME-Version: 1.0\r\n"
           b"Content-Type: text/plain; charset=us-ascii\r\n\r\nHello,\r\nthe body.\r\n")
OLE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\x00" * 504  # compound-file signature
FOREIGN = [
    ("rfc5322", RFC5322),
    ("compound file", OLE),
    ("!BDN", b"!BDN\x01\x02\x03\x04" + b"\x00" * 24),
    ("random", bytes(bytearray(random.Random(32).getrandbits(8) for _ in range(96)))),
    ("damaged own state", b"TarvexRefObject 2\nobject 0 Tarvex.Email.MailMessage\n"),  # no end
    ("one blank", b" "),
]
# What a message road (which reads MIME as well as saved state) answers foreign data that is
# no saved state: the MIME reader's refusal, naming what it does not read.
MIME_REFUSED = "Proxy error(NotSupportedException): The reference managed side does not read the header line "


def foreign_refusal(what):
    """The refusal a message road gives the FOREIGN data named `what` (None: it loads)."""
    if what == "rfc5322":
        return None
    return REFUSED if what == "damaged own state" else MIME_REFUSED


def static_loaders():
    """[(module name, class name, python name, managed name, result, [params per overload])] of the
    description's static `load`, `from_...` and `load_...` methods."""
    return [(module, owner, m.pyname, m.managed, m.result, [params_of(o) for o in m.overloads])
            for module, owner, m in described_members()
            if m.what == "method" and m.static and (m.pyname == "load" or m.pyname.startswith(("from_", "load_")))]


def resolve(module, kind):
    """The class or enumeration a parameter or result kind names, or None."""
    parts = kind.split(".")
    for base in (module, "tarvex.email"):
        try:
            target = importlib.import_module(".".join([base] + parts[:-1]))
        except ImportError:
            continue
        if hasattr(target, parts[-1]):
            return getattr(target, parts[-1])
    return None


def filler(module, kind):
    """A value for a parameter beside the data: its enumeration's first member, else a plain value."""
    value = {"Boolean": False, "String": "utf-8", "Int32": 0}.get(kind)
    if value is not None:
        return value
    target = resolve(module, kind)
    if isinstance(target, type) and issubclass(target, enum.Enum):
        return next(iter(target.__members__.values()))
    return None


def load_roads():
    """[(label, data kind "stream" or "path", call(data) -> result, entry, result class or None)]."""
    roads = []
    for module, owner, py, managed, result, overloads in static_loaders():
        cls = resolve(module, owner)
        for i, params in enumerate(overloads):
            kinds = dict(params)
            data = [k for k, kind in params if kind == "Stream"] or \
                [k for k, kind in params if kind == "String" and k in PATH_KEYWORDS]
            if not data:
                continue  # an overload that takes an object, a text or an option
            road = "stream" if kinds[data[0]] == "Stream" else "path"
            others = dict((k, filler(module, kind)) for k, kind in params if k != data[0])

            def call(value, f=getattr(cls, py), key=data[0], others=others):
                kwargs = dict(others)
                kwargs[key] = value
                return f(**kwargs)
            label = "%s.%s.%s(%s)" % (module, owner, py, ", ".join(k for k, _ in params))
            declared = None if result.startswith("List<") else resolve(module, result)
            roads.append((label, road, call, "call_%03d_%s" % (i, managed), declared))
    # the message reader reads a stream when it is made, a file at its first read
    roads.append(("MapiMessageReader(stream)", "stream", mapi.MapiMessageReader,
                  "ctor_001_MapiMessageReader", mapi.MapiMessageReader))
    roads.append(("MapiMessageReader(path).read_message()", "path",
                  lambda p: mapi.MapiMessageReader(p).read_message(), "call_000_ReadMessage", mapi.MapiMessage))
    return roads


ROADS = load_roads()

# The kind a road reads where it is not the road's result: a reader, a conversion, a list.
READS = {
    "MapiMessageReader": mapi.MapiMessage,
    "tarvex.email.mapi.MapiMessage.from_mail_message": email.MailMessage,
    "tarvex.email.personalinfo.vcard.VCardContact.load_as_multiple": None,  # set below
}
OTHER_KIND = "Proxy error(NotSupportedException): The data holds a saved '"


def saved_kinds():
    """[(class, its saved state)] of seven kinds of object, each with something of its own."""
    from tarvex.email import calendar
    from tarvex.email.personalinfo import vcard
    READS["tarvex.email.personalinfo.vcard.VCardContact.load_as_multiple"] = vcard.VCardContact
    start = datetime.datetime(2026, 1, 2, 3, 4, 5)
    store = io.BytesIO()
    with pst.PersonalStorage.create(store, pst.FileFormatVersion.UNICODE) as made:
        made.root_folder.add_sub_folder("Kept")
    contact = vcard.VCardContact()
    contact.save("own.vcf")
    with open("own.vcf", "rb") as f:
        card = f.read()
    objects = [
        (email.MailMessage("a@x.org", "b@x.org", "kept subject", "body"), email.SaveOptions.default_msg),
        mapi.MapiMessage("a@x.org", "b@x.org", "kept subject", "body"),
        calendar.Appointment("Room", "Summary", "Text", start, start, email.MailAddress("a@x.org"),
                             email.MailAddressCollection()),
        (mapi.MapiTask("subject", "body", start, start), mapi.TaskSaveFormat.MSG),
        mapi.MapiContact(),
    ]
    out = [(pst.PersonalStorage, store.getvalue()), (vcard.VCardContact, card)]
    for o in objects:
        o, more = o if isinstance(o, tuple) else (o, None)
        data = io.BytesIO()
        o.save(data, *([more] if more is not None else []))
        out.append((type(o), data.getvalue()))
    return out


class LoadRoadTest(Oracle):
    def feed(self, road, data, name="input.bin"):
        """The argument that hands `data` to a road: a stream over it, or a file of it."""
        if road == "stream":
            return io.BytesIO(data)
        with open(name, "wb") as f:
            f.write(data)
        return name

    def test_the_description_gives_every_kind_of_loader(self):
        labels = "\n".join(label for label, _, _, _, _ in ROADS)
        for expected in ("tarvex.email.MailMessage.load(stream)", "tarvex.email.MailMessage.load(file_name, options)",
                         "tarvex.email.mapi.MapiMessage.load(stream, options)",
                         "tarvex.email.mapi.MapiMessage.from_mail_message(file_name)",
                         "tarvex.email.mapi.MapiMessage.from_mail_message(stream)",
                         "tarvex.email.mapi.MapiAttachment.load_from_tnef(stream)",
                         "tarvex.email.storage.pst.PersonalStorage.from_file(file_name, writable)",
                         "tarvex.email.storage.pst.PersonalStorage.from_stream(stream)",
                         "tarvex.email.storage.olm.OlmStorage.from_stream(stream)",
                         "tarvex.email.calendar.Appointment.load(stream, apply_local_time_zone)",
                         "tarvex.email.personalinfo.Contact.load(file_path, format)",
                         "tarvex.email.personalinfo.vcard.VCardContact.load_as_multiple(file_path, options)",
                         "tarvex.email.mapi.MapiContact.from_v_card(stream, encoding)",
                         "tarvex.email.mapi.MapiTask.from_v_todo(file_path, detect_encoding)",
                         "tarvex.email.mapi.MapiDistributionList.from_vcf(stream)"):
            self.assertIn(expected, labels)
        self.assertNotIn("from_properties", labels)  # takes no data
        self.assertGreater(len(ROADS), 50)

    def test_foreign_data_is_refused_on_every_road(self):
        for label, road, call, entry, declared in ROADS:
            reads_mail = READS.get(label.split("(")[0], declared) is email.MailMessage
            for what, data in FOREIGN:
                with self.subTest(road=label, data=what):
                    arg = self.feed(road, data)
                    self.ref.reset()
                    refusal = foreign_refusal(what) if reads_mail else REFUSED
                    if refusal is None:  # an RFC 5322 message
                        self.assertEqual(call(arg).subject, "Hi")
                        continue
                    with self.assertRaises(RuntimeError) as cm:
                        call(arg)
                    self.assertTrue(str(cm.exception).startswith(refusal), str(cm.exception))
                    self.assertIn(entry, self.ref.entries())

    def test_empty_data_loads_an_empty_object(self):
        for label, road, call, _, declared in ROADS:
            with self.subTest(road=label):
                got = call(self.feed(road, b""))
                if declared is None:  # a list of the contacts read
                    self.assertEqual(len(got), 0)
                else:
                    self.assertIsInstance(got, declared)

    def test_each_road_loads_its_own_kind_and_refuses_every_other(self):
        # (saved kind x road): a save loads on the roads that read its kind (or a base of it);
        # every other road refuses it, naming the saved type, and makes no object
        kinds = saved_kinds()
        for label, road, call, entry, declared in ROADS:
            reads = READS.get(label.split("(")[0], declared)
            if reads is mapi.MapiMessage:  # a MAPI message load reads any MAPI item's save
                reads = mapi.MapiMessageItemBase
            for cls, data in kinds:
                with self.subTest(road=label, saved=cls.__name__):
                    arg = self.feed(road, data)
                    if issubclass(cls, reads):
                        got = call(arg)
                        if declared is None:  # a list of the contacts read
                            self.assertEqual([type(c) for c in got], [cls])
                        else:
                            self.assertIsInstance(got, declared)
                        if declared is cls and cls in (email.MailMessage, mapi.MapiMessage):
                            self.assertEqual(got.subject, "kept subject")
                        if reads is email.MailMessage and declared is mapi.MapiMessage:
                            self.assertEqual(got.subject, "kept subject")  # the mail, converted
                        continue
                    self.ref.reset()
                    live = self.ref.counter("live")
                    with self.assertRaises(RuntimeError) as cm:
                        call(arg)
                    text = str(cm.exception)
                    self.assertTrue(text.startswith(OTHER_KIND), text)
                    self.assertIn("." + cls.__name__ + "', which is not a '", text)
                    self.assertIn(entry, self.ref.entries())
                    self.assertEqual(self.ref.counter("live"), live)

    def test_each_kind_loads_its_own_save(self):
        from tarvex.email.personalinfo import vcard
        contact = vcard.VCardContact()
        contact.save("own.vcf")
        start = datetime.datetime(2026, 1, 2, 3, 4, 5)
        mapi.MapiTask("subject", "body", start, start).save("own.task", mapi.TaskSaveFormat.MSG)
        store = io.BytesIO()
        with pst.PersonalStorage.create(store, pst.FileFormatVersion.UNICODE) as made:
            made.root_folder.add_sub_folder("Kept")  # written back when the store is disposed
        cases = [
            (lambda: vcard.VCardContact.load("own.vcf"), vcard.VCardContact),
            (lambda: mapi.MapiTask.from_v_todo("own.task"), mapi.MapiTask),
            (lambda: pst.PersonalStorage.from_stream(io.BytesIO(store.getvalue())), pst.PersonalStorage),
        ]
        for load, cls in cases:
            with self.subTest(cls=cls.__name__):
                self.assertIs(type(load()), cls)
        self.assertEqual(len(vcard.VCardContact.load_as_multiple("own.vcf")), 1)
        reopened = pst.PersonalStorage.from_stream(io.BytesIO(store.getvalue()))
        self.assertEqual([f.display_name for f in reopened.root_folder.get_sub_folders()], ["Kept"])

    def test_from_mail_message_of_a_saved_mail_converts_it(self):
        mail = email.MailMessage("Ann <a@x.org>", "b@x.org", "subject", "body")
        saved = io.BytesIO()
        mail.save(saved)
        mail.save("mail.eml")
        for source in (io.BytesIO(saved.getvalue()), "mail.eml"):
            with self.subTest(source=type(source).__name__):
                m = mapi.MapiMessage.from_mail_message(source)
                self.assertEqual((m.subject, m.body, m.sender_name), ("subject", "body", "Ann"))
                self.assertEqual([r.email_address for r in m.recipients], ["b@x.org"])


class ImportTest(Oracle):
    """MailMessage.import_from_stream reads saved state into the message itself."""

    def test_a_saved_message_replaces_the_messages_state(self):
        saved = io.BytesIO()
        email.MailMessage("Ann <a@x.org>", "b@x.org, c@x.org", "subject", "body").save(saved)
        m = email.MailMessage("old@x.org", "older@x.org", "old", "old body")
        self.ref.reset()
        self.assertIsNone(m.import_from_stream(io.BytesIO(saved.getvalue())))
        self.assertEqual(self.ref.entries(), ["call_000_Import"])
        self.assertEqual((m.subject, m.body, m.from_address.address, m.from_address.display_name),
                         ("subject", "body", "a@x.org", "Ann"))
        self.assertEqual([a.address for a in m.to], ["b@x.org", "c@x.org"])

    def test_another_kinds_state_is_refused_and_the_message_kept(self):
        for cls, data in saved_kinds():
            if cls is email.MailMessage:
                continue
            with self.subTest(saved=cls.__name__):
                m = email.MailMessage("Old <o@x.org>", "p@x.org", "old", "old body")
                with self.assertRaises(RuntimeError) as cm:
                    m.import_from_stream(io.BytesIO(data))
                self.assertTrue(str(cm.exception).startswith(OTHER_KIND), str(cm.exception))
                self.assertEqual((m.subject, m.from_address.address, m.from_address.display_name,
                                  [a.address for a in m.to], m.body), ("old", "o@x.org", "Old", ["p@x.org"], "old body"))

    def test_foreign_data_is_refused_and_the_message_kept(self):
        for what, data in FOREIGN:
            with self.subTest(data=what):
                m = email.MailMessage("f@x.org", "t@x.org", "kept", "body")
                if foreign_refusal(what) is None:  # an RFC 5322 message replaces the state
                    m.import_from_stream(io.BytesIO(data))
                    self.assertEqual((m.subject, [a.address for a in m.to], m.body), ("Hi", ["b@x.org"],
                                                                                      "Hello,\nthe body.\n"))
                    continue
                with self.assertRaises(RuntimeError) as cm:
                    m.import_from_stream(io.BytesIO(data))
                self.assertTrue(str(cm.exception).startswith(foreign_refusal(what)), str(cm.exception))
                self.assertEqual((m.subject, [a.address for a in m.to]), ("kept", ["t@x.org"]))


class StreamedStateTest(Oracle):
    """A load from a Python file object parses the state as its pieces arrive."""

    HEAD = b"TarvexRefObject 2\nobject 0 Tarvex.Email.MailMessage\n"
    DAMAGED = [
        ("a reference to an object without lines", HEAD + b"o Extra 1\nend\n"),
        ("references that skip object numbers", HEAD + b"o From 20\no To 3\nend\n"),
        ("a reference far beyond the text", HEAD + b"o Extra 1000000000000\nend\n"),
        ("an element far beyond the text", HEAD + b"list\ne o 99999999\nend\n"),
        ("objects referring to each other, then a cut",
         HEAD + b"o A 1\nend\nobject 1 System.Object\no Back 0\no Self 1\no Next 2\nend\n"
         b"object 2 System.Object\no Back 1\n"),
        ("a last line without its newline", HEAD + b"end"),
        ("an object numbered out of order", HEAD + b"end\nobject 2 System.Object\nend\n"),
    ]

    def test_damaged_state_is_refused_read_to_its_end_and_leaves_no_object(self):
        before = self.ref.counter("objects")
        for what, data in self.DAMAGED:
            with self.subTest(data=what):
                stream = io.BytesIO(data + b"\n" * 70000)  # past one piece of reading
                with self.assertRaises(RuntimeError) as cm:
                    email.MailMessage.load(stream)
                self.assertEqual(str(cm.exception), REFUSED)
                self.assertEqual(stream.tell(), len(data) + 70000)
                self.assertEqual(self.ref.counter("objects"), before)

    def test_state_of_many_pieces_loads_back_whole(self):
        body = "".join(chr(0x41 + i % 26) + "\u00e9\u4e2d" for i in range(60000))  # lines across pieces
        m = email.MailMessage("Ann <a@x.org>", "b@x.org, c@x.org", "many pieces", body)
        saved = io.BytesIO()
        m.save(saved, email.SaveOptions.default_msg)  # the saved state
        self.assertGreater(len(saved.getvalue()), 4 << 16)
        back = email.MailMessage.load(io.BytesIO(saved.getvalue()))
        self.assertEqual((back.subject, back.body, [a.address for a in back.to]),
                         ("many pieces", body, ["b@x.org", "c@x.org"]))


class DamagedOwnSaveTest(Oracle):
    """The reference side's own saves, damaged at one place, and read exactly as they are
    (nothing after them): each is refused whole, by a stream read in pieces and by a file
    read whole, and leaves no object."""

    @staticmethod
    def own_saves():
        """{kind: the text of an own save}: a message with an attachment (stream bytes) and a
        store with a folder."""
        m = email.MailMessage("Ann <a@x.org>", "b@x.org", "subject", "body")
        m.attachments.append(email.Attachment(io.BytesIO(b"data"), "a.bin"))
        message = io.BytesIO()
        m.save(message, email.SaveOptions.default_msg)  # the saved state
        store = io.BytesIO()
        with pst.PersonalStorage.create(store, pst.FileFormatVersion.UNICODE) as s:
            s.root_folder.add_sub_folder("Inbox")
        return {"message": message.getvalue(), "store": store.getvalue()}

    @staticmethod
    def dangling(text):
        """The root refers to the next object number, which has no lines of its own."""
        count = len(re.findall(rb"^object ", text, re.M))
        at = text.index(b"\nend\n")
        return text[:at] + b"\no Extra %d" % count + text[at:]

    @staticmethod
    def list_after_stream_bytes(text):
        lines = text.split(b"\n")
        at = next(i for i, line in enumerate(lines) if line.startswith(b"x x"))
        return b"\n".join(lines[:at + 1] + [b"list"] + lines[at + 1:])

    def test_damaged_own_saves_are_refused_whole_on_both_roads(self):
        saves = self.own_saves()
        for kind, text in sorted(saves.items()):
            with self.subTest(kind=kind, data="undamaged"):  # the fixture loads as it is
                self.load(kind, "stream", text)
        rows = [(kind, label, damage(saves[kind])) for kind in sorted(saves) for label, damage in (
            ("a last line without its newline", lambda t: t + b"x"),
            ("a reference to an object with no lines of its own", self.dangling),
        )] + [("message", "a list after stream bytes", self.list_after_stream_bytes(saves["message"]))]
        before = self.ref.counter("objects")
        for kind, label, data in rows:
            for road in ("stream", "path"):
                with self.subTest(kind=kind, data=label, road=road):
                    with self.assertRaises(RuntimeError) as cm:
                        self.load(kind, road, data)
                    self.assertEqual(str(cm.exception), REFUSED)
                    self.assertEqual(self.ref.counter("objects"), before)

    def load(self, kind, road, data):
        if road == "path":
            path = "damaged.bin"  # in the test's scratch folder
            with open(path, "wb") as f:
                f.write(data)
            return email.MailMessage.load(path) if kind == "message" else pst.PersonalStorage.from_file(path)
        stream = io.BytesIO(data)
        return email.MailMessage.load(stream) if kind == "message" else pst.PersonalStorage.from_stream(stream)


class IsMsgFormatTest(Oracle):
    def saved(self, item):
        s = io.BytesIO()
        item.save(s)
        return s.getvalue()

    def test_own_item_saves_and_other_data(self):
        message = mapi.MapiMessage("a@x.org", "b@x.org", "s", "b")
        cases = [
            ("MapiMessage", self.saved(message), True),
            ("MapiContact", self.saved(mapi.MapiContact("Bob", "b@x.org")), True),
            ("MailMessage", self.saved(email.MailMessage("a@x.org", "b@x.org", "s", "b")), False),
            ("empty", b"", False),
        ] + [(what, data, False) for what, data in FOREIGN]
        for what, data, expected in cases:
            with self.subTest(data=what):
                with open("probe.msg", "wb") as f:
                    f.write(data)
                self.assertIs(mapi.MapiMessage.is_msg_format("probe.msg"), expected)
                stream = io.BytesIO(b"ahead" + data)
                stream.seek(5)
                self.assertIs(mapi.MapiMessage.is_msg_format(stream), expected)
                self.assertEqual(stream.tell(), 5)  # put back: a load can follow

    def test_a_load_follows_the_check(self):
        stream = io.BytesIO(self.saved(mapi.MapiMessage("a@x.org", "b@x.org", "kept", "b")))
        self.assertIs(mapi.MapiMessage.is_msg_format(stream), True)
        self.assertEqual(mapi.MapiMessage.load(stream).subject, "kept")

    def test_a_missing_file_raises_as_a_load_does(self):
        with self.assertRaises(RuntimeError) as cm:
            mapi.MapiMessage.is_msg_format("no-such.msg")
        self.assertTrue(str(cm.exception).startswith("Proxy error(FileNotFoundException): Could not find file"))


class FolderPathTest(Oracle):
    def test_paths_from_the_root(self):
        store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        root = store.root_folder
        inbox = root.add_sub_folder("Inbox")
        archive = root.add_sub_folder("Archive")
        deep = inbox.add_sub_folder("Lists").add_sub_folder("Python")
        cases = [(root, "\\"), (inbox, "\\Inbox"), (archive, "\\Archive"), (deep, "\\Inbox\\Lists\\Python")]
        for folder, path in cases:
            with self.subTest(path=path):
                self.assertEqual(folder.retrieve_full_path(), path)
        # the path finds the folder again, and a reopened store gives the same paths
        self.assertEqual(root.get_sub_folder(deep.retrieve_full_path(), False, True).display_name, "Python")
        saved = io.BytesIO()
        store.save_as(saved, pst.FileFormat.PST)
        reopened = pst.PersonalStorage.from_stream(io.BytesIO(saved.getvalue()))
        python = reopened.root_folder.get_sub_folder("Inbox\\Lists\\Python", False, True)
        self.assertEqual(python.retrieve_full_path(), "\\Inbox\\Lists\\Python")

    def test_a_moved_folder_reports_its_new_place(self):
        store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        root = store.root_folder
        sub = root.add_sub_folder("A").add_sub_folder("B")
        target = root.add_sub_folder("C")
        store.move_item(sub, target)
        self.assertEqual(sub.retrieve_full_path(), "\\C\\B")

    def test_a_folder_of_no_store(self):
        self.assertEqual(pst.FolderInfo().retrieve_full_path(), "")


if __name__ == "__main__":
    unittest.main()
