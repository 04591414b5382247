"""Recurrences and time zones of MAPI calendar items through the reference managed side: the event
recurrence, the pattern base with its list results, the five pattern kinds, the static pattern factory,
the four time-zone classes and their uint16 fields, and their binding failures (the call log as oracle)."""
import datetime
import unittest

import tarvex.email as email
import tarvex.email.calendar.recurrences as rec
import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text, handle_of, oid
from support import missing_entries_child, generic_answers_on

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
PATTERN = NS + "MapiCale_8A10A70A"
YEARLY_MONTHLY = NS + "MapiCale_1E462FFB"
KINDS = (mapi.MapiCalendarDailyRecurrencePattern, mapi.MapiCalendarWeeklyRecurrencePattern,
         mapi.MapiCalendarYearlyAndMonthlyRecurrencePattern, mapi.MapiCalendarMonthlyRecurrencePattern,
         mapi.MapiCalendarMonthlyNthRecurrencePattern)
W, T = mapi.MapiCalendarDayOfWeek, mapi.MapiCalendarRecurrencePatternType
FACTORY = mapi.MapiCalendarRecurrencePatternFactory


class RecurrenceTest(Oracle):
    def test_event_recurrence(self):
        r = mapi.MapiCalendarEventRecurrence()
        daily, zone = mapi.MapiCalendarDailyRecurrencePattern(), mapi.MapiCalendarTimeZone()
        self.ref.reset()
        r.recurrence_pattern = daily
        r.recurrence_pattern = None
        r.time_zone_struct = zone
        r.clip_start = datetime.date(2024, 1, 1)
        self.assertEqual(self.ref.calls()[:3], ["set_RecurrencePattern %s %s" % (oid(r), oid(daily)),
                                                "set_RecurrencePattern %s null" % oid(r),
                                                "set_TimeZoneStruct %s %s" % (oid(r), oid(zone))])
        for name, value, message in (
                ("recurrence_pattern", 1, "can't build MapiCalendarRecurrencePattern value from 'int'"),
                ("appointment_time_zone_definition_recur", [], "can't build MapiCalendarTimeZone value from 'list'"),
                ("is_exception", 1, "can't build bool from 'int'"),
                ("clip_end", None, "can't build DateTime from 'NoneType'")):
            with self.assertRaises(TypeError) as cm:
                setattr(r, name, value)
            self.assertEqual(str(cm.exception), message)
        with self.assertRaises(TypeError) as cm:
            mapi.MapiCalendarEventRecurrence(1)
        self.assertParserError(cm)

    def test_patterns_arrive_as_the_base_type(self):
        r = mapi.MapiCalendarEventRecurrence()
        r.recurrence_pattern = mapi.MapiCalendarWeeklyRecurrencePattern()
        pattern = r.recurrence_pattern
        self.assertIs(type(pattern), mapi.MapiCalendarRecurrencePattern)
        self.assertFalse(hasattr(pattern, "day_of_week"))
        for cast in (mapi.MapiCalendarWeeklyRecurrencePattern._cast_to, mapi.MapiCalendarWeeklyRecurrencePattern._cast_as):
            self.assertIs(type(cast(pattern).value), mapi.MapiCalendarWeeklyRecurrencePattern)
        self.ref.script("call_000_FromString", "type", text="Tarvex.Email.Mapi.MapiCalendarWeeklyRecurrencePattern")
        self.assertIs(type(FACTORY.from_string("FREQ=WEEKLY")), mapi.MapiCalendarRecurrencePattern)

    def test_pattern_base_properties(self):
        p = mapi.MapiCalendarDailyRecurrencePattern()
        base = mapi.MapiCalendarRecurrencePattern
        self.ref.reset()
        p.pattern_type = T.MONTH_NTH
        p.pattern_type = T.WEEK | T.MONTH_END
        p.end_type = mapi.MapiCalendarRecurrenceEndType.NEVER_END
        base.period.__set__(p, 4294967295)
        p.start_date = datetime.date(2024, 1, 2)
        self.assertEqual(self.ref.calls()[:4], ["set_PatternType %s 3" % oid(p), "set_PatternType %s 5" % oid(p),
                                                "set_EndType %s 8227" % oid(p), "set_Period %s 4294967295" % oid(p)])
        self.assertEqual(base.period.__get__(p), 4294967295)
        for name, value, exc, message in (
                ("pattern_type", 3, TypeError, "can't build MapiCalendarRecurrencePatternType value from 'int'"),
                ("calendar_type", None, TypeError, "can't build MapiCalendarRecurrenceCalendarType value from 'NoneType'"),
                ("end_type", 1, TypeError, "can't build MapiCalendarRecurrenceEndType value from 'int'"),
                ("period", 1.5, TypeError, "integer argument expected, got 'float'"),
                ("period", True, TypeError, "integer argument expected, got 'bool'"),
                ("period", -1, OverflowError, None), ("occurrence_count", 2 ** 32, OverflowError, None),
                ("sliding_flag", 1, TypeError, "can't build bool from 'int'"),
                ("start_date", None, TypeError, "can't build DateTime from 'NoneType'")):
            with self.subTest(name=name, value=value):
                with self.assertRaises(exc) as cm:
                    setattr(p, name, value)
                if message:
                    self.assertEqual(str(cm.exception), message)
        for name in ("frequency", "exceptions", "deleted_instance_dates", "modified_instance_dates"):
            with self.assertRaises(AttributeError):
                setattr(p, name, None)

    def test_list_results(self):
        p = mapi.MapiCalendarWeeklyRecurrencePattern()
        first, second = p.exceptions, p.exceptions
        self.assertIs(type(first), email._glimmex._generic._IListWrapper_47F42706)
        self.assertIsNot(first, second)
        dates = p.deleted_instance_dates
        self.assertIs(type(dates), email._glimmex._generic._IListWrapper_9F8DCB2C)
        self.assertIs(type(p.modified_instance_dates), email._glimmex._generic._IListWrapper_9F8DCB2C)
        # a managed DateCollection is the registered collection class's view of the same list
        self.assertIn(email._glimmex._generic._IListWrapper_9F8DCB2C, rec.DateCollection._implicit_interfaces)
        dates.append(datetime.datetime(2024, 1, 2))
        self.assertEqual(list(dates), [datetime.datetime(2024, 1, 2)])

    def test_date_lists_are_wrapped_by_the_managed_lists_type(self):
        """A date list whose managed object is a DateCollection comes back as the registered
        collection class; a plain managed list as the generic list wrapper."""
        day = datetime.datetime(2024, 3, 4)
        for name in ("deleted_instance_dates", "modified_instance_dates"):
            with self.subTest(name=name):
                p = mapi.MapiCalendarWeeklyRecurrencePattern()
                plain = getattr(p, name)
                self.assertIs(type(plain), email._glimmex._generic._IListWrapper_9F8DCB2C)
                plain.append(day)
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(
                    handle_of(plain), b"Tarvex.Email.Calendar.Recurrences.DateCollection"), 1)
                self.ref.reset()
                dates = getattr(p, name)
                self.assertIs(type(dates), rec.DateCollection)
                self.assertEqual(oid(dates), oid(plain))
                self.assertEqual(list(dates), [day])
                self.assertNotIn("BoxStcTarget", self.ref.entries())

    def test_list_results_are_the_patterns_own_lists(self):
        """What is added through one read of a list property is there at the next read, and the list
        handed out is the pattern's own (no boxed copy)."""
        day = datetime.datetime(2024, 1, 2)
        for cls in KINDS:
            for name, value in (("exceptions", mapi.MapiCalendarExceptionInfo()), ("deleted_instance_dates", day),
                                ("modified_instance_dates", day)):
                with self.subTest(cls=cls.__name__, name=name):
                    p = cls()
                    first = getattr(p, name)
                    first.append(value)
                    self.ref.reset()
                    second = getattr(p, name)
                    self.assertEqual(oid(second), oid(first))
                    self.assertNotIn("BoxStcTarget", self.ref.entries())
                    got = list(second)
                    self.assertEqual(len(got), 1)
                    if isinstance(value, datetime.datetime):
                        self.assertEqual(got, [day])
                    else:
                        self.assertEqual(oid(got[0]), oid(value))
        self.neutral("get_Exceptions")
        p = mapi.MapiCalendarDailyRecurrencePattern()
        self.assertIs(type(p.exceptions), email._glimmex._generic._IListWrapper_47F42706)

    def test_factory(self):
        self.ref.reset()
        self.neutral("call_000_FromString")
        FACTORY.from_string(None)
        self.neutral("call_000_FromString")
        FACTORY.from_string(pattern="x")
        self.assertEntries("call_000_FromString", "call_000_FromString")
        self.assertEqual(self.ref.calls()[0], "call_000_FromString null")
        with self.assertRaises(TypeError) as cm:
            FACTORY.from_string(1)
        self.assertEqual(str(cm.exception), "can't build String from 'int'")
        with self.assertRaises(TypeError):
            FACTORY.from_string()
        for cls in (FACTORY, mapi.MapiCalendarRecurrencePattern):
            with self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")
        self.assertStaticCastFamily(FACTORY, [1, None, mapi.MapiCalendarDailyRecurrencePattern()],
                                    "tarvex.email.mapi.MapiCalendarRecurrencePatternFactory")
        own = [k for k in vars(FACTORY) if not k.startswith("__")]
        self.assertEqual(own, ["from_string", "get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj",
                               "_cast_as", "_is_assignable", "_tarvex_clr_host", "_tarvex_clr_castable_obj"])
        # _cast_from is the instance method shared by every wrapped class; the rest are static
        self.assertIs(type(vars(FACTORY)["_cast_from"]), type(vars(mapi.MapiContact)["_cast_from"]))
        for name in ("_type_of", "_cast_to", "_reinterpret_obj", "_cast_as", "_is_assignable", "from_string"):
            self.assertIs(type(vars(FACTORY)[name]), staticmethod, name)


class PatternKindTest(Oracle):
    def test_kinds(self):
        for cls in KINDS:
            with self.subTest(cls=cls.__name__):
                self.ref.reset()
                p = cls()
                self.assertIsInstance(p, mapi.MapiCalendarRecurrencePattern)
                self.assertEqual(self.ref.entries(), ["ctor_000_" + cls.__name__])
                with self.assertRaises(TypeError) as cm:
                    cls(1)
                self.assertParserError(cm)
        for cls in KINDS[3:]:
            self.assertEqual(cls.__bases__, (mapi.MapiCalendarYearlyAndMonthlyRecurrencePattern,))
            self.assertFalse([k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"])
        # own properties hide the base's
        for cls, names in ((KINDS[0], ("period",)), (KINDS[2], ("period", "frequency"))):
            for name in names:
                self.assertIsNot(vars(cls)[name], vars(mapi.MapiCalendarRecurrencePattern)[name])
        with self.assertRaises(AttributeError):
            KINDS[3]().frequency = mapi.MapiCalendarRecurrenceFrequency.MONTHLY

    def test_kind_properties(self):
        weekly, nth = mapi.MapiCalendarWeeklyRecurrencePattern(), mapi.MapiCalendarMonthlyNthRecurrencePattern()
        self.ref.reset()
        weekly.day_of_week = W.MONDAY | W.FRIDAY
        nth.position = rec.DayPosition.LAST
        nth.day = 31
        self.assertCalls("set_DayOfWeek %s 34" % oid(weekly), "set_Position %s 5" % oid(nth),
                         "set_Day %s 31" % oid(nth))
        self.assertIs(nth.position, rec.DayPosition.LAST)
        for obj, name, value, message in (
                (weekly, "day_of_week", 34, "can't build MapiCalendarDayOfWeek value from 'int'"),
                (nth, "day_of_week", None, "can't build MapiCalendarDayOfWeek value from 'NoneType'"),
                (nth, "position", W.SUNDAY, "can't build DayPosition value from 'MapiCalendarDayOfWeek'")):
            with self.assertRaises(TypeError) as cm:
                setattr(obj, name, value)
            self.assertEqual(str(cm.exception), message)


class TimeZoneTest(Oracle):
    def test_zone_and_rules(self):
        tz = mapi.MapiCalendarTimeZone()
        rules = mapi.MapiCalendarTimeZoneInfoCollection()
        self.ref.reset()
        tz.time_zone_rules = rules
        tz.time_zone_rules = None
        tz.key_name = None
        self.assertCalls("set_TimeZoneRules %s %s" % (oid(tz), oid(rules)), "set_TimeZoneRules %s null" % oid(tz),
                         "set_KeyName %s null" % oid(tz))
        self.assertIsNone(tz.time_zone_rules)
        for value, shown in (([], "list"), ((), "tuple")):
            with self.assertRaises(TypeError) as cm:
                tz.time_zone_rules = value
            self.assertEqual(str(cm.exception), "can't build MapiCalendarTimeZoneInfoCollection value from '%s'" % shown)
        tz.time_zone_rules = rules
        self.assertIsNot(tz.time_zone_rules, tz.time_zone_rules)
        info = mapi.MapiCalendarTimeZoneInfo()
        rules.append(info)
        self.assertIs(type(tz.time_zone_rules[0]), mapi.MapiCalendarTimeZoneInfo)
        with self.assertRaises(TypeError) as cm:
            rules.append(mapi.MapiCalendarTimeZoneRule())
        self.assertEqual(str(cm.exception),
                         "can't build MapiCalendarTimeZoneInfo value from 'tarvex.email.mapi.MapiCalendarTimeZoneRule'")
        for cls in (mapi.MapiCalendarTimeZone, mapi.MapiCalendarTimeZoneInfo, mapi.MapiCalendarTimeZoneRule,
                    mapi.MapiCalendarTimeZoneInfoCollection):
            with self.assertRaises(TypeError) as cm:
                cls(1)
            self.assertParserError(cm)

    def test_every_uint16_field_has_its_own_range_message(self):
        """65536 up to the unsigned 32-bit limit is refused with the UINT16 message; a negative value
        keeps the int conversion's own OverflowError; both ends of the range pass."""
        fields = [(mapi.MapiCalendarTimeZoneInfo, "year")] + [
            (mapi.MapiCalendarTimeZoneRule, name) for name in ("year", "month", "hour", "minute", "seconds",
                                                               "milliseconds")]
        for cls, name in fields:
            with self.subTest(cls=cls.__name__, name=name):
                obj = cls()
                for value in (0, 65535):
                    setattr(obj, name, value)
                    self.assertEqual(getattr(obj, name), value)
                self.ref.reset()
                for value in (65536, 4294967295):
                    with self.assertRaises(OverflowError) as cm:
                        setattr(obj, name, value)
                    self.assertEqual(str(cm.exception), "value '%d' is out of the UINT16 range" % value)
                with self.assertRaises(OverflowError) as cm:
                    setattr(obj, name, -1)
                self.assertNotIn("UINT16", str(cm.exception))
                with self.assertRaises(OverflowError):
                    setattr(obj, name, 2 ** 64)
                self.assertNoCalls()
                self.assertEqual(getattr(obj, name), 65535)

    @generic_answers_on()
    def test_uint16_and_other_fields(self):
        info, rule = mapi.MapiCalendarTimeZoneInfo(), mapi.MapiCalendarTimeZoneRule()
        F = mapi.MapiCalendarTimeZoneFlags
        self.ref.reset()
        info.year = 65535
        info.bias = -60
        info.time_zone_flags = F.TZRULE_FLAG_RECUR_CURRENT_TZREG | F.TZRULE_FLAG_EFFECTIVE_TZREG
        info.standard_date = rule
        rule.position = rec.DayPosition.LAST
        rule.hour = 0
        self.assertCalls("set_Year %s 65535" % oid(info), "set_Bias %s -60" % oid(info),
                         "set_TimeZoneFlags %s 3" % oid(info), "set_StandardDate %s %s" % (oid(info), oid(rule)),
                         "set_Position %s 5" % oid(rule), "set_Hour %s 0" % oid(rule))
        self.assertEqual((info.year, info.bias), (65535, -60))
        self.assertEqual(int(mapi.MapiCalendarTimeZoneInfo().time_zone_flags), 0)
        self.ref.reset()
        for obj, name, value, exc, message in (
                (info, "year", 65536, OverflowError, "value '65536' is out of the UINT16 range"),
                (rule, "minute", 4294967295, OverflowError, "value '4294967295' is out of the UINT16 range"),
                (info, "year", -1, OverflowError, None), (rule, "seconds", 2 ** 32, OverflowError, None),
                (info, "year", True, TypeError, "integer argument expected, got 'bool'"),
                (rule, "month", None, TypeError, "integer argument expected, got 'NoneType'"),
                (info, "time_zone_flags", 1, TypeError, "can't build MapiCalendarTimeZoneFlags value from 'int'"),
                (info, "standard_date", 5, TypeError, "can't build MapiCalendarTimeZoneRule value from 'int'"),
                (rule, "position", 5, TypeError, "can't build DayPosition value from 'int'")):
            with self.subTest(name=name, value=value):
                with self.assertRaises(exc) as cm:
                    setattr(obj, name, value)
                if message:
                    self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        self.assertIs(type(rule.date), datetime.datetime)
        with self.assertRaises(AttributeError):
            rule.date = datetime.datetime.now()


CHILD = r'''
import json
import tarvex.email.mapi as mapi
CASES = {
    "pattern type_of": lambda: mapi.MapiCalendarRecurrencePattern._type_of(),
    "daily": lambda: mapi.MapiCalendarDailyRecurrencePattern(),
    "yearly and monthly": lambda: mapi.MapiCalendarYearlyAndMonthlyRecurrencePattern(),
    "monthly": lambda: mapi.MapiCalendarMonthlyRecurrencePattern(),
    "monthly cast": lambda: mapi.MapiCalendarMonthlyRecurrencePattern._is_assignable(None),
    "event recurrence": lambda: mapi.MapiCalendarEventRecurrence(),
    "factory": lambda: mapi.MapiCalendarRecurrencePatternFactory.from_string(""),
    "zone": lambda: mapi.MapiCalendarTimeZone(),
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    def test_kinds_chain_their_bases(self):
        results = missing_entries_child(CHILD, [(PATTERN, "get_SlidingFlag")])
        own = [["TypeError", binding_text(PATTERN, "get_SlidingFlag")]]
        self.assertEqual(results["pattern type_of"], own)
        for case in ("daily", "yearly and monthly", "monthly", "monthly cast"):
            self.assertEqual(results[case], [["TypeError", "one or more refereced type is not initialized"]] + own, case)
        # the factory wraps its result as the pattern base, whose status failed
        self.assertEqual(results["factory"], own)
        for case in ("event recurrence", "zone"):
            self.assertEqual(results[case][0], "ok", case)
        results = missing_entries_child(CHILD, [(YEARLY_MONTHLY, "get_Position")])
        self.assertEqual(results["yearly and monthly"], [["TypeError", binding_text(YEARLY_MONTHLY, "get_Position")]])
        self.assertEqual(results["monthly"][0], ["TypeError", "one or more refereced type is not initialized"])
        self.assertEqual(results["daily"], ["ok", "MapiCalendarDailyRecurrencePattern"])

    def test_factory_table(self):
        factory = NS + "MapiCale_F6760B13"
        results = missing_entries_child(CHILD, [(factory, "btp_TypeOf")])
        self.assertEqual(results["factory"], [["TypeError", binding_text(factory, "btp_TypeOf")]])
        self.assertEqual(results["daily"][0], "ok")
        # a static class's table ends with "btp_TypeOf": the other cast entries are never asked for
        others = [(factory, e) for e in ("btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable")]
        results = missing_entries_child(CHILD, others)
        self.assertEqual(results["factory"], ["ok", "MapiCalendarRecurrencePattern"])


if __name__ == "__main__":
    unittest.main()
