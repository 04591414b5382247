"""The six MAPI personal-information items side by side: constructors that keep their arguments,
items saved to a file and to a file object and loaded back through MapiMessage.load and
to_mapi_message_item (the message class a save gives names the kind), the kind chosen by a
message's class, the six context managers, and the status chains through MapiMessageItemBase and
the disposable table in child interpreters. The reference side's call log is the oracle."""
import datetime
import gc
import io
import sys
import unittest

import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text, handle_of, oid
from support import missing_entries_child

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
ITEM_BASE = NS + "MapiMess_8F163001"
DISPOSABLE = "Tarvex.Glimmex.Interop.SiApiDisposable"
M = mapi.MapiMessage
START, END = datetime.datetime(2024, 5, 6, 9, 30), datetime.datetime(2024, 5, 7, 17)
KINDS = (mapi.MapiCalendar, mapi.MapiContact, mapi.MapiTask, mapi.MapiNote, mapi.MapiJournal,
         mapi.MapiDistributionList)


def naive(d):
    return d.replace(tzinfo=None)


def members(*pairs):
    ms = mapi.MapiDistributionListMemberCollection()
    for name, address in pairs:
        ms.append(mapi.MapiDistributionListMember(name, address))
    return ms


def member_pairs(ms):
    return [(m.display_name, m.email_address) for m in ms]


# (class, arguments, what the item reads back, expected)
KEPT = [
    (mapi.MapiCalendar, ("room", "review", "notes", START, END),
     lambda c: (c.location, c.subject, c.body, naive(c.start_date), naive(c.end_date)),
     ("room", "review", "notes", START, END)),
    (mapi.MapiCalendar, (None, "review", None, START.date(), END),
     lambda c: (c.location, c.subject, c.body, naive(c.start_date)),
     (None, "review", None, datetime.datetime(2024, 5, 6))),
    (mapi.MapiContact, ("Ann Lee", "ann@example.org"),
     lambda c: (c.name_info.display_name, c.electronic_addresses.email1.email_address,
                c.professional_info.company_name, c.telephones.primary_telephone_number),
     ("Ann Lee", "ann@example.org", None, None)),
    (mapi.MapiContact, ("Ann Lee", "ann@example.org", "Co", "+1 2"),
     lambda c: (c.name_info.display_name, c.electronic_addresses.email1.email_address,
                c.professional_info.company_name, c.telephones.primary_telephone_number),
     ("Ann Lee", "ann@example.org", "Co", "+1 2")),
    (mapi.MapiTask, ("report", "write it", START, END),
     lambda t: (t.subject, t.body, naive(t.start_date), naive(t.due_date)), ("report", "write it", START, END)),
    (mapi.MapiNote, ("buy", None), lambda n: (n.subject, n.body), ("buy", None)),
    (mapi.MapiJournal, ("call", "long", "about x", "x"),
     lambda j: (j.subject, j.body, j.description, j.brief_description), ("call", "long", "about x", "x")),
    (mapi.MapiDistributionList, ("team", members(("Ann", "a@x"), ("Bo", "b@x"))),
     lambda d: (d.display_name, member_pairs(d.members)), ("team", [("Ann", "a@x"), ("Bo", "b@x")])),
    (mapi.MapiDistributionList, (None, None), lambda d: (d.display_name, member_pairs(d.members)), (None, [])),
    (mapi.MapiDistributionListMember, ("Ann", None), lambda m: (m.display_name, m.email_address), ("Ann", None)),
    (mapi.MapiElectronicAddress, ("Ann", "SMTP", "a@x"),
     lambda a: (a.display_name, a.address_type, a.email_address, a.fax_number), ("Ann", "SMTP", "a@x", None)),
    (mapi.MapiElectronicAddress, ("a@x",), lambda a: (a.display_name, a.email_address), (None, "a@x")),
    (mapi.MapiElectronicAddress, ("+1 5", "a@x"), lambda a: (a.fax_number, a.email_address), ("+1 5", "a@x")),
]


def filled(cls):
    """An item of the kind with a few values of its own set, and what reads them back."""
    if cls is mapi.MapiCalendar:
        item = cls("room", "review", "notes", START, END)
        item.busy_status = mapi.MapiCalendarBusyStatus.TENTATIVE
        return item, lambda c: (c.location, c.subject, c.busy_status, naive(c.end_date)), (
            "room", "review", mapi.MapiCalendarBusyStatus.TENTATIVE, END)
    if cls is mapi.MapiContact:
        item = cls("Ann Lee", "ann@example.org", "Co")
        item.name_info.nickname = "annie"
        return item, lambda c: (c.name_info.display_name, c.professional_info.company_name,
                                c.name_info.nickname), ("Ann Lee", "Co", "annie")
    if cls is mapi.MapiTask:
        item = cls("report", "write it", START, END)
        item.percent_complete = 30
        return item, lambda t: (t.subject, t.percent_complete, naive(t.due_date)), ("report", 30, END)
    if cls is mapi.MapiNote:
        item = cls("buy", "milk")
        item.color = mapi.NoteColor.PINK
        return item, lambda n: (n.subject, n.body, n.color), ("buy", "milk", mapi.NoteColor.PINK)
    if cls is mapi.MapiJournal:
        item = cls("call", "long", "about x", "x")
        item.start_time = START
        return item, lambda j: (j.subject, j.description, naive(j.start_time)), ("call", "about x", START)
    item = cls("team", members(("Ann", "a@x")))
    return item, lambda d: (d.display_name, member_pairs(d.members)), ("team", [("Ann", "a@x")])


# (class, save arguments after the target, message class)
SAVES = {
    mapi.MapiCalendar: ((), "IPM.Appointment"),
    mapi.MapiContact: ((mapi.ContactSaveFormat.MSG,), "IPM.Contact"),
    mapi.MapiTask: ((mapi.TaskSaveFormat.MSG,), "IPM.Task"),
    mapi.MapiNote: ((mapi.NoteSaveFormat.MSG,), "IPM.StickyNote"),
    mapi.MapiJournal: ((), "IPM.Activity"),
    mapi.MapiDistributionList: ((), "IPM.DistList"),
}


class ConstructorTest(Oracle):
    def test_arguments_are_kept(self):
        for cls, args, read, expected in KEPT:
            with self.subTest(cls=cls.__name__, n=len(args)):
                item = cls(*args)
                self.assertEqual(read(item), expected)

    def test_organizer_by_kind(self):
        recipients = mapi.MapiRecipientCollection()
        recipients.add("bo@example.org", "Bo", mapi.MapiRecipientType.TO)
        address = mapi.MapiElectronicAddress("boss@example.org")
        five = ("room", "review", "notes", START, END)
        for organizer, entry, expected in (("boss@example.org", "ctor_002_MapiCalendar", "boss@example.org"),
                                           (address, "ctor_003_MapiCalendar", oid(address)),
                                           (None, "ctor_002_MapiCalendar", None)):
            with self.subTest(entry=entry, organizer=type(organizer).__name__):
                self.ref.reset()
                c = mapi.MapiCalendar(*five, organizer, recipients)
                self.assertEqual(self.ref.entries(), [entry])
                got = c.organizer
                if not isinstance(organizer, mapi.MapiElectronicAddress):
                    self.assertEqual(got.email_address, expected)  # None: an empty address made on first use
                else:
                    self.assertEqual(oid(got), expected)  # the address object itself
                self.assertEqual(oid(c.attendees.appointment_recipients), oid(recipients))
                self.assertEqual([r.email_address for r in c.attendees.appointment_recipients], ["bo@example.org"])

    def test_the_contact_keyword_is_spelled_as_published(self):
        c = mapi.MapiContact(display_name="Ann", electonic_address="a@x")
        self.assertEqual(c.electronic_addresses.email1.email_address, "a@x")
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            mapi.MapiContact(display_name="Ann", electronic_address="a@x")
        self.assertErrorList(cm, 4)
        self.assertNoCalls()


class MessageRoundTripTest(Oracle):
    """Each kind saved (a path and a file object) and loaded back as a message that converts to it."""

    def test_every_item_made_here_answers_its_kind_as_its_class(self):
        converted = M.from_mail_message(__import__("tarvex.email").email.MailMessage("a@x.org", "b@y.org", "s", "b"))
        made = [("converted message", converted, "IPM.Note"), ("new message", M(), "IPM.Note"),
                ("message with texts", M("a@x.org", "b@y.org", "s", "b"), "IPM.Note")] + \
               [(cls.__name__, filled(cls)[0], SAVES[cls][1]) for cls in KINDS] + \
               [(cls.__name__ + "()", cls(), SAVES[cls][1]) for cls in KINDS]
        for label, item, expected in made:
            with self.subTest(item=label):
                self.assertEqual(item.message_class, expected)
                self.assertEqual(item.get_property_string(mapi.MapiPropertyTag.MESSAGE_CLASS), expected)  # its tag
        # a class of its own, set by name or by tag, is kept; an empty one is none
        note = mapi.MapiNote("s", "b")
        note.message_class = "IPM.StickyNote.Yellow"
        tagged = M("a@x.org", "b@y.org", "s", "b")
        tagged.set_property(mapi.MapiProperty(mapi.MapiPropertyTag.MESSAGE_CLASS, "IPM.Schedule".encode("utf-16-le")))
        empty = mapi.MapiTask()
        empty.message_class = ""
        self.assertEqual([note.message_class, tagged.message_class, empty.message_class],
                         ["IPM.StickyNote.Yellow", "IPM.Schedule", "IPM.Task"])

    def test_every_kind_through_a_file_and_a_file_object(self):
        for cls in KINDS:
            extra, message_class = SAVES[cls]
            for target in ("item.msg", io.BytesIO()):
                with self.subTest(cls=cls.__name__, target=type(target).__name__):
                    item, read, expected = filled(cls)
                    item.save(target, *extra)
                    if not isinstance(target, str):
                        target.seek(0)
                    message = M.load(target)
                    self.assertIs(type(message), M)
                    self.assertEqual(message.message_class, message_class)
                    back = message.to_mapi_message_item()
                    self.assertIs(type(back), cls)
                    self.assertNotEqual(oid(back), oid(item))
                    self.assertEqual(read(back), expected)
                    self.assertEqual(item.message_class, message_class)  # its kind's, before the save too

    def test_a_message_class_of_its_own_is_kept(self):
        note = mapi.MapiNote("s", "b")
        note.message_class = "IPM.StickyNote.Yellow"
        buf = io.BytesIO()
        note.save(buf, mapi.NoteSaveFormat.MSG)
        buf.seek(0)
        message = M.load(buf)
        self.assertEqual(message.message_class, "IPM.StickyNote.Yellow")
        self.assertIs(type(message.to_mapi_message_item()), mapi.MapiNote)

    def test_scripted_saves_still_win(self):
        c = mapi.MapiCalendar()
        self.ref.raise_next("call_002_Save", "IOException", "disk full")
        with self.assertRaises(RuntimeError) as cm:
            c.save("x.msg")
        self.assertEqual(str(cm.exception), "Proxy error(IOException): disk full")
        self.neutral("call_004_Save")
        buf = io.BytesIO()
        c.save(buf)
        self.assertEqual(buf.getvalue().count(b"MessageClass"), 0)
        c.save(buf)
        self.assertEqual(buf.getvalue().count(b"MessageClass"), 1)


class ItemKindTest(Oracle):
    # (message class, kind or None for the message itself)
    TABLE = [(None, None), ("IPM.Note", None), ("IPM.Appointment", mapi.MapiCalendar),
             ("ipm.appointment.custom", mapi.MapiCalendar), ("IPM.Contact", mapi.MapiContact),
             ("IPM.Task", mapi.MapiTask), ("IPM.TaskRequest", None), ("IPM.Task.X", mapi.MapiTask),
             ("IPM.StickyNote", mapi.MapiNote), ("IPM.Activity", mapi.MapiJournal),
             ("IPM.DistList", mapi.MapiDistributionList), ("IPM", None), ("", None)]

    def test_the_message_class_chooses_the_kind(self):
        for message_class, kind in self.TABLE:
            with self.subTest(message_class=message_class):
                m = M("from@x", "to@x", "subject", "body")
                m.message_class = message_class
                self.ref.reset()
                item = m.to_mapi_message_item()
                self.assertEqual(self.ref.entries()[0], "call_000_ToMapiMessageItem")
                if kind is None:
                    self.assertIs(type(item), M)
                    self.assertEqual(oid(item), oid(m))
                else:
                    self.assertIs(type(item), kind)
                    self.assertNotEqual(oid(item), oid(m))  # a copy: the message is left as it was
                    self.assertEqual((item.subject, item.body), ("subject", "body"))
                    item.subject = "changed"
                    self.assertEqual(m.subject, "subject")


class ContextManagerTest(Oracle):
    def test_the_six_items(self):
        for cls in KINDS:
            with self.subTest(cls=cls.__name__):
                item = cls()
                self.ref.reset()
                with item as entered:
                    self.assertIs(entered, item)
                self.assertCalls("Dispose %s" % oid(item))
                self.assertEqual(self.ref.lib.tarvex_ref_is_live(handle_of(item)), 1)  # the handle is kept
                self.ref.reset()
                with self.assertRaises(KeyError):
                    with item:
                        raise KeyError("inside")
                self.assertCalls("Dispose %s" % oid(item))


# (member, call, what makes the target): another class's wrapped object reaches a converter, which
# must ask about its managed type through "btp_IsAssignable"
FOREIGN_ARGUMENTS = [
    ("MapiContactCollection.append", lambda c, o: c.append(o), mapi.MapiContactCollection),
    ("MapiContactCollection.insert", lambda c, o: c.insert(0, o), mapi.MapiContactCollection),
    ("MapiCalendarCollection.append", lambda c, o: c.append(o), mapi.MapiCalendarCollection),
    ("MapiTaskCollection.append", lambda c, o: c.append(o), mapi.MapiTaskCollection),
    ("MapiDistributionListMemberCollection.append", lambda c, o: c.append(o),
     mapi.MapiDistributionListMemberCollection),
    ("MapiCalendarTimeZoneInfoCollection.append", lambda c, o: c.append(o), mapi.MapiCalendarTimeZoneInfoCollection),
    ("pattern exceptions append", lambda c, o: c.exceptions.append(o), mapi.MapiCalendarWeeklyRecurrencePattern),
    ("MapiDistributionList members", lambda c, o: mapi.MapiDistributionList("team", o), None),
    ("MapiCalendar organizer", lambda c, o: setattr(c, "organizer", o), mapi.MapiCalendar),
    ("MapiTaskUsers assigner", lambda c, o: setattr(c, "assigner", o), mapi.MapiTaskUsers),
    ("MapiContact photo", lambda c, o: setattr(c, "photo", o), mapi.MapiContact),
]


class ConverterAssignabilityTest(Oracle):
    def test_a_managed_error_in_the_question_fails_the_member_without_its_entry(self):
        for label, call, make in FOREIGN_ARGUMENTS:
            with self.subTest(member=label):
                target = make() if make else None
                foreign = mapi.MapiJournal()
                before = sys.getrefcount(foreign)
                self.ref.reset()
                self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "no answer")
                self.ref.script("btp_IsAssignable", "raised", 1)  # a yes beside the error
                with self.assertRaises((RuntimeError, TypeError)) as cm:
                    call(target, foreign)
                if make:
                    self.assertIs(type(cm.exception), RuntimeError)
                    self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): no answer")
                else:  # an overloaded constructor lists the error among its overloads' refusals
                    self.assertEqual(cm.exception.args[0], ["function takes at most 0 arguments (2 given)",
                                                            "Proxy error(InvalidOperationException): no answer"])
                self.assertEqual(self.ref.entries()[-1], "btp_IsAssignable")
                self.assertEqual(self.ref.entries().count("btp_IsAssignable"), 1)
                self.assertEqual(sys.getrefcount(foreign), before)

    def test_an_assignable_foreign_object_reaches_the_entry(self):
        for label, call, make in FOREIGN_ARGUMENTS:
            with self.subTest(member=label):
                target = make() if make else None
                foreign = mapi.MapiJournal()
                self.ref.reset()
                self.ref.script("btp_IsAssignable", "assignable", 1)
                try:
                    call(target, foreign)
                except Exception:
                    pass  # what the managed side makes of it is not the question here
                entries = self.ref.entries()
                self.assertIn("btp_IsAssignable", entries)
                self.assertGreater(len(entries), entries.index("btp_IsAssignable") + 1, entries)


class LeakTest(Oracle):
    def round(self):
        for cls in KINDS:
            item, read, expected = filled(cls)
            buf = io.BytesIO()
            item.save(buf, *SAVES[cls][0])
            buf.seek(0)
            message = M.load(buf)
            back = message.to_mapi_message_item()
            self.assertEqual(read(back), expected)
        c = mapi.MapiCalendar("r", "s", "d", START, END, "o@x", mapi.MapiRecipientCollection())
        c.recurrence.recurrence_pattern = mapi.MapiCalendarDailyRecurrencePattern()
        c.recurrence.recurrence_pattern.exceptions.append(mapi.MapiCalendarExceptionInfo())

    def test_round_trips_give_every_handle_and_object_back(self):
        self.round()  # first use makes the static objects that stay
        gc.collect()
        live, objects = self.ref.counter("live"), self.ref.counter("objects")
        for _ in range(10):
            self.round()
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        self.assertEqual(self.ref.counter("objects"), objects)


CHILD = r'''
import json
import tarvex.email.mapi as m
CASES = {
    "MapiCalendar": lambda: m.MapiCalendar(),
    "MapiContact": lambda: m.MapiContact(),
    "MapiTask": lambda: m.MapiTask(),
    "MapiNote": lambda: m.MapiNote(),
    "MapiJournal": lambda: m.MapiJournal(),
    "MapiDistributionList": lambda: m.MapiDistributionList(),
    "from_v_todo": lambda: m.MapiTask.from_v_todo(5),
    "from_v_card": lambda: m.MapiContact.from_v_card(5),
    "from_vcf": lambda: m.MapiDistributionList.from_vcf(5),
    "MapiTaskUsers": lambda: m.MapiTaskUsers(),
    "MapiCalendarAttendees": lambda: m.MapiCalendarAttendees(),
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
'''
REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


class BindingFailureTest(unittest.TestCase):
    def test_item_base_and_disposable_table_fail_every_item(self):
        for missing in ((ITEM_BASE, "get_Subject"), (ITEM_BASE, "btp_IsAssignable"), (DISPOSABLE, "btp_TypeOf")):
            with self.subTest(missing=missing):
                r = missing_entries_child(CHILD, [missing])
                for case in [cls.__name__ for cls in KINDS] + ["from_v_todo", "from_v_card", "from_vcf"]:
                    self.assertEqual(r[case], [REFERENCED, ["TypeError", binding_text(*missing)]], case)
                for case in ("MapiTaskUsers", "MapiCalendarAttendees"):
                    self.assertEqual(r[case], ["ok", case])


if __name__ == "__main__":
    unittest.main()
