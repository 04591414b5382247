"""The follow-up classes of tarvex.email.mapi: FollowUpManager (static methods
on an item, reflection-only cast family) and FollowUpOptions (constructors and
properties), driven through the reference managed side. Its call log is the
oracle for which entry ran and with what."""
import ctypes
import datetime
import gc
import io
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email._glimmex._generic as _generic
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, null_text, oid, ticks, type_name
from support import missing_entries_child, generic_answers_on

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
MANAGER = NS + "FollowUp_76993C4F"
OPTIONS = NS + "FollowUp_7DDEFF78"
F, O = mapi.FollowUpManager, mapi.FollowUpOptions
D1 = datetime.datetime(2024, 1, 2, 3, 4, 5)
D2 = datetime.date(2024, 2, 3)
D3 = datetime.time(1, 2)


def dt(value):
    """The call-log token of a date argument."""
    if isinstance(value, datetime.datetime):
        return "dt:%d" % (ticks(value.date()) + ((value.hour * 60 + value.minute) * 60 + value.second) * 10 ** 7)
    if isinstance(value, datetime.date):
        return "dt:%d" % ticks(value)
    return "dt:%d" % ((value.hour * 60 + value.minute) * 60 * 10 ** 7)


STR = "can't build String from '%s'"
DATE = "can't build DateTime from '%s'"
ITEM = "can't build MapiMessageItemBase value from '%s'"
OPT = "can't build FollowUpOptions value from '%s'"


class Missing(object):
    """The parser's error for a missing required argument, whose wording differs between
    interpreter versions: equal to any text that names the keyword and its position."""

    def __init__(self, keyword, position):
        self.parts = ("'%s'" % keyword, "(pos %d)" % position)

    def __eq__(self, other):
        return isinstance(other, str) and all(p in other for p in self.parts)

    def __repr__(self):
        return "Missing%r" % (self.parts,)

# (method, its keywords per overload in trial order, managed name)
METHODS = [
    ("set_flag", [("message", "flag_request"), ("message", "flag_request", "start_date", "due_date")], "SetFlag"),
    ("set_flag_for_recipients", [("message", "flag_request"), ("message", "flag_request", "reminder_time")],
     "SetFlagForRecipients"),
    ("mark_as_completed", [("message",)], "MarkAsCompleted"),
    ("clear_flag", [("message",)], "ClearFlag"),
    ("add_category", [("message", "category_name")], "AddCategory"),
    ("remove_category", [("message", "category_name")], "RemoveCategory"),
    ("clear_categories", [("message",)], "ClearCategories"),
    ("get_categories", [("message",)], "GetCategories"),
    ("get_reactions", [("message",)], "GetReactions"),
    ("add_voting_button", [("message", "display_name")], "AddVotingButton"),
    ("clear_voting_buttons", [("message",)], "ClearVotingButtons"),
    ("remove_voting_button", [("message", "display_name")], "RemoveVotingButton"),
    ("get_voting_buttons", [("message",)], "GetVotingButtons"),
    ("set_options", [("message", "options")], "SetOptions"),
    ("get_options", [("message",)], "GetOptions"),
]
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]

# (property, managed name, kind)
PROPERTIES = [("flag_request", "FlagRequest", "str"), ("start_date", "StartDate", "date"),
              ("due_date", "DueDate", "date"), ("reminder_time", "ReminderTime", "date"),
              ("recipients_flag_request", "RecipientsFlagRequest", "str"),
              ("recipients_reminder_time", "RecipientsReminderTime", "date"),
              ("is_completed", "IsCompleted", "bool"), ("categories", "Categories", "str"),
              ("voting_buttons", "VotingButtons", "str"), ("code_page", "CodePage", "int")]


class Case(Oracle):
    def item(self):
        return self.retyped("Tarvex.Email.Mapi.MapiMessage", mapi.MapiMessage)

    def options(self, *args):
        obj = O(*args)
        self.ref.reset()
        return obj


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_method_tables(self):
        self.assertEqual([k for k in vars(F) if not k.startswith("__") and not k.startswith("_tarvex")],
                         [m for m, _, _ in METHODS] + CAST_FAMILY)
        self.assertEqual([k for k in vars(O) if k in CAST_FAMILY], CAST_FAMILY)
        self.assertEqual([k for k, v in vars(O).items() if type(v).__name__ == "getset_descriptor"],
                         [p for p, _, _ in PROPERTIES])
        for cls in (F, O):
            with self.subTest(cls=cls.__name__):
                d = vars(cls)
                self.assertEqual(cls.__bases__, (object,))
                self.assertIs(d["_tarvex_clr_host"], None)
                self.assertIs(d["_tarvex_clr_castable_obj"], None)
                self.assertNotIn("_additional_interfaces", d)
                self.assertNotIn("_implicit_interfaces", d)
                self.assertFalse([k for k, v in d.items() if type(v) is email._FieldDescrType])

    def test_manager_has_no_constructor(self):
        for args in ((), (1,)):
            with self.assertRaises(TypeError) as cm:
                F(*args)
            self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- FollowUpManager ----------------------------------------------------------------------------


class ManagerCallTest(Case):
    def test_every_method_calls_its_entry(self):
        msg = self.item()
        opts = self.options()
        m = oid(msg)
        # (method, arguments, keyword arguments, expected call-log line)
        table = [
            ("set_flag", (msg, "f"), {}, 'call_000_SetFlag %s "f"' % m),
            ("set_flag", (msg, "f", D1, D2), {}, 'call_001_SetFlag %s "f" %s %s' % (m, dt(D1), dt(D2))),
            ("set_flag", (), {"message": msg, "flag_request": None, "start_date": D3, "due_date": D1},
             "call_001_SetFlag %s null %s %s" % (m, dt(D3), dt(D1))),
            ("set_flag_for_recipients", (msg, "r"), {}, 'call_000_SetFlagForRecipients %s "r"' % m),
            ("set_flag_for_recipients", (msg, "r", D1), {},
             'call_001_SetFlagForRecipients %s "r" %s' % (m, dt(D1))),
            ("set_flag_for_recipients", (None,), {"flag_request": "r", "reminder_time": D2},
             'call_001_SetFlagForRecipients null "r" %s' % dt(D2)),
            ("mark_as_completed", (msg,), {}, "call_000_MarkAsCompleted %s" % m),
            ("clear_flag", (), {"message": msg}, "call_000_ClearFlag %s" % m),
            ("add_category", (msg, "Red"), {}, 'call_000_AddCategory %s "Red"' % m),
            ("remove_category", (msg,), {"category_name": None}, "call_000_RemoveCategory %s null" % m),
            ("clear_categories", (None,), {}, "call_000_ClearCategories null"),
            ("get_categories", (msg,), {}, "call_000_GetCategories %s" % m),
            ("get_reactions", (msg,), {}, "call_000_GetReactions %s" % m),
            ("add_voting_button", (msg, "Yes"), {}, 'call_000_AddVotingButton %s "Yes"' % m),
            ("clear_voting_buttons", (msg,), {}, "call_000_ClearVotingButtons %s" % m),
            ("remove_voting_button", (msg, "No"), {}, 'call_000_RemoveVotingButton %s "No"' % m),
            ("get_voting_buttons", (msg,), {}, "call_000_GetVotingButtons %s" % m),
            ("set_options", (msg, opts), {}, "call_000_SetOptions %s %s" % (m, oid(opts))),
            ("set_options", (msg, None), {}, "call_000_SetOptions %s null" % m),
            ("get_options", (msg,), {}, "call_000_GetOptions %s" % m),
        ]
        self.assertEqual({t[0] for t in table}, {n for n, _, _ in METHODS})
        for name, args, kwargs, line in table:
            with self.subTest(method=name, line=line):
                self.ref.reset()
                self.neutral(line.split()[0])  # the binding's side alone (None passes as a null handle)
                result = getattr(F, name)(*args, **kwargs)
                self.assertEqual(self.ref.calls()[:1], [line])
                if not name.startswith("get_"):
                    self.assertIsNone(result)

    def test_results(self):
        msg = self.item()
        self.assertIs(type(F.get_categories(msg)), _generic._IListWrapper_CBE911FC)
        self.neutral("call_000_GetReactions")
        self.assertIs(type(F.get_reactions(msg)), _generic._IListWrapper_41972F0B)
        self.assertIs(type(F.get_voting_buttons(msg)), _generic._ArrayWrapper_CBE911FC)
        self.assertIs(type(F.get_options(msg)), O)
        # the declared type is used directly: a managed object of another type is still FollowUpOptions
        self.ref.script("call_000_GetOptions", "type", text="Tarvex.Email.MailMessage")
        self.assertIs(type(F.get_options(msg)), O)
        # a registered type that does not list the declared interface gives the declared wrapper
        self.ref.script("call_000_GetCategories", "type", text="Tarvex.Email.MailMessage")
        self.assertIs(type(F.get_categories(msg)), _generic._IListWrapper_CBE911FC)
        # an options object read back is a full object of its class
        o = F.get_options(msg)
        self.ref.reset()
        o.code_page = 5
        self.assertCalls("set_CodePage %s 5" % oid(o))

    def test_the_results_are_the_managed_values(self):
        msg = self.item()
        items = F.get_categories(msg)
        handle = handle_of(items)
        self.assertEqual(self.ref.lib.tarvex_ref_set_list_items(
            ctypes.c_void_p(handle), (ctypes.c_char_p * 2)(b"Red", b"Blue"), ctypes.c_int(2)), 1)
        self.assertEqual(list(items), ["Red", "Blue"])

    def test_two_arguments_always_take_the_first_overload(self):
        msg = self.item()
        for name, entry in (("set_flag", "call_000_SetFlag"),
                            ("set_flag_for_recipients", "call_000_SetFlagForRecipients")):
            for args, kwargs in (((msg, "x"), {}), ((msg,), {"flag_request": "x"}),
                                 ((), {"flag_request": None, "message": None})):
                with self.subTest(name=name, args=args, kwargs=kwargs):
                    self.ref.reset()
                    self.neutral(entry)  # the binding's side alone (None passes as a null handle)
                    getattr(F, name)(*args, **kwargs)
                    self.assertEntries(entry)

    def test_no_overload_parses(self):
        msg = self.item()
        AT_MOST = "function takes at most %d arguments (%d given)"
        # (method, args, kwargs, the two parse errors or None to check the count only)
        table = [
            ("set_flag", (msg, "f", D1), {}, [AT_MOST % (2, 3), Missing("due_date", 4)]),
            ("set_flag", (msg, 5), {}, [STR % "int", STR % "int"]),
            ("set_flag", (msg, "f", None, D1), {}, [AT_MOST % (2, 4), DATE % "NoneType"]),
            ("set_flag", (msg, "f", D1, "x"), {}, [AT_MOST % (2, 4), DATE % "str"]),
            ("set_flag", (5, "f"), {}, [ITEM % "int", ITEM % "int"]),
            ("set_flag", (msg,), {}, None),
            ("set_flag", (msg, "f"), {"start_date": D1}, None),
            ("set_flag_for_recipients", (msg, "r", None), {}, [AT_MOST % (2, 3), DATE % "NoneType"]),
            ("set_flag_for_recipients", (msg, "r", 5), {}, [AT_MOST % (2, 3), DATE % "int"]),
            ("set_flag_for_recipients", (msg, "r", D1, D1), {}, None),
            ("set_flag_for_recipients", (), {"message": msg, "reminder_time": D1}, None),
        ]
        for name, args, kwargs, expected in table:
            with self.subTest(name=name, args=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    getattr(F, name)(*args, **kwargs)
                errors = self.assertErrorList(cm, 2)
                if expected is not None:
                    self.assertEqual(errors, expected)
                self.assertNoCalls()

    def test_single_overload_refusals(self):
        msg = self.item()
        # (method, args, kwargs, the parse error's text or None for the parser's own)
        table = [
            ("mark_as_completed", (5,), {}, ITEM % "int"),
            ("clear_flag", (email.MailMessage(),), {}, None),
            ("add_category", (msg, 5), {}, STR % "int"),
            ("remove_category", (msg, b"x"), {}, STR % "bytes"),
            ("add_voting_button", ("x", "y"), {}, ITEM % "str"),
            ("remove_voting_button", (msg,), {}, None),
            ("get_categories", (), {}, None),
            ("get_reactions", (msg, msg), {}, None),
            ("get_voting_buttons", (), {"item": msg}, None),
            ("set_options", (msg, 5), {}, OPT % "int"),
            ("set_options", (msg, msg), {}, OPT % "tarvex.email.mapi.MapiMessage"),
            ("get_options", (1.5,), {}, ITEM % "float"),
            ("clear_categories", (msg,), {"message": msg}, None),
        ]
        for name, args, kwargs, text in table:
            with self.subTest(name=name, args=args, kwargs=kwargs):
                self.ref.reset()
                if name == "clear_flag":
                    self.ref.script("btp_IsAssignable", "assignable", 0)
                with self.assertRaises(TypeError) as cm:
                    getattr(F, name)(*args, **kwargs)
                self.assertParserError(cm)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
                self.assertNotIn("call_000_", " ".join(self.ref.entries()))

    def test_item_converter_takes_an_assignable_wrapper(self):
        other = self.retyped("Tarvex.Email.Mapi.MapiMessage")  # a MailMessage wrapper over an item
        self.ref.script("btp_IsAssignable", "assignable", 1)
        F.clear_flag(other)
        self.assertEqual(self.ref.entries()[-2:], ["btp_IsAssignable", "call_000_ClearFlag"])
        self.assertEqual(self.ref.calls()[-1], "call_000_ClearFlag %s" % oid(other))

    def test_options_converter_takes_an_assignable_wrapper(self):
        msg = self.item()
        other = self.retyped("Tarvex.Email.Mapi.FollowUpOptions")
        self.ref.script("btp_IsAssignable", "assignable", 1)
        F.set_options(msg, other)
        self.assertEqual(self.ref.calls()[-1], "call_000_SetOptions %s %s" % (oid(msg), oid(other)))
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 0)
        with self.assertRaises(TypeError) as cm:
            F.set_options(msg, other)
        self.assertEqual(str(cm.exception), OPT % "tarvex.email.MailMessage")
        self.assertNotIn("call_000_SetOptions", self.ref.entries())

    def test_managed_errors_pass_through(self):
        msg = self.item()
        for name, args, entry in (("set_flag", (msg, "f", D1, D1), "call_001_SetFlag"),
                                  ("get_categories", (msg,), "call_000_GetCategories"),
                                  ("get_voting_buttons", (msg,), "call_000_GetVotingButtons"),
                                  ("get_options", (msg,), "call_000_GetOptions"),
                                  ("clear_flag", (None,), "call_000_ClearFlag")):
            with self.subTest(name=name):
                self.ref.reset()
                self.ref.raise_next(entry, "InvalidOperationException", "no " + name)
                with self.assertRaises(RuntimeError) as cm:
                    getattr(F, name)(*args)
                self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): no " + name)
                self.assertEntries(entry)  # a managed failure is not retried with another overload

    def test_null_handle_item_is_refused_by_the_managed_side(self):
        bare = mapi.MapiMessage.__new__(mapi.MapiMessage)
        for name, args in (("clear_flag", (bare,)), ("get_options", (bare,)), ("set_flag", (bare, "x")),
                           ("get_categories", (bare,))):
            with self.subTest(name=name):
                # the item of no managed object reaches the managed side as a null handle, which refuses it
                with self.assertRaises(RuntimeError) as cm:
                    getattr(F, name)(*args)
                self.assertEqual(str(cm.exception),
                                 "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'message')")

    def test_static_cast_family(self):
        objects = (None, 5, self.options(), self.item(), self.retyped("Tarvex.Email.Mapi.FollowUpManager"))
        self.assertStaticCastFamily(F, objects, "tarvex.email.mapi.FollowUpManager")


# ---- FollowUpOptions ----------------------------------------------------------------------------


class OptionsConstructorTest(Case):
    def test_overload_selection(self):
        table = [
            ((), {}, "ctor_000_FollowUpOptions"),
            (("f",), {}, 'ctor_001_FollowUpOptions "f"'),
            ((None,), {}, "ctor_001_FollowUpOptions null"),
            ((), {"flag_request": "f"}, 'ctor_001_FollowUpOptions "f"'),
            (("f", D1, D2), {}, 'ctor_002_FollowUpOptions "f" %s %s' % (dt(D1), dt(D2))),
            (("f",), {"due_date": D3, "start_date": D1},
             'ctor_002_FollowUpOptions "f" %s %s' % (dt(D1), dt(D3))),
            (("f", D1, D2, D3), {}, 'ctor_003_FollowUpOptions "f" %s %s %s' % (dt(D1), dt(D2), dt(D3))),
            ((None,), {"start_date": D1, "due_date": D1, "reminder_time": D2},
             "ctor_003_FollowUpOptions null %s %s %s" % (dt(D1), dt(D1), dt(D2))),
        ]
        for args, kwargs, line in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                o = O(*args, **kwargs)
                self.assertIs(type(o), O)
                self.assertCalls(line)

    def test_no_overload_parses(self):
        AT_MOST = "function takes at most %d argument%s (%d given)"
        table = [
            (("f", D1), {}, [AT_MOST % (0, "s", 2), AT_MOST % (1, "", 2),
                             Missing("due_date", 3), Missing("due_date", 3)]),
            ((5,), {}, [AT_MOST % (0, "s", 1), STR % "int", STR % "int", STR % "int"]),
            (("f", D1, None), {}, None),
            (("f", D1, D1, None), {}, None),
            (("f", D1, D1, D1, D1), {}, None),
            ((), {"start_date": D1}, None),
        ]
        for args, kwargs, expected in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    O(*args, **kwargs)
                errors = self.assertErrorList(cm, 4)
                if expected is not None:
                    self.assertEqual(errors, expected)
                self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            O("f", D1, "x")
        self.assertEqual(self.assertErrorList(cm, 4)[2], DATE % "str")

    def test_managed_error_keeps_the_handle_for_deallocation(self):
        gc.collect()
        live = self.ref.counter("live")
        for args, entry in (((), "ctor_000_FollowUpOptions"), (("f", D1, D1, D1), "ctor_003_FollowUpOptions")):
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "ArgumentException", "refused")
                with self.assertRaises(RuntimeError) as cm:
                    O(*args)
                self.assertIn("refused", str(cm.exception))
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class OptionsPropertyTest(Case):
    def test_every_property_round_trips(self):
        o = self.options()
        values = {"str": ["text", None], "date": [D1, D2, D3], "bool": [], "int": [1252, -2 ** 31, 2 ** 31 - 1]}
        for prop, managed, kind in PROPERTIES:
            for value in values[kind]:
                with self.subTest(prop=prop, value=value):
                    self.ref.reset()
                    setattr(o, prop, value)
                    got = getattr(o, prop)
                    if kind == "str":
                        token = "null" if value is None else '"%s"' % value
                        self.assertEqual(got, value)
                    elif kind == "date":
                        token = dt(value)
                        self.assertIs(type(got), datetime.datetime)
                        if isinstance(value, datetime.datetime):
                            self.assertEqual(got, value)
                        elif isinstance(value, datetime.date):
                            self.assertEqual(got, datetime.datetime.combine(value, datetime.time()))
                        else:
                            self.assertEqual(got, datetime.datetime.combine(datetime.date.min, value))
                    else:
                        token = str(value)
                        self.assertEqual(got, value)
                    self.assertCalls("set_%s %s %s" % (managed, oid(o), token), "get_%s %s" % (managed, oid(o)))

    @generic_answers_on()
    def test_unset_values(self):
        o = self.options()
        got = {p: getattr(o, p) for p, _, _ in PROPERTIES}
        self.assertEqual(got, {"flag_request": None, "start_date": datetime.datetime.min,
                               "due_date": datetime.datetime.min, "reminder_time": datetime.datetime.min,
                               "recipients_flag_request": None, "recipients_reminder_time": datetime.datetime.min,
                               "is_completed": False, "categories": None, "voting_buttons": None, "code_page": 0})
        self.assertIs(got["is_completed"], False)
        self.assertEntries(*["get_" + m for _, m, _ in PROPERTIES])

    def test_managed_state_is_read(self):
        o = self.options()
        carrier_state = "\n".join(["TarvexRefObject 1", "type Tarvex.Email.MailMessage",
                                   "i CodePage 65001", "b IsCompleted 1", "end", ""])
        carrier = email.MailMessage.load(io.BytesIO(carrier_state.encode()))
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier),
                                                                 b"Tarvex.Email.Mapi.FollowUpOptions"), 1)
        o = O._cast_to(carrier).value
        self.assertIs(type(o), O)
        self.assertEqual(o.code_page, 65001)
        self.assertIs(o.is_completed, True)

    def test_refused_values_make_no_call(self):
        o = self.options()
        table = [
            ("flag_request", 5, TypeError, STR % "int"),
            ("categories", b"x", TypeError, STR % "bytes"),
            ("voting_buttons", ["a"], TypeError, STR % "list"),
            ("recipients_flag_request", 1.5, TypeError, STR % "float"),
            ("start_date", None, TypeError, DATE % "NoneType"),
            ("due_date", "2024-01-01", TypeError, DATE % "str"),
            ("reminder_time", 5, TypeError, DATE % "int"),
            ("recipients_reminder_time", datetime.timedelta(1), TypeError, DATE % "datetime.timedelta"),
            ("code_page", 1.5, TypeError, "integer argument expected, got 'float'"),
            ("code_page", "1", TypeError, None),
            ("code_page", 2 ** 31, OverflowError, None),
            ("code_page", -2 ** 31 - 1, OverflowError, None),
            ("code_page", 2 ** 40, OverflowError, None),
            ("is_completed", True, AttributeError, None),
        ]
        for prop, value, exc, text in table:
            with self.subTest(prop=prop, value=value):
                self.ref.reset()
                with self.assertRaises(exc) as cm:
                    setattr(o, prop, value)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
                self.assertNoCalls()

    def test_deleting_fails_without_a_managed_call(self):
        o = self.options()
        for prop, _, _ in PROPERTIES:
            with self.subTest(prop=prop):
                with self.assertRaises((TypeError, AttributeError)):
                    delattr(o, prop)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        o = self.options()
        for action, entry in ((lambda: setattr(o, "code_page", 1), "set_CodePage"),
                              (lambda: o.start_date, "get_StartDate"),
                              (lambda: setattr(o, "due_date", D1), "set_DueDate"),
                              (lambda: o.is_completed, "get_IsCompleted"),
                              (lambda: o.flag_request, "get_FlagRequest")):
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "ArgumentException", "bad " + entry)
                with self.assertRaises(RuntimeError) as cm:
                    action()
                self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): bad " + entry)

    def test_null_handle_instances_do_not_crash(self):
        o = O.__new__(O)
        for action in [lambda p=p: getattr(o, p) for p, _, _ in PROPERTIES] + [
                lambda: setattr(o, "code_page", 1), lambda: setattr(o, "start_date", D1),
                lambda: F.set_options(None, o)]:
            try:
                action()
            except (RuntimeError, TypeError):
                pass

    def test_cast_family(self):
        carrier = self.retyped("Tarvex.Email.Mapi.FollowUpOptions")
        r = O._cast_to(carrier)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), O)
        self.assertIs(type(O._type_of()), pymirel.Type)
        self.assertIs(type(self.options().get_type()), pymirel.Type)


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import datetime, json
import tarvex.email.mapi as m
F, O = m.FollowUpManager, m.FollowUpOptions
CASES = {
    "set_flag": lambda: F.set_flag(None, "x"),
    "bad args": lambda: F.set_flag(5),
    "get_options": lambda: F.get_options(m.MapiMessage()),
    "type_of": lambda: F._type_of(),
    "cast_to": lambda: F._cast_to(None),
    "options": lambda: O(),
    "options type_of": lambda: O._type_of(),
    "options cast_to": lambda: O._cast_to(None),
    "set_options": lambda: F.set_options(None, None),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


def run_child(missing):
    return missing_entries_child(CHILD, missing)


class BindingFailureTest(unittest.TestCase):
    def test_failed_manager_table(self):
        missing = (MANAGER, "call_000_GetOptions")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        for case in ("set_flag", "bad args", "get_options", "type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)  # the status is tested before any argument is parsed
        self.assertEqual(r["cast_to"], ["ok", "CastResult"])
        # the options class keeps its own status
        self.assertEqual(r["set_options"], own)
        for case in ("options", "options type_of", "options cast_to"):
            with self.subTest(case=case):
                self.assertEqual(r[case][0], "ok")
        self.assertEqual(r["options"], ["ok", "FollowUpOptions"])

    def test_failed_options_table(self):
        missing = (OPTIONS, "set_CodePage")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        for case in ("options", "options type_of", "options cast_to"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)
        # the manager's status does not fold in the options class's: the calls reach the managed side
        self.assertEqual(r["set_flag"], [["RuntimeError", null_text("message")]])
        self.assertEqual(r["set_options"], [["RuntimeError", null_text("message")]])
        self.assertEqual(r["get_options"][-1], own[0])  # a result of a failed class cannot be wrapped


# ---- Handles ----------------------------------------------------------------------------------


class LeakTest(Case):
    def test_members_give_every_handle_back(self):
        msg = self.item()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(30):
            o = O("f", D1, D2, D3)
            self.neutral("call_000_GetReactions")
            results = (F.get_categories(msg), F.get_reactions(msg), F.get_voting_buttons(msg),
                       F.get_options(msg), F.set_options(msg, o), F.set_flag(msg, "x", D1, D2),
                       o.start_date, o.flag_request, O._cast_to(o).value, O())
            for bad in ((msg, "x", D1), (5,)):
                try:
                    F.set_flag(*bad)
                except TypeError:
                    pass
            try:
                O("x", D1)
            except TypeError:
                pass
            del o, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
