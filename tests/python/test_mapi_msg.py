"""The MSG object model of tarvex.email.mapi.msg: MessageObject, its entities,
properties, collections, the property container interface, the comparer, the
custom attachment storage, MapiGuidConstants and the five enumerations, driven
through the reference managed side. Its call log is the oracle for which entry
ran and with what."""
import enum
import gc
import io
import os
import sys
import tempfile
import tracemalloc
import unittest
import uuid

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.mapi.msg as msg
import tarvex.pymirel as pymirel
from oracle import NULL_PATH, Oracle as BaseOracle, binding_text, handle_of, oid, type_name
from support import reference, missing_entries_child, touch

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekNs_Msg.VekCs_"
CLASSES = ("CustomAttachmentStorage", "IMessageObjectPropertyContainer", "MapiGuidConstants", "MessageObject",
           "MessageObjectAttachmentEntity", "MessageObjectAttachmentsCollection", "MessageObjectPropertiesCollection",
           "MessageObjectProperty", "MessageObjectPropertyComparerById", "MessageObjectRecipientEntity",
           "MessageObjectRecipientsCollection")
ENUMS = ("MapiPropertyFlags", "MapiType", "MessageObjectLoadFormat", "MessageObjectSaveFormat", "NamedPropertyKind")
PROPERTY = "Tarvex.Email.Mapi.Msg.MessageObjectProperty"

F, T, K = msg.MapiPropertyFlags, msg.MapiType, msg.NamedPropertyKind
LOAD, SAVE = msg.MessageObjectLoadFormat.MSG, msg.MessageObjectSaveFormat.MSG


class Oracle(BaseOracle):
    def setUp(self):
        super().setUp()
        touch("a.msg", "b.msg", "a")  # the path constructors read the file they name

    def with_state(self, cls, managed_type, **values):
        """An object of `cls` whose managed object holds the given integer (int)
        and boolean (bool) properties, loaded through the saved-state format."""
        lines = ["TarvexRefObject 1", "type Tarvex.Email.MailMessage"]  # the carrier's own kind
        for name, value in sorted(values.items()):
            lines.append("%s %s %d" % ("b" if isinstance(value, bool) else "i", name, value))
        data = ("\n".join(lines) + "\nend\n").encode()
        carrier = email.MailMessage.load(io.BytesIO(data))
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()), 1)
        obj = cls._cast_to(carrier).value
        self.assertIs(type(obj), cls)
        self.ref.reset()
        return obj

    def prop(self):
        self.neutral("ctor_000_MessageObjectProperty")  # the value is not kept: the members' roads alone
        p = msg.MessageObjectProperty(0x0037001F, F.READABLE, "subject")
        self.ref.reset()
        return p


# ---- The module ---------------------------------------------------------------------------


class ModuleTest(unittest.TestCase):
    def test_leaf_of_the_mapi_package(self):
        self.assertEqual(msg.__name__, "tarvex.email.mapi.msg")
        self.assertEqual(msg.__package__, "tarvex.email.mapi")
        self.assertFalse(hasattr(msg, "__path__"))
        self.assertIs(mapi.msg, msg)
        self.assertIs(sys.modules["tarvex.email.mapi.msg"], msg)

    def test_exactly_the_classes_and_enumerations(self):
        public = sorted(k for k in vars(msg) if not k.startswith("__"))
        self.assertEqual(public, sorted(CLASSES + ENUMS))
        for name in CLASSES:
            cls = getattr(msg, name)
            self.assertEqual("%s.%s" % (cls.__module__, cls.__name__), "tarvex.email.mapi.msg." + name)
            self.assertIs(cls.__base__, object)

    def test_wrapper_types(self):
        for name in CLASSES:
            cls = getattr(msg, name)
            with self.subTest(cls=name):
                with self.assertRaises(TypeError):
                    type("Derived", (cls,), {})
                self.assertFalse(hasattr(cls, "__enter__"))
                self.assertIsNone(vars(cls)["_tarvex_clr_host"])
                self.assertIsNone(vars(cls)["_tarvex_clr_castable_obj"])

    def test_interface_sets(self):
        container = {"IMessageObjectPropertyContainer"}
        adapters = {"_IterableWrapper", "_IListWrapper", "_IColWrapper"}
        cases = (("MessageObject", container), ("MessageObjectRecipientEntity", container),
                 ("MessageObjectAttachmentEntity", container), ("MessageObjectPropertiesCollection", adapters),
                 ("MessageObjectRecipientsCollection", adapters), ("MessageObjectAttachmentsCollection", adapters))
        for name, expected in cases:
            with self.subTest(cls=name):
                d = vars(getattr(msg, name))
                self.assertEqual({t.__name__ for t in d["_additional_interfaces"]}, expected)
                self.assertEqual(d["_additional_interfaces"], d["_implicit_interfaces"])
        self.assertIn(msg.IMessageObjectPropertyContainer, vars(msg.MessageObject)["_additional_interfaces"])
        for name in ("CustomAttachmentStorage", "MessageObjectProperty", "MapiGuidConstants",
                     "MessageObjectPropertyComparerById", "IMessageObjectPropertyContainer"):
            self.assertNotIn("_additional_interfaces", vars(getattr(msg, name)))

    def test_classes_without_constructor(self):
        for cls in (msg.IMessageObjectPropertyContainer, msg.MapiGuidConstants):
            with self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_constructors_without_parameters(self):
        names = ("CustomAttachmentStorage", "MessageObjectAttachmentEntity", "MessageObjectAttachmentsCollection",
                 "MessageObjectPropertiesCollection", "MessageObjectPropertyComparerById",
                 "MessageObjectRecipientEntity", "MessageObjectRecipientsCollection")
        ref = reference()
        for name in names:
            cls = getattr(msg, name)
            with self.subTest(cls=name):
                ref.reset()
                self.assertIs(type(cls()), cls)
                self.assertEqual(ref.calls(), ["ctor_000_" + name])
                ref.reset()
                for args, kwargs in (((1,), {}), ((), {"x": 1}), ((None,), {})):
                    with self.assertRaises(TypeError) as cm:
                        cls(*args, **kwargs)
                    self.assertEqual(len(cm.exception.args), 1)
                    self.assertIsInstance(cm.exception.args[0], str)  # the parser's own error, no list
                self.assertEqual(ref.calls(), [])


# ---- MessageObject ------------------------------------------------------------------------


class MessageObjectConstructionTest(Oracle):
    def test_overload_choice(self):
        path = tempfile.mktemp()
        with open(path, "w+b") as raw_file:
            self.addCleanup(os.remove, path)
            cases = ((("a.msg", LOAD), {}, 'ctor_001_MessageObject "a.msg" 0'),
                     ((), {"file_name": "b.msg", "load_format": LOAD}, 'ctor_001_MessageObject "b.msg" 0'),
                     ((io.BytesIO(), LOAD), {}, "ctor_000_MessageObject stream{2} 0"),
                     ((), {"stream": io.BytesIO(), "load_format": LOAD}, "ctor_000_MessageObject stream{2} 0"),
                     ((raw_file, LOAD), {}, "ctor_000_MessageObject stream{2} 0"),
                     ((io.FileIO(path), LOAD), {}, "ctor_000_MessageObject stream{2} 0"),
                     ((None, LOAD), {}, "ctor_000_MessageObject stream{0} 0"))  # a null stream
            for args, kwargs, line in cases:
                with self.subTest(args=args, kwargs=kwargs):
                    self.ref.reset()
                    if args and args[0] is None:
                        self.neutral("ctor_000_MessageObject")  # a null stream: the binding's side alone
                    self.assertIs(type(msg.MessageObject(*args, **kwargs)), msg.MessageObject)
                    self.assertCalls(line)
                    for a in args:
                        if isinstance(a, io.FileIO):
                            a.close()

    def test_refusal_lists(self):
        cases = ((("a.msg", 0), ["can't build Stream from 'str'", "can't build MessageObjectLoadFormat value from 'int'"]),
                 (("a.msg", SAVE), ["can't build Stream from 'str'",
                                    "can't build MessageObjectLoadFormat value from 'MessageObjectSaveFormat'"]),
                 (("a.msg", None), ["can't build Stream from 'str'",
                                    "can't build MessageObjectLoadFormat value from 'NoneType'"]),
                 ((io.StringIO(), LOAD), ["can't build Stream from '_io.StringIO'",
                                          "can't build String from '_io.StringIO'"]),
                 ((b"a.msg", LOAD), ["can't build Stream from 'bytes'", "can't build String from 'bytes'"]))
        for args, expected in cases:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    msg.MessageObject(*args)
                self.assertEqual(self.assertErrorList(cm, 2), expected)
        with self.assertRaises(TypeError) as cm:
            msg.MessageObject()
        missing = self.assertErrorList(cm, 2)  # the parser's own texts, each naming its first argument
        self.assertIn("'stream'", missing[0])
        self.assertIn("'file_name'", missing[1])
        self.assertNoCalls()

    def test_a_path_object_parses_in_neither_overload(self):
        import pathlib
        with self.assertRaises(TypeError) as cm:
            msg.MessageObject(pathlib.PurePosixPath("a.msg"), LOAD)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[1], "can't build String from 'PurePosixPath'")
        self.assertNoCalls()

    def test_managed_failure_is_not_retried(self):
        self.ref.raise_next("ctor_000_MessageObject", "InvalidDataException", "not an MSG file")
        with self.assertRaises(RuntimeError) as cm:
            msg.MessageObject(None, LOAD)
        self.assertEqual(str(cm.exception), "Proxy error(InvalidDataException): not an MSG file")
        self.assertEntries("ctor_000_MessageObject")


class MessageObjectMemberTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.m = msg.MessageObject("a.msg", LOAD)
        self.ref.reset()

    def test_save_overloads(self):
        m, h = self.m, oid(self.m)
        self.assertIsNone(m.save("out.msg", SAVE))
        with self.assertRaises(RuntimeError) as cm:  # a null file name is the managed side's refusal
            m.save(None, SAVE)
        self.assertEqual(str(cm.exception), NULL_PATH)
        m.save(io.BytesIO(), SAVE)
        m.save(stream=io.BytesIO(), format=SAVE)
        m.save(format=SAVE, file_name="k.msg")
        self.assertCalls('call_000_Save %s "out.msg" 0' % h, "call_000_Save %s null 0" % h,
                         "call_001_Save %s stream{2} 0" % h, "call_001_Save %s stream{2} 0" % h,
                         'call_000_Save %s "k.msg" 0' % h)

    def test_save_refusals(self):
        cases = ((("o.msg", 0), ["can't build MessageObjectSaveFormat value from 'int'", "can't build Stream from 'str'"]),
                 (("o.msg", LOAD), ["can't build MessageObjectSaveFormat value from 'MessageObjectLoadFormat'",
                                    "can't build Stream from 'str'"]),
                 ((io.BytesIO(), 0), ["can't build String from '_io.BytesIO'",
                                      "can't build MessageObjectSaveFormat value from 'int'"]))
        for args, expected in cases:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    self.m.save(*args)
                self.assertEqual(self.assertErrorList(cm, 2), expected)
        self.assertNoCalls()

    def test_get_id_for_named_property(self):
        self.ref.script("call_000_GetIdForNamedProperty", "int", 0x8001)
        self.assertEqual(self.m.get_id_for_named_property(), 0x8001)
        self.assertCalls("call_000_GetIdForNamedProperty %s" % oid(self.m))
        self.ref.reset()
        for args, kwargs in (((1,), {}), ((), {"name": "x"})):
            with self.assertRaises(TypeError):
                self.m.get_id_for_named_property(*args, **kwargs)
        self.assertNoCalls()

    def test_collections_are_new_wrappers_on_every_read(self):
        m, h = self.m, oid(self.m)
        for name, cls, entry in (("properties", msg.MessageObjectPropertiesCollection, "get_Properties"),
                                 ("recipients", msg.MessageObjectRecipientsCollection, "get_Recipients"),
                                 ("attachments", msg.MessageObjectAttachmentsCollection, "get_Attachments")):
            with self.subTest(name=name):
                self.ref.reset()
                first, second = getattr(m, name), getattr(m, name)
                self.assertIs(type(first), cls)
                self.assertIsNot(first, second)
                self.assertCalls("%s %s" % (entry, h), "%s %s" % (entry, h))
                with self.assertRaises(AttributeError):
                    setattr(m, name, None)

    def test_codepage(self):
        m = self.with_state(msg.MessageObject, "Tarvex.Email.Mapi.Msg.MessageObject", Codepage=1252)
        self.assertEqual(m.codepage, 1252)
        self.assertCalls("get_Codepage %s" % oid(m))
        with self.assertRaises(AttributeError):
            m.codepage = 65001


# ---- Entities ---------------------------------------------------------------------------------


class EntityTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.ae = msg.MessageObjectAttachmentEntity()
        self.ref.reset()

    def test_properties_of_both_entities(self):
        re_ = msg.MessageObjectRecipientEntity()
        self.ref.reset()
        for entity in (re_, self.ae):
            first, second = entity.properties, entity.properties
            self.assertIs(type(first), msg.MessageObjectPropertiesCollection)
            self.assertIsNot(first, second)
        self.assertCalls(*["get_Properties %s" % oid(e) for e in (re_, re_, self.ae, self.ae)])

    def test_embedded_message(self):
        ae, h = self.ae, oid(self.ae)
        m = msg.MessageObject("a.msg", LOAD)
        self.ref.reset()
        ae.embedded_message = m
        got = ae.embedded_message
        self.assertIs(type(got), msg.MessageObject)
        self.assertIsNot(got, m)
        ae.embedded_message = None
        self.assertIsNone(ae.embedded_message)
        self.assertCalls("set_EmbeddedMessage %s %s" % (h, oid(m)), "get_EmbeddedMessage %s" % h,
                         "set_EmbeddedMessage %s null" % h, "get_EmbeddedMessage %s" % h)
        self.assertTrue(got == m)

    def test_custom_attachment_storage_data(self):
        ae, h = self.ae, oid(self.ae)
        cs = msg.CustomAttachmentStorage()
        self.ref.reset()
        ae.custom_attachment_storage_data = cs
        self.assertIs(type(ae.custom_attachment_storage_data), msg.CustomAttachmentStorage)
        ae.custom_attachment_storage_data = None
        self.assertIsNone(ae.custom_attachment_storage_data)
        self.assertCalls("set_CustomAttachmentStorageData %s %s" % (h, oid(cs)),
                         "get_CustomAttachmentStorageData %s" % h, "set_CustomAttachmentStorageData %s null" % h,
                         "get_CustomAttachmentStorageData %s" % h)

    def test_setters_ask_about_other_wrapped_objects(self):
        ae, h = self.ae, oid(self.ae)
        p = msg.MessageObjectProperty(1, F.READABLE, None)
        m = msg.MessageObject("a.msg", LOAD)
        cases = (("embedded_message", p, "MessageObject", "set_EmbeddedMessage"),
                 ("custom_attachment_storage_data", m, "CustomAttachmentStorage", "set_CustomAttachmentStorageData"))
        for name, value, cls, entry in cases:
            with self.subTest(name=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    setattr(ae, name, value)
                self.assertEqual(str(cm.exception), "can't build %s value from '%s'" % (cls, type_name(value)))
                self.assertCalls("btp_IsAssignable %s" % oid(value))
                self.ref.reset()
                self.ref.script("btp_IsAssignable", "assignable", 1)
                setattr(ae, name, value)
                self.assertCalls("btp_IsAssignable %s" % oid(value), "%s %s %s" % (entry, h, oid(value)))

    def test_plain_values_are_refused_without_a_call(self):
        cases = (("embedded_message", "a.msg", "can't build MessageObject value from 'str'"),
                 ("embedded_message", LOAD, "can't build MessageObject value from 'MessageObjectLoadFormat'"),
                 ("custom_attachment_storage_data", 5, "can't build CustomAttachmentStorage value from 'int'"))
        for name, value, message in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError) as cm:
                    setattr(self.ae, name, value)
                self.assertEqual(str(cm.exception), message)
        for name in ("embedded_message", "custom_attachment_storage_data"):
            with self.assertRaises((TypeError, AttributeError)):
                delattr(self.ae, name)
        with self.assertRaises(AttributeError):
            self.ae.properties = None
        self.assertNoCalls()


# ---- MessageObjectProperty ----------------------------------------------------------------------


class PropertyConstructionTest(Oracle):
    def test_overload_by_argument_count(self):
        cases = (((0x0037001F, F.READABLE, "subject"), {}, 'ctor_000_MessageObjectProperty 3604511 2 variant{3}'),
                 ((2 ** 40, F.MANDATORY, None), {}, "ctor_000_MessageObjectProperty 1099511627776 1 variant{0}"),
                 ((), {"property_tag": 1, "flags": F.WRITABLE, "value": 5}, "ctor_000_MessageObjectProperty 1 4 variant{6}"),
                 ((0x37, T.UNICODE, F.WRITABLE, "s"), {}, "ctor_001_MessageObjectProperty 55 31 4 variant{3}"),
                 ((), {"id": 1, "type": T.MV_BINARY, "flags": F.READABLE, "value": b"ab"},
                  "ctor_001_MessageObjectProperty 1 4354 2 variant{4}"))
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(line.split(" ", 1)[0])  # the value and type are not kept: which overload alone
                self.assertIs(type(msg.MessageObjectProperty(*args, **kwargs)), msg.MessageObjectProperty)
                self.assertCalls(line)

    def test_combined_flags_pass_their_value(self):
        both = F.READABLE | F.WRITABLE
        self.assertIs(type(both), F)
        msg.MessageObjectProperty(1, both, None)
        self.neutral("ctor_001_MessageObjectProperty")  # the type is not kept: the flags' road alone
        msg.MessageObjectProperty(2, T.LONG, F.MANDATORY | both, None)
        self.assertCalls("ctor_000_MessageObjectProperty 1 6 variant{0}",
                         "ctor_001_MessageObjectProperty 2 3 7 variant{0}")

    def test_refusal_lists(self):
        cases = (((1, 2, "x"), "can't build MapiPropertyFlags value from 'int'", None),
                 ((1, T.SHORT, None), "can't build MapiPropertyFlags value from 'MapiType'", None),
                 (("tag", F.READABLE, None), "integer argument expected, got 'str'", None),
                 ((1, 3, F.READABLE, None), None, "can't build MapiType value from 'int'"),
                 ((1, F.READABLE, F.READABLE, None), None, "can't build MapiType value from 'MapiPropertyFlags'"),
                 ((1, T.LONG, 2, None), None, "can't build MapiPropertyFlags value from 'int'"),
                 ((), None, None))
        for args, first, second in cases:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    msg.MessageObjectProperty(*args)
                errors = self.assertErrorList(cm, 2)
                if first:
                    self.assertEqual(errors[0], first)
                if second:
                    self.assertEqual(errors[1], second)
        self.assertNoCalls()

    def test_unsupported_values_are_refused(self):
        with self.assertRaises(TypeError):
            msg.MessageObjectProperty(1, F.READABLE, object())
        self.assertNoCalls()


class PropertyMemberTest(Oracle):
    def test_enumeration_results(self):
        p = self.with_state(msg.MessageObjectProperty, PROPERTY, PropertyType=258, Flags=6, PropertyKind=1)
        self.assertIs(p.property_type, T.BINARY)
        flags = p.flags
        self.assertIs(type(flags), F)
        self.assertEqual(flags, F.READABLE | F.WRITABLE)
        self.assertIs(p.property_kind, K.STRING)
        h = oid(p)
        self.assertCalls("get_PropertyType %s" % h, "get_Flags %s" % h, "get_PropertyKind %s" % h)

    def test_flag_results_take_values_without_a_member(self):
        p = self.with_state(msg.MessageObjectProperty, PROPERTY, PropertyType=4354 | 1, Flags=64, PropertyKind=7)
        for value, cls, expected in ((p.property_type, T, 4355), (p.flags, F, 64), (p.property_kind, K, 7)):
            self.assertIs(type(value), cls)
            self.assertEqual(int(value), expected)
        p = self.with_state(msg.MessageObjectProperty, PROPERTY, PropertyType=4354)
        self.assertIs(p.property_type, T.MV_BINARY)

    def test_repeated_reads_do_not_grow_memory(self):
        p = self.with_state(msg.MessageObjectProperty, PROPERTY, PropertyType=258, Flags=6)
        for _ in range(200):
            p.property_type, p.flags
        self.ref.reset()
        tracemalloc.start()
        try:
            before = tracemalloc.get_traced_memory()[0]
            for _ in range(5000):
                p.property_type, p.flags
            self.ref.reset()  # the call log is not Python memory, but keep it small
            gc.collect()
            grown = tracemalloc.get_traced_memory()[0] - before
        finally:
            tracemalloc.stop()
        self.assertLess(grown, 40000)

    def test_integer_and_boolean_results(self):
        p = self.with_state(msg.MessageObjectProperty, PROPERTY, Id=-5, PropertyTag=2 ** 40 + 3, NameId=2 ** 32 - 1,
                            Named=True, Atomic=False)
        self.assertEqual((p.id, p.property_tag, p.name_id), (-5, 2 ** 40 + 3, 2 ** 32 - 1))
        self.assertIs(p.named, True)
        self.assertIs(p.atomic, False)
        h = oid(p)
        self.assertCalls(*["%s %s" % (e, h) for e in ("get_Id", "get_PropertyTag", "get_NameId", "get_Named",
                                                       "get_Atomic")])
        for name in ("property_type", "flags", "id", "property_tag", "named", "atomic"):
            with self.assertRaises(AttributeError):
                setattr(p, name, 1)

    def test_conversions(self):
        p = self.prop()
        self.ref.script("call_000_ToInt", "int", -7)
        self.ref.script("call_000_ToStringRepresentation", "string", text="0x0037001F = subject")
        self.assertEqual(p.to_int(), -7)
        self.assertEqual(p.to_string_representation(), "0x0037001F = subject")
        self.neutral("call_000_ToDateTime", "call_000_ToGuid")  # not modelled: the binding's road alone
        when = p.to_date_time()
        self.assertIs(type(when), type(__import__("datetime").datetime.min))
        g = p.to_guid()
        self.assertIs(type(g), uuid.UUID)
        h = oid(p)
        self.assertCalls(*["%s %s" % (e, h) for e in ("call_000_ToInt", "call_000_ToStringRepresentation",
                                                       "call_000_ToDateTime", "call_000_ToGuid")])
        self.ref.reset()
        for name in ("to_int", "to_date_time", "to_string_representation", "to_guid"):
            with self.assertRaises(TypeError):
                getattr(p, name)(1)
        self.assertNoCalls()

    def test_conversion_errors_surface_as_runtime_errors(self):
        p = self.prop()
        for name, entry in (("to_int", "call_000_ToInt"), ("to_guid", "call_000_ToGuid"),
                            ("to_date_time", "call_000_ToDateTime")):
            with self.subTest(name=name):
                self.ref.reset()
                self.ref.raise_next(entry, "InvalidCastException", "not convertible")
                with self.assertRaises(RuntimeError) as cm:
                    getattr(p, name)()
                self.assertEqual(str(cm.exception), "Proxy error(InvalidCastException): not convertible")
                self.assertEntries(entry)

    def test_guid_crosses_in_the_managed_layout(self):
        p = self.prop()
        g = uuid.UUID("00020329-0000-0000-c000-000000000046")
        odd = uuid.UUID("01234567-89ab-cdef-0011-223344556677")
        p.guid = g
        self.assertEqual(p.guid, g)
        p.guid = odd
        self.assertEqual(p.guid, odd)
        h = oid(p)
        # the log prints the 16 bytes read in bytes_le order: the original text only if bytes_le crossed
        self.assertCalls("set_Guid %s %s" % (h, g), "get_Guid %s" % h, "set_Guid %s %s" % (h, odd), "get_Guid %s" % h)
        self.ref.reset()
        for value, name in ((str(g), "str"), (None, "NoneType"), (g.bytes_le, "bytes")):
            with self.assertRaises(TypeError) as cm:
                p.guid = value
            self.assertEqual(str(cm.exception), "can't build Guid from '%s'" % name)
        self.assertNoCalls()
        self.assertEqual(p.guid, odd)

    def test_property_kind_takes_members_only(self):
        p = self.prop()
        p.property_kind = K.STRING
        self.assertIs(p.property_kind, K.STRING)
        p.property_kind = K.NUMERICAL
        self.assertCalls("set_PropertyKind %s 1" % oid(p), "get_PropertyKind %s" % oid(p),
                         "set_PropertyKind %s 0" % oid(p))
        self.ref.reset()
        for value, name in ((1, "int"), (None, "NoneType"), (F.MANDATORY, "MapiPropertyFlags"), (True, "bool")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    p.property_kind = value
                self.assertEqual(str(cm.exception), "can't build NamedPropertyKind value from '%s'" % name)
        self.assertNoCalls()

    def test_name_and_name_id(self):
        p = self.prop()
        h = oid(p)
        p.name = None
        p.name = "X-Custom"
        self.assertEqual(p.name, "X-Custom")
        p.name_id = 0
        p.name_id = 2 ** 32 - 1
        self.assertEqual(p.name_id, 2 ** 32 - 1)
        self.assertCalls("set_Name %s null" % h, 'set_Name %s "X-Custom"' % h, "get_Name %s" % h,
                         "set_NameId %s 0" % h, "set_NameId %s 4294967295" % h, "get_NameId %s" % h)
        self.ref.reset()
        cases = (("name", 1, TypeError), ("name_id", -1, OverflowError), ("name_id", 2 ** 32, OverflowError),
                 ("name_id", "1", TypeError), ("name_id", 1.0, TypeError))
        for name, value, error in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(error):
                    setattr(p, name, value)
        self.assertNoCalls()
        self.assertEqual(p.name_id, 2 ** 32 - 1)

    def test_value_setter_kinds(self):
        p = self.prop()
        h = oid(p)
        for value, code in ((None, 0), ("s", 3), (b"ab", 4), (bytearray(b"a"), 4), (True, 5), (5, 6), (1.5, 7)):
            with self.subTest(value=value):
                self.ref.reset()
                self.ref.script("set_Value", "neutral")  # an object value is not kept: the conversion alone
                p.value = value
                self.assertCalls("set_Value %s variant{%d}" % (h, code))
        self.ref.reset()
        with self.assertRaises(TypeError):
            p.value = object()
        for name in ("value", "guid", "name", "name_id", "property_kind"):
            with self.assertRaises((TypeError, AttributeError)):
                delattr(p, name)
        self.assertNoCalls()


# ---- Collections, the container interface, the comparer -------------------------------------------


class CollectionTest(Oracle):
    def test_try_get_value(self):
        pc = msg.MessageObjectPropertiesCollection()
        self.ref.reset()
        self.neutral("call_000_TryGetValue", "call_000_TryGetValue")  # not modelled: the binding's road alone
        got = pc.try_get_value(0x0037001F)
        self.assertIs(type(got), msg.MessageObjectProperty)
        self.assertIsNot(got, pc.try_get_value(property_tag=2 ** 40))
        self.assertCalls("call_000_TryGetValue %s 3604511" % oid(pc), "call_000_TryGetValue %s 1099511627776" % oid(pc))
        self.ref.reset()
        for value, message in (("x", "integer argument expected, got 'str'"), (None, None), (1.5, None)):
            with self.assertRaises(TypeError) as cm:
                pc.try_get_value(value)
            if message:
                self.assertEqual(str(cm.exception), message)
        with self.assertRaises(OverflowError):
            pc.try_get_value(2 ** 63)
        self.assertNoCalls()

    def test_try_get_value_managed_error(self):
        pc = msg.MessageObjectPropertiesCollection()
        self.ref.raise_next("call_000_TryGetValue", "KeyNotFoundException", "no tag")
        with self.assertRaises(RuntimeError) as cm:
            pc.try_get_value(1)
        self.assertEqual(str(cm.exception), "Proxy error(KeyNotFoundException): no tag")

    def test_collection_casts_keep_the_class(self):
        for cls in (msg.MessageObjectPropertiesCollection, msg.MessageObjectRecipientsCollection,
                    msg.MessageObjectAttachmentsCollection):
            with self.subTest(cls=cls.__name__):
                c = cls()
                r = cls._cast_to(c)
                self.assertEqual(r.status, 1)
                self.assertIs(type(r.value), cls)
                self.assertIs(cls._is_assignable(msg.MessageObjectProperty(1, F.READABLE, None)), False)


class ComparerTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.cmp = msg.MessageObjectPropertyComparerById()
        self.x = msg.MessageObjectProperty(1, F.READABLE, None)
        self.y = msg.MessageObjectProperty(2, F.READABLE, None)
        self.ref.reset()

    def test_compare(self):
        c, x, y = self.cmp, self.x, self.y
        self.ref.script("call_000_Compare", "int", -1)
        self.ref.script("call_000_Compare", "int", 1)
        self.assertEqual(c.compare(x, y), -1)
        self.assertEqual(c.compare(None, y), 1)  # whatever the comparer answers for a null property
        self.neutral("call_000_Compare")  # not modelled: the generic 0
        self.assertEqual(c.compare(y=x, x=y), 0)
        self.neutral("call_000_Compare")
        c.compare(None, None)
        self.assertCalls("call_000_Compare %s %s %s" % (oid(c), oid(x), oid(y)),
                         "call_000_Compare %s null %s" % (oid(c), oid(y)),
                         "call_000_Compare %s %s %s" % (oid(c), oid(y), oid(x)),
                         "call_000_Compare %s null null" % oid(c))

    def test_refusals(self):
        re_ = msg.MessageObjectRecipientEntity()
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            self.cmp.compare(5, self.y)
        self.assertEqual(str(cm.exception), "can't build MessageObjectProperty value from 'int'")
        with self.assertRaises(TypeError) as cm:
            self.cmp.compare(self.x)
        self.assertParserError(cm)
        self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            self.cmp.compare(self.x, re_)
        self.assertEqual(str(cm.exception),
                         "can't build MessageObjectProperty value from 'tarvex.email.mapi.msg.MessageObjectRecipientEntity'")
        self.assertCalls("btp_IsAssignable %s" % oid(re_))
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.neutral("call_000_Compare")
        self.cmp.compare(re_, None)
        self.assertCalls("btp_IsAssignable %s" % oid(re_), "call_000_Compare %s %s null" % (oid(self.cmp), oid(re_)))


class PropertyContainerTest(Oracle):
    def test_objects_come_from_casts(self):
        m = msg.MessageObject("a.msg", LOAD)
        I = msg.IMessageObjectPropertyContainer
        self.ref.reset()
        r = I._cast_as(m)
        self.assertEqual(r.status, 1)
        container = r.value
        self.assertIs(type(container), I)
        self.assertIs(I._is_assignable(m), True)
        self.assertCalls("btp_CastAs {0:%s}" % oid(m), "btp_IsAssignable {0:%s}" % oid(m))
        self.ref.reset()
        props = container.properties
        self.assertIs(type(props), msg.MessageObjectPropertiesCollection)
        self.assertCalls("get_Properties %s" % oid(m))  # the message's handle
        with self.assertRaises(AttributeError):
            container.properties = None

    def test_casts_of_entities_and_none(self):
        I = msg.IMessageObjectPropertyContainer
        for entity in (msg.MessageObjectRecipientEntity(), msg.MessageObjectAttachmentEntity()):
            r = I._cast_to(entity)
            self.assertEqual(r.status, 1)
            self.assertIs(type(r.value), I)
            self.assertTrue(r.value == entity)
        self.ref.reset()
        r = I._cast_to(None)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertCalls("btp_CastTo {0:null}")
        self.ref.reset()
        r = I._cast_as(None)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertIs(I._is_assignable(None), False)
        self.assertNoCalls()

    def test_reinterpret_refuses_every_argument(self):
        I = msg.IMessageObjectPropertyContainer
        m = msg.MessageObject("a.msg", LOAD)
        container = I._cast_as(m).value
        self.ref.reset()
        for obj, name in ((5, "int"), (None, "NoneType"), (m, "tarvex.email.mapi.msg.MessageObject"),
                          (container, "tarvex.email.mapi.msg.IMessageObjectPropertyContainer"),
                          (msg.MapiType.LONG, "MapiType")):
            with self.subTest(obj=name):
                with self.assertRaises(TypeError) as cm:
                    I._reinterpret_obj(obj)
                self.assertEqual(str(cm.exception), "cannot convert from  '%s' to "
                                                    "'tarvex.email.mapi.msg.IMessageObjectPropertyContainer'" % name)
        self.assertNoCalls()


# ---- MapiGuidConstants ------------------------------------------------------------------------


class MapiGuidConstantsTest(Oracle):
    def test_each_read_asks_the_managed_class(self):
        G = msg.MapiGuidConstants
        first, second = G.PS_MAPI, G.PS_MAPI
        self.assertIs(type(first), uuid.UUID)
        self.assertEqual(first, second)
        self.assertIs(type(G.PS_PUBLIC_STRINGS), uuid.UUID)
        self.assertCalls("getsa_PS_MAPI", "getsa_PS_MAPI", "getsa_PS_PUBLIC_STRINGS")
        self.assertEqual([k for k, v in vars(G).items() if type(v) is email._FieldDescrType],
                         ["PS_MAPI", "PS_PUBLIC_STRINGS"])

    def test_read_only_and_without_setters(self):
        G = msg.MapiGuidConstants
        for name in ("PS_MAPI", "PS_PUBLIC_STRINGS"):
            with self.assertRaises(TypeError):
                setattr(G, name, uuid.uuid4())
            self.assertFalse(hasattr(G, "set_" + name))
        self.assertNoCalls()

    def test_static_cast_family(self):
        G = msg.MapiGuidConstants
        m = msg.MessageObject("a.msg", LOAD)
        objects = (None, 5, m, self.retyped("Tarvex.Email.Mapi.Msg.MapiGuidConstants"))
        self.assertStaticCastFamily(G, objects, "tarvex.email.mapi.msg.MapiGuidConstants")


# ---- Enumerations -----------------------------------------------------------------------------


class EnumerationTest(Oracle):
    MAPI_TYPES = [("NONE", 0), ("SHORT", 2), ("LONG", 3), ("FLOAT", 4), ("DOUBLE", 5), ("CURRENCY", 6),
                  ("APPTIME", 7), ("ERROR", 10), ("BOOLEAN", 11), ("OBJECT", 13), ("LONGLONG", 20), ("UNICODE", 31),
                  ("STRING8", 30), ("SYSTIME", 64), ("CLSID", 72), ("BINARY", 258)]

    def test_bases_and_members(self):
        bases = {"MapiPropertyFlags": enum.IntFlag, "MapiType": enum.IntFlag, "NamedPropertyKind": enum.IntFlag,
                 "MessageObjectLoadFormat": enum.IntEnum, "MessageObjectSaveFormat": enum.IntEnum}
        for name, base in bases.items():
            self.assertTrue(issubclass(getattr(msg, name), base), name)
            self.assertEqual(getattr(msg, name).__name__, name)
        members = {"MapiPropertyFlags": [("MANDATORY", 1), ("READABLE", 2), ("WRITABLE", 4)],
                   "NamedPropertyKind": [("NUMERICAL", 0), ("STRING", 1)],
                   "MessageObjectLoadFormat": [("MSG", 0)], "MessageObjectSaveFormat": [("MSG", 0)]}
        for name, expected in members.items():
            self.assertEqual([(k, int(v)) for k, v in getattr(msg, name).__members__.items()], expected)

    def test_mapi_type_definition_order(self):
        multi = [("MV_" + n, v + 4096) for n, v in self.MAPI_TYPES
                 if n in ("SHORT", "LONG", "FLOAT", "DOUBLE", "CURRENCY", "APPTIME", "LONGLONG", "UNICODE", "STRING8",
                          "SYSTIME", "CLSID", "BINARY")]
        expected = self.MAPI_TYPES + multi
        self.assertEqual(len(expected), 28)
        self.assertEqual([(k, int(v)) for k, v in T.__members__.items()], expected)
        self.assertIs(T(4354), T.MV_BINARY)
        self.assertEqual(int(T.MV_BINARY), int(T.BINARY) + 4096)

    def test_load_and_save_formats_are_distinct(self):
        self.assertEqual(int(LOAD), int(SAVE))
        self.assertIsNot(LOAD, SAVE)
        self.assertIsNot(type(LOAD), type(SAVE))
        with self.assertRaises(ValueError):
            msg.MessageObjectLoadFormat(1)

    def test_reflection_members(self):
        for name in ENUMS:
            cls = getattr(msg, name)
            with self.subTest(name=name):
                d = vars(cls)
                self.assertIs(d["_tarvex_clr_castable_obj"], Ellipsis)
                self.assertNotIn("_tarvex_clr_host", d)
                for member in ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as",
                               "_is_assignable", "get_type"):
                    self.assertIn(member, d)
                self.ref.reset()
                self.assertIs(type(cls._type_of()), pymirel.Type)
                self.assertEntries("btp_TypeOf")

    def test_member_methods_pass_the_value(self):
        self.assertIs(type(T.MV_BINARY.get_type()), pymirel.Type)
        self.assertIs(type(T.BINARY._as_uni_enum()), pymirel.Enum)
        (F.READABLE | F.WRITABLE).get_type()
        SAVE.get_type()
        self.assertCalls("btp_GetType 4354", "btp_AsUniEnum 258", "btp_GetType 6", "btp_GetType 0")

    def test_boxed_values_become_members(self):
        boxed = self.retyped("Tarvex.Email.Mapi.Msg.NamedPropertyKind")
        r = K._cast_to(boxed)
        self.assertEqual(r.status, 1)
        self.assertIs(r.value, K.NUMERICAL)
        self.assertIs(K._is_assignable(boxed), True)
        self.assertIs(T._is_assignable(boxed), False)
        self.assertCalls("btp_CastTo {0:%s}" % oid(boxed), "btp_IsAssignable %s" % oid(boxed),
                         "btp_IsAssignable %s" % oid(boxed))


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import json
import tarvex.email.mapi.msg as msg
CASES = {
    "guid": lambda: msg.MapiGuidConstants.PS_MAPI,
    "guid type_of": lambda: msg.MapiGuidConstants._type_of(),
    "message": lambda: msg.MessageObject("a", msg.MessageObjectLoadFormat.MSG),
    "embedded read": lambda: ae.embedded_message,
    "embedded none": lambda: setattr(ae, "embedded_message", None),
    "embedded entity": lambda: setattr(ae, "embedded_message", re_),
    "embedded str": lambda: setattr(ae, "embedded_message", "x"),
    "mapi type type_of": lambda: msg.MapiType._type_of(),
    "mapi type argument": lambda: msg.MessageObjectProperty(1, msg.MapiType.LONG, msg.MapiPropertyFlags.READABLE, 0),
    "flags type_of": lambda: msg.MapiPropertyFlags._type_of(),
    "property": lambda: msg.MessageObjectProperty(1, msg.MapiPropertyFlags.READABLE, None),
    "try_get_value": lambda: msg.MessageObjectPropertiesCollection().try_get_value(1),
    "compare none": lambda: cmp.compare(None, None),
    "compare entity": lambda: cmp.compare(re_, None),
    "compare int": lambda: cmp.compare(5, None),
    "properties collection": lambda: msg.MessageObjectPropertiesCollection(),
    "recipients collection": lambda: msg.MessageObjectRecipientsCollection(),
    "attachments collection": lambda: msg.MessageObjectAttachmentsCollection(),
}
ae = msg.MessageObjectAttachmentEntity()
re_ = msg.MessageObjectRecipientEntity()
cmp = msg.MessageObjectPropertyComparerById()
print("OUT " + json.dumps({k: run(CASES[k]) for k in NAMES}))
'''


def run_child(missing, names):
    return missing_entries_child("NAMES = %r\n" % (names,) + CHILD, missing)


class BindingFailureTest(unittest.TestCase):
    GUID = (NS + "MapiGuid_39C5DAE6", "getsa_PS_PUBLIC_STRINGS")
    MESSAGE = (NS + "MessageO_50C011E9", "btp_IsAssignable")
    MAPI_TYPE = (NS + "MapiType_CB1F79F2", "btp_AsUniEnum")
    PROPERTY = (NS + "MessageO_0F9E8401", "btp_CastAs")

    def check(self, results, failing, working):
        for case, missing in failing:
            with self.subTest(case=case):
                self.assertEqual(results[case], [["TypeError", binding_text(*missing)]])
        for case, result in working:
            with self.subTest(case=case):
                self.assertEqual(results[case], result)

    def test_statics_message_and_enumeration(self):
        names = ["guid", "guid type_of", "message", "embedded read", "embedded none", "embedded entity",
                 "embedded str", "mapi type type_of", "mapi type argument", "flags type_of"]
        results = run_child([self.GUID, self.MESSAGE, self.MAPI_TYPE], names)
        self.check(results,
                   [("guid", self.GUID), ("guid type_of", self.GUID), ("message", self.MESSAGE),
                    ("embedded read", self.MESSAGE), ("embedded entity", self.MESSAGE),
                    ("mapi type type_of", self.MAPI_TYPE)],
                   [("embedded none", ["ok", "NoneType"]),
                    ("embedded str", [["TypeError", "can't build MessageObject value from 'str'"]]),
                    ("mapi type argument", ["ok", "MessageObjectProperty"]),  # the converter tests no status
                    ("flags type_of", ["ok", "Type"])])

    def test_property_converter_tests_the_status_on_the_assignable_path_only(self):
        names = ["property", "try_get_value", "compare none", "compare entity", "compare int"]
        results = run_child([self.PROPERTY], names)
        self.check(results,
                   [("property", self.PROPERTY), ("try_get_value", self.PROPERTY), ("compare entity", self.PROPERTY)],
                   [("compare none", ["ok", "int"]),
                    ("compare int", [["TypeError", "can't build MessageObjectProperty value from 'int'"]])])

    def test_collection_status_depends_on_the_element_tables(self):
        table = "Tarvex.Glimmex.Generic.SiApiEnumerable_0F9E8401"
        results = run_child([(table, "GetEnumerator")], ["properties collection", "property", "recipients collection"])
        chain = results["properties collection"]
        self.assertEqual(chain[0], ["TypeError", "one or more refereced type is not initialized"])
        self.assertEqual(chain[1][0], "TypeError")
        self.assertIn(table, chain[1][1])
        self.assertEqual(results["property"], ["ok", "MessageObjectProperty"])
        self.assertEqual(results["recipients collection"], ["ok", "MessageObjectRecipientsCollection"])


class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(30):
            m = msg.MessageObject(io.BytesIO(), LOAD)
            m.save(io.BytesIO(), SAVE)
            ae = msg.MessageObjectAttachmentEntity()
            ae.embedded_message = m
            self.neutral("ctor_001_MessageObjectProperty")  # the type and value are not kept
            p = msg.MessageObjectProperty(1, T.LONG, F.READABLE, 5)
            p.guid = uuid.UUID(int=7)
            self.neutral("call_000_TryGetValue", "get_PropertyType")
            results = (m.properties, m.recipients, m.attachments, ae.embedded_message, ae.properties,
                       msg.MessageObjectPropertiesCollection().try_get_value(1), p.guid, p.property_type,
                       msg.MapiGuidConstants.PS_MAPI, msg.IMessageObjectPropertyContainer._cast_as(m).value)
            try:
                msg.MessageObject("a", 0)
            except TypeError:
                pass
            del m, ae, p, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
