"""The list protocol of the mapi and mapi.msg collection classes and the
string collection operations of HeaderCollection, end to end through the reference
managed side (the call log as oracle): pop's arguments and codes, membership
answers, repetition (its result list is made before any element is read), huge
slice steps, the managed errors that pass unchanged, and the container tables
each class depends on."""
import datetime
import gc
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.mapi.msg as msg
import tarvex.email.mime as mime
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.storage.pst as pst
import tarvex.email.tools.logging as logging
from oracle import Oracle, handle_of, oid
from support import missing_entries_child, reference

F = msg.MapiPropertyFlags
WHEN = datetime.datetime(2024, 5, 6, 7, 8)
NOT_ITERABLE = "argument must be iterable or sequence"
GENERIC = "Tarvex.Glimmex.Generic."



def retyped(cls):
    """A new wrapper of class `cls` of the mapi namespace around a new managed object of its type (for
    the classes without a constructor of their own yet)."""
    def make():
        carrier = email.MailMessage()
        managed = ".".join(part.capitalize() for part in cls.__module__.split(".")) + "." + cls.__name__
        reference().lib.tarvex_ref_set_object_type(handle_of(carrier), managed.encode())
        return cls._cast_to(carrier).value
    return make


# (class, maker of a new element, the class's own methods, probe name of the child, element hash)
CLASSES = (
    (msg.MessageObjectPropertiesCollection, lambda: msg.MessageObjectProperty(1, F.READABLE, None), ["try_get_value"],
     "properties collection", "0F9E8401"),
    (msg.MessageObjectRecipientsCollection, msg.MessageObjectRecipientEntity, [], "recipients collection", "E0E2070E"),
    (msg.MessageObjectAttachmentsCollection, msg.MessageObjectAttachmentEntity, [], "attachments collection",
     "E2AD3CEF"),
    (mapi.MapiAttachmentCollection, retyped(mapi.MapiAttachment), ["add", "replace"], "mapi attachments", "95BB7CF6"),
    (mapi.MapiRecipientCollection, retyped(mapi.MapiRecipient), ["add"], "mapi recipients", "97F7A1E4"),
    (mapi.KnownPropertyList, retyped(mapi.PropertyDescriptor), ["find", "get_values", "index_of", "find_or_get_current"],
     "known properties", "CD2ADAF8"),
    (mapi.MapiCalendarCollection, retyped(mapi.MapiCalendar), [], "calendars", "AECAEDA4"),
    (mapi.MapiCalendarTimeZoneInfoCollection, retyped(mapi.MapiCalendarTimeZoneInfo), [], "time zone infos",
     "D3E42EAD"),
    (mapi.MapiContactCollection, retyped(mapi.MapiContact), [], "contacts", "ACF4F42A"),
    (mapi.MapiDistributionListMemberCollection, retyped(mapi.MapiDistributionListMember), [], "list members",
     "147EADCB"),
    (mapi.MapiTaskCollection, retyped(mapi.MapiTask), [], "tasks", "611BF77C"),
    (cal.AppointmentCollection, lambda: cal.Appointment("room", WHEN, WHEN, None, None), [], "appointments",
     "F1A3EFF1"),
    (cal.TaskCollection, cal.Task, [], "calendar tasks", "9B91C09E"),
    (cal.AppointmentReminderCollection, cal.AppointmentReminder, [], "reminders", "1F1B52A2"),
    (cal.ReminderAttachmentCollection, lambda: cal.ReminderAttachment("cid:x"), [], "reminder attachments",
     "B138641D"),
    (cal.ReminderAttendeeCollection, lambda: cal.ReminderAttendee("a@b.c"), [], "reminder attendees", "A6A83014"),
    (rec.ByDayCollection, retyped(rec.ByDay), ["add"], "by-day lists", "38CD2127"),
    (rec.RecurrenceRuleCollection, rec.RecurrenceRule, ["add"], "rule lists", "4509109B"),
    (pst.MessageInfoCollection, pst.MessageInfo, [], "pst messages", "19DD6FC8"),
    (pst.FolderInfoCollection, pst.FolderInfo, [], "pst folders", "CC81B548"),
)
# Collections that cannot be made from Python yet: a managed object of the class's type, cast to it.
NO_CONSTRUCTOR = (mapi.KnownPropertyList, mapi.MapiCalendarCollection, mapi.MapiCalendarTimeZoneInfoCollection,
                  mapi.MapiContactCollection, mapi.MapiDistributionListMemberCollection, mapi.MapiTaskCollection,
                  rec.ByDayCollection, rec.RecurrenceRuleCollection)


class Case(Oracle):
    def each(self):
        return [(cls, make, own) for cls, make, own, _, _ in CLASSES]

    def filled(self, cls, make, count):
        """A new collection of `count` new elements, and the elements."""
        c = retyped(cls)() if cls in NO_CONSTRUCTOR else cls()
        items = [make() for _ in range(count)]
        for e in items:
            c.append(e)
        self.ref.reset()
        return c, items

    def headers(self, *names):
        h = mime.HeaderCollection()
        for n in names:
            h.append(n)
        self.ref.reset()
        return h

    def assertRaisesMessage(self, exc, message, fn, *args):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), message)


class PopTest(Case):
    def test_arguments_cross_as_the_count_given(self):
        # pop() asks for the last element; pop(None) gives an argument, index 0
        # (the first element); an index crosses as given.
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, items = self.filled(cls, make, 3)
                h = oid(c)
                got = [c.pop(), c.pop(None), c.pop(-1)]
                self.assertEqual([oid(g) for g in got], [oid(items[2]), oid(items[0]), oid(items[1])])
                self.assertRaisesMessage(IndexError, "pop from empty list", c.pop, -2 ** 31)
                self.assertEqual(self.ref.calls("Pop"), ["Pop %s 0 0" % h, "Pop %s 1 0" % h, "Pop %s 1 -1" % h,
                                                         "Pop %s 1 -2147483648" % h])

    def test_refusals_and_codes(self):
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, _ = self.filled(cls, make, 1)
                for exc, message, args in (
                        (OverflowError, "the index (2147483648) is out of the INT32 range", (2 ** 31,)),
                        (TypeError, "pop() takes at most 1 argument (2 given)", (1, 2)),
                        (TypeError, "argument should be integer or None, not 'str'", ("1",))):
                    self.assertRaisesMessage(exc, message, c.pop, *args)
                self.assertNoCalls()
                self.assertRaisesMessage(IndexError, "pop index out of range", c.pop, 7)
                self.assertEqual(len(c), 1)

    def test_a_pending_error_wins_over_code_0(self):
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, items = self.filled(cls, make, 1)
                gc.collect()
                live = self.ref.counter("live")
                self.ref.raise_next("Pop", "InvalidOperationException", "pop failed")
                self.ref.script("Pop", "raised", 0)
                self.assertRaisesMessage(RuntimeError, "Proxy error(InvalidOperationException): pop failed", c.pop)
                gc.collect()
                self.assertEqual(self.ref.counter("live"), live)
                self.assertEqual(oid(c[0]), oid(items[0]))


class MembershipTest(Case):
    def test_any_answer_is_a_truth_value(self):
        # A negative answer of "SqContains" is "found", never an error without an exception.
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, items = self.filled(cls, make, 1)
                for answer, found in ((5, True), (-1, True), (0, False)):
                    self.ref.script("SqContains", "int", answer)
                    self.assertIs(items[0] in c, found)
                    self.ref.script("SqContains", "int", answer)
                    self.assertIs(c.contains(items[0]), found)
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    5 in c
                self.assertEqual(str(cm.exception), "can't build %s value from 'int'" % type(items[0]).__name__)
                self.assertNoCalls()


class RepetitionTest(Case):
    def test_elements_are_read_once_and_shared(self):
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, items = self.filled(cls, make, 2)
                h = oid(c)
                r = c * 2
                self.assertEqual([oid(x) for x in r], [oid(items[0]), oid(items[1])] * 2)
                self.assertIs(r[0], r[2])
                self.assertEqual(self.ref.calls("SqGetItemNoCheck"), ["SqGetItemNoCheck %s %d" % (h, i) for i in (0, 1)])
                for count in (0, -3):
                    self.ref.reset()
                    self.assertEqual(count * c, [])
                    self.assertEqual(self.ref.entries().count("SqGetItemNoCheck"), 2)

    def test_a_list_too_large_fails_before_any_read(self):
        # 2 * 2**62 places overflow the size; 2**60 places fit it but cannot be allocated.
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                for size, count in ((2, 2 ** 62), (1, 2 ** 60)):
                    c, _ = self.filled(cls, make, size)
                    with self.assertRaises(MemoryError):
                        c * count
                    self.assertEqual(self.ref.entries(), ["SqLength"])
        for size, count in ((2, 2 ** 62), (1, 2 ** 60)):
            h = self.headers(*["To", "Cc"][:size])
            with self.assertRaises(MemoryError):
                h * count
            self.assertEqual(self.ref.entries(), ["SqLength", "GetEnumerator"])

    def test_in_place_repeat_passes_the_count(self):
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, _ = self.filled(cls, make, 1)
                for count in (0, -2 ** 31, 3):
                    c *= count
                self.assertEqual(self.ref.calls("SqInplaceRepeat"),
                                 ["SqInplaceRepeat %s %d" % (oid(c), n) for n in (0, -2 ** 31, 3)])
                self.assertRaisesMessage(OverflowError, "the value of 'count' (2147483648) is out of the INT32 range",
                                         c.__imul__, 2 ** 31)


class AppenderCollectionTest(Case):
    """The interface elements of AppenderCollection: every read wraps an element
    as the registered class of its dynamic type (IAppender for a type the module
    does not know), and every element argument crosses as a {kind; handle} record."""

    def filled(self):
        null, console, unknown = logging.NullAppender(), logging.ConsoleAppender(), logging.NullAppender()
        reference().lib.tarvex_ref_set_object_type(handle_of(unknown), b"Tests.SomeAppender")
        c = logging.AppenderCollection()
        for e in (null, console, unknown):
            c.append(e)
        self.ref.reset()
        return c, [null, console, unknown]

    def test_every_read_gives_the_class_of_the_element(self):
        types = [logging.NullAppender, logging.ConsoleAppender, logging.IAppender]
        reads = (
            ("items", lambda c: [c[0], c[1], c[2]], [0, 1, 2]),
            ("negative items", lambda c: [c[-1], c[-3]], [2, 0]),
            ("slice", lambda c: c[::-1], [2, 1, 0]),
            ("copy", lambda c: c.copy(), [0, 1, 2]),
            ("x * 2", lambda c: c * 2, [0, 1, 2, 0, 1, 2]),
            ("x + []", lambda c: c + [], [0, 1, 2]),
            ("iteration", list, [0, 1, 2]),
            ("pop", lambda c: [c.pop(), c.pop(0)], [2, 0]),
        )
        for label, read, positions in reads:
            with self.subTest(read=label):
                c, items = self.filled()
                got = read(c)
                self.assertEqual([type(e) for e in got], [types[p] for p in positions])
                self.assertEqual([oid(e) for e in got], [oid(items[p]) for p in positions])

    def test_element_arguments_cross_as_records(self):
        c, (a, b, _) = self.filled()
        h, ha, hb = oid(c), oid(a), oid(b)
        self.ref.reset()
        self.assertEqual((c.count(a), c.index(b), a in c, c.contains(b)), (1, 1, True, True))
        c.insert(0, b)
        c.remove(b)
        c[0:1] = [a]
        c[0] = b
        c.append(None)
        c.extend([a])
        self.assertEqual(self.ref.calls(), [
            "CountOf %s {0:%s}" % (h, ha), "IndexBy %s 0 0 0 0 {0:%s}" % (h, hb), "SqContains %s {0:%s}" % (h, ha),
            "SqContains %s {0:%s}" % (h, hb), "Insert %s 0 {0:%s}" % (h, hb), "Remove %s {0:%s}" % (h, hb),
            "SqLength %s" % h, "SqSetItemNoChek %s 0 {0:%s}" % (h, ha), "SqLength %s" % h,
            "SqSetItem %s 0 {0:%s}" % (h, hb), "Add %s {0:null}" % h,
            "Add %s {0:%s}" % (h, ha)])
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.append(email.MailMessage())
        self.assertEqual(str(cm.exception), "can't build IAppender value from 'tarvex.email.MailMessage'")


class HugeStepTest(Case):
    def test_a_step_beyond_int32_crosses_as_one(self):
        for cls, make, _ in self.each():
            with self.subTest(cls=cls.__name__):
                c, items = self.filled(cls, make, 3)
                e = make()
                self.ref.reset()
                del c[::2 ** 40]
                del c[::-2 ** 40]
                self.assertEqual(self.ref.calls("MpRemoveItems"), ["MpRemoveItems %s 0 1 -1" % oid(c),
                                                                   "MpRemoveItems %s 1 1 -1" % oid(c)])
                self.assertEqual(len(c), 1)
                c[::-2 ** 40] = [e]
                self.assertEqual(oid(c[0]), oid(e))
                d, _ = self.filled(cls, make, 1)
                c[::2 ** 40] = d
                self.assertEqual(self.ref.calls("MpSetItems")[-1].split()[-3:], ["0", "1", "1"])


class HeaderVariantTest(Case):
    def test_the_managed_iteration_error_is_kept(self):
        h = self.headers("To", "Cc")
        for op in (lambda: h + ["X"], lambda: h + ("X",), lambda: h + iter(["X"]), lambda: h * 2, h.copy):
            self.ref.raise_next("MoveNext", "InvalidOperationException", "moved")
            self.assertRaisesMessage(RuntimeError, "Proxy error(InvalidOperationException): moved", op)
        self.assertEqual(list(h), ["To", "Cc"])

    def test_a_count_the_iterator_does_not_match(self):
        h = self.headers("To", "Cc")
        for length in (1, 3):
            for op in (lambda: h + ["X"], lambda: h * 2, h.copy):
                self.ref.script("SqLength", "int", length)
                self.assertRaisesMessage(ValueError, NOT_ITERABLE, op)

    def test_count_and_extend_convert_strings(self):
        h = self.headers("To", "To")
        hid = oid(h)
        self.assertEqual((h.count("To"), h.count(None)), (2, 0))
        self.assertEqual(self.ref.calls("CountOf"), ['CountOf %s "To"' % hid, "CountOf %s null" % hid])
        for fn in (h.count, lambda v: h.extend([v])):
            self.assertRaisesMessage(TypeError, "can't build String from 'int'", fn, 5)


CHILD = r'''
import json
import tarvex.email.mapi as mapi
import tarvex.email.mapi.msg as msg
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.storage.pst as pst
CASES = {
    "properties collection": lambda: msg.MessageObjectPropertiesCollection(),
    "recipients collection": lambda: msg.MessageObjectRecipientsCollection(),
    "attachments collection": lambda: msg.MessageObjectAttachmentsCollection(),
    "mapi attachments": lambda: mapi.MapiAttachmentCollection(),
    "mapi recipients": lambda: mapi.MapiRecipientCollection(),
    "known properties": lambda: mapi.KnownPropertyList._type_of(),
    "calendars": lambda: mapi.MapiCalendarCollection._type_of(),
    "time zone infos": lambda: mapi.MapiCalendarTimeZoneInfoCollection._type_of(),
    "contacts": lambda: mapi.MapiContactCollection._type_of(),
    "list members": lambda: mapi.MapiDistributionListMemberCollection._type_of(),
    "tasks": lambda: mapi.MapiTaskCollection._type_of(),
    "appointments": lambda: cal.AppointmentCollection(),
    "calendar tasks": lambda: cal.TaskCollection(),
    "reminders": lambda: cal.AppointmentReminderCollection(),
    "reminder attachments": lambda: cal.ReminderAttachmentCollection(),
    "reminder attendees": lambda: cal.ReminderAttendeeCollection(),
    "by-day lists": lambda: rec.ByDayCollection._type_of(),
    "rule lists": lambda: rec.RecurrenceRuleCollection._type_of(),
    "pst messages": lambda: pst.MessageInfoCollection(),
    "pst folders": lambda: pst.FolderInfoCollection(),
}
print("OUT " + json.dumps({k: run(CASES[k]) for k in NAMES}))
'''


def run_child(missing, names):
    return missing_entries_child("NAMES = %r\n" % (names,) + CHILD, missing)


class TableTest(unittest.TestCase):
    def test_each_table_of_the_element_fails_the_class(self):
        # The list table's misspelt entry, a collection entry no member calls, and the
        # list table reported first when both fail: each class takes each case once.
        def cases(hsh):
            lst = (GENERIC + "SiApiCntList_" + hsh, "SqSetItemNoChek")
            col = (GENERIC + "SiApiCntCollection_" + hsh, "CountOf")
            return (([lst], lst), ([col], col), ([col, lst], lst))
        for turn in range(3):
            chosen = [(probe, cases(hsh)[(i + turn) % 3]) for i, (_, _, _, probe, hsh) in enumerate(CLASSES)]
            results = run_child([m for _, (missing, _) in chosen for m in missing], [p for p, _ in chosen])
            for probe, (missing, named) in chosen:
                with self.subTest(probe=probe, missing=missing):
                    chain = results[probe]
                    self.assertEqual(chain[0], ["TypeError", "one or more refereced type is not initialized"])
                    self.assertIn("'%s (Assembly" % named[0], chain[1][1])
                    self.assertIn("Method '%s' not found" % named[1], chain[1][1])

if __name__ == "__main__":
    unittest.main()
