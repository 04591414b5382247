"""The property descriptors of tarvex.email.mapi (PropertyDescriptor and its
three kinds) and KnownPropertySets, driven through the reference managed side.
Its call log is the oracle for which entry ran and with what."""
import gc
import io
import unittest
import uuid

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import Oracle as BaseOracle, binding_text, handle_of, oid, type_name
import support
from support import generic_answers_on, missing_entries_child


NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
PD, TAG, LID, NAME = (mapi.PropertyDescriptor, mapi.PidTagPropertyDescriptor, mapi.PidLidPropertyDescriptor,
                      mapi.PidNamePropertyDescriptor)
K = mapi.KnownPropertySets
T = mapi.PropertyDataType
S = T.STRING  # 31
G1 = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
CAST = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
SETS = [("MEETING", "Meeting"), ("APPOINTMENT", "Appointment"), ("COMMON", "Common"),
        ("PUBLIC_STRINGS", "PublicStrings"), ("ADDRESS", "Address"), ("INTERNET_HEADERS", "InternetHeaders"),
        ("CALENDAR_ASSISTANT", "CalendarAssistant"), ("UNIFIED_MESSAGING", "UnifiedMessaging"), ("TASK", "Task"),
        ("SHARING", "Sharing"), ("LOG", "Log"), ("MESSAGING", "Messaging"), ("NOTE", "Note"),
        ("POST_RSS", "PostRss"), ("MAPI", "Mapi"), ("AIR_SYNC", "AirSync"), ("ENTITIES", "Entities"),
        ("ATTACHMENT", "Attachment")]
INT = "integer argument expected, got '%s'"
DT = "can't build PropertyDataType value from '%s'"
STR = "can't build String from '%s'"
GUID = "can't build Guid from '%s'"


class Oracle(BaseOracle):
    def with_state(self, cls, managed_type, lines):
        """An object of `cls` whose managed object holds the given saved-state lines."""
        data = ("\n".join(["TarvexRefObject 1", "type Tarvex.Email.MailMessage"] + lines) + "\nend\n").encode()
        carrier = email.MailMessage.load(io.BytesIO(data))
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()), 1)
        obj = cls._cast_to(carrier).value
        self.assertIs(type(obj), cls)
        self.ref.reset()
        return obj

    def made(self, cls, *args):
        obj = cls(*args)
        self.ref.reset()
        return obj


# ---- Shape --------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def own(self, cls, kind):
        d = vars(cls)
        if kind == "method":
            return [k for k, v in d.items() if type(v).__name__ in ("method_descriptor", "staticmethod")]
        if kind == "property":
            return [k for k, v in d.items() if type(v).__name__ == "getset_descriptor" and not k.startswith("__")]
        return [k for k, v in d.items() if type(v) is email._FieldDescrType]

    def test_member_tables(self):
        table = [
            (PD, ["get_instance", "parse", "equals", "get_type", "set_use_8_bit_string_as_unicode"] + CAST,
             ["data_type", "multiple_values_data_type", "canonical_name", "name"], ["use_8_bit_string_as_unicode"]),
            (TAG, ["equals", "get_type"] + CAST, ["id", "tag"], []),
            (LID, ["equals", "get_type"] + CAST, ["long_id", "property_set"], []),
            (NAME, ["equals", "get_type"] + CAST, ["property_set"], []),
            (K, ["get_type"] + CAST, [], [n for n, _ in SETS]),
        ]
        for cls, methods, properties, statics in table:
            with self.subTest(cls=cls.__name__):
                self.assertEqual(self.own(cls, "method"), methods)
                self.assertEqual(self.own(cls, "property"), properties)
                self.assertEqual(self.own(cls, "static"), statics)
                self.assertIsNone(vars(cls)["_tarvex_clr_host"])
                self.assertIsNone(vars(cls)["_tarvex_clr_castable_obj"])
                self.assertNotIn("_additional_interfaces", vars(cls))
                self.assertNotIn("_implicit_interfaces", vars(cls))

    def test_bases_and_inherited_members(self):
        for cls in (TAG, LID, NAME):
            self.assertEqual(cls.__bases__, (PD,))
            for name in ("get_instance", "parse", "set_use_8_bit_string_as_unicode", "data_type", "name",
                         "canonical_name", "multiple_values_data_type"):
                self.assertIs(getattr(cls, name), getattr(PD, name))
            self.assertIsNot(cls.equals, PD.equals)
        self.assertEqual(PD.__bases__, (object,))
        self.assertEqual(K.__bases__, (object,))

    def test_classes_without_constructor(self):
        for cls in (PD, K):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_static_attributes_are_read_only(self):
        for cls, name in ((PD, "use_8_bit_string_as_unicode"), (K, "COMMON")):
            with self.assertRaises((TypeError, AttributeError)):
                setattr(cls, name, True)
            self.assertIs(type(vars(cls)[name]), email._FieldDescrType)


# ---- PropertyDescriptor: the factories --------------------------------------------------------


class FactoryTest(Oracle):
    def test_overload_selection(self):
        # (args, kwargs, logged call, result type)
        table = [
            ((0x0037001F,), {}, "call_001_GetInstance 3604511", TAG),
            ((2 ** 40,), {}, "call_001_GetInstance %d" % 2 ** 40, TAG),
            ((-1,), {}, "call_001_GetInstance -1", TAG),
            ((5, S), {}, "call_000_GetInstance 5 31", TAG),
            ((), {"id": -2 ** 31, "data_type": T.BOOLEAN}, "call_000_GetInstance -2147483648 11", TAG),
            ((), {"tag": 7}, "call_001_GetInstance 7", TAG),
            ((5, S, G1), {}, "call_002_GetInstance 5 31 %s" % G1, LID),
            ((), {"lid": 2 ** 40, "data_type": S, "property_set": G1}, "call_002_GetInstance %d 31 %s" % (2 ** 40, G1),
             LID),
            (("n", S, G1), {}, "call_003_GetInstance \"n\" 31 %s" % G1, NAME),
            ((None, S, G1), {}, "call_003_GetInstance null 31 %s" % G1, NAME),
            ((), {"name": None, "data_type": S, "property_set": G1}, "call_003_GetInstance null 31 %s" % G1, NAME),
            ((None,), {}, "call_004_GetInstance null", PD),
            ((), {"property": None}, "call_004_GetInstance null", PD),
        ]
        for args, kwargs, call, cls in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(call.split(" ")[0])  # not modelled: the binding's road alone
                r = PD.get_instance(*args, **kwargs)
                self.assertIs(type(r), cls)
                self.assertCalls(call)
                self.assertIsNotNone(handle_of(r))

    def test_result_type_is_the_overloads_not_the_objects(self):
        # the managed answer is a name descriptor; overload 0 still wraps a tag descriptor
        self.ref.script("call_000_GetInstance", "type", text="Tarvex.Email.Mapi.PidNamePropertyDescriptor")
        self.assertIs(type(PD.get_instance(1, S)), TAG)
        self.ref.script("call_000_Parse", "type", text="Tarvex.Email.Mapi.PidTagPropertyDescriptor")
        r = PD.parse("PidTagSubject")
        self.assertIs(type(r), PD)
        self.assertNotIsInstance(r, TAG)

    def test_parse(self):
        for data, logged in (("PidTagSubject", "\"PidTagSubject\""), (None, "null"), ("", "\"\"")):
            with self.subTest(data=data):
                self.ref.reset()
                self.neutral("call_000_Parse")
                self.assertIs(type(PD.parse(data)), PD)
                self.assertCalls("call_000_Parse " + logged)
        self.ref.reset()
        self.neutral("call_000_Parse")
        self.assertIs(type(PD.parse(data="x")), PD)
        with self.assertRaises(TypeError) as cm:
            PD.parse(5)
        self.assertEqual(str(cm.exception), STR % "int")
        self.assertParserError(cm)
        with self.assertRaises(TypeError):
            PD.parse()
        self.assertCalls("call_000_Parse \"x\"")

    def test_no_overload_parses(self):
        # (args, kwargs, the five parse errors in trial order)
        AT_MOST = "function takes at most %d argument%s (%d given)"
        table = [
            ((5, 3), {}, [DT % "int", AT_MOST % (1, "", 2), DT % "int", STR % "int", AT_MOST % (1, "", 2)]),
            ((2 ** 31, S), {}, None),
            ((2 ** 63,), {}, None),
            ((True,), {}, None),
            (("x",), {}, None),
            ((5, S, "x"), {}, None),
            ((), {"id": 5, "type": S}, None),
        ]
        for args, kwargs, expected in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    PD.get_instance(*args, **kwargs)
                errors = self.assertErrorList(cm, 5)
                if expected is not None:
                    self.assertEqual(errors, expected)
                self.assertNoCalls()

    def test_refusal_texts(self):
        def errors(*args):
            with self.assertRaises(TypeError) as cm:
                PD.get_instance(*args)
            return self.assertErrorList(cm, 5)
        self.assertEqual(errors(True)[1], INT % "bool")
        self.assertEqual(errors(True)[4], "can't build MapiProperty value from 'bool'")
        self.assertEqual(errors("x")[4], "can't build MapiProperty value from 'str'")
        self.assertEqual(errors(5, S, "x")[2:4], [GUID % "str", STR % "int"])
        self.assertNoCalls()

    def test_int32_range_of_the_id(self):
        for value, ok in ((2 ** 31 - 1, True), (-2 ** 31, True), (2 ** 31, False), (-2 ** 31 - 1, False),
                          (2 ** 40, False)):
            with self.subTest(value=value):
                self.ref.reset()
                if ok:
                    self.neutral("call_000_GetInstance")  # not modelled: the binding's road alone
                    PD.get_instance(value, S)
                    TAG(value, S)
                    self.assertEntries("call_000_GetInstance", "ctor_000_PidTagPropertyDescriptor")
                else:
                    with self.assertRaises(TypeError):
                        PD.get_instance(value, S)
                    with self.assertRaises(TypeError):
                        TAG(value, S)
                    self.assertNoCalls()

    def test_managed_error_and_null_result(self):
        self.ref.raise_next("call_001_GetInstance", "ArgumentException", "bad tag")
        with self.assertRaises(RuntimeError) as cm:
            PD.get_instance(1)
        self.assertIn("bad tag", str(cm.exception))
        self.assertEntries("call_001_GetInstance")  # a managed failure is not retried with the next overload

    def test_derived_classes_reach_the_static_members(self):
        for cls in (TAG, LID, NAME):
            self.neutral("call_001_GetInstance")  # not modelled: the binding's road alone
            self.assertIs(type(cls.get_instance(3)), TAG)
            self.neutral("call_000_Parse")
            self.assertIs(type(cls.parse("x")), PD)
        self.assertEntries(*["call_001_GetInstance", "call_000_Parse"] * 3)


# ---- PropertyDescriptor: properties, equals, the class-wide switch ------------------------------


class PropertiesTest(Oracle):
    def test_managed_values(self):
        tag, lid = "Tarvex.Email.Mapi.PidTagPropertyDescriptor", "Tarvex.Email.Mapi.PidLidPropertyDescriptor"
        # (class, managed type, stored property, stored value, attribute, entry, expected result)
        table = [
            (TAG, tag, "i DataType", 31, "data_type", "get_DataType", T.STRING),
            (LID, lid, "i DataType", 4127, "data_type", "get_DataType", T.MULTIPLE_STRING),
            (TAG, tag, "b MultipleValuesDataType", 1, "multiple_values_data_type", "get_MultipleValuesDataType",
             True),
            (TAG, tag, "b MultipleValuesDataType", 0, "multiple_values_data_type", "get_MultipleValuesDataType",
             False),
            (TAG, tag, "i Id", -2 ** 31, "id", "get_Id", -2 ** 31),
            (TAG, tag, "i Id", 2 ** 31 - 1, "id", "get_Id", 2 ** 31 - 1),
            (TAG, tag, "i Tag", -2 ** 63, "tag", "get_Tag", -2 ** 63),
            (TAG, tag, "i Tag", 2 ** 63 - 1, "tag", "get_Tag", 2 ** 63 - 1),
            (LID, lid, "i LongId", 2 ** 40, "long_id", "get_LongId", 2 ** 40),
            (LID, lid, "i LongId", -1, "long_id", "get_LongId", -1),
        ]
        for cls, managed, stored, value, attr, entry, expected in table:
            with self.subTest(attr=attr, value=value):
                obj = self.with_state(cls, managed, ["%s %d" % (stored, value)])
                result = getattr(obj, attr)
                self.assertEqual(result, expected)
                self.assertIs(type(result), type(expected))
                self.assertCalls("%s %s" % (entry, oid(obj)))

    def test_data_type_is_always_the_enumeration(self):
        for value in (0, 31, 258, 0x7FFFFFFF, -1):
            t = self.with_state(TAG, "Tarvex.Email.Mapi.PidTagPropertyDescriptor", ["i DataType %d" % value])
            try:
                expected = T(value)  # whatever the class makes of the int, or its refusal
            except ValueError:
                with self.assertRaises(ValueError):
                    t.data_type
                continue
            r = t.data_type
            self.assertIsInstance(r, T)
            self.assertEqual(r, expected)

    def test_names_come_back_unchanged(self):
        t = self.with_state(TAG, "Tarvex.Email.Mapi.PidTagPropertyDescriptor",
                            ['s CanonicalName u' + "PidTagSubject".encode("utf-16-be").hex(),
                             's Name u' + "Subject".encode("utf-16-be").hex()])
        fresh = self.made(TAG, 1, S)
        self.assertEqual((t.canonical_name, t.name), ("PidTagSubject", "Subject"))
        # a descriptor made from a tag and a type has no names: refused by name, not None
        for attr, managed in (("canonical_name", "CanonicalName"), ("name", "Name")):
            with self.assertRaises(RuntimeError) as cm:
                getattr(fresh, attr)
            self.assertEqual(str(cm.exception), support.refusal("PropertyDescriptor", managed))
        self.assertEntries("get_CanonicalName", "get_Name", "get_CanonicalName", "get_Name")

    def test_property_set_is_the_managed_guid(self):
        raw = G1.bytes_le
        for cls, managed in ((LID, "Tarvex.Email.Mapi.PidLidPropertyDescriptor"),
                             (NAME, "Tarvex.Email.Mapi.PidNamePropertyDescriptor")):
            with self.subTest(cls=cls.__name__):
                obj = self.with_state(cls, managed, ["g PropertySet " + raw.hex()])
                first, second = obj.property_set, obj.property_set
                self.assertEqual(first, G1)
                self.assertIs(type(first), uuid.UUID)
                self.assertIsNot(first, second)
                self.assertCalls("get_PropertySet %s" % oid(obj), "get_PropertySet %s" % oid(obj))

    def test_properties_are_read_only(self):
        t = self.made(TAG, 1, S)
        for attr in ("data_type", "multiple_values_data_type", "canonical_name", "name", "id", "tag"):
            with self.assertRaises(AttributeError):
                setattr(t, attr, None)
        self.assertNoCalls()

    def test_equals(self):
        t, l, n = self.made(TAG, 1, S), self.made(LID, 1, S, G1), self.made(NAME, "n", S, G1)
        p = self.ref.reset() or self.neutral("call_000_Parse") or PD.parse("x")
        self.ref.reset()
        # (receiver, argument, logged argument)
        for receiver in (t, l, n, p):
            for other, logged in ((t, oid(t)), (l, oid(l)), (n, oid(n)), (p, oid(p)), (None, "null")):
                with self.subTest(receiver=type(receiver).__name__, other=type(other).__name__):
                    self.ref.reset()
                    self.ref.script("call_000_Equals", "int", 1)
                    self.assertIs(receiver.equals(other), True)
                    self.neutral("call_000_Equals")  # not modelled: the binding's road alone
                    self.assertIs(receiver.equals(other=other), False)
                    self.assertCalls(*["call_000_Equals %s %s" % (oid(receiver), logged)] * 2)

    def test_equals_refusals(self):
        t = self.made(TAG, 1, S)
        for cls, receiver in ((TAG, t), (PD, t)):
            for bad, shown in ((5, "int"), ("x", "str"), (uuid.UUID(int=0), "UUID"),
                               (email.MailMessage(), "tarvex.email.MailMessage")):
                with self.subTest(bad=shown):
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        cls.equals(receiver, bad)
                    self.assertEqual(str(cm.exception), "can't build PropertyDescriptor value from '%s'" % shown)
                    self.assertEqual([e for e in self.ref.entries() if e != "btp_IsAssignable"], [])
        with self.assertRaises(TypeError):
            t.equals()

    def test_assignable_object_passes_through_the_converter(self):
        t = self.made(TAG, 1, S)
        carrier = email.MailMessage()
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.neutral("call_000_Equals")  # not modelled: the binding's road alone
        t.equals(carrier)
        self.assertCalls("btp_IsAssignable %s" % oid(carrier), "call_000_Equals %s %s" % (oid(t), oid(carrier)))

    def test_class_wide_switch(self):
        before = PD.use_8_bit_string_as_unicode
        self.addCleanup(PD.set_use_8_bit_string_as_unicode, before)
        self.ref.reset()
        self.assertIsNone(PD.set_use_8_bit_string_as_unicode(True))
        self.assertIs(PD.use_8_bit_string_as_unicode, True)
        self.assertIs(TAG.use_8_bit_string_as_unicode, True)
        self.assertIsNone(TAG.set_use_8_bit_string_as_unicode(False))
        self.assertIs(PD.use_8_bit_string_as_unicode, False)
        self.assertCalls("setsa_Use8BitStringAsUnicode true", "getsa_Use8BitStringAsUnicode",
                         "getsa_Use8BitStringAsUnicode", "setsa_Use8BitStringAsUnicode false",
                         "getsa_Use8BitStringAsUnicode")
        self.ref.reset()
        for bad in (1, 0, None, "x"):
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError) as cm:
                    PD.set_use_8_bit_string_as_unicode(bad)
                self.assertEqual(str(cm.exception), "can't build bool from '%s'" % type_name(bad))
        with self.assertRaises(TypeError):
            PD.set_use_8_bit_string_as_unicode(value=True)
        with self.assertRaises(TypeError):
            PD.set_use_8_bit_string_as_unicode(True, True)
        self.assertNoCalls()


# ---- The constructors of the three kinds ------------------------------------------------------


class ConstructorTest(Oracle):
    def test_overload_selection(self):
        g = str(G1)
        # (class, args, kwargs, logged call)
        table = [
            (TAG, (5, S), {}, "ctor_000_PidTagPropertyDescriptor 5 31"),
            (TAG, (), {"id": 5, "type": S}, "ctor_000_PidTagPropertyDescriptor 5 31"),
            (TAG, ("c", 5, S), {}, "ctor_001_PidTagPropertyDescriptor \"c\" 5 31"),
            (TAG, (None, 5, S), {}, "ctor_001_PidTagPropertyDescriptor null 5 31"),
            (TAG, ("c", "n", 5, S), {}, "ctor_002_PidTagPropertyDescriptor \"c\" \"n\" 5 31"),
            (TAG, (0x0037001F,), {}, "ctor_003_PidTagPropertyDescriptor 3604511"),
            (TAG, (), {"tag": -2 ** 63}, "ctor_003_PidTagPropertyDescriptor %d" % -2 ** 63),
            (TAG, ("c", "n", 7), {}, "ctor_004_PidTagPropertyDescriptor \"c\" \"n\" 7"),
            (TAG, (None, None, 2 ** 40), {}, "ctor_004_PidTagPropertyDescriptor null null %d" % 2 ** 40),
            (LID, (5, S, G1), {}, "ctor_000_PidLidPropertyDescriptor 5 31 " + g),
            (LID, (), {"long_id": 2 ** 40, "type": S, "property_set": G1},
             "ctor_000_PidLidPropertyDescriptor %d 31 %s" % (2 ** 40, g)),
            (LID, ("c", 5, S, G1), {}, "ctor_001_PidLidPropertyDescriptor \"c\" 5 31 " + g),
            (LID, ("c", "n", 5, S, G1), {}, "ctor_002_PidLidPropertyDescriptor \"c\" \"n\" 5 31 " + g),
            (NAME, ("n", S, G1), {}, "ctor_000_PidNamePropertyDescriptor \"n\" 31 " + g),
            (NAME, (None, S, G1), {}, "ctor_000_PidNamePropertyDescriptor null 31 " + g),
            (NAME, ("c", "n", S, G1), {}, "ctor_001_PidNamePropertyDescriptor \"c\" \"n\" 31 " + g),
        ]
        for cls, args, kwargs, call in table:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                obj = cls(*args, **kwargs)
                self.assertIsNotNone(handle_of(obj))
                self.assertCalls(call)

    def test_common_set_builds_a_lid_descriptor(self):
        common = K.COMMON
        self.ref.reset()
        LID(1, S, common)
        self.assertCalls("ctor_000_PidLidPropertyDescriptor 1 31 %s" % common)

    def test_no_overload_parses(self):
        # (class, args, kwargs, number of overloads, expected errors or None)
        table = [
            (TAG, (5, 3), {}, 5, [DT % "int", STR % "int", STR % "int", "function takes at most 1 argument (2 given)",
                                  STR % "int"]),
            (TAG, (True,), {}, 5, None),
            (TAG, (), {}, 5, None),
            (TAG, (2 ** 63,), {}, 5, None),
            (TAG, (), {"id": 5, "data_type": S}, 5, None),
            (LID, (5, S, "x"), {}, 3, [GUID % "str", STR % "int", STR % "int"]),
            (LID, (), {"lid": 5, "type": S, "property_set": G1}, 3, None),
            (LID, (2 ** 63, S, G1), {}, 3, None),
            (NAME, (5, S, G1), {}, 2, [STR % "int", STR % "int"]),
            (NAME, ("n", 31, G1), {}, 2, None),
        ]
        for cls, args, kwargs, count, expected in table:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                errors = self.assertErrorList(cm, count)
                if expected is not None:
                    self.assertEqual(errors[:len(expected)], expected)
                self.assertNoCalls()

    def test_managed_error_keeps_the_handle_for_deallocation(self):
        gc.collect()
        live = self.ref.counter("live")
        for cls, args, entry in ((TAG, (1, S), "ctor_000_PidTagPropertyDescriptor"),
                                 (LID, (1, S, G1), "ctor_000_PidLidPropertyDescriptor"),
                                 (NAME, ("n", S, G1), "ctor_000_PidNamePropertyDescriptor")):
            with self.subTest(cls=cls.__name__):
                self.ref.raise_next(entry, "ArgumentException", "refused")
                with self.assertRaises(RuntimeError) as cm:
                    cls(*args)
                self.assertIn("refused", str(cm.exception))
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)

    def test_null_handle_instances_do_not_crash(self):
        for cls in (TAG, LID, NAME):
            obj = cls.__new__(cls)
            with self.subTest(cls=cls.__name__):
                for call in (lambda: obj.equals(None), lambda: obj.data_type, lambda: obj.name):
                    try:
                        call()
                    except (RuntimeError, TypeError, ValueError):
                        pass


# ---- Cast family ------------------------------------------------------------------------------


class CastTest(Oracle):
    def test_cast_to_wraps_in_the_called_class(self):
        for cls in (PD, TAG, LID, NAME):
            carrier = self.retyped("Tarvex.Email.Mapi." + cls.__name__)
            with self.subTest(cls=cls.__name__):
                r = cls._cast_to(carrier)
                self.assertEqual(r.status, 1)
                self.assertIs(type(r.value), cls)
                self.assertIs(type(cls._type_of()), pymirel.Type)

    def test_parsed_descriptor_reaches_derived_members_by_a_cast(self):
        self.ref.script("call_000_Parse", "type", text="Tarvex.Email.Mapi.PidTagPropertyDescriptor")
        p = PD.parse("PidTagSubject")
        t = TAG._cast_to(p).value
        self.assertIs(type(t), TAG)
        self.ref.reset()
        self.neutral("get_Tag")  # the scripted parse wrote no tag: the cast's road alone
        t.tag
        self.assertCalls("get_Tag %s" % oid(t))


# ---- KnownPropertySets ------------------------------------------------------------------------


class KnownPropertySetsTest(Oracle):
    def test_each_of_the_eighteen_reads_its_entry(self):
        self.assertEqual(len(SETS), 18)
        for attr, managed in SETS:
            with self.subTest(attr=attr):
                self.ref.reset()
                with generic_answers_on():  # a set whose GUID the reference side does not know refuses
                    first, second = getattr(K, attr), getattr(K, attr)
                self.assertIs(type(first), uuid.UUID)
                self.assertEqual(first, second)
                self.assertIsNot(first, second)
                self.assertCalls("getsa_" + managed, "getsa_" + managed)

    def test_no_setters(self):
        for attr, _ in SETS:
            self.assertFalse(hasattr(K, "set_" + attr))

    def test_static_cast_family(self):
        t = self.made(TAG, 1, S)
        objects = (None, 5, t, self.retyped("Tarvex.Email.Mapi.KnownPropertySets"))
        self.assertStaticCastFamily(K, objects, "tarvex.email.mapi.KnownPropertySets")


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import json, uuid
import tarvex.email.mapi as m
T = m.PropertyDataType.STRING
CASES = {
    "get_instance": lambda: m.PropertyDescriptor.get_instance(1),
    "tag get_instance": lambda: m.PidTagPropertyDescriptor.get_instance(1),
    "parse": lambda: m.PropertyDescriptor.parse(""),
    "switch": lambda: m.PropertyDescriptor.use_8_bit_string_as_unicode,
    "set switch": lambda: m.PropertyDescriptor.set_use_8_bit_string_as_unicode(True),
    "type_of": lambda: m.PropertyDescriptor._type_of(),
    "tag": lambda: m.PidTagPropertyDescriptor(1, T),
    "lid": lambda: m.PidLidPropertyDescriptor(1, T, uuid.UUID(int=1)),
    "name": lambda: m.PidNamePropertyDescriptor("n", T, uuid.UUID(int=1)),
    "tag type_of": lambda: m.PidTagPropertyDescriptor._type_of(),
    "common": lambda: m.KnownPropertySets.COMMON,
    "attachment": lambda: m.KnownPropertySets.ATTACHMENT,
    "sets type_of": lambda: m.KnownPropertySets._type_of(),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''

REFERENCED = ["TypeError", "one or more refereced type is not initialized"]


def run_child(missing):
    return missing_entries_child(CHILD, missing)


class BindingFailureTest(unittest.TestCase):
    PD = (NS + "Property_CD2ADAF8", "setsa_Use8BitStringAsUnicode")
    TAG = (NS + "PidTagPr_C2048F13", "get_Tag")
    LID = (NS + "PidLidPr_19C45251", "call_000_Equals")
    NAME = (NS + "PidNameP_AFD9DEC7", "ctor_000_PidNamePropertyDescriptor")
    SETS = (NS + "KnownPro_BCD07FA0", "getsa_Attachment")

    def test_failed_base_table(self):
        r = run_child([self.PD])
        own = [["TypeError", binding_text(*self.PD)]]
        for case in ("get_instance", "tag get_instance", "parse", "switch", "set switch", "type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)
        for case in ("tag", "lid", "name", "tag type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [REFERENCED, own[0]])
        for case in ("common", "sets type_of"):
            self.assertEqual(r[case][0], "ok")

    def test_failed_own_tables(self):
        r = run_child([self.TAG, self.LID, self.NAME, self.SETS])
        self.assertEqual(r["tag"], [["TypeError", binding_text(*self.TAG)]])
        self.assertEqual(r["tag type_of"], [["TypeError", binding_text(*self.TAG)]])
        self.assertEqual(r["lid"], [["TypeError", binding_text(*self.LID)]])
        self.assertEqual(r["name"], [["TypeError", binding_text(*self.NAME)]])
        for case in ("common", "attachment", "sets type_of"):
            with self.subTest(case=case):
                self.assertEqual(r[case], [["TypeError", binding_text(*self.SETS)]])
        # the static members are PropertyDescriptor's and test its status only; a failed factory
        # result type cannot be wrapped
        self.assertEqual(r["parse"], ["ok", "PropertyDescriptor"])
        self.assertEqual(r["switch"], ["ok", "bool"])
        self.assertEqual(r["tag get_instance"][-1], ["TypeError", binding_text(*self.TAG)])


# ---- Handles ----------------------------------------------------------------------------------


class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(30):
            t = TAG("c", "n", 1, S)
            l = LID(1, S, G1)
            n = NAME("n", S, G1)
            self.ref.script("call_000_Parse", "neutral")
            self.neutral("call_001_GetInstance", "call_000_GetInstance", "call_002_GetInstance", "call_003_GetInstance",
                         "call_004_GetInstance", "call_000_Equals", "call_000_Equals")  # not modelled: the binding's road alone
            results = (PD.get_instance(1), PD.get_instance(1, S), PD.get_instance(1, S, G1),
                       PD.get_instance("n", S, G1), PD.get_instance(None), PD.parse("x"),
                       t.equals(l), n.equals(None), t.data_type, t.name, l.property_set, K.COMMON,
                       TAG._cast_to(t).value, PD.use_8_bit_string_as_unicode)
            for bad in ((5, 3), ("x",)):
                try:
                    PD.get_instance(*bad)
                except TypeError:
                    pass
            try:
                TAG("a", "b")
            except TypeError:
                pass
            del t, l, n, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
