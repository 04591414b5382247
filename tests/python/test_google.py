"""The Google client namespace: enumerations, the calendar, access-control,
free/busy, filter and contact-group types, and the Gmail client with its two
interfaces, driven through the reference managed side; its call log is the
oracle."""
import datetime
import enum
import gc
import unittest

import tarvex.email as email
import tarvex.email.calendar as calendar
import tarvex.email.clients as clients
import tarvex.email.clients.google as google
import tarvex.email.personalinfo as personalinfo
from oracle import Oracle, binding_text, oid, type_name
from support import missing_entries_child
from support import generic_answers_for  # noqa: E402


FLAG = getattr(enum, "IntFlag", enum.IntEnum)
AR = google.AccessRole
ST = google.AclScopeType
ENUMS = [
    (AR, FLAG, [("NONE", 0), ("FREE_BUSY_READER", 1), ("READER", 2), ("WRITER", 3), ("OWNER", 4)]),
    (ST, FLAG, [("DEFAULT", 0), ("USER", 1), ("GROUP", 2), ("DOMAIN", 3)]),
    (google.AllowedConferenceSolutionTypes, FLAG,
     [("NOT_DEFINED", 0), ("EVENT_HANGOUT", 1), ("EVENT_NAMED_HANGOUT", 2), ("HANGOUTS_MEET", 3)]),
    (google.NotificationMethod, FLAG, [("EMAIL", 0), ("SMS", 1)]),
    (google.NotificationType, FLAG, [("EVENT_CREATION", 0), ("EVENT_CHANGE", 1), ("EVENT_CANCELLATION", 2),
                                     ("EVENT_RESPONSE", 3), ("AGENDA", 4)]),
    (google.ReminderMethods, FLAG, [("EMAIL", 0), ("SMS", 1), ("POPUP", 2)]),
    (google.SizeComparison, enum.IntEnum, [("UNSPECIFIED", 0), ("SMALLER", 1), ("LARGER", 2)]),
]
T0 = datetime.datetime(2024, 5, 1, 9, 0)
T1 = datetime.datetime(2024, 5, 1, 17, 0)


def client():
    return google.GmailClient.get_instance("token", "me@example.com")


class NamespaceTest(Oracle):
    def test_module_order_and_package(self):
        names = [n for n in vars(google) if not n.startswith("__")]
        self.assertEqual(names[:7], [cls.__name__ for cls, _, _ in ENUMS])
        self.assertEqual(len(names), 32)
        self.assertEqual(google.__package__, "tarvex.email.clients")
        self.assertFalse(hasattr(google, "__path__"))
        self.assertIs(clients.google, google)

    def test_enumerations(self):
        for cls, base, expected in ENUMS:
            with self.subTest(cls=cls.__name__):
                self.assertTrue(issubclass(cls, base))
                self.assertEqual([(k, int(v.value)) for k, v in cls.__members__.items()], expected)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)
        self.assertIs(AR(3), AR.WRITER)
        self.assertIs(AR(0), AR.NONE)
        if FLAG is not enum.IntEnum:
            self.assertIs(AR.FREE_BUSY_READER | AR.READER, AR.WRITER)
        self.assertEqual(google.SizeComparison.SMALLER | google.SizeComparison.LARGER, 3)
        with self.assertRaises(ValueError):
            google.SizeComparison(3)
        self.assertIsNot(google.ReminderMethods.EMAIL, google.NotificationMethod.EMAIL)

    def test_class_tree_and_interface_sets(self):
        self.assertEqual(google.ExtendedCalendar.__mro__,
                         (google.ExtendedCalendar, google.Calendar, google.BaseDataObject, object))
        self.assertIs(google.AccessControlRule.__base__, google.BaseDataObject)
        base_set = {google.IBaseGmailClient, email._glimmex._interop._IDisposableWrapper}
        for cls in (google.GmailClient, google.IGmailClient):
            self.assertEqual(set(cls._implicit_interfaces), base_set)
        self.assertFalse(hasattr(google.Filter, "_implicit_interfaces"))
        self.assertIsNone(vars(google.Action)["_tarvex_clr_host"])


class ConstructorTest(Oracle):
    def test_routing(self):
        cr = google.AclScope()
        h = oid(cr)
        cases = [
            (google.Calendar, (), {}, "ctor_000_Calendar"),
            (google.Calendar, ("s",), {}, 'ctor_001_Calendar "s"'),
            (google.Calendar, ("i", "s"), {}, 'ctor_002_Calendar "i" "s"'),
            (google.Calendar, (), dict(summary="s", description="d", location="l", time_zone="z"),
             'ctor_003_Calendar "s" "d" "l" "z"'),
            (google.Calendar, (), dict(id="i", summary="s", description="d", location="l", time_zone="z"),
             'ctor_004_Calendar "i" "s" "d" "l" "z"'),
            (google.Calendar, (), dict(id="i", e_tag="e", summary="s", description="d", location="l", time_zone="z"),
             'ctor_005_Calendar "i" "e" "s" "d" "l" "z"'),
            (google.ExtendedCalendar, ("i", "s"), {}, 'ctor_002_ExtendedCalendar "i" "s"'),
            (google.Colors, (), dict(foreground="f", background="b"), 'ctor_001_Colors "b" "f"'),
            (google.AccessControlRule, (), {}, "ctor_000_AccessControlRule"),
            (google.AccessControlRule, (cr, AR.READER), {}, "ctor_001_AccessControlRule %s 2" % h),
            (google.AccessControlRule, (None, AR.OWNER), {}, "ctor_001_AccessControlRule null 4"),
            (google.AccessControlRule, ("i", cr, AR.READER), {}, 'ctor_002_AccessControlRule "i" %s 2' % h),
            (google.AccessControlRule, ("i", "e", cr, AR.READER), {}, 'ctor_003_AccessControlRule "i" "e" %s 2' % h),
            (google.AclScope, (ST.USER, "a@b"), {}, 'ctor_001_AclScope 1 "a@b"'),
            (google.GmailMessageInfo, (None, None), {}, "ctor_000_GmailMessageInfo null null"),
            (google.GmailMessageInfo, (), dict(id="m", thread_id="t"), 'ctor_000_GmailMessageInfo "m" "t"'),
            (google.ErrorDetails, ("d", "r"), {}, 'ctor_001_ErrorDetails "d" "r"'),
        ]
        for cls, args, kwargs, line in cases:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(cls(*args, **kwargs)), cls)
                self.assertEqual(self.ref.calls(), [line])

    def test_refusals(self):
        cases = [(google.Calendar, ("a", "b", "c"), {}, 6),
                 (google.ExtendedCalendar, (), dict(id="i", e_tag="e", summary="s", description="d", location="l",
                                                    time_zone="z"), 5),
                 (google.Colors, ("b",), {}, 2),
                 (google.AccessControlRule, (google.AclScope(), 1), {}, 4),
                 (google.AclScope, ("a@b", ST.USER), {}, 2),
                 (google.FreebusyQuery, (T0, T1, 5), {}, 7),
                 (google.FreebusyCalendarInfo, (1,), {}, 4),
                 (google.ErrorDetails, ("d",), {}, 2),
                 (google.Range, (T0,), {}, 2)]
        for cls, args, kwargs, count in cases:
            with self.subTest(cls=cls.__name__, args=args):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                self.assertErrorList(cm, count)
                self.assertNoCalls()
        for cls in (google.ColorsInfo, google.ConferenceProperties, google.Reminders, google.Gadget, google.Criteria,
                    google.Action, google.Filter, google.ContactGroupCollection):
            with self.subTest(parser=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls(1)
                self.assertParserError(cm)
        for cls in (google.BaseDataObject, google.GoogleContactGroup, google.GmailClient, google.IGmailClient,
                    google.IBaseGmailClient):
            with self.subTest(no_constructor=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError):
            google.GmailMessageInfo("m")

    def test_freebusy_query_optional_integers(self):
        cases = [((T0, T1, ["c"]), "ctor_001_FreebusyQuery"),
                 ((T0, T1, "UTC", ("c" for _ in range(1))), "ctor_002_FreebusyQuery"),
                 ((T0, T1, "UTC", None, 5, ["c"]), "ctor_003_FreebusyQuery")]
        for args, entry in cases:
            with self.subTest(entry=entry):
                self.ref.reset()
                google.FreebusyQuery(*args)
                self.assertEntries(entry)
        line = self.ref.calls()[0].split(" ")
        self.assertEqual(line[4:8], ["0", "0", "1", "5"])
        q = google.FreebusyQuery()
        self.assertIsNone(q.group_expansion_max)
        for value, flag, shown in ((None, "0", "0"), (10, "1", "10")):
            with self.subTest(value=value):
                self.ref.reset()
                q.group_expansion_max = value
                self.assertEqual(self.ref.calls(), ["set_GroupExpansionMax %s %s %s" % (oid(q), flag, shown)])
                self.assertEqual(q.group_expansion_max, value)
        self.ref.reset()
        with self.assertRaises(TypeError):
            q.calendar_expansion_max = "10"
        self.assertNoCalls()
        self.assertIsNone(q.calendar_expansion_max)


class PropertyTest(Oracle):
    def test_value_refusals(self):
        cases = [(google.ExtendedCalendar(), "hidden", 1, "can't build bool from 'int'"),
                 (google.ConferenceProperties(), "allowed_conference_solutions", 1,
                  "can't build AllowedConferenceSolutionTypes value from 'int'"),
                 (google.ConferenceProperties(), "allowed_conference_solutions", None,
                  "can't build AllowedConferenceSolutionTypes value from 'NoneType'"),
                 (google.Gadget(), "width", "1", "integer argument expected, got 'str'"),
                 (google.AccessControlRule(), "role", 2, "can't build AccessRole value from 'int'"),
                 (google.AccessControlRule(), "role", None, "can't build AccessRole value from 'NoneType'"),
                 (google.AclScope(), "type", 1, "can't build AclScopeType value from 'int'"),
                 (google.Criteria(), "has_attachment", 1, "can't build bool from 'int'"),
                 (google.Criteria(), "size", 2.5, "integer argument expected, got 'float'"),
                 (google.Criteria(), "size_comparison", 1, "can't build SizeComparison value from 'int'"),
                 (google.Filter(), "action", google.Criteria(),
                  "can't build Action value from 'tarvex.email.clients.google.Criteria'"),
                 (google.Action(), "add_label_ids", 1, "can't build Array value from 'int'")]
        for obj, name, value, message in cases:
            with self.subTest(name=name, value=value):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    setattr(obj, name, value)
                self.assertEqual(str(cm.exception), message)
                # a foreign wrapper is first offered to the target class's assignability test
                self.assertEqual([e for e in self.ref.entries() if e != "btp_IsAssignable"], [])
        with self.assertRaises(OverflowError):
            google.Gadget().width = 1 << 40

    def test_round_trips(self):
        c = google.ExtendedCalendar()
        c.summary, c.hidden, c.id = "s", True, "i"
        self.assertEqual((c.summary, c.hidden, c.id), ("s", True, "i"))
        self.neutral("get_AccessRole")  # read-only, written by no model: the enumeration result alone
        self.assertIs(type(c.access_role), AR)
        cp = google.ConferenceProperties()
        self.ref.reset()
        cp.allowed_conference_solutions = google.AllowedConferenceSolutionTypes.HANGOUTS_MEET
        self.assertEqual(self.ref.calls(), ["set_AllowedConferenceSolutions %s 3" % oid(cp)])
        cr = google.Criteria()
        cr.size_comparison = google.SizeComparison.LARGER
        self.assertIs(cr.size_comparison, google.SizeComparison.LARGER)
        f = google.Filter()
        f.matching_criteria = None
        self.assertIsNone(f.matching_criteria)
        f.matching_criteria = cr
        self.assertIs(type(f.matching_criteria), google.Criteria)
        self.ref.reset()
        f.action = None
        self.assertEqual(self.ref.calls(), ["set_Action %s null" % oid(f)])
        a = google.Action()
        for value, shown in ((["x"], "generic{2}"), (("x",), "generic{3}")):
            with self.subTest(value=value):
                self.ref.reset()
                a.add_label_ids = value
                self.assertEqual(self.ref.calls(), ["set_AddLabelIds %s %s" % (oid(a), shown)])
        r = google.Range()
        r.start, r.end = T0, T1
        self.assertEqual((r.start, r.end), (T0, T1))
        rule = google.AccessControlRule()
        rule.scope = None
        self.assertIsNone(rule.scope)
        rule.role = AR.OWNER
        self.assertIs(rule.role, AR.OWNER)
        group = self.retyped("Tarvex.Email.Clients.Google.GoogleContactGroup", google.GoogleContactGroup)
        with self.assertRaises(AttributeError):
            group.title = "x"
        self.neutral("get_Updated")  # read-only, written by no model: the conversion alone
        self.assertIsInstance(group.updated, datetime.datetime)

    def test_static_attributes_read_every_time(self):
        for cls, name, entry in ((google.Calendar, "CALENDAR_KIND", "getsa_CalendarKind"),
                                 (google.ExtendedCalendar, "CALENDAR_KIND", "getsa_CalendarKind"),
                                 (google.ExtendedCalendar, "LIST_KIND", "getsa_ListKind"),
                                 (google.ColorsInfo, "KIND", "getsa_KIND"),
                                 (google.FreebusyResponse, "KIND", "getsa_KIND"),
                                 (google.AccessControlRule, "ACCESS_CONTROL_RULE_KIND", "getsa_AccessControlRuleKind")):
            with self.subTest(cls=cls.__name__, name=name):
                self.ref.reset()
                for _ in range(2):  # a kind text the description does not state: refused by name
                    with self.assertRaises(RuntimeError) as cm:
                        getattr(cls, name)
                    self.assertRegex(str(cm.exception), r"does not model %s\.\w+\.$" % cls.__name__.split("_")[0]
                                     if cls is not google.ExtendedCalendar else r"does not model \w+\.\w+\.$")
                self.assertEntries(entry, entry)
        google.GmailClient.set_default_timeout(250)
        self.assertEqual(google.GmailClient.default_timeout, 250)
        google.GmailClient.set_default_timeout(500)
        self.assertEqual(google.GmailClient.default_timeout, 500)
        with self.assertRaises(TypeError):
            google.GmailClient.set_default_timeout("x")

    def test_contact_group_collection(self):
        groups = google.ContactGroupCollection()
        with self.assertRaises(TypeError) as cm:
            groups.append(1)
        self.assertEqual(str(cm.exception), "can't build GoogleContactGroup value from 'int'")
        with self.assertRaises(IndexError):
            groups[0]
        with self.assertRaises(IndexError):
            groups.pop()
        self.assertEqual(len(groups), 0)
        self.assertEqual(list(groups), [])


@generic_answers_for
class ClientTest(Oracle):
    def test_get_instance(self):
        cases = [(("t", None), {}, 'call_000_GetInstance "t" null'),
                 ((), dict(client_id="i", client_secret="s", refresh_token="r", default_email="e"),
                  'call_001_GetInstance "i" "s" "r" "e"')]
        for args, kwargs, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                c = google.GmailClient.get_instance(*args, **kwargs)
                self.assertEqual(self.ref.calls()[0], line)
                self.assertIs(type(c), google.IGmailClient)
                self.assertNotIsInstance(c, google.GmailClient)
        with self.assertRaises(TypeError) as cm:
            google.GmailClient.get_instance("a", "b", "c")
        self.assertErrorList(cm, 2)

    def test_method_routing(self):
        c = client()
        h = oid(c)
        contact = personalinfo.Contact()
        cal = google.ExtendedCalendar()
        cases = [("delete_message", ("m",), {}, 'call_001_DeleteMessage %s "m"'),
                 ("delete_message", ("m", True), {}, 'call_000_DeleteMessage %s "m" true'),
                 ("get_contact", (None,), {}, "call_000_GetContact %s null"),
                 ("get_contact", (contact,), {}, "call_001_GetContact %s " + oid(contact)),
                 ("get_photo", (None,), {}, "call_000_GetPhoto %s null"),
                 ("get_photo", ("u",), {}, 'call_001_GetPhoto %s "u"'),
                 ("list_calendars", (), {}, "call_000_ListCalendars %s"),
                 ("list_calendars", (), dict(min_access_role=AR.OWNER, show_hidden=True),
                  "call_001_ListCalendars %s 4 true"),
                 ("create_calendar", (cal,), {}, "call_000_CreateCalendar %s " + oid(cal)),
                 ("update_calendar", (cal, False), {}, "call_001_UpdateCalendar %s %s false" % ("%s", oid(cal))),
                 ("move_appointment", ("a", "b", "c", True), {}, 'call_001_MoveAppointment %s "a" "b" "c" true'),
                 ("fetch_calendar", ("x",), {}, 'call_000_FetchCalendar %s "x"'),
                 ("get_freebusy_info", (None,), {}, "call_000_GetFreebusyInfo %s null"),
                 ("get_colors", (), {}, "call_000_GetColors %s"),
                 ("list_messages", (), {}, "call_000_ListMessages %s"),
                 ("create_filter", (google.Filter(),), {}, None),
                 ("refresh_token", (), {}, "call_000_RefreshToken %s")]
        for name, args, kwargs, line in cases:
            with self.subTest(method=name, args=args, kwargs=kwargs):
                self.ref.reset()
                getattr(c, name)(*args, **kwargs)
                if line is not None:
                    self.assertEqual(self.ref.calls()[0], line % h)
        for name, args, kwargs, count in (("delete_message", ("m", 1), {}, 2),
                                          ("list_calendars", (), dict(min_access_role=0, show_hidden=True), 2),
                                          ("get_instance", ("a", "b", "c"), {}, 2)):
            with self.subTest(refused=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    getattr(c if name != "get_instance" else google.GmailClient, name)(*args, **kwargs)
                self.assertErrorList(cm, count)
                self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            c.get_freebusy_info(1)
        self.assertEqual(str(cm.exception), "can't build FreebusyQuery value from 'int'")
        with self.assertRaises(TypeError):
            c.get_colors(1)

    def test_results_keep_their_declared_types(self):
        c = client()
        self.assertIs(type(c.fetch_calendar("x")), google.ExtendedCalendar)
        self.assertIs(type(c.get_freebusy_info(google.FreebusyQuery())), google.FreebusyResponse)
        self.assertIs(type(c.get_all_groups()), google.ContactGroupCollection)
        self.assertIs(type(c.get_filter("f")), google.Filter)
        self.assertIs(type(c.fetch_appointment("a", "b")), calendar.Appointment)
        self.assertIs(type(c.create_contact_photo(personalinfo.Contact(), b"\x89PNG")), personalinfo.ContactPhoto)
        self.neutral("call_000_FetchMessage")  # the account knows no message "m"
        self.assertIs(type(c.fetch_message("m")), email.MailMessage)

    def test_inherited_members_use_the_base_table(self):
        c = client()
        h = oid(c)
        self.ref.reset()
        c.timeout = 30
        c.access_token = "new"
        self.assertEqual((c.timeout, c.access_token), (30, "new"))
        c.default_email
        self.assertEqual(self.ref.calls()[:2], ["set_Timeout %s 30" % h, 'set_AccessToken %s "new"' % h])
        with self.assertRaises(AttributeError):
            c.default_email = "x"
        with self.assertRaises(TypeError):
            c.timeout = "x"
        with self.assertRaises(TypeError) as cm:
            c._reinterpret_obj(c)
        self.assertEqual(str(cm.exception), "cannot convert from  'tarvex.email.clients.google.IGmailClient' to "
                                            "'tarvex.email.clients.google.IGmailClient'")
        with c as same:
            self.assertIs(same, c)
        self.assertIsNotNone(oid(c))

    def test_contact_photo_buffer_released_on_every_path(self):
        c = client()
        data = bytearray(b"img")
        c.create_contact_photo(personalinfo.Contact(), data)
        with self.assertRaises(TypeError):
            c.create_contact_photo(1, data)
        data.extend(b"more")  # a buffer still exported would refuse the resize
        self.assertEqual(bytes(data), b"imgmore")


class BindingFailureTest(Oracle):
    def test_own_and_referenced_failures(self):
        base = ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Google.VekCs_BaseData_09682E32", "get_Kind")
        query = ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Google.VekCs_Freebusy_33B4E2D1", "getsa_KIND")
        ibase = ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekNs_Google.VekCs_IBaseGma_3A07DD0D", "get_Timeout")
        code = """
import json, tarvex.email.clients.google as g
out = {}
out["calendar"] = run(g.Calendar)
out["extended"] = run(lambda: g.ExtendedCalendar.CALENDAR_KIND)
out["rule"] = run(g.AccessControlRule)
out["kind"] = run(lambda: g.FreebusyResponse.KIND)
out["client"] = run(lambda: g.IGmailClient._type_of())
out["colors"] = run(g.Colors)
print("OUT " + json.dumps(out))
"""
        results = missing_entries_child(code, [base, query, ibase])
        referenced = ["TypeError", "one or more refereced type is not initialized"]
        for case, missing in (("calendar", base), ("extended", base), ("rule", base), ("client", ibase)):
            with self.subTest(case=case):
                self.assertEqual(results[case], [referenced, ["TypeError", binding_text(*missing)]])
        self.assertEqual(results["kind"], [["TypeError", binding_text(*query)]])
        self.assertEqual(results["colors"], ["ok", "Colors"])


class EnumerableArgumentTest(Oracle):
    """The free-busy constructors' enumerables of ErrorDetails and of Range: a
    wrapper is taken (kind 0, its handle) only when that element's enumerable
    table says it is assignable; any other wrapper is refused by name."""

    def test_wrappers_are_asked_for(self):
        info = google.FreebusyCalendarInfo()
        errors, busy = info.errors, info.busy
        self.assertEqual((type(errors).__name__, type(busy).__name__),
                         ("_ListWrapper_734068E4", "_ListWrapper_9EDC79B3"))
        E, B = oid(errors), oid(busy)
        accepted = [
            (lambda: google.FreebusyCalendarInfo("c", errors), [E], 'ctor_001_FreebusyCalendarInfo "c" generic{0:%s}' % E),
            (lambda: google.FreebusyCalendarInfo("c", busy=busy), [B],
             'ctor_002_FreebusyCalendarInfo "c" generic{0:%s}' % B),
            (lambda: google.FreebusyCalendarInfo("c", errors, busy), [E, B],
             'ctor_003_FreebusyCalendarInfo "c" generic{0:%s} generic{0:%s}' % (E, B)),
            (lambda: google.FreebusyGroupInfo("g", errors=errors), [E], 'ctor_001_FreebusyGroupInfo "g" generic{0:%s}' % E),
        ]
        for make, asked, line in accepted:
            with self.subTest(line=line):
                self.ref.reset()
                self.neutral(line.split()[0])  # the lists are data no property keeps: the conversion alone
                make()
                self.assertEqual(self.ref.calls(), ["btp_IsAssignable {0:%s}" % h for h in asked] + [line])
        refused = "can't build IEnumerable value from '%s'"
        message = email.MailMessage()
        for keyword, wrapper in (("errors", busy), ("busy", errors), ("errors", message)):
            with self.subTest(keyword=keyword, wrapper=type(wrapper).__name__):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    google.FreebusyCalendarInfo("c", **{keyword: wrapper})
                errors_list = self.assertErrorList(cm, 4)
                index = 1 if keyword == "errors" else 2
                self.assertEqual(errors_list[index], refused % type_name(wrapper))
                self.assertEqual([l for l in self.ref.calls() if not l.startswith("btp_IsAssignable ")], [])

    def test_a_managed_error_while_asking(self):
        # a no beside the error is the converter's TypeError; a yes keeps the managed error
        import tarvex.email.clients.smtp.models as smtp_models
        errors = google.FreebusyCalendarInfo().errors
        raised = "Proxy error(InvalidOperationException): busy"
        refused = "can't build IEnumerable value from '%s'"
        for answer, text in ((None, refused % type_name(errors)), (1, raised)):
            with self.subTest(answer=answer):
                self.ref.reset()
                self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "busy")
                if answer is not None:
                    self.ref.script("btp_IsAssignable", "raised", answer)
                with self.assertRaises(TypeError) as cm:
                    google.FreebusyCalendarInfo("c", errors=errors)
                self.assertEqual(self.assertErrorList(cm, 4)[1], text)
        send, address = smtp_models.SmtpSend.create(), email.MailAddress("a@b.c")
        self.ref.reset()
        self.ref.raise_next("btp_IsAssignable", "InvalidOperationException", "busy")
        self.ref.script("btp_IsAssignable", "raised", 1)
        with self.assertRaises(RuntimeError) as cm:
            send.add_messages(address)  # one overload: the error itself
        self.assertEqual(str(cm.exception), raised)
        self.assertEqual(self.ref.entries(), ["btp_IsAssignable"])

    def test_failed_enumerable_table_raises_its_own_text(self):
        table = ("Tarvex.Glimmex.Generic.SiApiEnumerable_734068E4", "btp_IsAssignable")
        code = """
import json, tarvex.email as email, tarvex.email.clients.google as g
out = {}
try:
    g.FreebusyCalendarInfo("c", errors=email.MailMessage())
    out["wrapper"] = "ok"
except TypeError as e:
    out["wrapper"] = [e.args[0][1], e.__cause__ is None and e.__context__ is None]
out["list"] = run(lambda: g.FreebusyCalendarInfo("c", errors=[]))
out["busy"] = run(lambda: g.FreebusyCalendarInfo("c", busy=[]))
print("OUT " + json.dumps(out))
"""
        results = missing_entries_child(code, [table])
        self.assertEqual(results["wrapper"], [binding_text(*table), True])
        self.assertEqual(results["list"], ["ok", "FreebusyCalendarInfo"])
        self.assertEqual(results["busy"], ["ok", "FreebusyCalendarInfo"])


@generic_answers_for
class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            c = client()
            q = google.FreebusyQuery(T0, T1, "UTC", 2, None, ["a", "b"])
            results = (c.list_calendars(), c.get_freebusy_info(q), c.get_all_groups(), c.list_filters(),
                       c.list_access_rules("x"), q.items, google.FreebusyCalendarInfo("c", [google.ErrorDetails()]),
                       google.AccessControlRule("i", google.AclScope(ST.USER, "u"), AR.READER).scope,
                       c.create_contact_photo(personalinfo.Contact(), b"img"), google.ExtendedCalendar.LIST_KIND)
            try:
                c.delete_message("m", 1)
            except TypeError:
                pass
            with c:
                pass
            del c, q, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
