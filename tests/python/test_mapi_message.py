"""MapiMessage of tarvex.email.mapi: constructors, static and instance methods
with their overload lists and refusals, the polymorphic item result, the
addressing, header and time properties, the context manager, the cast family
and the binding failures of its own and its referenced tables, driven through
the reference managed side. Its call log is the oracle for which entry ran and
with what."""
import datetime
import gc
import io
import unittest

import tarvex.email as email
import tarvex.email.bounce as bounce
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email._glimmex._generic as _generic
import tarvex.email._glimmex._interop as _interop
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, handle_of, null_text, oid, ticks
import support
from support import REFERENCED, carrier_child, touch


NS = "VekNs_Tarvex.VekNs_Email.VekNs_Mapi.VekCs_"
MESSAGE = NS + "MapiMess_67CDACFC"
ITEM_BASE = NS + "MapiMess_8F163001"
CONTAINER = NS + "MapiProp_0C8489EC"
DISPOSABLE = "Tarvex.Glimmex.Interop.SiApiDisposable"
M = mapi.MapiMessage
FMT = mapi.OutlookMessageFormat
STR = "can't build String from '%s'"
STREAM = "can't build Stream from '%s'"
CAST_FAMILY = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable"]
METHODS = ["decrypt", "load", "from_mail_message", "load_from_tnef", "is_msg_format", "add_custom_property", "save",
           "save_as_tnef", "save_as_template", "remove_signature", "check_signature", "from_properties",
           "remove_attachments", "destroy_attachments", "set_string_property_value", "get_custom_properties",
           "to_mapi_message_item", "to_mail_message", "check_bounced", "clone"]
STATIC = ["load", "from_mail_message", "load_from_tnef", "is_msg_format", "from_properties", "remove_attachments",
          "destroy_attachments"]
# (property, managed name, kind, settable)
PROPERTIES = [
    ("is_signed", "IsSigned", "bool", False), ("is_encrypted", "IsEncrypted", "bool", False),
    ("reply_to", "ReplyTo", "str", True), ("normalized_subject", "NormalizedSubject", "str", False),
    ("display_to", "DisplayTo", "str", False), ("display_name_prefix", "DisplayNamePrefix", "str", False),
    ("display_name", "DisplayName", "str", False), ("display_cc", "DisplayCc", "str", False),
    ("display_bcc", "DisplayBcc", "str", False), ("sender_email_address", "SenderEmailAddress", "str", True),
    ("sender_smtp_address", "SenderSmtpAddress", "str", True), ("sender_address_type", "SenderAddressType", "str", False),
    ("sender_name", "SenderName", "str", True), ("transport_message_headers", "TransportMessageHeaders", "str", False),
    ("internet_message_id", "InternetMessageId", "str", False), ("conversation_topic", "ConversationTopic", "str", False),
    ("sent_representing_email_address", "SentRepresentingEmailAddress", "str", True),
    ("sent_representing_smtp_address", "SentRepresentingSmtpAddress", "str", False),
    ("sent_representing_address_type", "SentRepresentingAddressType", "str", False),
    ("sent_representing_name", "SentRepresentingName", "str", True),
    ("client_submit_time", "ClientSubmitTime", "date", True), ("delivery_time", "DeliveryTime", "date", True),
    ("headers", "Headers", "headers", True), ("flags", "Flags", "flags", False),
    ("read_receipt_requested", "ReadReceiptRequested", "bool", True),
    ("message_format", "MessageFormat", "format", False), ("is_template", "IsTemplate", "bool", False),
]


class Missing(object):
    """The parser's error for a missing required argument (its wording differs between
    interpreter versions): equal to any text that names the keyword and its position 1."""

    def __init__(self, keyword):
        self.keyword = "'%s'" % keyword

    def __eq__(self, other):
        return isinstance(other, str) and self.keyword in other and "(pos 1)" in other

    def __repr__(self):
        return "Missing(%s)" % self.keyword


class Case(Oracle):
    def message(self, *args):
        m = M(*args)
        self.ref.reset()
        return m

    def state(self, managed_type, **ints):
        """A managed object of the type with the given integer properties (through the state stream)."""
        lines = ["TarvexRefObject 1", "type " + managed_type] + ["i %s %d" % kv for kv in sorted(ints.items())]
        return io.BytesIO(("\n".join(lines) + "\nend\n").encode())


# ---- Shape ------------------------------------------------------------------------------------


class ShapeTest(unittest.TestCase):
    def test_members_in_table_order(self):
        d = vars(M)
        self.assertEqual([k for k in d if k in METHODS + CAST_FAMILY], METHODS + CAST_FAMILY)
        self.assertEqual([k for k, v in d.items() if type(v).__name__ == "getset_descriptor"],
                         [p for p, _, _, _ in PROPERTIES])
        self.assertIn("__enter__", d)
        self.assertIn("__exit__", d)
        for name in STATIC:
            self.assertIsInstance(d[name], staticmethod, name)

    def test_type_dictionary_and_bases(self):
        d = vars(M)
        expected = {mapi.IMapiMessageItem, _interop._IDisposableWrapper}
        self.assertEqual(d["_additional_interfaces"], expected)
        self.assertEqual(d["_implicit_interfaces"], expected)
        self.assertIsNot(d["_additional_interfaces"], d["_implicit_interfaces"])
        self.assertIs(d["_tarvex_clr_host"], None)
        self.assertIs(d["_tarvex_clr_castable_obj"], None)
        self.assertEqual(M.__mro__, (M, mapi.MapiMessageItemBase, mapi.MapiPropertyContainer, object))

    def test_python_cannot_derive_from_it(self):
        with self.assertRaises(TypeError):
            type("Derived", (M,), {})


# ---- Constructors -----------------------------------------------------------------------------


class ConstructorTest(Case):
    def test_overload_choice(self):
        for args, kwargs, call in (
                ((), {}, "ctor_000_MapiMessage"),
                ((FMT.UNICODE,), {}, "ctor_001_MapiMessage 1"),
                ((), {"format": FMT.ASCII}, "ctor_001_MapiMessage 0"),
                (("a@b", "c@d", "s", "b"), {}, 'ctor_003_MapiMessage "a@b" "c@d" "s" "b"'),
                (("a@b", "c@d", "s", "b", FMT.UNICODE), {}, 'ctor_002_MapiMessage "a@b" "c@d" "s" "b" 1'),
                ((None, None, None, None), {}, "ctor_003_MapiMessage null null null null"),
                ((), {"from_address": "f", "to": "t", "subject": "s", "body": "b", "format": FMT.ASCII},
                 'ctor_002_MapiMessage "f" "t" "s" "b" 0')):
            with self.subTest(args=args, kwargs=kwargs):
                m = M(*args, **kwargs)
                self.assertIs(type(m), M)
                self.assertCalls(call)
                self.ref.reset()

    def test_refusal_lists(self):
        with self.assertRaises(TypeError) as cm:
            M(1)
        errors = self.assertErrorList(cm, 4)
        self.assertEqual(errors[1], "can't build OutlookMessageFormat value from 'int'")
        self.assertEqual(errors[2:], [STR % "int"] * 2)
        for args in ((True,), (FMT.ASCII, FMT.ASCII), ("a", "b", "c", "d", 1), ("a", "b", "c")):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    M(*args)
                self.assertErrorList(cm, 4)
        with self.assertRaises(TypeError) as cm:
            M("a", "b", "c", "d", 1)
        self.assertEqual(self.assertErrorList(cm, 4)[2], "can't build OutlookMessageFormat value from 'int'")
        self.assertNoCalls()

    def test_managed_error_is_not_retried(self):
        self.ref.raise_next("ctor_003_MapiMessage", "ArgumentException", "bad address")
        with self.assertRaises(RuntimeError) as cm:
            M("a", "b", "c", "d")
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): bad address")
        self.assertEntries("ctor_003_MapiMessage")


# ---- Methods ----------------------------------------------------------------------------------


# MapiMessage methods of MethodCallTest's table the reference side does not model
NOT_MODELLED = ("remove_attachments", "destroy_attachments", "decrypt", "add_custom_property", "remove_signature",
                "check_signature", "set_string_property_value", "get_custom_properties", "check_bounced")


class MethodCallTest(Case):
    def test_every_overload_calls_its_entry(self):
        m = self.message()
        mail = email.MailMessage()
        conv = mapi.MapiConversionOptions()
        load_options = email.MsgLoadOptions()
        save_options = email.HtmlSaveOptions()
        mail_options = mapi.MailConversionOptions()
        s = io.BytesIO()
        h = oid(m)
        touch("a.msg", "a.eml", "w.dat")  # loads read the files they name
        self.ref.reset()
        # (method, positional, keyword arguments, call-log line, result type)
        table = [
            ("decrypt", (), {}, "call_000_Decrypt %s" % h, M),
            ("decrypt", (b"cert",), {}, "call_001_Decrypt %s bytes[4]" % h, M),
            ("decrypt", (bytearray(b"ab"),), {}, "call_001_Decrypt %s bytes[2]" % h, M),
            ("decrypt", (memoryview(b"abc"),), {}, "call_001_Decrypt %s bytes[3]" % h, M),
            ("decrypt", (None,), {}, "call_001_Decrypt %s null" % h, M),
            ("load", ("a.msg",), {}, 'call_000_Load "a.msg"', M),
            ("load", (s,), {}, "call_001_Load stream{2}", M),
            ("load", (s, None), {}, "call_002_Load stream{2} null", M),
            ("load", (s, load_options), {}, "call_002_Load stream{2} %s" % oid(load_options), M),
            ("load", (), {"file_name": "a.msg", "options": None}, 'call_003_Load "a.msg" null', M),
            ("from_mail_message", ("a.eml",), {}, 'call_000_FromMailMessage "a.eml"', M),
            ("from_mail_message", (s,), {}, "call_001_FromMailMessage stream{2}", M),
            # the stream converter asks whether the wrapped object is a managed stream
            ("from_mail_message", (mail,), {}, ["btp_IsAssignable {0:%s}" % oid(mail),
                                                "call_002_FromMailMessage %s" % oid(mail)], M),
            ("from_mail_message", (mail, conv), {}, "call_003_FromMailMessage %s %s" % (oid(mail), oid(conv)), M),
            ("from_mail_message", (mail, None), {}, "call_003_FromMailMessage %s null" % oid(mail), M),
            ("from_mail_message", (None, None), {}, "call_003_FromMailMessage null null", null_text("message")),
            ("load_from_tnef", (s,), {}, "call_000_LoadFromTnef stream{2}", M),
            ("load_from_tnef", ("w.dat",), {}, 'call_001_LoadFromTnef "w.dat"', M),
            ("is_msg_format", ("a.msg",), {}, 'call_000_IsMsgFormat "a.msg"', bool),
            ("is_msg_format", (s,), {}, "call_001_IsMsgFormat stream{2}", bool),
            ("add_custom_property", (None, "id"), {}, 'call_000_AddCustomProperty %s null "id"' % h, type(None)),
            ("add_custom_property", (mapi.MapiPropertyType.LONG, b"ab", None), {},
             "call_001_AddCustomProperty %s 3 bytes[2] null" % h, type(None)),
            ("save", ("a.msg", None), {}, 'call_000_Save %s "a.msg" null' % h, type(None)),
            ("save", ("a.msg", save_options), {}, 'call_000_Save %s "a.msg" %s' % (h, oid(save_options)), type(None)),
            ("save", (s, None), {}, "call_001_Save %s stream{2} null" % h, type(None)),
            ("save", ("a.msg",), {}, 'call_002_Save %s "a.msg"' % h, type(None)),
            ("save", (s,), {}, "call_003_Save %s stream{2}" % h, type(None)),
            # no TNEF nor template file is written: refused, not the saved state
            ("save_as_tnef", (s,), {}, "call_000_SaveAsTnef %s stream{2}" % h, "Proxy error(NotSupportedException): The reference managed side does not model MapiMessage.SaveAsTnef."),
            ("save_as_tnef", ("w.dat",), {}, 'call_001_SaveAsTnef %s "w.dat"' % h, "Proxy error(NotSupportedException): The reference managed side does not model MapiMessage.SaveAsTnef."),
            ("save_as_template", ("t.oft",), {}, 'call_000_SaveAsTemplate %s "t.oft"' % h, "Proxy error(NotSupportedException): The reference managed side does not model MapiMessage.SaveAsTemplate."),
            ("save_as_template", (s,), {}, "call_001_SaveAsTemplate %s stream{2}" % h, "Proxy error(NotSupportedException): The reference managed side does not model MapiMessage.SaveAsTemplate."),
            ("remove_signature", (), {}, "call_000_RemoveSignature %s" % h, M),
            ("check_signature", (), {}, "call_000_CheckSignature %s" % h, _generic._ArrayWrapper_292EBAD0),
            ("from_properties", (None,), {}, "call_000_FromProperties null",
             "Proxy error(ArgumentNullException): Value cannot be null. (Parameter 'properties')"),
            ("remove_attachments", ("a.msg",), {}, 'call_000_RemoveAttachments "a.msg"', mapi.MapiAttachmentCollection),
            ("destroy_attachments", ("a.msg",), {}, 'call_000_DestroyAttachments "a.msg"', type(None)),
            ("set_string_property_value", (0x0037001F, "s"), {},
             'call_000_SetStringPropertyValue %s %d "s"' % (h, 0x0037001F), type(None)),
            ("set_string_property_value", (-1, None), {}, "call_000_SetStringPropertyValue %s -1 null" % h,
             type(None)),
            ("get_custom_properties", (), {}, "call_000_GetCustomProperties %s" % h, mapi.MapiPropertyCollection),
            ("to_mail_message", (mail_options,), {}, "call_000_ToMailMessage %s %s" % (h, oid(mail_options)),
             email.MailMessage),
            ("to_mail_message", (), {"options": None}, "call_000_ToMailMessage %s null" % h, email.MailMessage),
            ("check_bounced", (), {}, "call_000_CheckBounced %s" % h, bounce.BounceResult),
            ("clone", (), {}, "call_000_Clone %s" % h, M),
        ]
        for name, args, kwargs, line, result in table:
            with self.subTest(name=name, args=args, kwargs=kwargs):
                self.ref.reset()
                if name in NOT_MODELLED:  # refused unless scripted: the binding's road alone
                    self.neutral(line.split(" ", 1)[0])
                if isinstance(result, str):  # the managed side refuses the call
                    with self.assertRaises(RuntimeError) as cm:
                        getattr(m, name)(*args, **kwargs)
                    self.assertEqual(str(cm.exception), result)
                    got = None
                else:
                    got = getattr(m, name)(*args, **kwargs)
                    self.assertIs(type(got), result)
                self.assertEqual(self.ref.calls(), line if isinstance(line, list) else [line])
                if isinstance(got, M):
                    self.assertNotEqual(oid(got), h)

    def test_static_methods_through_the_class_and_an_instance(self):
        m = self.message()
        touch("empty.msg")
        for f in (M.is_msg_format, m.is_msg_format):
            self.assertIs(f("empty.msg"), False)
        self.ref.script("call_000_IsMsgFormat", "int", 1)
        self.assertIs(M.is_msg_format("empty.msg"), True)
        self.assertEqual(self.ref.entries(), ["call_000_IsMsgFormat"] * 3)

    def test_save_and_load_through_python_streams(self):
        m = self.message("f", "t", "s", "b")
        m.reply_to = "r@x"
        s = io.BytesIO()
        m.save(s)
        self.assertTrue(s.getvalue())
        s.seek(0)
        back = M.load(s)
        self.assertIs(type(back), M)
        self.assertEqual(back.reply_to, "r@x")

    def test_refusal_lists(self):
        m = self.message()
        # (method, arguments, keyword arguments, expected list (None: only its length), count)
        table = [
            (M.load, (5,), {}, [STR % "int", STREAM % "int", STREAM % "int", STR % "int"]),
            (M.load, (), {"file_name": 5, "options": None}, None),
            (M.load, ("a", 5), {}, None),
            (m.save, (5,), {}, [STR % "int", STREAM % "int", STR % "int", STREAM % "int"]),
            (M.from_mail_message, (5,), {}, [STR % "int", STREAM % "int",
                                            "can't build MailMessage value from 'int'",
                                            "can't build MailMessage value from 'int'"]),
            (M.load_from_tnef, (b"x",), {}, [STREAM % "bytes", STR % "bytes"]),
            (M.is_msg_format, (io.StringIO("x"),), {}, [STR % "_io.StringIO", STREAM % "_io.StringIO"]),
            (m.decrypt, (5,), {}, ["function takes at most 0 arguments (1 given)", "can't build byte[] from 'int'"]),
            (m.save_as_tnef, (5,), {}, [STREAM % "int", STR % "int"]),
            (m.save_as_template, (5,), {}, [STR % "int", STREAM % "int"]),
            (m.add_custom_property, (None, 5), {}, [STR % "int", None]),
            (m.add_custom_property, (3, b"", "x"), {}, None),
        ]
        for fn, args, kwargs, expected in table:
            with self.subTest(fn=fn.__name__, args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    fn(*args, **kwargs)
                count = 4 if fn.__name__ in ("load", "save", "from_mail_message") else 2
                errors = self.assertErrorList(cm, count)
                if expected is not None:
                    for got, want in zip(errors, expected):
                        if want is not None:
                            self.assertEqual(got, want)
        with self.assertRaises(TypeError) as cm:
            m.add_custom_property(3, b"", "x")
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build MapiPropertyType value from 'int'")
        self.assertNoCalls()

    def test_overload_trial_by_keywords_and_missing_arguments(self):
        m = self.message()
        mail = email.MailMessage()
        self.ref.reset()
        m.save("a.msg")
        m.save(file_name="a.msg", options=None)
        M.load(file_name="a.msg", options=None)
        M.from_mail_message(message=mail)
        self.assertEntries("call_002_Save", "call_000_Save", "call_003_Load", "call_002_FromMailMessage")
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            M.load()
        self.assertEqual(self.assertErrorList(cm, 4), [Missing("file_name"), Missing("stream"), Missing("stream"),
                                                      Missing("file_name")])
        self.assertNoCalls()

    def test_single_overload_errors_are_the_parsers(self):
        m = self.message()
        for fn, args, text in (
                (M.from_properties, (5,), "can't build MapiPropertyCollection value from 'int'"),
                (M.remove_attachments, (5,), STR % "int"),
                (M.destroy_attachments, (b"p",), STR % "bytes"),
                (m.set_string_property_value, ("x", "y"), "integer argument expected, got 'str'"),
                (m.set_string_property_value, (2 ** 63, "y"), None),
                (m.to_mail_message, (5,), "can't build MailConversionOptions value from 'int'")):
            with self.subTest(fn=fn.__name__, args=args):
                with self.assertRaises((TypeError, OverflowError)) as cm:
                    fn(*args)
                self.assertParserError(cm)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
        for name in ("remove_signature", "check_signature", "get_custom_properties", "to_mapi_message_item",
                     "check_bounced", "clone"):
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    getattr(m, name)(1)
                self.assertTrue(str(cm.exception).endswith("%s() takes no arguments (1 given)" % name), cm.exception)
        self.assertNoCalls()

    def test_managed_errors_pass_through(self):
        m = self.message()
        for entry, call in (("call_001_Load", lambda: M.load(io.BytesIO())),
                            ("call_002_Save", lambda: m.save("a.msg")),
                            ("call_000_ToMapiMessageItem", m.to_mapi_message_item),
                            ("call_000_CheckSignature", m.check_signature),
                            ("call_001_IsMsgFormat", lambda: M.is_msg_format(io.BytesIO()))):
            with self.subTest(entry=entry):
                self.ref.reset()
                self.ref.raise_next(entry, "IOException", "broken " + entry)
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), "Proxy error(IOException): broken " + entry)
                self.assertEqual(self.ref.entries(), [entry])

    def test_null_results_are_none(self):
        m = self.message()
        for name, entry, args in (("clone", "call_000_Clone", ()), ("decrypt", "call_000_Decrypt", ()),
                                  ("remove_attachments", "call_000_RemoveAttachments", ("p",)),
                                  ("check_signature", "call_000_CheckSignature", ()),
                                  ("check_bounced", "call_000_CheckBounced", ()),
                                  ("to_mail_message", "call_000_ToMailMessage", (None,))):
            with self.subTest(name=name):
                self.ref.script(entry, "null", 0)
                self.assertIsNone(getattr(m, name)(*args))


class ItemResultTest(Case):
    def test_the_registered_class_listing_the_interface_is_used(self):
        m = self.message()
        # (script, value, text, result type)
        table = [(("handle", handle_of(m), None), M), (("type", 0, "Tarvex.Email.Mapi.MapiTask"), mapi.MapiTask),
                 (("type", 0, "Tarvex.Email.Mapi.MapiContact"), mapi.MapiContact),
                 (("type", 0, "Tarvex.Email.Mapi.MapiMessageItemBase"), mapi.MapiMessageItemBase),
                 # registered, but the class does not list the interface: a plain interface wrapper
                 (("type", 0, "Tarvex.Email.MailMessage"), mapi.IMapiMessageItem),
                 (("type", 0, "Tarvex.Email.Mapi.IMapiMessageItem"), mapi.IMapiMessageItem)]
        for (what, value, text), cls in table:
            with self.subTest(script=(what, text)):
                self.ref.script("call_000_ToMapiMessageItem", what, value, text)
                item = m.to_mapi_message_item()
                self.assertIs(type(item), cls)
        item = self.retyped("Tarvex.Email.Mapi.MapiMessage", M)
        self.ref.script("call_000_ToMapiMessageItem", "handle", handle_of(item))
        got = m.to_mapi_message_item()
        self.assertIs(type(got), M)
        self.assertEqual(oid(got), oid(item))

    def test_a_null_item_is_none(self):
        m = self.message()
        self.ref.script("call_000_ToMapiMessageItem", "null", 0)
        self.assertIsNone(m.to_mapi_message_item())
        self.assertCalls("call_000_ToMapiMessageItem %s" % oid(m))

    def test_the_fallback_wraps_the_object_itself(self):
        # (dynamic type of the returned object): none lists IMapiMessageItem in _implicit_interfaces
        m = self.message()
        for managed in ("Tarvex.Test.Unregistered%d" % id(self), "Tarvex.Email.MailMessage",
                        "Tarvex.Email.Mapi.IMapiMessageItem"):
            with self.subTest(type=managed):
                source = M()
                source.subject = "orig"
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(source), managed.encode()), 1)
                self.ref.reset()
                self.ref.script("call_000_ToMapiMessageItem", "handle", handle_of(source))
                item = m.to_mapi_message_item()
                self.assertIs(type(item), mapi.IMapiMessageItem)
                self.assertEqual([e for e in self.ref.entries() if e != "GetTypeName"], ["call_000_ToMapiMessageItem"])
                self.assertEqual(oid(item), oid(source))
                item.subject = "changed"
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(source),
                                                                         b"Tarvex.Email.Mapi.MapiMessage"), 1)
                self.assertEqual(source.subject, "changed")

    def test_the_item_of_a_message_is_the_message(self):
        # the reference side hands out a message that names no item kind as itself
        m = M()
        m.subject = "s"
        self.ref.reset()
        item = m.to_mapi_message_item()
        self.assertIs(type(item), M)
        self.assertEqual(oid(item), oid(m))
        item.subject = "t"
        self.assertEqual(m.subject, "t")

    def test_a_plain_interface_wrapper_has_only_the_interface_members(self):
        m = self.message()
        self.ref.script("call_000_ToMapiMessageItem", "type", 0, "Tarvex.Email.Mapi.IMapiMessageItem")
        item = m.to_mapi_message_item()
        self.assertIs(type(item), mapi.IMapiMessageItem)
        self.assertFalse(hasattr(item, "set_property"))
        self.assertFalse(hasattr(item, "attachments"))
        self.ref.reset()
        item.subject = "s"
        self.assertEqual(item.subject, "s")
        self.assertCalls('set_Subject %s "s"' % oid(item), "get_Subject %s" % oid(item))


# ---- Properties -------------------------------------------------------------------------------


class PropertyTest(Case):
    def test_getters_call_their_entries(self):
        m = self.message()
        kinds = {"bool": bool, "str": type(None), "date": datetime.datetime, "headers": mime.HeaderCollection,
                 "flags": mapi.MapiMessageFlags, "format": FMT}
        for prop, managed, kind, _ in PROPERTIES:
            with self.subTest(prop=prop):
                self.ref.reset()
                self.neutral("get_" + managed)  # a read-only one no model wrote refuses: the binding's road alone
                self.assertIs(type(getattr(m, prop)), kinds[kind])
                self.assertCalls("get_%s %s" % (managed, oid(m)))

    def test_setters_round_trip(self):
        m = self.message()
        h = oid(m)
        when = datetime.datetime(2024, 5, 6, 7, 8, 9)
        headers = mime.HeaderCollection()
        values = {"str": ("x@y", '"x@y"'), "date": (when, "dt:%d" % (ticks(when.date()) + (7 * 3600 + 8 * 60 + 9) * 10 ** 7)),
                  "bool": (True, "true")}
        for prop, managed, kind, settable in PROPERTIES:
            if not settable or kind == "headers":
                continue
            value, token = values[kind]
            with self.subTest(prop=prop):
                self.ref.reset()
                setattr(m, prop, value)
                self.assertEqual(getattr(m, prop), value)
                self.assertCalls("set_%s %s %s" % (managed, h, token), "get_%s %s" % (managed, h))
        self.ref.reset()
        m.reply_to = None
        self.assertIsNone(m.reply_to)
        m.headers = headers
        m.headers = None
        self.assertEqual(self.ref.calls(), ["set_ReplyTo %s null" % h, "get_ReplyTo %s" % h,
                                            "set_Headers %s %s" % (h, oid(headers)), "set_Headers %s null" % h])

    def test_refused_values_make_no_call(self):
        m = self.message()
        for prop, value, exc, text in (
                ("read_receipt_requested", 1, TypeError, "can't build bool from 'int'"),
                ("read_receipt_requested", None, TypeError, "can't build bool from 'NoneType'"),
                ("reply_to", 5, TypeError, STR % "int"),
                ("sender_name", b"n", TypeError, STR % "bytes"),
                ("client_submit_time", "2024-01-01", TypeError, "can't build DateTime from 'str'"),
                ("delivery_time", None, TypeError, "can't build DateTime from 'NoneType'"),
                ("headers", "To: x", TypeError, "can't build HeaderCollection value from 'str'"),
                ("headers", email.MailMessage(), TypeError, None),
                ("flags", mapi.MapiMessageFlags.READ, AttributeError, None),
                ("message_format", FMT.ASCII, AttributeError, None),
                ("is_signed", True, AttributeError, None)):
            with self.subTest(prop=prop, value=value):
                self.ref.reset()
                with self.assertRaises(exc) as cm:
                    setattr(m, prop, value)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)
                self.assertEqual([e for e in self.ref.entries() if e.startswith("set_")], [])

    def test_deleting_fails_without_a_managed_call(self):
        m = self.message()
        for prop, _, _, _ in PROPERTIES:
            with self.subTest(prop=prop):
                with self.assertRaises((TypeError, AttributeError)):
                    delattr(m, prop)
        self.assertNoCalls()

    def test_enumeration_results_are_members(self):
        F = mapi.MapiMessageFlags
        m = M.load(self.state("Tarvex.Email.Mapi.MapiMessage", Flags=2 ** 40 | 9, MessageFormat=1))
        self.ref.reset()
        flags = m.flags
        self.assertIs(type(flags), F)
        self.assertEqual(int(flags), 2 ** 40 | 9)
        self.assertTrue(flags & F.READ)
        self.assertIs(m.message_format, FMT.UNICODE)
        zero = M.load(self.state("Tarvex.Email.Mapi.MapiMessage", Flags=0, MessageFormat=0))
        self.assertIs(zero.flags, F.ZERO)
        self.assertIs(zero.message_format, FMT.ASCII)
        # a new message's flags and format are no model's: refused by name, not a zero
        for prop, managed in (("flags", "Flags"), ("message_format", "MessageFormat")):
            with self.assertRaises(RuntimeError) as cm:
                getattr(self.message(), prop)
            self.assertEqual(str(cm.exception), support.refusal("MapiMessage", managed))

    def test_managed_errors_pass_through(self):
        m = self.message()
        for action, entry in ((lambda: m.flags, "get_Flags"), (lambda: setattr(m, "reply_to", "x"), "set_ReplyTo"),
                              (lambda: m.delivery_time, "get_DeliveryTime"), (lambda: m.headers, "get_Headers")):
            with self.subTest(entry=entry):
                self.ref.raise_next(entry, "InvalidOperationException", "no " + entry)
                with self.assertRaises(RuntimeError) as cm:
                    action()
                self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): no " + entry)


# ---- Context manager and casts ----------------------------------------------------------------


class ContextAndCastTest(Case):
    def test_exit_disposes_and_keeps_the_handle(self):
        m = self.message()
        with m as entered:
            self.assertIs(entered, m)
        self.assertCalls("Dispose %s" % oid(m))
        self.ref.reset()
        m.clone()
        self.assertCalls("call_000_Clone %s" % oid(m))

    def test_cast_family(self):
        m = self.message()
        self.assertIs(type(M._type_of()), pymirel.Type)
        self.assertIs(type(m.get_type()), pymirel.Type)
        for cast in (M._cast_to, M._cast_as):
            r = cast(m)
            self.assertIs(type(r.value), M)
            self.assertEqual(oid(r.value), oid(m))
        self.assertIs(M._is_assignable(m), True)
        self.assertIs(M._is_assignable(email.MailMessage()), False)
        self.assertIs(M._is_assignable(5), False)
        self.assertEqual(M._cast_to(email.MailMessage()).status, 0)
        with self.assertRaises(TypeError) as cm:
            M._reinterpret_obj(5)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        self.retyped("Tarvex.Email.Mapi.MapiMessage", M)

    def test_a_message_is_accepted_by_its_converter_elsewhere(self):
        m = self.message()
        carrier = self.retyped("Tarvex.Email.Mapi.MapiMessage")
        attachments = mapi.MapiAttachmentCollection()
        attachments.add("first", b"x")  # something to replace
        self.ref.reset()
        attachments.replace(0, "n", m)
        attachments.replace(0, "n", carrier)
        self.assertEqual(self.ref.calls(), ['call_000_Replace %s 0 "n" %s' % (oid(attachments), oid(m)),
                                            "btp_IsAssignable %s" % oid(carrier),
                                            'call_000_Replace %s 0 "n" %s' % (oid(attachments), oid(carrier))])
        with self.assertRaises(TypeError) as cm:
            attachments.replace(0, "n", email.MailMessage())
        self.assertEqual(str(cm.exception), "can't build MapiMessage value from 'tarvex.email.MailMessage'")


# ---- Failed bindings --------------------------------------------------------------------------


CHILD = r'''
import io, json
import tarvex.email as email
import tarvex.email.mapi as mapi
message_carrier = carrier("Tarvex.Email.Mapi.MapiMessage")
M = mapi.MapiMessage
def read_new_file():
    import os, tempfile
    with tempfile.TemporaryDirectory() as d:  # the reader reads the file it names
        path = os.path.join(d, "a.msg")
        open(path, "wb").close()
        return mapi.MapiMessageReader(path).read_message()


CASES = {
    "new": lambda: M(),
    "load": lambda: M.load("a.msg"),
    "load bad": lambda: M.load(5),
    "is_msg_format": lambda: M.is_msg_format(io.BytesIO()),
    "type_of": lambda: M._type_of(),
    "cast_to": lambda: M._cast_to(message_carrier),
    "convert": lambda: mapi.MapiAttachmentCollection().replace(0, "n", message_carrier),
    "base type_of": lambda: mapi.MapiMessageItemBase._type_of(),
    "base cast_to": lambda: mapi.MapiMessageItemBase._cast_to(message_carrier),
    "item body": lambda: mapi.IMapiMessageItem._cast_to(message_carrier).value.body,
    "item type_of": lambda: mapi.IMapiMessageItem._type_of(),
    "container type_of": lambda: mapi.MapiPropertyContainer._type_of(),
    "reader": read_new_file,
}
print("OUT " + json.dumps({k: run(v) for k, v in CASES.items()}))
'''


def run_child(missing):
    return carrier_child(CHILD, missing)




class BindingFailureTest(unittest.TestCase):
    def test_own_table(self):
        missing = (MESSAGE, "get_IsTemplate")
        r = run_child([missing])
        own = [["TypeError", binding_text(*missing)]]
        for case in ("new", "load", "load bad", "is_msg_format", "type_of", "cast_to", "convert", "reader"):
            with self.subTest(case=case):
                self.assertEqual(r[case], own)
        for case, result in (("base type_of", "Type"), ("base cast_to", "CastResult"), ("item body", "NoneType"),
                             ("container type_of", "Type")):
            with self.subTest(case=case):
                self.assertEqual(r[case], ["ok", result])

    def test_referenced_tables(self):
        for missing, base_fails in (((ITEM_BASE, "get_Body"), True), ((CONTAINER, "btp_TypeOf"), True),
                                    ((DISPOSABLE, "btp_TypeOf"), True)):
            with self.subTest(missing=missing):
                r = run_child([missing])
                chained = [REFERENCED, ["TypeError", binding_text(*missing)]]
                for case in ("new", "load", "is_msg_format", "type_of", "cast_to", "convert"):
                    with self.subTest(case=case):
                        self.assertEqual(r[case], chained)
                if missing[0] == ITEM_BASE:
                    self.assertEqual(r["base type_of"], [["TypeError", binding_text(*missing)]])
                else:
                    self.assertEqual(r["base type_of"], chained)
                # the interface keeps its own table: a plain wrapper reads its body through it
                self.assertEqual(r["item body"], ["ok", "NoneType"])
                self.assertEqual(r["item type_of"], ["ok", "Type"])


# ---- Handles ----------------------------------------------------------------------------------


class LeakTest(Case):
    def test_members_give_every_handle_back(self):
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            m = M("f", "t", "s", "b")
            self.ref.script("call_000_RemoveAttachments", "neutral")
            # not modelled: the binding's road alone
            self.neutral("call_001_Decrypt", "call_000_CheckSignature", "call_000_GetCustomProperties",
                         "call_000_CheckBounced")
            with m:
                results = (m.clone(), m.decrypt(b"c"), M.load(io.BytesIO()), M.from_mail_message(email.MailMessage()),
                           m.check_signature(), m.get_custom_properties(), m.to_mapi_message_item(),
                           m.to_mail_message(None), m.check_bounced(), M.remove_attachments("p"), m.headers,
                           M._cast_to(m).value, m.client_submit_time, m.attachments, m.recipients)
            self.ref.script("call_000_ToMapiMessageItem", "null", 0)
            m.to_mapi_message_item()
            m.save(io.BytesIO())
            for bad in (lambda: M(1), lambda: m.save(5), lambda: M.load(5)):
                try:
                    bad()
                except TypeError:
                    pass
            del m, results
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
