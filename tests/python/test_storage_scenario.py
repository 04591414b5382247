"""Storage scenarios against the reference side's in-memory store: a personal
storage made, filled, written, opened again from its file and from an
io.BytesIO, walked, queried and enumerated; an MBOX written and read back; MBOX
to storage conversion; the OLM, NSF and TGZ readers opened by name."""
import gc
import io
import os
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.nsf as nsf
import tarvex.email.storage.olm as olm
import tarvex.email.storage.pst as pst
import tarvex.email.storage.zimbra as zimbra
from tarvex.email.tools import search
from oracle import Oracle, binding_text, oid
import support
from support import missing_entries_child, touch

# (sender, to, subject, body): the body lines that read as MBOX separators must survive
MESSAGES = [
    ("ann@example.com", "bob@example.com", "Hello", "first line\nFrom the start\n>From quoted"),
    ("carl@example.com", "bob@example.com", "Agenda", ""),
    ("bob@example.com", "ann@example.com", "Re: Hello", "reply\n"),
]


def mapi_message(sender, to, subject, body):
    return mapi.MapiMessage(sender, to, subject, body)


def read_message():
    """A message marked read (and unsent), as set_message_flags marks it."""
    m = mapi_message("dan@example.com", "bob@example.com", "Seen", "")
    m.set_message_flags(mapi.MapiMessageFlags.READ | mapi.MapiMessageFlags.UNSENT)
    return m


def marker(sender):
    """The "From " line the MBOX writer writes for a message of that sender and no date."""
    return "From %s Thu Jan  1 00:00:00 1970" % sender


def mail_message(sender, subject, body):
    m = email.MailMessage()
    address = email.MailAddress(sender)
    address.address = sender
    m.from_address = address
    m.subject = subject
    m.body = body
    return m


def not_found(name):
    return "Proxy error(FileNotFoundException): Could not find file '%s'." % name


class StorageCase(Oracle):
    def fill(self, s):
        """Inbox (the three messages) and Archive/2024 under the root; the entry ids."""
        root = s.root_folder
        inbox = root.add_sub_folder("Inbox")
        archive = root.add_sub_folder("Archive", "IPF.Note")
        archive.add_sub_folder("2024")
        return [inbox.add_message(mapi_message(*m)) for m in MESSAGES]

    def walk(self, s):
        """The folder tree as nested (name, [subjects], [children])."""
        def node(folder):
            return (folder.display_name, [i.subject for i in folder.get_contents()],
                    [node(f) for f in folder.get_sub_folders()])
        return node(s.root_folder)

    EXPECTED_TREE = ("Root", [], [("Inbox", [m[2] for m in MESSAGES], []), ("Archive", [], [("2024", [], [])])])


class PersonalStorageScenarioTest(StorageCase):
    def test_made_filled_and_opened_again_from_its_file_and_a_stream(self):
        with pst.PersonalStorage.create("mail.pst", pst.FileFormatVersion.UNICODE) as s:
            ids = self.fill(s)
            self.assertEqual(self.walk(s), self.EXPECTED_TREE)
        self.assertEqual(self.ref.entries().count("Dispose"), 1)
        with open("mail.pst", "rb") as f:
            data = f.read()
        for how, open_it in (("path", lambda: pst.PersonalStorage.from_file("mail.pst")),
                             ("BytesIO", lambda: pst.PersonalStorage.from_stream(io.BytesIO(data)))):
            with self.subTest(opened_from=how):
                with open_it() as s:
                    self.assertEqual(self.walk(s), self.EXPECTED_TREE)
                    inbox = s.root_folder.get_sub_folder("Inbox")
                    self.assertEqual(inbox.content_count, 3)
                    self.assertIs(inbox.has_sub_folders, False)
                    self.assertIs(s.root_folder.has_sub_folders, True)
                    infos = list(inbox.get_contents())
                    self.assertEqual([i.entry_id_string for i in infos], ids)
                    self.assertEqual([i.entry_id.hex().upper() for i in infos], ids)
                    self.assertEqual(len(set(ids)), 3)
                    for info, (sender, to, subject, body) in zip(infos, MESSAGES):
                        self.assertEqual((info.display_to, info.message_class), (to, "IPM.Note"))
                        for message in (s.extract_message(info), s.extract_message(info.entry_id_string),
                                        s.extract_message(info.entry_id)):
                            self.assertIs(type(message), mapi.MapiMessage)
                            self.assertEqual((message.sender_email_address, message.subject, message.body),
                                             (sender, subject, body))

    def test_the_listing_shows_each_stored_message(self):
        # (message, its row of the folder's listing: subject, display_to, display_cc, importance,
        # sensitivity, sender_representative_name, message_class), in the store and opened again
        I, S, T = pst.MapiImportance, pst.MapiSensitivity, mapi.MapiPropertyTag
        tagged = mapi_message("Ann <ann@example.com>", "bob@example.com", "RE: Tagged", "b")
        tagged.recipients.add("cat@example.com", "Cat", mapi.MapiRecipientType.CC)
        tagged.set_property(mapi.MapiProperty.create_mapi_property_from_long(T.IMPORTANCE, 2))
        tagged.set_property(mapi.MapiProperty.create_mapi_property_from_long(T.SENSITIVITY, 2))
        tagged.message_class = "IPM.Note.Tagged"
        low = email.MailMessage("Dan <dan@example.com>", "bob@example.com, eve@example.com", "Low", "b")
        low.cc.append(email.MailAddress("fay@example.com", "Fay"))
        low.priority = email.MailPriority.LOW
        rows = [(tagged, ("RE: Tagged", "bob@example.com", "Cat", I.HIGH, S.PRIVATE, "Ann", "IPM.Note.Tagged")),
                (mapi.MapiMessage.from_mail_message(low),
                 ("Low", "bob@example.com; eve@example.com", "Fay", I.LOW, S.NONE, "Dan", "IPM.Note")),
                (mapi.MapiMessage(), (None, None, None, I.NORMAL, S.NONE, None, "IPM.Note"))]
        data = io.BytesIO()
        with pst.PersonalStorage.create(data, pst.FileFormatVersion.UNICODE) as s:
            folder = s.root_folder.add_sub_folder("Listed")
            for message, _ in rows:
                folder.add_message(message)
            listed = self.listing(folder)
        with pst.PersonalStorage.from_stream(io.BytesIO(data.getvalue())) as s:
            again = self.listing(s.root_folder.get_sub_folder("Listed"))
        self.assertEqual(listed, [row for _, row in rows])
        self.assertEqual(again, listed)

    @staticmethod
    def listing(folder):
        return [(i.subject, i.display_to, i.display_cc, i.importance, i.sensitivity, i.sender_representative_name,
                 i.message_class) for i in folder.get_contents()]

    def test_the_store_keeps_its_own_copy(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        inbox = s.root_folder.add_sub_folder("Inbox")
        message = mapi_message(*MESSAGES[0])
        entry_id = inbox.add_message(message)
        message.subject = "changed after adding"
        extracted = s.extract_message(entry_id)
        self.assertEqual(extracted.subject, "Hello")
        extracted.subject = "changed after extracting"
        self.assertEqual(s.extract_message(entry_id).subject, "Hello")

    def test_a_stream_store_is_written_by_save_as(self):
        made = io.BytesIO()
        s = pst.PersonalStorage.create(made, pst.FileFormatVersion.UNICODE, True)
        self.assertTrue(made.getvalue())
        self.assertEqual(self.walk(pst.PersonalStorage.from_stream(io.BytesIO(made.getvalue()))), ("Root", [], []))
        self.fill(s)
        saved = io.BytesIO()
        s.save_as(saved, pst.FileFormat.PST)
        saved.seek(0)
        self.assertEqual(self.walk(pst.PersonalStorage.from_stream(saved, True)), self.EXPECTED_TREE)

    def test_changes_reach_the_file_of_a_writable_store_only(self):
        pst.PersonalStorage.create("rw.pst", pst.FileFormatVersion.UNICODE)
        s = pst.PersonalStorage.from_file("rw.pst", True)
        s.root_folder.add_sub_folder("Inbox").add_message(mapi_message(*MESSAGES[1]))
        self.assertEqual(self.walk(pst.PersonalStorage.from_file("rw.pst", False)),
                         ("Root", [], [("Inbox", ["Agenda"], [])]))
        with open("rw.pst", "rb") as f:
            before = f.read()
        options = pst.PersonalStorageLoadOptions()  # writable False unless set
        for how, readonly in (("flag", pst.PersonalStorage.from_file("rw.pst", False)),
                              ("load options", pst.PersonalStorage.from_file("rw.pst", options))):
            with self.subTest(read_only_by=how):
                self.assertIs(readonly.can_write, False)
                inbox = readonly.root_folder.get_sub_folder("Inbox")
                for change in (lambda: inbox.add_message(mapi_message(*MESSAGES[0])),
                               lambda: inbox.add_sub_folder("x")):
                    with self.assertRaises(RuntimeError) as cm:
                        change()
                    self.assertEqual(str(cm.exception),
                                     "Proxy error(InvalidOperationException): The storage is opened read-only.")
                with open("rw.pst", "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(inbox.content_count, 1)
        options.writable = True
        s.__exit__(None, None, None)  # one writable store per file
        self.assertIs(pst.PersonalStorage.from_file("rw.pst", options).can_write, True)

    def test_sub_folder_lookup(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        root = s.root_folder
        deep = root.add_sub_folder("Archive\\2024\\May", True)
        self.assertEqual(deep.display_name, "May")
        self.assertEqual(root.add_sub_folder("archive\\2024", True).entry_id_string,
                         root.get_sub_folder("Archive").get_sub_folder("2024").entry_id_string)
        options = pst.FolderCreationOptions()
        options.create_hierarchy = True
        options.container_class = "IPF.Task"
        self.assertEqual(root.add_sub_folder("Tasks\\Open", options).container_class, "IPF.Task")
        # without a case argument the store's one rule of names: what an add says exists is found
        for args, found in ((("Archive",), "Archive"), (("archive",), "Archive"), (("archive", False), None),
                            (("archive", True), "Archive"),
                            (("Archive\\2024\\May", False, True), "May"), (("Archive\\2024\\May", False, False), None),
                            (("Archive\\June", False, True), None)):
            with self.subTest(args=args):
                got = root.get_sub_folder(*args)
                self.assertEqual(got and got.display_name, found)
        self.assertEqual([f.display_name for f in root.get_sub_folders(pst.FolderKind.NORMAL)], ["Archive", "Tasks"])
        self.assertEqual(list(root.get_sub_folders(pst.FolderKind.SEARCH)), [])

    def test_folder_options_not_followed_refuse_by_name(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        root = s.root_folder
        root.add_sub_folder("a")
        for option in ("allow_name_case_difference", "enforce_container_class_matching"):
            with self.subTest(option=option):
                options = pst.FolderCreationOptions()
                setattr(options, option, True)
                with self.assertRaises(RuntimeError) as cm:
                    root.add_sub_folder("A", options)
                self.assertEqual(str(cm.exception), support.refusal("FolderCreationOptions", "".join(
                    w.capitalize() for w in option.split("_"))))
        self.assertEqual([f.display_name for f in root.get_sub_folders()], ["a"])

    def test_queries_and_pages(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        self.fill(s)
        s.root_folder.get_sub_folder("Inbox").add_message(mapi_message("dan@example.com", "x", "FW: hello", ""))
        inbox = s.root_folder.get_sub_folder("Inbox")
        reply = list(inbox.get_contents())[2]
        thread = pst.PersonalStorageQueryBuilder().find_conversation_thread(reply)

        def subjects(*args):
            return [i.subject for i in inbox.get_contents(*args)]
        everything = ["Hello", "Agenda", "Re: Hello", "FW: hello"]
        for args, expected in (((), everything), ((True,), everything), ((None,), everything),
                               ((thread,), ["Hello", "Re: Hello", "FW: hello"]),
                               ((thread, 1, 1), ["Re: Hello"]), ((thread, 2, 10), ["FW: hello"]),
                               ((thread, 5, 1), []), ((1, 2), ["Agenda", "Re: Hello"]), ((0, 0), []),
                               ((pst.MessageKind.NORMAL,), everything),
                               ((pst.MessageKind.FOLDER_ASSOCIATED_INFORMATION,), [])):
            with self.subTest(args=args):
                self.assertEqual(subjects(*args), expected)
                if len(args) < 3 and args != (True,):  # the forms enumerate_messages has too
                    self.assertEqual([i.subject for i in inbox.enumerate_messages(*args)], expected)
        for args, parameter in (((-1, 2), "startIndex"), ((0, -1), "count"), ((thread, -1, 1), "startIndex")):
            for how in ("get_contents", "enumerate_messages"):
                if how == "enumerate_messages" and len(args) == 3:
                    continue
                with self.subTest(args=args, member=how):
                    with self.assertRaises(RuntimeError) as cm:
                        getattr(inbox, how)(*args)
                    self.assertEqual(str(cm.exception), "Proxy error(ArgumentOutOfRangeException): Non-negative "
                                                        "number required. (Parameter '%s')" % parameter)

    def test_a_folder_found_by_its_entry_id_answers_as_the_folder(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        ids = self.fill(s)
        root = s.root_folder
        inbox = root.get_sub_folder("Inbox")
        for label, got, expected in (
                ("get_folder_by_id(str)", lambda: s.get_folder_by_id(inbox.entry_id_string.lower()).display_name,
                 "Inbox"),
                ("get_folder_by_id(bytes)", lambda: s.get_folder_by_id(root.get_sub_folder("Archive").get_sub_folder(
                    "2024").entry_id).display_name, "2024"),
                ("find_messages", lambda: list(s.find_messages(inbox.entry_id_string)),
                 [i.entry_id_string for i in inbox.get_contents()]),
                ("find_messages of an empty folder", lambda: list(s.find_messages(root.entry_id_string)), [])):
            with self.subTest(label):
                self.assertEqual(got(), expected)
        found = s.get_folder_by_id(inbox.entry_id_string)
        found.add_message(mapi_message(*MESSAGES[1]))  # the store's own folder, not a copy
        self.assertEqual(inbox.content_count, 4)
        unknown = "Proxy error(ArgumentException): No folder of entry id '%s' is in the storage."
        for label, call, text in (("get_folder_by_id", lambda: s.get_folder_by_id("00"), unknown % "00"),
                                  ("get_folder_by_id(bytes)", lambda: s.get_folder_by_id(b"\x01"), unknown % "01"),
                                  ("find_messages of a message's id", lambda: s.find_messages(ids[0]),
                                   unknown % ids[0])):
            with self.subTest(label):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), text)

    def test_queries_built_through_the_query_builder(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        self.fill(s)
        inbox = s.root_folder.get_sub_folder("Inbox")
        b = search.MailQueryBuilder()
        cases = ((b.subject.contains("Hello"), ["Hello", "Re: Hello"]),
                 (b.subject.contains("hello"), []),  # case counts unless ignored
                 (b.subject.contains("HELLO", True), ["Hello", "Re: Hello"]),
                 (b.either(b.subject.contains("Agenda"), b.subject.contains("Re:")), ["Agenda", "Re: Hello"]),
                 (search.MailQuery("Subject contains 'Hello' AND (From contains 'bob' OR From contains 'zed')"),
                  ["Re: Hello"]),
                 (search.MailQuery(""), ["Hello", "Agenda", "Re: Hello"]),
                 (b.to.contains("ann@"), ["Re: Hello"]))
        for query, expected in cases:
            with self.subTest(query=str(query)):
                self.assertEqual([i.subject for i in inbox.get_contents(query)], expected)
        with self.assertRaises(RuntimeError) as cm:  # a text that does not parse
            inbox.get_contents(search.MailQuery("Subject contains 'Hello"))
        self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side does "
                                            "not model the query text \"Subject contains 'Hello\" for "
                                            "FolderInfo.GetContents.")

    def test_messages_and_folders_deleted_and_moved(self):
        pst.PersonalStorage.create("dm.pst", pst.FileFormatVersion.UNICODE)
        s = pst.PersonalStorage.from_file("dm.pst", True)
        ids = self.fill(s)
        root = s.root_folder
        inbox, archive = root.get_sub_folder("Inbox"), root.get_sub_folder("Archive")
        s.delete_item(ids[1])
        self.assertEqual([i.subject for i in inbox.get_contents()], ["Hello", "Re: Hello"])
        self.assertEqual(inbox.content_count, 2)
        first = list(inbox.get_contents())[0]
        s.move_item(first, archive)
        s.move_item(archive.get_sub_folder("2024"), inbox)
        inbox.delete_child_item(bytes.fromhex(ids[2]))
        expected = ("Root", [], [("Inbox", [], [("2024", [], [])]), ("Archive", ["Hello"], [])])
        self.assertEqual(self.walk(s), expected)
        self.assertEqual(self.walk(pst.PersonalStorage.from_file("dm.pst", False)), expected)  # written back
        self.assertEqual((inbox.content_count, archive.content_count), (0, 1))
        self.assertEqual((inbox.has_sub_folders, archive.has_sub_folders), (True, False))
        self.assertEqual(s.extract_message(ids[0]).subject, "Hello")  # the moved entry keeps its id
        s.move_item(archive, root)  # into the folder that already holds it: no change
        self.assertEqual(self.walk(s), expected)

    # (what is changed on the filled store, what the store then answers, live and opened again)
    CHANGES = [
        ("change_display_name", lambda s, ids: s.root_folder.get_sub_folder("Archive").change_display_name("Old"),
         lambda s: [f.display_name for f in s.root_folder.get_sub_folders()], ["Inbox", "Old"]),
        ("delete_child_items", lambda s, ids: s.root_folder.get_sub_folder("Inbox").delete_child_items(ids[::2]),
         lambda s: ([i.subject for i in s.root_folder.get_sub_folder("Inbox").get_contents()],
                    s.root_folder.get_sub_folder("Inbox").content_count), (["Agenda"], 1)),
        ("delete_child_items of one id twice", lambda s, ids: s.root_folder.delete_child_items(ids[:1] * 2),
         lambda s: [i.subject for i in s.root_folder.get_sub_folder("Inbox").get_contents()], ["Agenda", "Re: Hello"]),
        ("create_predefined_folder, then add_message",
         lambda s, ids: s.create_predefined_folder("Tasks", pst.StandardIpmFolder.TASKS).add_message(
             mapi_message(*MESSAGES[1])),
         lambda s: [(f.display_name, f.container_class, [i.subject for i in f.get_contents()])
                    for f in (s.root_folder.get_sub_folder("Tasks"),
                              s.get_predefined_folder(pst.StandardIpmFolder.TASKS))],
         [("Tasks", "IPF.Task", ["Agenda"])] * 2),
        ("create_predefined_folder of a path", lambda s, ids: s.create_predefined_folder(
            "Archive\\Sent", pst.StandardIpmFolder.SENT_ITEMS, True),
         lambda s: (s.get_predefined_folder(pst.StandardIpmFolder.SENT_ITEMS).retrieve_full_path(),
                    s.get_predefined_folder(pst.StandardIpmFolder.INBOX)), ("\\Archive\\Sent", None)),
        ("create_predefined_folder of an existing name",
         lambda s, ids: s.create_predefined_folder("Inbox", pst.StandardIpmFolder.INBOX),
         lambda s: (len(s.root_folder.get_sub_folders()),
                    s.get_predefined_folder(pst.StandardIpmFolder.INBOX).content_count), (2, 3)),
        ("set_message_flags, then add_message", lambda s, ids: s.root_folder.get_sub_folder("Inbox").add_message(
            read_message()),
         lambda s: (s.root_folder.get_sub_folder("Inbox").content_count,
                    s.root_folder.get_sub_folder("Inbox").content_unread_count,
                    s.extract_message(list(s.root_folder.get_sub_folder("Inbox").get_contents())[3]).flags),
         (4, 3, mapi.MapiMessageFlags.READ | mapi.MapiMessageFlags.UNSENT)),
    ]

    def test_changes_stick_after_the_store_is_written_and_opened_again(self):
        for label, change, answer, expected in self.CHANGES:
            for road in ("stream", "file"):
                with self.subTest(label, road=road):
                    where = io.BytesIO() if road == "stream" else "changes.pst"
                    s = pst.PersonalStorage.create(where, pst.FileFormatVersion.UNICODE)
                    ids = self.fill(s)
                    change(s, ids)
                    self.assertEqual(answer(s), expected)
                    s.__exit__(None, None, None)
                    again = (pst.PersonalStorage.from_stream(io.BytesIO(where.getvalue())) if road == "stream"
                             else pst.PersonalStorage.from_file(where))
                    self.assertEqual(answer(again), expected)
                    again.__exit__(None, None, None)

    def test_refused_changes_change_nothing(self):
        s = pst.PersonalStorage.create("refused.pst", pst.FileFormatVersion.UNICODE)
        ids = self.fill(s)
        inbox, archive = s.root_folder.get_sub_folder("Inbox"), s.root_folder.get_sub_folder("Archive")
        with open("refused.pst", "rb") as f:
            saved = f.read()
        unknown = "Proxy error(ArgumentException): No item with the entry id '%s' was found."
        for label, call, text in (
                ("rename to a sibling's name", lambda: archive.change_display_name("inbox"),
                 "Proxy error(ArgumentException): A folder named 'inbox' already exists."),
                ("rename to nothing", lambda: archive.change_display_name(""),
                 "Proxy error(ArgumentException): The folder name cannot be empty. (Parameter 'name')"),
                ("rename to None", lambda: archive.change_display_name(None),
                 "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'name')"),
                ("delete_child_items with an unknown id", lambda: inbox.delete_child_items([ids[0], "00"]),
                 unknown % "00"),
                ("delete_child_items of another folder's message", lambda: archive.delete_child_items(ids[:1]),
                 unknown % ids[0]),
                # each id is converted as a String argument is, and a null id is refused by name
                ("delete_child_items of a number", lambda: inbox.delete_child_items([ids[0], 5]),
                 "TypeError: can't build String from 'int'"),
                ("delete_child_items of None", lambda: inbox.delete_child_items([ids[0], None]),
                 "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'entryIdCollection')"),
                ("set_message_flags of another item", lambda: mapi.MapiContact().set_message_flags(
                    mapi.MapiMessageFlags.READ),
                 support.refusal("MapiMessageItemBase", "SetMessageFlags"))):
            with self.subTest(label):
                with self.assertRaises((RuntimeError, TypeError)) as cm:
                    call()
                x = cm.exception
                self.assertEqual(str(x) if isinstance(x, RuntimeError) else "%s: %s" % (type(x).__name__, x), text)
                self.assertEqual(self.walk(s), self.EXPECTED_TREE)
                with open("refused.pst", "rb") as f:
                    self.assertEqual(f.read(), saved)
        s.__exit__(None, None, None)
        readonly = pst.PersonalStorage.from_file("refused.pst", False)
        for label, call in (("rename", lambda f: f.change_display_name("x")),
                            ("delete_child_items", lambda f: f.delete_child_items(ids[:1])),
                            ("create_predefined_folder", lambda f: readonly.create_predefined_folder(
                                "Tasks", pst.StandardIpmFolder.TASKS))):
            with self.subTest(label, store="read-only"):
                with self.assertRaises(RuntimeError) as cm:
                    call(readonly.root_folder.get_sub_folder("Inbox"))
                self.assertEqual(str(cm.exception),
                                 "Proxy error(InvalidOperationException): The storage is opened read-only.")
        self.assertEqual(self.walk(readonly), self.EXPECTED_TREE)

    def test_delete_and_move_refusals(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        ids = self.fill(s)
        root = s.root_folder
        inbox, archive = root.get_sub_folder("Inbox"), root.get_sub_folder("Archive")
        other = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        stranger = other.root_folder.add_sub_folder("Inbox")
        year = archive.get_sub_folder("2024")
        root.add_sub_folder("2024")
        cases = ((lambda: s.delete_item("00FF"), "No item with the entry id '00FF' was found."),
                 (lambda: s.delete_item(None), "(Parameter 'entryId')"),
                 (lambda: inbox.delete_child_item(None), "(Parameter 'entryId')"),
                 (lambda: archive.delete_child_item(bytes.fromhex(ids[0])), "No item with the entry id"),
                 (lambda: s.move_item(list(inbox.get_contents())[0], None), "(Parameter 'newFolder')"),
                 (lambda: s.move_item(stranger, inbox), "The folder is not in this storage."),
                 (lambda: s.move_item(archive, year), "cannot be moved into itself or a folder below it"),
                 (lambda: s.move_item(archive, archive), "cannot be moved into itself"),
                 (lambda: s.move_item(year, root), "A folder named '2024' already exists."))
        for call, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertIn(text, str(cm.exception))
        self.assertEqual(self.walk(s), ("Root", [], [("Inbox", [m[2] for m in MESSAGES], []),
                                                     ("Archive", [], [("2024", [], [])]), ("2024", [], [])]))
        readonly = pst.PersonalStorage.from_stream(io.BytesIO(self.saved(s)), False)
        with self.assertRaises(RuntimeError) as cm:
            readonly.delete_item(ids[0])
        self.assertIn("read-only", str(cm.exception))

    def saved(self, s):
        out = io.BytesIO()
        s.save_as(out, pst.FileFormat.PST)
        return out.getvalue()

    def test_enumeration_reads_element_by_element(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        inbox = s.root_folder.add_sub_folder("Inbox")
        for m in MESSAGES[:2]:
            inbox.add_message(mapi_message(*m))
        snapshot = inbox.get_contents()
        self.ref.reset()
        it = iter(inbox.enumerate_messages())
        first = next(it)
        self.assertEqual(first.subject, "Hello")
        self.assertEqual(self.ref.entries().count("MoveNext"), 1)
        inbox.add_message(mapi_message(*MESSAGES[2]))  # met by the enumeration still running
        self.assertEqual([i.subject for i in it], ["Agenda", "Re: Hello"])
        self.assertEqual(self.ref.entries().count("MoveNext"), 4)  # one per element, one for the end
        self.assertEqual([i.subject for i in snapshot], ["Hello", "Agenda"])

    def test_refusals(self):
        s = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        inbox = s.root_folder.add_sub_folder("Inbox")
        cases = [
            (lambda: s.extract_message("0102"), "ArgumentException", "No message of entry id '0102' is in the storage."),
            (lambda: s.extract_message(pst.MessageInfo()), "ArgumentException",
             "No message of entry id '' is in the storage."),
            (lambda: s.extract_message(None), "ArgumentNullException", "Value cannot be null. (Parameter 'messageInfo')"),
            (lambda: inbox.add_message(None), "ArgumentNullException", "Value cannot be null. (Parameter 'message')"),
            (lambda: inbox.add_sub_folder(None), "ArgumentNullException", "Value cannot be null. (Parameter 'name')"),
            (lambda: inbox.add_sub_folder(""), "ArgumentException", "The folder name cannot be empty. (Parameter 'name')"),
            (lambda: s.root_folder.add_sub_folder("INBOX"), "ArgumentException", "A folder named 'INBOX' already exists."),
            (lambda: pst.PersonalStorage.from_file("missing.pst"), "FileNotFoundException",
             "Could not find file 'missing.pst'."),
            (lambda: pst.PersonalStorage.create(os.path.join("no-such-dir", "a.pst"), pst.FileFormatVersion.UNICODE),
             "DirectoryNotFoundException", "Could not find a part of the path 'no-such-dir/a.pst'."),
            (lambda: pst.PersonalStorageQueryBuilder().find_conversation_thread(None), "ArgumentNullException",
             "Value cannot be null. (Parameter 'relatedMessage')"),
        ]
        for op, exc, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as cm:
                    op()
                self.assertEqual(str(cm.exception), "Proxy error(%s): %s" % (exc, text))
        self.assertEqual(list(inbox.get_sub_folders()), [])

    def test_stream_failures_pass_the_python_error(self):
        class Failing(io.BytesIO):
            def readinto(self, *args):
                raise ZeroDivisionError("read")

            def write(self, *args):
                raise ZeroDivisionError("write")
        for op in (lambda: pst.PersonalStorage.from_stream(Failing()),
                   lambda: pst.PersonalStorage.create(Failing(), pst.FileFormatVersion.UNICODE),
                   lambda: mbox.MboxrdStorageReader(Failing(), None),
                   lambda: mbox.MboxrdStorageWriter(Failing(), True).write_message(mail_message("a@x", "s", "b")),
                   lambda: storage.MailStorageConverter.mbox_to_pst(Failing(), io.BytesIO())):
            with self.assertRaises(ZeroDivisionError):
                op()


class CountingBytesIO(io.BytesIO):
    def __init__(self, *args):
        super().__init__(*args)
        self.sizes = []

    def write(self, b):
        self.sizes.append(len(b))
        return super().write(b)


class StreamWriteBackTest(StorageCase):
    """A store made in a stream is written there when it is made and at dispose, in large pieces."""

    def test_changes_wait_for_dispose_and_arrive_in_few_large_writes(self):
        stream = CountingBytesIO(b"kept prefix|")
        stream.seek(0, io.SEEK_END)
        with pst.PersonalStorage.create(stream, pst.FileFormatVersion.UNICODE) as s:
            made = stream.getvalue()
            self.assertEqual(len(stream.sizes), 1)
            self.fill(s)
            inbox = s.root_folder.get_sub_folder("Inbox")
            for i in range(300):
                inbox.add_message(mapi_message("ann@example.com", "bob@example.com", "Bulk %d" % i, "x" * 200))
            self.assertEqual(stream.getvalue(), made)  # nothing written by the changes
            expected = io.BytesIO()
            s.save_as(expected, pst.FileFormat.PST)
        data = stream.getvalue()
        self.assertEqual(data[:12], b"kept prefix|")
        self.assertEqual(data[12:], expected.getvalue())  # the whole store, as save_as writes it
        self.assertGreater(len(data), 1 << 17)
        self.assertLessEqual(len(stream.sizes), 3)
        self.assertTrue(all(n >= 1 << 16 for n in stream.sizes[1:-1]), stream.sizes)
        back = pst.PersonalStorage.from_stream(io.BytesIO(data[12:]))
        self.assertEqual(back.root_folder.get_sub_folder("Inbox").content_count, 303)

    def test_a_store_dropped_without_dispose_is_written_when_its_last_handle_goes(self):
        stream = io.BytesIO()
        s = pst.PersonalStorage.create(stream, pst.FileFormatVersion.UNICODE)
        inbox = s.root_folder.add_sub_folder("Inbox")
        inbox.add_message(mapi_message(*MESSAGES[1]))
        del s
        gc.collect()
        made = stream.getvalue()
        self.assertEqual(self.walk(pst.PersonalStorage.from_stream(io.BytesIO(made))), ("Root", [], []))
        inbox.add_message(mapi_message(*MESSAGES[0]))  # the folder keeps its store: it is written later
        self.assertEqual(stream.getvalue(), made)
        del inbox
        gc.collect()
        self.assertEqual(self.walk(pst.PersonalStorage.from_stream(io.BytesIO(stream.getvalue()))),
                         ("Root", [], [("Inbox", ["Agenda", "Hello"], [])]))

    def test_a_store_in_a_file_is_still_written_after_each_change(self):
        with pst.PersonalStorage.create("each.pst", pst.FileFormatVersion.UNICODE) as s:
            s.root_folder.add_sub_folder("Inbox").add_message(mapi_message(*MESSAGES[0]))
            self.assertEqual(self.walk(pst.PersonalStorage.from_file("each.pst", False)),
                             ("Root", [], [("Inbox", ["Hello"], [])]))

    def test_add_messages_adds_each_message_in_order(self):
        for how, make in (("stream", lambda: pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)),
                          ("file", lambda: pst.PersonalStorage.create("bulk.pst", pst.FileFormatVersion.UNICODE))):
            with self.subTest(store=how):
                s = make()
                inbox = s.root_folder.add_sub_folder("Inbox")
                one = inbox.add_message(mapi_message(*MESSAGES[2]))
                self.assertIsNone(inbox.add_messages([mapi_message(*m) for m in MESSAGES[:2]]))
                inbox.add_messages(mapi_message(*m) for m in MESSAGES[:1])  # any iterable
                infos = list(inbox.get_contents())
                self.assertEqual([i.subject for i in infos], ["Re: Hello", "Hello", "Agenda", "Hello"])
                self.assertEqual(inbox.content_count, 4)
                self.assertEqual(infos[0].entry_id_string, one)
                self.assertEqual(len({i.entry_id_string for i in infos}), 4)
                self.assertEqual(s.extract_message(infos[1]).body, MESSAGES[0][3])
                if how == "file":
                    self.assertEqual(self.walk(pst.PersonalStorage.from_file("bulk.pst", False)),
                                     ("Root", [], [("Inbox", ["Re: Hello", "Hello", "Agenda", "Hello"], [])]))
                s.__exit__(None, None, None)

    def test_add_messages_refuses_a_bad_element_before_adding_any(self):
        null = "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'message')"
        cast = ("Proxy error(InvalidCastException): The collection holds an element where a MapiMessage "
                "element is read.")
        s = pst.PersonalStorage.create("refused.pst", pst.FileFormatVersion.UNICODE)
        inbox = s.root_folder.add_sub_folder("Inbox")
        inbox.add_message(mapi_message(*MESSAGES[0]))
        with open("refused.pst", "rb") as f:
            saved = f.read()
        for bad, text in ((None, null), (email.MailMessage(), cast), ("text", cast)):
            with self.subTest(bad=bad):
                with self.assertRaises(RuntimeError) as cm:
                    inbox.add_messages([mapi_message(*MESSAGES[1]), bad, mapi_message(*MESSAGES[0])])
                self.assertEqual(str(cm.exception), text)
                self.assertEqual(inbox.content_count, 1)  # the messages before it are not added either
        self.assertEqual([i.subject for i in inbox.get_contents()], ["Hello"])
        with open("refused.pst", "rb") as f:
            self.assertEqual(f.read(), saved)  # nothing written back
        # a retry without the bad element adds each message once
        inbox.add_messages([mapi_message(*MESSAGES[1]), mapi_message(*MESSAGES[0])])
        self.assertEqual([i.subject for i in inbox.get_contents()], ["Hello", "Agenda", "Hello"])
        s.__exit__(None, None, None)
        with self.assertRaises(RuntimeError) as cm:
            inbox.add_messages(None)
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentNullException): Value cannot be null. "
                                            "(Parameter 'messages')")


class NoSeekReader(io.RawIOBase):
    def __init__(self, data):
        self.data, self.at = data, 0

    def readable(self):
        return True

    def seekable(self):
        return False

    def readinto(self, b):
        n = min(len(b), len(self.data) - self.at)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


class MboxStreamingTest(StorageCase):
    """The readers read one message at a time from where the text is, and only text in the form
    the writer writes."""
    READERS = (("mboxrd", lambda src: mbox.MboxrdStorageReader(src, None)),
               ("mboxo", lambda src: mbox.MboxoStorageReader(src, None)),
               ("create_reader", lambda src: mbox.MboxStorageReader.create_reader(src, None)))
    REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
               "itself; this data was not saved by it.")

    def written(self, mails):
        stream = io.BytesIO()
        with mbox.MboxrdStorageWriter(stream, True) as w:
            for sender, subject, body in mails:
                w.write_message(mail_message(sender, subject, body))
        return stream.getvalue()

    def read(self, reader):
        got = []
        while True:
            m = reader.read_next_message()
            if m is None:
                return got
            got.append((m.from_address and m.from_address.address, m.subject, m.body))

    def test_foreign_data_is_refused(self):
        saved = io.BytesIO()
        with pst.PersonalStorage.create(saved, pst.FileFormatVersion.UNICODE):
            pass
        for data in (b"garbage\nFrom a@example.com\n", b"Subject: no separator\n\nbody\n", b"\nFrom a@b\n\nx\n",
                     b"From", b"Fro\n", bytes(range(256)), saved.getvalue()):
            with open("foreign.mbox", "wb") as f:
                f.write(data)
            for name, make in self.READERS:
                for how, source in (("BytesIO", lambda: io.BytesIO(data)), ("path", lambda: "foreign.mbox")):
                    with self.subTest(data=data[:20], reader=name, read_from=how):
                        with self.assertRaises(RuntimeError) as cm:
                            make(source())
                        self.assertEqual(str(cm.exception), self.REFUSED)
        for data in (b"", b"From x"):  # no message, and a message without an end of line
            with self.subTest(accepted=data):
                r = mbox.MboxrdStorageReader(io.BytesIO(data), None)
                self.assertEqual((r.get_total_items_count(), len(self.read(r))), (len(data) and 1, len(data) and 1))

    def test_a_large_text_reads_back_whole_from_every_source(self):
        # bodies of every size around the pieces the reader takes (64 KB), one of several pieces
        mails = [("m%d@example.com" % i, "Subject %d" % i, ("From line %d\n>From quoted\n" % i) + "y" * (i * 997 % 9000))
                 for i in range(120)]
        mails.insert(60, ("big@example.com", "Big", "\n".join("line %d From here" % k for k in range(20000))))
        data = self.written(mails)
        self.assertGreater(len(data), 5 << 16)
        with open("large.mbox", "wb") as f:
            f.write(data)
        prefixed = io.BytesIO(b"not mbox text|" + data)
        prefixed.seek(14)
        sources = (("BytesIO", lambda: io.BytesIO(data)), ("path", lambda: "large.mbox"),
                   ("from its position", lambda: prefixed), ("not seekable", lambda: NoSeekReader(data)))
        for how, source in sources:
            with self.subTest(read_from=how):
                prefixed.seek(14)
                r = mbox.MboxrdStorageReader(source(), None)
                self.assertEqual(r.get_total_items_count(), len(mails))
                if how == "from its position":
                    prefixed.seek(0)  # the caller moving the stream does not move the reader
                self.assertEqual(self.read(r), mails)



class MboxScenarioTest(StorageCase):
    MAILS = [(m[0], m[2], m[3]) for m in MESSAGES]

    def write(self, target):
        with mbox.MboxrdStorageWriter(target, True) as w:
            for sender, subject, body in self.MAILS:
                out = []
                w.write_message(mail_message(sender, subject, body), out)
                self.assertEqual(out, [marker(sender)])
            out = ["From custom-marker"]
            w.write_message(mail_message("eve@example.com", "Marked", "x"), out)
            self.assertEqual(out, ["From custom-marker"])

    def read_all(self, reader):
        got = []
        self.assertEqual(reader.get_total_items_count(), 4)
        while True:
            out = []
            message = reader.read_next_message(out)
            if message is None:
                self.assertEqual(out, [None])
                return got
            got.append((out[0], message.from_address.address, message.subject, message.body))

    def test_written_and_read_back(self):
        expected = [(marker(s), s, subject, body) for s, subject, body in self.MAILS]
        expected.append(("From custom-marker", "eve@example.com", "Marked", "x"))
        target = io.BytesIO()
        self.write(target)
        self.write("out.mbox")
        with open("out.mbox", "rb") as f:
            data = f.read()
        self.assertEqual(target.getvalue(), data)
        self.assertIn(b"\n>From the start\n>>From quoted", data)
        for how, make in (("path", lambda: mbox.MboxrdStorageReader("out.mbox", None)),
                          ("BytesIO", lambda: mbox.MboxrdStorageReader(io.BytesIO(data), mbox.MboxLoadOptions()))):
            with self.subTest(read_from=how):
                with make() as reader:
                    self.assertEqual(self.read_all(reader), expected)
                    self.assertIsNone(reader.read_next_message())


    MBOXO = (b"From ann@example.com\nSubject: One\nFrom: ann@example.com\n\nline\n>From kept\n>>From deeper\n\n"
             b"From bob@example.com\nSubject: Two\n\nplain\n")

    def test_the_two_forms_read_quoted_from_lines(self):
        # a single part keeps its last line break, as Python's mailbox reads it
        cases = ((mbox.MboxoStorageReader, "line\n>From kept\n>>From deeper\n"),
                 (mbox.MboxrdStorageReader, "line\nFrom kept\n>From deeper\n"))
        with open("o.mbox", "wb") as f:
            f.write(self.MBOXO)
        for cls, body in cases:
            for how, make in (("path", lambda: cls("o.mbox", None)), ("BytesIO", lambda: cls(io.BytesIO(self.MBOXO), None))):
                with self.subTest(reader=cls.__name__, read_from=how):
                    with make() as reader:
                        self.assertEqual(reader.get_total_items_count(), 2)
                        out = []
                        first = reader.read_next_message(out)
                        self.assertEqual((out, first.subject, first.body), (["From ann@example.com"], "One", body))
                        self.assertEqual(reader.read_next_message(None).body, "plain\n")
                        self.assertIsNone(reader.read_next_message())
        with self.assertRaises(RuntimeError) as cm:
            mbox.MboxoStorageReader("missing.mbox", None)
        self.assertIn("FileNotFoundException", str(cm.exception))

    def test_create_reader_gives_a_reader_of_the_written_form(self):
        self.write("out.mbox")
        with open("out.mbox", "rb") as f:
            data = f.read()
        expected = [(marker(s), s, subject, body) for s, subject, body in self.MAILS]
        expected.append(("From custom-marker", "eve@example.com", "Marked", "x"))
        for how, make in (("path", lambda: mbox.MboxStorageReader.create_reader("out.mbox", None)),
                          ("BytesIO", lambda: mbox.MboxStorageReader.create_reader(io.BytesIO(data), None))):
            with self.subTest(read_from=how):
                reader = make()
                self.assertIs(type(reader), mbox.MboxStorageReader)
                self.assertIs(type(mbox.MboxrdStorageReader._cast_to(reader).value), mbox.MboxrdStorageReader)
                self.assertEqual(self.read_all(reader), expected)  # the base class's members read it
                self.assertIsNone(reader.read_next_message(None))

    def test_reading_forms_share_one_position(self):
        self.write("out.mbox")
        r = mbox.MboxrdStorageReader("out.mbox", None)
        self.assertEqual(r.read_next_message().subject, "Hello")
        self.assertEqual(r.read_next_message(None).subject, "Agenda")
        out = ["ignored"]
        self.assertEqual(r.read_next_message(out, None).subject, "Re: Hello")
        self.assertEqual(out, [marker("bob@example.com")])
        self.assertEqual(r.read_next_message([]).subject, "Marked")

    def test_refusals(self):
        w = mbox.MboxrdStorageWriter(io.BytesIO(), True)
        for op, exc, text in (
                (lambda: mbox.MboxrdStorageReader("missing.mbox", None), "FileNotFoundException",
                 "Could not find file 'missing.mbox'."),
                (lambda: mbox.MboxrdStorageReader(None, None), "ArgumentNullException",
                 "Value cannot be null. (Parameter 'stream')"),
                (lambda: mbox.MboxrdStorageWriter(None, True), "ArgumentNullException",
                 "Value cannot be null. (Parameter 'stream')"),
                (lambda: w.write_message(None), "ArgumentNullException", "Value cannot be null. (Parameter 'message')")):
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as cm:
                    op()
                self.assertEqual(str(cm.exception), "Proxy error(%s): %s" % (exc, text))
        w.__exit__(None, None, None)
        with self.assertRaises(RuntimeError) as cm:
            w.write_message(email.MailMessage())
        self.assertEqual(str(cm.exception), "Proxy error(ObjectDisposedException): Cannot access a disposed object.")

    def test_mbox_to_pst(self):
        self.write("in.mbox")
        with open("in.mbox", "rb") as f:
            data = f.read()
        subjects = [m[1] for m in self.MAILS] + ["Marked"]
        converted = ("Root", [], [("Inbox", subjects, [])])
        written = io.BytesIO()
        for how, run, reopen in (
                ("paths", lambda: storage.MailStorageConverter.mbox_to_pst("in.mbox", "out.pst"),
                 lambda: pst.PersonalStorage.from_file("out.pst", False)),
                ("stream to path", lambda: storage.MailStorageConverter.mbox_to_pst(io.BytesIO(data), "out2.pst"),
                 lambda: pst.PersonalStorage.from_file("out2.pst", False)),
                ("streams", lambda: storage.MailStorageConverter.mbox_to_pst(io.BytesIO(data), written, None),
                 lambda: pst.PersonalStorage.from_stream(io.BytesIO(written.getvalue())))):
            with self.subTest(how=how):
                s = run()
                self.assertIs(type(s), pst.PersonalStorage)
                self.assertEqual(self.walk(s), converted)
                self.assertEqual(self.walk(reopen()), converted)
                info = list(s.root_folder.get_sub_folder("Inbox").get_contents())[0]
                message = s.extract_message(info)
                self.assertEqual((message.subject, message.sender_email_address, message.body),
                                 ("Hello", "ann@example.com", MESSAGES[0][3]))

    def test_mbox_into_an_open_storage(self):
        self.write("in.mbox")
        reader = mbox.MboxrdStorageReader("in.mbox", None)
        reader.read_next_message()  # only the messages not read yet are converted
        pst.PersonalStorage.create("target.pst", pst.FileFormatVersion.UNICODE)
        target = pst.PersonalStorage.from_file("target.pst")
        self.assertIsNone(storage.MailStorageConverter.mbox_to_pst(reader, target, "Imported", None))
        expected = ("Root", [], [("Imported", ["Agenda", "Re: Hello", "Marked"], [])])
        self.assertEqual(self.walk(target), expected)
        self.assertEqual(self.walk(pst.PersonalStorage.from_file("target.pst", False)), expected)
        self.assertIsNone(reader.read_next_message())
        with self.assertRaises(RuntimeError) as cm:
            storage.MailStorageConverter.mbox_to_pst(reader, None, "Imported", None)
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'pst')")


class OtherReadersScenarioTest(StorageCase):
    OPENERS = [
        ("OlmStorage()", olm.OlmStorage, lambda s: (s.get_folders(), s.get_total_items_count())),
        ("OlmStorage.from_file", olm.OlmStorage.from_file, lambda s: (s.get_folders(), s.folder_hierarchy)),
        ("NotesStorageFacility()", nsf.NotesStorageFacility, lambda s: list(s.enumerate_messages())),
        ("NotesStorageFacility(options)", lambda n: nsf.NotesStorageFacility(n, nsf.NsfLoadOptions()),
         lambda s: list(s.enumerate_messages())),
        ("TgzReader()", zimbra.TgzReader, lambda s: (s.read_next_message(), s.get_total_items_count())),
    ]
    LOADS_STATE = ("OlmStorage.from_file",)
    # the readers of formats the reference side does not read refuse any data, naming the format
    FORMATS = {"OlmStorage()": "OLM", "NotesStorageFacility()": "NSF", "NotesStorageFacility(options)": "NSF",
               "TgzReader()": "TGZ"}

    def test_smoke(self):
        touch("empty.bin")
        with pst.PersonalStorage.create("store.bin", pst.FileFormatVersion.UNICODE) as s:
            self.fill(s)
        for label, open_it, walk in self.OPENERS:
            for name in ("empty.bin", "store.bin"):
                with self.subTest(reader=label, file=name):
                    self.ref.reset()
                    if label in self.LOADS_STATE and name == "store.bin":
                        # a load reads its own kind's saved state only: a saved PST is refused
                        with self.assertRaises(RuntimeError) as cm:
                            open_it(name)
                        self.assertIn("holds a saved 'Tarvex.Email.Storage.Pst.PersonalStorage', which is not a '",
                                      str(cm.exception))
                        continue
                    if label in self.FORMATS and name == "store.bin":
                        with self.assertRaises(RuntimeError) as cm:
                            open_it(name)
                        self.assertIn("does not read the %s format" % self.FORMATS[label], str(cm.exception))
                        continue
                    with open_it(name) as r:
                        # no data is no refusal; reading a format this side does not read is not modelled
                        with self.assertRaises(RuntimeError) as cm:
                            walk(r)
                        self.assertIn("does not model", str(cm.exception))
                    self.assertEqual(self.ref.entries().count("Dispose"), 1)
            with self.subTest(reader=label, file="missing"):
                with self.assertRaises(RuntimeError) as cm:
                    open_it("missing.bin")
                self.assertEqual(str(cm.exception), not_found("missing.bin"))


MBOX_READER = "VekNs_Tarvex.VekNs_Email.VekNs_Storage.VekNs_Mbox.VekCs_MboxStor_8F97284A"
MBOX_CHILD = r"""
import io, json
import tarvex.email.storage.mbox as mbox
DATA = b"From a@example.com\nSubject: s\n\nbody\n"
CASES = {
    "create_reader": lambda: mbox.MboxStorageReader.create_reader(io.BytesIO(DATA), None),
    "mboxrd": lambda: mbox.MboxrdStorageReader(io.BytesIO(DATA), None),
    "mboxo": lambda: mbox.MboxoStorageReader(io.BytesIO(DATA), None),
    "options": lambda: mbox.MboxLoadOptions(),
    "writer": lambda: mbox.MboxrdStorageWriter(io.BytesIO(), False),
}
first = {k: run(v) for k, v in CASES.items()}
print("OUT " + json.dumps({"first": first, "again": {k: run(v) for k, v in CASES.items()}}))
"""


class MboxBindingFailureTest(unittest.TestCase):
    def test_a_hidden_cast_entry_of_the_base_reader_fails_both_readers(self):
        r = missing_entries_child(MBOX_CHILD, [(MBOX_READER, "btp_CastTo")])
        text = binding_text(MBOX_READER, "btp_CastTo")
        expected = {"create_reader": [["TypeError", text]],
                    "mboxrd": [["TypeError", "one or more refereced type is not initialized"], ["TypeError", text]],
                    "mboxo": [["TypeError", "one or more refereced type is not initialized"], ["TypeError", text]],
                    "options": ["ok", "MboxLoadOptions"], "writer": ["ok", "MboxrdStorageWriter"]}
        for run in ("first", "again"):  # the state persists
            for case, result in expected.items():
                with self.subTest(run=run, case=case):
                    self.assertEqual(r[run][case], result)


if __name__ == "__main__":
    unittest.main()
