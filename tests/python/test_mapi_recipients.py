"""The recipient classes of tarvex.email.mapi: MapiRecipient (its properties,
the three enumeration-valued getters and the track-status setter) and the own
members of MapiRecipientCollection (its constructor and the two add
overloads), with refusals, casts and binding failures, driven through the
reference managed side. Its call log is the oracle; the collection's list
protocol is tested with the other collection classes (test_collection_classes)."""
import gc
import io
import unittest

import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, oid
from support import REFERENCED, carrier_child, generic_answers_on

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
RECIPIENT = NS + "MapiReci_97F7A1E4"
COLLECTION = NS + "MapiReci_19B3FE0A"
CONTAINER = NS + "MapiProp_0C8489EC"
R, C = mapi.MapiRecipient, mapi.MapiRecipientCollection
T, S, O = mapi.MapiRecipientType, mapi.MapiRecipientTrackStatus, mapi.MapiObjectType
STR = "can't build String from '%s'"
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
# (property, managed name, kind, settable)
PROPERTIES = [
    ("display_name", "DisplayName", "str", True), ("address_type", "AddressType", "str", False),
    ("email_address", "EmailAddress", "str", True),
    ("organization_email_address", "OrganizationEmailAddress", "str", False),
    ("recipient_type", "RecipientType", T, False), ("recipient_class", "RecipientClass", O, False),
    ("property_stream", "PropertyStream", mapi.MapiPropertyStream, False),
    ("sub_storages", "SubStorages", mapi.MapiPropertyCollection, False), ("content", "Content", "str", False),
    ("recipient_track_status", "RecipientTrackStatus", S, True),
    ("named_properties", "NamedProperties", mapi.MapiPropertyCollection, False),
]


class Case(Oracle):
    def recipient(self, **ints):
        """A recipient; with integer properties, one read from a state stream."""
        if not ints:
            return self.retyped("Tarvex.Email.Mapi.MapiRecipient", R)
        lines = ["TarvexRefObject 1", "type Tarvex.Email.Mapi.MapiMessage"]  # the carrier's own kind
        lines += ["i %s %d" % kv for kv in sorted(ints.items())]
        carrier = mapi.MapiMessage.load(io.BytesIO(("\n".join(lines) + "\nend\n").encode()))
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), b"Tarvex.Email.Mapi.MapiRecipient"), 1)
        r = R._cast_to(carrier).value
        self.ref.reset()
        return r

    def collection(self):
        c = C()
        self.ref.reset()
        return c


class ShapeTest(unittest.TestCase):
    def test_tables(self):
        self.assertEqual([k for k in vars(R) if not k.startswith("__") and not k.startswith("_tarvex")
                          and type(vars(R)[k]).__name__ != "getset_descriptor"], CAST_FAMILY)
        self.assertEqual([k for k, v in vars(R).items() if type(v).__name__ == "getset_descriptor"],
                         [p for p, _, _, _ in PROPERTIES])
        self.assertEqual(R.__bases__, (mapi.MapiPropertyContainer,))
        self.assertNotIn("_additional_interfaces", vars(R))
        self.assertEqual([k for k, v in vars(C).items() if type(v).__name__ == "getset_descriptor"], ["length"])

    def test_recipient_has_no_constructor(self):
        for args in ((), ("a@b",)):
            with self.assertRaises(TypeError) as cm:
                R(*args)
            self.assertEqual(str(cm.exception), "type has no available constructor")


class RecipientTest(Case):
    @generic_answers_on()
    def test_getters_call_their_entries(self):
        r = self.recipient()
        for prop, managed, kind, _ in PROPERTIES:
            with self.subTest(prop=prop):
                self.ref.reset()
                self.assertIs(type(getattr(r, prop)), type(None) if kind == "str" else kind)
                self.assertCalls("get_%s %s" % (managed, oid(r)))

    def test_enumeration_values_become_members(self):
        r = self.recipient(RecipientType=-2147483648, RecipientClass=6, RecipientTrackStatus=2)
        self.assertIs(r.recipient_type, T.SUBMITTED)
        self.assertIs(r.recipient_class, O.MAILUSER)
        self.assertIs(r.recipient_track_status, S.ACCEPTED)
        self.assertIs(self.recipient(RecipientType=-1).recipient_type, T.UNKNOWN)
        # an IntEnum value that names no member raises the class's own error
        with self.assertRaises(ValueError):
            self.recipient(RecipientClass=99).recipient_class
        # IntFlag classes decide themselves what a value that is no member gives
        self.assertIs(type(self.recipient(RecipientTrackStatus=64).recipient_track_status), S)

    def test_setters(self):
        r = self.recipient()
        h = oid(r)
        r.display_name = "Ann"
        r.email_address = None
        r.recipient_track_status = S.DECLINED
        self.assertEqual(r.display_name, "Ann")
        self.assertIs(r.recipient_track_status, S.DECLINED)
        self.assertCalls('set_DisplayName %s "Ann"' % h, "set_EmailAddress %s null" % h,
                         "set_RecipientTrackStatus %s 3" % h, "get_DisplayName %s" % h,
                         "get_RecipientTrackStatus %s" % h)

    def test_refused_values_make_no_call(self):
        r = self.recipient()
        for prop, value, exc, text in (
                ("recipient_track_status", 2, TypeError, "can't build MapiRecipientTrackStatus value from 'int'"),
                ("recipient_track_status", None, TypeError,
                 "can't build MapiRecipientTrackStatus value from 'NoneType'"),
                ("recipient_track_status", T.TO, TypeError,
                 "can't build MapiRecipientTrackStatus value from 'MapiRecipientType'"),
                ("recipient_track_status", S(2 ** 40), OverflowError, None),
                ("display_name", 5, TypeError, STR % "int"),
                ("recipient_type", T.TO, AttributeError, None),
                ("address_type", "SMTP", AttributeError, None)):
            with self.subTest(prop=prop, value=value):
                with self.assertRaises(exc) as cm:
                    setattr(r, prop, value)
                if text:
                    self.assertEqual(str(cm.exception), text)
        for prop, _, _, _ in PROPERTIES:
            with self.assertRaises((TypeError, AttributeError)):
                delattr(r, prop)
        self.assertNoCalls()

    def test_cast_family(self):
        r = self.recipient()
        self.assertIs(type(R._cast_as(r).value), R)
        self.assertIs(R._is_assignable(r), True)
        self.assertIs(R._is_assignable(mapi.MapiMessage()), False)
        self.assertIs(type(R._type_of()), pymirel.Type)
        self.assertIs(type(r.get_type()), pymirel.Type)


class CollectionTest(Case):
    def test_constructor(self):
        self.assertIs(type(C()), C)
        self.assertCalls("ctor_000_MapiRecipientCollection")
        self.ref.reset()
        for args, kwargs in (((None,), {}), ((), {"owner": None})):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    C(*args, **kwargs)
                self.assertParserError(cm)
        self.assertNoCalls()

    def test_add_overloads(self):
        c = self.collection()
        h = oid(c)
        for args, kwargs, line in (
                (("a@b", "Ann", T.TO), {}, 'call_000_Add %s "a@b" "Ann" 1' % h),
                (("a@b", "SMTP", "Ann", T.CC), {}, 'call_001_Add %s "a@b" "SMTP" "Ann" 2' % h),
                ((), {"address": "a", "address_type": "EX", "display_name": "A", "recipient_type": T.BCC},
                 'call_001_Add %s "a" "EX" "A" 3' % h),
                ((None, None, T.SUBMITTED), {}, "call_000_Add %s null null -2147483648" % h),
                (("a", None, None, T.UNKNOWN), {}, 'call_001_Add %s "a" null null -1' % h),
                (("a", "A", T.TO | T.P1), {}, 'call_000_Add %s "a" "A" %d' % (h, 1 | 0x10000000))):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIsNone(c.add(*args, **kwargs))
                self.assertCalls(line)

    def test_add_refusals(self):
        c = self.collection()
        with self.assertRaises(TypeError) as cm:
            c.add("a", "Ann", 1)
        self.assertEqual(self.assertErrorList(cm, 2)[0], "can't build MapiRecipientType value from 'int'")
        for args in (("a", "Ann", None), ("a", "Ann"), ("a", 5, "Ann", T.TO), ("a", "b", "c", 1),
                     ("a", "Ann", T(2 ** 32 - 1))):
            with self.subTest(args=args):
                with self.assertRaises((TypeError, OverflowError)) as cm:
                    c.add(*args)
                self.assertErrorList(cm, 2)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        c = self.collection()
        self.ref.raise_next("call_000_Add", "ArgumentException", "bad address")
        with self.assertRaises(RuntimeError) as cm:
            c.add("a", "b", T.TO)
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): bad address")
        self.assertEntries("call_000_Add")


CHILD = r'''
import json
import tarvex.email.mapi as mapi
recipient = carrier("Tarvex.Email.Mapi.MapiRecipient")
CASES = {
    "recipient new": lambda: mapi.MapiRecipient(),
    "recipient type_of": lambda: mapi.MapiRecipient._type_of(),
    "recipient cast_to": lambda: mapi.MapiRecipient._cast_to(recipient),
    "collection": lambda: mapi.MapiRecipientCollection(),
    "collection add": lambda: mapi.MapiRecipientCollection().add("a", "b", mapi.MapiRecipientType.TO),
    "item recipients": lambda: mapi.MapiMessage().recipients,
    "set recipients": lambda: setattr(mapi.MapiMessage(), "recipients", carrier("Tarvex.Email.Mapi.MapiRecipientCollection")),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


def run_child(missing):
    return carrier_child(CHILD, missing)




class BindingFailureTest(unittest.TestCase):
    def test_recipient_tables(self):
        for missing, chained in (((RECIPIENT, "set_RecipientTrackStatus"), False), ((CONTAINER, "btp_TypeOf"), True)):
            with self.subTest(missing=missing):
                r = run_child([missing])
                error = [["TypeError", binding_text(*missing)]]
                if chained:
                    error.insert(0, REFERENCED)
                for case in ("recipient new", "recipient type_of", "recipient cast_to"):
                    with self.subTest(case=case):
                        self.assertEqual(r[case], error)
                self.assertEqual(r["collection add"], ["ok", "NoneType"])

    def test_collection_table(self):
        missing = (COLLECTION, "call_001_Add")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        for case in ("collection", "collection add", "set recipients"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)
        self.assertEqual(r["item recipients"][-1], own[0])
        self.assertEqual(r["recipient cast_to"], ["ok", "CastResult"])


class LeakTest(Case):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            r = self.recipient()
            c = C()
            c.add("a", "b", T.TO)
            c.append(r)
            results = (r.property_stream, r.sub_storages, r.named_properties, c[0], list(c), R._cast_to(r).value,
                       C._cast_as(c).value)
            for bad in (lambda: c.add("a", "b", 1), lambda: C(None)):
                try:
                    bad()
                except TypeError:
                    pass
            del r, c, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
