"""ImapClient against the reference mailbox server: a session that lists and
selects folders, searches with built queries, fetches and saves messages,
appends, copies and moves them, changes flags, deletes and expunges, pages
through a folder and builds a fluent request; the server's refusals; the
EmailClient view of a connected client; a host outside the reserved test names,
refused by name. Each session fills a new user's mailbox through the client
first. The server's answers and the call log are the oracle."""
import datetime
import gc
import io
import os
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.clients.smtp as smtp
from tarvex.email.storage import mbox
from oracle import Oracle, oid
import support

F = imap.ImapMessageFlags
SEEDED = [("1", "Welcome", "admin@example.com", True, False),
          ("2", "Quarterly report", "alice@example.com", False, False),
          ("3", "Re: Quarterly report", "bob@example.com", True, True)]


class FailingRead(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        raise OSError("disk gone")


HOST = "imap.example.com"
# What each session appends first: (folder, subject, sender, body, flags after the append as
# names of ImapMessageFlags; None keeps the appended message's Recent flag).
FILLED = [("INBOX", "Welcome", "admin@example.com", "Welcome to your mailbox.", ("is_read",)),
          ("INBOX", "Quarterly report", "alice@example.com", "The figures are attached.", None),
          ("INBOX", "Re: Quarterly report", "bob@example.com", "Thanks.", ("is_read", "flagged")),
          ("Archive", "Old notes", "carol@example.com", "Kept for reference.", ("is_read",))]


def fill(user):
    """Fills the user's new mailbox through a client of its own: INBOX holds three messages and
    Archive one, sent a day apart from 2026-01-05 09:00."""
    c = imap.ImapClient(HOST, 993, user, "secret")
    c.create_folder("Archive")
    for n, (folder, subject, sender, body, flags) in enumerate(FILLED):
        m = email.MailMessage()
        m.from_address = email.MailAddress(sender)
        m.subject, m.body = subject, body
        m.date = datetime.datetime(2026, 1, 5 + n, 9)
        c.append_message(folder, m)
        if flags is not None:
            c.select_folder(folder)
            bits = F.empty
            for name in flags:
                bits = F.bitwise_or(bits, getattr(F, name))
            c.change_message_flags(len(c.list_messages(folder_name=folder)), bits)


def connect(user=None):
    """A client of a new user whose mailbox holds FILLED (or of `user`, as it is)."""
    if user is None:
        user = support.new_user()
        fill(user)
    return imap.ImapClient(HOST, 993, user, "secret")


def summary(infos):
    """(sequence number, unique id, subject) of each listed message, in order."""
    return [(m.sequence_number, m.unique_id, m.subject) for m in infos]


class Session(Oracle):
    def setUp(self):
        super(Session, self).setUp()
        self.c = connect()
        self.ref.reset()

    def folder(self, name):
        return self.c.list_messages(folder_name=name)

    def assertManaged(self, call, exc_type, text):
        with self.assertRaises(RuntimeError) as cm:
            call()
        self.assertEqual(str(cm.exception), "Proxy error(%s): %s" % (exc_type, text))


class FolderTest(Session):
    def test_list_select_exist_create(self):
        c = self.c
        folders = c.list_folders()
        self.assertIsInstance(folders, imap.ImapFolderInfoCollection)
        self.assertEqual([(f.name, f.total_message_count, f.selectable) for f in folders],
                         [("INBOX", 3, True), ("Archive", 1, True)])
        self.assertEqual(folders[0].new_message_count, 1)  # one message is not read
        self.assertEqual(folders[0].uid_next, 4)
        self.ref.reset()
        c.select_folder("Archive")
        self.assertEqual(c.current_folder.name, "Archive")
        ops = [l for l in self.ref.calls() if l.startswith(("call_", "get_"))]
        self.assertEqual(ops[:2], ['call_002_SelectFolder %s "Archive"' % oid(c), "get_CurrentFolder %s" % oid(c)])
        c.select_folder("inbox")  # INBOX in any case
        self.assertEqual(c.current_folder.name, "INBOX")
        c.create_folder("Projects")
        self.assertEqual([f.name for f in c.list_folders()], ["INBOX", "Archive", "Projects"])
        self.assertEqual(summary(self.folder("Projects")), [])
        cases = [("Projects", True, "Projects"), ("INBOX", True, "INBOX"), ("Nowhere", False, None)]
        for name, exists, got in cases:
            with self.subTest(name=name):
                out = [None]
                self.assertIs(c.exist_folder(name, out), exists)
                self.assertEqual(out[0].name if out[0] is not None else None, got)
                with self.assertRaises(RuntimeError) as cm:  # the plain overload
                    c.exist_folder(name)
                self.assertEqual(str(cm.exception), support.refusal("ImapClient", "ExistFolder"))
        archive = c.list_folders()[1]
        out = [archive, 7]
        self.assertIs(c.exist_folder("Nowhere", out), False)  # the default's object comes back
        self.assertEqual((oid(out[0]), out[1]), (oid(archive), 7))
        self.assertIsNot(out[0], archive)

    def test_refusals(self):
        c = self.c
        cases = [
            (lambda: c.select_folder("Nowhere"), "InvalidOperationException", "The folder 'Nowhere' does not exist."),
            (lambda: c.select_folder(None), "ArgumentNullException", "Value cannot be null. (Parameter 'folderName')"),
            (lambda: c.create_folder("Archive"), "InvalidOperationException", "The folder 'Archive' already exists."),
            (lambda: c.create_folder(""), "ArgumentException", "The folder name is empty."),
            (lambda: c.list_messages(folder_name="Nowhere"), "InvalidOperationException",
             "The folder 'Nowhere' does not exist."),
        ]
        for call, exc_type, text in cases:
            with self.subTest(text=text):
                self.assertManaged(call, exc_type, text)
        # a refused selection keeps the previous one
        c.select_folder("Archive")
        self.assertManaged(lambda: c.select_folder("Nowhere"), "InvalidOperationException",
                           "The folder 'Nowhere' does not exist.")
        self.assertEqual(c.current_folder.name, "Archive")


class MessageTest(Session):
    def test_listing_describes_the_seeded_messages(self):
        infos = self.folder("INBOX")
        self.assertIsInstance(infos, imap.ImapMessageInfoCollection)
        self.assertEqual([(m.unique_id, m.subject, m.from_address.address, m.is_read, m.flagged) for m in infos],
                         SEEDED)
        self.assertEqual([m.sequence_number for m in infos], [1, 2, 3])
        self.assertEqual({m.parent_folder for m in infos}, {"INBOX"})
        self.assertEqual([m.recent for m in infos], [False, True, False])

    def test_search_with_built_queries(self):
        c = self.c
        q = imap.ImapQueryBuilder()
        cases = [
            ("subject contains", lambda: q.subject.contains("report"), ["Quarterly report", "Re: Quarterly report"]),
            ("subject, other case", lambda: q.subject.contains("WELCOME"), ["Welcome"]),
            ("from contains", lambda: q.from_address.contains("alice"), ["Quarterly report"]),
            ("no hit", lambda: q.subject.contains("invoice"), []),
            ("has flags", lambda: q.has_flags(F.flagged), ["Re: Quarterly report"]),
            ("has both flags", lambda: q.has_flags(F.bitwise_or(F.flagged, F.is_read)), ["Re: Quarterly report"]),
            ("has no flags", lambda: q.has_no_flags(F.is_read), ["Quarterly report"]),
            ("empty flag set", lambda: q.has_flags(F.empty), [m[1] for m in SEEDED]),
        ]
        for name, make, subjects in cases:
            with self.subTest(name):
                self.assertEqual([m.subject for m in c.list_messages(make())], subjects)
        # the search reads the selected folder
        c.select_folder("Archive")
        self.assertEqual([m.subject for m in c.list_messages(q.subject.contains("notes"))], ["Old notes"])
        self.ref.reset()
        query = q.subject.contains("x")
        c.list_messages(query)
        self.assertEqual(self.ref.calls()[-1], "call_022_ListMessages %s %s" % (oid(c), oid(query)))
        self.assertManaged(lambda: c.list_messages(query=None), "ArgumentNullException",
                           "Value cannot be null. (Parameter 'query')")

    def test_fetch_and_save(self):
        c = self.c
        c.select_folder("INBOX")
        m = c.fetch_message(2)
        self.assertIsInstance(m, email.MailMessage)
        self.assertEqual((m.subject, m.body, m.from_address.address),
                         ("Quarterly report", "The figures are attached.", "alice@example.com"))
        m.subject = "changed here"  # a copy: the server keeps its own
        self.assertEqual(c.fetch_message(2).subject, "Quarterly report")
        c.save_message(3, "saved.eml")
        self.assertTrue(os.path.getsize("saved.eml") > 0)
        self.assertEqual(email.MailMessage.load("saved.eml").subject, "Re: Quarterly report")
        for n in (0, 4, -1):
            with self.subTest(sequence=n):
                self.assertManaged(lambda: c.fetch_message(n), "ArgumentOutOfRangeException",
                                   "There is no message of sequence number %d in the selected folder." % n)
        self.assertFalse(os.path.exists("bad.eml"))
        self.assertManaged(lambda: c.save_message(9, "bad.eml"), "ArgumentOutOfRangeException",
                           "There is no message of sequence number 9 in the selected folder.")
        self.assertFalse(os.path.exists("bad.eml"))

    def test_without_selection_the_default_folder_serves(self):
        c = self.c
        self.assertEqual(c.fetch_message(1).subject, "Welcome")  # INBOX
        try:
            imap.ImapClient.set_default_folder("Archive")
            self.assertEqual(c.fetch_message(1).subject, "Old notes")
            imap.ImapClient.set_default_folder("Gone")
            self.assertManaged(lambda: c.fetch_message(1), "InvalidOperationException", "No folder is selected.")
            c.select_folder("INBOX")  # a selection wins over the default
            self.assertEqual(c.fetch_message(1).subject, "Welcome")
        finally:
            imap.ImapClient.set_default_folder(None)

    def test_append_copy_move(self):
        c = self.c
        msg = email.MailMessage()
        msg.subject = "Minutes"
        uid = c.append_message("Archive", msg)
        self.assertEqual(uid, "2")
        msg.subject = "after the append"
        self.assertEqual(summary(self.folder("Archive")), [(1, "1", "Old notes"), (2, "2", "Minutes")])
        self.assertIs(self.folder("Archive")[1].recent, True)
        c.select_folder("INBOX")
        self.assertEqual(c.copy_message("3", "Archive"), "3")
        self.assertEqual(summary(self.folder("INBOX"))[2], (3, "3", "Re: Quarterly report"))
        copied = self.folder("Archive")[2]
        self.assertEqual((copied.subject, copied.flagged, copied.is_read), ("Re: Quarterly report", True, True))
        self.assertEqual(c.move_message("1", "Archive"), "4")
        # the source renumbers; unique ids stay
        self.assertEqual(summary(self.folder("INBOX")), [(1, "2", "Quarterly report"), (2, "3", "Re: Quarterly report")])
        self.assertEqual([m.subject for m in self.folder("Archive")],
                         ["Old notes", "Minutes", "Re: Quarterly report", "Welcome"])
        self.assertEqual([f.total_message_count for f in c.list_folders()], [2, 4])
        refusals = [
            (lambda: c.copy_message("1", "Archive"), "ArgumentException",
             "There is no message of unique id '1' in the selected folder."),
            (lambda: c.move_message("2", "Nowhere"), "InvalidOperationException", "The folder 'Nowhere' does not exist."),
            (lambda: c.append_message("Archive", None), "ArgumentNullException",
             "Value cannot be null. (Parameter 'message')"),
        ]
        for call, exc_type, text in refusals:
            with self.subTest(text=text):
                self.assertManaged(call, exc_type, text)
        self.assertEqual(len(self.folder("INBOX")), 2)  # a refused move removes nothing
        self.assertEqual(self.ref.entries().count("call_007_MoveMessage"), 2)

    def test_the_internal_date_is_when_the_server_took_the_message(self):
        # a delivery by SMTP and an append, dated or not, are taken now; a copy or a move keeps
        # the date its message was taken (RFC 3501 2.3.3); the date column stays the Date header
        user = support.new_user()
        before = datetime.datetime.now(datetime.timezone.utc)
        smtp.SmtpClient(HOST, 25, "a@example.com", "p").send(email.MailMessage.load(io.BytesIO(
            b"From: a@example.com\nTo: %s\nSubject: old\nDate: Fri, 31 Dec 1999 23:59:00 +0000\n\nb\n" % user.encode())))
        c = imap.ImapClient(HOST, 993, user, "p")
        c.append_message("INBOX", email.MailMessage.load(io.BytesIO(b"From: a@example.com\nSubject: undated\n\nb\n")))
        dated = email.MailMessage("a@example.com", user, "dated", "b")
        dated.date = datetime.datetime(2026, 1, 5, 9)
        c.append_message(dated)
        after = datetime.datetime.now(datetime.timezone.utc)
        infos = c.list_messages(folder_name="INBOX")
        self.assertEqual([m.subject for m in infos], ["old", "undated", "dated"])
        for info in infos:
            with self.subTest(info.subject):
                self.assertTrue(before <= info.internal_date <= after, (before, info.internal_date, after))
        self.assertEqual(infos[0].date, datetime.datetime(1999, 12, 31, 23, 59, tzinfo=datetime.timezone.utc))
        c.create_folder("Kept")
        c.select_folder("INBOX")
        c.copy_message(infos[0].unique_id, "Kept")
        c.move_message(infos[1].unique_id, "Kept")
        self.assertEqual([m.internal_date for m in c.list_messages(folder_name="Kept")],
                         [infos[0].internal_date, infos[1].internal_date])

    def test_a_listing_gives_the_size_of_the_stored_message_as_mbox_text(self):
        # lines reading as "From " lines are quoted, a last line without a break gets one; a
        # loaded message is counted from the text it keeps
        def mbox_body(m):
            o = io.BytesIO()
            w = mbox.MboxrdStorageWriter(o, True)
            w.write_message(m)
            w.__exit__(None, None, None)
            t = o.getvalue()
            return len(t) - t.index(b"\n") - 2
        raw = b"From: a@example.com\r\nTo: b@example.com\r\nSubject: k\r\n\r\nFrom here\r\n>>From there\r\nlast"
        messages = [email.MailMessage("a@example.com", "b@example.com", "s", "From here\n>From there\nend"),
                    email.MailMessage.load(io.BytesIO(raw)), email.MailMessage.load(io.BytesIO(raw + b"\r\n"))]
        uids = [self.c.append_message("Archive", m) for m in messages]
        self.c.select_folder("Archive")
        sizes = dict((i.unique_id, i.size) for i in self.c.list_messages())
        for uid in uids:
            with self.subTest(uid=uid):
                self.assertEqual(sizes[uid], mbox_body(self.c.fetch_message(uid)))

    def test_an_append_whose_content_cannot_be_read_stores_nothing(self):
        c = self.c
        c.select_folder("Archive")
        for name, append in (("append_message(folder_name, message)", lambda m: c.append_message("Archive", m)),
                             ("append_message(message)", lambda m: c.append_message(m))):
            with self.subTest(name):
                m = email.MailMessage("a@x.org", "b@y.org", "has bad att", "b")
                m.attachments.append(email.Attachment(FailingRead(), "bad.bin", "application/octet-stream"))
                with self.assertRaises(OSError):  # the stream's own error
                    append(m)
                self.assertEqual(summary(self.folder("Archive")), [(1, "1", "Old notes")])
        self.assertEqual(c.append_message("Archive", email.MailMessage()), "2")  # no unique id was used

    def test_flags(self):
        c = self.c
        c.select_folder("INBOX")
        state = lambda n: (lambda m: (m.is_read, m.flagged, m.answered))(self.folder("INBOX")[n - 1])
        cases = [
            (c.add_message_flags, 2, F.flagged, (False, True, False)),
            (c.add_message_flags, 2, F.bitwise_or(F.is_read, F.answered), (True, True, True)),
            (c.remove_message_flags, 2, F.flagged, (True, False, True)),
            (c.change_message_flags, 2, F.answered, (False, False, True)),  # replaces the set
            (c.change_message_flags, 2, F.empty, (False, False, False)),
        ]
        # each change by sequence number, then the same by unique id (how a listing names it)
        uid = self.folder("INBOX")[1].unique_id
        for by, key in (("sequence number", 2), ("unique id", uid)):
            for method, n, flags, expected in cases:
                with self.subTest(by=by, method=method.__name__, expected=expected):
                    method(key, flags)
                    self.assertEqual(state(n), expected)
        self.assertEqual([state(1), state(3)], [(True, False, False), (True, True, False)])  # untouched
        listed = self.folder("INBOX")[2].flags
        self.assertIsInstance(listed, F)
        self.assertEqual([m.subject for m in c.list_messages(imap.ImapQueryBuilder().has_flags(listed))],
                         ["Re: Quarterly report"])
        self.assertManaged(lambda: c.add_message_flags(7, F.flagged), "ArgumentOutOfRangeException",
                           "There is no message of sequence number 7 in the selected folder.")
        self.assertManaged(lambda: c.remove_message_flags("7", F.flagged), "ArgumentException",
                           "There is no message of unique id '7' in the selected folder.")
        self.assertManaged(lambda: c.change_message_flags(1, None), "ArgumentNullException",
                           "Value cannot be null. (Parameter 'flags')")
        self.assertEqual(state(1), (True, False, False))

    def test_a_listing_keeps_what_it_listed_and_the_next_one_lists_what_changed(self):
        c = self.c
        c.select_folder("INBOX")
        before = self.folder("INBOX")
        c.add_message_flags(2, F.flagged)
        c.delete_message(1)
        after = self.folder("INBOX")
        self.assertEqual([(m.flagged, m.deleted) for m in before], [(False, False)] * 2 + [(True, False)])
        self.assertEqual([(m.flagged, m.deleted) for m in after], [(False, True), (True, False), (True, False)])
        with after[2]:
            pass  # disposed: the next listing still reads its message
        self.assertEqual(self.folder("INBOX")[2].subject, "Re: Quarterly report")
        c.commit_deletes()
        again = self.folder("INBOX")
        self.assertEqual(summary(again), [(1, "2", "Quarterly report"), (2, "3", "Re: Quarterly report")])
        self.assertEqual([m.flagged for m in again], [True, True])

    def test_delete_and_expunge(self):
        c = self.c
        c.select_folder("INBOX")
        c.delete_message(1)
        c.delete_message(self.folder("INBOX")[2].unique_id)  # by unique id
        infos = self.folder("INBOX")
        self.assertEqual([m.deleted for m in infos], [True, False, True])  # marked, still listed
        c.commit_deletes()
        self.assertEqual(summary(self.folder("INBOX")), [(1, "2", "Quarterly report")])
        self.assertEqual(c.fetch_message(1).subject, "Quarterly report")
        self.assertEqual(self.folder("Archive")[0].subject, "Old notes")  # another folder keeps its messages
        c.commit_deletes()  # nothing more to expunge
        self.assertEqual(len(self.folder("INBOX")), 1)
        # a new message takes a fresh unique id, never a removed one
        self.assertEqual(c.append_message("INBOX", email.MailMessage()), "4")
        self.assertManaged(lambda: c.delete_message(5), "ArgumentOutOfRangeException",
                           "There is no message of sequence number 5 in the selected folder.")
        self.assertManaged(lambda: c.delete_message("1"), "ArgumentException",
                           "There is no message of unique id '1' in the selected folder.")
        c.delete_message("4", True)  # committed now: expunged at once
        self.assertEqual(summary(self.folder("INBOX")), [(1, "2", "Quarterly report")])


class ReadOnlyTest(Session):
    """A client set read_only opens its folders as EXAMINE: reads work; flag changes, deletes,
    expunges and moves out of the folder are refused and change nothing for any client."""

    def state(self):
        return [(i.subject, i.flagged, i.deleted) for i in self.c.list_messages(folder_name="INBOX")], \
            [i.subject for i in self.c.list_messages(folder_name="Archive")]

    def test_reads_work_and_changes_are_refused(self):
        before = self.state()
        ro = imap.ImapClient(HOST, 993, self.c.username, "secret")
        ro.read_only = True
        ro.select_folder("INBOX")
        self.assertEqual([i.subject for i in ro.list_messages()], [row[0] for row in before[0]])
        self.assertEqual(ro.fetch_message(1).subject, before[0][0][0])
        uid = ro.list_messages()[0].unique_id
        for name, call in (("add flags", lambda: ro.add_message_flags(1, F.flagged)),
                           ("remove flags", lambda: ro.remove_message_flags(2, F.is_read)),
                           ("change flags", lambda: ro.change_message_flags(1, F.empty)),
                           ("delete", lambda: ro.delete_message(1)),
                           ("add flags by uid", lambda: ro.add_message_flags(uid, F.flagged)),
                           ("remove flags by uid", lambda: ro.remove_message_flags(uid, F.is_read)),
                           ("change flags by uid", lambda: ro.change_message_flags(uid, F.empty)),
                           ("delete by uid", lambda: ro.delete_message(uid)),
                           ("delete by uid now", lambda: ro.delete_message(uid, True)),
                           ("expunge", lambda: ro.commit_deletes()),
                           ("move", lambda: ro.move_message(uid, "Archive"))):
            with self.subTest(call=name):
                self.assertManaged(call, "InvalidOperationException",
                                   "The folder 'INBOX' is open read-only: its messages cannot be changed.")
        self.assertEqual(self.state(), before)
        ro.read_only = False  # followed at each call
        ro.add_message_flags(1, F.flagged)
        self.assertTrue(self.c.list_messages(folder_name="INBOX")[0].flagged)


class AutoCommitTest(Session):
    def test_a_delete_is_committed_at_once_when_set(self):
        subjects = [i.subject for i in self.folder("INBOX")]
        for auto, n, left in ((False, 1, subjects), (True, 2, subjects[2:])):
            with self.subTest(auto_commit=auto):
                self.c.auto_commit = auto
                self.c.select_folder("INBOX")
                self.c.delete_message(n)
                other = imap.ImapClient(HOST, 993, self.c.username, "secret")
                self.assertEqual([i.subject for i in other.list_messages(folder_name="INBOX")], left)
        # the expunge took the message marked before, as an EXPUNGE takes every deleted one
        self.assertEqual([i.deleted for i in self.folder("INBOX")], [False] * (len(subjects) - 2))


class FillTest(Session):
    def test_appends_number_and_count_the_messages(self):
        c = self.c
        c.create_folder("Fill")
        for i in range(3):
            c.append_message("Fill", email.MailMessage("a@x.org", "b@y.org", "m%d" % i, "b"))
        c.select_folder("INBOX")
        c.copy_message("3", "Fill")  # read and flagged: neither new nor recent
        c.select_folder("Fill")
        c.delete_message(1)
        c.commit_deletes()
        c.append_message("Fill", email.MailMessage("a@x.org", "b@y.org", "m3", "b"))
        self.assertEqual(summary(self.folder("Fill")),
                         [(1, "2", "m1"), (2, "3", "m2"), (3, "4", "Re: Quarterly report"), (4, "5", "m3")])
        fill = [f for f in c.list_folders() if f.name == "Fill"][0]
        self.assertEqual((fill.total_message_count, fill.new_message_count, fill.recent_message_count), (4, 3, 3))


class PagingTest(Session):
    def test_pages_through_the_settings_folder(self):
        c = self.c
        for i in range(4):
            m = email.MailMessage()
            m.subject = "extra %d" % i
            c.append_message("INBOX", m)
        settings = imap.PageSettings()
        settings.folder_name = "INBOX"
        pages, offset = [], 0
        while True:
            page = c.list_messages_by_page(3, offset, settings)
            self.assertIsInstance(page, imap.ImapPageInfo)
            pages.append([m.sequence_number for m in page.items])
            self.assertEqual((page.total_count, page.items_per_page, page.page_offset), (7, 3, offset))
            if page.last_page:
                break
            self.assertEqual(page.next_page.page_offset, offset + 1)
            offset = page.next_page.page_offset
        self.assertEqual(pages, [[1, 2, 3], [4, 5, 6], [7]])
        self.assertEqual([m.subject for m in c.list_messages_by_page(3, 5, settings).items], [])
        settings.folder_name = None  # the selected folder
        c.select_folder("Archive")
        self.assertEqual([m.subject for m in c.list_messages_by_page(10, 0, settings).items], ["Old notes"])
        self.assertEqual([m.subject for m in c.list_messages_by_page(10, 0, None).items], ["Old notes"])
        for ipp, off, text in ((0, 0, "The number of items per page must be positive."),
                               (2, -1, "The page offset must not be negative.")):
            with self.subTest(ipp=ipp, off=off):
                self.assertManaged(lambda: c.list_messages_by_page(ipp, off, settings),
                                   "ArgumentOutOfRangeException", text)


class FluentModelTest(Session):
    def test_each_step_gives_a_new_wrapper(self):
        steps = [("create", lambda m: models.ImapMoveMessages.create(), "call_000_Create"),
                 ("set_message", lambda m: m.set_message("3"), "call_001_SetMessage"),
                 ("set_folder", lambda m: m.set_folder("Archive"), "call_000_SetFolder"),
                 ("set_commit_deletions", lambda m: m.set_commit_deletions(True), "call_000_SetCommitDeletions"),
                 ("set_connection", lambda m: m.set_connection(None), "call_000_SetConnection")]
        model, seen = None, []
        for name, step, entry in steps:
            with self.subTest(step=name):
                self.ref.reset()
                self.neutral(entry)  # the steps are not modelled: each gives the generic new wrapper
                nxt = step(model)
                self.assertIsInstance(nxt, models.ImapMoveMessages)
                self.assertIsNot(nxt, model)
                self.assertEqual(self.ref.entries()[-1:], [entry])
                seen.append(nxt)
                model = nxt
        # the request the model describes, made through the client
        self.c.select_folder("INBOX")
        self.assertEqual(self.c.move_message("3", "Archive"), "2")
        self.assertEqual([m.subject for m in self.folder("Archive")], ["Old notes", "Re: Quarterly report"])


class ClientViewTest(Session):
    def test_email_client_properties_of_the_connected_client(self):
        cast = clients.EmailClient._cast_as(self.c)
        self.assertEqual(cast.status, 1)
        base = cast.value
        self.assertIs(type(base), clients.EmailClient)
        self.assertEqual(oid(base), oid(self.c))
        self.assertEqual((base.host, base.port, base.username.startswith("user-"), base.password),
                         ("imap.example.com", 993, True, "secret"))
        proxy = clients.SocksProxy("proxy.example.com", 1080, clients.SocksVersion.SOCKS_V5)
        base.proxy = proxy
        self.assertEqual(oid(self.c.proxy), oid(proxy))  # one managed object under both wrappers
        base.port = 143
        self.assertEqual(self.c.port, 143)
        with self.assertRaises(RuntimeError):  # an OAuth form: nothing keeps its authentication text
            imap.ImapClient("h", 1, "u", "a", True)
        # another constructor's client of the same host and user logs in to the same mailbox
        other = imap.ImapClient(HOST, base.username, "secret")
        self.assertEqual([m.subject for m in other.list_messages(folder_name="INBOX")],
                         [m.subject for m in self.folder("INBOX")])
        self.assertEqual(other.append_message("Archive", email.MailMessage()), "2")
        self.assertEqual(len(self.folder("Archive")), 2)

    def test_scripts_still_win(self):
        self.ref.script("call_003_ListFolders", "neutral")
        self.assertEqual(len(self.c.list_folders()), 0)
        self.assertEqual(len(self.c.list_folders()), 2)
        self.ref.raise_next("call_002_FetchMessage", "InvalidOperationException", "gone")
        self.assertManaged(lambda: self.c.fetch_message(1), "InvalidOperationException", "gone")

    def test_session_gives_every_handle_back(self):
        users = [support.new_user() for _ in range(5)]
        for user in users:
            fill(user)
        gc.collect()
        live = self.ref.counter("live")
        for user in users:
            c = connect(user)
            c.select_folder("INBOX")
            q = imap.ImapQueryBuilder()
            found = (c.list_folders(), c.list_messages(q.subject.contains("report")), c.fetch_message(1),
                     c.list_messages_by_page(2, 0, None), [m.flags for m in c.list_messages(folder_name="INBOX")])
            out = [None]
            c.exist_folder("Archive", out)
            c.copy_message("1", "Archive")
            c.move_message("2", "Archive")
            c.add_message_flags(1, F.deleted)
            c.commit_deletes()
            del c, q, found, out
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class ServerTest(Oracle):
    """The servers a client reaches: one per reserved host name, holding what was given to it."""

    def test_a_new_mailbox_holds_an_empty_inbox(self):
        c = connect(support.new_user())
        self.assertEqual([(f.name, f.total_message_count, f.uid_next) for f in c.list_folders()], [("INBOX", 0, 1)])
        self.assertEqual(len(c.list_messages()), 0)
        with self.assertRaises(RuntimeError) as cm:
            c.fetch_message(1)
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentOutOfRangeException): "
                         "There is no message of sequence number 1 in the selected folder.")

    def test_one_server_per_host_and_a_mailbox_per_user(self):
        user = support.new_user()
        imap.ImapClient("Mail.Example.COM.", 993, user.upper(), "p").append_message("INBOX", email.MailMessage())
        cases = [("the host in another case", "mail.example.com", user, 1),
                 ("another host", "mail2.example.com", user, 0),
                 ("another user", "mail.example.com", support.new_user(), 0)]
        for name, host, login, count in cases:
            with self.subTest(name):
                self.assertEqual(len(imap.ImapClient(host, 993, login, "p").list_messages(folder_name="INBOX")), count)

    def test_reserved_host_names(self):
        reserved = ["localhost", "mail.test", "a.b.example", "x.invalid", "example.com", "imap.example.net",
                    "mail.example.org", "LOCALHOST."]
        others = ["imap.mycompany.com", "example.community", "mail.testing", "notexample.com", "localhost.com", "10.0.0.1"]
        for host in reserved:
            with self.subTest(host=host):
                self.assertEqual(len(imap.ImapClient(host, 993, support.new_user(), "p").list_folders()), 1)
        for host in others:
            with self.subTest(host=host):
                with self.assertRaises(RuntimeError) as cm:
                    imap.ImapClient(host, 993, "u", "p").list_folders()
                self.assertEqual(str(cm.exception), refused_host(host))

    def test_a_host_outside_the_reserved_names_is_refused_at_the_first_call(self):
        c = imap.ImapClient("imap.mycompany.com", 993, "user@mycompany.com", "secret")
        self.assertEqual((c.host, c.username), ("imap.mycompany.com", "user@mycompany.com"))  # made: nothing reached yet
        q = imap.ImapQueryBuilder().subject.contains("x")
        calls = [("list_folders", lambda: c.list_folders()), ("select_folder", lambda: c.select_folder("INBOX")),
                 ("exist_folder", lambda: c.exist_folder("INBOX", [None])), ("create_folder", lambda: c.create_folder("F")),
                 ("list_messages", lambda: c.list_messages()),
                 ("list_messages(folder_name)", lambda: c.list_messages(folder_name="INBOX")),
                 ("list_messages(query)", lambda: c.list_messages(q)),
                 ("list_messages_by_page", lambda: c.list_messages_by_page(1, 0, None)),
                 ("fetch_message", lambda: c.fetch_message(1)), ("save_message", lambda: c.save_message(1, "m.eml")),
                 ("append_message", lambda: c.append_message("INBOX", email.MailMessage())),
                 ("append_message(message)", lambda: c.append_message(email.MailMessage())),
                 ("copy_message", lambda: c.copy_message("1", "INBOX")), ("move_message", lambda: c.move_message("1", "A")),
                 ("change_message_flags", lambda: c.change_message_flags(1, F.flagged)),
                 ("add_message_flags", lambda: c.add_message_flags(1, F.flagged)),
                 ("remove_message_flags", lambda: c.remove_message_flags(1, F.flagged)),
                 ("delete_message", lambda: c.delete_message(1)), ("commit_deletes", lambda: c.commit_deletes())]
        for name, call in calls:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), refused_host("imap.mycompany.com"))
        self.assertFalse(os.path.exists("m.eml"))
        for client, text in ((imap.ImapClient(), "The client has no host to connect to."),
                             (imap.ImapClient("imap.example.com"), "The client has no user name to log in with.")):
            with self.subTest(text):
                with self.assertRaises(RuntimeError) as cm:
                    client.list_folders()
                self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): " + text)


def refused_host(host):
    return ("Proxy error(NotSupportedException): The reference managed side does not model the server '%s': its "
            "reference servers answer only for hosts of the reserved test names (.example, .test, .invalid, "
            "localhost; example.com, example.net, example.org)." % host)


if __name__ == "__main__":
    unittest.main()
