"""The attachment classes of tarvex.email.mapi: MapiAttachment (TNEF and file
methods, its own property access, attachment properties), the own members of
MapiAttachmentCollection (constructors, the four add overloads, replace),
ReferenceAttachmentOptions and the reflection-only InlineAttachmentExtractor,
with their refusals, casts and binding failures, driven through the reference
managed side. Its call log is the oracle; the list protocol of the collection
is tested with the other collection classes (test_collection_classes)."""
import gc
import io
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.pymirel as pymirel
from oracle import NULL_PATH, Oracle, binding_text, handle_of, null_text, oid
from support import REFERENCED, carrier_child, generic_answers_on, touch


NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
ATTACHMENT = NS + "MapiAtta_95BB7CF6"
COLLECTION = NS + "MapiAtta_1BF827B5"
OPTIONS = NS + "Referenc_8B211A1E"
EXTRACTOR = NS + "InlineAt_910579D9"
CONTAINER = NS + "MapiProp_0C8489EC"
A, C, R, X = mapi.MapiAttachment, mapi.MapiAttachmentCollection, mapi.ReferenceAttachmentOptions, \
    mapi.InlineAttachmentExtractor
P = email.AttachmentPermissionType
STR = "can't build String from '%s'"
STREAM = "can't build Stream from '%s'"
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
# (property, managed name, kind, settable)
ATTACHMENT_PROPERTIES = [
    ("item_id", "ItemId", "str", False), ("is_inline", "IsInline", "bool", False),
    ("is_reference", "IsReference", "bool", False), ("extension", "Extension", "str", False),
    ("property_stream", "PropertyStream", mapi.MapiPropertyStream, False),
    ("sub_storages", "SubStorages", mapi.MapiPropertyCollection, False), ("file_name", "FileName", "str", False),
    ("long_file_name", "LongFileName", "str", False), ("display_name", "DisplayName", "str", True),
    ("mime_tag", "MimeTag", "str", False), ("binary_data", "BinaryData", "bytes", True),
    ("content", "Content", "bytes", False), ("object_data", "ObjectData", mapi.MapiObjectProperty, False),
    ("named_properties", "NamedProperties", mapi.MapiPropertyCollection, False),
]
OPTION_PROPERTIES = [
    ("shared_link", "SharedLink", "str"), ("url", "Url", "str"), ("provider_name", "ProviderName", "str"),
    ("permission_type", "PermissionType", "permission"),
    ("original_permission_type", "OriginalPermissionType", "permission"), ("is_folder", "IsFolder", "bool"),
    ("provider_endpoint_url", "ProviderEndpointUrl", "str"), ("preview_url", "PreviewUrl", "str"),
    ("thumbnail_url", "ThumbnailUrl", "str"),
]


def getsets(cls):
    return [k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"]


# The attachment's property members by descriptor, which the reference side does not model.
DESCRIPTOR_ENTRIES = ("call_001_SetProperty", "call_000_GetProperty")
TNEF_REFUSED = "Proxy error(NotSupportedException): The reference managed side does not model MapiAttachment.SaveToTnef."


class Case(Oracle):
    def attachment(self):
        return self.retyped("Tarvex.Email.Mapi.MapiAttachment", A)

    def collection(self, *args):
        c = C(*args)
        self.ref.reset()
        return c

    def options(self):
        o = R("s", "u", "p")
        self.ref.reset()
        return o

    def descriptor(self):
        pd = mapi.PidTagPropertyDescriptor(0x3701)
        self.ref.reset()
        return pd


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_attachment(self):
        d = vars(A)
        methods = ["load_from_tnef", "save_to_tnef", "save", "set_property", "remove_property", "get_property"]
        self.assertEqual([k for k in d if k in methods + CAST_FAMILY], methods + CAST_FAMILY)
        self.assertIsInstance(d["load_from_tnef"], staticmethod)
        self.assertEqual(getsets(A), [p for p, _, _, _ in ATTACHMENT_PROPERTIES])
        self.assertEqual(A.__bases__, (mapi.MapiPropertyContainer,))
        for cls in (A, R, X):
            with self.subTest(cls=cls.__name__):
                self.assertNotIn("_additional_interfaces", vars(cls))
                self.assertIs(vars(cls)["_tarvex_clr_host"], None)

    def test_options_and_extractor(self):
        self.assertEqual(getsets(R), [p for p, _, _ in OPTION_PROPERTIES])
        self.assertEqual([k for k in vars(R) if k in CAST_FAMILY], CAST_FAMILY)
        self.assertEqual([k for k in vars(X) if not k.startswith("__") and not k.startswith("_tarvex")], CAST_FAMILY)
        self.assertEqual(getsets(X), [])

    def test_collection_interfaces(self):
        from tarvex.email._glimmex import _interop
        expected = {_interop._IterableWrapper, _interop._IListWrapper, _interop._IColWrapper}
        self.assertEqual(vars(C)["_additional_interfaces"], expected)
        self.assertEqual(vars(C)["_implicit_interfaces"], expected)
        self.assertEqual(getsets(C), ["length"])

    def test_no_constructor(self):
        for cls in (A, X):
            for args in ((), (1,)):
                with self.subTest(cls=cls.__name__, args=args):
                    with self.assertRaises(TypeError) as cm:
                        cls(*args)
                    self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- MapiAttachment ---------------------------------------------------------------------------


NO_DATA = ("Proxy error(NotSupportedException): The reference managed side has no data of this attachment to save; "
           "it holds no bytes.")


class AttachmentMethodTest(Case):
    def test_every_overload_calls_its_entry(self):
        a = self.attachment()
        pd = self.descriptor()
        prop = self.retyped("Tarvex.Email.Mapi.MapiProperty", mapi.MapiProperty)
        s = io.BytesIO()
        h = oid(a)
        touch("w.dat")  # a load reads the file it names
        # (method, arguments, keyword arguments, call-log lines, result type or the managed refusal's text)
        table = [
            ("load_from_tnef", ("w.dat",), {}, ['call_000_LoadFromTnef "w.dat"'], A),
            ("load_from_tnef", (None,), {}, ["call_000_LoadFromTnef null"], NULL_PATH),
            ("load_from_tnef", (), {"stream": s}, ["call_001_LoadFromTnef stream{2}"], A),
            # no TNEF is written: refused, not the saved state
            ("save_to_tnef", ("w.dat",), {}, ['call_000_SaveToTnef %s "w.dat"' % h], TNEF_REFUSED),
            ("save_to_tnef", (s,), {}, ["call_001_SaveToTnef %s stream{2}" % h], TNEF_REFUSED),
            ("save_to_tnef", (), {"filename": None}, ["call_000_SaveToTnef %s null" % h], TNEF_REFUSED),
            ("save", ("a.bin",), {}, ['call_000_Save %s "a.bin"' % h], NO_DATA),  # it holds no bytes
            ("save", (), {"stream": s}, ["call_001_Save %s stream{2}" % h], NO_DATA),
            ("set_property", (prop,), {}, ["call_000_SetProperty %s %s" % (h, oid(prop))], type(None)),
            ("set_property", (None,), {}, ["call_000_SetProperty %s null" % h], null_text("value")),
            ("set_property", (pd, "v"), {}, ["call_001_SetProperty %s %s variant{3}" % (h, oid(pd))], type(None)),
            ("set_property", (), {"pd": None, "value": 5}, ["call_001_SetProperty %s null variant{6}" % h],
             type(None)),
            ("remove_property", (0x37001F,), {}, ["call_000_RemoveProperty %s %d" % (h, 0x37001F)], type(None)),
            ("get_property", (pd,), {}, ["call_000_GetProperty %s %s" % (h, oid(pd))], mapi.MapiProperty),
        ]
        for name, args, kwargs, lines, result in table:
            with self.subTest(name=name, args=args, kwargs=kwargs):
                self.ref.reset()
                entry = lines[0].split()[0]
                if entry in DESCRIPTOR_ENTRIES and not isinstance(result, str):
                    self.neutral(entry)  # by descriptor: not modelled, the binding's road alone
                if isinstance(result, str):
                    with self.assertRaises(RuntimeError) as cm:
                        getattr(a, name)(*args, **kwargs)
                    self.assertEqual(str(cm.exception), result)
                else:
                    self.assertIs(type(getattr(a, name)(*args, **kwargs)), result)
                self.assertEqual(self.ref.calls(), lines)
        self.ref.reset()
        self.assertIs(type(A.load_from_tnef(s)), A)
        self.assertEntries("call_001_LoadFromTnef")

    def test_refusals(self):
        a = self.attachment()
        pd = self.descriptor()
        table = [
            (A.load_from_tnef, (), {"filename": "x"}, None),
            (A.load_from_tnef, (5,), {}, [STR % "int", STREAM % "int"]),
            (a.save, (5,), {}, [STR % "int", STREAM % "int"]),
            (a.save, (), {"file_name": "x"}, None),
            (a.save_to_tnef, (b"x",), {}, [STR % "bytes", STREAM % "bytes"]),
            (a.set_property, (5,), {}, ["can't build MapiProperty value from 'int'", None]),
            (a.set_property, (pd, "v", 1), {}, None),
        ]
        for fn, args, kwargs, expected in table:
            with self.subTest(fn=fn.__name__, args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    fn(*args, **kwargs)
                errors = self.assertErrorList(cm, 2)
                for got, want in zip(errors, expected or []):
                    if want is not None:
                        self.assertEqual(got, want)
        for fn, args, text in ((a.remove_property, ("t",), "integer argument expected, got 'str'"),
                               (a.get_property, (5,), "can't build PropertyDescriptor value from 'int'")):
            with self.subTest(fn=fn.__name__):
                with self.assertRaises(TypeError) as cm:
                    fn(*args)
                self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    def test_a_descriptor_alone_is_asked_as_a_property_then_fails_both(self):
        a = self.attachment()
        pd = self.descriptor()
        with self.assertRaises(TypeError) as cm:
            a.set_property(pd)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[0], "can't build MapiProperty value from 'tarvex.email.mapi.PidTagPropertyDescriptor'")
        self.assertEqual(self.ref.calls(), ["btp_IsAssignable %s" % oid(pd)])

    def test_managed_errors_pass_through(self):
        a = self.attachment()
        for entry, call in (("call_000_Save", lambda: a.save("x")), ("call_001_LoadFromTnef",
                                                                    lambda: A.load_from_tnef(io.BytesIO())),
                            ("get_ObjectData", lambda: a.object_data),
                            ("set_BinaryData", lambda: setattr(a, "binary_data", b"x"))):
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "IOException", "no " + entry)
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), "Proxy error(IOException): no " + entry)


class AttachmentPropertyTest(Case):
    @generic_answers_on()
    def test_getters_call_their_entries(self):
        a = self.attachment()
        kinds = {"str": type(None), "bytes": type(None), "bool": bool}
        for prop, managed, kind, _ in ATTACHMENT_PROPERTIES:
            with self.subTest(prop=prop):
                self.ref.reset()
                self.assertIs(type(getattr(a, prop)), kinds.get(kind, kind))
                self.assertCalls("get_%s %s" % (managed, oid(a)))

    def test_setters(self):
        a = self.attachment()
        h = oid(a)
        a.display_name = "report.pdf"
        self.assertEqual(a.display_name, "report.pdf")
        for value in (b"ab", bytearray(b"abc"), memoryview(b"abcd"), None):
            a.binary_data = value
        self.assertIsNone(a.binary_data)
        a.binary_data = b"xyz"
        self.assertEqual(bytes(a.binary_data), b"xyz")
        self.assertEqual(self.ref.calls(), [
            'set_DisplayName %s "report.pdf"' % h, "get_DisplayName %s" % h, "set_BinaryData %s bytes[2]" % h,
            "set_BinaryData %s bytes[3]" % h, "set_BinaryData %s bytes[4]" % h, "set_BinaryData %s null" % h,
            "get_BinaryData %s" % h, "set_BinaryData %s bytes[3]" % h, "get_BinaryData %s" % h])

    def test_the_buffer_is_released_after_the_call(self):
        a = self.attachment()
        data = bytearray(b"abc")
        a.binary_data = data
        data.extend(b"d")  # resizing fails while a buffer view is held
        self.assertEqual(data, b"abcd")

    def test_refused_values_make_no_call(self):
        a = self.attachment()
        for prop, value, exc, text in (("display_name", 5, TypeError, STR % "int"),
                                       ("binary_data", "text", TypeError, "can't build byte[] from 'str'"),
                                       ("binary_data", 5, TypeError, "can't build byte[] from 'int'"),
                                       ("content", b"x", AttributeError, None),
                                       ("is_inline", True, AttributeError, None),
                                       ("object_data", None, AttributeError, None)):
            with self.subTest(prop=prop, value=value):
                with self.assertRaises(exc) as cm:
                    setattr(a, prop, value)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        for prop, _, _, _ in ATTACHMENT_PROPERTIES:
            with self.subTest(prop=prop):
                with self.assertRaises((TypeError, AttributeError)):
                    delattr(a, prop)
        self.assertNoCalls()

    def test_object_data_keeps_its_declared_class(self):
        a = self.attachment()
        with self.assertRaises(RuntimeError) as cm:  # no model wrote it: no object is made up
            a.object_data
        self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side "
                                            "does not model MapiAttachment.ObjectData.")
        x = mapi.MapiMessage("a@x.org", "b@y.org", "s", "b")
        x.attachments.add("inner", mapi.MapiMessage("c@x.org", "d@y.org", "inner", "b"))
        a = x.attachments[0]
        first = a.object_data
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(first), b"Tarvex.Email.Mapi.MapiMessage"), 1)
        again = a.object_data
        self.assertIs(type(again), mapi.MapiObjectProperty)
        self.assertEqual(oid(again), oid(first))


# ---- MapiAttachmentCollection -----------------------------------------------------------------


class CollectionTest(Case):
    @generic_answers_on()
    def test_constructors(self):
        m = mapi.MapiMessage()
        task = self.retyped("Tarvex.Email.Mapi.MapiTask", mapi.MapiTask)
        for args, kwargs, line in (((), {}, "ctor_000_MapiAttachmentCollection"),
                                   ((None,), {}, "ctor_001_MapiAttachmentCollection null"),
                                   ((m,), {}, "ctor_001_MapiAttachmentCollection %s" % oid(m)),
                                   ((), {"owner": task}, "ctor_001_MapiAttachmentCollection %s" % oid(task))):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(C(*args, **kwargs)), C)
                self.assertCalls(line)
        self.ref.reset()
        for args, second in (((5,), "can't build MapiMessageItemBase value from 'int'"),
                             ((email.MailMessage(),), None), ((None, None), None)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    C(*args)
                errors = self.assertErrorList(cm, 2)
                if second:
                    self.assertEqual(errors, ["function takes at most 0 arguments (1 given)", second])
        self.assertNotIn("ctor_000_MapiAttachmentCollection", self.ref.entries())

    def test_add_overloads(self):
        c = self.collection()
        m = mapi.MapiMessage()
        opts = self.options()
        h = oid(c)
        # (arguments, keyword arguments, call-log lines[, the managed side's refusal])
        table = [
            (("n", None), {}, ['call_000_Add %s "n" null' % h], null_text("msg")),
            (("n", m), {}, ['call_000_Add %s "n" %s' % (h, oid(m))]),
            (("n", b"data"), {}, ['call_001_Add %s "n" bytes[4]' % h]),
            ((None, bytearray(b"ab")), {}, ["call_001_Add %s null bytes[2]" % h]),
            ((), {"name": "n", "data": None}, ['call_001_Add %s "n" null' % h]),
            (("n", "link", "url", "provider"), {}, ['call_002_Add %s "n" "link" "url" "provider"' % h]),
            (("n", None, None, None), {}, ['call_002_Add %s "n" null null null' % h]),
            ((), {"name": "n", "options": opts}, ['call_003_Add %s "n" %s' % (h, oid(opts))]),
            ((), {"name": "n", "options": None}, ['call_003_Add %s "n" null' % h], null_text("options")),
            # positional options: the message converter asks the managed side first
            (("n", opts), {}, ["btp_IsAssignable %s" % oid(opts), 'call_003_Add %s "n" %s' % (h, oid(opts))]),
        ]
        for args, kwargs, lines, *refusal in table:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                if refusal:
                    with self.assertRaises(RuntimeError) as cm:
                        c.add(*args, **kwargs)
                    self.assertEqual(str(cm.exception), refusal[0])
                else:
                    self.assertIsNone(c.add(*args, **kwargs))
                self.assertEqual(self.ref.calls(), lines)

    def test_add_refusals(self):
        c = self.collection()
        with self.assertRaises(TypeError) as cm:
            c.add("n", 5)
        errors = self.assertErrorList(cm, 4)
        self.assertEqual(errors[:2], ["can't build MapiMessage value from 'int'", "can't build byte[] from 'int'"])
        self.assertEqual(errors[3], "can't build ReferenceAttachmentOptions value from 'int'")
        for args in ((), ("n",), ("n", "a", "b"), (5, None)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    c.add(*args)
                self.assertErrorList(cm, 4)
        self.assertNoCalls()

    def test_the_data_buffer_is_released(self):
        c = self.collection()
        data = bytearray(b"abc")
        c.add("n", data)
        data.extend(b"d")
        self.assertEqual(data, b"abcd")

    def test_replace(self):
        c = self.collection()
        m = mapi.MapiMessage()
        c.add("first", b"x")  # something to replace
        self.ref.reset()
        c.replace(0, "n", m)
        with self.assertRaises(RuntimeError) as cm:
            c.replace(index=-1, name=None, msg=None)
        self.assertEqual(str(cm.exception), null_text("msg"))
        self.assertCalls('call_000_Replace %s 0 "n" %s' % (oid(c), oid(m)), "call_000_Replace %s -1 null null" % oid(c))
        for args, exc, text in (((2 ** 31, "n", None), OverflowError, None),
                                (("0", "n", None), TypeError, "integer argument expected, got 'str'"),
                                ((0, 5, None), TypeError, STR % "int"),
                                ((0, "n", b"x"), TypeError, "can't build MapiMessage value from 'bytes'"),
                                ((0, "n"), TypeError, None)):
            with self.subTest(args=args):
                self.ref.reset()
                with self.assertRaises(exc) as cm:
                    c.replace(*args)
                self.assertParserError(cm)
                if text:
                    self.assertEqual(str(cm.exception), text)
                self.assertNoCalls()

    def test_results_that_are_collections(self):
        m = mapi.MapiMessage()
        touch("a")  # the reader reads the file it names
        self.neutral("call_000_RemoveAttachments")
        for c in (m.attachments, mapi.MapiMessage.remove_attachments("p"),
                  mapi.MapiMessageReader("a").read_attachments()):
            self.assertIs(type(c), C)
        r = C._cast_to(self.collection())
        self.assertIs(type(r.value), C)


# ---- ReferenceAttachmentOptions ---------------------------------------------------------------


class OptionsTest(Case):
    def test_constructor(self):
        for args, kwargs, line in ((("s", "u", "p"), {}, 'ctor_000_ReferenceAttachmentOptions "s" "u" "p"'),
                                   ((None, None, None), {}, "ctor_000_ReferenceAttachmentOptions null null null"),
                                   ((), {"shared_link": "s", "url": "u", "provider_name": None},
                                    'ctor_000_ReferenceAttachmentOptions "s" "u" null')):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(R(*args, **kwargs)), R)
                self.assertCalls(line)
        self.ref.reset()
        for args, text in ((("s", "u"), None), ((5, "u", "p"), STR % "int"), ((), None)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    R(*args)
                self.assertParserError(cm)
                if text:
                    self.assertEqual(str(cm.exception), text)
        self.assertNoCalls()

    def test_properties_round_trip(self):
        o = self.options()
        h = oid(o)
        values = {"str": ("v", '"v"'), "permission": (P.ANYONE_CAN_EDIT, "4"),
                  "bool": (True, "true")}
        for prop, managed, kind in OPTION_PROPERTIES:
            value, token = values[kind]
            with self.subTest(prop=prop):
                self.ref.reset()
                setattr(o, prop, value)
                got = getattr(o, prop)
                self.assertEqual(got, value)
                if kind == "permission":
                    self.assertIs(type(got), P)
                self.assertCalls("set_%s %s %s" % (managed, h, token), "get_%s %s" % (managed, h))

    def test_refused_values_make_no_call(self):
        o = self.options()
        for prop, value, text in (("is_folder", 1, "can't build bool from 'int'"),
                                  ("permission_type", 1, "can't build AttachmentPermissionType value from 'int'"),
                                  ("original_permission_type", None,
                                   "can't build AttachmentPermissionType value from 'NoneType'"),
                                  ("url", 5, STR % "int")):
            with self.subTest(prop=prop, value=value):
                with self.assertRaises(TypeError) as cm:
                    setattr(o, prop, value)
                self.assertEqual(str(cm.exception), text)
        for prop, _, _ in OPTION_PROPERTIES:
            with self.assertRaises((TypeError, AttributeError)):
                delattr(o, prop)
        self.assertNoCalls()

    def test_cast_family(self):
        o = self.options()
        self.assertIs(type(R._cast_to(o).value), R)
        self.assertIs(R._is_assignable(o), True)
        self.assertIs(R._is_assignable(self.collection()), False)
        self.assertIs(type(o.get_type()), pymirel.Type)
        self.retyped("Tarvex.Email.Mapi.ReferenceAttachmentOptions", R)


# ---- InlineAttachmentExtractor ----------------------------------------------------------------


class ExtractorTest(Case):
    def test_reflection_only_cast_family(self):
        carrier = self.retyped("Tarvex.Email.Mapi.InlineAttachmentExtractor")
        self.assertStaticCastFamily(X, [None, 5, "x", carrier, self.attachment()],
                                    "tarvex.email.mapi.InlineAttachmentExtractor")


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import io, json
import tarvex.email.mapi as mapi
attachment = carrier("Tarvex.Email.Mapi.MapiAttachment")
X = mapi.InlineAttachmentExtractor
CASES = {
    "load_from_tnef": lambda: mapi.MapiAttachment.load_from_tnef("w.dat"),
    "load_from_tnef bad": lambda: mapi.MapiAttachment.load_from_tnef(5),
    "attachment type_of": lambda: mapi.MapiAttachment._type_of(),
    "attachment cast_to": lambda: mapi.MapiAttachment._cast_to(attachment),
    "collection": lambda: mapi.MapiAttachmentCollection(),
    "collection type_of": lambda: mapi.MapiAttachmentCollection._type_of(),
    "collection add": lambda: mapi.MapiAttachmentCollection().add("n", b"data"),
    "message attachments": lambda: mapi.MapiMessage().attachments,
    "options": lambda: mapi.ReferenceAttachmentOptions("s", "u", "p"),
    "options type_of": lambda: mapi.ReferenceAttachmentOptions._type_of(),
    "extractor new": lambda: X(),
    "extractor type_of": lambda: X._type_of(),
    "extractor cast_to": lambda: X._cast_to(attachment),
    "extractor is_assignable": lambda: X._is_assignable(attachment),
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


def run_child(missing):
    return carrier_child(CHILD, missing)




class BindingFailureTest(unittest.TestCase):
    def test_attachment_tables(self):
        for missing, chained in (((ATTACHMENT, "get_NamedProperties"), False), ((CONTAINER, "btp_CastAs"), True)):
            with self.subTest(missing=missing):
                r = run_child([missing])
                error = [["TypeError", binding_text(*missing)]]
                if chained:
                    error.insert(0, REFERENCED)
                for case in ("load_from_tnef", "load_from_tnef bad", "attachment type_of", "attachment cast_to"):
                    with self.subTest(case=case):
                        self.assertEqual(r[case], error)
                # the collection does not fold the element's status in
                self.assertEqual(r["collection add"], ["ok", "NoneType"])

    def test_collection_and_options_tables(self):
        own_c = (COLLECTION, "call_000_Replace")
        own_o = (OPTIONS, "set_ThumbnailUrl")
        r = run_child([own_c, own_o])
        for case, missing in (("collection", own_c), ("collection type_of", own_c), ("collection add", own_c),
                              ("options", own_o), ("options type_of", own_o)):
            with self.subTest(case=case):
                self.assertEqual(r[case], [["TypeError", binding_text(*missing)]])
        # a collection result of a failed class cannot be wrapped
        self.assertEqual(r["message attachments"][-1], ["TypeError", binding_text(*own_c)])
        self.assertEqual(r["attachment cast_to"], ["ok", "CastResult"])

    def test_extractor_table(self):
        missing = (EXTRACTOR, "btp_TypeOf")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        self.assertEqual(r["extractor new"], own)
        self.assertEqual(r["extractor type_of"], own)
        # the reduced cast family asks nothing of the managed side
        self.assertEqual(r["extractor cast_to"], ["ok", "CastResult"])
        self.assertEqual(r["extractor is_assignable"], ["ok", "bool"])


# ---- Handles ----------------------------------------------------------------------------------


class LeakTest(Case):
    @generic_answers_on()
    def test_members_give_every_handle_back(self):
        pd = self.descriptor()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            a = A.load_from_tnef(io.BytesIO())
            c = C(mapi.MapiMessage())
            o = R("s", "u", "p")
            c.add("n", o)
            c.add("n", b"x")
            c.append(a)
            self.neutral("call_000_GetProperty")
            results = (a.get_property(pd), a.object_data, a.property_stream, a.sub_storages, a.named_properties,
                       c[0], list(c), C._cast_to(c).value, R._cast_as(o).value, A._cast_to(a).value)
            a.binary_data = bytearray(b"x")
            for bad in (lambda: c.add("n", 5), lambda: C(5), lambda: a.save(5)):
                try:
                    bad()
                except TypeError:
                    pass
            del a, c, o, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
