"""Members of the root classes of tarvex.email beyond messages, addresses and
attachments (test_root_members): secure e-mail, event arguments and validation
records, the cast family of static classes and of the formatting interfaces,
exception classes, enumeration casts, descriptor and method objects, and the
converter's own refusal texts for collection arguments. The reference managed
side's call log is the oracle for which entry ran and with what."""
import datetime
import gc
import io
import os
import unittest
import weakref

import tarvex.email as email
import tarvex.pymirel as pymirel
from tarvex.email import mapi, personalinfo
import support
from support import generic_answers_on, missing_entries_child, touch
from oracle import NULL_PATH, Oracle, TICKS_PER_DAY, binding_text, handle_of, oid, type_name
from support import generic_answers_for  # noqa: E402


HERE = os.path.dirname(os.path.abspath(__file__))
PARTICIPATION_STATUS = "VekNs_Tarvex.VekNs_Email.VekCs_Particip_9FE4DF7F"
MAIL_PRIORITY = "VekNs_Tarvex.VekNs_Email.VekCs_MailPrio_0101E0DA"


# ---- Secure e-mail ----------------------------------------------------------------------------


@generic_answers_for
class SecureEmailTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.sm = email.SecureEmailManager()
        self.m = email.MailMessage()
        self.mapi = self.retyped("Tarvex.Email.Mapi.MapiMessage", mapi.MapiMessage)
        self.options = email.SignatureOptions()
        self.options.detached = True
        self.ref.reset()

    def test_attach_signature_result_per_overload(self):
        sm, m, mp, so = self.sm, self.m, self.mapi, self.options
        cases = (((m, b"cert"), email.MailMessage, "call_000_AttachSignature %s %s bytes[4]" % (oid(sm), oid(m))),
                 ((mp, bytearray(b"ce")), mapi.MapiMessage,
                  "call_001_AttachSignature %s %s bytes[2]" % (oid(sm), oid(mp))),
                 ((m, b"c", so), email.MailMessage,
                  "call_002_AttachSignature %s %s bytes[1] %s" % (oid(sm), oid(m), oid(so))),
                 ((mp, b"c", so), mapi.MapiMessage,
                  "call_003_AttachSignature %s %s bytes[1] %s" % (oid(sm), oid(mp), oid(so))),
                 ((None, b"xy"), email.MailMessage, "call_000_AttachSignature %s null bytes[2]" % oid(sm)))
        for args, result_type, line in cases:
            with self.subTest(args=args):
                self.ref.reset()
                got = sm.attach_signature(*args)
                self.assertIs(type(got), result_type)
                self.assertIsNot(got, args[0])
                self.assertEqual(self.ref.calls()[-1], line)

    def test_attach_signature_refusals_release_every_buffer(self):
        with self.assertRaises(TypeError) as cm:
            self.sm.attach_signature(self.m, "cert")
        errors = self.assertErrorList(cm, 4)
        self.assertEqual(errors[0], "can't build byte[] from 'str'")
        self.assertEqual(errors[2], "can't build byte[] from 'str'")
        self.assertEqual(errors[1], "can't build MapiMessage value from 'tarvex.email.MailMessage'")
        # a bytearray taken by a failed attempt must not stay exported
        cert = bytearray(b"cert")
        with self.assertRaises(TypeError):
            self.sm.attach_signature(self.m, cert, 5)
        cert.extend(b"-resizable")
        self.sm.attach_signature(self.m, cert)
        cert.extend(b"-again")
        self.assertNotIn("call_002_AttachSignature", self.ref.entries())
        self.assertEqual(self.ref.calls("call_000_AttachSignature")[-1].split()[-1], "bytes[14]")

    def test_check_signature_overloads(self):
        sm, m, mp = self.sm, self.m, self.mapi
        cases = (((mp,), {}, "call_000_CheckSignature %s %s" % (oid(sm), oid(mp))),
                 ((mp, b"k"), {}, "call_001_CheckSignature %s %s bytes[1]" % (oid(sm), oid(mp))),
                 ((m,), {}, "call_002_CheckSignature %s %s" % (oid(sm), oid(m))),
                 ((m,), {"certificate_for_decrypt": b"k"},
                  "call_003_CheckSignature %s %s bytes[1]" % (oid(sm), oid(m))))
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(line.split(" ", 1)[0])  # the generated body; unscripted, a message is refused
                self.assertIs(type(sm.check_signature(*args, **kwargs)), email.SmimeResult)
                self.assertEqual(self.ref.calls()[-1], line)
                self.ref.reset()
                with self.assertRaises(RuntimeError) as refused:
                    sm.check_signature(*args, **kwargs)
                self.assertEqual(str(refused.exception), support.refusal("SecureEmailManager", "CheckSignature", data=True))
        self.assertIs(type(sm.check_signature(None)), email.SmimeResult)  # None: nothing to check
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            sm.check_signature("a.eml")
        errors = self.assertErrorList(cm, 4)
        self.assertEqual(errors, ["can't build MapiMessage value from 'str'"] * 2 +
                         ["can't build MailMessage value from 'str'"] * 2)
        self.assertNoCalls()

    def test_signature_options_and_results(self):
        self.assertEqual(self.ref.calls(), [])
        with self.assertRaises(TypeError) as cm:
            self.options.detached = 1
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        self.assertIs(self.options.detached, True)
        with self.assertRaises(TypeError) as cm:
            email.SmimeResult()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        self.neutral("call_002_CheckSignature")
        self.assertIs(self.sm.check_signature(self.m).is_success, False)

    def test_object_identifier_reads_strings(self):
        o = email.ObjectIdentifier()
        self.ref.reset()
        self.assertEqual((o.ews_id, o.web_dav_id, o.google_id), (None, None, None))
        self.assertEntries("get_EWSId", "get_WebDavId", "get_GoogleId")
        with self.assertRaises(AttributeError):
            o.ews_id = "x"


# ---- Formatting, event arguments, validation records ------------------------------------------


class EventArgumentsTest(Oracle):
    def test_progress_event_handler_info(self):
        p = email.ProgressEventHandlerInfo()
        self.assertIs(type(p.event_type), email.ProgressEventType)
        self.ref.reset()
        p.total_mime_part_count = 5
        p.saved_mime_part_count = -2 ** 31
        p.event_type = email.ProgressEventType.SAVED_TO_STREAM
        self.assertCalls("set_TotalMimePartCount %s 5" % oid(p), "set_SavedMimePartCount %s -2147483648" % oid(p),
                         "set_EventType %s 2" % oid(p))
        self.ref.reset()
        cases = (("total_mime_part_count", True, TypeError, "integer argument expected, got 'bool'"),
                 ("total_mime_part_count", 2 ** 31, OverflowError, None),
                 ("event_type", 1, TypeError, "can't build ProgressEventType value from 'int'"),
                 ("event_type", None, TypeError, "can't build ProgressEventType value from 'NoneType'"))
        for name, value, error, message in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(error) as cm:
                    setattr(p, name, value)
                if message is not None:
                    self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()

    def test_resource_rendering_stream(self):
        e = email.ResourceHtmlRenderingEventArgs()
        self.ref.reset()
        e.resource_stream = io.BytesIO()
        e.resource_stream = None
        e.caption = None
        self.assertCalls("set_ResourceStream %s stream{2}" % oid(e), "set_ResourceStream %s stream{0}" % oid(e),
                         "set_Caption %s null" % oid(e))
        with self.assertRaises(TypeError) as cm:
            e.resource_stream = b"raw"
        self.assertEqual(str(cm.exception), "can't build Stream from 'bytes'")

    def test_validation_records(self):
        with self.assertRaises(TypeError) as cm:
            email.EmlValidationError()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError) as cm:
            email.EmlValidationErrorCollection(1)
        self.assertParserError(cm)
        self.assertNoCalls()
        email.EmlValidationErrorCollection()
        self.assertCalls("ctor_000_EmlValidationErrorCollection")
        err = self.retyped("Tarvex.Email.EmlValidationError", email.EmlValidationError)
        self.neutral("get_ErrorType", "get_LineNumber")  # no model writes them: the binding's roads alone
        self.assertIs(type(err.error_type), email.EmlValidationErrorType)
        self.assertEqual(err.line_number, 0)
        self.assertEntries("get_ErrorType", "get_LineNumber")


class StaticClassCastTest(Oracle):
    def test_no_constructor(self):
        for cls in (email.HeadersFormattingOptions, email.GlobalFormattingOptions, email.HeaderType,
                    email.BuildVersionInfo, email.IMessageFormatter, email.IPreferredTextEncodingProvider):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_static_classes_cast_nothing(self):
        m = email.MailMessage()
        objects = (None, 5, m, email.MailMessage._type_of(), self.reflection_object())
        for cls, name in ((email.GlobalFormattingOptions, "tarvex.email.GlobalFormattingOptions"),
                          (email.MhtTemplateName.Task, "tarvex.email.MhtTemplateName.Task"),
                          (email.MhtTemplateName, "tarvex.email.MhtTemplateName")):
            for obj in objects:
                with self.subTest(cls=name, obj=type(obj).__name__):
                    self.assertIs(cls._is_assignable(obj), False)
                    for cast in (cls._cast_to, cls._cast_as):
                        r = cast(obj)
                        self.assertEqual((r.status, r.value), (0, None))
                    with self.assertRaises(TypeError) as cm:
                        cls._reinterpret_obj(obj)
                    self.assertEqual(str(cm.exception),
                                     "cannot convert from  '%s' to '%s'" % (type_name(obj), name))
        self.assertNoCalls()
        self.assertIs(type(email.MhtTemplateName.Task._type_of()), pymirel.Type)
        self.assertEntries("btp_TypeOf")

    def test_header_type_cast_from(self):
        subject = email.HeaderType.subject
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            subject._cast_from("Subject")
        self.assertEqual(str(cm.exception), "_cast_from() expects a .Net Type argument, got a str object")
        with self.assertRaises(TypeError):
            subject._cast_from(self.reflection_object())
        self.assertNoCalls()
        t = email.MailMessage._type_of()
        self.ref.reset()
        r = subject._cast_from(t)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), pymirel.Object)
        self.assertCalls("btp_CastFrom %s %s" % (oid(subject), self.ref.calls()[0].split()[2]))
        self.assertEqual(len(self.ref.calls()), 1)


# ---- Interfaces of formatting and encoding ---------------------------------------------------


class FormatterInterfaceTest(Oracle):
    def test_reinterpret_refuses_every_argument(self):
        m = email.MailMessage()
        objects = ((5, "int"), (None, "NoneType"), (m, "tarvex.email.MailMessage"),
                   (self.reflection_object(), "tarvex.pymirel.Object"))
        for cls in (email.IMessageFormatter, email.IPreferredTextEncodingProvider, email.IAttachment):
            for obj, name in objects:
                with self.subTest(cls=cls.__name__, obj=name):
                    with self.assertRaises(TypeError) as cm:
                        cls._reinterpret_obj(obj)
                    self.assertEqual(str(cm.exception), "cannot convert from  '%s' to 'tarvex.email.%s'"
                                     % (name, cls.__name__))
        self.assertNoCalls()

    def test_interface_casts_of_none(self):
        for cls in (email.IPreferredTextEncodingProvider, email.IMessageFormatter):
            with self.subTest(cls=cls.__name__):
                self.ref.reset()
                r = cls._cast_as(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertIs(cls._is_assignable(None), False)
                self.assertNoCalls()
                r = cls._cast_to(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertCalls("btp_CastTo {0:null}")

    def test_formatter_format(self):
        f = self.retyped("Tarvex.Email.IMessageFormatter", email.IMessageFormatter)
        m = email.MailMessage()
        self.ref.reset()
        for _ in range(3):
            self.neutral("call_000_Format")  # not modelled: the binding's road alone
        self.assertIsNone(f.format(None))
        f.format(m)
        f.format(message=m)
        self.assertCalls("call_000_Format %s null" % oid(f), "call_000_Format %s %s" % (oid(f), oid(m)),
                         "call_000_Format %s %s" % (oid(f), oid(m)))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            f.format(1)
        self.assertEqual(str(cm.exception), "can't build MailMessage value from 'int'")
        self.assertNoCalls()

    def test_preferred_text_encoding_provider(self):
        m = email.MailMessage()
        p = email.IPreferredTextEncodingProvider._cast_to(m).value
        self.assertIs(type(p), email.IPreferredTextEncodingProvider)
        self.ref.reset()
        p.preferred_text_encoding = None
        p.preferred_text_encoding = "utf-8"
        self.assertEqual(p.preferred_text_encoding, "utf-8")
        self.assertCalls("set_PreferredTextEncoding %s null" % oid(m),
                         'set_PreferredTextEncoding %s "utf-8"' % oid(m),
                         "get_PreferredTextEncoding %s" % oid(m))
        self.assertEqual(m.preferred_text_encoding, "utf-8")  # one managed property behind both


# ---- Exception classes ------------------------------------------------------------------------


class ExceptionClassTest(Oracle):
    def test_constructor_choice(self):
        cases = (
            (email.TarvexException, (), {}, "ctor_000_TarvexException"),
            (email.TarvexException, (), {"message": None}, "ctor_001_TarvexException null"),
            (email.TarvexException, ("f {0}", "p"), {}, 'ctor_002_TarvexException "f {0}" generic{3}'),
            (email.TarvexException, (), {"format": "f", "parameter": "p"}, 'ctor_003_TarvexException "f" "p"'),
            (email.TarvexException, ("f", [1, "a"]), {}, 'ctor_002_TarvexException "f" generic{2}'),
            (email.TarvexArgumentNullException, ("f", None), {}, 'ctor_002_TarvexArgumentNullException "f" null'),
            (email.TarvexArgumentNullException, ("f", [1]), {},
             'ctor_003_TarvexArgumentNullException "f" generic{2}'),
            (email.TarvexArgumentOutOfRangeException, ("f", 3), {},
             'ctor_003_TarvexArgumentOutOfRangeException "f" 3'),
            (email.TarvexArgumentOutOfRangeException, (), {"message": "m", "param_name": "p"},
             'ctor_004_TarvexArgumentOutOfRangeException "m" "p"'),
            (email.SmtpException, ("s",), {}, 'ctor_003_SmtpException "s"'),
            (email.TimeoutException, (), {}, "ctor_004_TimeoutException"),
            (email.TimeoutException, ("f", "c", 5), {}, 'ctor_003_TimeoutException "f" "c" 5'),
            (email.TarvexBadServerResponceException, (), {}, "ctor_001_TarvexBadServerResponceException"),
        )
        for cls, args, kwargs, line in cases:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(line.split(" ", 1)[0])  # the data is not kept: which overload alone
                self.assertIs(type(cls(*args, **kwargs)), cls)
                self.assertCalls(line)

    def test_smtp_exception_with_a_message_object(self):
        m = email.MailMessage()
        self.ref.reset()
        self.neutral("ctor_005_SmtpException")  # the data is not kept: which overload alone
        email.SmtpException("s", m)
        # the overload before it asks whether the message would do as a send result
        self.assertCalls("btp_IsAssignable %s" % oid(m), 'ctor_005_SmtpException "s" %s' % oid(m))
        self.ref.reset()
        self.neutral("ctor_004_SmtpException")
        email.SmtpException(message="s", result=None)
        self.assertCalls('ctor_004_SmtpException "s" null')

    def test_refusal_lists(self):
        cases = ((email.SmtpException, (5,), {}, 6), (email.TimeoutException, (5,), {}, 5),
                 (email.TarvexBadServerResponceException, (), {"message": "m", "extra": 1}, 2),
                 (email.MailException, (1,), {}, 2), (email.FileCorruptedException, ("a", "b"), {}, 2))
        for cls, args, kwargs, count in cases:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                self.assertErrorList(cm, count)
        with self.assertRaises(TypeError) as cm:
            email.SmtpException(5)
        errors = cm.exception.args[0]
        self.assertEqual(errors[:2], ["can't build SmtpStatusCode value from 'int'"] * 2)
        self.assertNoCalls()

    def test_inherited_error_details(self):
        self.neutral("ctor_001_TarvexArgumentNullException")  # the inherited road alone
        n = email.TarvexArgumentNullException("m")
        self.assertIsInstance(n, email.TarvexArgumentException)
        self.assertFalse(isinstance(n, Exception))
        self.ref.reset()
        self.neutral("get_ErrorDetails")
        self.assertIsNone(n.error_details)
        self.assertCalls("get_ErrorDetails %s" % oid(n))
        self.assertNotIn("error_details", vars(email.TarvexArgumentNullException))

    def test_mail_exception_has_no_error_details(self):
        self.neutral("ctor_001_MailException")
        e = email.MailException("m")
        self.ref.reset()
        with self.assertRaises(AttributeError):
            e.error_details
        self.assertNoCalls()

    def test_wrapper_exceptions_cannot_be_raised(self):
        self.neutral("ctor_001_TarvexException")
        with self.assertRaises(TypeError):
            raise email.TarvexException("m")


# ---- Enumerations -----------------------------------------------------------------------------


class EnumerationCastTest(Oracle):
    def test_arguments_that_never_reach_managed_code(self):
        for cls in (email.MailPriority, email.ParticipationStatus, email.AttachmentPermissionType):
            with self.subTest(cls=cls.__name__):
                member = list(cls)[1]
                for obj in (5, member):
                    self.assertIs(cls._is_assignable(obj), False)
                    r = cls._cast_to(obj)
                    self.assertEqual((r.status, r.value), (0, None))
                    r = cls._cast_as(obj)
                    self.assertEqual((r.status, r.value), (0, None))
                r = cls._cast_as(None)
                self.assertEqual((r.status, r.value), (0, None))
                self.assertIs(cls._is_assignable(None), False)
                for obj, name in ((5, "int"), (member, cls.__name__), (None, "NoneType")):
                    with self.assertRaises(TypeError) as cm:
                        cls._reinterpret_obj(obj)
                    self.assertEqual(str(cm.exception),
                                     "_reinterpret_obj() expects a .Net Object argument, got a %s object" % name)
        self.assertNoCalls()

    def test_cast_to_none_asks_with_a_null_record(self):
        r = email.AttachmentPermissionType._cast_to(None)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertCalls("btp_CastTo {0:null}")

    def test_managed_boxed_values_become_members(self):
        boxed = email.MailMessage()
        self.ref.lib.tarvex_ref_set_object_type(handle_of(boxed), b"Tarvex.Email.ParticipationStatus")
        self.ref.reset()
        for cast in (email.ParticipationStatus._cast_to, email.ParticipationStatus._cast_as):
            r = cast(boxed)
            self.assertEqual(r.status, 1)
            self.assertIs(r.value, email.ParticipationStatus.NEEDS_ACTION)
        self.assertIs(email.ParticipationStatus._is_assignable(boxed), True)
        self.assertIs(email.MailPriority._is_assignable(boxed), False)
        r = email.MailPriority._cast_to(boxed)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertCalls("btp_CastTo {0:%s}" % oid(boxed), "btp_CastAs %s" % oid(boxed),
                         "btp_IsAssignable %s" % oid(boxed), "btp_IsAssignable %s" % oid(boxed),
                         "btp_CastTo {0:%s}" % oid(boxed))

    def test_reinterpret_boxed_values(self):
        declined = self.boxed_enum(PARTICIPATION_STATUS, 2)
        self.assertIs(email.ParticipationStatus._reinterpret_obj(declined), email.ParticipationStatus.DECLINED)
        # a value without a member: the enumeration's own error
        with self.assertRaises(ValueError):
            email.ParticipationStatus._reinterpret_obj(self.boxed_enum(PARTICIPATION_STATUS, 9))
        both = email.MailPriority._reinterpret_obj(self.boxed_enum(MAIL_PRIORITY, 3))
        self.assertIs(type(both), email.MailPriority)
        self.assertEqual(int(both), 3)
        self.ref.reset()
        with self.assertRaises(RuntimeError) as cm:
            email.MailPriority._reinterpret_obj(declined)
        self.assertTrue(str(cm.exception).startswith("Proxy error(InvalidCastException): "), str(cm.exception))
        self.assertEntries("btp_ReInterpretObj")

    def test_combined_flags_cross_as_their_int_value(self):
        combo = email.HtmlFormatOptions.WRITE_HEADER | email.HtmlFormatOptions.PRINT_FORMAT
        self.assertIs(type(combo.get_type()), pymirel.Type)
        self.assertIs(type(combo._as_uni_enum()), pymirel.Enum)
        self.assertCalls("btp_GetType 1025", "btp_AsUniEnum 1025")

    def test_get_type_of_members_uses_the_enumeration_table(self):
        email.ParticipationStatus.TENTATIVE.get_type()
        email.ParticipationStatus.get_type(email.ParticipationStatus.DELEGATED)
        self.assertCalls("btp_GetType 3", "btp_GetType 4")


# ---- Descriptor and method objects ------------------------------------------------------------


class DescriptorTest(Oracle):
    def test_field_descriptor(self):
        d = vars(email.HeaderType)["subject"]
        self.assertIs(type(d), email._FieldDescrType)
        self.assertEqual(repr(d), "<attribute 'subject' of 'tarvex.email.HeaderType' objects>")
        self.assertIsNone(d.__doc__)
        with self.assertRaises(TypeError) as cm:
            d.__get__(None, 5)
        self.assertEqual(str(cm.exception), "descriptor 'subject' needs a type, not 'int', as arg 2")
        self.assertNoCalls()
        self.assertIs(type(d.__get__(None, email.HeaderType)), email.HeaderType)
        self.assertIs(type(d.__get__(email.HeaderType.to)), email.HeaderType)  # the type of the object
        self.assertEntries("getsa_Subject", "getsa_To", "getsa_Subject")
        self.assertFalse(hasattr(d, "__set__"))

    def test_mixed_descriptor(self):
        d = vars(email.MailMessage)["check_signature"]
        self.assertIs(type(d), email._MixMethodDescrType)
        self.assertEqual(repr(d), "<method 'check_signature' of 'tarvex.email.MailMessage' objects>")
        m = email.MailMessage()
        self.assertIs(email.MailMessage.check_signature, email.MailMessage.check_signature)  # premade
        self.assertEqual(repr(email.MailMessage.check_signature),
                         "<extension method check_signature of tarvex.email.MailMessage objects>")
        bound = d.__get__(m)
        self.assertIs(type(bound), type(email.MailMessage.check_signature))
        self.assertTrue(repr(bound).startswith("<extension method check_signature of tarvex.email.MailMessage "
                                               "object at "), repr(bound))
        self.assertTrue(bound == m.check_signature)
        touch("f")  # an attachment made from a file reads it
        with self.assertRaises(TypeError) as cm:
            d.__get__(email.Attachment("f"), email.Attachment)
        self.assertEqual(str(cm.exception), "descriptor 'check_signature' for 'tarvex.email.MailMessage' objects "
                                            "doesn't apply to a 'tarvex.email.Attachment' object")
        with self.assertRaises(TypeError) as cm:
            d.__get__(None, 5)
        self.assertEqual(str(cm.exception), "descriptor 'check_signature' needs a type, not 'int', as arg 2")

    def test_bound_method_objects_compare_by_self_and_function(self):
        m, other = email.MailMessage(), email.MailMessage()
        self.ref.reset()
        a, b = m.check_signature, m.check_signature
        self.assertIsNot(a, b)
        self.assertTrue(a == b)
        self.assertFalse(a != b)
        self.assertEqual(hash(a), hash(b))
        self.assertFalse(a == other.check_signature)
        self.assertFalse(a == email.MailMessage.check_signature)
        high = email.MailPriority.HIGH
        self.assertTrue(high.get_type == high.get_type)
        self.assertFalse(high.get_type == high._as_uni_enum)
        self.assertFalse(high.get_type == email.MailPriority.LOW.get_type)
        self.assertNoCalls()  # comparing and hashing method objects is no managed equality
        ref = weakref.ref(a)
        self.assertIs(ref(), a)
        del a
        gc.collect()
        self.assertIsNone(ref())

    def test_enumeration_method_descriptors(self):
        d = vars(email.MailPriority)
        self.assertEqual(type(d["_cast_to"]).__name__, "_StaticMethodDescrType")
        self.assertEqual(type(d["get_type"]).__name__, "_InstanceMethodDescrType")
        self.assertEqual(type(d["_cast_to"]).__module__, "tarvex.email")
        self.assertFalse(hasattr(email, "_StaticMethodDescrType") or hasattr(email, "_InstanceMethodDescrType"))
        self.assertEqual(repr(d["_cast_to"]), "<method '_cast_to' of 'MailPriority' objects>")
        self.assertIs(email.MailPriority.HIGH._cast_to, email.MailPriority._cast_to)
        self.assertEqual(repr(email.MailPriority._as_uni_enum),
                         "<extension method _as_uni_enum of MailPriority objects>")
        with self.assertRaises(TypeError) as cm:
            d["get_type"].__get__(5, int)
        self.assertEqual(str(cm.exception), "descriptor 'get_type' for 'MailPriority' objects doesn't apply to a "
                                            "'int' object")

    def test_method_object_argument_checks(self):
        P = email.MailPriority
        cases = ((lambda: P.get_type(5), "descriptor 'get_type' for 'MailPriority' objects doesn't apply to a 'int' "
                                         "object"),
                 (lambda: P.get_type(P.HIGH, 1), "get_type() takes no arguments (1 given)"),
                 (lambda: P.HIGH.get_type(1), "get_type() takes no arguments (1 given)"),
                 (lambda: P.HIGH.get_type(x=1), "get_type() takes no keyword arguments"),
                 (lambda: P._cast_to(), "_cast_to() takes exactly one argument (0 given)"),
                 (lambda: P._cast_to(1, 2), "_cast_to() takes exactly one argument (2 given)"),
                 (lambda: P._cast_to(1, obj=1), "_cast_to() takes no keyword arguments"),
                 (lambda: P._type_of(1), "_type_of() takes no arguments (1 given)"))
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(TypeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        self.assertIs(type(P.get_type(P.HIGH)), pymirel.Type)
        self.assertCalls("btp_GetType 2")


# ---- Collection arguments: the converter's own refusal texts ---------------------------------


@generic_answers_for
class CollectionArgumentTextTest(Oracle):
    # IEnumerable parameters refuse with their own text
    def test_enumerable_refusal_names_ienumerable(self):
        with self.assertRaises(TypeError) as cm:
            email.MailAddressCollection().add_range(1)
        self.assertEqual(cm.exception.args[0][1], "can't build IEnumerable value from 'int'")

    # List parameters refuse with their own text
    def test_list_refusal_names_list(self):
        with self.assertRaises(TypeError) as cm:
            email.LinkedResourceRemovedEventArgs({"a"})
        self.assertEqual(str(cm.exception), "can't build List value from 'set'")

    def test_enumerable_parameters_take_any_iterable(self):
        c = email.MailAddressCollection()
        for value in ({"a@x"}, iter(["a@x"]), (x for x in ["a@x"]), ("a@x",), ["a@x"]):
            with self.subTest(value=type(value).__name__):
                self.ref.reset()
                c.add_range(value)
                self.assertEqual(self.ref.calls()[-1].split()[-1], "generic{2}")


class StaticsOfFailedTablesTest(unittest.TestCase):
    """A class whose own table failed: each static attribute read and each
    static setter raises the table's text before parsing anything and calls
    nothing, and the attributes stay in the class dictionary."""

    def test_reads_and_setters(self):
        ns = "VekNs_Tarvex.VekNs_Email.VekCs_"
        missing = {"HeaderType": (ns + "HeaderTy_E582A07E", "getsa_Bcc"),
                   "GlobalFormattingOptions": (ns + "GlobalFo_CEE8FE8D", "setsa_AfterHeadersFormat"),
                   "MhtTemplateName": (ns + "MhtTempl_4C23D46A", "getsa_From"),
                   "BuildVersionInfo": (ns + "BuildVer_60E9EC68", "getsa_Product")}
        code = """
import json, tarvex.email as email, support
g = email.GlobalFormattingOptions
cases = {
    "HeaderType.to": lambda: email.HeaderType.to,
    "HeaderType.bcc": lambda: email.HeaderType.bcc,
    "GlobalFormattingOptions.header_format": lambda: g.header_format,
    "set_header_format('x')": lambda: g.set_header_format("x"),
    "set_header_format(1)": lambda: g.set_header_format(1),
    "MhtTemplateName.FROM": lambda: email.MhtTemplateName.FROM,
    "MhtTemplateName.Contact.ADDRESS": lambda: email.MhtTemplateName.Contact,
    "BuildVersionInfo.PRODUCT_MAJOR": lambda: email.BuildVersionInfo.PRODUCT_MAJOR,
}
ref = support.reference()
ref.reset()
out = {k: run(f) for k, f in cases.items()}
out["calls"] = [l for l in ref.calls() if not l.startswith("btp_")]
out["kept"] = all(n in vars(c) for c, n in ((email.HeaderType, "bcc"), (email.HeaderType, "to"),
                                              (g, "header_format"), (email.MhtTemplateName, "FROM"),
                                              (email.BuildVersionInfo, "PRODUCT_MAJOR")))
out["other"] = run(lambda: email.SaveOptions.default_msg)
print("OUT " + json.dumps(out))
"""
        results = missing_entries_child("import sys; sys.path.insert(0, %r)\n" % HERE + code, list(missing.values()))
        own = lambda cls: [["TypeError", binding_text(*missing[cls])]]
        expected = {
            "HeaderType.to": own("HeaderType"), "HeaderType.bcc": own("HeaderType"),
            "GlobalFormattingOptions.header_format": own("GlobalFormattingOptions"),
            "set_header_format('x')": own("GlobalFormattingOptions"),
            "set_header_format(1)": own("GlobalFormattingOptions"),
            "MhtTemplateName.FROM": own("MhtTemplateName"),
            "MhtTemplateName.Contact.ADDRESS": ["ok", "type"],  # a nested class of its own table
            "BuildVersionInfo.PRODUCT_MAJOR": own("BuildVersionInfo"),
            "calls": [], "kept": True, "other": ["ok", "MsgSaveOptions"]}
        for case in sorted(expected):
            with self.subTest(case=case):
                self.assertEqual(results[case], expected[case])


if __name__ == "__main__":
    unittest.main()
