"""MapiPropertyCollection, INamedPropertyTagProvider and
MapiNamedPropertyMappingStorage of tarvex.email.mapi: the dictionary-like
methods, try_get_value's out list, the sequence slots (item access and
assignment, no length), iteration through the non-generic enumerable table,
the tag-provider methods that both types call through the interface's table,
the mapping storage, casts and binding failures, driven through the reference
managed side. Its call log is the oracle for which entry ran and with what."""
import ctypes
import gc
import sys
import unittest
import uuid

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email._glimmex._generic as _generic
import tarvex.email._glimmex._interop as _interop
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, oid
from support import INTEROP_PATH, missing_entries_child

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
COLLECTION = NS + "MapiProp_1DD392AF"
PROVIDER = NS + "INamedPr_DF32AC28"
STORAGE = NS + "MapiName_452F2F75"
PROPERTY = NS + "MapiProp_D3FB5FFF"
ENUMERABLE = "Tarvex.Glimmex.Interop.SiApiEnumerable"
PC, TP, MS = mapi.MapiPropertyCollection, mapi.INamedPropertyTagProvider, mapi.MapiNamedPropertyMappingStorage
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
TAG_METHODS = ["generate_named_property_tag", "get_tag_from_named_property"]
PC_METHODS = ["get_property", "add", "remove"] + TAG_METHODS + ["contains_key", "try_get_value", "clear"]
G = uuid.UUID(int=0x1234)

INT = "integer argument expected, got '%s'"
STR = "can't build String from '%s'"
PROP = "can't build MapiProperty value from '%s'"
OUT = "argument should be empty list or list contains default value, not '%s'"
PD = "can't build PropertyDescriptor value from '%s'"


class MyList(list):
    pass


class Case(Oracle):
    def setUp(self):
        super().setUp()
        lib = self.ref.lib
        lib.tarvex_ref_list_append.restype = ctypes.c_int
        lib.tarvex_ref_list_append.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong,
                                               ctypes.c_char_p, ctypes.c_void_p)

    def made(self, cls, *args):
        obj = cls(*args)
        self.ref.reset()
        return obj

    def append(self, obj, kind, value=0, text=None, ref=None):
        self.assertEqual(self.ref.lib.tarvex_ref_list_append(handle_of(obj), kind, value, text, ref), 1)

    def live(self):
        gc.collect()
        return self.ref.counter("live")


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def getsets(self, cls):
        return [k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"]

    def test_member_tables(self):
        self.assertEqual([k for k in vars(PC) if k in PC_METHODS + CAST_FAMILY], PC_METHODS + CAST_FAMILY)
        self.assertEqual(self.getsets(PC), ["keys", "values", "count", "is_read_only"])
        self.assertEqual([k for k in vars(TP) if k in TAG_METHODS + CAST_FAMILY], TAG_METHODS + CAST_FAMILY)
        self.assertEqual(self.getsets(TP), [])
        own = ["add_named_property_mapping", "get_next_available_property_id"]
        self.assertEqual([k for k in vars(MS) if k in own + CAST_FAMILY], own + CAST_FAMILY)
        self.assertEqual(self.getsets(MS), ["name", "content"])
        self.assertEqual((PC.__bases__, TP.__bases__, MS.__bases__), ((object,), (object,), (mapi.MapiPropertyContainer,)))

    def test_interface_sets_and_markers(self):
        both = {TP, _interop._IterableWrapper}
        self.assertEqual(vars(PC)["_additional_interfaces"], both)
        self.assertEqual(vars(PC)["_implicit_interfaces"], both)
        for cls in (PC, TP, MS):
            d = vars(cls)
            self.assertIs(d["_tarvex_clr_host"], None)
            self.assertIs(d["_tarvex_clr_castable_obj"], None)
            if cls is not PC:
                self.assertNotIn("_additional_interfaces", d)
                self.assertNotIn("_implicit_interfaces", d)

    def test_protocol_slots(self):
        d = vars(PC)
        for name in ("__getitem__", "__setitem__", "__delitem__", "__iter__"):
            self.assertIn(name, d)
        for name in ("__len__", "__contains__", "__bool__"):
            self.assertNotIn(name, d)
        self.assertNotIn("items", dir(PC))

    def test_interface_has_no_constructor(self):
        for args in ((), (1,)):
            with self.assertRaises(TypeError) as cm:
                TP(*args)
            self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- MapiPropertyCollection members ---------------------------------------------------------------


class CollectionMemberTest(Case):
    def test_constructor(self):
        c = PC()
        self.assertCalls("ctor_000_MapiPropertyCollection")
        with self.assertRaises(TypeError) as cm:
            PC(1)
        self.assertParserError(cm)
        with self.assertRaises(TypeError):
            PC(key=1)
        self.assertEntries("ctor_000_MapiPropertyCollection")
        self.assertIs(type(c), PC)

    def test_every_member_calls_its_entry(self):
        c = self.made(PC)
        p = self.made(mapi.MapiProperty, 1)
        named = self.made(mapi.MapiNamedProperty)
        pd = self.made(mapi.PidTagPropertyDescriptor, 5)
        h, q, d = oid(c), oid(p), oid(pd)
        # (member, args, kwargs, call-log line, result type)
        table = [
            ("get_property", (7,), {}, "call_000_GetProperty %s 7" % h, mapi.MapiProperty),
            ("get_property", (pd,), {}, "call_001_GetProperty %s %s" % (h, d), mapi.MapiProperty),
            ("get_property", (None,), {}, "call_001_GetProperty %s null" % h, mapi.MapiProperty),
            ("add", (7, p), {}, "call_000_Add %s 7 %s" % (h, q), type(None)),
            ("add", (p,), {}, "call_001_Add %s %s" % (h, q), type(None)),
            ("add", (), {"value": named}, "call_001_Add %s %s" % (h, oid(named)), type(None)),
            ("add", (2 ** 40, None), {}, "call_000_Add %s %d null" % (h, 2 ** 40), type(None)),
            ("remove", (7,), {}, "call_000_Remove %s 7" % h, bool),
            ("remove", (), {"pd": pd}, "call_001_Remove %s %s" % (h, d), bool),
            ("generate_named_property_tag", (mapi.PropertyDataType.INTEGER32,), {},
             "call_000_GenerateNamedPropertyTag %s 3" % h, int),
            ("generate_named_property_tag", (mapi.MapiPropertyType.UNICODE,), {},
             "call_001_GenerateNamedPropertyTag %s 31" % h, int),
            ("generate_named_property_tag", (258,), {}, "call_002_GenerateNamedPropertyTag %s 258" % h, int),
            ("generate_named_property_tag", (mapi.MapiObjectType.MESSAGE,), {},
             "call_002_GenerateNamedPropertyTag %s 5" % h, int),
            ("get_tag_from_named_property", (0x8001,), {}, "call_000_GetTagFromNamedProperty %s 32769" % h, int),
            ("get_tag_from_named_property", ("Keywords",), {}, 'call_001_GetTagFromNamedProperty %s "Keywords"' % h,
             int),
            ("get_tag_from_named_property", (None,), {}, "call_001_GetTagFromNamedProperty %s null" % h, int),
            ("get_tag_from_named_property", (), {"name": "n"}, 'call_001_GetTagFromNamedProperty %s "n"' % h, int),
            ("contains_key", (7,), {}, "call_000_ContainsKey %s 7" % h, bool),
            ("try_get_value", (7, []), {}, "call_000_TryGetValue %s 7 null" % h, bool),
            ("clear", (), {}, "call_000_Clear %s" % h, type(None)),
        ]
        self.assertEqual({t[0] for t in table}, set(PC_METHODS))
        for name, args, kwargs, line, result in table:
            with self.subTest(line=line):
                self.ref.reset()
                self.neutral(line.split()[0])  # the binding's side alone
                got = getattr(c, name)(*args, **kwargs)
                self.assertIs(type(got), result)
                # a wrapper given to overload 000 of add is first tried as an int
                self.assertEqual(self.ref.calls()[-1:], [line])
        for prop, entry, result in (("count", "get_Count", int), ("is_read_only", "get_IsReadOnly", bool),
                                    ("keys", "get_Keys", _generic._IColWrapper_E7C32114),
                                    ("values", "get_Values", _generic._IColWrapper_D3FB5FFF)):
            with self.subTest(prop=prop):
                self.ref.reset()
                self.neutral(entry)  # the binding's side alone (is_read_only: no model writes it)
                self.assertIs(type(getattr(c, prop)), result)
                self.assertEqual(self.ref.calls()[0], "%s %s" % (entry, h))
                self.assertRaises(AttributeError, setattr, c, prop, None)

    def test_scripted_results(self):
        c = self.made(PC)
        for name, args, entry, value in (("generate_named_property_tag", (1,), "call_002_GenerateNamedPropertyTag",
                                          -2 ** 63),
                                         ("get_tag_from_named_property", ("x",), "call_001_GetTagFromNamedProperty",
                                          0x80010003),
                                         ("remove", (1,), "call_000_Remove", 1),
                                         ("contains_key", (1,), "call_000_ContainsKey", 1)):
            with self.subTest(entry=entry):
                self.ref.script(entry, "int", value)
                got = getattr(c, name)(*args)
                self.assertEqual(got, value if not isinstance(got, bool) else True)
        self.ref.script("get_Count", "int", 3)  # the property store, not the script, answers a property
        self.assertEqual(c.count, 0)

    def test_no_overload_parses(self):
        c = self.made(PC)
        table = [
            ("get_property", ("x",), [INT % "str", PD % "str"]),
            ("add", (1, 2), [PROP % "int", "function takes at most 1 argument (2 given)"]),
            ("add", ("k",), None),
            ("remove", (1.5,), [INT % "float", PD % "float"]),
            ("generate_named_property_tag", (True,),
             ["can't build PropertyDataType value from 'bool'", "can't build MapiPropertyType value from 'bool'",
              INT % "bool"]),
            ("generate_named_property_tag", ("3",), None),
            ("get_tag_from_named_property", (1.5,), [INT % "float", STR % "float"]),
            ("get_tag_from_named_property", (b"n",), [INT % "bytes", STR % "bytes"]),
        ]
        for name, args, expected in table:
            with self.subTest(name=name, args=args):
                with self.assertRaises(TypeError) as cm:
                    getattr(c, name)(*args)
                errors = self.assertErrorList(cm, 3 if name == "generate_named_property_tag" else 2)
                if expected is not None:
                    self.assertEqual(errors, expected)
        self.assertNoCalls()

    def test_the_tag_provider_methods_call_the_interface_table(self):
        lib = self.ref.lib
        lib.tarvex_interop_get_entry.restype = ctypes.c_int32
        lib.tarvex_interop_get_entry.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))
        slot = ctypes.c_void_p()
        names = ["call_%03d_GenerateNamedPropertyTag" % i for i in range(3)] + \
                ["call_%03d_GetTagFromNamedProperty" % i for i in range(2)]
        for name in names:
            with self.subTest(name=name):
                # the managed collection type has no such entries; the interface type has them
                self.assertNotEqual(lib.tarvex_interop_get_entry(COLLECTION.encode(), name.encode(), ctypes.byref(slot)),
                                    0)
                self.assertEqual(lib.tarvex_interop_get_entry(PROVIDER.encode(), name.encode(), ctypes.byref(slot)), 0)
        c = self.made(PC)
        provider = TP._cast_to(c).value
        self.assertIs(type(provider), TP)
        self.ref.reset()
        for obj in (c, provider):
            self.ref.script("call_001_GetTagFromNamedProperty", "int", 99)
            self.assertEqual(obj.get_tag_from_named_property("n"), 99)
            self.neutral("call_001_GenerateNamedPropertyTag")  # not modelled: the binding's road alone
            obj.generate_named_property_tag(mapi.MapiPropertyType.LONG)
        self.assertCalls('call_001_GetTagFromNamedProperty %s "n"' % oid(c), "call_001_GenerateNamedPropertyTag %s 3" % oid(c),
                         'call_001_GetTagFromNamedProperty %s "n"' % oid(provider),
                         "call_001_GenerateNamedPropertyTag %s 3" % oid(provider))

    def test_property_converter(self):
        c = self.made(PC)
        other = self.retyped("Tarvex.Email.Mapi.MapiObjectProperty")  # a MailMessage wrapper
        self.ref.script("btp_IsAssignable", "assignable", 1)
        c.add(other)
        self.assertCalls("btp_IsAssignable %s" % oid(other), "call_001_Add %s %s" % (oid(c), oid(other)))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.add(email.MailMessage())
        self.assertEqual(self.assertErrorList(cm, 2)[1], PROP % "tarvex.email.MailMessage")
        self.assertNotIn("call_001_Add", self.ref.entries())

    def test_managed_errors_pass_through(self):
        c = self.made(PC)
        for name, args, entry in (("get_property", (1,), "call_000_GetProperty"), ("clear", (), "call_000_Clear"),
                                  ("generate_named_property_tag", (5,), "call_002_GenerateNamedPropertyTag"),
                                  ("add", (None,), "call_001_Add")):
            with self.subTest(entry=entry):
                self.ref.reset()
                self.ref.raise_next(entry, "KeyNotFoundException", "no tag")
                with self.assertRaises(RuntimeError) as cm:
                    getattr(c, name)(*args)
                self.assertEqual(str(cm.exception), "Proxy error(KeyNotFoundException): no tag")
                self.assertEqual(self.ref.entries()[-1], entry)


class TryGetValueTest(Case):
    def test_out_list(self):
        c = self.made(PC)
        p = self.made(mapi.MapiProperty, 1)
        h = oid(c)
        # (list, scripts, answer, default token, what list[0] becomes, the rest after)
        table = [
            ([], [], False, "null", None, []),
            ([None], [], False, "null", None, []),
            ([None, "x"], [("int", 1, None)], True, "null", None, ["x"]),
            ([p, 2], [], False, oid(p), "same", [2]),
            ([], [("type", 0, "Tarvex.Email.Mapi.MapiNamedProperty"), ("int", 1, None)], True, "null",
             mapi.MapiProperty, []),
            ([p], [("null", 0, None), ("int", 0x100, None)], False, oid(p), None, []),
        ]
        for lst, scripts, answer, default, first, rest in table:
            with self.subTest(lst=lst, scripts=scripts):
                self.ref.reset()
                for what, value, text in scripts:
                    self.ref.script("call_000_TryGetValue", what, value, text)
                got = c.try_get_value(5, lst)
                self.assertIs(got, answer)
                self.assertEqual(self.ref.calls("call_000_TryGetValue"), ["call_000_TryGetValue %s 5 %s" % (h, default)])
                if first is None:
                    self.assertIsNone(lst[0])
                elif first == "same":
                    # a new wrapper of the same managed object, as the declared MapiProperty
                    self.assertIsNot(lst[0], p)
                    self.assertIs(type(lst[0]), mapi.MapiProperty)
                    self.assertEqual(hash(lst[0]), hash(p))
                else:
                    self.assertIs(type(lst[0]), first)
                self.assertEqual(lst[1:], rest)

    def test_refused_lists(self):
        c = self.made(PC)
        for value, text in (((None,), OUT % "tuple"), (MyList(), OUT % "MyList"), (None, OUT % "NoneType"),
                            ([5], PROP % "int"), (["x", None], PROP % "str"),
                            ([email.MailMessage()], None)):
            with self.subTest(value=value):
                self.ref.script("btp_IsAssignable", "assignable", 0)
                with self.assertRaises(TypeError) as cm:
                    c.try_get_value(1, value)
                self.assertParserError(cm)
                if text:
                    self.assertEqual(str(cm.exception), text)
        self.assertNotIn("call_000_TryGetValue", self.ref.entries())

    def test_handles_are_given_back(self):
        c = self.made(PC)
        p = self.made(mapi.MapiProperty, 1)
        live = self.live()
        # a second handle in the out array is never taken over
        for _ in range(5):
            self.ref.script("call_000_TryGetValue", "kind", 1)
            self.ref.script("call_000_TryGetValue", "type", 0, "Tarvex.Email.Mapi.MapiProperty")
            lst = [p]
            c.try_get_value(1, lst)
            self.assertIs(type(lst[0]), mapi.MapiProperty)
            del lst
        self.assertEqual(self.live(), live)
        # an error after the entry filled its slots: both handles go back, the list stays
        for flags in (2, 3):
            with self.subTest(flags=flags):
                self.ref.script("call_000_TryGetValue", "kind", flags)
                self.ref.script("call_000_TryGetValue", "type", 0, "Tarvex.Email.Mapi.MapiProperty")
                lst = [p, "kept"]
                with self.assertRaises(RuntimeError):
                    c.try_get_value(1, lst)
                self.assertEqual(len(lst), 2)
                self.assertIs(lst[0], p)
                del lst
                self.assertEqual(self.live(), live)


# ---- The sequence protocol ---------------------------------------------------------------------------


class SequenceTest(Case):
    def test_item_access(self):
        c = self.made(PC)
        h = oid(c)
        with self.assertRaises(IndexError) as cm:
            c[0]
        self.assertEqual(str(cm.exception), "list index out of range")
        self.ref.script("btp_SqGetItem", "int", 0)
        self.assertIs(type(c[-1]), mapi.MapiProperty)  # the index is handed over unchanged
        self.ref.script("btp_SqGetItem", "int", 0)
        self.ref.script("btp_SqGetItem", "type", 0, "Tarvex.Email.Mapi.MapiNamedProperty")
        self.assertIs(type(c[3]), mapi.MapiProperty)  # wrapped as the declared class
        self.assertCalls("btp_SqGetItem %s 0" % h, "btp_SqGetItem %s -1" % h, "btp_SqGetItem %s 3" % h)

    def test_item_access_failures(self):
        c = self.made(PC)
        self.ref.script("btp_SqGetItem", "int", 7)
        with self.assertRaises(SystemError):  # a failing code with no managed error is never a silent NULL
            c[0]
        self.ref.raise_next("btp_SqGetItem", "InvalidOperationException", "broken")
        with self.assertRaises(RuntimeError) as cm:
            c[0]
        self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): broken")
        self.ref.reset()
        for key in ("a", 1.0, slice(0, 1), None):
            with self.subTest(key=key):
                with self.assertRaises(TypeError):
                    c[key]
        self.assertNoCalls()

    def test_item_assignment(self):
        c = self.made(PC)
        p = self.made(mapi.MapiProperty, 1)
        named = self.made(mapi.MapiNamedProperty)
        h = oid(c)
        self.neutral(*["btp_SqSetItem"] * 3)  # the binding's side alone: the collection is empty
        c[0] = p
        c[-5] = None
        c[2] = named
        self.assertCalls("btp_SqSetItem %s 0 %s" % (h, oid(p)), "btp_SqSetItem %s -5 null" % h,
                         "btp_SqSetItem %s 2 %s" % (h, oid(named)))
        self.ref.reset()
        # (scripted code or raise, exception, text)
        for code, exc, text in ((2, IndexError, "list index out of range"),
                                (9, SystemError, "btp_SqSetItem reported 9 without an error"),
                                (-1, SystemError, "btp_SqSetItem reported -1 without an error"),
                                ("raise", RuntimeError, "Proxy error(ArgumentException): bad index")):
            with self.subTest(code=code):
                if code == "raise":
                    self.ref.raise_next("btp_SqSetItem", "ArgumentException", "bad index")
                else:
                    self.ref.script("btp_SqSetItem", "int", code)
                with self.assertRaises(exc) as cm:
                    c[1] = p
                self.assertEqual(str(cm.exception), text)
        self.assertEqual(self.ref.entries(), ["btp_SqSetItem"] * 4)

    def test_assignment_refusals_make_no_call(self):
        c = self.made(PC)
        p = self.made(mapi.MapiProperty, 1)
        for index, value, exc, text in ((0, 5, TypeError, PROP % "int"), (0, "x", TypeError, PROP % "str"),
                                        ("k", p, TypeError, None)):
            with self.subTest(index=index, value=value):
                with self.assertRaises(exc) as cm:
                    c[index] = value
                if text:
                    self.assertEqual(str(cm.exception), text)
        for index in (0, -1, 2 ** 40):
            with self.subTest(delete=index):
                with self.assertRaises(ValueError) as cm:
                    del c[index]
                self.assertEqual(str(cm.exception), "elements removing not supported")
        self.assertNoCalls()

    def test_the_index_crosses_pointer_sized(self):
        # One property at index 0: an index cut to 32 bits on either side would read or replace it.
        c = PC()
        first, other = mapi.MapiProperty(1), mapi.MapiProperty(2)
        c.add(first)
        h = oid(c)
        for index in (2 ** 31, -2 ** 31 - 1, 2 ** 32, -2 ** 32, 2 ** 40 + 1, sys.maxsize, -sys.maxsize - 1):
            with self.subTest(index=index):
                self.ref.reset()
                with self.assertRaises(IndexError) as cm:
                    c[index]
                self.assertEqual(str(cm.exception), "list index out of range")
                with self.assertRaises(IndexError) as cm:
                    c[index] = other
                self.assertEqual(str(cm.exception), "list index out of range")
                self.assertCalls("btp_SqGetItem %s %d" % (h, index), "btp_SqSetItem %s %d %s" % (h, index, oid(other)))
        self.assertEqual(oid(c[0]), oid(first))
        # beyond Py_ssize_t: CPython's own IndexError, no call
        self.ref.reset()
        for index in (2 ** 63, -2 ** 63 - 1):
            with self.subTest(index=index):
                with self.assertRaises(IndexError):
                    c[index]
                with self.assertRaises(IndexError):
                    c[index] = other
        self.assertNoCalls()

    def test_no_length(self):
        c = self.made(PC)
        with self.assertRaises(TypeError):
            len(c)
        self.assertIs(bool(c), True)  # no length: always true
        self.assertNoCalls()
        self.assertEqual(c.count, 0)
        self.assertEntries("get_Count")


class IterationTest(Case):
    def test_items_are_what_the_enumerator_builds(self):
        c = self.made(PC)
        for text in (b"a", b"b"):
            self.append(c, b"text", text=text)
        self.append(c, b"null")
        self.ref.reset()
        it = iter(c)
        self.assertIs(type(it), _interop._IterWrapper)
        self.assertEqual(list(it), ["a", "b", None])
        self.assertEqual([e for e in self.ref.entries() if e != "GetTypeName"], ["GetEnumerator"] + ["MoveNext"] * 4)
        self.assertEqual(self.ref.calls()[0], "GetEnumerator %s" % oid(c))
        self.assertIn("b", c)  # no contains slot: Python iterates
        self.assertNotIn("z", c)

    def test_enumerator_types(self):
        c = self.made(PC)
        self.append(c, b"text", text=b"q")
        # a registered type that does not list _IterWrapper, or an unregistered one: _IterWrapper
        for name in ("Tarvex.Email.MailMessage", "Some.Unregistered.Enumerator"):
            with self.subTest(name=name):
                self.ref.script("GetEnumerator", "type", 0, name)
                it = iter(c)
                self.assertIs(type(it), _interop._IterWrapper)
                self.assertEqual(list(it), ["q"])
        self.ref.script("GetEnumerator", "int", 0)  # a null enumerator
        with self.assertRaises(TypeError) as cm:
            iter(c)
        self.assertIn("NoneType", str(cm.exception))
        self.ref.raise_next("GetEnumerator", "InvalidOperationException", "Collection was modified.")
        with self.assertRaises(RuntimeError):
            list(c)

    def test_keys_and_values(self):
        c = self.made(PC)
        keys, values = c.keys, c.values
        named = self.made(mapi.MapiNamedProperty)
        for k in (0x0037001F, -1):
            self.append(keys, b"int", k)
        self.append(values, b"object", ref=handle_of(named))
        self.assertEqual(list(keys), [0x0037001F, -1])
        got = list(values)
        self.assertEqual([type(v) for v in got], [mapi.MapiProperty])  # the declared element class
        self.assertEqual(hash(got[0]), hash(named))
        with self.assertRaises(TypeError):
            c.keys()


# ---- INamedPropertyTagProvider ------------------------------------------------------------------


class TagProviderTest(Case):
    def test_cast_family(self):
        c = self.made(PC)
        r = TP._cast_to(c)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), TP)
        r = TP._cast_as(c)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), TP)
        self.assertIs(TP._is_assignable(c), True)
        self.assertIs(TP._is_assignable(email.MailMessage()), False)
        self.assertIs(TP._is_assignable(5), False)
        self.assertIs(type(TP._type_of()), pymirel.Type)
        for obj in (5, c, r.value):
            with self.subTest(obj=type(obj).__name__):
                with self.assertRaises(TypeError) as cm:
                    TP._reinterpret_obj(obj)
                t = type(obj)
                name = t.__name__ if t.__module__ == "builtins" else "%s.%s" % (t.__module__, t.__name__)
                self.assertEqual(str(cm.exception), "cannot convert from  '%s' to "
                                 "'tarvex.email.mapi.INamedPropertyTagProvider'" % name)
        # a collection obtained back from the interface object
        back = PC._cast_to(r.value)
        self.assertIs(type(back.value), PC)

    def test_methods_and_refusals(self):
        provider = TP._cast_to(self.made(PC)).value
        h = oid(provider)
        self.ref.reset()
        # not modelled: the binding's road alone
        self.neutral("call_000_GenerateNamedPropertyTag", "call_002_GenerateNamedPropertyTag",
                     "call_000_GetTagFromNamedProperty")
        provider.generate_named_property_tag(mapi.PropertyDataType.BINARY)
        provider.generate_named_property_tag(data_type=7)
        provider.get_tag_from_named_property(l_id=-1)
        self.assertCalls("call_000_GenerateNamedPropertyTag %s 258" % h, "call_002_GenerateNamedPropertyTag %s 7" % h,
                         "call_000_GetTagFromNamedProperty %s -1" % h)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            provider.generate_named_property_tag()
        self.assertErrorList(cm, 3)
        with self.assertRaises(TypeError) as cm:
            provider.get_tag_from_named_property([])
        self.assertEqual(self.assertErrorList(cm, 2), [INT % "list", STR % "list"])
        self.assertNoCalls()


# ---- MapiNamedPropertyMappingStorage ---------------------------------------------------------------


class MappingStorageTest(Case):
    def test_members(self):
        p = self.made(mapi.MapiProperty, 1)
        s = MS()
        h, q = oid(s), oid(p)
        self.assertCalls("ctor_000_MapiNamedPropertyMappingStorage")
        self.ref.reset()
        # not modelled: the binding's road alone
        self.neutral("call_000_AddNamedPropertyMapping", "call_001_AddNamedPropertyMapping")
        s.add_named_property_mapping(p, 5, G)
        s.add_named_property_mapping(p, "n", G)
        self.neutral("call_001_AddNamedPropertyMapping")
        s.add_named_property_mapping(property=None, name_id=None, guid=G)
        self.ref.script("call_000_GetNextAvailablePropertyId", "int", 0x8000)
        self.assertEqual(s.get_next_available_property_id(mapi.MapiPropertyType.LONG), 0x8000)
        self.neutral("get_Name", "get_Content")  # no model writes them: the None roads alone
        self.assertEqual((s.name, s.content), (None, None))
        self.ref.script("call_000_GetPropertyLong", "int", 4)
        self.assertEqual(s.get_property_long(1), 4)  # inherited from the container
        g = str(G)
        self.assertCalls("call_000_AddNamedPropertyMapping %s %s 5 %s" % (h, q, g),
                         'call_001_AddNamedPropertyMapping %s %s "n" %s' % (h, q, g),
                         "call_001_AddNamedPropertyMapping %s null null %s" % (h, g),
                         "call_000_GetNextAvailablePropertyId %s 3" % h, "get_Name %s" % h, "get_Content %s" % h,
                         "call_000_GetPropertyLong %s 1" % h)

    def test_refusals(self):
        s = self.made(MS)
        p = self.made(mapi.MapiProperty, 1)
        with self.assertRaises(TypeError) as cm:
            s.add_named_property_mapping(5, 5, G)
        self.assertEqual(self.assertErrorList(cm, 2), [PROP % "int", PROP % "int"])
        with self.assertRaises(TypeError) as cm:
            s.add_named_property_mapping(p, 1.5, G)
        self.assertEqual(self.assertErrorList(cm, 2), [INT % "float", STR % "float"])
        with self.assertRaises(TypeError) as cm:
            s.add_named_property_mapping(p, 1, "guid")
        self.assertEqual(self.assertErrorList(cm, 2), ["can't build Guid from 'str'", STR % "int"])
        for value in (3, mapi.PropertyDataType.INTEGER32, None):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    s.get_next_available_property_id(value)
                self.assertEqual(str(cm.exception), "can't build MapiPropertyType value from '%s'"
                                 % type(value).__name__)
        with self.assertRaises(TypeError):
            MS(1)
        self.assertNoCalls()

    def test_casts(self):
        carrier = self.retyped("Tarvex.Email.Mapi.MapiNamedPropertyMappingStorage")
        r = MS._cast_to(carrier)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), MS)
        self.assertIs(mapi.MapiPropertyContainer._is_assignable(carrier), True)


# ---- Failed bindings ----------------------------------------------------------------------------


CHILD = r'''
import ctypes, gc, json
import tarvex.email.mapi as m
lib = ctypes.PyDLL(%r)
lib.tarvex_ref_counter.restype = ctypes.c_longlong
lib.tarvex_ref_script_next.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong, ctypes.c_char_p)
def try_get_value():
    c = m.MapiPropertyCollection()
    gc.collect()
    live = lib.tarvex_ref_counter(b"live")
    lst = [None]
    lib.tarvex_ref_script_next(b"call_000_TryGetValue", b"type", 0, b"Tarvex.Email.Mapi.MapiProperty")
    try:
        c.try_get_value(1, lst)
    finally:
        gc.collect()
        assert lst == [None], lst
        assert lib.tarvex_ref_counter(b"live") == live, "a handle was kept"
CASES = {
    "collection": lambda: m.MapiPropertyCollection(),
    "collection type_of": lambda: m.MapiPropertyCollection._type_of(),
    "provider type_of": lambda: m.INamedPropertyTagProvider._type_of(),
    "provider cast": lambda: m.INamedPropertyTagProvider._cast_to(None),
    "storage": lambda: m.MapiNamedPropertyMappingStorage(),
    "named": lambda: m.MapiNamedProperty(None, None, None),
    "try_get_value": try_get_value,
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
''' % INTEROP_PATH

REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


class BindingFailureTest(unittest.TestCase):
    def test_failed_collection_table(self):
        missing = (COLLECTION, "btp_SqSetItem")
        r = missing_entries_child(CHILD, [missing])
        own = ["TypeError", binding_text(*missing)]
        self.assertEqual(r["collection"], [own])
        self.assertEqual(r["collection type_of"], [own])
        for case in ("provider type_of", "provider cast", "storage", "named"):
            self.assertEqual(r[case][0], "ok")

    def test_failed_referenced_tables(self):
        for missing in ((PROVIDER, "call_001_GetTagFromNamedProperty"), (ENUMERABLE, "GetEnumerator")):
            with self.subTest(missing=missing):
                r = missing_entries_child(CHILD, [missing])
                own = ["TypeError", binding_text(*missing)]
                self.assertEqual(r["collection"], [REFERENCED, own])
                self.assertEqual(r["collection type_of"], [REFERENCED, own])
                if missing[0] == PROVIDER:
                    self.assertEqual(r["provider type_of"], [own])
                    self.assertEqual(r["provider cast"], [own])
                else:
                    self.assertEqual(r["provider type_of"][0], "ok")
                self.assertEqual(r["named"], ["ok", "MapiNamedProperty"])  # None is converted without the status

    def test_failed_storage_table(self):
        r = missing_entries_child(CHILD, [(STORAGE, "get_Content")])
        self.assertEqual(r["storage"], [["TypeError", binding_text(STORAGE, "get_Content")]])
        self.assertEqual(r["collection"], ["ok", "MapiPropertyCollection"])

    def test_a_found_property_that_cannot_be_wrapped_is_given_back(self):
        missing = (PROPERTY, "get_Descriptor")
        r = missing_entries_child(CHILD, [missing])
        self.assertEqual(r["try_get_value"], [["TypeError", binding_text(*missing)]])
        self.assertEqual(r["collection"], ["ok", "MapiPropertyCollection"])


# ---- Handles ----------------------------------------------------------------------------------------


class TagIndexTest(Case):
    """The collection is indexed by tag; every answer must stay the one a walk of its elements in
    order gives, whatever changed the elements."""

    def tags(self, c):
        return [p.tag for p in c if isinstance(p, mapi.MapiProperty)]

    def test_matches_a_walk_over_a_run_of_changes(self):
        c = PC()
        model = []  # the tags in order
        n = 600
        for i in range(n):
            tag = ((i * 7919) % n) << 16 | 3
            c.add(mapi.MapiProperty(tag, b"\1\0\0\0"))
            model.append(tag)
        with self.assertRaises(RuntimeError) as cm:
            c.add(mapi.MapiProperty(model[10], b""))
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): An item with the same key has "
                                            "already been added. Key: %d" % model[10])
        for k in range(0, n, 3):  # removals move every later position
            tag = model[k]
            self.assertIs(c.remove(tag), True)
        model = [t for k, t in enumerate(model) if k % 3]
        self.assertIs(c.remove(model[0] + 1), False)
        self.assertIs(c.remove(n << 16 | 3), False)
        c.add(mapi.MapiProperty(1 << 30 | 3, b""))
        model.append(1 << 30 | 3)
        self.assertEqual(self.tags(c), model)
        self.assertEqual(c.count, len(model))
        for k in (0, 1, len(model) // 2, len(model) - 1):
            with self.subTest(position=k):
                self.assertEqual(c.get_property(model[k]).tag, model[k])
                self.assertIs(c.contains_key(model[k]), True)
                self.assertEqual(c[k].tag, model[k])
        for gone in (0, 3, model[0] + 1, n << 16 | 3):
            self.assertIs(c.contains_key(gone), False)
            self.assertIsNone(c.get_property(gone))
        c.clear()
        self.assertEqual((c.count, self.tags(c), c.contains_key(model[0])), (0, [], False))
        c.add(mapi.MapiProperty(model[0], b""))
        self.assertEqual((c.count, c.get_property(model[0]).tag), (1, model[0]))

    def test_changes_made_around_the_index_are_seen(self):
        # (what changes the elements, the tags the walk then finds, count)
        def assign(c):
            c[1] = mapi.MapiProperty(9, b"")  # replaces tag 2 by 9
        def duplicate(c):
            c[2] = mapi.MapiProperty(1, b"x")  # a second tag 1: the first one answers
        kept = mapi.MapiProperty(7, b"")

        def control_api(c):
            self.append(c, b"object", ref=handle_of(kept))
            self.append(c, b"text", text=b"not a property")
        cases = ((assign, [1, 9, 3], 3), (duplicate, [1, 2, 1], 3), (control_api, [1, 2, 3, 7], 4))
        for change, tags, count in cases:
            with self.subTest(change=change.__name__):
                c = PC()
                for tag in (1, 2, 3):
                    c.add(mapi.MapiProperty(tag, b""))
                self.assertIs(c.contains_key(2), True)  # the index is made
                change(c)
                self.assertEqual(c.count, count)
                self.assertEqual([c[k].tag for k in range(count)], tags)
                for tag in (1, 2, 3, 7, 9):
                    self.assertIs(c.contains_key(tag), tag in tags)
                self.assertEqual(self.tags(c), tags)
        c = PC()
        for tag in (1, 2):
            c.add(mapi.MapiProperty(tag, b""))
        duplicate_of_first = mapi.MapiProperty(1, b"second")
        c[1] = duplicate_of_first
        self.assertEqual(c.get_property(1).data, b"")  # the first of the tag
        self.assertIs(c.remove(1), True)
        self.assertEqual(c.get_property(1).data, b"second")  # now the only one
        self.assertEqual(c.count, 1)

    def test_a_container_sees_its_collection_through_the_index(self):
        m = mapi.MapiMessage("a@example.com", "b@example.com", "Subject", "Body")
        props = m.properties
        before = props.count
        tag = 0x7FFF << 16 | 3
        m.set_property(mapi.MapiProperty(tag, b"\5\0\0\0"))
        self.assertEqual((props.count, props.get_property(tag).get_int32()), (before + 1, 5))
        m.set_property(mapi.MapiProperty(tag, b"\6\0\0\0"))  # replaced in its place
        self.assertEqual((props.count, props.get_property(tag).get_int32()), (before + 1, 6))
        m.remove_property(tag)
        self.assertEqual((props.count, props.contains_key(tag)), (before, False))



class LeakTest(Case):
    def test_members_give_every_handle_back(self):
        pd = self.made(mapi.PidTagPropertyDescriptor, 5)
        live = self.live()
        for _ in range(25):
            c = PC()
            p = mapi.MapiProperty(1)
            self.append(c, b"object", ref=handle_of(p))
            self.ref.script("btp_SqGetItem", "int", 0)
            self.neutral("call_000_Add", "call_001_Add")  # p's tag is taken by then
            # not modelled: the binding's road alone
            self.neutral("call_000_GetProperty", "call_001_GetProperty", "call_000_TryGetValue", "call_001_Remove")
            lst = [p]
            results = (c.get_property(1), c.get_property(pd), c.add(p), c.add(1, p), c.try_get_value(1, lst),
                       c.keys, c.values, list(c), c[0], TP._cast_to(c).value, MS(), c.remove(pd))
            c[0] = p
            for bad in ((1, 2), ("x",)):
                try:
                    c.add(*bad)
                except TypeError:
                    pass
            try:
                c[0]
            except IndexError:
                pass
            del c, p, lst, results
        self.assertEqual(self.live(), live)


if __name__ == "__main__":
    unittest.main()
