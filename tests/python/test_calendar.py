"""The calendar namespace through the reference managed side: overload choice of
the appointment, task, reader, writer, option and reminder members (the call log
as oracle), the refusals of enumeration-typed values, the static attributes, the
collection results, and the save and load round trip through a file object."""
import datetime
import gc
import io
import os
import unittest

import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text, oid
import support
from support import missing_entries_child, run_python, touch
from support import generic_answers_for  # noqa: E402


WHEN = datetime.datetime(2024, 5, 6, 7, 8, 9)
LATER = datetime.datetime(2024, 5, 6, 9, 0)


def appointment():
    return cal.Appointment("room 1", WHEN, LATER, email.MailAddress("org@example.com"), email.MailAddressCollection())


@generic_answers_for
class AppointmentTest(Oracle):
    def test_constructor_overloads(self):
        org, att = email.MailAddress("org@example.com"), email.MailAddressCollection()
        pattern = rec.DailyRecurrencePattern(3)
        self.ref.reset()
        for args, kwargs, entry in (
                (("room", WHEN, LATER, org, att), {}, "ctor_000_Appointment"),
                ((), dict(location="room", start_date=WHEN, end_date=LATER, organizer=None, attendees=None),
                 "ctor_000_Appointment"),
                (("room", "sum", "desc", WHEN, LATER, org, att), {}, "ctor_001_Appointment"),
                (("room", "sum", "desc", WHEN, LATER, org, att, "uid-1"), {}, "ctor_002_Appointment"),
                (("room", "sum", "desc", WHEN, LATER, org, att, pattern), {}, "ctor_003_Appointment"),
                (("room", "sum", "desc", WHEN, LATER, org, att, "uid-1", pattern), {}, "ctor_004_Appointment"),
                ((None, None, None, WHEN, LATER, None, None, None, None), {}, "ctor_004_Appointment")):
            with self.subTest(entry=entry, n=len(args)):
                self.assertIs(type(cal.Appointment(*args, **kwargs)), cal.Appointment)
                self.assertEqual(self.ref.entries(), [entry])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            cal.Appointment()
        self.assertErrorList(cm, 5)
        self.assertNoCalls()

    def test_method_overloads(self):
        a = appointment()
        fmt = cal.AppointmentFormattingOptions()
        ics = cal.AppointmentIcsSaveOptions()
        msg_options = cal.AppointmentMsgSaveOptions()
        load_options = cal.AppointmentLoadOptions()
        A, M, F = cal.AppointmentAction, cal.AppointmentMethodType, cal.AppointmentSaveFormat
        f = io.BytesIO()
        self.ref.reset()
        for name, args, kwargs, entry in (
                ("request_apointment", (M.REQUEST,), {}, "call_000_RequestApointment 2"),
                ("request_apointment", (), {}, "call_001_RequestApointment"),
                ("request_apointment", (4,), {}, "call_002_RequestApointment 4"),
                ("request_apointment", (), dict(seq_id=7), "call_002_RequestApointment 7"),
                ("request_apointment", (), dict(method_type=M.CANCEL), "call_000_RequestApointment 5"),
                ("cancel_appointment", (), {}, "call_000_CancelAppointment"),
                ("cancel_appointment", (3,), {}, "call_001_CancelAppointment 3"),
                ("update_appointment", (3,), {}, "call_001_UpdateAppointment 3"),
                ("to_mail_message", (A.UPDATE, 2), {}, "call_000_ToMailMessage 1 2"),
                ("to_mail_message", (A.CANCEL,), {}, "call_001_ToMailMessage 2"),
                ("to_mail_message", (), {}, "call_002_ToMailMessage"),
                ("get_appointment_text", (), {}, "call_000_GetAppointmentText"),
                ("get_appointment_text", (fmt,), {}, "call_001_GetAppointmentText %s" % oid(fmt)),
                ("save", ("a.ics",), {}, 'call_000_Save "a.ics"'),
                ("save", ("a.msg", F.MSG), {}, 'call_001_Save "a.msg" 1'),
                ("save", ("a.ics", ics), {}, 'call_002_Save "a.ics" %s' % oid(ics)),
                ("save", ("a.msg", msg_options), {}, 'call_002_Save "a.msg" %s' % oid(msg_options)),
                ("save", (f,), {}, "call_003_Save stream{2}"),
                ("save", (f, F.ICS), {}, "call_004_Save stream{2} 0"),
                ("save", (), dict(stream=f, save_options=ics), "call_005_Save stream{2} %s" % oid(ics)),
                ("set_time_zone", ("UTC",), {}, 'call_000_SetTimeZone "UTC"'),
                ("reset_time_zone", (), {}, "call_000_ResetTimeZone"),
                ("get_appointment_html", (), {}, "call_000_GetAppointmentHtml")):
            with self.subTest(name=name, args=args, kwargs=kwargs):
                getattr(a, name)(*args, **kwargs)
                calls = [l for l in self.ref.calls() if l.startswith(entry.split(" ")[0])]
                head, _, tail = entry.partition(" ")
                self.assertEqual(calls, [(head + " " + oid(a) + (" " + tail if tail else "")).strip()])
                self.ref.reset()

    def test_refusal_lists(self):
        a = appointment()
        for name, args, count in (("save", (), 6), ("save", (5,), 6), ("request_apointment", ("x",), 3),
                                  ("to_mail_message", (1,), 3), ("cancel_appointment", ("x",), 2),
                                  ("get_appointment_text", (5,), 2)):
            with self.subTest(name=name, args=args):
                with self.assertRaises(TypeError) as cm:
                    getattr(a, name)(*args)
                self.assertErrorList(cm, count)
        with self.assertRaises(TypeError) as cm:
            a.to_mail_message(cal.AppointmentMethodType.CANCEL)
        self.assertIn("can't build AppointmentAction value from 'AppointmentMethodType'", self.assertErrorList(cm, 3))
        for method in ("to_mapi_message", "reset_time_zone", "get_appointment_html"):
            with self.assertRaises(TypeError):
                getattr(a, method)(1)

    def test_load_is_static(self):
        touch("a.ics")  # the path overloads read the file
        f = io.BytesIO()
        opts = cal.AppointmentLoadOptions()
        self.ref.reset()
        for args, entry in ((("a.ics",), 'call_000_Load "a.ics"'),
                            (("a.ics", opts), 'call_001_Load "a.ics" %s' % oid(opts)),
                            ((f,), "call_002_Load stream{2}"),
                            ((f, True), "call_003_Load stream{2} true"),
                            ((f, opts), "call_004_Load stream{2} %s" % oid(opts))):
            with self.subTest(entry=entry):
                self.assertIs(type(cal.Appointment.load(*args)), cal.Appointment)
                self.assertEqual([l for l in self.ref.calls() if l.startswith("call_")], [entry])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            cal.Appointment.load()
        self.assertErrorList(cm, 5)

    def test_results_wrap_the_declared_types(self):
        a = appointment()
        for value, cls in ((a.to_mail_message(), email.MailMessage), (a.to_mapi_message(), mapi.MapiMessage),
                           (a.request_apointment(), email.AlternateView), (a.reminders, cal.AppointmentReminderCollection),
                           (a.attachments, email.AttachmentCollection), (a.attendees, email.MailAddressCollection),
                           (a.optional_attendees, email.MailAddressCollection), (a.organizer, email.MailAddress)):
            with self.subTest(cls=cls.__name__):
                self.assertIs(type(value), cls)
        # the declared pattern type, whatever pattern class the managed object is
        a.recurrence = rec.WeeklyRecurrencePattern(4)
        self.assertIs(type(a.recurrence), rec.RecurrencePattern)

    def test_properties_round_trip_and_refuse(self):
        a = appointment()
        for name, value in (("location", "hall"), ("summary", "s"), ("description", None),
                            ("is_description_html", True), ("start_date", LATER),
                            ("microsoft_importance", cal.MSImportance.HIGH),
                            ("microsoft_busy_status", cal.MSBusyStatus.NOT_DEFINED),
                            ("transparency", cal.AppointmentTransparency.OPAQUE),
                            ("status", cal.AppointmentStatus.NOT_DEFINED),
                            ("flags", cal.AppointmentFlags.ALL_DAY_EVENT),
                            ("method_type", cal.AppointmentMethodType.COUNTER), ("unique_id", "u")):
            with self.subTest(name=name):
                setattr(a, name, value)
                self.assertEqual(getattr(a, name), value)
                if isinstance(value, int) and not isinstance(value, bool):
                    self.assertIs(type(getattr(a, name)), type(value))
        self.ref.reset()
        for name, value, message in (
                ("microsoft_importance", 1, "can't build MSImportance value from 'int'"),
                ("microsoft_busy_status", cal.MSIntendedStatus.BUSY, "can't build MSBusyStatus value from 'MSIntendedStatus'"),
                ("method_type", cal.TIPMethod.REPLY, "can't build AppointmentMethodType value from 'TIPMethod'"),
                ("transparency", None, "can't build AppointmentTransparency value from 'NoneType'"),
                ("recurrence", 3, "can't build RecurrencePattern value from 'int'"),
                ("organizer", "x", "can't build MailAddress value from 'str'")):
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    setattr(a, name, value)
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        for name in ("optional_attendees", "sequence_id", "version", "reminders", "attachments"):
            with self.assertRaises(AttributeError):
                setattr(a, name, None)
        a.organizer = None
        a.recurrence = None
        self.assertEqual(self.ref.calls(), ["set_Organizer %s null" % oid(a), "set_Recurrence %s null" % oid(a)])


class NeverSetTest(unittest.TestCase):
    """A class-typed property never set reads what a new object of its kind holds: a single
    meeting has no recurrence (None, and reading it adds nothing to a save); an organizer never
    given is a new address."""

    def test_a_single_meeting_reads_no_recurrence(self):
        t = datetime.datetime(2027, 1, 4, 9)
        a = cal.Appointment("L", t, t, email.MailAddress("o@example.com"), email.MailAddressCollection())
        before = io.BytesIO()
        a.save(before)
        self.assertIsNone(a.recurrence)
        after = io.BytesIO()
        a.save(after)
        self.assertEqual(after.getvalue(), before.getvalue())
        a.recurrence = rec.DailyRecurrencePattern(3)
        self.assertIsNotNone(a.recurrence)
        self.assertIsInstance(cal.Appointment("L", t, t, None, email.MailAddressCollection()).organizer,
                              email.MailAddress)


@generic_answers_for
class RoundTripTest(Oracle):
    def test_saved_to_and_loaded_from_a_file_object(self):
        a = appointment()
        a.summary = "planning"
        a.location = "room 7"
        for save_args in ((), (cal.AppointmentSaveFormat.ICS,), (cal.AppointmentIcsSaveOptions(),)):
            with self.subTest(save=save_args):
                f = io.BytesIO()
                a.save(f, *save_args)
                self.assertTrue(f.getvalue())
                f.seek(0)
                b = cal.Appointment.load(f)
                self.assertIs(type(b), cal.Appointment)
                self.assertNotEqual(oid(a), oid(b))
                self.assertEqual((b.summary, b.location), ("planning", "room 7"))
                self.assertIs(type(b.to_mail_message(cal.AppointmentAction.CREATE)), email.MailMessage)
                self.assertIs(type(b.to_mapi_message()), mapi.MapiMessage)


    def test_saved_to_and_loaded_from_a_path(self):
        a = appointment()
        a.summary = "review"
        for save_args in ((), (cal.AppointmentSaveFormat.ICS,), (cal.AppointmentIcsSaveOptions(),)):
            with self.subTest(save=save_args):
                a.save("meeting.ics", *save_args)
                b = cal.Appointment.load("meeting.ics")
                self.assertIs(type(b), cal.Appointment)
                self.assertEqual(b.summary, "review")
                self.assertEqual(cal.Appointment.load("meeting.ics", cal.AppointmentLoadOptions()).summary, "review")


@generic_answers_for
class TaskTest(Oracle):
    def test_save_overloads_stream_first(self):
        t = cal.Task()
        f = io.BytesIO()
        fmt = mapi.TaskSaveFormat.MSG
        self.ref.reset()
        for args, entry in (((f,), "call_000_Save %s stream{2}"), ((f, fmt), "call_001_Save %s stream{2} " + str(int(fmt))),
                            (("t.ics",), 'call_002_Save %s "t.ics"'),
                            (("t.ics", fmt), 'call_003_Save %s "t.ics" ' + str(int(fmt)))):
            with self.subTest(entry=entry):
                t.save(*args)
                self.assertEqual([l for l in self.ref.calls() if l.startswith("call_")], [entry % oid(t)])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            t.save("t.ics", 1)
        self.assertErrorList(cm, 4)
        with self.assertRaises(TypeError) as cm:
            cal.Task(1)
        self.assertParserError(cm)

    def test_properties(self):
        t = cal.Task()
        t.percent_complete = 50
        self.assertEqual(t.percent_complete, 50.0)
        self.assertIs(type(t.percent_complete), float)
        t.method = cal.TIPMethod.REPLY
        self.assertIs(t.method, cal.TIPMethod.REPLY)
        t.priority = email.MailPriority(list(email.MailPriority.__members__.values())[-1])
        self.assertIs(type(t.priority), email.MailPriority)
        t.sequence_id = 9
        self.assertEqual(t.sequence_id, 9)
        for name, value, message in (("method", 3, "can't build TIPMethod value from 'int'"),
                                     ("method", cal.AppointmentMethodType.REPLY,
                                      "can't build TIPMethod value from 'AppointmentMethodType'"),
                                     ("subject", 5, "can't build String from 'int'")):
            with self.assertRaises(TypeError) as cm:
                setattr(t, name, value)
            self.assertEqual(str(cm.exception), message)
        self.assertIs(type(t.request()), email.AlternateView)

    def test_context_manager_disposes_and_keeps_the_handle(self):
        with cal.Task() as t:
            self.ref.reset()
        self.assertEqual(self.ref.calls(), ["Dispose %s" % oid(t)])
        t.subject = "still usable"


@generic_answers_for
class ReaderWriterTest(Oracle):
    def setUp(self):
        super().setUp()
        touch("c.ics")  # a reader made from a path reads the file

    def test_constructor_overloads(self):
        opts, ics = cal.AppointmentLoadOptions(), cal.AppointmentIcsSaveOptions()
        f = io.BytesIO()
        self.ref.reset()
        for cls, args, entry in ((cal.CalendarReader, ("c.ics",), 'ctor_000_CalendarReader "c.ics"'),
                                 (cal.CalendarReader, ("c.ics", opts), 'ctor_001_CalendarReader "c.ics" %s' % oid(opts)),
                                 (cal.CalendarReader, (f,), "ctor_002_CalendarReader stream{2}"),
                                 (cal.CalendarReader, (f, opts), "ctor_003_CalendarReader stream{2} %s" % oid(opts)),
                                 (cal.CalendarWriter, ("c.ics",), 'ctor_000_CalendarWriter "c.ics"'),
                                 (cal.CalendarWriter, (f,), "ctor_001_CalendarWriter stream{2}"),
                                 (cal.CalendarWriter, ("c.ics", ics), 'ctor_002_CalendarWriter "c.ics" %s' % oid(ics)),
                                 (cal.CalendarWriter, (f, ics), "ctor_003_CalendarWriter stream{2} %s" % oid(ics))):
            with self.subTest(entry=entry):
                self.neutral(entry.split(" ", 1)[0])
                self.assertIs(type(cls(*args)), cls)
                self.assertEqual([l for l in self.ref.calls() if l.startswith("ctor_")], [entry])
                self.ref.reset()
        # an AppointmentSaveOptions that is not an ics one: the managed side refuses it
        with self.assertRaises(TypeError) as cm:
            cal.CalendarWriter("c.ics", cal.AppointmentMsgSaveOptions())
        self.assertIn("can't build AppointmentIcsSaveOptions value from 'tarvex.email.calendar.AppointmentMsgSaveOptions'",
                      self.assertErrorList(cm, 4))

    def test_members(self):
        r = cal.CalendarReader("c.ics")
        self.assertIs(type(r.load_as_multiple()), email._glimmex._generic._ListWrapper_F1A3EFF1)
        # A record of kind 2 holds a Python object (None here), never a handle to wrap.
        live = self.ref.counter("live")
        self.ref.script("call_000_LoadAsMultiple", "kind", 2)
        self.assertIsNone(r.load_as_multiple())
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        self.assertIs(r.next_event(), False)
        self.assertIs(type(r.current), cal.Appointment)
        self.assertIs(type(r.count), int)
        self.assertIs(type(r.method), cal.AppointmentMethodType)
        self.neutral("ctor_000_CalendarWriter")
        w = cal.CalendarWriter("c.ics")
        a = appointment()
        self.ref.reset()
        w.write(a)
        w.write(None)
        self.assertEqual(self.ref.calls(), ["call_000_Write %s %s" % (oid(w), oid(a)), "call_000_Write %s null" % oid(w)])
        with self.assertRaises(TypeError) as cm:
            w.write(cal.Task())
        self.assertEqual(str(cm.exception), "can't build Appointment value from 'tarvex.email.calendar.Task'")
        with w:
            pass
        self.assertIn("Dispose %s" % oid(w), self.ref.calls())


class KeptFileObjectTest(Oracle):
    def setUp(self):
        super().setUp()
        touch("c.ics")  # a reader made from a path reads the file

    def test_a_dropped_file_object_lives_until_dispose_or_the_end(self):
        import sys
        import weakref

        class File(io.BytesIO):
            pass
        for cls, extra in ((cal.CalendarReader, ()), (cal.CalendarReader, (cal.AppointmentLoadOptions(),))):
            with self.subTest(cls=cls.__name__, n=len(extra)):
                f = File(b"BEGIN:VCALENDAR")
                gone = weakref.ref(f)
                before = sys.getrefcount(f)
                obj = cls(f, *extra)
                self.assertEqual(sys.getrefcount(f), before + 1)
                del f
                gc.collect()
                self.assertIsNotNone(gone())  # the managed side still holds it
                if hasattr(obj, "__exit__"):
                    obj.__exit__(None, None, None)
                    self.assertIsNone(gone())
                del obj
                gc.collect()
                self.assertIsNone(gone())
        # a path keeps nothing
        f = File()
        before = sys.getrefcount(f)
        cal.CalendarReader("c.ics")
        self.assertEqual(sys.getrefcount(f), before)


class WriterTest(Oracle):
    def test_a_writer_given_a_stream_or_a_file_refuses_as_nothing_would_be_written(self):
        refused = support.refusal("CalendarWriter", data=True)
        for args in ((io.BytesIO(),), (io.BytesIO(), cal.AppointmentIcsSaveOptions()), ("c.ics",),
                     ("c.ics", cal.AppointmentIcsSaveOptions())):
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError) as cm:
                    cal.CalendarWriter(*args)
                self.assertEqual(str(cm.exception), refused)
        self.assertIs(type(cal.CalendarWriter(stream=None)), cal.CalendarWriter)  # no data, no refusal


@generic_answers_for
class OptionsTest(Oracle):
    def test_constructors_and_inheritance(self):
        self.assertIsInstance(cal.AppointmentMsgSaveOptions(), cal.AppointmentSaveOptions)
        with self.assertRaises(TypeError) as cm:
            cal.AppointmentSaveOptions()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        self.ref.reset()
        cal.AppointmentIcsSaveOptions(method=cal.AppointmentAction.CANCEL)
        self.assertEqual(self.ref.entries(), ["ctor_001_AppointmentIcsSaveOptions"])
        with self.assertRaises(TypeError) as cm:
            cal.AppointmentIcsSaveOptions(1)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build AppointmentAction value from 'int'")
        o = cal.AppointmentMsgSaveOptions()
        self.ref.reset()
        self.assertIs(type(o.save_format), cal.AppointmentSaveFormat)
        self.assertEqual(self.ref.calls(), ["get_SaveFormat %s" % oid(o)])
        with self.assertRaises(AttributeError):
            o.save_format = cal.AppointmentSaveFormat.ICS
        with self.assertRaises(AttributeError):
            cal.AppointmentFormattingOptions().is_text_format = True

    def test_static_members_read_anew(self):
        for cls, name, entry in ((cal.AppointmentIcsSaveOptions, "default", "getsa_Default"),
                                 (cal.AppointmentReminder, "default_15_min_reminder", "getsa_Default15MinReminder")):
            with self.subTest(name=name):
                self.ref.reset()
                first, second = getattr(cls, name), getattr(cls, name)
                self.assertIs(type(first), cls)
                self.assertIsNot(first, second)
                self.assertEqual(self.ref.entries(), [entry, entry])
        self.ref.reset()
        self.assertIs(type(cal.AppointmentFormattingOptions.create_as_html()), cal.AppointmentFormattingOptions)
        self.assertEqual(self.ref.entries(), ["call_000_CreateAsHtml"])


class ReminderTest(Oracle):
    def test_constructor_overloads(self):
        d = cal.ReminderDuration(datetime.timedelta(minutes=15))
        self.ref.reset()
        for cls, args, entry in ((cal.ReminderTrigger, (WHEN,), "ctor_000_ReminderTrigger"),
                                 (cal.ReminderTrigger, (d, cal.ReminderRelated.END), "ctor_001_ReminderTrigger"),
                                 (cal.ReminderAttachment, (b"abc",), "ctor_000_ReminderAttachment bytes[3]"),
                                 (cal.ReminderAttachment, (None,), "ctor_000_ReminderAttachment null"),
                                 (cal.ReminderAttachment, ("cid:x",), 'ctor_001_ReminderAttachment "cid:x"'),
                                 (cal.ReminderAttendee, ("a@b.c",), 'ctor_000_ReminderAttendee "a@b.c"'),
                                 (cal.ReminderDuration, (datetime.timedelta(seconds=1),), "ctor_000_ReminderDuration 10000000")):
            with self.subTest(entry=entry):
                cls(*args)
                self.assertEqual([l for l in self.ref.calls() if l.startswith("ctor_")][0].split(" ")[0], entry.split(" ")[0])
                self.assertEqual([l for l in self.ref.calls() if l.startswith("ctor_")], [entry] if " " in entry else
                                 [l for l in self.ref.calls() if l.startswith("ctor_")])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            cal.ReminderTrigger(datetime.timedelta(minutes=1))
        self.assertErrorList(cm, 2)

    def test_a_bytearray_is_released_whatever_overload_binds(self):
        data = bytearray(b"payload")
        cal.ReminderAttachment(data)
        data.extend(b"!")  # no export lock left behind
        with self.assertRaises(TypeError):
            cal.ReminderAttachment(data, 5)
        data.extend(b"!")
        a = cal.ReminderAttachment("cid:x")
        a.binary_data = data
        data.extend(b"!")
        self.assertEqual(bytes(a.binary_data), b"payload!!")

    def test_trigger_setter_converts_in_place(self):
        r = cal.AppointmentReminder()
        trigger = cal.ReminderTrigger(WHEN)
        self.ref.reset()
        r.trigger = None
        r.trigger = trigger
        self.assertEqual(self.ref.calls(), ["set_Trigger %s null" % oid(r), "set_Trigger %s %s" % (oid(r), oid(trigger))])
        for value, name in ((object(), "object"), (cal.Task(), "tarvex.email.calendar.Task")):
            with self.assertRaises(TypeError) as cm:
                r.trigger = value
            self.assertEqual(str(cm.exception), "can't build ReminderTrigger value from '%s'" % name)

    def test_enumeration_values(self):
        r = cal.AppointmentReminder()
        r.action = cal.ReminderAction.NONE
        self.assertEqual(self.ref.calls()[-1], "set_Action %s 4" % oid(r))
        self.assertIs(r.action, cal.ReminderAction.NONE)
        with self.assertRaises(TypeError) as cm:
            r.action = 0
        self.assertEqual(str(cm.exception), "can't build ReminderAction value from 'int'")
        self.assertIs(type(r.attendees), cal.ReminderAttendeeCollection)
        self.assertIs(type(r.attachments), cal.ReminderAttachmentCollection)
        self.assertIs(type(r.duration), cal.ReminderDuration)
        for name in ("attendees", "attachments"):
            with self.assertRaises(AttributeError):
                setattr(r, name, None)

    def test_a_dropped_enumeration_stays_usable(self):
        # in a child: dropping the module's name must not free the class the property builds from
        code = (
            "import gc\n"
            "import tarvex.email.calendar as cal\n"
            "r = cal.AppointmentReminder()\n"
            "r.action = cal.ReminderAction.EMAIL\n"
            "del cal.ReminderAction\n"
            "gc.collect()\n"
            "v = r.action\n"
            "print(type(v).__name__, int(v))\n")
        rc, out, err = run_python(code)
        self.assertEqual((rc, out.strip()), (0, "ReminderAction 2"), err)


class CollectionTest(Oracle):
    def test_appointment_collection_constructors(self):
        items = [appointment(), appointment()]
        self.ref.reset()
        c = cal.AppointmentCollection()
        self.neutral("ctor_001_AppointmentCollection")  # the items are not kept: which overload alone
        cal.AppointmentCollection(items)
        cal.AppointmentCollection(appointments=None)
        self.assertEqual([l for l in self.ref.calls() if l.startswith("ctor_")],
                         ["ctor_000_AppointmentCollection", "ctor_001_AppointmentCollection generic{2}",
                          "ctor_001_AppointmentCollection generic{0}"])
        self.assertIsInstance(c, email._glimmex._generic._ListWrapper_F1A3EFF1)
        with self.assertRaises(TypeError) as cm:
            cal.AppointmentCollection(5)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build IEnumerable value from 'int'")
        with self.assertRaises(TypeError) as cm:
            cal.TaskCollection(1)
        self.assertParserError(cm)

    def test_elements_cross_through_their_converters(self):
        c = cal.TaskCollection()
        t = cal.Task()
        c.append(t)
        c.append(None)
        self.assertEqual([type(x) for x in c], [cal.Task, type(None)])
        with self.assertRaises(TypeError) as cm:
            c.append(appointment())
        self.assertEqual(str(cm.exception), "can't build Task value from 'tarvex.email.calendar.Appointment'")
        a = cal.AppointmentCollection()
        a.extend([appointment(), appointment()])
        self.assertEqual(len(a), 2)
        self.assertEqual([type(x) for x in a], [cal.Appointment] * 2)


class EnumerationTest(unittest.TestCase):
    def test_members_and_bases(self):
        cases = {
            cal.AppointmentAction: ("IntFlag", [("CREATE", 0), ("UPDATE", 1), ("CANCEL", 2)]),
            cal.AppointmentClass: ("IntFlag", [("NOT_DEFINED", -1), ("PUBLIC", 0), ("PRIVATE", 1), ("CONFIDENTIAL", 2)]),
            cal.AppointmentFlags: ("IntFlag", [("NONE", 0), ("ALL_DAY_EVENT", 1)]),
            cal.AppointmentMethodType: ("IntEnum", [("NONE", 0), ("PUBLISH", 1), ("REQUEST", 2), ("REPLY", 3), ("ADD", 4),
                                                    ("CANCEL", 5), ("REFRESH", 6), ("COUNTER", 7), ("DECLINE_COUNTER", 8)]),
            cal.AppointmentSaveFormat: ("IntEnum", [("ICS", 0), ("MSG", 1)]),
            cal.AppointmentStatus: ("IntFlag", [("NOT_DEFINED", -1), ("CANCELLED", 0), ("TENTATIVE", 1), ("CONFIRMED", 2)]),
            cal.AppointmentTransparency: ("IntFlag", [("NOT_DEFINED", -1), ("TRANSPARENT", 0), ("OPAQUE", 2)]),
            cal.MSBusyStatus: ("IntFlag", [("NOT_DEFINED", -1), ("FREE", 0), ("TENTATIVE", 1), ("BUSY", 2), ("OOF", 3),
                                           ("WORKING_ELSEWHERE", 4)]),
            cal.MSImportance: ("IntFlag", [("NOT_DEFINED", -1), ("LOW", 0), ("NORMAL", 1), ("HIGH", 2)]),
            cal.MSIntendedStatus: ("IntFlag", [("NOT_DEFINED", -1), ("FREE", 0), ("TENTATIVE", 1), ("BUSY", 2), ("OOF", 3),
                                               ("WORKING_ELSEWHERE", 4)]),
            cal.ReminderAction: ("IntFlag", [("AUDIO", 0), ("DISPLAY", 1), ("EMAIL", 2), ("PROCEDURE", 3), ("NONE", 4)]),
            cal.ReminderRelated: ("IntEnum", [("START", 0), ("END", 1)]),
            cal.TIPMethod: ("IntEnum", [("NONE", 0), ("PUBLISH", 1), ("REQUEST", 2), ("REPLY", 3), ("ADD", 4),
                                        ("CANCEL", 5), ("REFRESH", 6), ("COUNTER", 7), ("DECLINE_COUNTER", 8)]),
        }
        import enum
        for cls, (base, members) in cases.items():
            with self.subTest(cls=cls.__name__):
                self.assertTrue(issubclass(cls, getattr(enum, base)))
                self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()], members)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)
        for cls in (cal.TIPMethod, cal.AppointmentSaveFormat, cal.ReminderRelated):
            with self.assertRaises(ValueError):
                cls(9)


STATUS_CHILD = """
import io, json, sys
sys.path.insert(0, %r)
import support
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
ref = support.reference()
reminder = cal.AppointmentReminder()
action = list(cal.ReminderAction)[-1]
def set_trigger(value):
    reminder.trigger = value
def set_action(value):
    reminder.action = value
out = {
    "msg options": run(lambda: cal.AppointmentMsgSaveOptions()),
    "ics default": run(lambda: cal.AppointmentIcsSaveOptions.default),
    "daily": run(lambda: rec.DailyRecurrencePattern(3)),
    "task": run(lambda: cal.Task()),
    "writer": run(lambda: cal.CalendarWriter(io.BytesIO())),
    "reader": run(lambda: cal.CalendarReader(io.BytesIO(b"BEGIN:VCALENDAR"))),
    "trigger wrapper": run(lambda: set_trigger(cal.AppointmentReminder())),
    "action type_of": run(lambda: cal.ReminderAction._type_of()),
    "action get_type": run(lambda: action.get_type()),
    "action as_uni_enum": run(lambda: action._as_uni_enum()),
    "action cast_to": run(lambda: cal.ReminderAction._cast_to(None)),
    "action cast_from": run(lambda: action._cast_from(None)),
}
ref.reset()
out["trigger none"] = run(lambda: set_trigger(None))
out["action set"] = run(lambda: set_action(action))
out["action read"] = run(lambda: reminder.action)
out["calls"] = [l.split(" ")[0] for l in ref.calls()]
print("OUT " + json.dumps(out))
""" % os.path.dirname(os.path.abspath(__file__))


class StatusChainTest(unittest.TestCase):
    """The readiness each class declares for itself: base tables, the disposable table, a converter's
    own class, and an enumeration whose table failed."""

    def test_declared_chains(self):
        ns = "VekNs_Tarvex.VekNs_Email.VekNs_Calendar."
        options = (ns + "VekCs_Appointm_E84A35E1", "get_SaveFormat")
        pattern = (ns + "VekNs_Recurrences.VekCs_Recurren_F3A762B6", "get_Interval")
        disposable = ("Tarvex.Glimmex.Interop.SiApiDisposable", "btp_TypeOf")
        trigger = (ns + "VekCs_Reminder_F033B1E8", "btp_IsAssignable")
        action = (ns + "VekCs_Reminder_E62CC7F1", "btp_GetType")
        results = missing_entries_child(STATUS_CHILD, [options, pattern, disposable, trigger, action])
        chained = lambda missing: [["TypeError", "one or more refereced type is not initialized"],
                                   ["TypeError", binding_text(*missing)]]
        own = lambda missing: [["TypeError", binding_text(*missing)]]
        expected = {
            "msg options": chained(options), "ics default": chained(options), "daily": chained(pattern),
            "task": chained(disposable), "writer": chained(disposable), "reader": ["ok", "CalendarReader"],
            "trigger wrapper": own(trigger), "trigger none": ["ok", "NoneType"],
            "action type_of": own(action), "action get_type": own(action), "action as_uni_enum": own(action),
            "action cast_to": own(action), "action cast_from": ["ok", "CastResult"],
            "action set": ["ok", "NoneType"], "action read": ["ok", "ReminderAction"],
            "calls": ["set_Trigger", "set_Action", "get_Action"]}
        for case in sorted(expected):
            with self.subTest(case=case):
                self.assertEqual(results[case], expected[case])


if __name__ == "__main__":
    unittest.main()
