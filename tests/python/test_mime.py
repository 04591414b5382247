"""The classes and the enumeration of tarvex.email.mime: content types and
their parameter dictionaries, content dispositions, MIME headers and header
collections, the media type and disposition type names, the MIME exception and
TransferEncoding, driven through the reference managed side. Its call log is
the oracle for which entry ran and with what."""
import datetime
import enum
import gc
import json
import unittest

import tarvex.email as email
import tarvex.pymirel as pymirel
from tarvex.email import mime
from oracle import Oracle, binding_text, oid, ticks, type_name
import support
from support import run_python, touch
from support import generic_answers_for  # noqa: E402

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mime.VekCs_"
TRANSFER_ENCODING = NS + "Transfer_A8AF6DBA"

CLASSES = ("ContentDisposition", "ContentType", "DispositionTypeNames", "HeaderCollection", "MediaTypeNames",
           "MimeException", "MimeHeader", "TrackingStringDictionary")
NESTED = ("Application", "Image", "Text")


# ---- The module ---------------------------------------------------------------------------


class ModuleTest(unittest.TestCase):
    def test_package_is_the_parent(self):
        self.assertEqual(mime.__package__, "tarvex.email")

    def test_leaf_module_with_the_classes_and_the_enumeration(self):
        self.assertFalse(hasattr(mime, "__path__"))
        self.assertIs(email.mime, mime)
        public = sorted(k for k in vars(mime) if not k.startswith("__"))
        self.assertEqual(public, sorted(CLASSES + ("TransferEncoding",)))
        for name in CLASSES:
            cls = getattr(mime, name)
            self.assertEqual("%s.%s" % (cls.__module__, cls.__name__), "tarvex.email.mime." + name)
            self.assertIs(cls.__base__, object)

    def test_nested_classes_live_in_media_type_names(self):
        for name in NESTED:
            with self.subTest(name=name):
                cls = vars(mime.MediaTypeNames)[name]
                self.assertIs(getattr(mime.MediaTypeNames, name), cls)
                self.assertFalse(hasattr(mime, name))
                self.assertEqual("%s.%s" % (cls.__module__, cls.__name__), "tarvex.email.mime.MediaTypeNames." + name)

    def test_wrapper_types_cannot_be_derived_and_have_no_with(self):
        for cls in [getattr(mime, n) for n in CLASSES] + [getattr(mime.MediaTypeNames, n) for n in NESTED]:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError):
                    type("Derived", (cls,), {})
                self.assertFalse(hasattr(cls, "__enter__"))
                self.assertIsNone(vars(cls)["_tarvex_clr_host"])
                self.assertIsNone(vars(cls)["_tarvex_clr_castable_obj"])

    def test_only_the_header_collection_has_interface_sets(self):
        d = vars(mime.HeaderCollection)
        self.assertEqual({t.__name__ for t in d["_additional_interfaces"]},
                         {"_IterableWrapper_CBE911FC", "_IterableWrapper"})
        self.assertEqual(d["_additional_interfaces"], d["_implicit_interfaces"])
        for name in CLASSES:
            if name != "HeaderCollection":
                self.assertNotIn("_additional_interfaces", vars(getattr(mime, name)))

    def test_classes_without_constructor(self):
        classes = [mime.TrackingStringDictionary, mime.DispositionTypeNames, mime.MediaTypeNames]
        classes += [getattr(mime.MediaTypeNames, n) for n in NESTED]
        for cls in classes:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")


# ---- Content types ------------------------------------------------------------------------


class ContentTypeTest(Oracle):
    def test_constructor_overloads(self):
        cases = (((), {}, "ctor_000_ContentType"),
                 (("text/plain",), {}, 'ctor_001_ContentType "text/plain"'),
                 ((), {"content_type": "text/html; charset=utf-8"}, 'ctor_001_ContentType "text/html; charset=utf-8"'),
                 ((), {"content_type": None}, "ctor_001_ContentType null"))
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(mime.ContentType(*args, **kwargs)), mime.ContentType)
                self.assertCalls(line)

    def test_refusal_lists_both_overloads(self):
        with self.assertRaises(TypeError) as cm:
            mime.ContentType(5)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[1], "can't build String from 'int'")
        for args, kwargs in ((("a", "b"), {}), ((), {"media_type": "a"})):
            with self.assertRaises(TypeError) as cm:
                mime.ContentType(*args, **kwargs)
            self.assertErrorList(cm, 2)
        self.assertNoCalls()

    def test_managed_failure_ends_the_dispatch(self):
        self.ref.raise_next("ctor_001_ContentType", "FormatException", "bad content type")
        with self.assertRaises(RuntimeError) as cm:
            mime.ContentType("???")
        self.assertEqual(str(cm.exception), "Proxy error(FormatException): bad content type")
        self.assertEntries("ctor_001_ContentType")

    def test_string_properties(self):
        ct = mime.ContentType()
        h = oid(ct)
        for name, entry in (("boundary", "Boundary"), ("char_set", "CharSet"), ("media_type", "MediaType"),
                            ("name", "Name")):
            with self.subTest(name=name):
                self.ref.reset()
                setattr(ct, name, "v \u00e9")
                self.assertEqual(getattr(ct, name), "v \u00e9")
                setattr(ct, name, None)
                self.assertCalls('set_%s %s "v \u00e9"' % (entry, h), "get_%s %s" % (entry, h),
                                 "set_%s %s null" % (entry, h))

    def test_refused_value_leaves_the_property_unchanged(self):
        ct = mime.ContentType()
        ct.boundary = "b1"
        self.ref.reset()
        for value in (5, b"b", 1.0):
            with self.assertRaises(TypeError) as cm:
                ct.boundary = value
            self.assertEqual(str(cm.exception), "can't build String from '%s'" % type(value).__name__)
        self.assertNoCalls()
        self.assertEqual(ct.boundary, "b1")

    def test_settable_properties_cannot_be_deleted(self):
        ct = mime.ContentType()
        self.ref.reset()
        for name in ("boundary", "char_set", "media_type", "name"):
            with self.assertRaises((TypeError, AttributeError)):
                delattr(ct, name)
        with self.assertRaises(AttributeError):
            ct.parameters = None
        self.assertNoCalls()

    def test_parameters_are_a_new_wrapper_on_every_read(self):
        ct = mime.ContentType("text/plain")
        self.ref.reset()
        first, second = ct.parameters, ct.parameters
        self.assertIs(type(first), mime.TrackingStringDictionary)
        self.assertIsNot(first, second)
        self.assertCalls("get_Parameters %s" % oid(ct), "get_Parameters %s" % oid(ct))
        self.assertTrue(first == second)  # one managed dictionary behind two handles


@generic_answers_for
class TrackingStringDictionaryTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.d = mime.ContentType().parameters
        self.ref.reset()

    def test_methods_and_what_crosses(self):
        d, h = self.d, oid(self.d)
        self.assertIsNone(d.add("charset", "utf-8"))
        d.add(key="name", value=None)
        self.assertIsNone(d.remove("charset"))
        d.remove(key=None)
        self.assertIsNone(d.clear())
        self.assertIs(d.contains_key(key="name"), False)
        self.assertCalls('call_000_Add %s "charset" "utf-8"' % h, 'call_000_Add %s "name" null' % h,
                         'call_000_Remove %s "charset"' % h, "call_000_Remove %s null" % h, "call_000_Clear %s" % h,
                         'call_000_ContainsKey %s "name"' % h)

    def test_contains_key_after_add(self):
        self.ref.script("call_000_ContainsKey", "int", 1)
        self.d.add("boundary", "xyz")
        self.assertIs(self.d.contains_key("boundary"), True)
        self.assertCalls('call_000_Add %s "boundary" "xyz"' % oid(self.d),
                         'call_000_ContainsKey %s "boundary"' % oid(self.d))

    def test_argument_refusals(self):
        cases = ((lambda: self.d.add("k"), None), (lambda: self.d.add("k", 5), "can't build String from 'int'"),
                 (lambda: self.d.contains_key(5), "can't build String from 'int'"),
                 (lambda: self.d.remove(), None),
                 (lambda: self.d.clear(1), None), (lambda: self.d.clear(key="k"), None))
        for call, message in cases:
            with self.assertRaises(TypeError) as cm:
                call()
            if message:
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()

    def test_no_container_slots(self):
        for op in (len, lambda d: d["k"], iter, lambda d: "k" in d):
            with self.assertRaises(TypeError):
                op(self.d)
        with self.assertRaises(TypeError):
            self.d["k"] = "v"
        self.assertNoCalls()


class ContentTypeArgumentTest(Oracle):
    """The ContentType converter and wrapper, through AttachmentBase.content_type."""

    def setUp(self):
        Oracle.setUp(self)
        touch("f.txt")  # an attachment made from a file reads it
        self.at = email.Attachment("f.txt")
        self.ref.reset()

    def test_accepted_values(self):
        ct = mime.ContentType("text/plain")
        self.ref.reset()
        self.at.content_type = ct
        self.at.content_type = None
        self.assertCalls("set_ContentType %s %s" % (oid(self.at), oid(ct)), "set_ContentType %s null" % oid(self.at))

    def test_other_wrapped_objects_are_asked_about(self):
        cd = mime.ContentDisposition()
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            self.at.content_type = cd
        self.assertEqual(str(cm.exception), "can't build ContentType value from 'tarvex.email.mime.ContentDisposition'")
        self.assertCalls("btp_IsAssignable %s" % oid(cd))
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.at.content_type = cd
        self.assertCalls("btp_IsAssignable %s" % oid(cd), "set_ContentType %s %s" % (oid(self.at), oid(cd)))

    def test_plain_values_are_refused_without_a_call(self):
        for value in ("text/plain", 5, mime.TransferEncoding.BASE64):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    self.at.content_type = value
                self.assertEqual(str(cm.exception), "can't build ContentType value from '%s'" % type(value).__name__)
        self.assertNoCalls()

    def test_each_read_wraps_a_new_content_type(self):
        first, second = self.at.content_type, self.at.content_type
        self.assertIs(type(first), mime.ContentType)
        self.assertIsNot(first, second)
        self.assertEntries("get_ContentType", "get_ContentType")
        self.at.content_type = None
        self.assertIsNone(self.at.content_type)

    def test_content_disposition_property(self):
        got = self.at.content_disposition
        self.assertIs(type(got), mime.ContentDisposition)
        self.assertIsNot(got, self.at.content_disposition)
        self.assertEntries("get_ContentDisposition", "get_ContentDisposition")


# ---- Content dispositions -----------------------------------------------------------------


class ContentDispositionTest(Oracle):
    def test_constructor_overloads(self):
        cases = (((), {}, "ctor_000_ContentDisposition"),
                 (("attachment",), {}, 'ctor_001_ContentDisposition "attachment"'),
                 ((), {"disposition": "inline"}, 'ctor_001_ContentDisposition "inline"'),
                 ((None,), {}, "ctor_001_ContentDisposition null"))
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(mime.ContentDisposition(*args, **kwargs)), mime.ContentDisposition)
                self.assertCalls(line)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            mime.ContentDisposition(1)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build String from 'int'")
        self.assertNoCalls()

    def test_accepted_values_and_what_crosses(self):
        cd = mime.ContentDisposition()
        h = oid(cd)
        when = datetime.datetime(2024, 2, 3, 4, 5, 6)
        cases = (("disposition_type", "inline", 'set_DispositionType %s "inline"' % h),
                 ("file_name", None, "set_FileName %s null" % h),
                 ("creation_date", datetime.date(2024, 2, 3), "set_CreationDate %s dt:%d" % (h, ticks(when))),
                 ("modification_date", when, "set_ModificationDate %s dt:%d" % (h, ticks(when) + 14706 * 10 ** 7)),
                 ("read_date", datetime.time(12, 30), "set_ReadDate %s dt:%d" % (h, 45 * 10 ** 10)),
                 ("inline", True, "set_Inline %s true" % h),
                 ("inline", False, "set_Inline %s false" % h),
                 ("size", 2 ** 40, "set_Size %s %d" % (h, 2 ** 40)),
                 ("size", -2 ** 63, "set_Size %s %d" % (h, -2 ** 63)))
        for name, value, line in cases:
            with self.subTest(name=name, value=value):
                self.ref.reset()
                setattr(cd, name, value)
                self.assertCalls(line)

    def test_read_back(self):
        cd = mime.ContentDisposition()
        cd.creation_date = datetime.date(2024, 2, 3)
        got = cd.creation_date
        self.assertIs(type(got), datetime.datetime)
        self.assertEqual(got, datetime.datetime(2024, 2, 3))
        cd.size = 5 * 2 ** 32 + 7
        self.assertEqual(cd.size, 5 * 2 ** 32 + 7)
        cd.inline = True
        self.assertIs(cd.inline, True)
        cd.file_name = "a \u00e9.txt"
        self.assertEqual(cd.file_name, "a \u00e9.txt")

    def test_refusals_make_no_call_and_keep_the_value(self):
        cd = mime.ContentDisposition()
        cd.size = 12
        cd.inline = False
        self.ref.reset()
        cases = (("inline", 1, TypeError, "can't build bool from 'int'"),
                 ("inline", None, TypeError, "can't build bool from 'NoneType'"),
                 ("size", 1.5, TypeError, "integer argument expected, got 'float'"),
                 ("size", 2 ** 63, OverflowError, None),
                 ("read_date", "2024-01-01", TypeError, "can't build DateTime from 'str'"),
                 ("creation_date", datetime.datetime(1, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
                  OverflowError, "value too large or too small for .Net DateTime"),
                 ("disposition_type", 5, TypeError, "can't build String from 'int'"))
        for name, value, error, message in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(error) as cm:
                    setattr(cd, name, value)
                if message:
                    self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        self.assertEqual((cd.size, cd.inline), (12, False))

    def test_parameters_and_deletion(self):
        cd = mime.ContentDisposition()
        self.ref.reset()
        self.assertIs(type(cd.parameters), mime.TrackingStringDictionary)
        self.assertIsNot(cd.parameters, cd.parameters)
        self.assertEntries("get_Parameters", "get_Parameters", "get_Parameters")
        self.ref.reset()
        for name in ("inline", "size", "read_date"):
            with self.assertRaises((TypeError, AttributeError)):
                delattr(cd, name)
        self.assertNoCalls()


class DispositionTypeNamesTest(Oracle):
    def test_every_read_asks_the_managed_library(self):
        self.ref.script("getsa_Attachment", "string", text="attachment")
        self.ref.script("getsa_Attachment", "string", text="attachment")
        self.ref.script("getsa_Inline", "string", text="inline")
        first, second = mime.DispositionTypeNames.ATTACHMENT, mime.DispositionTypeNames.ATTACHMENT
        self.assertEqual((first, second), ("attachment", "attachment"))
        self.assertIsNot(first, second)
        self.assertEqual(mime.DispositionTypeNames.INLINE, "inline")
        self.assertCalls("getsa_Attachment", "getsa_Attachment", "getsa_Inline")

    def test_read_only_descriptors(self):
        for name in ("ATTACHMENT", "INLINE"):
            self.assertIs(type(vars(mime.DispositionTypeNames)[name]), email._FieldDescrType)
            with self.assertRaises(TypeError):
                setattr(mime.DispositionTypeNames, name, "x")
        self.assertFalse(hasattr(mime.DispositionTypeNames, "set_ATTACHMENT"))
        self.assertNoCalls()


class StaticClassCastTest(Oracle):
    def test_static_classes_cast_nothing(self):
        ct = mime.ContentType()
        objects = (None, 5, ct, self.retyped("Tarvex.Email.Mime.DispositionTypeNames"))
        for cls, name in ((mime.DispositionTypeNames, "tarvex.email.mime.DispositionTypeNames"),
                          (mime.MediaTypeNames, "tarvex.email.mime.MediaTypeNames")):
            for obj in objects:
                with self.subTest(cls=name, obj=type_name(obj)):
                    self.assertIs(cls._is_assignable(obj), False)
                    for cast in (cls._cast_to, cls._cast_as):
                        r = cast(obj)
                        self.assertEqual((r.status, r.value), (0, None))
                    with self.assertRaises(TypeError) as cm:
                        cls._reinterpret_obj(obj)
                    self.assertEqual(str(cm.exception), "cannot convert from  '%s' to '%s'" % (type_name(obj), name))
        self.assertNoCalls()
        self.assertIs(type(mime.DispositionTypeNames._type_of()), pymirel.Type)
        self.assertIs(type(mime.MediaTypeNames._type_of()), pymirel.Type)
        self.assertEntries("btp_TypeOf", "btp_TypeOf")

    def test_nested_classes_have_the_full_cast_family(self):
        app = self.retyped("Tarvex.Email.Mime.MediaTypeNames+Application")
        A = mime.MediaTypeNames.Application
        self.assertIs(A._is_assignable(app), True)
        for cast, entry in ((A._cast_to, "btp_CastTo {0:%s}" % oid(app)), (A._cast_as, "btp_CastAs %s" % oid(app))):
            r = cast(app)
            self.assertEqual(r.status, 1)
            self.assertIs(type(r.value), A)
        self.assertIs(mime.MediaTypeNames.Image._is_assignable(app), False)
        self.assertCalls("btp_IsAssignable %s" % oid(app), "btp_CastTo {0:%s}" % oid(app), "btp_CastAs %s" % oid(app),
                         "btp_IsAssignable %s" % oid(app))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            A._reinterpret_obj(5)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        self.assertNoCalls()


# ---- Media type names and the MIME exception --------------------------------------------------


class MediaTypeNamesTest(Oracle):
    def test_parse_name(self):
        self.ref.script("call_000_ParseName", "string", text="text/plain")
        self.assertEqual(mime.MediaTypeNames.parse_name("TEXT/Plain"), "text/plain")
        self.neutral("call_000_ParseName")  # not modelled: the binding's road alone
        mime.MediaTypeNames.parse_name(name=None)
        self.assertCalls('call_000_ParseName "TEXT/Plain"', "call_000_ParseName null")
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            mime.MediaTypeNames.parse_name(5)
        self.assertEqual(str(cm.exception), "can't build String from 'int'")
        for args, kwargs in (((), {}), (("a", "b"), {}), ((), {"text": "a"})):
            with self.assertRaises(TypeError) as cm:
                mime.MediaTypeNames.parse_name(*args, **kwargs)
            self.assertParserError(cm)
        self.assertNoCalls()

    def test_static_attributes_map_to_their_entries(self):
        M = mime.MediaTypeNames
        cases = ((M.Application, "OCTET Octet PDF Pdf RTF Rtf SOAP Soap ZIP Zip"),
                 (M.Image, "GIF Gif JPEG Jpeg TIFF Tiff PNG Png BMP Bmp WMF Wmf"),
                 (M.Text, "HTML Html PLAIN Plain RICH_TEXT RichText XML Xml"))
        for cls, pairs in cases:
            words = pairs.split()
            for name, entry in zip(words[::2], words[1::2]):
                with self.subTest(cls=cls.__name__, name=name):
                    self.ref.reset()
                    self.ref.script("getsa_" + entry, "string", text="v/" + name)
                    self.assertEqual(getattr(cls, name), "v/" + name)
                    self.assertCalls("getsa_" + entry)
                    self.assertIs(type(vars(cls)[name]), email._FieldDescrType)
            self.assertEqual([k for k, v in vars(cls).items() if type(v) is email._FieldDescrType], words[::2])

    def test_rich_text_is_read_every_time_and_only_on_text(self):
        T = mime.MediaTypeNames.Text
        self.assertEqual((T.RICH_TEXT, T.RICH_TEXT), ("text/richtext", "text/richtext"))
        self.assertCalls("getsa_RichText", "getsa_RichText")
        self.ref.reset()
        for cls in (mime.MediaTypeNames, mime.MediaTypeNames.Image):
            self.assertFalse(hasattr(cls, "RICH_TEXT"))
        with self.assertRaises(TypeError):
            T.HTML = "x"
        self.assertNoCalls()


class MimeExceptionTest(Oracle):
    def test_constructor_overloads(self):
        cases = (((), {}, "ctor_000_MimeException"), (("bad header",), {}, 'ctor_001_MimeException "bad header"'),
                 ((), {"message": None}, "ctor_001_MimeException null"))
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                if args:
                    self.neutral("ctor_001_MimeException")  # a message is data no property keeps: the routing alone
                self.assertIs(type(mime.MimeException(*args, **kwargs)), mime.MimeException)
                self.assertCalls(line)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            mime.MimeException(1)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build String from 'int'")
        self.assertNoCalls()

    def test_not_a_python_exception(self):
        self.assertFalse(issubclass(mime.MimeException, BaseException))
        self.neutral("ctor_001_MimeException")  # a message is data no property keeps
        with self.assertRaises(TypeError):
            raise mime.MimeException("m")

    def test_managed_exceptions_surface_as_runtime_errors(self):
        self.ref.raise_next("ctor_001_MimeException", "MimeException", "raised by the library")
        with self.assertRaises(RuntimeError) as cm:
            mime.MimeException("m")
        self.assertEqual(str(cm.exception), "Proxy error(MimeException): raised by the library")
        self.assertEntries("ctor_001_MimeException")


# ---- Headers ----------------------------------------------------------------------------------


class MimeHeaderTest(Oracle):
    def test_constructor(self):
        mime.MimeHeader("Subject", "hi")
        mime.MimeHeader(value=None, name="X-A")
        self.assertCalls('ctor_000_MimeHeader "Subject" "hi"', 'ctor_000_MimeHeader "X-A" null')
        self.ref.reset()
        for args in ((), ("a",), (1, "b"), ("a", "b", "c")):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    mime.MimeHeader(*args)
                self.assertParserError(cm)  # one overload: the parser's own error, no list
        with self.assertRaises(TypeError) as cm:
            mime.MimeHeader("a", 2)
        self.assertEqual(cm.exception.args, ("can't build String from 'int'",))
        self.assertNoCalls()

    def test_clone_and_read_only_properties(self):
        h = mime.MimeHeader("Subject", "hi")
        self.ref.reset()
        self.neutral("call_000_Clone")  # not modelled: the binding's road alone
        c = h.clone()
        self.assertIs(type(c), mime.MimeHeader)
        self.assertIsNot(c, h)
        self.ref.script("get_Name", "string", text="Subject")
        with self.assertRaises(RuntimeError) as cm:
            c.raw_content  # read-only, and the clone (a generic answer) holds nothing
        self.assertEqual(str(cm.exception), support.refusal("MimeHeader", "RawContent"))
        self.assertCalls("call_000_Clone %s" % oid(h), "get_RawContent %s" % oid(c))
        self.ref.reset()
        with self.assertRaises(TypeError):
            h.clone(1)
        for name in ("name", "raw_content"):
            with self.assertRaises(AttributeError):
                setattr(h, name, "x")
        self.assertNoCalls()


class HeaderCollectionTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.hc = mime.HeaderCollection()
        self.ref.reset()

    def test_constructor_overloads(self):
        hc = self.hc
        mime.HeaderCollection()
        # a collection to copy is data no property keeps: the routing alone
        self.neutral("ctor_000_HeaderCollection", "ctor_000_HeaderCollection")
        mime.HeaderCollection(hc)
        mime.HeaderCollection(col=hc)
        mime.HeaderCollection(None)
        self.assertCalls("ctor_001_HeaderCollection", "ctor_000_HeaderCollection %s" % oid(hc),
                         "ctor_000_HeaderCollection %s" % oid(hc), "ctor_000_HeaderCollection null")
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            mime.HeaderCollection(5)
        self.assertEqual(self.assertErrorList(cm, 2)[0], "can't build HeaderCollection value from 'int'")
        self.assertNoCalls()

    def test_converter_asks_about_other_wrapped_objects(self):
        mh = mime.MimeHeader("a", "b")
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            mime.HeaderCollection(mh)
        self.assertEqual(self.assertErrorList(cm, 2)[0],
                         "can't build HeaderCollection value from 'tarvex.email.mime.MimeHeader'")
        self.assertCalls("btp_IsAssignable %s" % oid(mh))
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.neutral("call_000_Add")  # the collection overload: not modelled, the binding's road alone
        self.hc.add(mh)
        self.assertCalls("btp_IsAssignable %s" % oid(mh), "call_000_Add %s %s" % (oid(self.hc), oid(mh)))

    def test_overloaded_methods(self):
        hc, h = self.hc, oid(self.hc)
        cases = ((lambda: hc.get(0), "call_000_Get %s 0" % h), (lambda: hc.get(-1), "call_000_Get %s -1" % h),
                 (lambda: hc.get(index=2), "call_000_Get %s 2" % h),
                 (lambda: hc.get("Subject"), 'call_001_Get %s "Subject"' % h),
                 (lambda: hc.get(name="To"), 'call_001_Get %s "To"' % h),
                 (lambda: hc.get(None), "call_001_Get %s null" % h),
                 (lambda: hc.add(hc), "call_000_Add %s %s" % (h, h)),
                 (lambda: hc.add(None), "call_000_Add %s null" % h),
                 (lambda: hc.add(c=None), "call_000_Add %s null" % h),
                 (lambda: hc.add("X-A", "1"), 'call_001_Add %s "X-A" "1"' % h),
                 (lambda: hc.add(name="X-B", value=None), 'call_001_Add %s "X-B" null' % h))
        for call, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                if line.startswith("call_000_"):
                    self.neutral(line.split(" ")[0])  # the overloads not modelled: the binding's road alone
                call()
                self.assertCalls(line)

    def test_overload_refusal_lists(self):
        for call, first, second in (
                (lambda: self.hc.get(1.5), "integer argument expected, got 'float'", "can't build String from 'float'"),
                (lambda: self.hc.get(True), "integer argument expected, got 'bool'", "can't build String from 'bool'"),
                (lambda: self.hc.add(5), "can't build HeaderCollection value from 'int'",
                 "can't build String from 'int'")):
            with self.assertRaises(TypeError) as cm:
                call()
            self.assertEqual(self.assertErrorList(cm, 2), [first, second])
        with self.assertRaises(TypeError) as cm:
            self.hc.get()
        self.assertErrorList(cm, 2)
        self.assertNoCalls()

    def test_single_overload_methods(self):
        hc, h = self.hc, oid(self.hc)
        self.ref.script("call_000_GetKey", "string", text="Subject")
        self.assertEqual(hc.get_key(3), "Subject")
        # not modelled: the binding's road alone
        self.neutral("call_000_GetKey", "call_000_GetDecodedValue", "call_000_Add_", "call_000_Insert", "call_000_Set")
        hc.get_key(index=-1)
        self.assertIsInstance(hc.get_decoded_value("Subject"), str)
        self.assertIsNone(hc.add_("X-A", None))
        self.assertIsNone(hc.insert(name="X-B", value="b"))
        self.assertIsNone(hc.set("X-C", "c"))
        self.assertCalls("call_000_GetKey %s 3" % h, "call_000_GetKey %s -1" % h,
                         'call_000_GetDecodedValue %s "Subject"' % h, 'call_000_Add_ %s "X-A" null' % h,
                         'call_000_Insert %s "X-B" "b"' % h, 'call_000_Set %s "X-C" "c"' % h)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            hc.get_key("a")
        self.assertEqual(cm.exception.args, ("integer argument expected, got 'str'",))
        with self.assertRaises(TypeError) as cm:
            hc.set("a", 1)
        self.assertEqual(cm.exception.args, ("can't build String from 'int'",))
        self.assertNoCalls()

    def test_has_keys(self):
        self.ref.script("call_000_HasKeys", "int", 1)
        self.assertIs(self.hc.has_keys(), True)
        self.neutral("call_000_HasKeys")  # the generic answer, whatever the reference side models
        self.assertIs(self.hc.has_keys(), False)
        self.assertCalls("call_000_HasKeys %s" % oid(self.hc), "call_000_HasKeys %s" % oid(self.hc))
        self.ref.reset()
        for args, kwargs in (((1,), {}), ((), {"x": 1})):
            with self.assertRaises(TypeError):
                self.hc.has_keys(*args, **kwargs)
        self.assertNoCalls()

    def test_no_item_assignment_or_deletion(self):
        with self.assertRaises(TypeError):
            self.hc[0] = "x"
        with self.assertRaises(TypeError):
            del self.hc[0]
        self.assertNoCalls()

    def test_headers_are_a_new_wrapper_on_every_read(self):
        m = email.MailMessage()
        self.ref.reset()
        first, second = m.headers, m.headers
        self.assertIs(type(first), mime.HeaderCollection)
        self.assertIsNot(first, second)
        self.assertCalls("get_Headers %s" % oid(m), "get_Headers %s" % oid(m))


# ---- TransferEncoding ------------------------------------------------------------------------


class TransferEncodingTest(Oracle):
    MEMBERS = [("UNKNOWN", -1), ("SEVEN_BIT", 2), ("EIGHT_BIT", 3), ("BINARY", 4), ("QUOTED_PRINTABLE", 0),
               ("BASE64", 1), ("UU_ENCODE", 5), ("BIN_HEX", 6)]

    def test_class_and_members(self):
        T = mime.TransferEncoding
        self.assertTrue(issubclass(T, enum.IntFlag))
        self.assertEqual(T.__name__, "TransferEncoding")
        self.assertEqual([(k, int(v)) for k, v in T.__members__.items()], self.MEMBERS)
        d = vars(T)
        self.assertIs(d["_tarvex_clr_castable_obj"], Ellipsis)
        self.assertNotIn("_tarvex_clr_host", d)
        for name in ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as",
                     "_is_assignable", "get_type"):
            self.assertIn(name, d)

    def test_converter_takes_members_only(self):
        touch("f")  # an attachment made from a file reads it
        at = email.Attachment("f")
        self.ref.reset()
        at.transfer_encoding = mime.TransferEncoding.BASE64
        at.transfer_encoding = mime.TransferEncoding.UNKNOWN
        at.transfer_encoding = mime.TransferEncoding.SEVEN_BIT | mime.TransferEncoding.BASE64
        h = oid(at)
        self.assertCalls("set_TransferEncoding %s 1" % h, "set_TransferEncoding %s -1" % h,
                         "set_TransferEncoding %s 3" % h)
        self.ref.reset()
        for value, name in ((1, "int"), (None, "NoneType"), (email.MailPriority.LOW, "MailPriority"), (True, "bool")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    at.transfer_encoding = value
                self.assertEqual(str(cm.exception), "can't build TransferEncoding value from '%s'" % name)
        self.assertNoCalls()

    def test_results_are_members(self):
        touch("f", "g")  # an attachment made from a file reads it
        at = email.Attachment("f")
        at.transfer_encoding = mime.TransferEncoding.BASE64
        self.assertIs(at.transfer_encoding, mime.TransferEncoding.BASE64)
        at.transfer_encoding = mime.TransferEncoding.UNKNOWN
        self.assertIs(at.transfer_encoding, mime.TransferEncoding.UNKNOWN)
        fresh = email.Attachment("g")
        self.assertIs(fresh.transfer_encoding, mime.TransferEncoding.QUOTED_PRINTABLE)

    def test_reflection_members_use_the_enumeration_table(self):
        T = mime.TransferEncoding
        self.assertIs(type(T._type_of()), pymirel.Type)
        self.assertIs(type(T.BIN_HEX.get_type()), pymirel.Type)
        self.assertIs(type(T.UNKNOWN._as_uni_enum()), pymirel.Enum)
        self.assertCalls("btp_TypeOf", "btp_GetType 6", "btp_AsUniEnum -1")

    def test_casts(self):
        T = mime.TransferEncoding
        boxed = self.retyped("Tarvex.Email.Mime.TransferEncoding")
        for cast in (T._cast_to, T._cast_as):
            r = cast(boxed)
            self.assertEqual(r.status, 1)
            self.assertIs(r.value, T.QUOTED_PRINTABLE)
        self.assertIs(T._is_assignable(boxed), True)
        self.assertIs(T._is_assignable(mime.ContentType()), False)
        self.assertIs(T._reinterpret_obj(self.boxed_enum(TRANSFER_ENCODING, 1)), T.BASE64)
        self.assertEntries("btp_ReInterpretObj")
        with self.assertRaises(TypeError) as cm:
            T._reinterpret_obj(1)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import json
import tarvex.email as email
from tarvex.email import mime
def chain(e):
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e)])
        e = e.__cause__
    return out
def run(f):
    try:
        return ["ok", type(f()).__name__]
    except Exception as e:
        return chain(e)
open("f", "wb").close()
at = email.Attachment("f")
cases = {
    "attachment": lambda: mime.DispositionTypeNames.ATTACHMENT,
    "inline": lambda: mime.DispositionTypeNames.INLINE,
    "disposition type_of": lambda: mime.DispositionTypeNames._type_of(),
    "disposition is_assignable": lambda: mime.DispositionTypeNames._is_assignable(None),
    "content type": lambda: mime.ContentType(),
    "content type read": lambda: at.content_type,
    "content type none": lambda: setattr(at, "content_type", None),
    "content type assignable path": lambda: setattr(at, "content_type", mime.ContentDisposition()),
    "content type str": lambda: setattr(at, "content_type", "x"),
    "text html": lambda: mime.MediaTypeNames.Text.HTML,
    "text new": lambda: mime.MediaTypeNames.Text(),
    "application pdf": lambda: mime.MediaTypeNames.Application.PDF,
    "media type names new": lambda: mime.MediaTypeNames(),
    "parse name": lambda: mime.MediaTypeNames.parse_name("x"),
    "encoding type_of": lambda: mime.TransferEncoding._type_of(),
    "encoding get_type": lambda: mime.TransferEncoding.BASE64.get_type(),
    "encoding set": lambda: setattr(at, "transfer_encoding", mime.TransferEncoding.BASE64),
    "encoding read": lambda: at.transfer_encoding,
    "exception": lambda: mime.MimeException(),
    "header collection": lambda: mime.HeaderCollection(),
    "headers read": lambda: email.MailMessage().headers,
    "header": lambda: mime.MimeHeader("a", "b"),
}
print("OUT " + json.dumps({k: run(f) for k, f in cases.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    MISSING = {"DispositionTypeNames": (NS + "Disposit_4BD81FF6", "btp_TypeOf"),
               "ContentType": (NS + "ContentT_C9CCB735", "btp_IsAssignable"),
               "Text": (NS + "Text_16366DC7", "getsa_Xml"),
               "MediaTypeNames": (NS + "MediaTyp_4019C535", "call_000_ParseName"),
               "TransferEncoding": (NS + "Transfer_A8AF6DBA", "btp_GetType"),
               "MimeException": (NS + "MimeExce_DBB297EB", "btp_CastAs"),
               "HeaderCollection": (NS + "HeaderCo_11A7E6AA", "btp_SqGetItem")}

    @classmethod
    def setUpClass(cls):
        missing = ",".join("%s/%s" % v for v in cls.MISSING.values())
        rc, out, err = run_python(CHILD, TARVEX_REF_MISSING_ENTRIES=missing)
        lines = [l for l in out.splitlines() if l.startswith("OUT ")]
        if not lines:
            raise AssertionError("child failed (%d): %s %s" % (rc, out, err))
        cls.results = json.loads(lines[0][4:])

    def status(self, cls):
        return [["TypeError", binding_text(*self.MISSING[cls])]]

    def test_failed_classes_refuse_creation_statics_and_casts(self):
        cases = (("attachment", "DispositionTypeNames"), ("inline", "DispositionTypeNames"),
                 ("disposition type_of", "DispositionTypeNames"), ("content type", "ContentType"),
                 ("content type read", "ContentType"), ("content type assignable path", "ContentType"),
                 ("text html", "Text"), ("text new", "Text"), ("media type names new", "MediaTypeNames"),
                 ("parse name", "MediaTypeNames"), ("encoding type_of", "TransferEncoding"),
                 ("encoding get_type", "TransferEncoding"), ("exception", "MimeException"),
                 ("header collection", "HeaderCollection"), ("headers read", "HeaderCollection"))
        for case, cls in cases:
            with self.subTest(case=case):
                self.assertEqual(self.results[case], self.status(cls))

    def test_what_needs_no_status_keeps_working(self):
        cases = (("disposition is_assignable", "bool"), ("content type none", "NoneType"),
                 ("application pdf", "str"), ("encoding set", "NoneType"), ("encoding read", "TransferEncoding"),
                 ("header", "MimeHeader"))
        for case, result in cases:
            with self.subTest(case=case):
                self.assertEqual(self.results[case], ["ok", result])
        self.assertEqual(self.results["content type str"], [["TypeError", "can't build ContentType value from 'str'"]])


@generic_answers_for
class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(30):
            ct = mime.ContentType("text/plain")
            p = ct.parameters
            p.add("k", "v")
            hc = mime.HeaderCollection(mime.HeaderCollection())
            hc.add(None)
            clone = mime.MimeHeader("a", "b").clone()
            cd = mime.ContentDisposition("inline")
            cd.creation_date = datetime.datetime(2024, 1, 1)
            results = (cd.parameters, cd.creation_date, mime.DispositionTypeNames.INLINE, mime.MediaTypeNames.Text.XML)
            try:
                mime.ContentType(5)
            except TypeError:
                pass
            del ct, p, hc, clone, cd, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
