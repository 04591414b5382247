"""MapiProperty, MapiObjectProperty and MapiNamedProperty of tarvex.email.mapi:
constructor overload trial, typed getters, static creators, properties, the
tag-provider argument, casts and binding failures, driven through the
reference managed side. Its call log is the oracle for which entry ran and
with what."""
import datetime
import decimal
import gc
import unittest
import uuid

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email._glimmex._generic as _generic
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, oid, ticks
from support import generic_answers_on, missing_entries_child
from test_mapi_follow_up import Missing

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
PROPERTY = NS + "MapiProp_D3FB5FFF"
OBJECT_PROPERTY = NS + "MapiObje_3EA289DC"
NAMED_PROPERTY = NS + "MapiName_08A99A63"
P, OP, NP = mapi.MapiProperty, mapi.MapiObjectProperty, mapi.MapiNamedProperty
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
P_METHODS = ["get_string", "create_mapi_property_from_long", "get_long", "get_int32", "get_short", "get_boolean",
             "get_date_time", "get_value", "get_currency", "get_floating_date", "get_guid", "get_double",
             "get_float", "create_mapi_property_from_bytes", "create_mapi_property_from_date_time"]
P_PROPERTIES = ["property_tag_name", "name", "identifier", "tag", "data_type", "data", "mv_entries", "is_signed",
                "is_named", "descriptor"]
G = uuid.UUID("12345678-1234-5678-9abc-def012345678")
D1 = datetime.datetime(2023, 3, 4, 5, 6, 7)
S = mapi.PropertyDataType.STRING

INT = "integer argument expected, got '%s'"
BYTES = "can't build byte[] from '%s'"
GUID = "can't build Guid from '%s'"
STR = "can't build String from '%s'"
PROVIDER = "can't build INamedPropertyTagProvider value from '%s'"


def at_most(n, given):
    return "function takes at most %d argument%s (%d given)" % (n, "" if n == 1 else "s", given)


def dt_ticks(value):
    return ticks(value.date()) + ((value.hour * 60 + value.minute) * 60 + value.second) * 10 ** 7


class Case(Oracle):
    def made(self, cls, *args):
        obj = cls(*args)
        self.ref.reset()
        return obj

    def descriptors(self):
        return (self.made(mapi.PidTagPropertyDescriptor, 5),
                self.made(mapi.PidLidPropertyDescriptor, 6, S, G),
                self.made(mapi.PidNamePropertyDescriptor, "n", S, G))


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_member_tables(self):
        def getsets(cls):
            return [k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"]
        self.assertEqual([k for k in vars(P) if k in P_METHODS + CAST_FAMILY], P_METHODS + CAST_FAMILY)
        self.assertEqual(getsets(P), P_PROPERTIES)
        self.assertEqual([k for k in vars(OP) if k in ["to_mapi_message"] + CAST_FAMILY],
                         ["to_mapi_message"] + CAST_FAMILY)
        self.assertEqual(getsets(OP), ["is_outlook_message", "ole_document_format", "document_name", "properties"])
        self.assertEqual(getsets(NP), ["name_id", "kind", "oom", "guid"])
        self.assertEqual((P.__bases__, OP.__bases__, NP.__bases__), ((object,), (P,), (P,)))
        for cls in (P, OP, NP):
            d = vars(cls)
            self.assertIs(d["_tarvex_clr_host"], None)
            self.assertIs(d["_tarvex_clr_castable_obj"], None)
            self.assertNotIn("_additional_interfaces", d)
            self.assertNotIn("_implicit_interfaces", d)

    def test_object_property_has_no_constructor(self):
        for args in ((), (1,), (1, b"x")):
            with self.assertRaises(TypeError) as cm:
                OP(*args)
            self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- MapiProperty -----------------------------------------------------------------------------


class PropertyConstructorTest(Case):
    @generic_answers_on()
    def test_overload_selection(self):
        tag, lid, name = self.descriptors()
        values = self.made(P, 1).mv_entries
        self.ref.reset()
        table = [
            ((1, b"ab"), {}, ["ctor_000_MapiProperty 1 bytes[2]"]),
            ((1, None), {}, ["ctor_000_MapiProperty 1 null"]),
            ((1, bytearray(3)), {}, ["ctor_000_MapiProperty 1 bytes[3]"]),
            ((1,), {}, ["ctor_001_MapiProperty 1"]),
            ((), {"tag": -5}, ["ctor_001_MapiProperty -5"]),
            ((None, 5), {}, ["ctor_002_MapiProperty null variant{6}"]),
            ((tag, "x"), {}, ["ctor_002_MapiProperty %s variant{3}" % oid(tag)]),
            # the PidTag converter asks whether the PidLid descriptor is assignable, then overload 3 takes it
            ((lid, 1.5), {}, ["btp_IsAssignable %s" % oid(lid), "ctor_003_MapiProperty %s variant{7}" % oid(lid)]),
            ((1, "text"), {}, ["ctor_004_MapiProperty 1 generic{3}"]),
            ((1, [1, "a"]), {}, ["ctor_004_MapiProperty 1 generic{2}"]),
            ((1, (1, 2)), {}, ["ctor_004_MapiProperty 1 generic{3}"]),
            ((1, values), {}, ["ctor_004_MapiProperty 1 generic{0:%s}" % oid(values)]),
            ((), {"tag": 1, "signed_param": 2, "data": b""}, ["ctor_005_MapiProperty 1 2 bytes[0]"]),
            ((1, 2, None), {}, ["ctor_005_MapiProperty 1 2 null"]),
            ((), {"name": "n", "tag": 1, "signed_param": 2, "data": b"z"}, ['ctor_006_MapiProperty "n" 1 2 bytes[1]']),
            ((None, 1, 2, None), {}, ["ctor_006_MapiProperty null 1 2 null"]),
        ]
        for args, kwargs, lines in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(P(*args, **kwargs)), P)
                self.assertCalls(*lines)

    def test_no_overload_parses(self):
        table = [
            ((), {}, [Missing("tag", 1), Missing("tag", 1), Missing("pd", 1), Missing("pd", 1), Missing("tag", 1),
                      Missing("tag", 1), Missing("name", 1)]),
            (("x",), {}, None),
            ((1, 2, 3, 4, 5), {}, [at_most(2, 5), at_most(1, 5), at_most(2, 5), at_most(2, 5), at_most(2, 5),
                                   at_most(3, 5), at_most(4, 5)]),
            ((1, 5), {}, [BYTES % "int", at_most(1, 2), "can't build PidTagPropertyDescriptor value from 'int'",
                          "can't build PidLidPropertyDescriptor value from 'int'", "can't build IList value from 'int'",
                          Missing("data", 3), STR % "int"]),
            ((), {"tag": 1, "signed_param": 2}, None),
        ]
        for args, kwargs, expected in table:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    P(*args, **kwargs)
                errors = self.assertErrorList(cm, 7)
                if expected is not None:
                    self.assertEqual(errors, expected)
        self.assertNoCalls()

    def test_a_second_init_gives_the_first_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        p = P(1)
        P.__init__(p, 2)
        self.assertEntries("ctor_001_MapiProperty", "ctor_001_MapiProperty")
        del p
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class PropertyMemberTest(Case):
    def test_methods_call_their_entries(self):
        p = self.made(P, 1)
        h = oid(p)
        # (method, args, kwargs, call-log line, result type)
        table = [
            ("get_string", (), {}, "call_000_GetString %s" % h, str),
            ("get_string", (1252,), {}, "call_001_GetString %s 1252" % h, str),
            ("get_string", (), {"codepage": -1}, "call_001_GetString %s -1" % h, str),
            ("create_mapi_property_from_long", (1, 2), {}, "call_000_CreateMapiPropertyFromLong 1 2", P),
            ("create_mapi_property_from_long", (1, 2, 3), {}, "call_001_CreateMapiPropertyFromLong 1 2 3", P),
            ("get_long", (), {}, "call_000_GetLong %s" % h, int),
            ("get_int32", (), {}, "call_000_GetInt32 %s" % h, int),
            ("get_short", (), {}, "call_000_GetShort %s" % h, int),
            ("get_boolean", (), {}, "call_000_GetBoolean %s" % h, bool),
            ("get_date_time", (), {}, "call_000_GetDateTime %s" % h, datetime.datetime),
            ("get_value", (), {}, "call_000_GetValue %s" % h, str),
            ("get_currency", (), {}, "call_000_GetCurrency %s" % h, decimal.Decimal),
            ("get_floating_date", (), {}, "call_000_GetFloatingDate %s" % h, datetime.datetime),
            ("get_guid", (), {}, "call_000_GetGuid %s" % h, uuid.UUID),
            ("get_double", (), {}, "call_000_GetDouble %s" % h, float),
            ("get_float", (), {}, "call_000_GetFloat %s" % h, float),
            ("create_mapi_property_from_bytes", (1, b"abc"), {}, "call_000_CreateMapiPropertyFromBytes 1 bytes[3]", P),
            ("create_mapi_property_from_bytes", (1, None), {}, "call_000_CreateMapiPropertyFromBytes 1 null", P),
            ("create_mapi_property_from_date_time", (1, D1), {},
             "call_000_CreateMapiPropertyFromDateTime 1 dt:%d" % dt_ticks(D1), P),
        ]
        self.assertEqual({t[0] for t in table}, set(P_METHODS))
        for name, args, kwargs, line, result in table:
            with self.subTest(line=line):
                self.ref.reset()
                self.neutral(line.split()[0])  # the binding's side alone: tag 1 holds no value of these types
                got = getattr(p, name)(*args, **kwargs)
                self.assertIs(type(got), result)
                self.assertCalls(line)
        # the static creators are called through the class too
        self.ref.reset()
        self.neutral("call_001_CreateMapiPropertyFromLong")
        self.assertIs(type(P.create_mapi_property_from_long(tag=0x00010003, data=2, delimiter=3)), P)
        self.assertCalls("call_001_CreateMapiPropertyFromLong %d 2 3" % 0x00010003)

    def test_scalar_results(self):
        p = self.made(P, 1)
        table = [
            ("get_long", ("int", 2 ** 63 - 1, None), 2 ** 63 - 1),
            ("get_long", ("int", -2 ** 63, None), -2 ** 63),
            ("get_int32", ("int", -2 ** 31, None), -2 ** 31),
            ("get_short", ("int", 65535, None), -1),  # sign-extended, not 65535
            ("get_short", ("int", 0x18000, None), -32768),
            ("get_boolean", ("int", 1, None), True),
            ("get_double", ("int", 0, "0.1"), 0.1),
            ("get_float", ("int", 0, "0.1"), 0.10000000149011612),  # the single widened exactly
            ("get_date_time", ("int", dt_ticks(D1), None), D1),
            ("get_floating_date", ("int", 0, None), datetime.datetime.min),
            ("get_string", ("string", 0, "text"), "text"),
            ("get_value", ("string", 0, None), None),
        ]
        for name, (what, value, text), expected in table:
            with self.subTest(name=name, value=value):
                entry = "call_000_Get" + "".join(w.title() for w in name.split("_")[1:])
                self.ref.script(entry, what, value, text)
                got = getattr(p, name)()
                self.assertEqual((type(got), got), (type(expected), expected))
        self.neutral("call_000_GetCurrency", "call_000_GetGuid")
        self.assertEqual(p.get_currency(), decimal.Decimal(0))
        self.assertEqual(p.get_guid(), uuid.UUID(int=0))

    def test_refusals(self):
        p = self.made(P, 1)
        table = [
            (p.get_string, ("x",), [at_most(0, 1), INT % "str"]),
            (p.get_string, (1, 2), [at_most(0, 2), at_most(1, 2)]),
            (P.create_mapi_property_from_long, ("x",), [INT % "str", INT % "str"]),
            (P.create_mapi_property_from_long, (1,), [Missing("data", 2), Missing("data", 2)]),
        ]
        for fn, args, expected in table:
            with self.subTest(fn=fn.__name__, args=args):
                with self.assertRaises(TypeError) as cm:
                    fn(*args)
                self.assertEqual(self.assertErrorList(cm, 2), expected)
        for fn, args, text in ((p.get_long, (1,), None), (P.create_mapi_property_from_bytes, (1, "x"), BYTES % "str"),
                               (P.create_mapi_property_from_date_time, (1, 5), "can't build DateTime from 'int'"),
                               (P.create_mapi_property_from_bytes, (1,), None)):
            with self.subTest(fn=fn.__name__, args=args):
                with self.assertRaises(TypeError) as cm:
                    fn(*args)
                self.assertParserError(cm)
                if text:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    @generic_answers_on()
    def test_properties(self):
        p = self.made(P, 1)
        h = oid(p)
        got = {name: getattr(p, name) for name in P_PROPERTIES}
        # (the list result may also ask for its dynamic type and rebox it)
        self.assertEqual([e for e in self.ref.entries() if e.startswith("get_")],
                         ["get_" + m for m in ("PropertyTagName", "Name", "Identifier", "Tag", "DataType", "Data",
                                               "MVEntries", "IsSigned", "IsNamed", "Descriptor")])
        self.assertEqual({k: v for k, v in got.items() if k not in ("mv_entries", "descriptor")},
                         {"property_tag_name": None, "name": None, "identifier": 0, "tag": 1, "data_type": 1,
                          "data": None, "is_signed": False, "is_named": False})
        self.assertIs(type(got["data_type"]), int)  # a plain int, not a PropertyDataType member
        self.assertIs(type(got["mv_entries"]), _generic._IListWrapper_F372CE9B)
        self.assertIs(type(got["descriptor"]), mapi.PropertyDescriptor)
        self.ref.reset()
        p.is_signed = True
        self.assertIs(p.is_signed, True)
        p.is_signed = False
        self.assertIs(p.is_signed, False)
        self.assertCalls("set_IsSigned %s true" % h, "get_IsSigned %s" % h, "set_IsSigned %s false" % h,
                         "get_IsSigned %s" % h)
        self.ref.reset()
        for value in (1, 0, None, "True"):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    p.is_signed = value
                self.assertEqual(str(cm.exception), "can't build bool from '%s'" % type(value).__name__)
        with self.assertRaises(TypeError):
            del p.is_signed
        for name in P_PROPERTIES:
            if name != "is_signed":
                self.assertRaises(AttributeError, setattr, p, name, None)
        self.assertNoCalls()

    def test_descriptor_is_wrapped_as_declared(self):
        p = self.made(P, 1)
        with self.assertRaises(RuntimeError) as cm:  # no model wrote it: no descriptor is made up
            p.descriptor
        self.assertIn("does not model MapiProperty.Descriptor.", str(cm.exception))
        self.neutral("get_Descriptor", "get_Descriptor")  # the generic answer, stored by nothing
        d = p.descriptor
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(d), b"Tarvex.Email.Mapi.PidTagPropertyDescriptor"),
                         1)
        again = d  # the same managed object, now a PidTag descriptor, still wrapped as declared
        self.assertIs(type(again), mapi.PropertyDescriptor)
        cast = mapi.PidTagPropertyDescriptor._cast_to(again)
        self.assertEqual(cast.status, 1)
        self.assertIs(type(cast.value), mapi.PidTagPropertyDescriptor)

    def test_managed_errors_pass_through(self):
        p = self.made(P, 1)
        for fn, args, entry in ((p.get_long, (), "call_000_GetLong"), (p.get_string, (5,), "call_001_GetString"),
                                (P.create_mapi_property_from_long, (1, 2), "call_000_CreateMapiPropertyFromLong"),
                                (lambda: p.tag, (), "get_Tag"), (lambda: P(1), (), "ctor_001_MapiProperty")):
            with self.subTest(entry=entry):
                self.ref.reset()
                self.ref.raise_next(entry, "InvalidCastException", "wrong kind")
                with self.assertRaises(RuntimeError) as cm:
                    fn(*args)
                self.assertEqual(str(cm.exception), "Proxy error(InvalidCastException): wrong kind")
                self.assertEntries(entry)


# ---- MapiObjectProperty -------------------------------------------------------------------------


class ObjectPropertyTest(Case):
    @generic_answers_on()
    def test_members(self):
        o = self.retyped("Tarvex.Email.Mapi.MapiObjectProperty", OP)
        h = oid(o)
        self.assertIsNone(o.to_mapi_message())  # it embeds no message
        self.ref.reset()
        self.neutral("call_000_ToMapiMessage")
        self.assertIs(type(o.to_mapi_message()), mapi.MapiMessage)
        self.assertIs(o.is_outlook_message, False)
        self.assertIs(type(o.ole_document_format), mapi.OleDocumentFormat)
        self.assertIsNone(o.document_name)
        self.assertIs(type(o.properties), mapi.MapiPropertyCollection)
        self.ref.script("call_000_GetLong", "int", 12)
        self.assertEqual(o.get_long(), 12)  # inherited: MapiProperty's entry
        self.assertCalls("call_000_ToMapiMessage %s" % h, "get_IsOutlookMessage %s" % h,
                         "get_OleDocumentFormat %s" % h, "get_DocumentName %s" % h, "get_Properties %s" % h,
                         "call_000_GetLong %s" % h)
        with self.assertRaises(TypeError):
            o.to_mapi_message(1)

    def test_casts(self):
        carrier = self.retyped("Tarvex.Email.Mapi.MapiObjectProperty")
        for cls in (P, OP):
            with self.subTest(cls=cls.__name__):
                r = cls._cast_to(carrier)
                self.assertEqual(r.status, 1)
                self.assertIs(type(r.value), cls)
        self.assertEqual(NP._cast_to(carrier).status, 0)
        self.assertIs(OP._is_assignable(carrier), True)
        self.assertIs(NP._is_assignable(carrier), False)


# ---- MapiNamedProperty --------------------------------------------------------------------------


class NamedPropertyTest(Case):
    @generic_answers_on()
    def test_overload_selection(self):
        _, lid, name = self.descriptors()
        coll = self.made(mapi.MapiPropertyCollection)
        provider = mapi.INamedPropertyTagProvider._cast_to(coll).value
        self.ref.reset()
        g = str(G)
        table = [
            ((), {}, ["ctor_000_MapiNamedProperty"]),
            ((1, None, G, b"v"), {}, ["ctor_001_MapiNamedProperty 1 null %s bytes[1]" % g]),
            ((1, "n", G, None), {}, ['ctor_001_MapiNamedProperty 1 "n" %s null' % g]),
            ((1, 2, G, b""), {}, ["ctor_002_MapiNamedProperty 1 2 %s bytes[0]" % g]),
            ((), {"property_tag": 1, "name_identifier": -2, "property_guid": G, "property_value": None},
             ["ctor_002_MapiNamedProperty 1 -2 %s null" % g]),
            # a collection is a tag provider through its interface set: no managed call
            ((coll, lid, 5), {}, ["ctor_003_MapiNamedProperty {0:%s} %s variant{6}" % (oid(coll), oid(lid))]),
            ((provider, None, None), {}, ["ctor_003_MapiNamedProperty {0:%s} null variant{0}" % oid(provider)]),
            ((None, None, "x"), {}, ["ctor_003_MapiNamedProperty {0:null} null variant{3}"]),
            ((coll, name, 5), {}, ["btp_IsAssignable %s" % oid(name),
                                   "ctor_004_MapiNamedProperty {0:%s} %s variant{6}" % (oid(coll), oid(name))]),
        ]
        for args, kwargs, lines in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(NP(*args, **kwargs)), NP)
                self.assertCalls(*lines)

    def test_no_overload_parses(self):
        table = [
            ((5,), [at_most(0, 1), Missing("name_identifier", 2), Missing("name_identifier", 2),
                    PROVIDER % "int", PROVIDER % "int"]),
            ((1, 2, "u", b""), [at_most(0, 4), STR % "int", GUID % "str", at_most(3, 4), at_most(3, 4)]),
            ((5, None, None), [at_most(0, 3), GUID % "NoneType", INT % "NoneType", PROVIDER % "int",
                               PROVIDER % "int"]),
            ((1, None, G, "s"), [at_most(0, 4), BYTES % "str", INT % "NoneType", at_most(3, 4), at_most(3, 4)]),
        ]
        for args, expected in table:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    NP(*args)
                self.assertEqual(self.assertErrorList(cm, 5), expected)
        self.assertNoCalls()

    @generic_answers_on()
    def test_tag_provider_converter(self):
        _, lid, _ = self.descriptors()
        other = self.retyped("Tarvex.Email.Mapi.MapiPropertyCollection")  # a MailMessage wrapper
        self.ref.script("btp_IsAssignable", "assignable", 1)
        NP(other, lid, None)
        self.assertCalls("btp_IsAssignable {0:%s}" % oid(other),
                         "ctor_003_MapiNamedProperty {0:%s} %s variant{0}" % (oid(other), oid(lid)))
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 0)
        self.ref.script("btp_IsAssignable", "assignable", 0)
        with self.assertRaises(TypeError) as cm:
            NP(other, lid, None)
        errors = self.assertErrorList(cm, 5)
        self.assertEqual(errors[3:], [PROVIDER % "tarvex.email.MailMessage"] * 2)
        self.assertNotIn("ctor_003_MapiNamedProperty", self.ref.entries())

    @generic_answers_on()
    def test_properties(self):
        n = self.made(NP)
        h = oid(n)
        self.assertEqual((n.name_id, n.kind, n.oom, n.guid), (None, 0, None, uuid.UUID(int=0)))
        self.assertEqual(n.tag, 0)  # inherited from MapiProperty
        self.assertCalls("get_NameId %s" % h, "get_Kind %s" % h, "get_Oom %s" % h, "get_Guid %s" % h,
                         "get_Tag %s" % h)
        for name in ("name_id", "kind", "oom", "guid"):
            self.assertRaises(AttributeError, setattr, n, name, 1)

    def test_casts_give_the_named_class(self):
        carrier = self.retyped("Tarvex.Email.Mapi.MapiNamedProperty")
        for cast in (NP._cast_to, NP._cast_as):
            r = cast(carrier)
            self.assertEqual(r.status, 1)
            self.assertIs(type(r.value), NP)
        self.assertIs(P._is_assignable(carrier), True)
        self.assertIs(type(NP._type_of()), pymirel.Type)
        self.assertEqual(OP._cast_to(carrier).status, 0)


# ---- Failed bindings ----------------------------------------------------------------------------


CHILD = r'''
import json
import tarvex.email.mapi as m
CASES = {
    "property": lambda: m.MapiProperty(1),
    "create": lambda: m.MapiProperty.create_mapi_property_from_long(0x00010003, 2),
    "create bad args": lambda: m.MapiProperty.create_mapi_property_from_bytes(),
    "property type_of": lambda: m.MapiProperty._type_of(),
    "named": lambda: m.MapiNamedProperty(),
    "named type_of": lambda: m.MapiNamedProperty._type_of(),
    "object type_of": lambda: m.MapiObjectProperty._type_of(),
    "object cast": lambda: m.MapiObjectProperty._cast_to(None),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''

REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


class BindingFailureTest(unittest.TestCase):
    def test_failed_property_table(self):
        missing = (PROPERTY, "get_MVEntries")
        r = missing_entries_child(CHILD, [missing])
        own = ["TypeError", binding_text(*missing)]
        for case in ("property", "create", "create bad args", "property type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [own])  # the static members test the status before parsing
        for case in ("named", "named type_of", "object type_of", "object cast"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [REFERENCED, own])

    def test_failed_own_tables(self):
        r = missing_entries_child(CHILD, [(NAMED_PROPERTY, "get_Oom"), (OBJECT_PROPERTY, "btp_TypeOf")])
        self.assertEqual(r["named"], [["TypeError", binding_text(NAMED_PROPERTY, "get_Oom")]])
        self.assertEqual(r["object type_of"], [["TypeError", binding_text(OBJECT_PROPERTY, "btp_TypeOf")]])
        self.assertEqual(r["property"], ["ok", "MapiProperty"])
        self.assertEqual(r["create"], ["ok", "MapiProperty"])


# ---- Handles ----------------------------------------------------------------------------------------


class LeakTest(Case):
    @generic_answers_on()
    def test_members_give_every_handle_back(self):
        tag, lid, name = self.descriptors()
        coll = self.made(mapi.MapiPropertyCollection)
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(25):
            p = P(1, [1, 2])
            n = NP(coll, lid, p)
            results = (P(tag, b"x"), P.create_mapi_property_from_long(0x00010003, 2), p.mv_entries, p.descriptor,
                       P.create_mapi_property_from_date_time(0x00390040, D1).get_date_time(), n.guid, NP._cast_to(n).value, P(1, p.mv_entries), email.MailMessage())
            for bad in ((), (1, 5)):
                try:
                    P(*bad)
                except TypeError:
                    pass
            try:
                NP(5)
            except TypeError:
                pass
            del p, n, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
