"""The recurrences namespace through the reference managed side: the pattern
constructors' overload choice, the enumeration-typed properties, start_days over
lists, tuples and wrappers, the collections' own add methods and
generate_occurrences (the call log as oracle)."""
import datetime
import enum
import unittest

import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
from oracle import Oracle, oid

D, M, P = rec.CalendarDay, rec.CalendarMonth, rec.DayPosition
WHEN = datetime.datetime(2024, 1, 2, 3, 4, 5)
LATER = datetime.datetime(2024, 3, 1)


class PatternTest(Oracle):
    def test_constructor_overloads(self):
        for cls, args, kwargs, entry in (
                (rec.DailyRecurrencePattern, (WHEN,), {}, "ctor_000_DailyRecurrencePattern"),
                (rec.DailyRecurrencePattern, (10,), {}, "ctor_001_DailyRecurrencePattern 10"),
                (rec.DailyRecurrencePattern, (datetime.date(2024, 1, 2), 2), {}, "ctor_002_DailyRecurrencePattern"),
                (rec.WeeklyRecurrencePattern, (10,), {}, "ctor_001_WeeklyRecurrencePattern 10"),
                (rec.WeeklyRecurrencePattern, (10, 2), {}, "ctor_003_WeeklyRecurrencePattern 10 2"),
                (rec.WeeklyRecurrencePattern, (), dict(interval=2, occurs=10), "ctor_003_WeeklyRecurrencePattern 10 2"),
                (rec.MonthlyRecurrencePattern, (), {}, "ctor_000_MonthlyRecurrencePattern"),
                (rec.MonthlyRecurrencePattern, (3, 2), {}, "ctor_001_MonthlyRecurrencePattern 3 2"),
                (rec.MonthlyRecurrencePattern, (P.LAST, D.FRIDAY, 1), {}, "ctor_002_MonthlyRecurrencePattern 5 5 1"),
                (rec.YearlyRecurrencePattern, (), {}, "ctor_000_YearlyRecurrencePattern"),
                (rec.YearlyRecurrencePattern, (1, M.MARCH), {}, "ctor_001_YearlyRecurrencePattern 1 3"),
                (rec.YearlyRecurrencePattern, (D.SUNDAY, M.NOVEMEBER, P.FIRST), {},
                 "ctor_002_YearlyRecurrencePattern 7 11 1")):
            with self.subTest(entry=entry):
                obj = cls(*args, **kwargs)
                self.assertIsInstance(obj, rec.RecurrencePattern)
                calls = [l for l in self.ref.calls() if l.startswith("ctor_")]
                if " " in entry:
                    self.assertEqual(calls, [entry])
                else:
                    self.assertEqual([c.split(" ")[0] for c in calls], [entry])
                self.ref.reset()
        for cls, args, count, second in ((rec.DailyRecurrencePattern, (), 4, None),
                                         (rec.WeeklyRecurrencePattern, (WHEN, "x"), 4, None),
                                         (rec.MonthlyRecurrencePattern, (D.FRIDAY, P.LAST, 1), 3, None),
                                         (rec.YearlyRecurrencePattern, (1, 3), 3, "can't build CalendarMonth value from 'int'")):
            with self.subTest(cls=cls.__name__, args=args):
                with self.assertRaises(TypeError) as cm:
                    cls(*args)
                errors = self.assertErrorList(cm, count)
                if second:
                    self.assertEqual(errors[1], second)
        self.assertNoCalls()
        for cls in (rec.RecurrencePattern, rec.ByDay):
            with self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_enumeration_properties(self):
        p = rec.YearlyRecurrencePattern()
        self.ref.reset()
        p.week_start = D.MONDAY
        p.start_month = M.DECEMBER
        p.start_position = P.LAST
        self.assertEqual(self.ref.calls(), ["set_WeekStart %s 1" % oid(p), "set_StartMonth %s 12" % oid(p),
                                            "set_StartPosition %s 5" % oid(p)])
        self.assertIs(p.week_start, D.MONDAY)
        self.assertIs(p.start_month, M.DECEMBER)
        for name, value, message in (("week_start", 1, "can't build CalendarDay value from 'int'"),
                                     ("start_day", P.FIRST, "can't build CalendarDay value from 'DayPosition'"),
                                     ("start_month", None, "can't build CalendarMonth value from 'NoneType'")):
            with self.assertRaises(TypeError) as cm:
                setattr(p, name, value)
            self.assertEqual(str(cm.exception), message)

    def test_start_days(self):
        p = rec.WeeklyRecurrencePattern(3)
        days = p.start_days
        self.assertIs(type(days), email._glimmex._generic._ArrayWrapper_91518E67)
        self.ref.reset()
        for value, token in ((None, "generic{0}"), ([D.MONDAY, D.FRIDAY], "generic{2}"),
                             ((D.MONDAY,), "generic{3}"), (days, "generic{0:%s}" % oid(days))):
            with self.subTest(value=type(value).__name__):
                p.start_days = value
                self.assertEqual([l for l in self.ref.calls() if l.startswith("set_")],
                                 ["set_StartDays %s %s" % (oid(p), token)])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            p.start_days = 7
        self.assertEqual(str(cm.exception), "can't build Array value from 'int'")
        self.assertNoCalls()

    def test_appointment_recurrence_takes_any_pattern(self):
        a = cal.Appointment("r", WHEN, LATER, None, None)
        w = rec.WeeklyRecurrencePattern(4)
        self.ref.reset()
        a.recurrence = w
        self.assertEqual(self.ref.calls(), ["set_Recurrence %s %s" % (oid(a), oid(w))])
        self.assertIs(type(a.recurrence), rec.RecurrencePattern)


class RuleTest(Oracle):
    def test_rule_properties(self):
        r = rec.RecurrenceRule()
        r.frequency = rec.Frequency.WEEKLY
        r.end_type = rec.EndType.COUNT
        r.count = 5
        self.assertEqual((r.frequency, r.end_type, r.count), (rec.Frequency.WEEKLY, rec.EndType.COUNT, 5))
        for name, cls in (("by_second", rec.ByNumberCollection), ("by_day", rec.ByDayCollection),
                          ("by_week_no", rec.ByNumberCollection)):
            self.assertIs(type(getattr(r, name)), cls)
            with self.assertRaises(AttributeError):
                setattr(r, name, None)
        with self.assertRaises(TypeError) as cm:
            r.frequency = 4
        self.assertEqual(str(cm.exception), "can't build Frequency value from 'int'")

    def test_by_number_add_overloads(self):
        c = rec.RecurrenceRule().by_month
        self.ref.reset()
        for arg, token, result in ((5, "5", int), ([1, 2], "generic{2}", type(None)),
                                   ((1, 2), "generic{3}", type(None)), (None, "generic{0}", type(None))):
            with self.subTest(arg=arg):
                entry = "call_000_Add" if result is int else "call_001_Add"
                self.neutral(entry)  # not modelled: the binding's road alone
                self.assertIs(type(c.add(arg)), result)
                self.assertEqual(self.ref.calls(), ["%s %s %s" % (entry, oid(c), token)])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.add(1.5)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build Array value from 'float'")
        self.assertNoCalls()

    def test_rule_collection_and_by_day_add(self):
        rules = rec.CalendarRecurrence().r_rules
        rule = rec.RecurrenceRule()
        self.ref.reset()
        self.neutral("call_000_Add")  # not modelled: the binding's road alone
        self.assertIs(type(rules.add()), rec.RecurrenceRule)
        self.neutral("call_001_Add")
        self.assertIs(type(rules.add(rule)), int)
        self.neutral("call_001_Add")
        rules.add(rule=None)
        self.assertEqual([l for l in self.ref.calls() if l.startswith("call_")],
                         ["call_000_Add %s" % oid(rules), "call_001_Add %s %s" % (oid(rules), oid(rule)),
                          "call_001_Add %s null" % oid(rules)])
        by_day = rule.by_day
        with self.assertRaises(TypeError) as cm:
            by_day.add(3)
        self.assertEqual(str(cm.exception), "can't build ByDay value from 'int'")
        self.assertFalse(hasattr(rec.DateCollection, "add"))

    def test_generate_occurrences(self):
        self.neutral("ctor_001_CalendarRecurrence")  # the pattern is not kept: the binding's road alone
        r = rec.CalendarRecurrence("FREQ=DAILY;COUNT=3")
        self.ref.reset()
        for args, kwargs, entry in (((), {}, "call_000_GenerateOccurrences"),
                                    ((4,), {}, "call_001_GenerateOccurrences"),
                                    ((), dict(n_next_occurrences=4), "call_001_GenerateOccurrences"),
                                    ((WHEN, LATER), {}, "call_002_GenerateOccurrences"),
                                    ((WHEN, LATER, 2), {}, "call_003_GenerateOccurrences")):
            with self.subTest(entry=entry, kwargs=kwargs):
                self.neutral(entry)  # not modelled: the binding's road alone
                dates = r.generate_occurrences(*args, **kwargs)
                self.assertIs(type(dates), rec.DateCollection)
                self.assertEqual([l.split(" ")[0] for l in self.ref.calls() if l.startswith("call_")], [entry])
                self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            r.generate_occurrences(WHEN)
        self.assertErrorList(cm, 4)
        self.neutral("call_000_GenerateOccurrences")
        dates = r.generate_occurrences()
        dates.append(WHEN)
        self.assertEqual(list(dates), [WHEN])
        with self.assertRaises(TypeError):
            r.toi_calendar(1)
        self.neutral("call_000_FromiCalendar")
        self.assertIs(type(rec.CalendarRecurrence.fromi_calendar("RRULE:FREQ=DAILY")), rec.CalendarRecurrence)
        self.neutral("call_000_Equals")
        self.assertIs(r.equals(None), False)
        with self.assertRaises(TypeError) as cm:
            rec.CalendarRecurrence(5)
        self.assertErrorList(cm, 2)


class EnumerationTest(unittest.TestCase):
    def test_members_and_bases(self):
        cases = {
            rec.CalendarDay: (enum.IntFlag, ["NONE", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY",
                                             "SUNDAY", "DAY", "WEEK_DAY", "WEEKEND_DAY"]),
            rec.CalendarMonth: (enum.IntEnum, ["NONE", "JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY",
                                               "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMEBER", "DECEMBER"]),
            rec.DayPosition: (enum.IntFlag, ["NONE", "FIRST", "SECOND", "THIRD", "FOURTH", "LAST"]),
            rec.EndType: (enum.IntEnum, ["NONE", "UNTIL", "COUNT"]),
            rec.Frequency: (enum.IntFlag, ["NONE", "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY",
                                           "YEARLY"]),
        }
        for cls, (base, names) in cases.items():
            with self.subTest(cls=cls.__name__):
                self.assertTrue(issubclass(cls, base))
                self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()],
                                 [(n, i) for i, n in enumerate(names)])
        self.assertNotIn("NOVEMBER", rec.CalendarMonth.__members__)
        self.assertFalse(issubclass(rec.CalendarMonth, enum.IntFlag))
        self.assertIs(rec.Frequency(7), rec.Frequency.YEARLY)
        self.assertIs(rec.EndType(2), rec.EndType.COUNT)


if __name__ == "__main__":
    unittest.main()
