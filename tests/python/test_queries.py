"""Queries made with the query builders (or given as text) and evaluated by the two searches of the
reference side: a store folder's get_contents / enumerate_messages and an IMAP folder's
list_messages. Each condition is one row (field, value, the subjects it finds) over the same
three messages in both places; a condition a search cannot evaluate is refused by name."""
import datetime
import inspect
import io
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.clients.imap as imap
import tarvex.email.storage.pst as pst
from tarvex.email.tools import search
from oracle import Oracle
import support

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

UTC = datetime.timezone.utc
B1, B2, B3 = "Budget 2027", "RE: Budget 2027", "Budgeting: it's easy"
ALL = [B1, B2, B3]
REFUSAL = support.not_modelled("%s for %s")


def messages():
    """Three messages whose fields differ field by field."""
    one = email.MailMessage("Boss <boss@corp.example>", "ann@corp.example", B1, "Numbers attached")
    one.cc.add("cfo@corp.example")
    one.message_id = "<b1@corp>"
    one.date = datetime.datetime(2026, 3, 1, 9, 0, tzinfo=UTC)
    two = email.MailMessage("ann@corp.example", "Boss <boss@corp.example>", B2, "Looks fine")
    two.html_body = "<p>Looks <b>fine</b></p>"
    two.bcc.add("audit@corp.example")
    two.message_id = "<b2@corp>"
    two.date = datetime.datetime(2026, 3, 5, 23, 30, tzinfo=UTC)
    three = email.MailMessage("news@letters.example", "ann@corp.example", B3, "Save more")
    three.message_id = "<n1@letters>"
    three.date = datetime.datetime(2026, 4, 1, tzinfo=UTC)
    return [one, two, three]


# (builder field, condition, arguments, the subjects found): rows both searches evaluate alike.
SHARED = [
    ("subject", "contains", ("Budget",), ALL),
    ("subject", "contains", ("it's",), [B3]),  # a quote inside the value
    ("subject", "equals", ("Budget 2027",), [B1]),
    ("from_address", "contains", ("Boss",), [B1]),  # the sender's display name
    ("from_address", "contains", ("ann@",), [B2]),
    ("to", "contains", ("ann@corp",), [B1, B3]),
    ("to", "equals", ("boss@corp.example",), [B2]),
    ("to", "contains", ("nobody",), []),
    ("cc", "contains", ("cfo",), [B1]),
    ("cc", "contains", ("ann",), []),
    ("bcc", "contains", ("audit",), [B2]),
    ("bcc", "contains", ("cfo",), []),
    ("body", "contains", ("fine",), [B2]),
    ("body", "contains", ("<b>",), [B2]),  # the HTML body too
    ("body", "contains", ("nothing like it",), []),
    ("text", "contains", ("audit",), [B2]),  # a recipient
    ("text", "contains", ("Save",), [B3]),  # the body
    ("text", "contains", ("letters",), [B3]),  # the sender
    ("sent_date", "since", (datetime.datetime(2026, 3, 5),), [B2, B3]),  # the day counts, not the hour
    ("sent_date", "before", (datetime.datetime(2026, 3, 5),), [B1]),
]

# Rows the store alone evaluates (the IMAP builder has no such fields, or its search reads no
# such value), and the case rule, which differs: a store keeps case unless told to ignore it.
STORE = [
    ("subject", "contains", ("budget",), []),
    ("subject", "contains", ("budget", True), ALL),
    ("to", "equals", ("ANN@corp.example", True), [B1, B3]),
    ("message_id", "contains", ("letters",), [B3]),
    ("message_id", "equals", ("<b1@corp>",), [B1]),
    ("message_class", "equals", ("IPM.Note",), ALL),
    ("message_class", "contains", ("Contact",), []),
    ("internal_date", "since", (datetime.datetime(2026, 3, 2),), [B2, B3]),  # the delivery time
]

IMAP = [
    ("subject", "contains", ("budget",), ALL),  # a server's search ignores case
    ("subject", "contains", ("BUDGETING", False), [B3]),
]


# (the subject stored, a text that differs from it in case beyond ASCII): Latin-1, Latin Extended-A,
# Greek (with a final sigma) and Cyrillic
OTHER_CASE = [("\u00c4rger im B\u00fcro", "\u00e4rger im b\u00fcro"),
              ("\u0141\u00f3d\u017a, Gda\u0144sk", "\u0142\u00f3d\u0179, GDA\u0143SK"),
              ("\u039a\u039f\u03a3\u039c\u039f\u03a3", "\u03ba\u03bf\u03c3\u03bc\u03bf\u03c2"),
              ("\u041f\u0440\u0438\u0432\u0435\u0442, \u0401\u043b\u043a\u0430",
               "\u041f\u0420\u0418\u0412\u0415\u0422, \u0451\u043b\u043a\u0430")]

# Dates a condition refuses (no such day) and takes (the last day of a month)
NO_DAY = ["2026-02-29", "2026-02-31", "2026-04-31", "2026-13-01", "2026-00-10", "2026-01-00"]
LAST_DAYS = [("2024-02-29", [B1, B2, B3]), ("2026-03-31", [B3]), ("2026-02-28", [B1, B2, B3])]


# (a field, the text a message holds there and nowhere else, its subject too): each field first
# named by a search after the folder changed
FIRST_NAMED = [("To", "zed-to"), ("Cc", "zed-cc"), ("Bcc", "zed-bcc"), ("From", "zed-from"),
               ("Body", "zed-body"), ("Text", "zed-text")]


def holding(field, marker):
    """A message holding the marker in that field (its subject the marker's, 'e' in it)."""
    m = email.MailMessage(marker + "@x.example" if field == "From" else "a@x.example",
                          marker + "@x.example" if field == "To" else "b@x.example", marker,
                          marker if field in ("Body", "Text") else "body")
    if field in ("Cc", "Bcc"):
        getattr(m, field.lower()).add(marker + "@x.example")
    return m


def built(builder_type, rows):
    """A query per row, each from a fresh builder through get_query."""
    for field, condition, args, expected in rows:
        b = builder_type()
        getattr(getattr(b, field), condition)(*args)
        yield "%s.%s%r" % (field, condition, args), b.get_query(), expected


class StoreQueries(Oracle):
    def setUp(self):
        super(StoreQueries, self).setUp()
        self.store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        self.folder = self.store.root_folder.add_sub_folder("Q")
        for m in messages():
            self.folder.add_message(mapi.MapiMessage.from_mail_message(m))

    def tearDown(self):
        self.store.__exit__(None, None, None)
        super(StoreQueries, self).tearDown()

    def found(self, query):
        return [i.subject for i in self.folder.get_contents(query)]

    def test_every_field_of_the_builders_is_evaluated(self):
        for label, query, expected in built(pst.PersonalStorageQueryBuilder, SHARED + STORE):
            with self.subTest(label, query=str(query)):
                self.assertEqual(self.found(query), expected)
                self.assertEqual([i.subject for i in self.folder.enumerate_messages(query)], expected)

    def test_queries_given_as_text_and_combined(self):
        b = pst.PersonalStorageQueryBuilder()
        b.either(b.cc.contains("cfo"), b.bcc.contains("audit"))
        b.sent_date.before(datetime.datetime(2026, 3, 3))
        for query, expected in ((b.get_query(), [B1]),
                                (search.MailQuery("Cc contains 'cfo' OR Bcc contains 'audit'"), [B1, B2]),
                                (search.MailQuery("Subject = 'budget 2027' ignoring case AND To contains 'ann'"),
                                 [B1]),
                                (search.MailQuery("(Body contains 'fine' OR Body contains 'Save') AND "
                                                  "MessageId contains 'corp'"), [B2]),
                                (search.MailQuery("Subject contains 'it''s'"), [B3]),
                                (search.MailQuery("subject CONTAINS '2027' and FROM contains 'ann'"), [B2]),
                                (search.MailQuery("  "), ALL)):
            with self.subTest(query=str(query)):
                self.assertEqual(self.found(query), expected)

    def test_what_a_store_search_cannot_evaluate_is_refused_by_name(self):
        b = pst.PersonalStorageQueryBuilder()
        deep = "(" * 100000 + "Subject contains 'B'" + ")" * 100000  # groups too deep to read
        cases = [(b.folder_name.contains("Q"), "queries on FolderName"),
                 (b.container_class.equals("IPF.Note"), "queries on ContainerClass"),
                 (search.MailQuery("Subject contains 'x' AND FolderName = 'Q'"), "queries on FolderName"),
                 (search.MailQuery("SUBJECT Budget"), 'the query text "SUBJECT Budget"'),
                 (search.MailQuery("Subject contains 'open"), 'the query text "Subject contains \'open"'),
                 (search.MailQuery("Subject since 2026-01-01"), 'the query condition "Subject since 2026-01-01"'),
                 (search.MailQuery("Flags has 32"), "queries on Flags"),
                 (search.MailQuery("Subject contains 'B'", "Subject"), 'the query order "Subject"'),
                 (search.MailQuery(deep), 'the query text "%s"' % deep)]
        for query, what in cases:
            for member, call in (("GetContents", self.folder.get_contents),
                                 ("EnumerateMessages", self.folder.enumerate_messages)):
                with self.subTest(what[:60], member=member):
                    with self.assertRaises(RuntimeError) as cm:
                        call(query)
                    self.assertEqual(str(cm.exception), REFUSAL % (what, "FolderInfo." + member))
        # refused before any message is read: an empty folder refuses alike
        with self.assertRaises(RuntimeError):
            self.store.root_folder.add_sub_folder("Empty").get_contents(cases[0][0])

    def test_ignoring_case_folds_letters_beyond_ascii(self):
        folder = self.store.root_folder.add_sub_folder("Case")
        for stored, _ in OTHER_CASE:
            folder.add_message(mapi.MapiMessage("a@x.example", "b@x.example", stored, ""))
        for stored, other in OTHER_CASE:
            with self.subTest(stored=stored):
                q = "Subject = %s" % quoted(other)
                self.assertEqual([i.subject for i in folder.get_contents(search.MailQuery(q + " ignoring case"))],
                                 [stored])
                self.assertEqual([i.subject for i in folder.get_contents(search.MailQuery(q))], [])

    def test_a_day_past_its_months_length_is_refused(self):
        for day in NO_DAY:
            with self.subTest(day):
                text = "SentDate since " + day
                with self.assertRaises(RuntimeError) as cm:
                    self.found(search.MailQuery(text))
                self.assertEqual(str(cm.exception), REFUSAL % ('the query text "%s"' % text, "FolderInfo.GetContents"))
        for day, expected in LAST_DAYS:
            with self.subTest(day):
                self.assertEqual(self.found(search.MailQuery("SentDate since " + day)), expected)

    def test_a_search_reads_the_stored_values_and_writes_nothing(self):
        def saved(search_first):
            """The bytes of a store holding a message whose subject was set in its property
            collection by tag (so its named value is older), after a later add."""
            stream = io.BytesIO()
            with pst.PersonalStorage.create(stream, pst.FileFormatVersion.UNICODE) as store:
                folder = store.root_folder.add_sub_folder("Q")
                m = mapi.MapiMessage("a@x.example", "b@x.example", "Old", "body")
                properties = m.properties
                properties.remove(mapi.MapiPropertyTag.SUBJECT)
                properties.add(mapi.MapiProperty(mapi.MapiPropertyTag.SUBJECT, "Newer".encode("utf-16-le")))
                folder.add_message(m)
                if search_first:
                    # the listing and the search read what the message's getter reads
                    self.assertEqual([i.subject for i in folder.get_contents()], ["Newer"])
                    for text, expected in (("Subject contains 'Newer'", ["Newer"]), ("Subject contains 'Old'", []),
                                           ("Text contains 'Old'", [])):
                        self.assertEqual([i.subject for i in folder.get_contents(search.MailQuery(text))], expected)
                folder.add_message(mapi.MapiMessage("a@x.example", "b@x.example", "two", "body"))
            return re.sub(rb"StoreKey [^\n]*", b"", stream.getvalue())  # each store has a key of its own

        self.assertEqual(saved(True), saved(False))

    def test_a_change_to_the_folder_after_a_search_is_seen_by_the_next(self):
        """Every member that changes what a folder holds, each between two searches of it."""
        q = search.MailQuery("Subject contains 'Budget'")
        other = self.store.root_folder.add_sub_folder("Other")
        new = lambda subject: mapi.MapiMessage("a@x.example", "b@x.example", subject, "body")
        entry = lambda subject: [i for i in self.folder.get_contents() if i.subject == subject][0]
        steps = [
            ("add_message", lambda: self.folder.add_message(new("Budget 4")), ALL + ["Budget 4"]),
            ("add_messages", lambda: self.folder.add_messages([new("Budget 5")]), ALL + ["Budget 4", "Budget 5"]),
            ("delete_item", lambda: self.store.delete_item(entry("Budget 4").entry_id_string),
             ALL + ["Budget 5"]),
            ("delete_child_item", lambda: self.folder.delete_child_item(entry(B2).entry_id), [B1, B3, "Budget 5"]),
            ("delete_child_items", lambda: self.folder.delete_child_items([entry(B3).entry_id_string]),
             [B1, "Budget 5"]),
            ("move_item out", lambda: self.store.move_item(entry(B1), other), ["Budget 5"]),
            ("move_item in", lambda: self.store.move_item(other.get_contents()[0], self.folder), ["Budget 5", B1]),
        ]
        for label, change, expected in steps:
            with self.subTest(label):
                self.found(q)
                change()
                self.assertEqual(self.found(q), expected)
        # a folder moved with its entries, then one of them taken out
        self.found(q)
        self.store.move_item(self.folder, other)
        moved = other.get_sub_folder("Q")
        self.assertEqual([i.subject for i in moved.get_contents(q)], ["Budget 5", B1])
        self.store.delete_item(moved.get_contents()[0].entry_id_string)
        self.assertEqual([i.subject for i in moved.get_contents(q)], [B1])

    def test_a_field_first_named_after_a_change_is_read_for_every_message(self):
        """A search of the subject, then a change of the folder (a message taken out, one
        added holding a value in a field no search named yet), then a search of that field."""
        q = search.MailQuery("Subject contains 'e'")
        for field, marker in FIRST_NAMED:
            with self.subTest(field):
                self.found(q)
                self.store.delete_item(self.folder.get_contents()[0].entry_id_string)
                self.folder.add_message(mapi.MapiMessage.from_mail_message(holding(field, marker)))
                self.assertEqual(self.found(search.MailQuery("%s contains '%s'" % (field, marker))), [marker])
                self.assertEqual(self.found(q)[-1], marker)

    def test_a_conversation_thread_is_the_messages_of_one_topic(self):
        subjects = ("Plan", "RE: Plan", "SV: Plan", "Fw: re: plan", "FW: RE: Plan", "Planning", "AW: Plan B")
        for subject in subjects:
            self.folder.add_message(mapi.MapiMessage("a@x.example", "b@x.example", subject, ""))
        entries = {i.subject: i for i in self.folder.get_contents()}
        # one prefix goes, as from the message's own conversation_topic and normalized_subject
        for related, expected in (("RE: Plan", ["Plan", "RE: Plan", "SV: Plan"]),
                                  ("FW: RE: Plan", ["Fw: re: plan", "FW: RE: Plan"]),
                                  ("Planning", ["Planning"]),
                                  ("AW: Plan B", ["AW: Plan B"]),
                                  (B2, [B1, B2])):
            with self.subTest(related=related):
                thread = pst.PersonalStorageQueryBuilder().find_conversation_thread(entries[related])
                self.assertEqual(self.found(thread), expected)
                topic = mapi.MapiMessage("a@x.example", "b@x.example", related, "").conversation_topic.lower()
                own = [s for s in subjects + (B1, B2) if mapi.MapiMessage("a@x.example", "b@x.example", s, "")
                       .normalized_subject.lower() == topic]
                self.assertEqual(sorted(self.found(thread)), sorted(own))


class ImapQueries(Oracle):
    def setUp(self):
        super(ImapQueries, self).setUp()
        self.c = imap.ImapClient("imap.example.com", 143, support.new_user(), "p")
        self.c.create_folder("Q")
        for m in messages():
            self.c.append_message("Q", m)
        self.c.select_folder("Q")

    def found(self, query):
        return [m.subject for m in self.c.list_messages(query)]

    def test_every_field_of_the_builder_is_evaluated(self):
        for label, query, expected in built(imap.ImapQueryBuilder, SHARED + IMAP):
            with self.subTest(label, query=str(query)):
                self.assertEqual(self.found(query), expected)

    def test_a_search_ignores_case_beyond_ascii(self):
        self.c.create_folder("Case")
        for stored, _ in OTHER_CASE:
            self.c.append_message("Case", email.MailMessage("a@x.example", "b@x.example", stored, ""))
        self.c.select_folder("Case")
        for stored, other in OTHER_CASE:
            with self.subTest(stored=stored):
                self.assertEqual(self.found(search.MailQuery("Subject = %s" % quoted(other))), [stored])

    def test_a_day_past_its_months_length_is_refused(self):
        for day in NO_DAY:
            with self.subTest(day):
                text = "SentDate before " + day
                with self.assertRaises(RuntimeError) as cm:
                    self.found(search.MailQuery(text))
                self.assertEqual(str(cm.exception), REFUSAL % ('the query text "%s"' % text, "ImapClient.ListMessages"))
        for day, expected in LAST_DAYS:
            with self.subTest(day):
                self.assertEqual(self.found(search.MailQuery("SentDate since " + day)), expected)

    def test_flag_conditions_are_kept_by_the_builder(self):
        F = imap.ImapMessageFlags
        for subject, sender, flags in (("Welcome", "admin@example.com", F.is_read),
                                       ("Quarterly report", "alice@example.com", F.empty),
                                       ("Re: Quarterly report", "bob@example.com", F.bitwise_or(F.is_read, F.flagged))):
            self.c.append_message("INBOX", email.MailMessage(sender, "user@example.com", subject, ""))
            self.c.select_folder("INBOX")
            self.c.change_message_flags(len(self.c.list_messages()), flags)
        q = imap.ImapQueryBuilder()
        q.has_flags(imap.ImapMessageFlags.is_read)
        q.subject.contains("report")
        self.assertEqual(self.found(q.get_query()), ["Re: Quarterly report"])
        q = imap.ImapQueryBuilder()
        q.either(q.has_no_flags(imap.ImapMessageFlags.is_read), q.from_address.contains("admin"))
        self.assertEqual(self.found(q.get_query()), ["Welcome", "Quarterly report"])

    def test_a_change_to_the_folder_after_a_search_is_seen_by_the_next(self):
        """Every member that changes what a folder holds or a message's flags, each between two
        searches of it; a search lists each message as the plain listing does after the change,
        and a listing made before it keeps what it gave."""
        F = imap.ImapMessageFlags
        q = search.MailQuery("Subject contains 'Budget'")
        b = imap.ImapQueryBuilder()
        b.has_flags(F.is_read)
        read = b.get_query()
        self.c.create_folder("Other")
        listed = lambda: {m.subject: m for m in self.c.list_messages()}
        seq = lambda subject: listed()[subject].sequence_number
        uid = lambda subject: listed()[subject].unique_id

        def move_in():
            self.c.select_folder("Other")
            self.c.move_message(self.c.list_messages()[0].unique_id, "Q")
            self.c.select_folder("Q")

        new = email.MailMessage("a@x.example", "b@x.example", "Budget 4", "")
        steps = [
            ("append_message", lambda: self.c.append_message("Q", new), ALL + ["Budget 4"], []),
            ("change_message_flags", lambda: self.c.change_message_flags(seq(B2), F.is_read), ALL + ["Budget 4"],
             [B2]),
            ("add_message_flags", lambda: self.c.add_message_flags(seq(B1), F.is_read), ALL + ["Budget 4"], [B1, B2]),
            ("remove_message_flags", lambda: self.c.remove_message_flags(seq(B2), F.is_read), ALL + ["Budget 4"],
             [B1]),
            ("delete_message", lambda: self.c.delete_message(seq(B3)), ALL + ["Budget 4"], [B1]),
            ("commit_deletes", self.c.commit_deletes, [B1, B2, "Budget 4"], [B1]),
            ("move_message out", lambda: self.c.move_message(uid(B1), "Other"), [B2, "Budget 4"], []),
            ("move_message in", move_in, [B2, "Budget 4", B1], [B1]),
        ]
        values = lambda m: (m.subject, m.sequence_number, m.unique_id, m.is_read, m.deleted)
        for label, change, expected, expected_read in steps:
            with self.subTest(label):
                earlier = self.c.list_messages(q)  # held: its objects live on
                gave = [values(m) for m in earlier]
                self.found(read)
                change()
                found = self.c.list_messages(q)
                self.assertEqual([m.subject for m in found], expected)
                self.assertEqual(self.found(read), expected_read)
                now = listed()
                self.assertEqual([values(m) for m in found], [values(now[s]) for s in expected])
                self.assertEqual([values(m) for m in earlier], gave)
        self.assertTrue(listed()[B1].is_read)
        self.assertEqual([m.deleted for m in self.c.list_messages(q)], [False] * 3)

    def test_a_field_first_named_after_a_change_is_read_for_every_message(self):
        """As the store's: a message expunged and one appended between a search of the subject
        and the first search of another field."""
        q = search.MailQuery("Subject contains 'e'")
        for field, marker in FIRST_NAMED:
            with self.subTest(field):
                self.found(q)
                self.c.delete_message(1)
                self.c.commit_deletes()
                self.c.append_message("Q", holding(field, marker))
                self.assertEqual(self.found(search.MailQuery("%s contains '%s'" % (field, marker))), [marker])
                self.assertEqual(self.found(q)[-1], marker)

    def test_what_an_imap_search_cannot_evaluate_is_refused_by_name(self):
        q = imap.ImapQueryBuilder()
        for query, what in ((q.internal_date.since(datetime.datetime(2026, 1, 1)), "queries on InternalDate"),
                            (search.MailQuery("MessageId contains 'b1'"), "queries on MessageId"),
                            (search.MailQuery("Subject has 3"), 'the query condition "Subject has 3"'),
                            (search.MailQuery("Subject contains 'x' OR"), 'the query text "Subject contains \'x\' OR"'),
                            (search.MailQuery("", "Date"), 'the query order "Date"')):
            with self.subTest(what):
                with self.assertRaises(RuntimeError) as cm:
                    self.c.list_messages(query)
                self.assertEqual(str(cm.exception), REFUSAL % (what, "ImapClient.ListMessages"))


def quoted(text):
    return "'%s'" % text.replace("'", "''")


class FieldRows(unittest.TestCase):
    def test_a_field_row_without_its_reader_does_not_compile(self):
        compiler = shutil.which(os.environ.get("CXX", "c++"))
        if not compiler:
            self.skipTest("no C++ compiler")
        source = ('#include "store/query_model.h"\n'
                  "using namespace tarvex_ref;\n"
                  "void read(Object&, query::Values*) {}\n"
                  "const query::Field rows[] = {{u\"A\", query::Kind::Text, read}, %s};\n")
        results = {}
        with tempfile.TemporaryDirectory() as tmp:
            for label, row in (("with", '{u"B", query::Kind::Date, read}'), ("without", '{u"B", query::Kind::Date}')):
                path = os.path.join(tmp, label + ".cpp")
                with open(path, "w") as f:
                    f.write(source % row)
                proc = subprocess.run([compiler, "-std=c++17", "-fsyntax-only", "-I", os.path.join(ROOT, "refclr", "interop"),
                                       "-I", os.path.join(ROOT, "common"), path],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
                results[label] = (proc.returncode, proc.stdout)
        self.assertEqual(results["with"], (0, ""))
        self.assertNotEqual(results["without"][0], 0)
        self.assertIn("uninitialized", results["without"][1])  # the reader's reference


# A condition per kind of comparison field that no message holds.
ABSENT = {search.StringComparisonField: lambda f: f.contains("\u2603 absent"),
          search.DateComparisonField: lambda f: f.since(datetime.datetime(9999, 1, 1)),
          search.IntComparisonField: lambda f: f.equals(-1234567),
          search.BoolComparisonField: lambda f: f.equals(False)}


def builder_fields():
    """(builder class, field name) of every comparison field of every query builder of the modules."""
    for module in (search, pst, imap):
        for cls in vars(module).values():
            if not (isinstance(cls, type) and issubclass(cls, search.MailQueryBuilder)):
                continue
            for name in dir(cls):
                if not name.startswith("_") and inspect.isdatadescriptor(inspect.getattr_static(cls, name)):
                    try:
                        value = getattr(cls(), name)
                    except RuntimeError as e:  # a read-only value no model wrote: no field
                        if "does not model" not in str(e):
                            raise
                        continue
                    if isinstance(value, search.ComparisonField):
                        yield cls, name


class FieldSweep(Oracle):
    """Every field of every builder, on each search that takes its queries: a condition no message
    holds finds nothing, or the condition or the search refuses by name. A condition that is
    dropped or not read would find every message."""

    def test_a_condition_no_message_holds_finds_nothing_or_is_refused(self):
        store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
        folder = store.root_folder.add_sub_folder("Q")
        c = imap.ImapClient("imap.example.com", 143, support.new_user(), "p")
        c.create_folder("Q")
        for m in messages():
            folder.add_message(mapi.MapiMessage.from_mail_message(m))
            c.append_message("Q", m)
        c.select_folder("Q")
        searches = ((pst.PersonalStorageQueryBuilder, lambda q: [i.subject for i in folder.get_contents(q)]),
                    (imap.ImapQueryBuilder, lambda q: [m.subject for m in c.list_messages(q)]))
        fields = list(builder_fields())
        self.assertGreater(len(fields), 25)
        for cls, name in fields:
            for own, found in searches:
                if not issubclass(own, cls):
                    continue
                with self.subTest(builder=cls.__name__, field=name, search=own.__name__):
                    b = own()
                    try:
                        ABSENT[type(getattr(b, name))](getattr(b, name))
                        self.assertEqual(found(b.get_query()), [])
                    except RuntimeError as e:
                        self.assertTrue(str(e).startswith(support.not_modelled("@").split("@")[0]), str(e))
        store.__exit__(None, None, None)


if __name__ == "__main__":
    unittest.main()
