"""The MAPI calendar item and its companions through the reference managed side: constructor and
save overloads, enumeration, class and in-place converted properties, attendees, the calendar
collection, the save options with their static attributes, exception info, binding failures in
child interpreters, and a scenario that builds a whole meeting (the call log as oracle)."""
import ctypes
import datetime
import io
import json
import os
import unittest

import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text, handle_of, oid, ticks
import support
from support import generic_answers_on, missing_entries_child, reference

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
CALENDAR = NS + "MapiCale_AECAEDA4"
ITEM_BASE = NS + "MapiMess_8F163001"
OPTIONS = NS + "MapiCale_5F401CE8"
ICS = NS + "MapiCale_0E89FF5E"
DISPOSABLE = "Tarvex.Glimmex.Interop.SiApiDisposable"
CAL_LIST = "Tarvex.Glimmex.Generic.SiApiCntList_AECAEDA4"
START, END = datetime.datetime(2024, 5, 6), datetime.datetime(2024, 5, 7)
FIVE = ("room", "sum", "desc", START, END)
FIVE_LOG = '"room" "sum" "desc" dt:%d dt:%d' % (ticks(START), ticks(END))
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
S, B, I = mapi.MapiCalendarState, mapi.MapiCalendarBusyStatus, mapi.MapiCalendarClientIntent


def set_int(interop, entry, obj, value):
    """Stores an int32 in a managed object's property through a set entry of the reference side, as the
    managed library would, whatever the value."""
    lib = reference().lib
    lib.tarvex_interop_get_entry.restype = ctypes.c_int32
    lib.tarvex_interop_get_entry.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))
    fn = ctypes.c_void_p()
    assert lib.tarvex_interop_get_entry(interop.encode(), entry.encode(), ctypes.byref(fn)) == 0
    ctypes.cast(fn, ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32))(handle_of(obj), value)


def a_format():
    return list(cal.AppointmentSaveFormat)[-1]


class CalendarItemTest(Oracle):
    def address(self):
        return self.retyped("Tarvex.Email.Mapi.MapiElectronicAddress", mapi.MapiElectronicAddress)

    def test_shape(self):
        d = vars(mapi.MapiCalendar)
        own = ["__enter__", "__exit__", "save", "set_state_forced", "get_underlying_message"]
        self.assertEqual([k for k in d if k in own + CAST_FAMILY], own + CAST_FAMILY)
        self.assertEqual(mapi.MapiCalendar.__bases__, (mapi.MapiMessageItemBase,))
        self.assertNotIn("subject", d)
        self.assertIn("attachments", d)

    def test_constructor_overloads(self):
        recipients = mapi.MapiRecipientCollection()
        address = self.address()
        for args, expected in (
                ((), "ctor_000_MapiCalendar"),
                (FIVE, "ctor_001_MapiCalendar " + FIVE_LOG),
                (("room", None, "desc", START.date(), END), "ctor_001_MapiCalendar " + FIVE_LOG.replace('"sum"', "null")),
                (FIVE + ("org", recipients), "ctor_002_MapiCalendar %s \"org\" %s" % (FIVE_LOG, oid(recipients))),
                (FIVE + (None, None), "ctor_002_MapiCalendar %s null null" % FIVE_LOG),
                (FIVE + (address, recipients), "ctor_003_MapiCalendar %s %s %s" % (FIVE_LOG, oid(address),
                                                                                   oid(recipients)))):
            with self.subTest(expected=expected.split(" ")[0], n=len(args)):
                self.ref.reset()
                c = mapi.MapiCalendar(*args)
                self.assertIsInstance(c, mapi.MapiMessageItemBase)
                self.assertEqual([l for l in self.ref.calls() if l.startswith("ctor_")], [expected])
        self.ref.reset()
        for args in (("room",), ("room", "s", "d", None, END), FIVE + (5, None)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    mapi.MapiCalendar(*args)
                self.assertErrorList(cm, 4)
        self.assertNoCalls()

    def test_save_overloads(self):
        c = mapi.MapiCalendar()
        ics, buf, fmt = mapi.MapiCalendarIcsSaveOptions(), io.BytesIO(), a_format()
        self.ref.reset()
        for args, expected in ((("p",), 'call_002_Save %s "p"'),
                               (("p", fmt), 'call_003_Save %%s "p" %d' % int(fmt)),
                               (("p", None), 'call_000_Save %s "p" null'),
                               (("p", ics), 'call_000_Save %%s "p" %s' % oid(ics)),
                               ((buf,), "call_004_Save %s stream{2}"),
                               ((buf, ics), "call_001_Save %%s stream{2} %s" % oid(ics)),
                               ((buf, fmt), "call_005_Save %%s stream{2} %d" % int(fmt))):
            with self.subTest(expected=expected):
                self.assertIsNone(c.save(*args))
                self.assertCalls(expected % oid(c))
                self.ref.reset()
        for args in (("p", 1), (1,), ()):
            with self.assertRaises(TypeError) as cm:
                c.save(*args)
            self.assertErrorList(cm, 6)
        self.assertNoCalls()
        self.ref.raise_next("call_002_Save", "IOException", "disk full")
        with self.assertRaises(RuntimeError):
            c.save("p")
        self.assertEntries("call_002_Save")

    def test_state_and_enumeration_properties(self):
        c = mapi.MapiCalendar()
        self.ref.reset()
        self.neutral("call_000_SetStateForced", "call_000_SetStateForced")
        c.set_state_forced(S.MEETING | S.RECEIVED)
        c.set_state_forced(state=S.CANCELED)
        c.busy_status = B.NOT_DEFINED
        c.client_intent = I.MANAGER | I.CANCELED
        self.assertCalls("call_000_SetStateForced %s 3" % oid(c), "call_000_SetStateForced %s 4" % oid(c),
                         "set_BusyStatus %s -1" % oid(c), "set_ClientIntent %s 2049" % oid(c))
        self.assertIs(c.busy_status, B.NOT_DEFINED)
        set_int(CALENDAR, "set_ClientIntent", c, 3)
        self.assertEqual(c.client_intent, I.MANAGER | I.DELEGATE)
        self.assertIs(type(c.client_intent), I)
        set_int(CALENDAR, "set_BusyStatus", c, 7)
        with self.assertRaises(ValueError):
            c.busy_status
        self.ref.reset()
        for setter, value, message in (
                (lambda v: c.set_state_forced(v), 1, "can't build MapiCalendarState value from 'int'"),
                (lambda v: c.set_state_forced(v), None, "can't build MapiCalendarState value from 'NoneType'"),
                (lambda v: setattr(c, "busy_status", v), S.MEETING,
                 "can't build MapiCalendarBusyStatus value from 'MapiCalendarState'"),
                (lambda v: setattr(c, "client_intent", v), 1, "can't build MapiCalendarClientIntent value from 'int'"),
                (lambda v: setattr(c, "start_date", v), None, "can't build DateTime from 'NoneType'"),
                (lambda v: setattr(c, "is_all_day", v), 1, "can't build bool from 'int'"),
                (lambda v: setattr(c, "sequence", v), None, "integer argument expected, got 'NoneType'")):
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as cm:
                    setter(value)
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()

    def test_class_properties_and_in_place_converters(self):
        c = mapi.MapiCalendar()
        other = email.MailMessage()
        self.ref.reset()
        for name in ("organizer", "attendees", "recurrence", "start_date_time_zone", "end_date_time_zone"):
            setattr(c, name, None)
        self.assertEqual(self.ref.entries(), ["set_Organizer", "set_Attendees", "set_Recurrence",
                                              "set_StartDateTimeZone", "set_EndDateTimeZone"])
        self.assertTrue(all(l.endswith(" null") for l in self.ref.calls()))
        for name, cls in (("attendees", "MapiCalendarAttendees"), ("recurrence", "MapiCalendarEventRecurrence"),
                          ("organizer", "MapiElectronicAddress"), ("start_date_time_zone", "MapiCalendarTimeZone")):
            with self.subTest(name=name):
                for value, shown in (([], "list"), (5, "int"), (other, "tarvex.email.MailMessage")):
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        setattr(c, name, value)
                    self.assertEqual(str(cm.exception), "can't build %s value from '%s'" % (cls, shown))
                    # only another wrapped object is put to the class's assignability entry
                    self.assertEqual(self.ref.entries(), ["btp_IsAssignable"] if value is other else [])
                self.ref.reset()
                self.ref.script("btp_IsAssignable", "assignable", 1)
                setattr(c, name, other)
                self.assertEqual(self.ref.calls()[1:], ["set_%s %s %s" % (
                    "".join(w.capitalize() for w in name.split("_")), oid(c), oid(other))])
        info = mapi.MapiCalendarTimeZoneInfo()
        with self.assertRaises(TypeError) as cm:
            c.end_date_time_zone = info
        self.assertEqual(str(cm.exception),
                         "can't build MapiCalendarTimeZone value from 'tarvex.email.mapi.MapiCalendarTimeZoneInfo'")

    def test_assignability_error_fails_the_setter_without_its_entry(self):
        c, other = mapi.MapiCalendar(), email.MailMessage()
        for name in ("attendees", "recurrence", "start_date_time_zone", "organizer"):
            with self.subTest(name=name):
                self.ref.reset()
                self.ref.script("btp_IsAssignable", "raised", 1)  # a yes beside the error
                self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "no answer")
                with self.assertRaises(RuntimeError) as cm:
                    setattr(c, name, other)
                self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): no answer")
                self.assertEntries("btp_IsAssignable")

    def test_results_and_context_manager(self):
        c = mapi.MapiCalendar(*FIVE)
        self.neutral("call_000_GetUnderlyingMessage", "call_000_GetUnderlyingMessage")
        first, second = c.get_underlying_message(), c.get_underlying_message()
        self.assertIs(type(first), mapi.MapiMessage)
        self.assertIsNot(first, second)
        for name, cls in (("attachments", mapi.MapiAttachmentCollection), ("attendees", mapi.MapiCalendarAttendees),
                          ("recurrence", mapi.MapiCalendarEventRecurrence),
                          ("start_date_time_zone", mapi.MapiCalendarTimeZone)):
            self.assertIs(type(getattr(c, name)), cls)
            self.assertIsNot(getattr(c, name), getattr(c, name))
        with self.assertRaises(AttributeError):
            c.attachments = None
        with self.assertRaises(TypeError):
            c.get_underlying_message(1)
        self.ref.reset()
        with c as entered:
            self.assertIs(entered, c)
        self.assertCalls("Dispose %s" % oid(c))

    def test_meeting_round_trip(self):
        """A meeting with attendees, a time zone, a weekly recurrence read back through the base type and
        cast to its kind, an exception, and the ICS and MSG options it is saved with."""
        recipients = mapi.MapiRecipientCollection()
        c = mapi.MapiCalendar("room", "review", "notes", START, END, "boss@example.com", recipients)
        attendees = mapi.MapiCalendarAttendees()
        attendees.response_requested = True
        attendees.appointment_recipients = recipients
        c.attendees = attendees
        zone = mapi.MapiCalendarTimeZone()
        zone.key_name = "Central Europe"
        c.start_date_time_zone = zone
        weekly = mapi.MapiCalendarWeeklyRecurrencePattern()
        weekly.day_of_week = mapi.MapiCalendarDayOfWeek.MONDAY | mapi.MapiCalendarDayOfWeek.FRIDAY
        weekly.occurrence_count = 10
        recurrence = mapi.MapiCalendarEventRecurrence()
        recurrence.recurrence_pattern = weekly
        c.recurrence = recurrence
        exception = mapi.MapiCalendarExceptionInfo()
        exception.subject = "moved"
        exceptions = weekly.exceptions
        exceptions.append(exception)
        c.busy_status, c.uid, c.sequence, c.is_all_day = B.BUSY, "uid-1", 2, False
        c.start_date = START

        self.assertTrue(c.attendees.response_requested)
        self.assertEqual(oid(c.attendees.appointment_recipients), oid(recipients))
        self.assertEqual(c.start_date_time_zone.key_name, "Central Europe")
        pattern = c.recurrence.recurrence_pattern
        self.assertIs(type(pattern), mapi.MapiCalendarRecurrencePattern)
        self.assertFalse(hasattr(pattern, "day_of_week"))
        self.assertEqual(pattern.occurrence_count, 10)
        cast = mapi.MapiCalendarWeeklyRecurrencePattern._cast_to(pattern)
        self.assertIs(type(cast.value), mapi.MapiCalendarWeeklyRecurrencePattern)
        self.assertEqual(cast.value.day_of_week, mapi.MapiCalendarDayOfWeek(34))
        self.assertEqual([e.subject for e in exceptions], ["moved"])
        self.assertEqual((c.busy_status, c.uid, c.sequence, c.is_all_day), (B.BUSY, "uid-1", 2, False))
        self.assertEqual(c.start_date.replace(tzinfo=None), START)
        ics = mapi.MapiCalendarIcsSaveOptions()
        self.ref.reset()
        c.save("m.ics", ics)
        c.save("m.msg", mapi.MapiCalendarSaveOptions.default_msg)
        self.assertEqual(self.ref.entries(), ["call_000_Save", "getsa_DefaultMsg", "call_000_Save"])
        ics.product_identifier = "-//tests//"  # the saved state writes no product identifier
        with self.assertRaises(RuntimeError) as cm:
            c.save("p.ics", ics)
        self.assertEqual(str(cm.exception), support.refusal("MapiCalendarIcsSaveOptions", "ProductIdentifier"))
        self.assertEqual(ics.product_identifier, "-//tests//")


def meeting():
    """A meeting with an organizer, attendees, both time zones, a weekly recurrence with one exception."""
    recipients = mapi.MapiRecipientCollection()
    recipients.add("ann@example.com", "Ann", mapi.MapiRecipientType.TO)
    recipients.add("bo@example.com", "Bo", mapi.MapiRecipientType.CC)
    c = mapi.MapiCalendar("room", "review", "notes", START, END, "boss@example.com", recipients)
    c.attendees.response_requested = True
    for name, key in (("start_date_time_zone", "Central Europe"), ("end_date_time_zone", "Pacific")):
        zone = mapi.MapiCalendarTimeZone()
        zone.key_name = key
        setattr(c, name, zone)
    weekly = mapi.MapiCalendarWeeklyRecurrencePattern()
    weekly.day_of_week = mapi.MapiCalendarDayOfWeek.MONDAY | mapi.MapiCalendarDayOfWeek.FRIDAY
    weekly.occurrence_count = 10
    exception = mapi.MapiCalendarExceptionInfo()
    exception.subject, exception.location = "moved", "hall"
    exception.busy_status = B.OUT_OF_OFFICE
    weekly.exceptions.append(exception)
    recurrence = mapi.MapiCalendarEventRecurrence()
    recurrence.recurrence_pattern = weekly
    c.recurrence = recurrence
    c.busy_status, c.uid, c.sequence, c.client_intent = B.BUSY, "uid-1", 2, I.MANAGER | I.CANCELED
    return c


class CalendarRoundTripTest(Oracle):
    """A meeting saved in each form its save members name (a path and a file object, options and formats)
    and loaded back through MapiMessage.load and to_mapi_message_item."""

    def assertMeeting(self, c):
        self.assertIs(type(c), mapi.MapiCalendar)
        self.assertEqual((c.location, c.subject, c.body), ("room", "review", "notes"))
        self.assertEqual((c.start_date.replace(tzinfo=None), c.end_date.replace(tzinfo=None)), (START, END))
        self.assertEqual((c.busy_status, c.uid, c.sequence, c.client_intent), (B.BUSY, "uid-1", 2, I.MANAGER | I.CANCELED))
        self.assertEqual(c.organizer.email_address, "boss@example.com")
        self.assertTrue(c.attendees.response_requested)
        self.assertEqual([(r.email_address, r.display_name, r.recipient_type)
                          for r in c.attendees.appointment_recipients],
                         [("ann@example.com", "Ann", mapi.MapiRecipientType.TO),
                          ("bo@example.com", "Bo", mapi.MapiRecipientType.CC)])
        self.assertEqual((c.start_date_time_zone.key_name, c.end_date_time_zone.key_name), ("Central Europe", "Pacific"))
        pattern = c.recurrence.recurrence_pattern
        self.assertIs(type(pattern), mapi.MapiCalendarRecurrencePattern)  # read through the base type
        self.assertEqual(pattern.occurrence_count, 10)
        weekly = mapi.MapiCalendarWeeklyRecurrencePattern._cast_to(pattern).value
        self.assertIs(type(weekly), mapi.MapiCalendarWeeklyRecurrencePattern)
        self.assertEqual(weekly.day_of_week, mapi.MapiCalendarDayOfWeek.MONDAY | mapi.MapiCalendarDayOfWeek.FRIDAY)
        self.assertEqual([(e.subject, e.location, e.busy_status) for e in weekly.exceptions],
                         [("moved", "hall", B.OUT_OF_OFFICE)])
        self.assertIsNone(mapi.MapiCalendarDailyRecurrencePattern._cast_to(pattern).value)  # not of that kind

    def test_every_save_form_loads_back(self):
        fmt = {f.name: f for f in cal.AppointmentSaveFormat}
        ics = mapi.MapiCalendarIcsSaveOptions()
        self.neutral("call_000_FromSaveFormat")
        forms = [("call_002_Save", "m.msg", ()), ("call_000_Save", "o.msg", (mapi.MapiCalendarSaveOptions.default_msg,)),
                 ("call_000_Save", "o.ics", (ics,)), ("call_000_Save", "n.msg", (None,)),
                 ("call_003_Save", "f.ics", (fmt["ICS"],)), ("call_003_Save", "f.msg", (fmt["MSG"],)),
                 ("call_004_Save", None, ()), ("call_001_Save", None, (ics,)),
                 ("call_001_Save", None, (mapi.MapiCalendarSaveOptions.from_save_format(fmt["MSG"]),)),
                 ("call_005_Save", None, (fmt["ICS"],))]
        c = meeting()
        for entry, name, args in forms:
            with self.subTest(entry=entry, target=name, args=[type(a).__name__ for a in args]):
                target = name or io.BytesIO()
                self.ref.reset()
                c.save(target, *args)
                self.assertEqual(self.ref.entries()[-1], entry)
                if name is None:
                    target.seek(0)
                message = mapi.MapiMessage.load(target)
                self.assertEqual(message.message_class, "IPM.Appointment")
                loaded = message.to_mapi_message_item()
                self.assertNotEqual(oid(loaded), oid(c))
                self.assertMeeting(loaded)
        self.assertEqual(c.message_class, "IPM.Appointment")

    def test_a_loaded_meeting_is_a_copy(self):
        c = meeting()
        buf = io.BytesIO()
        c.save(buf)
        buf.seek(0)
        loaded = mapi.MapiMessage.load(buf).to_mapi_message_item()
        loaded.location = "elsewhere"
        loaded.attendees.appointment_recipients.add("cy@example.com", "Cy", mapi.MapiRecipientType.BCC)
        self.assertEqual(c.location, "room")
        self.assertEqual(len(c.attendees.appointment_recipients), 2)
        self.assertEqual(len(loaded.attendees.appointment_recipients), 3)

    def test_failed_saves_and_loads(self):
        c = meeting()
        for args, text in ((("absent/x.msg",), "DirectoryNotFoundException"), (("",), "ArgumentException"),
                           ((None,), "ArgumentNullException")):
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError) as cm:
                    c.save(*args)
                self.assertIn(text, str(cm.exception))
        with self.assertRaises(RuntimeError) as cm:
            mapi.MapiMessage.load("absent.msg")
        self.assertIn("FileNotFoundException", str(cm.exception))
        # no data loads as a plain message; data that is no saved item is refused
        loaded = mapi.MapiMessage.load(io.BytesIO())
        self.assertIs(type(loaded.to_mapi_message_item()), mapi.MapiMessage)
        with self.assertRaises(RuntimeError) as cm:
            mapi.MapiMessage.load(io.BytesIO(b"Subject: x\r\n\r\nbody"))
        self.assertIn("NotSupportedException", str(cm.exception))


class AttendeesAndCollectionTest(Oracle):
    def test_attendees(self):
        a = mapi.MapiCalendarAttendees()
        recipients = mapi.MapiRecipientCollection()
        self.ref.reset()
        a.appointment_recipients = None
        a.appointment_unsendable_recipients = recipients
        a.not_allow_propose = True
        self.assertCalls("set_AppointmentRecipients %s null" % oid(a),
                         "set_AppointmentUnsendableRecipients %s %s" % (oid(a), oid(recipients)),
                         "set_NotAllowPropose %s true" % oid(a))
        for name, value, message in (("appointment_recipients", [], "can't build MapiRecipientCollection value from 'list'"),
                                     ("response_requested", 1, "can't build bool from 'int'")):
            with self.assertRaises(TypeError) as cm:
                setattr(a, name, value)
            self.assertEqual(str(cm.exception), message)
        for args, kwargs in (((1,), {}), ((), {"x": 1})):
            with self.assertRaises(TypeError) as cm:
                mapi.MapiCalendarAttendees(*args, **kwargs)
            self.assertParserError(cm)
        first = a.appointment_unsendable_recipients
        self.assertIs(type(first), mapi.MapiRecipientCollection)
        self.assertIsNot(first, a.appointment_unsendable_recipients)

    @generic_answers_on()
    def test_collection_constructors(self):
        items = [mapi.MapiCalendar(), mapi.MapiCalendar()]
        other = mapi.MapiCalendarCollection()
        self.ref.reset()
        for args, kwargs, token in (((), {}, None), ((), {"collection": None}, "generic{0}"),
                                    ((items,), {}, "generic{2}"), ((tuple(items),), {}, "generic{2}"),
                                    (((x for x in items),), {}, "generic{2}")):
            with self.subTest(token=token, kwargs=kwargs):
                self.ref.reset()
                mapi.MapiCalendarCollection(*args, **kwargs)
                self.assertEqual([l for l in self.ref.calls() if l.startswith("ctor_")],
                                 ["ctor_000_MapiCalendarCollection"] if token is None
                                 else ["ctor_001_MapiCalendarCollection " + token])
        self.ref.reset()
        mapi.MapiCalendarCollection(other)
        self.assertIn("ctor_001_MapiCalendarCollection generic{0:%s}" % oid(other), self.ref.calls())
        with self.assertRaises(TypeError) as cm:
            mapi.MapiCalendarCollection(5)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build IEnumerable value from 'int'")

    def test_collection_holds_calendar_items(self):
        items = [mapi.MapiCalendar(), mapi.MapiCalendar()]
        c = mapi.MapiCalendarCollection()
        c.extend(items)
        c.append(mapi.MapiCalendar())
        self.assertEqual(len(c), 3)
        self.assertTrue(all(type(x) is mapi.MapiCalendar for x in c))
        with self.assertRaises(TypeError) as cm:
            c.append(5)
        self.assertEqual(str(cm.exception), "can't build MapiCalendar value from 'int'")


class SaveOptionsTest(Oracle):
    def test_from_save_format_and_statics(self):
        fmt = a_format()
        for cls in (mapi.MapiCalendarSaveOptions, mapi.MapiCalendarIcsSaveOptions):
            with self.subTest(cls=cls.__name__):
                self.ref.reset()
                self.ref.script("call_000_FromSaveFormat", "type", text="Tarvex.Email.Mapi.MapiCalendarIcsSaveOptions")
                o = cls.from_save_format(fmt)
                self.assertIs(type(o), mapi.MapiCalendarSaveOptions)
                self.assertEqual(self.ref.calls(), ["call_000_FromSaveFormat %d" % int(fmt)])
                cast = mapi.MapiCalendarIcsSaveOptions._cast_to(o)
                self.assertIs(type(cast.value), mapi.MapiCalendarIcsSaveOptions)
                for value, shown in ((1, "int"), (None, "NoneType")):
                    with self.assertRaises(TypeError) as cm:
                        cls.from_save_format(value)
                    self.assertEqual(str(cm.exception), "can't build AppointmentSaveFormat value from '%s'" % shown)
        for owner in (mapi.MapiCalendarSaveOptions, mapi.MapiCalendarMsgSaveOptions, mapi.MapiCalendarIcsSaveOptions()):
            self.assertIs(type(owner.default_ics), mapi.MapiCalendarIcsSaveOptions)
            self.assertIs(type(owner.default_msg), mapi.MapiCalendarMsgSaveOptions)
        self.assertIsNot(mapi.MapiCalendarSaveOptions.default_ics, mapi.MapiCalendarSaveOptions.default_ics)
        self.assertFalse(hasattr(mapi.MapiCalendarSaveOptions, "set_default_ics"))

    @generic_answers_on()
    def test_constructors_and_properties(self):
        with self.assertRaises(TypeError) as cm:
            mapi.MapiCalendarSaveOptions()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        for cls in (mapi.MapiCalendarIcsSaveOptions, mapi.MapiCalendarMsgSaveOptions):
            with self.assertRaises(TypeError) as cm:
                cls(1)
            self.assertParserError(cm)
        o = mapi.MapiCalendarIcsSaveOptions()
        self.ref.reset()
        o.product_identifier = None
        o.keep_original_date_time_stamp = True
        self.assertCalls("set_ProductIdentifier %s null" % oid(o), "set_KeepOriginalDateTimeStamp %s true" % oid(o))
        for value in (1, None):
            with self.assertRaises(TypeError) as cm:
                o.keep_original_date_time_stamp = value
            self.assertEqual(str(cm.exception), "can't build bool from '%s'" % type(value).__name__)
        self.ref.reset()
        self.assertIs(o.save_format, cal.AppointmentSaveFormat(0))
        self.assertCalls("get_SaveFormat %s" % oid(o))
        with self.assertRaises(AttributeError):
            o.save_format = a_format()


class ExceptionInfoTest(Oracle):
    @generic_answers_on()
    def test_properties(self):
        e = mapi.MapiCalendarExceptionInfo()
        self.ref.reset()
        e.meeting_type = S.CANCELED
        e.subject = None
        e.start_date_time = datetime.date(2024, 1, 2)
        e.attachments = None
        self.assertCalls("set_MeetingType %s 4" % oid(e), "set_Subject %s null" % oid(e),
                         "set_StartDateTime %s dt:%d" % (oid(e), ticks(datetime.date(2024, 1, 2))),
                         "set_Attachments %s null" % oid(e))
        F = mapi.MapiCalendarOverrideFlags
        self.assertIs(type(e.override_flags), F)
        self.assertEqual(int(e.override_flags), 0)
        self.assertIs(e.meeting_type, S.CANCELED)
        for name, value, message in (
                ("meeting_type", B.BUSY, "can't build MapiCalendarState value from 'MapiCalendarBusyStatus'"),
                ("busy_status", 2, "can't build MapiCalendarBusyStatus value from 'int'"),
                ("start_date_time", None, "can't build DateTime from 'NoneType'"),
                ("attachments", [], "can't build MapiAttachmentCollection value from 'list'")):
            with self.assertRaises(TypeError) as cm:
                setattr(e, name, value)
            self.assertEqual(str(cm.exception), message)
        for name in ("override_flags", "has_attachment"):
            with self.assertRaises(AttributeError):
                setattr(e, name, None)
        with self.assertRaises(TypeError) as cm:
            mapi.MapiCalendarExceptionInfo(1)
        self.assertParserError(cm)

    def test_exception_list_items(self):
        pattern = mapi.MapiCalendarDailyRecurrencePattern()
        exceptions = pattern.exceptions
        exceptions.append(mapi.MapiCalendarExceptionInfo())
        exceptions[0] = mapi.MapiCalendarExceptionInfo()
        self.assertIs(type(exceptions[0]), mapi.MapiCalendarExceptionInfo)
        with self.assertRaises(TypeError) as cm:
            exceptions[0] = 1
        self.assertEqual(str(cm.exception), "can't build MapiCalendarExceptionInfo value from 'int'")


CHILD = r'''
import datetime, json
import tarvex.email.mapi as mapi
import tarvex.email.calendar as cal
CASES = {
    "calendar": lambda: mapi.MapiCalendar(),
    "calendar type_of": lambda: mapi.MapiCalendar._type_of(),
    "attendees": lambda: mapi.MapiCalendarAttendees(),
    "collection": lambda: mapi.MapiCalendarCollection(),
    "from_save_format": lambda: mapi.MapiCalendarSaveOptions.from_save_format(list(cal.AppointmentSaveFormat)[0]),
    "default_ics": lambda: mapi.MapiCalendarSaveOptions.default_ics,
    "default_ics again": lambda: mapi.MapiCalendarIcsSaveOptions.default_ics,
    "ics": lambda: mapi.MapiCalendarIcsSaveOptions(),
    "msg": lambda: mapi.MapiCalendarMsgSaveOptions(),
    "exception": lambda: mapi.MapiCalendarExceptionInfo(),
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
'''
REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


class BindingFailureTest(unittest.TestCase):
    def test_failures_and_their_chains(self):
        for missing, own, referenced, working in (
                ((CALENDAR, "btp_IsAssignable"), ["calendar", "calendar type_of"], [], ["attendees", "ics"]),
                ((ITEM_BASE, "get_Subject"), [], ["calendar", "calendar type_of"], ["collection", "exception"]),
                ((DISPOSABLE, "btp_TypeOf"), [], ["calendar"], ["attendees", "collection"]),
                ((CAL_LIST, "SqSetItemNoChek"), [], ["collection"], ["calendar", "attendees"]),
                ((OPTIONS, "getsa_DefaultMsg"), ["from_save_format", "default_ics", "default_ics again"],
                 ["ics", "msg"], ["calendar", "exception"]),
                # the ICS options wrap through their own type, so default_ics fails with them
                ((ICS, "btp_CastAs"), ["ics", "default_ics"], [], ["msg", "from_save_format"])):
            with self.subTest(missing=missing):
                results = missing_entries_child(CHILD, [missing])
                for case in own:
                    self.assertEqual(results[case], [["TypeError", binding_text(*missing)]], case)
                for case in referenced:
                    self.assertEqual(results[case][0], REFERENCED, case)
                    self.assertEqual(len(results[case]), 2, case)
                    self.assertEqual(results[case][1][0], "TypeError", case)
                for case in working:
                    self.assertEqual(results[case][0], "ok", case)


SETTER_CHILD = """
import datetime, json, sys
sys.path.insert(0, %r)
import support
import tarvex.email as email
import tarvex.email.mapi as m
ref = support.reference()
when = datetime.datetime(2024, 5, 6)
calendar, task, other = m.MapiCalendar("room", "s", "d", when, when), m.MapiTask(), email.MailMessage()
def assign(obj, name, value):
    setattr(obj, name, value)
ref.reset()
out = {"attendees None": run(lambda: assign(calendar, "attendees", None)),
       "attendees wrapper": run(lambda: assign(calendar, "attendees", other)),
       "recurrence wrapper": run(lambda: assign(calendar, "recurrence", other)),
       "users None": run(lambda: assign(task, "users", None)),
       "users wrapper": run(lambda: assign(task, "users", other))}
out["calls"] = [l.split(" ")[0] for l in ref.calls()]
print("OUT " + json.dumps(out))
""" % os.path.dirname(os.path.abspath(__file__))


class FailedValueClassSetterTest(unittest.TestCase):
    def test_setters_of_a_failed_value_class(self):
        # the owner still works; its setter takes None and refuses a wrapper with the value class's own text,
        # before asking anything; a setter of a class whose table is sound asks and refuses as usual
        ns = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
        attendees, users = (ns + "MapiCale_1B7B2F51", "btp_IsAssignable"), (ns + "MapiTask_E39D9241", "btp_IsAssignable")
        results = missing_entries_child(SETTER_CHILD, [attendees, users])
        expected = {"attendees None": ["ok", "NoneType"],
                    "attendees wrapper": [["TypeError", binding_text(*attendees)]],
                    "recurrence wrapper": [["TypeError", "can't build MapiCalendarEventRecurrence value from "
                                                         "'tarvex.email.MailMessage'"]],
                    "users None": ["ok", "NoneType"], "users wrapper": [["TypeError", binding_text(*users)]],
                    "calls": ["set_Attendees", "btp_IsAssignable", "set_Users"]}
        for case in sorted(expected):
            with self.subTest(case=case):
                self.assertEqual(results[case], expected[case])


if __name__ == "__main__":
    unittest.main()
