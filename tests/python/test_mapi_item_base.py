"""MapiMessageItemBase and IMapiMessageItem of tarvex.email.mapi: the members
every MAPI item inherits (called with the handle of whichever item they are
called on), their overloads and refusals, the string-array and enumeration
properties, the interface's own table, casts and binding failures, driven
through the reference managed side. Its call log is the oracle."""
import gc
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage.pst as pst
import tarvex.email._glimmex._generic as _generic
import tarvex.email._glimmex._interop as _interop
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, oid, type_name
from support import REFERENCED, carrier_child, generic_answers_on

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
ITEM_BASE = NS + "MapiMess_8F163001"
ITEM = NS + "IMapiMes_DBCBC9B7"
CONTAINER = NS + "MapiProp_0C8489EC"
B = mapi.MapiMessageItemBase
I = mapi.IMapiMessageItem
BODY = mapi.BodyContentType
FLAGS = mapi.MapiMessageFlags
STR = "can't build String from '%s'"
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
METHODS = ["set_property", "set_body_content", "get_property", "set_body_rtf", "set_message_flags", "remove_property"]
# (property, managed name, kind, settable)
PROPERTIES = [
    ("item_id", "ItemId", "str", False), ("attachments", "Attachments", mapi.MapiAttachmentCollection, False),
    ("property_stream", "PropertyStream", mapi.MapiPropertyStream, False),
    ("named_properties", "NamedProperties", mapi.MapiPropertyCollection, False),
    ("recipients", "Recipients", mapi.MapiRecipientCollection, True),
    ("sub_storages", "SubStorages", mapi.MapiPropertyCollection, False),
    ("named_property_mapping", "NamedPropertyMapping", mapi.MapiNamedPropertyMappingStorage, False),
    ("subject_prefix", "SubjectPrefix", "str", False), ("body_type", "BodyType", BODY, False),
    ("body_rtf", "BodyRtf", "str", True), ("body_html", "BodyHtml", "str", False),
    ("companies", "Companies", _generic._ArrayWrapper_CBE911FC, True),
    ("categories", "Categories", _generic._ArrayWrapper_CBE911FC, True),
    ("mileage", "Mileage", "str", True), ("billing", "Billing", "str", True),
    ("sensitivity", "Sensitivity", pst.MapiSensitivity, True), ("message_class", "MessageClass", "str", True),
    ("supported_type", "SupportedType", mapi.MapiItemType, False), ("body", "Body", "str", True),
    ("subject", "Subject", "str", True),
]
# the items that inherit these members (the managed types of the PIM items of the namespace)
ITEMS = (mapi.MapiMessage, mapi.MapiTask, mapi.MapiContact, mapi.MapiCalendar, mapi.MapiNote, mapi.MapiJournal,
         mapi.MapiDistributionList, B)


class Case(Oracle):
    def item(self, cls=mapi.MapiMessage):
        return self.retyped("Tarvex.Email.Mapi." + cls.__name__, cls)

    def descriptor(self):
        pd = mapi.PidTagPropertyDescriptor(0x0037001F)
        self.ref.reset()
        return pd


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_members_in_table_order(self):
        d = vars(B)
        self.assertEqual([k for k in d if k in METHODS + CAST_FAMILY], METHODS + CAST_FAMILY)
        self.assertEqual([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"],
                         [p for p, _, _, _ in PROPERTIES])
        self.assertIn("__enter__", d)
        self.assertEqual(B.__bases__, (mapi.MapiPropertyContainer,))
        expected = {I, _interop._IDisposableWrapper}
        self.assertEqual(d["_additional_interfaces"], expected)
        self.assertEqual(d["_implicit_interfaces"], expected)

    def test_interface_shape(self):
        d = vars(I)
        self.assertEqual([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"],
                         ["message_class", "supported_type", "body", "subject"])
        self.assertEqual([k for k in d if not k.startswith("__") and not k.startswith("_tarvex")
                          and type(d[k]).__name__ != "getset_descriptor"], CAST_FAMILY)
        self.assertEqual(I.__bases__, (object,))
        self.assertNotIn("_additional_interfaces", d)
        self.assertNotIn("_implicit_interfaces", d)

    def test_no_constructor(self):
        for cls in (B, I):
            for args in ((), ("x",)):
                with self.subTest(cls=cls.__name__, args=args):
                    with self.assertRaises(TypeError) as cm:
                        cls(*args)
                    self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- Methods ----------------------------------------------------------------------------------


class MethodTest(Case):
    def test_every_method_calls_the_base_entry_with_the_items_handle(self):
        pd = self.descriptor()
        prop = mapi.MapiProperty(0x0037001F)
        for cls in ITEMS:
            it = self.item(cls)
            h = oid(it)
            table = [
                ("set_body_content", ("c", BODY.HTML), {}, 'call_000_SetBodyContent %s "c" 1' % h),
                ("set_body_content", ("c", BODY.RTF, True), {}, 'call_001_SetBodyContent %s "c" 2 true' % h),
                ("set_body_content", (), {"content": None, "content_type": BODY.PLAIN_TEXT, "compression": False},
                 "call_001_SetBodyContent %s null 0 false" % h),
                ("set_property", (pd, "text"), {}, "call_000_SetProperty %s %s variant{3}" % (h, oid(pd))),
                ("set_property", (None, None), {}, "call_000_SetProperty %s null variant{0}" % h),
                # a single MapiProperty: the container's overload, with the item's handle (the
                # parser of overload 0 first converts it as a descriptor, one assignability question)
                ("set_property", (prop,), {}, ("btp_IsAssignable %s" % oid(prop),
                                               "call_001_SetProperty %s %s" % (h, oid(prop)))),
                ("set_property", (), {"value": None}, "call_001_SetProperty %s null" % h),
                ("get_property", (pd,), {}, "call_000_GetProperty %s %s" % (h, oid(pd))),
                ("set_body_rtf", ("{\\rtf1}", True), {}, 'call_000_SetBodyRtf %s "{\\\\rtf1}" true' % h),
                ("set_message_flags", (FLAGS.READ | FLAGS.UNSENT,), {}, "call_000_SetMessageFlags %s 9" % h),
                ("set_message_flags", (FLAGS(2 ** 40 | 1),), {}, "call_000_SetMessageFlags %s %d" % (h, 2 ** 40 | 1)),
                ("remove_property", (0x0037001F,), {}, "call_000_RemoveProperty %s %d" % (h, 0x0037001F)),
                ("remove_property", (), {"tag": -2 ** 63}, "call_000_RemoveProperty %s %d" % (h, -2 ** 63)),
            ]
            for name, args, kwargs, line in table:
                with self.subTest(cls=cls.__name__, name=name, args=args):
                    self.ref.reset()
                    for l in (line if isinstance(line, tuple) else (line,)):
                        self.neutral(l.split()[0])  # the binding's side alone
                    result = getattr(it, name)(*args, **kwargs)
                    self.assertIs(type(result), mapi.MapiProperty if name == "get_property" else type(None))
                    self.assertCalls(*(line if isinstance(line, tuple) else (line,)))

    def test_body_content_refusals(self):
        it = self.item()
        with self.assertRaises(TypeError) as cm:
            it.set_body_content("c", 1)
        self.assertEqual(self.assertErrorList(cm, 2)[0], "can't build BodyContentType value from 'int'")
        with self.assertRaises(TypeError) as cm:
            it.set_body_content(content="c", content_type=BODY.HTML, compression=1)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build bool from 'int'")
        for args in (("c",), ("c", BODY.HTML, True, 1), (5, BODY.HTML), ("c", mapi.MapiItemType.NONE)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    it.set_body_content(*args)
                self.assertErrorList(cm, 2)
        self.assertNoCalls()

    def test_set_property_refusals_list_both_overloads(self):
        it = self.item()
        for args, first, second in (
                ((5, "v"), "can't build PropertyDescriptor value from 'int'", None),
                ((5,), None, "can't build MapiProperty value from 'int'"),
                (("v",), None, "can't build MapiProperty value from 'str'")):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    it.set_property(*args)
                errors = self.assertErrorList(cm, 2)
                if first is not None:
                    self.assertEqual(errors[0], first)
                if second is not None:
                    self.assertEqual(errors[1], second)
        self.assertNoCalls()

    def test_single_overload_refusals(self):
        it = self.item()
        pd = self.descriptor()
        for name, args, exc, text in (
                ("get_property", ("pd",), TypeError, "can't build PropertyDescriptor value from 'str'"),
                ("set_body_rtf", ("r", 1), TypeError, "can't build bool from 'int'"),
                ("set_message_flags", (9,), TypeError, "can't build MapiMessageFlags value from 'int'"),
                ("set_message_flags", (BODY.HTML,), TypeError, "can't build MapiMessageFlags value from 'BodyContentType'"),
                ("set_message_flags", (None,), TypeError, "can't build MapiMessageFlags value from 'NoneType'"),
                ("remove_property", ("1",), TypeError, "integer argument expected, got 'str'"),
                ("remove_property", (2 ** 63,), OverflowError, None)):
            with self.subTest(name=name, args=args):
                with self.assertRaises(exc) as cm:
                    getattr(it, name)(*args)
                self.assertParserError(cm)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        it = self.item()
        for entry, call in (("call_001_SetBodyContent", lambda: it.set_body_content("c", BODY.HTML, False)),
                            ("call_000_GetProperty", lambda: it.get_property(None)),
                            ("get_Attachments", lambda: it.attachments),
                            ("set_Categories", lambda: setattr(it, "categories", ["a"]))):
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "ArgumentException", "bad " + entry)
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): bad " + entry)


# ---- Properties -------------------------------------------------------------------------------


class PropertyTest(Case):
    @generic_answers_on()
    def test_getters_call_the_base_entries(self):
        for cls in (mapi.MapiMessage, mapi.MapiTask, B):
            it = self.item(cls)
            for prop, managed, kind, _ in PROPERTIES:
                with self.subTest(cls=cls.__name__, prop=prop):
                    self.ref.reset()
                    value = getattr(it, prop)
                    if prop == "message_class" and cls is not B:  # the kind's class
                        self.assertEqual(value, "IPM.Task" if cls is mapi.MapiTask else "IPM.Note")
                    else:
                        self.assertIs(type(value), type(None) if kind == "str" else kind)
                    self.assertCalls("get_%s %s" % (managed, oid(it)))

    def test_text_setters_round_trip(self):
        it = self.item()
        for prop, managed, kind, settable in PROPERTIES:
            if kind != "str" or not settable:
                continue
            with self.subTest(prop=prop):
                self.ref.reset()
                setattr(it, prop, "v")
                self.assertEqual(getattr(it, prop), "v")
                setattr(it, prop, None)
                self.assertCalls('set_%s %s "v"' % (managed, oid(it)), "get_%s %s" % (managed, oid(it)),
                                 "set_%s %s null" % (managed, oid(it)))

    def test_string_arrays(self):
        it = self.item()
        h = oid(it)
        wrapper = it.companies
        self.ref.reset()
        for value, token in ((["a", "b"], "generic{2}"), (("a",), "generic{3}"), ("ab", "generic{3}"),
                             (None, "generic{0}"), (wrapper, "generic{0:%s}" % oid(wrapper))):
            for prop, managed in (("categories", "Categories"), ("companies", "Companies")):
                with self.subTest(prop=prop, value=value):
                    self.ref.reset()
                    setattr(it, prop, value)
                    self.assertCalls("set_%s %s %s" % (managed, h, token))
        for value in (5, 1.5, object()):
            with self.subTest(value=value):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    it.categories = value
                self.assertEqual(str(cm.exception), "can't build Array value from '%s'" % type_name(value))
                self.assertNoCalls()

    @generic_answers_on()
    def test_enumeration_properties(self):
        it = self.item()
        h = oid(it)
        S = pst.MapiSensitivity
        self.assertEqual([(k, int(v)) for k, v in S.__members__.items()],
                         [("NONE", 0), ("PERSONAL", 1), ("PRIVATE", 2), ("COMPANY_CONFIDENTIAL", 3)])
        self.ref.reset()
        self.assertIs(it.sensitivity, S.NONE)
        it.sensitivity = S.COMPANY_CONFIDENTIAL
        self.assertIs(it.sensitivity, S.COMPANY_CONFIDENTIAL)
        self.assertIs(it.body_type, BODY.PLAIN_TEXT)
        self.assertIs(it.supported_type, mapi.MapiItemType.NONE)
        self.assertCalls("get_Sensitivity %s" % h, "set_Sensitivity %s 3" % h, "get_Sensitivity %s" % h,
                         "get_BodyType %s" % h, "get_SupportedType %s" % h)
        for value, name in ((2, "int"), (None, "NoneType"), (mapi.MapiItemType.CONTACT, "MapiItemType"),
                            (True, "bool")):
            with self.subTest(value=value):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    it.sensitivity = value
                self.assertEqual(str(cm.exception), "can't build MapiSensitivity value from '%s'" % name)
                self.assertNoCalls()

    def test_recipients_setter(self):
        it = self.item()
        rc = mapi.MapiRecipientCollection()
        self.ref.reset()
        it.recipients = rc
        it.recipients = None
        self.assertCalls("set_Recipients %s %s" % (oid(it), oid(rc)), "set_Recipients %s null" % oid(it))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            it.recipients = mapi.MapiAttachmentCollection()
        self.assertEqual(str(cm.exception),
                         "can't build MapiRecipientCollection value from 'tarvex.email.mapi.MapiAttachmentCollection'")
        self.assertEqual(self.ref.entries(), ["ctor_000_MapiAttachmentCollection", "btp_IsAssignable"])

    def test_read_only_and_deleting(self):
        it = self.item()
        for prop, _, _, settable in PROPERTIES:
            with self.subTest(prop=prop):
                with self.assertRaises((TypeError, AttributeError)):
                    delattr(it, prop)
                if not settable:
                    with self.assertRaises(AttributeError):
                        setattr(it, prop, None)
        self.assertNoCalls()


# ---- IMapiMessageItem -------------------------------------------------------------------------


class InterfaceTest(Case):
    def plain(self):
        carrier = self.retyped("Tarvex.Email.Mapi.MapiMessage")
        item = I._cast_to(carrier).value
        self.assertIs(type(item), I)
        self.ref.reset()
        return item, carrier

    @generic_answers_on()
    def test_properties_through_the_interface(self):
        item, _ = self.plain()
        h = oid(item)
        item.body = "b"
        item.subject = None
        self.assertEqual(item.body, "b")
        self.assertEqual(item.message_class, "IPM.Note")  # a message's, through the interface too
        self.assertIs(item.supported_type, mapi.MapiItemType.NONE)
        self.assertCalls('set_Body %s "b"' % h, "set_Subject %s null" % h, "get_Body %s" % h,
                         "get_MessageClass %s" % h, "get_SupportedType %s" % h)
        self.ref.reset()
        for prop, value, exc in (("body", 5, TypeError), ("message_class", "x", AttributeError),
                                 ("supported_type", mapi.MapiItemType.TASK, AttributeError)):
            with self.subTest(prop=prop):
                with self.assertRaises(exc):
                    setattr(item, prop, value)
        for prop in ("body", "subject"):
            with self.assertRaises((TypeError, AttributeError)):
                delattr(item, prop)
        self.assertEqual([e for e in self.ref.entries() if e.startswith("set_")], [])
        self.assertFalse(hasattr(item, "set_property"))

    def test_cast_family_takes_records(self):
        item, carrier = self.plain()
        m = mapi.MapiMessage()
        self.ref.reset()
        self.assertIs(type(I._cast_as(m).value), I)
        self.assertIs(I._is_assignable(m), True)
        self.assertIs(I._is_assignable(email.MailMessage()), False)
        self.assertEqual(self.ref.calls()[:2], ["btp_CastAs {0:%s}" % oid(m), "btp_IsAssignable {0:%s}" % oid(m)])
        self.assertEqual(I._cast_to(None).status, 0)
        self.assertIs(type(I._type_of()), pymirel.Type)
        self.assertIs(type(item.get_type()), pymirel.Type)
        self.ref.reset()
        for obj in (5, m, item):
            with self.subTest(obj=type_name(obj)):
                with self.assertRaises(TypeError) as cm:
                    I._reinterpret_obj(obj)
                self.assertEqual(str(cm.exception), "cannot convert from  '%s' to 'tarvex.email.mapi.IMapiMessageItem'"
                                 % type_name(obj))
        self.assertIs(I._is_assignable(5), False)
        self.assertNoCalls()

    def test_base_cast_family(self):
        it = self.item()
        for cast in (B._cast_to, B._cast_as):
            r = cast(it)
            self.assertIs(type(r.value), B)
            self.assertEqual(oid(r.value), oid(it))
        self.assertIs(B._is_assignable(it), True)
        self.assertIs(B._is_assignable(mapi.MapiAttachmentCollection()), False)
        self.assertIs(type(B._type_of()), pymirel.Type)


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import json
import tarvex.email.mapi as mapi
task = carrier("Tarvex.Email.Mapi.MapiTask")
CASES = {
    "base new": lambda: mapi.MapiMessageItemBase(),
    "base type_of": lambda: mapi.MapiMessageItemBase._type_of(),
    "base cast_to": lambda: mapi.MapiMessageItemBase._cast_to(task),
    "task cast_to": lambda: mapi.MapiTask._cast_to(task),
    "follow-up": lambda: mapi.FollowUpManager.clear_flag(task),
    "item cast_to": lambda: mapi.IMapiMessageItem._cast_to(task),
    "item body": lambda: mapi.IMapiMessageItem._cast_to(task).value.body,
    "item reinterpret": lambda: mapi.IMapiMessageItem._reinterpret_obj(5),
    "message body": lambda: mapi.MapiMessage().body,
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


def run_child(missing):
    return carrier_child(CHILD, missing)




class BindingFailureTest(unittest.TestCase):
    def test_own_table_and_the_items_that_fold_it_in(self):
        missing = (ITEM_BASE, "set_Subject")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        for case in ("base new", "base type_of", "base cast_to", "follow-up"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)
        self.assertEqual(r["task cast_to"], [REFERENCED, own[0]])
        self.assertEqual(r["message body"], [REFERENCED, own[0]])
        # the interface's own table is unaffected
        self.assertEqual(r["item cast_to"], ["ok", "CastResult"])
        self.assertEqual(r["item body"], ["ok", "NoneType"])

    def test_referenced_container_table(self):
        missing = (CONTAINER, "btp_IsAssignable")
        r = run_child([missing])
        chained = [REFERENCED, ["TypeError", binding_text(*missing)]]
        for case in ("base new", "base type_of", "base cast_to", "task cast_to", "message body"):
            with self.subTest(case=case):
                self.assertEqual(r[case], chained)
        self.assertEqual(r["item body"], ["ok", "NoneType"])

    def test_interface_table(self):
        missing = (ITEM, "get_Subject")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        for case in ("item cast_to", "item body"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)
        # reinterpretation never asks the table; the items do not fold the interface's status in
        self.assertEqual(r["item reinterpret"][0][1],
                         "cannot convert from  'int' to 'tarvex.email.mapi.IMapiMessageItem'")
        for case in ("base type_of", "task cast_to", "message body"):
            with self.subTest(case=case):
                self.assertEqual(r[case][0], "ok")


# ---- Handles ----------------------------------------------------------------------------------


class LeakTest(Case):
    def test_members_give_every_handle_back(self):
        pd = self.descriptor()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            it = self.item(mapi.MapiTask)
            self.neutral("call_000_GetProperty")
            results = (it.get_property(pd), it.attachments, it.recipients, it.property_stream, it.named_properties,
                       it.sub_storages, it.named_property_mapping, it.companies, it.categories, B._cast_to(it).value,
                       I._cast_to(it).value)
            it.categories = results[7]
            it.recipients = results[2]
            it.set_body_content("c", BODY.HTML, True)
            for bad in (lambda: it.set_body_content("c", 1), lambda: setattr(it, "categories", 5)):
                try:
                    bad()
                except TypeError:
                    pass
            del it, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
