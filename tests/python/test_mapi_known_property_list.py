"""KnownPropertyList of tarvex.email.mapi: its 1,986 descriptor attributes, the
lookups, the casts, its list protocol and its readiness, driven through the
reference managed side (which makes each attribute's descriptor with the name
its row gives). The call log is the oracle for which entry ran and with what."""
import ctypes
import gc
import hashlib
import os
import unittest
import uuid

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, oid
from support import missing_entries_child


K = mapi.KnownPropertyList
PD, TAG, LID, NAME = (mapi.PropertyDescriptor, mapi.PidTagPropertyDescriptor, mapi.PidLidPropertyDescriptor,
                      mapi.PidNamePropertyDescriptor)
S = mapi.PropertyDataType.STRING  # 31
G1 = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
FULL = "tarvex.email.mapi.KnownPropertyList"
INTEROP = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_KnownPro_F719EBD1"
GENERIC = "Tarvex.Glimmex.Generic."
ARRAY_PD = email._glimmex._generic._ArrayWrapper_CD2ADAF8
ARRAY_TAG = email._glimmex._generic._ArrayWrapper_C2048F13
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api", "mapi", "known_properties.data")
TYPES = {"KnownPropertyList": K, "PidLidPropertyDescriptor": LID, "PidTagPropertyDescriptor": TAG,
         "PidNamePropertyDescriptor": NAME}
INT = "integer argument expected, got '%s'"
DT = "can't build PropertyDataType value from '%s'"
STR = "can't build String from '%s'"
GUID = "can't build Guid from '%s'"
REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


def rows():
    """(managed name, declared class) of every attribute in installation order."""
    out, block = [], None
    with open(DATA) as f:
        for line in f:
            words = [w for w in line.split("#", 1)[0].split() if "=" not in w]
            if not words or words[0] == "count":
                continue
            if words[0] == "block":
                block = words[3] if len(words) > 3 else None
                continue
            out.append((words[0], TYPES[words[1] if len(words) > 1 else block]))
    return out


ROWS = rows()


def statics():
    return [k for k, v in vars(K).items() if type(v) is email._FieldDescrType]


class ShapeTest(unittest.TestCase):
    def test_method_table_and_markers(self):
        methods = [k for k, v in vars(K).items() if type(v).__name__ in ("method_descriptor", "staticmethod")]
        self.assertEqual(methods, ["extend", "insert", "pop", "index", "count", "sort", "reverse", "copy", "append",
                                   "remove", "clear", "contains", "find", "get_values", "index_of",
                                   "find_or_get_current", "get_type", "_type_of", "_cast_to", "_cast_from",
                                   "_reinterpret_obj", "_cast_as", "_is_assignable"])
        self.assertEqual([k for k, v in vars(K).items() if type(v).__name__ == "getset_descriptor"
                          and not k.startswith("__")], ["length"])
        wrapper = email._glimmex._interop._IterableWrapper
        self.assertEqual(vars(K)["_additional_interfaces"], {wrapper})
        self.assertEqual(vars(K)["_implicit_interfaces"], {wrapper})
        self.assertIsNone(vars(K)["_tarvex_clr_host"])
        self.assertIsNone(vars(K)["_tarvex_clr_castable_obj"])
        self.assertEqual(K.__bases__, (object,))
        with self.assertRaises(TypeError):
            type("Sub", (K,), {})

    def test_counts_and_order(self):
        names = statics()
        self.assertEqual(len(ROWS), 1986)
        self.assertEqual(len(names), 1986)
        self.assertEqual(list(vars(K))[-1986:], names)
        self.assertEqual((names[0], names[-2], names[-1]), ("values", "XPOS", "YPOS"))
        blocks = [(1, 2, K), (2, 3, LID), (3, 6, TAG), (6, 14, NAME), (14, 379, LID), (379, 509, NAME),
                  (509, 1987, TAG)]
        for first, end, cls in blocks:
            with self.subTest(first=first, cls=cls.__name__):
                self.assertEqual({c for _, c in ROWS[first - 1:end - 1]}, {cls})
        totals = {cls: sum(c is cls for _, c in ROWS) for cls in (K, LID, NAME, TAG)}
        self.assertEqual(totals, {K: 1, LID: 366, NAME: 138, TAG: 1481})
        edges = {2: "MILEAGE", 3: "OBJECT_URI", 5: "G_DATA_PHOTO_VERSION", 6: "ATTACHMENT_ORIGINAL_URL",
                 13: "ATTACHMENT_IS_FOLDER", 14: "ADDRESS_BOOK_PROVIDER_ARRAY_TYPE", 378: "YOMI_LAST_NAME",
                 379: "ACCEPT_LANGUAGE", 508: "X_VOICE_MESSAGE_SENDER_NAME", 509: "ACCESS"}
        for position, name in edges.items():
            self.assertEqual(names[position - 1], name)

    def test_naming_rule(self):
        table = [("Email1DisplayName", "EMAIL_1_DISPLAY_NAME"), ("Fax3OriginalEntryId", "FAX_3_ORIGINAL_ENTRY_ID"),
                 ("ContactUserField1", "CONTACT_USER_FIELD1"),
                 ("ContactLinkSMTPAddressCache", "CONTACT_LINK_SMTP_ADDRESS_CACHE"),
                 ("OMSAccountGuid", "OMS_ACCOUNT_GUID"), ("GDataContactVersion", "G_DATA_CONTACT_VERSION"),
                 ("FExceptionalAttendees", "F_EXCEPTIONAL_ATTENDEES"), ("TaskFFixOffline", "TASK_F_FIX_OFFLINE"),
                 ("InboundICalStream", "INBOUND_I_CAL_STREAM"),
                 ("ICalendarDayOfWeekMask", "I_CALENDAR_DAY_OF_WEEK_MASK"), ("XCallId", "X_CALL_ID"),
                 ("CalendarBusystatus", "CALENDAR_BUSYSTATUS"), ("HttpmailHtmlDescription", "HTTPMAIL_HTML_DESCRIPTION"),
                 ("XSharingExendedCaps", "X_SHARING_EXENDED_CAPS"), ("ObjectUri", "OBJECT_URI"),
                 ("EmsAbGroupByAttr1", "EMS_AB_GROUP_BY_ATTR1"), ("EmsAbLanguageIso639", "EMS_AB_LANGUAGE_ISO639"),
                 ("EmsAbCertificateChainV3", "EMS_AB_CERTIFICATE_CHAIN_V3"),
                 ("EmsAbX25CallUserDataIncoming", "EMS_AB_X25_CALL_USER_DATA_INCOMING"),
                 ("X400ContentType", "X400_CONTENT_TYPE"), ("Values", "values")]
        names = statics()
        managed = [m for m, _ in ROWS]
        for entry, attr in table:
            with self.subTest(entry=entry):
                self.assertEqual(names[managed.index(entry)], attr)
        for misread in ("CONTACT_USER_FIELD_1", "CALENDAR_BUSY_STATUS", "VALUES", "EMAIL1_DISPLAY_NAME"):
            self.assertNotIn(misread, vars(K))
            with self.assertRaises(AttributeError):
                getattr(K, misread)
        self.assertEqual(len(set(names)), 1986)
        self.assertEqual(len(set(m.lower() for m in managed)), 1986)

    def test_no_constructor(self):
        with self.assertRaises(TypeError) as cm:
            K()
        self.assertEqual(str(cm.exception), "type has no available constructor")


class AttributeTest(Oracle):
    def test_every_attribute_reads_its_entry_as_its_declared_type(self):
        names = statics()
        for (managed, cls), name in zip(ROWS, names):
            obj = getattr(K, name)
            self.assertIs(type(obj), cls, name)
            if cls is not K:
                self.assertEqual((obj.name, obj.canonical_name), (managed, cls.__name__[:-18] + managed))
        self.assertEqual([e for e in self.ref.entries() if e.startswith("getsa_")], ["getsa_" + m for m, _ in ROWS])

    def test_entries_against_written_digests(self):
        # independent of the data file: the managed names that reading the attributes in dictionary order
        # calls, per part of the table: their count, first and last name and a digest of the names in order
        # (sha256 of the names joined by newlines, 16 digits)
        parts = [(508, "Values", "XVoiceMessageSenderName", "5dac238a441998a7"),
                 (1478, "Access", "Ypos", "a4ab05ced0b9438a")]
        self.ref.reset()
        for name in statics():
            getattr(K, name)
        called = [e[len("getsa_"):] for e in self.ref.entries() if e.startswith("getsa_")]
        self.assertEqual(len(called), sum(p[0] for p in parts))
        start = 0
        for count, first, last, digest in parts:
            part = called[start:start + count]
            start += count
            with self.subTest(first=first):
                self.assertEqual((part[0], part[-1]), (first, last))
                self.assertEqual(hashlib.sha256("\n".join(part).encode()).hexdigest()[:16], digest)

    def test_reads_are_never_cached(self):
        first, second = K.MILEAGE, K.MILEAGE
        self.assertIs(type(first), LID)
        self.assertNotEqual(handle_of(first), handle_of(second))
        lst = K.values
        self.assertIs(type(lst), K)
        self.assertIs(type(lst.MILEAGE), LID)
        self.assertEntries("getsa_Mileage", "getsa_Mileage", "getsa_Values", "getsa_Mileage")
        self.assertIs(type(vars(K)["MILEAGE"]), email._FieldDescrType)

    def test_null_and_raised_results(self):
        for name, entry in (("values", "getsa_Values"), ("MILEAGE", "getsa_Mileage"), ("YPOS", "getsa_Ypos")):
            self.ref.script(entry, "null")
            self.assertIsNone(getattr(K, name))
        self.ref.raise_next("getsa_Access", "System.InvalidOperationException", "no access")
        with self.assertRaises(RuntimeError) as cm:
            K.ACCESS
        self.assertTrue(str(cm.exception).startswith("Proxy error("))
        self.assertIn("no access", str(cm.exception))

    def test_descriptor_protocol(self):
        d = vars(K)["MILEAGE"]
        self.assertEqual(repr(d), "<attribute 'MILEAGE' of '%s' objects>" % FULL)
        self.assertIsNone(d.__doc__)
        self.assertIs(type(d.__get__(None, int)), LID)
        with self.assertRaises(TypeError) as cm:
            d.__get__(None, 5)
        self.assertEqual(str(cm.exception), "descriptor 'MILEAGE' needs a type, not 'int', as arg 2")
        for change in (lambda: setattr(K, "MILEAGE", 1), lambda: delattr(K, "MILEAGE")):
            with self.assertRaises(TypeError):
                change()
        lst = K.values
        with self.assertRaises(AttributeError):
            lst.MILEAGE = 1
        self.assertIs(vars(K)["MILEAGE"], d)


class LookupTest(Oracle):
    def setUp(self):
        super().setUp()
        self.lst = K.values
        self.h = oid(self.lst)
        self.ref.reset()

    def test_find_dispatch(self):
        h = self.h
        table = [
            (("Subject",), {}, "call_000_Find %s generic{3}" % h, ARRAY_PD),
            ((None,), {}, "call_000_Find %s generic{0}" % h, ARRAY_PD),
            (([],), {}, "call_000_Find %s generic{2}" % h, ARRAY_PD),
            ((), {"property_sets": (G1,)}, "call_000_Find %s generic{3}" % h, ARRAY_PD),
            ((), {"name": "Subject"}, "call_001_Find %s \"Subject\"" % h, PD),
            ((), {"name": None}, "call_001_Find %s null" % h, PD),
            ((5, S), {}, "call_002_Find %s 5 31" % h, TAG),
            ((5,), {}, "call_003_Find %s 5" % h, ARRAY_TAG),
            ((-2 ** 31,), {}, "call_003_Find %s -2147483648" % h, ARRAY_TAG),
            ((), {"id": 5}, "call_003_Find %s 5" % h, ARRAY_TAG),
            ((2 ** 31,), {}, "call_004_Find %s 2147483648" % h, TAG),
            ((-2 ** 63,), {}, "call_004_Find %s %d" % (h, -2 ** 63), TAG),
            ((), {"tag": 5}, "call_004_Find %s 5" % h, TAG),
            (("n", S, G1), {}, "call_005_Find %s \"n\" 31 %s" % (h, G1), NAME),
            (("n", G1), {}, "call_006_Find %s \"n\" %s" % (h, G1), NAME),
            ((5, S, G1), {}, "call_007_Find %s 5 31 %s" % (h, G1), LID),
            ((5, G1), {}, "call_008_Find %s 5 %s" % (h, G1), LID),
            ((), {"lid": 2 ** 40, "property_set": mapi.KnownPropertySets.COMMON}, None, LID),
        ]
        for args, kwargs, call, cls in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(call.split(" ")[0] if call else "call_008_Find")  # not modelled: the binding's road alone
                r = self.lst.find(*args, **kwargs)
                self.assertIs(type(r), cls)
                if call is None:
                    self.assertEqual([e for e in self.ref.entries() if e.startswith("call_")], ["call_008_Find"])
                else:
                    self.assertEqual([c for c in self.ref.calls() if c.startswith("call_")], [call])

    def test_find_refusals(self):
        with self.assertRaises(TypeError) as cm:
            self.lst.find()
        errors = self.assertErrorList(cm, 9)
        self.assertIn("property_sets", errors[0])
        self.assertIn("lid", errors[8])
        for args, kwargs in (((5, 3), {}), ((), {"id": 5, "type": 3}), ((True,), {}), ((2 ** 63,), {}),
                             ((5, S, "x"), {}), ((), {"name": 5})):
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    self.lst.find(*args, **kwargs)
                self.assertErrorList(cm, 9)
        with self.assertRaises(TypeError) as cm:
            self.lst.find(5, 3)
        errors = self.assertErrorList(cm, 9)
        self.assertEqual(errors[2], DT % "int")
        self.assertEqual(errors[5], STR % "int")
        self.assertEqual(errors[8], GUID % "int")
        self.assertNoCalls()

    def test_find_outcome_of_the_overload_that_parsed_is_final(self):
        self.ref.raise_next("call_003_Find", "System.ArgumentException", "bad id")
        with self.assertRaises(RuntimeError) as cm:
            self.lst.find(5)
        self.assertIn("bad id", str(cm.exception))
        self.assertEqual([e for e in self.ref.entries() if e.startswith("call_")], ["call_003_Find"])
        self.ref.script("call_004_Find", "null")
        self.assertIsNone(self.lst.find(tag=5))
        # the lookup by name always wraps as PropertyDescriptor, whatever the managed class
        self.ref.script("call_001_Find", "type", text="Tarvex.Email.Mapi.PidTagPropertyDescriptor")
        self.assertIs(type(self.lst.find(name="Subject")), PD)

    def test_get_values(self):
        for owner in (K, self.lst):
            self.ref.reset()
            self.neutral("call_000_GetValues")  # not modelled: the binding's road alone
            self.assertIs(type(owner.get_values()), K)
            self.assertEntries("call_000_GetValues")
        with self.assertRaises(TypeError):
            K.get_values(1)
        self.ref.script("call_000_GetValues", "null")
        self.assertIsNone(K.get_values())

    def test_index_of_and_find_or_get_current(self):
        h = self.h
        self.ref.script("call_000_IndexOf", "int", 7)
        self.assertEqual(self.lst.index_of("Subject"), 7)
        self.neutral("call_000_IndexOf")  # not modelled: the binding's road alone
        self.assertEqual(self.lst.index_of(name=None), 0)
        with self.assertRaises(TypeError) as cm:
            self.lst.index_of(5)
        self.assertEqual(str(cm.exception), STR % "int")
        tag = K.OBJECT_URI
        self.ref.reset()
        self.ref.script("call_000_FindOrGetCurrent", "type", text="Tarvex.Email.Mapi.PidLidPropertyDescriptor")
        self.assertIs(type(self.lst.find_or_get_current(tag)), PD)
        self.neutral("call_000_FindOrGetCurrent")
        self.assertIs(type(self.lst.find_or_get_current(item=None)), PD)
        with self.assertRaises(TypeError) as cm:
            self.lst.find_or_get_current(5)
        self.assertEqual(str(cm.exception), "can't build PropertyDescriptor value from 'int'")
        self.assertEqual([c for c in self.ref.calls() if c.startswith("call_")],
                         ["call_000_FindOrGetCurrent %s %s" % (h, oid(tag)),
                          "call_000_FindOrGetCurrent %s null" % h])

    def test_list_protocol(self):
        lst, h = self.lst, self.h
        tag = K.OBJECT_URI
        held = len(lst)  # the catalogue's descriptors
        self.ref.reset()
        lst.append(tag)
        self.assertEqual(len(lst), held + 1)
        self.assertTrue(tag in lst)
        self.assertIs(type(lst[held]), PD)
        self.assertEqual({type(x) for x in lst}, {PD})
        with self.assertRaises(TypeError):
            lst.append(5)
        self.assertEqual(self.ref.entries()[:3], ["Add", "SqLength", "SqContains"])


class CastTest(Oracle):
    def test_casts(self):
        carrier = self.retyped("Tarvex.Email.Mapi.KnownPropertyList")
        r = K._cast_to(carrier)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), K)
        self.assertIs(type(K._cast_as(carrier).value), K)
        self.assertIs(K._is_assignable(carrier), True)
        self.ref.reset()
        for obj in (None, 5):
            self.assertIs(K._is_assignable(obj), False)
            self.assertEqual((K._cast_as(obj).status, K._cast_as(obj).value), (0, None))
        self.assertEqual((K._cast_to(5).status, K._cast_to(5).value), (0, None))
        self.assertNoCalls()
        K._cast_to(None)
        self.assertCalls("btp_CastTo {0:null}")
        self.assertIs(type(K._type_of()), pymirel.Type)

    def test_reinterpret_obj(self):
        with self.assertRaises(TypeError) as cm:
            K._reinterpret_obj(5)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        lib = self.ref.lib
        h = lib.tarvex_ref_new_object(b"Tarvex.Email.Mapi.KnownPropertyList")
        lib.tarvex_ref_release_handle.restype = None
        lib.tarvex_ref_release_handle.argtypes = (ctypes.c_void_p,)
        self.addCleanup(lib.tarvex_ref_release_handle, h)
        obj = pymirel.Object(handle=h)
        self.ref.reset()
        r = K._reinterpret_obj(obj)
        self.assertIs(type(r), K)
        self.assertEntries("btp_ReInterpretObj")
        self.assertIs(type(K.values._reinterpret_obj(obj)), K)


class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            lst = K.values
            self.neutral("call_003_Find", "call_001_Find", "call_004_Find", "call_000_GetValues",
                         "call_000_FindOrGetCurrent")  # not modelled: the binding's road alone
            results = (K.MILEAGE, K.YPOS, K.ATTACHMENT_IS_FOLDER, lst.find(5), lst.find(name="x"),
                       lst.find(tag=1), K.get_values(), lst.find_or_get_current(None), K._cast_to(lst).value)
            for bad in ((5, 3), ()):
                try:
                    lst.find(*bad)
                except TypeError:
                    pass
            del lst, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


# ---- Readiness --------------------------------------------------------------------------------

CHILD = r'''
import json, uuid
import tarvex.email.mapi as m
K = m.KnownPropertyList
CASES = {
    "values": lambda: K.values,
    "MILEAGE": lambda: K.MILEAGE,
    "YPOS": lambda: K.YPOS,
    "get_values": lambda: K.get_values(),
    "call": lambda: K(),
    "type_of": lambda: K._type_of(),
    "cast_to": lambda: K._cast_to(None),
    "cast_as": lambda: K._cast_as(None),
    "is_assignable": lambda: K._is_assignable(None),
    "reinterpret": lambda: K._reinterpret_obj(5),
    "sets": lambda: m.KnownPropertySets.COMMON,
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


class ReadinessTest(unittest.TestCase):
    STATUS_TESTED = ("values", "MILEAGE", "YPOS", "get_values", "call", "type_of", "cast_to", "cast_as",
                     "is_assignable", "reinterpret")

    def test_own_table(self):
        for missing in ("getsa_Mileage", "call_000_Find", "getsa_Ypos", "btp_IsAssignable"):
            with self.subTest(missing=missing):
                r = missing_entries_child(CHILD, [(INTEROP, missing)])
                for case in self.STATUS_TESTED:
                    self.assertEqual(r[case], [["TypeError", binding_text(INTEROP, missing)]], case)
                self.assertEqual(r["sets"], ["ok", "UUID"])

    def test_element_tables_chained(self):
        for table, missing in (("SiApiCntList_CD2ADAF8", "SqGetItem"), ("SiApiCntCollection_CD2ADAF8", "SqLength"),
                               ("SiApiEnumerable_CD2ADAF8", "GetEnumerator")):
            with self.subTest(table=table):
                r = missing_entries_child(CHILD, [(GENERIC + table, missing)])
                for case in self.STATUS_TESTED:
                    self.assertEqual(r[case], [REFERENCED, ["TypeError", binding_text(GENERIC + table, missing)]],
                                     case)

    def test_element_tables_asked_in_order(self):
        # with two or three element tables failed, the first in the order
        # list, collection, enumerable is the one named
        failing = {"list": ("SiApiCntList_CD2ADAF8", "SqGetItem"),
                   "collection": ("SiApiCntCollection_CD2ADAF8", "SqLength"),
                   "enumerable": ("SiApiEnumerable_CD2ADAF8", "GetEnumerator")}
        for tables, named in ((("collection", "list"), "list"), (("enumerable", "collection"), "collection"),
                              (("enumerable", "list"), "list"), (("enumerable", "collection", "list"), "list")):
            with self.subTest(tables=tables):
                r = missing_entries_child(CHILD, [(GENERIC + failing[t][0], failing[t][1]) for t in tables])
                table, missing = failing[named]
                for case in self.STATUS_TESTED:
                    self.assertEqual(r[case], [REFERENCED, ["TypeError", binding_text(GENERIC + table, missing)]],
                                     case)

    def test_own_table_wins_over_the_element_tables(self):
        r = missing_entries_child(CHILD, [(INTEROP, "getsa_Values"),
                                          (GENERIC + "SiApiCntList_CD2ADAF8", "SqGetItem")])
        self.assertEqual(r["MILEAGE"], [["TypeError", binding_text(INTEROP, "getsa_Values")]])


if __name__ == "__main__":
    unittest.main()
