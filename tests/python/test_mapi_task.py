"""The task classes of tarvex.email.mapi: MapiTask (constructors, save and
from_v_todo overloads, its twenty properties), MapiTaskUsers, MapiTaskCollection
and the nine task enumerations, driven through the reference managed side with
its call log as the oracle; a saved task loaded back from its stream; and the
binding failures of each table in child interpreters."""
import ctypes
import datetime
import enum
import io
import unittest

import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, oid, ticks, type_name
from support import generic_answers_on, missing_entries_child, touch

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
TASK = NS + "MapiTask_611BF77C"
USERS = NS + "MapiTask_E39D9241"
COLLECTION = NS + "MapiTask_CF5184A9"
ITEM_BASE = NS + "MapiMess_8F163001"
T, U, C = mapi.MapiTask, mapi.MapiTaskUsers, mapi.MapiTaskCollection
D1 = datetime.datetime(2024, 1, 1)
D2 = datetime.datetime(2024, 1, 2)
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
REFERENCED = "one or more refereced type is not initialized"

# name: (base, interop type suffix, members in builder order)
ENUMS = {
    "MapiTaskAcceptanceState": ("IntFlag", "MapiTask_EF8CE34B",
                                [("NOT_ASSIGNED", 0), ("UNKNOWN", 1), ("ACCEPTED", 2), ("REJECTED", 3)]),
    "MapiTaskFlags": ("IntFlag", "MapiTask_466E5250",
                      [("COMPLETE", 1), ("ACCEPTED", 2), ("UPDATES", 4), ("RECURRING", 8), ("STATUS_ON_COMPLETE", 16),
                       ("DEAD_OCCURRENCE", 32), ("RESET_REMINDER", 64)]),
    "MapiTaskHistory": ("IntFlag", "MapiTask_D3C68A7C",
                        [("DUE_DATE_CHANGED", 4), ("ANOTHER_PROPERTY_CHANGED", 3), ("ACCEPTED", 1), ("REJECTED", 2),
                         ("ASSIGNED", 5), ("NO_CHANGES", 0)]),
    "MapiTaskMode": ("IntFlag", "MapiTask_4240FDAB",
                     [("NOT_ASSIGNED", 0), ("REQUEST_EMBEDDED", 1), ("ACCEPTED", 2), ("REJECTED", 3),
                      ("UPDATE_EMBEDDED", 4), ("ASSIGNED", 5)]),
    "MapiTaskOwnership": ("IntFlag", "MapiTask_922BEF74",
                          [("NOT_ASSIGNED", 0), ("ASSIGNERS_COPY", 1), ("ASSIGNEES_COPY", 2)]),
    "MapiTaskPriority": ("IntFlag", "MapiTask_1BE243EA", [("LOW", -1), ("NORMAL", 0), ("HIGH", 1)]),
    "MapiTaskState": ("IntFlag", "MapiTask_36AC5C63",
                      [("NOT_ASSIGNED", 1), ("ASSIGNEES_COPY_OF_ASSIGNED_TASK", 2),
                       ("ASSIGNERS_COPY_OF_ASSIGNED_TASK", 3), ("ASSIGNERS_COPY_OF_REJECTED_TASK", 4),
                       ("EMBEDDED_IN_TASK_REJECTION", 0)]),
    "MapiTaskStatus": ("IntFlag", "MapiTask_3D2E1AC4",
                       [("NOT_STARTED", 0), ("IN_PROGRESS", 1), ("COMPLETE", 2), ("WAITING", 3), ("DEFERRED", 4)]),
    "TaskSaveFormat": ("IntEnum", "TaskSave_06001F7B", [("MSG", 0)]),
}

# (property, managed name, kind) in property-table order; kind None: read-only class result
TASK_PROPERTIES = [
    ("percent_complete", "PercentComplete", "int"), ("actual_effort", "ActualEffort", "int"),
    ("estimated_effort", "EstimatedEffort", "int"), ("due_date", "DueDate", "date"),
    ("start_date", "StartDate", "date"), ("date_completed", "DateCompleted", "date"),
    ("last_update", "LastUpdate", "date"), ("recurrence", "Recurrence", mapi.MapiCalendarRecurrencePattern),
    ("history", "History", mapi.MapiTaskHistory), ("users", "Users", U), ("status", "Status", mapi.MapiTaskStatus),
    ("mode", "Mode", mapi.MapiTaskMode), ("state", "State", mapi.MapiTaskState),
    ("priority", "Priority", mapi.MapiTaskPriority), ("acceptance_state", "AcceptanceState",
                                                       mapi.MapiTaskAcceptanceState),
    ("flags", "Flags", mapi.MapiTaskFlags), ("reminder_time", "ReminderTime", "date"),
    ("reminder_set", "ReminderSet", "bool"), ("reminder_file_parameter", "ReminderFileParameter", "str"),
    ("attachments", "Attachments", mapi.MapiAttachmentCollection)]
READ_ONLY = {"flags", "attachments"}


def state(managed_type, **ints):
    """A stream holding a saved managed object of the type with the given integer properties."""
    lines = ["TarvexRefObject 1", "type " + managed_type] + ["i %s %d" % kv for kv in sorted(ints.items())]
    return io.BytesIO(("\n".join(lines) + "\nend\n").encode())


def dt(d):
    return "dt:%d" % (ticks(d.date()) + ((d.hour * 60 + d.minute) * 60 + d.second) * 10 ** 7)


class Case(Oracle):
    def task(self, *args):
        t = T(*args)
        self.ref.reset()
        return t

    def assertRaisesText(self, exc, text, fn, *args, **kwargs):
        with self.assertRaises(exc) as cm:
            fn(*args, **kwargs)
        self.assertEqual(str(cm.exception), text)
        return cm


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_tables_bases_and_interfaces(self):
        def methods(cls):
            names = ["__enter__", "__exit__"] + [k for k in vars(cls) if not k.startswith("__")]
            return [k for k in names if k in vars(cls) and not k.startswith("_tarvex") and
                    not k.endswith("_interfaces") and type(vars(cls)[k]).__name__ != "getset_descriptor"]

        def props(cls):
            return [k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"]

        self.assertEqual(methods(T), ["__enter__", "__exit__", "save", "from_v_todo", "get_underlying_message"]
                         + CAST_FAMILY)
        self.assertEqual(props(T), [p for p, _, _ in TASK_PROPERTIES])
        self.assertEqual(methods(U), CAST_FAMILY)
        self.assertEqual(props(U), ["assigner", "attendees", "last_assigner", "delegator", "last_user",
                                    "last_delegate", "owner", "ownership"])
        self.assertEqual(T.__bases__, (mapi.MapiMessageItemBase,))
        self.assertEqual((U.__bases__, C.__bases__), ((object,), (object,)))
        d = vars(T)
        for key in ("_additional_interfaces", "_implicit_interfaces"):
            self.assertEqual({c.__name__ for c in d[key]}, {"IMapiMessageItem", "_IDisposableWrapper"})
        self.assertNotIn("_additional_interfaces", vars(U))
        self.assertFalse(issubclass(C, T))
        for cls in (T, U, C):
            with self.assertRaises(TypeError):
                type("Sub", (cls,), {})

    def test_enumerations(self):
        for name, (base, suffix, members) in ENUMS.items():
            cls = getattr(mapi, name)
            with self.subTest(name=name):
                self.assertTrue(issubclass(cls, getattr(enum, base)))
                self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()], members)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)
        H, S = mapi.MapiTaskHistory, mapi.MapiTaskState
        self.assertIs(H(3), H.ANOTHER_PROPERTY_CHANGED)
        self.assertIs(S(0), S.EMBEDDED_IN_TASK_REJECTION)
        self.assertIs(mapi.TaskSaveFormat(0), mapi.TaskSaveFormat.MSG)
        with self.assertRaises(ValueError):
            mapi.TaskSaveFormat(1)


class EnumMethodTest(Oracle):
    def test_each_enumeration_binds_its_own_interop_type(self):
        for name, (_, suffix, members) in ENUMS.items():
            cls = getattr(mapi, name)
            value = members[0][1]
            with self.subTest(name=name):
                boxed = self.boxed_enum(NS + suffix, value)  # the reference side knows the interop name
                self.assertIs(cls._reinterpret_obj(boxed), cls(value))
                self.ref.reset()
                self.assertIs(type(cls._type_of()), pymirel.Type)
                self.assertIs(type(cls(value).get_type()), pymirel.Type)
                self.assertIs(type(cls(value)._as_uni_enum()), pymirel.Enum)
                r = cls._cast_to(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertCalls("btp_TypeOf", "btp_GetType %d" % value, "btp_AsUniEnum %d" % value,
                                 "btp_CastTo {0:null}")

    def test_low_priority_crosses_as_minus_one(self):
        P = mapi.MapiTaskPriority
        P.LOW.get_type()
        self.assertCalls("btp_GetType -1")
        self.assertIs(P._reinterpret_obj(self.boxed_enum(NS + "MapiTask_1BE243EA", -1)), P.LOW)


# ---- MapiTask ---------------------------------------------------------------------------------


class TaskTest(Case):
    def test_constructors_by_position_and_keyword(self):
        cases = [
            ((), {}, "ctor_000_MapiTask"),
            (("s", "b", D1, D2), {}, 'ctor_001_MapiTask "s" "b" %s %s' % (dt(D1), dt(D2))),
            ((), dict(due_date=D2, body="b", start_date=D1, subject="s"),
             'ctor_001_MapiTask "s" "b" %s %s' % (dt(D1), dt(D2))),
            ((None, None, D1, D2), {}, "ctor_001_MapiTask null null %s %s" % (dt(D1), dt(D2))),
        ]
        for args, kwargs, call in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                t = T(*args, **kwargs)
                self.assertIs(type(t), T)
                self.assertCalls(call)

    def test_constructor_refusals_list_both_overloads(self):
        for args in (("s", "b"), ("s", "b", D1, None), (1,)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    T(*args)
                self.assertErrorList(cm, 2)
        self.assertEqual(self.ref.entries(), [])

    def test_save_overloads(self):
        t = self.task()
        h = oid(t)
        t.save("t.msg", mapi.TaskSaveFormat.MSG)
        t.save(io.BytesIO(), mapi.TaskSaveFormat.MSG)
        with self.assertRaises(RuntimeError):  # the managed save refuses a null path after the call crosses
            t.save(file_path=None, save_format=mapi.TaskSaveFormat.MSG)
        self.assertEqual(self.ref.calls("call_001_Save"), ['call_001_Save %s "t.msg" 0' % h,
                                                          "call_001_Save %s null 0" % h])
        self.assertEqual(self.ref.calls("call_000_Save"), ["call_000_Save %s stream{2} 0" % h])
        self.ref.reset()
        for args in (("t.msg", 0), ("t.msg",), ()):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    t.save(*args)
                errors = self.assertErrorList(cm, 2)
        with self.assertRaises(TypeError) as cm:
            t.save("t.msg", 0)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build TaskSaveFormat value from 'int'")
        self.assertNoCalls()

    def test_from_v_todo_overloads(self):
        touch("t.ics")  # the path overloads read the file
        cases = [
            (("t.ics",), {}, 'call_000_FromVTodo "t.ics"'),
            (("t.ics", True), {}, 'call_001_FromVTodo "t.ics" true'),
            ((io.BytesIO(),), {}, "call_002_FromVTodo stream{2}"),
            ((), dict(stream=io.BytesIO(), detect_encoding=False), "call_003_FromVTodo stream{2} false"),
        ]
        for args, kwargs, call in cases:
            with self.subTest(call=call):
                self.ref.reset()
                got = T.from_v_todo(*args, **kwargs)
                self.assertIs(type(got), T)
                self.assertEqual(self.ref.calls()[0], call)
        with self.assertRaises(TypeError) as cm:
            T.from_v_todo("t.ics", 1)
        self.assertErrorList(cm, 4)

    def test_saved_task_loads_back_from_its_stream(self):
        t = self.task()
        t.percent_complete = 40
        t.priority = mapi.MapiTaskPriority.HIGH
        t.status = mapi.MapiTaskStatus.IN_PROGRESS
        t.due_date = D2
        t.reminder_set = True
        t.reminder_file_parameter = "ding.wav"
        t.subject = "Report"
        f = io.BytesIO()
        t.save(f, mapi.TaskSaveFormat.MSG)
        f.seek(0)
        back = T.from_v_todo(f)
        self.assertNotEqual(oid(back), oid(t))
        self.assertEqual((back.percent_complete, back.priority, back.status, back.due_date, back.reminder_set,
                          back.reminder_file_parameter, back.subject),
                         (40, mapi.MapiTaskPriority.HIGH, mapi.MapiTaskStatus.IN_PROGRESS, D2, True, "ding.wav",
                          "Report"))
        self.assertIs(type(back.priority), mapi.MapiTaskPriority)

    def test_task_with_users_loads_back_from_vtodo(self):
        """A task made from its four arguments, with its assignment users, saved to a file and to a file
        object and read back by every from_v_todo overload."""
        t = T("Report", "write it", D1, D2)
        users = U()
        users.assigner = mapi.MapiElectronicAddress("boss@example.org")
        users.attendees.add("ann@example.org", "Ann", mapi.MapiRecipientType.TO)
        users.last_assigner, users.delegator, users.owner = "boss", "deputy", "ann"
        users.last_user, users.last_delegate = "bo", "cy"
        users.ownership = mapi.MapiTaskOwnership.ASSIGNEES_COPY
        t.users = users
        t.status = mapi.MapiTaskStatus.WAITING

        def read(task):
            u = task.users
            return (task.subject, task.body, task.start_date, task.due_date, task.status, u.assigner.email_address,
                    [(r.email_address, r.display_name) for r in u.attendees], u.last_assigner, u.delegator, u.owner,
                    u.last_user, u.last_delegate, u.ownership)

        expected = ("Report", "write it", D1, D2, mapi.MapiTaskStatus.WAITING, "boss@example.org",
                    [("ann@example.org", "Ann")], "boss", "deputy", "ann", "bo", "cy",
                    mapi.MapiTaskOwnership.ASSIGNEES_COPY)
        self.assertEqual(read(t), expected)
        t.save("task.ics", mapi.TaskSaveFormat.MSG)
        buf = io.BytesIO()
        t.save(buf, mapi.TaskSaveFormat.MSG)
        for entry, load in (("call_000_FromVTodo", lambda: T.from_v_todo("task.ics")),
                            ("call_001_FromVTodo", lambda: T.from_v_todo("task.ics", True)),
                            ("call_002_FromVTodo", lambda: T.from_v_todo(io.BytesIO(buf.getvalue()))),
                            ("call_003_FromVTodo", lambda: T.from_v_todo(stream=io.BytesIO(buf.getvalue()),
                                                                         detect_encoding=False))):
            with self.subTest(entry=entry):
                self.ref.reset()
                back = load()
                self.assertEqual(self.ref.entries(), [entry])
                self.assertIs(type(back), T)
                self.assertNotEqual(oid(back), oid(t))
                self.assertEqual(read(back), expected)
                self.assertIs(type(back.users.ownership), mapi.MapiTaskOwnership)
                self.assertEqual(back.message_class, "IPM.Task")

    def test_scalar_properties_round_trip_and_refuse(self):
        t = self.task()
        h = oid(t)
        cases = [
            ("percent_complete", 55, "55", ["x", None, 2 ** 31]),
            ("actual_effort", -3, "-3", [1.5]),
            ("due_date", D1, dt(D1), [None, "2024"]),
            ("reminder_set", True, "true", [1, None]),
            ("reminder_file_parameter", "p", '"p"', [5]),
            ("reminder_file_parameter", None, "null", []),
        ]
        for name, value, token, bad in cases:
            managed = dict((p, m) for p, m, _ in TASK_PROPERTIES)[name]
            with self.subTest(name=name, value=value):
                self.ref.reset()
                setattr(t, name, value)
                self.assertCalls("set_%s %s %s" % (managed, h, token))
                if value is not None:
                    self.assertEqual(getattr(t, name), value)
                self.ref.reset()
                for b in bad:
                    with self.assertRaises((TypeError, OverflowError)):
                        setattr(t, name, b)
                self.assertNoCalls()

    def test_enumeration_properties_take_only_their_own_members(self):
        t = self.task()
        h = oid(t)
        for name, managed, cls in TASK_PROPERTIES:
            if not isinstance(cls, type) or not issubclass(cls, enum.Enum) or name in READ_ONLY:
                continue
            member = list(cls)[-1]
            with self.subTest(name=name):
                self.ref.reset()
                setattr(t, name, member)
                self.assertCalls("set_%s %s %d" % (managed, h, int(member)))
                self.assertIs(getattr(t, name), member)
                for bad in (int(member), None, True, mapi.NoteColor.PINK):
                    self.assertRaisesText(TypeError, "can't build %s value from '%s'" % (cls.__name__, type(bad).__name__),
                                          setattr, t, name, bad)
        self.ref.reset()
        t.priority = mapi.MapiTaskPriority.LOW
        self.assertCalls("set_Priority %s -1" % h)
        self.assertIs(t.priority, mapi.MapiTaskPriority.LOW)

    def test_flag_values_without_a_member_and_read_only_properties(self):
        t = T.from_v_todo(state("Tarvex.Email.Mapi.MapiTask", Flags=9, Status=5))
        flags, status = t.flags, t.status
        self.assertEqual((type(flags), int(flags)), (mapi.MapiTaskFlags, 9))
        self.assertEqual(flags, mapi.MapiTaskFlags.COMPLETE | mapi.MapiTaskFlags.RECURRING)
        self.assertEqual((type(status), int(status)), (mapi.MapiTaskStatus, 5))
        for name in READ_ONLY:
            with self.assertRaises(AttributeError):
                setattr(t, name, None)
        self.assertIs(type(t.attachments), mapi.MapiAttachmentCollection)

    def test_class_properties(self):
        t = self.task()
        h = oid(t)
        users = U()
        weekly = self.retyped("Tarvex.Email.Mapi.MapiCalendarWeeklyRecurrencePattern",
                              mapi.MapiCalendarRecurrencePattern)
        t.users = users
        t.users = None
        t.recurrence = weekly
        t.recurrence = None
        self.assertCalls("set_Users %s %s" % (h, oid(users)), "set_Users %s null" % h,
                         "set_Recurrence %s %s" % (h, oid(weekly)), "set_Recurrence %s null" % h)
        self.ref.reset()
        self.assertRaisesText(TypeError, "can't build MapiTaskUsers value from 'int'", setattr, t, "users", 1)
        self.assertNoCalls()
        # a foreign wrapped object goes through the users class's own assignability question
        self.assertRaisesText(TypeError, "can't build MapiTaskUsers value from 'tarvex.email.mapi.MapiTask'",
                              setattr, t, "users", t)
        self.assertCalls("btp_IsAssignable %s" % h)
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        t.users = t
        self.assertCalls("btp_IsAssignable %s" % h, "set_Users %s %s" % (h, h))
        # a managed error inside the assignability question fails the setter before its entry
        self.ref.reset()
        self.ref.raise_next("btp_IsAssignable", "InvalidCastException", "boom")
        self.ref.script("btp_IsAssignable", "raised", 1)  # a yes beside the error
        self.assertRaisesText(RuntimeError, "Proxy error(InvalidCastException): boom", setattr, t, "users", t)
        self.assertCalls("btp_IsAssignable %s" % h)
        # results are wrapped as the declared class, whatever the managed kind
        t.recurrence = weekly
        self.assertIs(type(t.recurrence), mapi.MapiCalendarRecurrencePattern)
        self.assertIs(type(t.users), U)
        self.neutral("call_000_GetUnderlyingMessage")
        self.assertIs(type(t.get_underlying_message()), mapi.MapiMessage)

    def test_inherited_members_and_context_manager(self):
        t = self.task()
        self.assertIsInstance(t, mapi.MapiMessageItemBase)
        t.subject = "x"
        self.assertEqual(t.subject, "x")
        with t as same:
            self.assertIs(same, t)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        self.assertEqual(t.subject, "x")  # the handle stays

    def test_managed_errors_pass_unchanged(self):
        t = self.task()
        for entry, fn in (("set_PercentComplete", lambda: setattr(t, "percent_complete", 1)),
                          ("call_001_Save", lambda: t.save("x", mapi.TaskSaveFormat.MSG)),
                          ("ctor_001_MapiTask", lambda: T("s", "b", D1, D2))):
            with self.subTest(entry=entry):
                self.ref.reset()
                self.ref.raise_next(entry, "IOException", "nope")
                self.assertRaisesText(RuntimeError, "Proxy error(IOException): nope", fn)
                self.assertEqual(self.ref.entries(), [entry])  # no retry with another overload


# ---- MapiTaskUsers and MapiTaskCollection -----------------------------------------------------


class UsersTest(Case):
    def test_constructor_and_properties(self):
        self.ref.reset()
        u = U()
        h = oid(u)
        with self.assertRaises(TypeError) as cm:
            U(1)
        self.assertParserError(cm)
        u.owner = "me"
        u.owner = None
        u.ownership = mapi.MapiTaskOwnership.ASSIGNEES_COPY
        u.assigner = None
        self.assertCalls("ctor_000_MapiTaskUsers", 'set_Owner %s "me"' % h, "set_Owner %s null" % h,
                         "set_Ownership %s 2" % h, "set_Assigner %s null" % h)
        u.ownership = mapi.MapiTaskOwnership.ASSIGNERS_COPY
        self.assertIs(u.ownership, mapi.MapiTaskOwnership.ASSIGNERS_COPY)
        for bad in (1, None):
            self.assertRaisesText(TypeError, "can't build MapiTaskOwnership value from '%s'" % type_name(bad),
                                  setattr, u, "ownership", bad)
        with self.assertRaises(AttributeError):
            u.attendees = None
        self.assertIs(type(u.attendees), mapi.MapiRecipientCollection)
        self.assertIsNone(u.assigner)  # set to null above
        for name in ("last_assigner", "delegator", "last_user", "last_delegate", "owner"):
            setattr(u, name, name)
            self.assertEqual(getattr(u, name), name)


class CollectionTest(Case):
    @generic_answers_on()
    def test_constructors(self):
        tasks = [self.task(), self.task()]
        own = C()
        self.ref.reset()
        cases = [
            ((), "ctor_000_MapiTaskCollection"),
            ((tasks,), "ctor_001_MapiTaskCollection generic{2}"),
            (((t for t in tasks),), "ctor_001_MapiTaskCollection generic{2}"),
            ((None,), "ctor_001_MapiTaskCollection generic{0}"),
        ]
        for args, call in cases:
            with self.subTest(call=call):
                self.ref.reset()
                self.assertIs(type(C(*args)), C)
                self.assertEqual(self.ref.calls()[-1], call)
        self.ref.reset()
        c = C(collection=own)
        self.assertEqual(self.ref.calls()[-1], "ctor_001_MapiTaskCollection generic{0:%s}" % oid(own))
        with self.assertRaises(TypeError) as cm:
            C(1)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[1], "can't build IEnumerable value from 'int'")

    def test_list_protocol_over_tasks(self):
        c = C()
        t = self.task()
        c.append(t)
        self.assertEqual(len(c), 1)
        self.assertIs(type(c[0]), T)
        self.assertEqual(oid(c[0]), oid(t))
        with self.assertRaises(TypeError) as cm:
            c.append("x")
        self.assertEqual(str(cm.exception), "can't build MapiTask value from 'str'")
        self.assertEqual([oid(x) for x in c], [oid(t)])


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import datetime, json
import tarvex.email.mapi as m
d = datetime.datetime(2024, 1, 1)
CASES = {
    "task": lambda: m.MapiTask(),
    "from_v_todo bad args": lambda: m.MapiTask.from_v_todo(5),
    "task type_of": lambda: m.MapiTask._type_of(),
    "users": lambda: m.MapiTaskUsers(),
    "collection": lambda: m.MapiTaskCollection(),
    "priority": lambda: m.MapiTaskPriority.LOW.get_type(),
    "priority member": lambda: m.MapiTaskPriority(1),
}
out = {k: run(v) for k, v in CASES.items()}
print("OUT " + json.dumps(out))
'''


class BindingFailureTest(unittest.TestCase):
    def test_own_and_referenced_failures(self):
        own_task = (TASK, "set_ReminderSet")
        r = missing_entries_child(CHILD, [own_task])
        for case in ("task", "from_v_todo bad args", "task type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [["TypeError", binding_text(*own_task)]])
        self.assertEqual(r["users"], ["ok", "MapiTaskUsers"])
        self.assertEqual(r["collection"], ["ok", "MapiTaskCollection"])
        # the item base's table is referenced: the task's own error is the chained one
        base = (ITEM_BASE, "get_Subject")
        r = missing_entries_child(CHILD, [base])
        self.assertEqual(r["task"], [["TypeError", REFERENCED], ["TypeError", binding_text(*base)]])
        self.assertEqual(r["users"], ["ok", "MapiTaskUsers"])
        # the element's list table fails the collection alone
        lst = ("Tarvex.Glimmex.Generic.SiApiCntList_611BF77C", "SqSetItemNoChek")
        r = missing_entries_child(CHILD, [lst, (USERS, "set_Ownership"), (NS + "MapiTask_1BE243EA", "btp_GetType")])
        self.assertEqual(r["collection"][0], ["TypeError", REFERENCED])
        self.assertEqual(r["users"], [["TypeError", binding_text(USERS, "set_Ownership")]])
        self.assertEqual(r["task"], ["ok", "MapiTask"])
        self.assertEqual(r["priority"], [["TypeError", binding_text(NS + "MapiTask_1BE243EA", "btp_GetType")]])
        self.assertEqual(r["priority member"], ["ok", "MapiTaskPriority"])


if __name__ == "__main__":
    unittest.main()
