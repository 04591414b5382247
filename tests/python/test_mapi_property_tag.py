"""MapiPropertyTag of tarvex.email.mapi: its 2,038 tag constants, get_property_name,
the static class's casts and its binding failures, driven through the reference
managed side, which answers each constant with the published tag the description's
data gives it, or refuses by name one whose tag the data does not give. Its call log
is the oracle for which entry ran."""
import hashlib
import os
import re
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
from oracle import Oracle, binding_text
from support import INTEROP_PATH, missing_entries_child

T = mapi.MapiPropertyTag
FULL = "tarvex.email.mapi.MapiPropertyTag"
INTEROP = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_MapiProp_B17A2F13"
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api", "mapi", "property_tags.data")
INT = "integer argument expected, got '%s'"


def managed_constants():
    """(managed name, value or None) of every slot from 1 on, as the reference side answers them."""
    rows = []
    with open(DATA) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words and words[0] != "count":
                rows.append((words[0], int(words[1], 0) if len(words) > 1 else None))
    return rows


def read(name):
    """The constant's value, or None for one the reference side refuses by name."""
    try:
        return getattr(T, name)
    except RuntimeError as e:
        if "does not model MapiPropertyTag." not in str(e):
            raise
        return None


ROWS = managed_constants()
# Attribute names by slot (slot k is ATTRS[k - 1]), spelled out independently of the generator.
ATTRS = [m[3:] if m.startswith("PR_") else "PID_TAG_URL_NAME" for m, _ in ROWS]


def entry(slot):
    return "getsa_" + ROWS[slot - 1][0]


def statics(cls):
    return [k for k, v in vars(cls).items() if type(v) is email._FieldDescrType]


class ShapeTest(unittest.TestCase):
    def test_method_table(self):
        methods = [k for k, v in vars(T).items() if type(v).__name__ in ("method_descriptor", "staticmethod")]
        self.assertEqual(methods, ["get_property_name", "get_type", "_type_of", "_cast_to", "_cast_from",
                                   "_reinterpret_obj", "_cast_as", "_is_assignable"])
        self.assertIsNone(vars(T)["_tarvex_clr_host"])
        self.assertIsNone(vars(T)["_tarvex_clr_castable_obj"])
        self.assertNotIn("_additional_interfaces", vars(T))

    def test_count_and_slot_order(self):
        names = statics(T)
        self.assertEqual(len(ROWS), 2038)
        self.assertEqual(len(names), 2038)
        self.assertEqual(names, ATTRS)
        # the constants are the dictionary's last entries
        self.assertEqual(list(vars(T))[-2038:], names)
        spots = {1: "IPM_APPOINTMENT_ENTRYID", 12: "7BIT_DISPLAY_NAME", 14: "7BIT_DISPLAY_NAME_W",
                 43: "ASSISTANT_W", 44: "ASSISTANT_TELEPHONE_NUMBER", 76: "ATTACH_TAG", 823: "YPOS",
                 824: "ABSTRACT", 880: "EMS_AB_ACCESS_CATEGORY", 889: "EMS_AB_ADMD",
                 1143: "EMS_AB_EXTENSION_ATTRIBUTE_1_W", 1144: "EMS_AB_EXTENSION_ATTRIBUTE_10",
                 1162: "EMS_AB_EXTENSION_ATTRIBUTE_2", 1246: "EMS_AB_HIDE_FROM_ADDRESS_BOOK",
                 1247: "EMS_AB_HIERARCHY_PATH", 1749: "HAS_DAMS", 1750: "HAS_MODERATOR_RULES",
                 2010: "X400_ENVELOPE_TYPE", 2011: "ORG_EMAIL_ADDR_A", 2032: "ATTACHMENT_HIDDEN",
                 2033: "PID_TAG_URL_NAME", 2034: "EXCEPTION_ENDTIME", 2038: "SMTP_ADDRESS_W"}
        for slot, name in spots.items():
            with self.subTest(slot=slot):
                self.assertEqual(names[slot - 1], name)
        self.assertEqual(entry(2033), "getsa_PidTagUrlName")
        # the address-book run and all address-book names
        self.assertTrue(all(n.startswith("EMS_AB_") for n in names[879:1246]))
        self.assertFalse(names[878].startswith("EMS_AB_"))
        self.assertEqual(sum(n.startswith("EMS_AB_") for n in names), 847)

    def test_runs_against_written_digests(self):
        # independent of the data file: for each run of slots whose names are written out, its first and
        # last name and a digest of its names in order (sha256 of the names joined by newlines, 16 digits);
        # of the two other runs, their ends
        runs = [(1, 75, "IPM_APPOINTMENT_ENTRYID", "ATTACH_SIZE", "d9edd5db542bed04"),
                (76, 578, "ATTACH_TAG", "POST_REPLY_FOLDER_NAMES_W", None),
                (579, 879, "POSTAL_ADDRESS", "EFORMS_REGISTRY_ENTRYID", "bfe63180efc3372b"),
                (880, 949, "EMS_AB_ACCESS_CATEGORY", "EMS_AB_AVAILABLE_DISTRIBUTIONS_W", "f7b65c5669617c0b"),
                (950, 953, "EMS_AB_BRIDGEHEAD_SERVERS", "EMS_AB_BUSINESS_ROLES", "5f7cacaaadf773de"),
                (954, 1004, "EMS_AB_CA_CERTIFICATE", "EMS_AB_CROSS_CERTIFICATE_PAIR", "c765912b6436f72b"),
                (1005, 1113, "EMS_AB_DEFAULT_MESSAGE_FORMAT", "EMS_AB_DXA_UNCONF_CONTAINER_LIST_O",
                 "867157c6253be89b"),
                (1114, 1188, "EMS_AB_EMPLOYEE_NUMBER", "EMS_AB_EXTENSION_NAME_INHERITED", "f7719cf1c475ff89"),
                (1189, 1202, "EMS_AB_FACSIMILE_TELEPHONE_NUMBER", "EMS_AB_FORWARDING_ADDRESS_W",
                 "91bf27e37d7b3ff8"),
                (1203, 1234, "EMS_AB_GARBAGE_COLL_PERIOD", "EMS_AB_GWART_LAST_MODIFIED", "37f6d6b7beb1aebc"),
                (1235, 1246, "EMS_AB_HAS_FULL_REPLICA_NCS", "EMS_AB_HIDE_FROM_ADDRESS_BOOK", "a6b1d9016059e474"),
                (1247, 1749, "EMS_AB_HIERARCHY_PATH", "HAS_DAMS", None),
                (1750, 2038, "HAS_MODERATOR_RULES", "SMTP_ADDRESS_W", "e0b7c795673f0a98")]
        names = statics(T)
        self.assertEqual(sum(last - first + 1 for first, last, _, _, _ in runs), len(names))
        for first, last, first_name, last_name, digest in runs:
            run = names[first - 1:last]
            with self.subTest(slots=(first, last)):
                self.assertEqual((run[0], run[-1]), (first_name, last_name))
                if digest is not None:
                    self.assertEqual(hashlib.sha256("\n".join(run).encode()).hexdigest()[:16], digest)

    def test_names(self):
        names = statics(T)
        self.assertEqual(len(set(names)), 2038)
        for n in names:
            self.assertRegex(n, r"^[A-Z0-9_]+$")
            self.assertFalse(n.startswith("PR_"), n)
        self.assertEqual([n for n in names if n[0].isdigit()],
                         ["7BIT_DISPLAY_NAME", "7BIT_DISPLAY_NAME_A", "7BIT_DISPLAY_NAME_W"])
        self.assertNotIn("URL_NAME", vars(T))
        self.assertNotIn("PidTagUrlName", vars(T))
        self.assertIn("7BIT_DISPLAY_NAME_A", dir(T))

    def test_descriptor_and_read_only_attributes(self):
        d = vars(T)["ATTACH_SIZE"]
        self.assertIs(type(d), email._FieldDescrType)
        self.assertIsNone(d.__doc__)
        self.assertEqual(repr(d), "<attribute 'ATTACH_SIZE' of '%s' objects>" % FULL)
        for change in (lambda: setattr(T, "ATTACH_SIZE", 1), lambda: delattr(T, "ATTACH_SIZE")):
            with self.assertRaises(TypeError):
                change()
        inst = T.__new__(T)
        for change in (lambda: setattr(inst, "ATTACH_SIZE", 1), lambda: delattr(inst, "ATTACH_SIZE")):
            with self.assertRaises(AttributeError):
                change()
        self.assertIs(vars(T)["ATTACH_SIZE"], d)

    def test_no_constructor_and_no_subclass(self):
        for args in ((), (1,)):
            with self.assertRaises(TypeError) as cm:
                T(*args)
            self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError):
            type("Sub", (T,), {})


class ReadTest(Oracle):
    def test_spot_slots_read_the_reference_value(self):
        for slot in (1, 12, 880, 1246, 1247, 2033, 2038):
            name = ATTRS[slot - 1]
            with self.subTest(slot=slot, name=name):
                self.ref.reset()
                first, second = read(name), read(name)
                self.assertIs(type(first), int if ROWS[slot - 1][1] is not None else type(None))
                self.assertEqual(first, ROWS[slot - 1][1])
                self.assertEqual(second, first)
                self.assertCalls(entry(slot), entry(slot))
                self.assertIs(type(vars(T)[name]), email._FieldDescrType)

    def test_every_constant_reads_its_own_entry(self):
        values = [read(n) for n in ATTRS]
        self.assertEqual(values, [v for _, v in ROWS])
        self.assertEqual(self.ref.entries(), [entry(k) for k in range(1, 2039)])

    def test_values_are_whole_signed_64_bit(self):
        for value in (-1, 0, -2 ** 31 - 1, 2 ** 32, -2 ** 63, 2 ** 63 - 1):
            with self.subTest(value=value):
                self.ref.script("getsa_PR_ATTACH_SIZE", "int", value)
                self.assertEqual(T.ATTACH_SIZE, value)

    def test_managed_exception_drops_the_value(self):
        self.ref.script("getsa_PR_ATTACH_SIZE", "int", 7)
        self.ref.raise_next("getsa_PR_ATTACH_SIZE", "System.InvalidOperationException", "no tag")
        with self.assertRaises(RuntimeError) as cm:
            T.ATTACH_SIZE
        self.assertIn("no tag", str(cm.exception))
        self.assertTrue(str(cm.exception).startswith("Proxy error("))

    def test_read_through_an_instance(self):
        inst = T.__new__(T)
        self.assertIs(type(inst), T)
        self.assertEqual(inst.SMTP_ADDRESS_W, T.SMTP_ADDRESS_W)
        self.assertEqual(getattr(inst, "7BIT_DISPLAY_NAME_W"), ROWS[13][1])
        self.assertEntries(entry(2038), entry(2038), entry(14))
        self.assertTrue(inst == inst)
        self.assertFalse(inst != inst)
        self.assertFalse(inst == 5)


class GetPropertyNameTest(Oracle):
    def test_calls(self):
        table = [((0x0037001F,), {}, "3604511"), ((), {"tag": 1}, "1"), ((-1,), {}, "-1"),
                 ((2 ** 63 - 1,), {}, str(2 ** 63 - 1)), ((-2 ** 63,), {}, str(-2 ** 63))]
        for args, kwargs, logged in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.ref.script("call_000_GetPropertyName", "string", text="PR_SUBJECT")
                self.assertEqual(T.get_property_name(*args, **kwargs), "PR_SUBJECT")
                self.assertCalls("call_000_GetPropertyName " + logged)

    def test_refusals(self):
        table = [((True,), TypeError, INT % "bool"), ((1.5,), TypeError, INT % "float"),
                 (("x",), TypeError, INT % "str"), ((None,), TypeError, INT % "NoneType"),
                 ((2 ** 63,), OverflowError, None), ((-2 ** 63 - 1,), OverflowError, None),
                 ((), TypeError, None), ((1, 2), TypeError, None)]
        for args, exc, text in table:
            with self.subTest(args=args):
                with self.assertRaises(exc) as cm:
                    T.get_property_name(*args)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        with self.assertRaises(TypeError):
            T.get_property_name(value=1)
        self.assertNoCalls()

    def test_results(self):
        # the object the entry made comes back unchanged; a null result without an
        # error is an explicit error, not a bare NULL
        self.ref.script("call_000_GetPropertyName", "string", text=None)
        self.assertIsNone(T.get_property_name(5))
        self.ref.script("call_000_GetPropertyName", "null")
        with self.assertRaises(SystemError) as cm:
            T.get_property_name(5)
        self.assertEqual(str(cm.exception), "the managed call returned no value")
        self.ref.raise_next("call_000_GetPropertyName", "System.ArgumentException", "bad tag")
        with self.assertRaises(RuntimeError) as cm:
            T.get_property_name(5)
        self.assertIn("bad tag", str(cm.exception))


class CastTest(Oracle):
    def test_static_cast_family(self):
        objects = (None, 5, T.__new__(T), self.retyped("Tarvex.Email.Mapi.MapiPropertyTag"))
        self.assertStaticCastFamily(T, objects, FULL)


# ---- Failed bindings --------------------------------------------------------------------------

CHILD = r'''
import ctypes, json
import tarvex.email.mapi as m
T = m.MapiPropertyTag
lib = ctypes.PyDLL(%r)
lib.tarvex_ref_reset()
CASES = [
    ("slot 1", lambda: T.IPM_APPOINTMENT_ENTRYID),
    ("slot 880", lambda: T.EMS_AB_ACCESS_CATEGORY),
    ("slot 2038", lambda: T.SMTP_ADDRESS_W),
    ("slot 1 again", lambda: T.IPM_APPOINTMENT_ENTRYID),
    ("name", lambda: T.get_property_name(0)),
    ("name of a str", lambda: T.get_property_name("x")),
    ("type_of", lambda: T._type_of()),
    ("call", lambda: T()),
    ("new", lambda: T.__new__(T)),
    ("reinterpret", lambda: T._reinterpret_obj(5)),
    ("cast_to", lambda: T._cast_to(None)),
    ("is_assignable", lambda: T._is_assignable(None)),
]
out = {k: run(f) for k, f in CASES}
n = lib.tarvex_ref_call_log(None, 0)
buf = ctypes.create_string_buffer(n + 1)
lib.tarvex_ref_call_log(buf, n + 1)
out["log"] = [l.split(" ", 1)[0] for l in buf.value.decode().splitlines() if l.startswith(("getsa_", "call_", "btp_"))]
print("OUT " + json.dumps(out))
''' % INTEROP_PATH


class BindingFailureTest(unittest.TestCase):
    def test_a_missing_entry_anywhere_fails_every_member(self):
        # slot 0, a bound run's middle (889: the address-book constant read at 880 was
        # bound before it), 1000, and the last slot
        for slot, name in ((0, "call_000_GetPropertyName"), (889, "getsa_PR_EMS_AB_ADMD"),
                           (1000, entry(1000)), (2039, "btp_TypeOf")):
            with self.subTest(slot=slot, entry=name):
                r = missing_entries_child(CHILD, [(INTEROP, name)])
                failed = [["TypeError", binding_text(INTEROP, name)]]
                for case in ("slot 1", "slot 880", "slot 2038", "slot 1 again", "name", "name of a str",
                             "type_of", "call", "new"):
                    self.assertEqual(r[case], failed, case)
                self.assertEqual(r["reinterpret"],
                                 [["TypeError", "cannot convert from  'int' to '%s'" % FULL]])
                self.assertEqual(r["cast_to"], ["ok", r["cast_to"][1]])
                self.assertEqual(r["is_assignable"], ["ok", "bool"])
                self.assertEqual(r["log"], [])

    def test_slot_1000_names_its_listed_constant(self):
        self.assertEqual(entry(1000), "getsa_PR_EMS_AB_COUNTRY_NAME")


if __name__ == "__main__":
    unittest.main()
