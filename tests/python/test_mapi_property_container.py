"""MapiPropertyContainer and the property streams of tarvex.email.mapi: the
typed property getters (nullable results), the "try" members with their out
lists, set_property's two overloads, the stream constructors and properties,
the cast family and the binding failures, driven through the reference managed
side. Its call log is the oracle for which entry ran and with what."""
import datetime
import gc
import sys
import unittest

import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, oid, ticks
from support import generic_answers_on, missing_entries_child

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
CONTAINER = NS + "MapiProp_0C8489EC"
STREAM = NS + "MapiProp_CF9D7BDE"
MESSAGE_STREAM = NS + "MapiMess_C453A629"
ATTACHMENT_STREAM = NS + "MapiAtta_D683C5C1"
RECIPIENT_STREAM = NS + "MapiReci_5404B7F4"
C = mapi.MapiPropertyContainer
STREAMS = (mapi.MapiPropertyStream, mapi.MapiMessagePropertyStream, mapi.MapiAttachmentPropertyStream,
           mapi.MapiRecipientPropertyStream)
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
METHODS = ["set_property", "try_get_property_string", "get_property_string", "get_property",
           "try_get_property_data", "get_property_bytes", "get_property_int32", "get_property_long",
           "get_property_short", "get_property_boolean", "get_property_date_time", "is_store_unicode_ok",
           "try_get_property_date_time", "try_get_property_long", "try_get_property_int32"]

INT = "integer argument expected, got '%s'"
STR = "can't build String from '%s'"
DATE = "can't build DateTime from '%s'"
OUT = "argument should be empty list or list contains default value, not '%s'"
PD = "can't build PropertyDescriptor value from '%s'"
PROP = "can't build MapiProperty value from '%s'"
D1 = datetime.datetime(2024, 5, 6, 7, 8, 9)


def dt_ticks(value):
    return ticks(value.date()) + ((value.hour * 60 + value.minute) * 60 + value.second) * 10 ** 7


class MyList(list):
    pass


class Case(Oracle):
    def container(self):
        return self.retyped("Tarvex.Email.Mapi.MapiPropertyContainer", C)

    def made(self, cls, *args):
        obj = cls(*args)
        self.ref.reset()
        return obj


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_member_tables(self):
        d = vars(C)
        self.assertEqual([k for k in d if k in METHODS + CAST_FAMILY], METHODS + CAST_FAMILY)
        self.assertEqual([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"],
                         ["properties", "code_page"])
        # the stream's own properties stand in its own dictionary, before the container's
        s = vars(mapi.MapiPropertyStream)
        self.assertEqual([k for k, v in s.items() if type(v).__name__ == "getset_descriptor"],
                         ["name", "properties", "content"])
        self.assertIsNot(s["properties"], d["properties"])
        self.assertIs(mapi.MapiPropertyStream.properties, s["properties"])
        for cls in STREAMS[1:]:
            self.assertFalse([k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"])

    def test_bases_and_markers(self):
        self.assertEqual(C.__bases__, (object,))
        self.assertEqual(mapi.MapiPropertyStream.__bases__, (C,))
        for cls in (C,) + STREAMS:
            with self.subTest(cls=cls.__name__):
                d = vars(cls)
                self.assertIs(d["_tarvex_clr_host"], None)
                self.assertIs(d["_tarvex_clr_castable_obj"], None)
                self.assertNotIn("_additional_interfaces", d)
                self.assertNotIn("_implicit_interfaces", d)
                if cls is not mapi.MapiPropertyStream:
                    self.assertEqual(cls.__bases__, (mapi.MapiPropertyStream,) if cls in STREAMS else (object,))

    def test_classes_without_constructor(self):
        for cls in (C, mapi.MapiPropertyStream, mapi.MapiRecipientPropertyStream):
            for args in ((), (1,)):
                with self.subTest(cls=cls.__name__, args=args):
                    with self.assertRaises(TypeError) as cm:
                        cls(*args)
                    self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- Calls --------------------------------------------------------------------------------------


class DispatchTest(Case):
    @generic_answers_on()
    def test_every_member_calls_its_entry(self):
        c = self.container()
        pd = self.made(mapi.PidTagPropertyDescriptor, 5)
        p = self.made(mapi.MapiProperty, 1)
        h, d, q = oid(c), oid(pd), oid(p)
        # (member, args, kwargs, call-log line, result type)
        table = [
            ("set_property", (pd, 5), {}, "call_000_SetProperty %s %s variant{6}" % (h, d), type(None)),
            ("set_property", (None, "x"), {}, "call_000_SetProperty %s null variant{3}" % h, type(None)),
            ("set_property", (p,), {}, "call_001_SetProperty %s %s" % (h, q), type(None)),
            ("set_property", (), {"value": None}, "call_001_SetProperty %s null" % h, type(None)),
            ("try_get_property_string", (1, 1252), {}, "call_000_TryGetPropertyString %s 1 1252" % h, str),
            ("try_get_property_string", (2,), {}, "call_001_TryGetPropertyString %s 2" % h, str),
            ("try_get_property_string", (3, [], 65001), {},
             "call_002_TryGetPropertyString %s 3 null 65001" % h, bool),
            ("try_get_property_string", (4, ["d"]), {}, 'call_003_TryGetPropertyString %s 4 "d"' % h, bool),
            ("try_get_property_string", (), {"tag": 5, "value": [None]},
             "call_003_TryGetPropertyString %s 5 null" % h, bool),
            ("get_property_string", (-1, 7), {}, "call_000_GetPropertyString %s -1 7" % h, str),
            ("get_property_string", (2 ** 62,), {}, "call_001_GetPropertyString %s %d" % (h, 2 ** 62), str),
            ("get_property", (pd,), {}, "call_000_GetProperty %s %s" % (h, d), mapi.MapiProperty),
            ("get_property", (None,), {}, "call_000_GetProperty %s null" % h, mapi.MapiProperty),
            ("try_get_property_data", (6,), {}, "call_000_TryGetPropertyData %s 6" % h, str),
            ("get_property_bytes", (7,), {}, "call_000_GetPropertyBytes %s 7" % h, str),
            ("get_property_int32", (8,), {}, "call_000_GetPropertyInt32 %s 8" % h, type(None)),
            ("get_property_long", (9,), {}, "call_000_GetPropertyLong %s 9" % h, type(None)),
            ("get_property_short", (10,), {}, "call_000_GetPropertyShort %s 10" % h, type(None)),
            ("get_property_boolean", (11,), {}, "call_000_GetPropertyBoolean %s 11" % h, type(None)),
            ("get_property_date_time", (), {"key": 12}, "call_000_GetPropertyDateTime %s 12" % h, type(None)),
            ("is_store_unicode_ok", (), {}, "call_000_IsStoreUnicodeOk %s" % h, bool),
            ("try_get_property_date_time", (13, [D1]), {},
             "call_000_TryGetPropertyDateTime %s 13 dt:%d" % (h, dt_ticks(D1)), bool),
            ("try_get_property_long", (14, [2 ** 40]), {}, "call_000_TryGetPropertyLong %s 14 %d" % (h, 2 ** 40), bool),
            ("try_get_property_int32", (15, []), {}, "call_000_TryGetPropertyInt32 %s 15 0" % h, bool),
        ]
        self.assertEqual({t[0] for t in table}, set(METHODS))
        for name, args, kwargs, line, result in table:
            with self.subTest(line=line):
                self.ref.reset()
                self.neutral(line.split()[0])  # the binding's side alone
                got = getattr(c, name)(*args, **kwargs)
                self.assertIs(type(got), result)
                if args and args[0] is p:
                    # overload 000 converts the property as a descriptor first: the managed side refuses it
                    self.assertCalls("btp_IsAssignable %s" % q, line)
                else:
                    self.assertCalls(line)
        for prop, entry, result in (("properties", "get_Properties", mapi.MapiPropertyCollection),
                                    ("code_page", "get_CodePage", int)):
            with self.subTest(prop=prop):
                self.ref.reset()
                self.assertIs(type(getattr(c, prop)), result)
                self.assertCalls("%s %s" % (entry, h))

    def test_entry_objects_come_back_unchanged(self):
        c = self.container()
        for name, args, entry in (("try_get_property_string", (1, 2), "call_000_TryGetPropertyString"),
                                  ("get_property_string", (1,), "call_001_GetPropertyString"),
                                  ("try_get_property_data", (1,), "call_000_TryGetPropertyData"),
                                  ("get_property_bytes", (1,), "call_000_GetPropertyBytes")):
            with self.subTest(entry=entry):
                self.ref.script(entry, "string", text="managed \u00e9")
                self.assertEqual(getattr(c, name)(*args), "managed \u00e9")
                self.ref.script(entry, "string")
                self.assertIsNone(getattr(c, name)(*args))

    def test_no_overload_parses(self):
        c = self.container()
        AT_MOST = "function takes at most 1 argument (2 given)"
        # (member, args, kwargs, the parse errors in trial order)
        table = [
            ("set_property", (5,), {}, [PD % "int", PROP % "int"]),
            ("set_property", ("x", 1), {}, [PD % "str", "function takes at most 1 argument (2 given)"]),
            ("try_get_property_string", (1, (1,)), {}, [INT % "tuple", AT_MOST, OUT % "tuple", OUT % "tuple"]),
            ("try_get_property_string", (1, MyList()), {}, [INT % "MyList", AT_MOST, OUT % "MyList", OUT % "MyList"]),
            ("try_get_property_string", (1, [5]), {}, [INT % "list", AT_MOST, STR % "int", STR % "int"]),
            ("try_get_property_string", ("x",), {}, [INT % "str"] * 4),
            ("get_property_string", ("x",), {}, [INT % "str", INT % "str"]),
            ("get_property_string", (1.5, 1), {}, [INT % "float", "function takes at most 1 argument (2 given)"]),
        ]
        for name, args, kwargs, expected in table:
            with self.subTest(name=name, args=args):
                with self.assertRaises(TypeError) as cm:
                    getattr(c, name)(*args, **kwargs)
                self.assertEqual(self.assertErrorList(cm, len(expected)), expected)
        self.assertNoCalls()

    def test_single_overload_refusals(self):
        c = self.container()
        # (member, args, kwargs, exception, text or None for the parser's own)
        table = [
            ("get_property", (5,), {}, TypeError, PD % "int"),
            ("get_property", (), {}, TypeError, None),
            ("get_property_int32", ("x",), {}, TypeError, INT % "str"),
            ("get_property_long", (True,), {}, TypeError, INT % "bool"),
            ("get_property_short", (2 ** 63,), {}, OverflowError, None),
            ("get_property_date_time", (), {"tag": 1}, TypeError, None),
            ("is_store_unicode_ok", (1,), {}, TypeError, None),
            ("try_get_property_int32", (1, (1,)), {}, TypeError, OUT % "tuple"),
            ("try_get_property_long", (1, MyList([5])), {}, TypeError, OUT % "MyList"),
            ("try_get_property_long", (1, {}), {}, TypeError, OUT % "dict"),
            ("try_get_property_long", (1, None), {}, TypeError, OUT % "NoneType"),
            ("try_get_property_long", (1, ["5"]), {}, TypeError, INT % "str"),
            ("try_get_property_int32", (1, [2 ** 31]), {}, OverflowError, None),
            ("try_get_property_int32", (1, [-2 ** 31 - 1, 0]), {}, OverflowError, None),
            ("try_get_property_date_time", (1, ["2024"]), {}, TypeError, DATE % "str"),
            ("try_get_property_date_time", (1, [5]), {}, TypeError, DATE % "int"),
            ("try_get_property_date_time", (1,), {}, TypeError, None),
        ]
        for name, args, kwargs, exc, text in table:
            with self.subTest(name=name, args=args):
                with self.assertRaises(exc) as cm:
                    getattr(c, name)(*args, **kwargs)
                self.assertParserError(cm)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        c = self.container()
        for name, args, entry in (("get_property_int32", (1,), "call_000_GetPropertyInt32"),
                                  ("get_property_date_time", (1,), "call_000_GetPropertyDateTime"),
                                  ("try_get_property_string", (1, ["keep"]), "call_003_TryGetPropertyString"),
                                  ("set_property", (None,), "call_001_SetProperty"),
                                  ("get_property", (None,), "call_000_GetProperty")):
            with self.subTest(entry=entry):
                self.ref.reset()
                self.ref.raise_next(entry, "InvalidOperationException", "no " + name)
                with self.assertRaises(RuntimeError) as cm:
                    getattr(c, name)(*args)
                self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): no " + name)
                self.assertEntries(entry)  # not retried with another overload


# ---- Nullable getters ---------------------------------------------------------------------------


class NullableGetterTest(Case):
    def run_getter(self, name, entry, scripts):
        c = self.container()
        for what, value in scripts:
            self.ref.script(entry, what, value)
        return getattr(c, name)(5)

    def test_values_and_none(self):
        # (getter, entry, scripts, expected)
        table = [
            ("get_property_int32", "call_000_GetPropertyInt32", [], None),
            ("get_property_int32", "call_000_GetPropertyInt32", [("int", 7)], 7),
            ("get_property_int32", "call_000_GetPropertyInt32", [("int", -2 ** 31)], -2 ** 31),
            ("get_property_int32", "call_000_GetPropertyInt32", [("int", 7), ("kind", 0)], None),
            ("get_property_int32", "call_000_GetPropertyInt32", [("kind", 1)], 0),
            ("get_property_long", "call_000_GetPropertyLong", [("int", 2 ** 40)], 2 ** 40),
            ("get_property_long", "call_000_GetPropertyLong", [("int", -1), ("kind", 0)], None),
            ("get_property_long", "call_000_GetPropertyLong", [("int", -2 ** 63)], -2 ** 63),
            # the int16 is sign-extended
            ("get_property_short", "call_000_GetPropertyShort", [("int", 65535)], -1),
            ("get_property_short", "call_000_GetPropertyShort", [("int", 32768)], -32768),
            ("get_property_short", "call_000_GetPropertyShort", [("int", 32767)], 32767),
            ("get_property_short", "call_000_GetPropertyShort", [("int", 9), ("kind", 0)], None),
            # the bool is the low byte
            ("get_property_boolean", "call_000_GetPropertyBoolean", [("int", 1)], True),
            ("get_property_boolean", "call_000_GetPropertyBoolean", [("int", 256)], False),
            ("get_property_boolean", "call_000_GetPropertyBoolean", [("int", 0x1FF)], True),
            ("get_property_boolean", "call_000_GetPropertyBoolean", [("kind", 1)], False),
            ("get_property_boolean", "call_000_GetPropertyBoolean", [("int", 1), ("kind", 0)], None),
            ("get_property_boolean", "call_000_GetPropertyBoolean", [], None),
            ("get_property_date_time", "call_000_GetPropertyDateTime", [("int", dt_ticks(D1))], D1),
            ("get_property_date_time", "call_000_GetPropertyDateTime", [("kind", 1)], datetime.datetime.min),
            ("get_property_date_time", "call_000_GetPropertyDateTime", [("int", 1), ("kind", 0)], None),
            ("get_property_date_time", "call_000_GetPropertyDateTime", [], None),
        ]
        for name, entry, scripts, expected in table:
            with self.subTest(name=name, scripts=scripts):
                got = self.run_getter(name, entry, scripts)
                if expected is None or isinstance(expected, bool):
                    self.assertIs(got, expected)
                else:
                    self.assertEqual((type(got), got), (type(expected), expected))

    def test_a_flag_set_beside_a_pending_error_still_raises(self):
        c = self.container()
        self.ref.script("call_000_GetPropertyLong", "int", 3)
        self.ref.raise_next("call_000_GetPropertyLong", "ArgumentException", "bad tag")
        with self.assertRaises(RuntimeError):
            c.get_property_long(1)

    def test_a_datetime_the_module_cannot_build_raises(self):
        c = self.container()
        self.ref.script("call_000_GetPropertyDateTime", "int", (1 << 62) - 1)
        with self.assertRaises((ValueError, OverflowError)):
            c.get_property_date_time(1)


# ---- "Try" members --------------------------------------------------------------------------------


class TryMemberTest(Case):
    ENTRIES = {"try_get_property_long": "call_000_TryGetPropertyLong",
               "try_get_property_int32": "call_000_TryGetPropertyInt32",
               "try_get_property_date_time": "call_000_TryGetPropertyDateTime",
               "try_get_property_string": "call_003_TryGetPropertyString"}

    def run_try(self, name, value, scripts=()):
        c = self.container()
        entry = self.ENTRIES[name]
        for what, v in scripts:
            if what == "string":
                self.ref.script(entry, what, text=v)
            else:
                self.ref.script(entry, what, v)
        answer = getattr(c, name)(1, value)
        return answer, self.ref.calls(entry)[-1].split(" ", 3)[-1]

    def test_long(self):
        # (list, scripts: the answer first, then the value read; answer, list after, default received)
        table = [
            ([], [], False, [0], "0"),
            ([], [("int", 1)], True, [0], "0"),
            ([None], [], False, [0], "0"),
            ([5], [], False, [5], "5"),
            ([5, "x", None], [("int", 1), ("int", -9)], True, [-9, "x", None], "5"),
            ([5], [("int", 0), ("int", 2 ** 62)], False, [2 ** 62], "5"),
            ([None, 3], [("int", 256), ("int", 4)], False, [4, 3], "0"),
            ([], [("int", 0x101), ("int", 4)], True, [4], "0"),
        ]
        for lst, scripts, answer, after, received in table:
            with self.subTest(lst=lst, scripts=scripts):
                got, token = self.run_try("try_get_property_long", lst, scripts)
                self.assertIs(got, answer)
                self.assertEqual(lst, after)
                self.assertEqual(token, received)

    def test_int32(self):
        table = [
            ([], [], False, [0], "0"),
            ([7], [("int", 1)], True, [7], "7"),
            ([-2 ** 31], [("int", 0), ("int", -1)], False, [-1], str(-2 ** 31)),
            ([None, None], [("int", 1), ("int", 2 ** 31 - 1)], True, [2 ** 31 - 1, None], "0"),
        ]
        for lst, scripts, answer, after, received in table:
            with self.subTest(lst=lst, scripts=scripts):
                got, token = self.run_try("try_get_property_int32", lst, scripts)
                self.assertIs(got, answer)
                self.assertEqual(lst, after)
                self.assertEqual(token, received)

    def test_date_time(self):
        d2 = datetime.datetime(2001, 2, 3)
        table = [
            ([], [], False, [datetime.datetime.min], "dt:0"),
            ([D1], [("int", 1)], True, [D1], "dt:%d" % dt_ticks(D1)),
            ([datetime.date(2001, 2, 3), 1], [("int", 0), ("int", dt_ticks(D1))], False, [D1, 1],
             "dt:%d" % ticks(d2.date())),
            ([None], [("int", 1), ("int", ticks(d2.date()))], True, [d2], "dt:0"),
        ]
        for lst, scripts, answer, after, received in table:
            with self.subTest(lst=lst, scripts=scripts):
                got, token = self.run_try("try_get_property_date_time", lst, scripts)
                self.assertIs(got, answer)
                self.assertEqual(lst, after)
                self.assertEqual(token, received)

    def test_string(self):
        table = [
            ([], [], False, [None], "null"),
            (["abc"], [], False, ["abc"], '"abc"'),
            (["abc", 2], [("int", 1), ("string", "read \u4e2d")], True, ["read \u4e2d", 2], '"abc"'),
            ([None], [("int", 1), ("string", None)], True, [None], "null"),
            ([""], [("string", "x")], False, ["x"], '""'),
        ]
        for lst, scripts, answer, after, received in table:
            with self.subTest(lst=lst, scripts=scripts):
                got, token = self.run_try("try_get_property_string", lst, scripts)
                self.assertIs(got, answer)
                self.assertEqual(lst, after)
                self.assertEqual(token, received)

    def test_overload_with_code_page(self):
        c = self.container()
        lst = ["d"]
        self.ref.script("call_002_TryGetPropertyString", "int", 1)
        self.assertIs(c.try_get_property_string(9, lst, 1252), True)
        self.assertEqual(lst, ["d"])
        self.assertCalls('call_002_TryGetPropertyString %s 9 "d" 1252' % oid(c))
        self.ref.reset()
        lst = []
        self.assertIs(c.try_get_property_string(tag=9, codepage=20127, value=lst), False)
        self.assertEqual(lst, [None])
        self.assertCalls("call_002_TryGetPropertyString %s 9 null 20127" % oid(c))

    def test_a_managed_error_leaves_the_list_alone(self):
        for name, lst in (("try_get_property_long", [5, 6]), ("try_get_property_int32", []),
                          ("try_get_property_date_time", [D1]), ("try_get_property_string", ["s"])):
            for how in ("raise before", "raise after filling"):
                with self.subTest(name=name, how=how):
                    c = self.container()
                    before = list(lst)
                    entry = self.ENTRIES[name]
                    if how == "raise before":
                        self.ref.raise_next(entry, "InvalidOperationException", "no value")
                    else:
                        self.ref.script(entry, "int", 1)
                        self.ref.script(entry, "kind", 2)
                        if name == "try_get_property_string":
                            self.ref.script(entry, "string", text="filled")
                        else:
                            self.ref.script(entry, "int", 3)
                    with self.assertRaises(RuntimeError):
                        getattr(c, name)(1, lst)
                    self.assertEqual(lst, before)

    def test_a_value_the_module_cannot_build_leaves_the_list_alone(self):
        c = self.container()
        lst = [D1, "x"]
        self.ref.script("call_000_TryGetPropertyDateTime", "int", 1)
        self.ref.script("call_000_TryGetPropertyDateTime", "int", (1 << 62) - 1)  # beyond year 9999
        with self.assertRaises((ValueError, OverflowError)):
            c.try_get_property_date_time(1, lst)
        self.assertEqual(lst, [D1, "x"])

    def test_the_held_default_is_given_back(self):
        c = self.container()
        text = "".join(["default ", str(id(self))])
        lst = [text]
        gc.collect()
        before = sys.getrefcount(text)
        for _ in range(20):
            c.try_get_property_string(1, lst)
            lst[0] = text
        gc.collect()
        self.assertEqual(sys.getrefcount(text), before)


# ---- Streams ----------------------------------------------------------------------------------------


class StreamTest(Case):
    @generic_answers_on()
    def test_constructors(self):
        item = self.retyped("Tarvex.Email.Mapi.MapiMessage", mapi.MapiMessage)
        table = [
            (mapi.MapiMessagePropertyStream, (None,), {}, "ctor_000_MapiMessagePropertyStream null"),
            (mapi.MapiMessagePropertyStream, (item,), {}, "ctor_000_MapiMessagePropertyStream %s" % oid(item)),
            (mapi.MapiMessagePropertyStream, (), {"parent": item},
             "ctor_000_MapiMessagePropertyStream %s" % oid(item)),
            (mapi.MapiAttachmentPropertyStream, (), {}, "ctor_000_MapiAttachmentPropertyStream"),
        ]
        for cls, args, kwargs, line in table:
            with self.subTest(line=line):
                self.ref.reset()
                s = cls(*args, **kwargs)
                self.assertIs(type(s), cls)
                self.assertCalls(line)

    def test_constructor_refusals(self):
        table = [
            (mapi.MapiMessagePropertyStream, (5,), {}, "can't build MapiMessageItemBase value from 'int'"),
            (mapi.MapiMessagePropertyStream, (), {}, None),
            (mapi.MapiMessagePropertyStream, (None, None), {}, None),
            (mapi.MapiMessagePropertyStream, (), {"item": None}, None),
            (mapi.MapiAttachmentPropertyStream, (None,), {}, None),
            (mapi.MapiAttachmentPropertyStream, (), {"parent": None}, None),
        ]
        for cls, args, kwargs, text in table:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                self.assertParserError(cm)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    @generic_answers_on()
    def test_properties_and_inherited_members(self):
        s = self.made(mapi.MapiAttachmentPropertyStream)
        h = oid(s)
        self.assertIsNone(s.content)
        self.assertIsNone(s.name)
        self.assertIs(type(s.properties), mapi.MapiPropertyCollection)
        self.assertIs(type(C.properties.__get__(s)), mapi.MapiPropertyCollection)
        self.ref.script("call_000_GetPropertyLong", "int", 77)
        self.assertEqual(s.get_property_long(3), 77)
        self.assertCalls("get_Content %s" % h, "get_Name %s" % h, "get_Properties %s" % h,
                         "get_Properties %s" % h, "call_000_GetPropertyLong %s 3" % h)
        for prop in ("name", "properties", "content"):
            with self.subTest(prop=prop):
                self.assertRaises(AttributeError, setattr, s, prop, None)

    def test_casts_reach_the_kind_specific_streams(self):
        carrier = self.retyped("Tarvex.Email.Mapi.MapiMessagePropertyStream", mapi.MapiPropertyStream)
        self.assertIs(type(carrier), mapi.MapiPropertyStream)
        for cls, status in ((mapi.MapiMessagePropertyStream, 1), (mapi.MapiPropertyStream, 1), (C, 1),
                            (mapi.MapiAttachmentPropertyStream, 0), (mapi.MapiRecipientPropertyStream, 0)):
            with self.subTest(cls=cls.__name__):
                for cast in (cls._cast_to, cls._cast_as):
                    r = cast(carrier)
                    self.assertEqual(r.status, status)
                    if status:
                        self.assertIs(type(r.value), cls)
                self.assertIs(cls._is_assignable(carrier), bool(status))
                self.assertIs(type(cls._type_of()), pymirel.Type)


class CastFamilyTest(Case):
    def test_container_casts(self):
        carrier = self.retyped("Tarvex.Email.Mapi.MapiAttachmentPropertyStream")
        r = C._cast_to(carrier)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), C)
        self.assertIs(C._is_assignable(carrier), True)
        self.assertIs(C._is_assignable(5), False)
        self.assertEqual(C._cast_to(5).status, 0)
        self.assertIs(type(C._type_of()), pymirel.Type)
        self.assertIs(type(r.value.get_type()), pymirel.Type)
        with self.assertRaises(TypeError) as cm:
            C._reinterpret_obj(5)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")


# ---- Failed bindings ----------------------------------------------------------------------------


CHILD = r'''
import json
import tarvex.email.mapi as m
CASES = {
    "container type_of": lambda: m.MapiPropertyContainer._type_of(),
    "container cast": lambda: m.MapiPropertyContainer._cast_to(None),
    "stream type_of": lambda: m.MapiPropertyStream._type_of(),
    "message stream": lambda: m.MapiMessagePropertyStream(None),
    "attachment stream": lambda: m.MapiAttachmentPropertyStream(),
    "recipient type_of": lambda: m.MapiRecipientPropertyStream._type_of(),
    "mapping storage": lambda: m.MapiNamedPropertyMappingStorage(),
    "collection": lambda: m.MapiPropertyCollection(),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''

REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


class BindingFailureTest(unittest.TestCase):
    def test_failed_container_table(self):
        missing = (CONTAINER, "call_000_TryGetPropertyInt32")
        r = missing_entries_child(CHILD, [missing])
        own = ["TypeError", binding_text(*missing)]
        self.assertEqual(r["container type_of"], [own])
        self.assertEqual(r["container cast"], [own])
        for case in ("stream type_of", "message stream", "attachment stream", "recipient type_of",
                     "mapping storage"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [REFERENCED, own])
        self.assertEqual(r["collection"], ["ok", "MapiPropertyCollection"])

    def test_failed_stream_tables(self):
        r = missing_entries_child(CHILD, [(STREAM, "get_Content")])
        own = ["TypeError", binding_text(STREAM, "get_Content")]
        self.assertEqual(r["stream type_of"], [own])
        for case in ("message stream", "attachment stream", "recipient type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [REFERENCED, own])
        for case in ("container type_of", "mapping storage"):
            self.assertEqual(r[case][0], "ok")
        r = missing_entries_child(CHILD, [(MESSAGE_STREAM, "btp_CastAs"), (RECIPIENT_STREAM, "btp_TypeOf")])
        self.assertEqual(r["message stream"], [["TypeError", binding_text(MESSAGE_STREAM, "btp_CastAs")]])
        self.assertEqual(r["recipient type_of"], [["TypeError", binding_text(RECIPIENT_STREAM, "btp_TypeOf")]])
        self.assertEqual(r["attachment stream"], ["ok", "MapiAttachmentPropertyStream"])


# ---- Handles ----------------------------------------------------------------------------------------


class LeakTest(Case):
    def test_members_give_every_handle_back(self):
        c = self.container()
        pd = self.made(mapi.PidTagPropertyDescriptor, 5)
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(25):
            p = mapi.MapiProperty(0x00010003, b"\x01\x00\x00\x00")
            s = mapi.MapiMessagePropertyStream(None)
            self.neutral("call_000_GetProperty", "call_000_SetProperty")
            results = (c.get_property(pd), c.properties, s.properties, c.set_property(p), c.set_property(pd, p),
                       c.try_get_property_long(1, []), c.get_property_int32(1), c.get_property_date_time(1),
                       C._cast_to(s).value, mapi.MapiAttachmentPropertyStream())
            for bad in ((5,), (pd,)):
                try:
                    c.set_property(*bad)
                except TypeError:
                    pass
            self.ref.raise_next("call_000_GetProperty", "ArgumentException", "x")
            try:
                c.get_property(None)
            except RuntimeError:
                pass
            del p, s, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
