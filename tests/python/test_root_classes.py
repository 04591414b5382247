"""The classes, enumerations and static attributes of tarvex.email, driven
through the reference managed side; its call log is the oracle for which entry
ran and with what."""
import ctypes
import datetime
import enum
import gc
import io
import os
import sys
import unittest

import tarvex.email as email
import tarvex.email.clients.smtp as smtp
import tarvex.email.mime as mime
import tarvex.pymirel as pymirel
from oracle import handle_of
from support import generic_answers_on, import_chain, load_error, neutral, reference, scratch_dir, touch


ROOT_CLASSES = (
    "AlternateView AlternateViewCollection AlternateViewRemovedEventArgs TarvexArgumentException "
    "TarvexArgumentNullException TarvexArgumentOutOfRangeException TarvexBadServerResponceException "
    "TarvexException TarvexInvalidDataException TarvexInvalidEnumArgumentException "
    "TarvexInvalidOperationException TarvexNotSupportedException Attachment AttachmentBase "
    "AttachmentCollection BuildVersionInfo ElementProcessingException EmlLoadOptions EmlSaveOptions "
    "EmlValidationError EmlValidationErrorCollection EmlxLoadOptions ExchangeException "
    "FileCorruptedException FileFormatInfo FormatNotSupportedException GlobalFormattingOptions "
    "GoogleClientException HeaderType HeadersFormattingOptions HtmlLoadOptions HtmlSaveOptions "
    "IAttachment IMailAddress IMessage IMessageFormatter IPreferredTextEncodingProvider ImapException "
    "LinkedResource LinkedResourceCollection LinkedResourceRemovedEventArgs LoadOptions MailAddress "
    "MailAddressCollection MailException MailMessage MailMessageCollection MailMessageSaveType "
    "MailboxInfo MessageFormat MhtSaveOptions MhtTemplateName MhtmlLoadOptions MsgLoadOptions "
    "MsgSaveOptions ObjectIdentifier Pop3Exception ProgressEventHandlerInfo ReferenceAttachment "
    "ResourceHtmlRenderingEventArgs SSPIException SaveOptions SecureEmailManager SignatureOptions "
    "SmimeResult SmtpException TimeoutException TnefLoadOptions").split()
ROOT_ENUMS = (
    "AttachmentPermissionType AttachmentProviderType ContactFieldsSet DeliveryNotificationOptions "
    "EmlValidationErrorType FileCompatibilityMode FileFormatType HtmlFormatOptions MailPriority "
    "MailSensitivity MhtFormatOptions ParticipationStatus ProgressEventType ResourceRenderingMode").split()
STATIC_COUNTS = {"MessageFormat": 6, "MailMessageSaveType": 7, "HeaderType": 27, "SaveOptions": 7,
                 "BuildVersionInfo": 6, "GlobalFormattingOptions": 4, "MhtTemplateName": 21,
                 "MhtTemplateName.Contact": 32, "MhtTemplateName.Task": 13}


def resolve(name):
    obj = email
    for part in name.split("."):
        obj = getattr(obj, part)
    return obj


def statics_of(cls):
    return [k for k, v in vars(cls).items() if type(v) is email._FieldDescrType]


class Oracle(unittest.TestCase):
    def setUp(self):
        os.chdir(scratch_dir())  # files named by save and load calls land there
        self.ref = reference()
        self.ref.reset()

    def assertCalls(self, *expected):
        self.assertEqual(self.ref.calls(), list(expected))

    def assertEntries(self, *expected):
        self.assertEqual(self.ref.entries(), list(expected))


class NamespaceContentTest(unittest.TestCase):
    def test_exactly_the_root_classes_enums_and_runtime_attributes(self):
        types = sorted(k for k, v in vars(email).items()
                       if isinstance(v, type) and not k.startswith("_") and not issubclass(v, enum.Enum))
        self.assertEqual(types, sorted(ROOT_CLASSES))
        self.assertEqual(len(types) + 2, 70)  # with the two nested classes
        enums = sorted(k for k, v in vars(email).items() if isinstance(v, type) and issubclass(v, enum.Enum))
        self.assertEqual(enums, sorted(ROOT_ENUMS))
        for name in ("_FieldDescrType", "_MixMethodDescrType", "_ModuleVersionType"):
            self.assertIsInstance(getattr(email, name), type)

    def test_namespace_modules_import_by_name(self):
        import tarvex.email.mapi
        from tarvex.email.mapi import MapiMessage
        from tarvex.email.clients.smtp import SmtpStatusCode
        self.assertIs(tarvex.email.mapi.MapiMessage, MapiMessage)
        self.assertIs(sys.modules["tarvex.email.clients.smtp"].SmtpStatusCode, SmtpStatusCode)
        for name in ("mime", "mapi", "bounce", "clients"):
            module = getattr(email, name)
            self.assertEqual(module.__name__, "tarvex.email." + name)
        import tarvex.email.mapi.msg as msg
        self.assertIs(email.mapi.msg, msg)
        self.assertEqual(msg.__package__, "tarvex.email.mapi")
        self.assertFalse(hasattr(msg, "__path__"))
        self.assertEqual(email.mime.__package__, "tarvex.email")
        self.assertFalse(hasattr(email.mime, "__path__"))
        self.assertEqual(MapiMessage.__module__, "tarvex.email.mapi")

    def test_statics_counts(self):
        counts = {name: len(statics_of(resolve(name))) for name in STATIC_COUNTS}
        self.assertEqual(counts, STATIC_COUNTS)
        self.assertEqual(sum(counts.values()), 123)

    def test_markers_and_interface_sets(self):
        d = vars(email.MailMessage)
        self.assertIsNone(d["_tarvex_clr_host"])
        self.assertIsNone(d["_tarvex_clr_castable_obj"])
        expected = {email.IPreferredTextEncodingProvider, email.IMessage}
        names = {t.__name__ for t in d["_additional_interfaces"]}
        self.assertEqual(names, {"IPreferredTextEncodingProvider", "IMessage", "_IDisposableWrapper",
                                 "_IterableWrapper_B80952C0", "_IterableWrapper"})
        self.assertTrue(expected <= d["_additional_interfaces"])
        self.assertEqual(d["_additional_interfaces"], d["_implicit_interfaces"])
        self.assertNotIn("_additional_interfaces", vars(email.TarvexException))
        self.assertNotIn("_implicit_interfaces", vars(email.TarvexException))

    def test_nested_classes(self):
        self.assertIs(vars(email.MhtTemplateName)["Contact"], email.MhtTemplateName.Contact)
        self.assertIs(vars(email.MhtTemplateName)["Task"], email.MhtTemplateName.Task)
        self.assertFalse(hasattr(email, "Contact") or hasattr(email, "Task"))
        self.assertEqual(email.MhtTemplateName.Task.__name__, "Task")

    def test_bases_follow_managed_inheritance(self):
        for derived, base in (("HtmlSaveOptions", "HeadersFormattingOptions"),
                              ("HeadersFormattingOptions", "SaveOptions"), ("ReferenceAttachment", "Attachment"),
                              ("Attachment", "AttachmentBase"), ("EmlLoadOptions", "LoadOptions"),
                              ("TarvexArgumentNullException", "TarvexArgumentException")):
            self.assertIs(getattr(email, derived).__base__, getattr(email, base))
        self.assertIs(email.TarvexException.__base__, object)
        self.assertFalse(issubclass(email.TarvexException, BaseException))

    def test_wrapper_types_cannot_be_subclassed(self):
        for name in ("MailMessage", "IMessage", "MhtTemplateName"):
            with self.assertRaises(TypeError):
                type("Derived", (getattr(email, name),), {})


class ConstructionTest(Oracle):
    def test_overload_choice(self):
        a, b = email.MailAddress("a@x"), email.MailAddress("b@x")
        self.ref.reset()
        cases = (
            ((), "ctor_001_MailMessage"),
            (("from@x", "to@x"), 'ctor_000_MailMessage "from@x" "to@x"'),
            ((None, None), "ctor_000_MailMessage null null"),
            (("f", "t", "s", "b"), 'ctor_002_MailMessage "f" "t" "s" "b"'),
            ((a, b), "ctor_003_MailMessage #%s #%s"),
        )
        for args, expected in cases:
            with self.subTest(args=args):
                self.ref.reset()
                email.MailMessage(*args)
                line = self.ref.calls()[0]
                if "%s" in expected:
                    self.assertTrue(line.startswith("ctor_003_MailMessage #"), line)
                else:
                    self.assertEqual(line, expected)

    def test_keywords(self):
        email.MailMessage(to="t", from_address="f")
        self.assertCalls('ctor_000_MailMessage "f" "t"')

    def test_no_overload_parses(self):
        with self.assertRaises(TypeError) as cm:
            email.MailMessage(1)
        self.assertEqual(len(cm.exception.args), 1)
        errors = cm.exception.args[0]
        self.assertIsInstance(errors, list)
        self.assertEqual(len(errors), 4)
        self.assertEqual(errors[0], "can't build String from 'int'")
        self.assertEqual(self.ref.calls(), [])

    def test_single_constructor_error_propagates(self):
        with self.assertRaises(TypeError) as cm:
            email.MailMessageCollection(1)
        self.assertNotIsInstance(cm.exception.args[0], list)

    def test_no_public_constructor(self):
        for cls in (email.AttachmentBase, email.IMessage, email.MhtTemplateName):
            with self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_second_init_gives_the_first_handle_back(self):
        m = email.MailMessage()
        live = self.ref.counter("live")
        m.__init__()
        self.assertEqual(self.ref.counter("FreeInstance"), 1)
        self.assertEqual(self.ref.counter("live"), live)
        del m
        gc.collect()
        self.assertEqual(self.ref.counter("FreeInstance"), 2)


class MethodTest(Oracle):
    def test_static_load_overloads(self):
        opts = email.EmlLoadOptions()
        touch("a.eml", "b.eml")  # a load reads the file it names
        self.ref.reset()
        self.assertIs(type(email.MailMessage.load("a.eml")), email.MailMessage)
        email.MailMessage.load("a.eml", opts)
        email.MailMessage.load(file_name="b.eml")
        self.assertEntries("call_000_Load", "call_002_Load", "call_000_Load")
        with self.assertRaises(TypeError) as cm:
            email.MailMessage.load(5)
        self.assertEqual(len(cm.exception.args[0]), 4)

    def test_save_overloads(self):
        m = email.MailMessage()
        self.ref.reset()
        self.assertIsNone(m.save("x.eml"))
        m.save("x.msg", email.SaveOptions.default_msg)
        m.save(io.BytesIO())
        self.assertEntries("call_000_Save", "getsa_DefaultMsg", "call_001_Save", "call_003_Save")
        self.assertEqual(self.ref.calls("call_003_Save")[0].split()[2], "stream{2}")

    def test_decrypt_and_encrypt(self):
        m = email.MailMessage()
        self.ref.reset()
        neutral("call_000_Decrypt", "call_001_Decrypt", "call_001_Encrypt")
        self.assertIs(type(m.decrypt()), email.MailMessage)
        m.decrypt(certificate=b"abc")
        m.encrypt([b"a", b"b"])
        self.assertEntries("call_000_Decrypt", "call_001_Decrypt", "call_001_Encrypt")
        self.assertEqual(self.ref.calls()[1].split()[2], "bytes[3]")
        self.assertEqual(self.ref.calls()[2].split()[2], "generic{2}")

    def test_single_overload_errors_are_the_parsers_own(self):
        m = email.MailMessage()
        with self.assertRaises(TypeError) as cm:
            m.set_html_body("x", 1)
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        with self.assertRaises(TypeError):
            m.clone(1)

    def test_clone_returns_new_objects(self):
        m = email.MailMessage()
        a, b = m.clone(), m.clone()
        self.assertIsNot(a, m)
        self.assertIsNot(a, b)
        self.assertIs(type(a), email.MailMessage)

    def test_string_and_bool_results(self):
        m = email.MailMessage()
        self.ref.script("call_000_GetHtmlBodyText", "string", text="plain \U0001F600")
        self.assertEqual(m.get_html_body_text(True), "plain \U0001F600")
        self.assertEqual(self.ref.calls("call_000_GetHtmlBodyText")[0].split()[2], "true")

    def test_check_signature_forms(self):
        self.ref.script("call_000_CheckSignature", "int", 1)
        self.assertIs(email.MailMessage.check_signature("file.eml"), True)
        with self.assertRaises(TypeError) as cm:
            email.MailMessage.check_signature()
        self.assertEqual(len(cm.exception.args[0]), 2)
        m = email.MailMessage()
        with self.assertRaises(TypeError) as cm:
            m.check_signature("file.eml")
        self.assertEqual(str(cm.exception), "check_signature() takes no arguments (1 given)")
        self.assertIs(type(vars(email.MailMessage)["check_signature"]), email._MixMethodDescrType)

    def test_managed_exception_ends_the_dispatch(self):
        self.ref.raise_next("call_000_Load", "FileNotFoundException", "no such file")
        with self.assertRaises(RuntimeError) as cm:
            email.MailMessage.load("missing.eml")
        self.assertEqual(str(cm.exception), "Proxy error(FileNotFoundException): no such file")
        self.assertEqual(self.ref.entries(), ["call_000_Load"])

    def test_context_manager_disposes_and_keeps_the_handle(self):
        m = email.MailMessage()
        with m as entered:
            self.assertIs(entered, m)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        m.subject = "still usable"


class PropertyTest(Oracle):
    def test_round_trips(self):
        m = email.MailMessage()
        when = datetime.datetime(2024, 1, 1, 12, 30, 15, 250000)
        cases = (
            ("subject", "hello"), ("subject", ""), ("subject", "\U0001F600 non-BMP \u4e2d"), ("subject", None),
            ("is_body_html", True), ("is_body_html", False),
            ("date", when), ("time_zone_offset", datetime.timedelta(hours=-3, microseconds=1)),
            ("priority", email.MailPriority.HIGH),
            ("priority", email.MailPriority.LOW | email.MailPriority.HIGH),
        )
        for name, value in cases:
            with self.subTest(name=name, value=value):
                setattr(m, name, value)
                self.assertEqual(getattr(m, name), value)
        self.assertIs(type(m.priority), email.MailPriority)

    def test_int32_limits(self):
        o = email.MsgLoadOptions()
        for value in (2 ** 31 - 1, -2 ** 31, 0, email.MailPriority.HIGH):
            o.timeout = value
            self.assertEqual(o.timeout, int(value))
            self.assertIs(type(o.timeout), int)
        self.ref.reset()
        for value in (2 ** 31, -2 ** 31 - 1, 2 ** 40):
            with self.assertRaises(OverflowError):
                o.timeout = value
        for value in (True, 1.0, "1"):
            with self.assertRaises(TypeError):
                o.timeout = value
        self.assertEqual(self.ref.calls(), [])

    def test_datetime_kinds(self):
        m = email.MailMessage()
        utc = datetime.timezone.utc
        plus2 = datetime.timezone(datetime.timedelta(hours=2))
        cases = (
            (datetime.datetime(2024, 1, 1, 12, 0), datetime.datetime(2024, 1, 1, 12, 0), None),
            (datetime.datetime(2024, 1, 1, 12, 0, tzinfo=utc), datetime.datetime(2024, 1, 1, 12, 0, tzinfo=utc), utc),
            # an aware value crosses as UTC and comes back as the same instant in UTC
            (datetime.datetime(2024, 1, 1, 14, 0, tzinfo=plus2), datetime.datetime(2024, 1, 1, 12, 0, tzinfo=utc), utc),
            (datetime.date(2024, 2, 29), datetime.datetime(2024, 2, 29), None),
            (datetime.datetime(1, 1, 1), datetime.datetime(1, 1, 1), None),
            (datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), None),
        )
        for value, expected, tz in cases:
            with self.subTest(value=value):
                m.date = value
                got = m.date
                self.assertEqual(got, expected)
                self.assertEqual(got.tzinfo, tz)
        with self.assertRaises(OverflowError) as cm:
            m.date = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
        self.assertEqual(str(cm.exception), "value too large or too small for .Net DateTime")

    def test_object_properties(self):
        m = email.MailMessage()
        a = email.MailAddress("a@x")
        m.from_address = a
        got = m.from_address
        self.assertIs(type(got), email.MailAddress)
        self.assertIsNot(got, a)
        self.assertTrue(got == a)  # the same managed object behind two handles
        m.from_address = None
        self.assertIsNone(m.from_address)
        first, second = m.attachments, m.attachments
        self.assertIsNot(first, second)
        self.assertIs(type(first), email.AttachmentCollection)

    def test_refusals(self):
        m = email.MailMessage()
        cases = (
            ("to", "x", "can't build MailAddressCollection value from 'str'"),
            ("priority", 1, "can't build MailPriority value from 'int'"),
            ("is_body_html", 1, "can't build bool from 'int'"),
            ("date", "2024", "can't build DateTime from 'str'"),
            ("from_address", email.MailMessage(), "can't build MailAddress value from 'tarvex.email.MailMessage'"),
        )
        self.ref.reset()
        for name, value, message in cases:
            with self.subTest(name=name):
                self.ref.script("btp_IsAssignable", "assignable", 0)
                with self.assertRaises(TypeError) as cm:
                    setattr(m, name, value)
                self.assertEqual(str(cm.exception), message)
        self.assertFalse([e for e in self.ref.entries() if e.startswith("set_")])

    def test_deleting_a_property(self):
        m = email.MailMessage()
        self.ref.reset()
        with self.assertRaises(TypeError):
            del m.subject
        with self.assertRaises(AttributeError):
            del m.is_signed
        self.assertEqual(self.ref.calls(), [])

    def test_read_only_properties(self):
        m = email.MailMessage()
        for name in ("headers", "is_signed", "body_type", "attachments"):
            with self.assertRaises(AttributeError):
                setattr(m, name, None)

    def test_none_string_crosses_as_length_minus_one(self):
        m = email.MailMessage()
        self.ref.reset()
        m.subject = None
        self.assertEqual(self.ref.calls("set_Subject")[0].split()[2], "null")

    def test_inherited_members_use_the_declaring_table(self):
        h = email.HtmlSaveOptions()
        self.ref.reset()
        _ = h.mail_message_save_type
        self.assertEqual(self.ref.entries(), ["get_MailMessageSaveType"])


class ValueKindTest(Oracle):
    """Members whose kind no other test pins: each reaches its own entry, and
    the value crosses as its kind says."""

    def setUp(self):
        Oracle.setUp(self)
        lib = self.ref.lib
        lib.tarvex_ref_set_int_property.restype = ctypes.c_int
        lib.tarvex_ref_set_int_property.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong)

    def retyped(self, cls):
        carrier = email.MailMessage()
        managed = ("Tarvex.Email." + cls.__name__).encode()
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed), 1)
        return cls._cast_to(carrier).value

    def test_string_properties(self):
        m = email.MailMessage()
        token = "#%d" % hash(m)
        for name, prop in (("x_mailer", "XMailer"), ("subject_encoding", "SubjectEncoding"),
                           ("body_encoding", "BodyEncoding"), ("epilogue", "Epilogue"), ("html_body", "HtmlBody")):
            for value, crossed in (("\U0001F600 <b>x</b>", '"\U0001F600 <b>x</b>"'), ("", '""'), (None, "null")):
                with self.subTest(name=name, value=value):
                    self.ref.reset()
                    setattr(m, name, value)
                    got = getattr(m, name)
                    self.assertEqual(self.ref.calls(), [
                        "set_%s %s %s" % (prop, token, crossed), "get_%s %s" % (prop, token)])
                    self.assertEqual((type(got), got), (type(value), value))
            with self.subTest(name=name, value=5):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    setattr(m, name, 5)
                self.assertEqual(str(cm.exception), "can't build String from 'int'")
                self.assertEqual(self.ref.calls(), [])

    def test_class_properties(self):
        m = email.MailMessage()
        for name, prop, cls, make in (
                ("reverse_path", "ReversePath", email.MailAddress, lambda: email.MailAddress("r@x.org")),
                ("read_receipt_to", "ReadReceiptTo", email.MailAddressCollection, email.MailAddressCollection)):
            with self.subTest(name=name):
                value = make()
                self.ref.reset()
                setattr(m, name, value)
                got = getattr(m, name)
                self.assertEqual(self.ref.entries(), ["set_" + prop, "get_" + prop])
                self.assertIs(type(got), cls)
                self.assertTrue(got == value)  # the object that was set, behind a new handle
                self.ref.reset()
                setattr(m, name, None)
                self.assertIsNone(getattr(m, name))
                self.assertEqual(self.ref.calls()[0], "set_%s #%d null" % (prop, hash(m)))
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    setattr(m, name, email.MailMessage())
                self.assertEqual(str(cm.exception), "can't build %s value from 'tarvex.email.MailMessage'" % cls.__name__)
                self.assertFalse([e for e in self.ref.entries() if e.startswith("set_")])

    def test_int32_exception_properties(self):
        for cls, name, prop in ((email.TarvexBadServerResponceException, "error_code", "ErrorCode"),
                                (email.GoogleClientException, "error_code", "ErrorCode"),
                                (email.SSPIException, "error_code", "ErrorCode"),
                                (email.ElementProcessingException, "element_index", "ElementIndex")):
            obj = self.retyped(cls)
            for stored, expected in ((2 ** 31 - 1, 2 ** 31 - 1), (-2 ** 31, -2 ** 31), (-1, -1),
                                     (2 ** 32 + 7, 7), (2 ** 31, -2 ** 31)):  # the entry gives an int32
                with self.subTest(cls=cls.__name__, stored=stored):
                    self.assertEqual(self.ref.lib.tarvex_ref_set_int_property(handle_of(obj), prop.encode(), stored), 1)
                    self.ref.reset()
                    got = getattr(obj, name)
                    self.assertEqual(self.ref.entries(), ["get_" + prop])
                    self.assertEqual((type(got), got), (int, expected))
            with self.assertRaises(AttributeError):
                setattr(obj, name, 1)

    @generic_answers_on()
    def test_operation_details(self):
        result = smtp.SendMessagesResult()
        e = email.SmtpException("m", result)
        self.ref.reset()
        got = e.operation_details
        self.assertEqual(self.ref.entries(), ["get_OperationDetails"])
        self.assertIs(type(got), smtp.SendMessagesResult)

    @generic_answers_on()
    def test_create_attachment_from_string_overloads(self):
        ct = mime.ContentType("text/plain")
        for args, call in ((("c", "n"), 'call_000_CreateAttachmentFromString "c" "n"'),
                           (("c", None), 'call_000_CreateAttachmentFromString "c" null'),
                           (("c", "n", "utf-8", "text/csv"),
                            'call_001_CreateAttachmentFromString "c" "n" "utf-8" "text/csv"'),
                           (("c", None, None, None), "call_001_CreateAttachmentFromString \"c\" null null null"),
                           (("c", ct), "call_002_CreateAttachmentFromString \"c\" #%d" % hash(ct))):
            with self.subTest(args=args):
                self.ref.reset()
                a = email.Attachment.create_attachment_from_string(*args)
                self.assertIs(type(a), email.Attachment)
                self.assertEqual(self.ref.calls(), [call])

    def test_file_format_type(self):
        # each stored value comes back as what the enumeration class makes of it
        info = self.retyped(email.FileFormatInfo)
        kind = email.FileFormatType
        for value in sorted({m.value for m in kind.__members__.values()}) + [2 ** 31 - 1, -1]:
            with self.subTest(value=value):
                self.assertEqual(self.ref.lib.tarvex_ref_set_int_property(
                    handle_of(info), b"FileFormatType", value), 1)
                self.ref.reset()
                try:
                    expected = kind(value)
                except ValueError as e:
                    with self.assertRaises(ValueError) as cm:
                        info.file_format_type
                    self.assertEqual(str(cm.exception), str(e))
                else:
                    got = info.file_format_type
                    self.assertIs(type(got), kind)
                    self.assertEqual((got, int(got)), (expected, int(expected)))
                self.assertEqual(self.ref.entries(), ["get_FileFormatType"])


class StaticAttributeTest(Oracle):
    def test_read_on_every_access(self):
        self.ref.script("getsa_To", "string", text="first")
        self.ref.script("getsa_To", "string", text="second")
        self.assertEqual(email.MhtTemplateName.TO, "first")
        self.assertEqual(email.MhtTemplateName.TO, "second")
        self.assertEqual(self.ref.entries(), ["getsa_To", "getsa_To"])

    def test_kinds(self):
        self.assertIs(type(email.SaveOptions.default_html), email.HtmlSaveOptions)
        self.assertIs(type(email.SaveOptions.default_msg), email.MsgSaveOptions)
        self.assertIsNot(email.SaveOptions.default_msg, email.SaveOptions.default_msg)
        self.assertIsInstance(email.HeaderType.from_address, email.HeaderType)
        with generic_answers_on():  # constants the reference side does not know: the kinds of their defaults
            self.assertIsInstance(email.BuildVersionInfo.PRODUCT_MAJOR, int)
            self.assertIsInstance(email.BuildVersionInfo.RELEASE_DATE, datetime.datetime)
            self.assertIsInstance(email.MhtTemplateName.Contact.USER_FIELD4, str)

    def test_static_setter(self):
        email.GlobalFormattingOptions.set_header_format("H")
        self.assertEqual(self.ref.calls(), ['setsa_HeaderFormat "H"'])
        self.assertEqual(email.GlobalFormattingOptions.header_format, "H")
        self.assertIs(type(vars(email.GlobalFormattingOptions)["header_format"]), email._FieldDescrType)
        email.GlobalFormattingOptions.set_header_format(None)
        self.assertEqual(self.ref.calls()[-1], "setsa_HeaderFormat null")
        for bad in ((), ("a", "b")):
            with self.assertRaises(TypeError):
                email.GlobalFormattingOptions.set_header_format(*bad)
        with self.assertRaises(TypeError) as cm:
            email.GlobalFormattingOptions.set_header_format(1)
        self.assertEqual(str(cm.exception), "can't build String from 'int'")

    def test_attributes_are_not_assignable_on_the_class(self):
        with self.assertRaises(TypeError):
            email.HeaderType.subject = "x"


class CastFamilyTest(Oracle):
    def test_class_casts(self):
        m = email.MailMessage()
        self.ref.reset()
        r = email.MailMessage._cast_to(5)
        self.assertEqual((r.status, r.value), (0, None))
        r = email.MailMessage._cast_as(None)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertEqual(self.ref.calls(), [])
        r = email.IMessage._cast_to(m)
        self.assertNotEqual(r.status, 0)
        self.assertIs(type(r.value), email.IMessage)
        self.assertIs(email.MailMessage._is_assignable(m), True)
        self.assertIs(email.MailMessage._is_assignable(5), False)
        with self.assertRaises(TypeError) as cm:
            email.MailMessage._reinterpret_obj(5)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")

    def test_interface_and_static_class_reinterpret(self):
        for cls, name in ((email.IMessage, "tarvex.email.IMessage"),
                          (email.MhtTemplateName.Task, "tarvex.email.MhtTemplateName.Task")):
            with self.assertRaises(TypeError) as cm:
                cls._reinterpret_obj(5)
            self.assertEqual(str(cm.exception), "cannot convert from  'int' to '%s'" % name)
        self.assertIs(email.MhtTemplateName._is_assignable(email.MailMessage()), False)

    def test_header_type_has_its_own_cast_from(self):
        h = email.HeaderType.bcc
        with self.assertRaises(TypeError) as cm:
            h._cast_from(5)
        self.assertEqual(str(cm.exception), "_cast_from() expects a .Net Type argument, got a int object")
        t = email.MailMessage._type_of()
        self.ref.reset()
        r = h._cast_from(t)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), pymirel.Object)
        self.assertEqual(self.ref.entries(), ["btp_CastFrom"])
        # everybody else shares the no-cast form
        r = email.MailMessage()._cast_from(email.MailMessage._type_of())
        self.assertEqual((r.status, r.value), (0, None))

    def test_type_of_and_get_type(self):
        self.assertIs(type(email.MailMessage._type_of()), pymirel.Type)
        self.assertIs(type(email.MailMessage().get_type()), pymirel.Type)


class SharedSlotTest(Oracle):
    def test_equality_hash_repr(self):
        m = email.MailMessage()
        self.ref.reset()
        self.assertFalse(m != m)
        self.assertEqual(self.ref.calls(), [])
        self.assertFalse(m == 5)
        self.assertFalse(m == None)  # noqa: E711 (asks the managed side with a null handle)
        self.assertEqual(self.ref.calls()[-1].split()[2], "{0:null}")
        self.assertEqual(repr(m), "Tarvex.Email.MailMessage")
        self.assertIsInstance(hash(m), int)

    def test_objects_imitating_wrappers_are_refused(self):
        class Fake(object):
            _tarvex_clr_host = None
        m = email.MailMessage()
        with self.assertRaises(TypeError):
            m.from_address = Fake()
        r = email.MailMessage._cast_to(Fake())
        self.assertEqual(r.status, 0)


class MailAddressItemTest(Oracle):
    def test_item_access(self):
        a = email.MailAddress("x@y")
        self.ref.reset()
        self.assertEqual(a[0], a)  # a group of one
        for index in (-1, 5):
            with self.assertRaises(IndexError) as cm:
                a[index]
            self.assertEqual(str(cm.exception), "list index out of range")
        # negative indexes are passed unchanged: there is no length
        self.assertEqual([l.split()[2] for l in self.ref.calls("btp_SqGetItem")], ["0", "-1", "5"])
        with self.assertRaises(OverflowError) as cm:
            a[2 ** 31]
        self.assertEqual(str(cm.exception), "the index (2147483648) is out of the INT32 range")
        with self.assertRaises(TypeError):
            len(a)


class EnumerationTest(Oracle):
    def test_bases_and_values(self):
        self.assertTrue(issubclass(email.MailPriority, enum.IntFlag))
        self.assertTrue(issubclass(email.ProgressEventType, enum.IntEnum))
        self.assertEqual({k: int(v) for k, v in email.MailPriority.__members__.items()},
                         {"NORMAL": 0, "LOW": 1, "HIGH": 2})
        for cls, name, value in (("DeliveryNotificationOptions", "NEVER", 134217728), ("FileFormatType", "MHT", 3),
                                 ("FileFormatType", "NSF", 14), ("HtmlFormatOptions", "PRINT_FORMAT", 1024),
                                 ("MhtFormatOptions", "RENDER_TASK_FIELDS", 8192)):
            self.assertEqual(int(getattr(email, cls).__members__[name]), value)

    def test_reflection_members(self):
        d = vars(email.MailPriority)
        self.assertIs(d["_tarvex_clr_castable_obj"], Ellipsis)
        for name in ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as",
                     "_is_assignable", "get_type"):
            self.assertIn(name, d)
        self.assertIs(type(email.MailPriority._type_of()), pymirel.Type)
        self.assertIs(type(email.MailPriority.HIGH.get_type()), pymirel.Type)
        self.assertIs(type(email.MailPriority.HIGH._as_uni_enum()), pymirel.Enum)
        with self.assertRaises(TypeError) as cm:
            email.MailPriority._as_uni_enum()
        self.assertEqual(str(cm.exception), "unbound method _as_uni_enum() needs a 'self' argument")

    def test_cast_results_become_members(self):
        r = email.MailPriority._cast_to(None)
        self.assertEqual(r.status, 0)
        self.assertEqual(self.ref.calls(), ["btp_CastTo {0:null}"])


class LeakTest(Oracle):
    def test_handles_and_argument_references_balance(self):
        gc.collect()
        live = self.ref.counter("live")
        text = "subject-%d" % id(self)
        before = sys.getrefcount(text)
        for _ in range(50):
            m = email.MailMessage("a", "b")
            m.subject = text
            results = m.subject, m.attachments, m.from_address, m.clone()
            del results
            try:
                email.MailMessage(1)
            except TypeError:
                pass
            del m
        gc.collect()
        self.assertEqual(sys.getrefcount(text), before)
        self.assertEqual(self.ref.counter("live"), live)


class BindingFailureTest(unittest.TestCase):
    MAIL_MESSAGE = "VekNs_Tarvex.VekNs_Email.VekCs_MailMess_B80952C0"

    def run_chain(self, missing, code):
        prelude = "import tarvex.email as email\n"
        body = """
import json
def chain(e):
    out = []
    while e is not None:
        out.append([type(e).__name__, str(e)])
        e = e.__cause__
    return out
try:
%s
    print("CHAIN []")
except Exception as e:
    print("CHAIN " + json.dumps(chain(e)))
""" % "\n".join("    " + l for l in code.splitlines())
        from support import run_python
        rc, out, err = run_python(prelude + body, TARVEX_REF_MISSING_ENTRIES=missing)
        import json
        line = [l for l in out.splitlines() if l.startswith("CHAIN ")]
        self.assertTrue(line, err)
        return json.loads(line[0][6:])

    def test_own_table_failure(self):
        chain = self.run_chain(self.MAIL_MESSAGE + "/btp_IsAssignable", "email.MailMessage()")
        self.assertEqual(chain, [["TypeError",
                                  "While initializing the host for the '%s (Assembly=VekInterop.Tarvex.Email)' "
                                  "type, an error occurred - Method 'btp_IsAssignable' not found (error=-2146233069)"
                                  % self.MAIL_MESSAGE]])
        # the static members and casts refuse too; the import itself succeeded
        chain = self.run_chain(self.MAIL_MESSAGE + "/btp_IsAssignable", "email.MailMessage.load('x')")
        self.assertEqual(chain[0][0], "TypeError")

    def test_referenced_table_failure_is_chained(self):
        chain = self.run_chain("VekNs_Tarvex.VekNs_Email.VekCs_LoadOpti_6CD37BCC/btp_TypeOf",
                               "email.EmlLoadOptions()")
        self.assertEqual(chain[0], ["TypeError", "one or more refereced type is not initialized"])
        self.assertIn("btp_TypeOf", chain[1][1])


if __name__ == "__main__":
    unittest.main()
