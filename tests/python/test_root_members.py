"""Members of the root classes of tarvex.email beyond the basics of
test_root_classes: overload choice and refusal lists, argument conversion per
kind, inherited and interface members, result wrapping, the cast family of the
interfaces, of messages, addresses, attachments, views and linked resources
(test_root_member_kinds has the other root classes). The reference managed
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


# ---- Messages --------------------------------------------------------------------------


class MessageConstructionTest(Oracle):
    def test_refusal_lists_keep_each_overloads_message(self):
        a = email.MailAddress("a@x")
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            email.MailMessage(a, 5)
        errors = self.assertErrorList(cm, 4)
        self.assertEqual(errors[0], "can't build String from 'tarvex.email.MailAddress'")
        self.assertEqual(errors[3], "can't build MailAddress value from 'int'")
        self.assertNotIn("ctor_", " ".join(self.ref.entries()))

    def test_collection_constructor_without_parameters(self):
        self.assertIs(type(email.MailMessageCollection()), email.MailMessageCollection)
        self.assertCalls("ctor_000_MailMessageCollection")

    def test_managed_failure_ends_the_dispatch(self):
        self.ref.raise_next("ctor_000_MailMessage", "ArgumentException", "bad address")
        with self.assertRaises(RuntimeError) as cm:
            email.MailMessage("a", "b")
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentException): bad address")
        self.assertEntries("ctor_000_MailMessage")


class MessageMethodTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.m = email.MailMessage()
        self.ref.reset()

    def test_static_check_signature_takes_keywords(self):
        self.ref.script("call_001_CheckSignature", "int", 1)
        self.neutral("call_000_CheckSignature")
        self.assertIs(email.MailMessage.check_signature(file_name="a.eml"), False)
        self.assertIs(email.MailMessage.check_signature(stream=io.BytesIO()), True)
        self.assertCalls('call_000_CheckSignature "a.eml"', "call_001_CheckSignature stream{2}")
        with self.assertRaises(TypeError) as cm:
            email.MailMessage.check_signature(5)
        self.assertErrorList(cm, 2)

    def test_instance_check_signature_is_a_bound_no_argument_method(self):
        self.neutral("call_002_CheckSignature")  # not modelled: the binding's road alone
        try:
            self.m.check_signature()
        except TypeError:
            pass  # the array result is not wrapped yet; the call itself is what counts here
        self.assertEqual(self.ref.calls("call_002_CheckSignature"), ["call_002_CheckSignature %s" % oid(self.m)])
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            self.m.check_signature(file_name="x")
        self.assertEqual(str(cm.exception), "check_signature() takes no keyword arguments")
        with self.assertRaises(TypeError) as cm:
            self.m.check_signature("a", "b")
        self.assertEqual(str(cm.exception), "check_signature() takes no arguments (2 given)")
        self.assertNoCalls()

    def test_encrypt_refusal_lists_both_overloads(self):
        with self.assertRaises(TypeError) as cm:
            self.m.encrypt(5)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors, ["can't build byte[] from 'int'", "can't build Array value from 'int'"])
        # a list is no buffer: the first overload refuses it and the second takes it whole
        self.neutral("call_001_Encrypt", "call_000_Encrypt")  # not modelled: the binding's road alone
        self.m.encrypt([b"a", b"b"])
        self.m.encrypt(None)
        self.assertCalls("call_001_Encrypt %s generic{2}" % oid(self.m), "call_000_Encrypt %s null" % oid(self.m))

    def test_single_overload_methods_report_their_own_error(self):
        with self.assertRaises(TypeError) as cm:
            self.m.get_html_body_text(1)
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        with self.assertRaises(TypeError) as cm:
            self.m.add_attachment(email.AlternateView("f"))
        self.assertEqual(str(cm.exception), "can't build Attachment value from 'tarvex.email.AlternateView'")

    def test_class_results_keep_the_declared_type(self):
        # a fixed-class result is wrapped as declared, whatever the managed object's type
        self.ref.script("call_000_Clone", "type", text="Tarvex.Email.Attachment")
        self.ref.script("call_000_CreateSaveOptions", "type", text="Tarvex.Email.MsgSaveOptions")
        self.assertIs(type(self.m.clone()), email.MailMessage)
        kind = email.MailMessageSaveType.outlook_message_format
        self.assertIs(type(email.SaveOptions.create_save_options(kind)), email.SaveOptions)
        self.neutral("call_000_CreateSaveOptions")  # not modelled: the binding's road alone
        self.assertIs(type(email.SaveOptions.create_save_options(save_type=kind)), email.SaveOptions)
        self.assertNotIn("GetTypeName", self.ref.entries())
        self.assertEqual(self.ref.calls("call_000_CreateSaveOptions")[0], "call_000_CreateSaveOptions %s" % oid(kind))

    def test_with_block_disposes_even_when_the_body_raises(self):
        with self.assertRaises(ValueError):
            with self.m:
                raise ValueError("body")
        self.assertEqual(self.ref.counter("Dispose"), 1)
        self.assertIsNone(self.m.__exit__(ValueError, None, None))


class MessagePropertyTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.m = email.MailMessage()
        self.ref.reset()

    def test_accepted_values_and_what_crosses(self):
        coll = email.MailAddressCollection()
        cases = (
            ("to", coll, "set_To %s %s" % (oid(self.m), oid(coll))),
            ("to", None, "set_To %s null" % oid(self.m)),
            ("cc", None, "set_CC %s null" % oid(self.m)),
            ("priority", email.MailPriority.HIGH, "set_Priority %s 2" % oid(self.m)),
            ("priority", email.MailPriority.LOW | email.MailPriority.HIGH, "set_Priority %s 3" % oid(self.m)),
            ("sensitivity", email.MailSensitivity.PRIVATE, "set_Sensitivity %s 3" % oid(self.m)),
            ("is_body_html", True, "set_IsBodyHtml %s true" % oid(self.m)),
            ("date", datetime.date(2024, 2, 3),
             "set_Date %s dt:%d" % (oid(self.m), (datetime.date(2024, 2, 3).toordinal() - 1) * TICKS_PER_DAY)),
            ("preferred_text_encoding", None, "set_PreferredTextEncoding %s null" % oid(self.m)),
        )
        for name, value, line in cases:
            with self.subTest(name=name, value=value):
                self.ref.reset()
                setattr(self.m, name, value)
                self.assertCalls(line)

    def test_a_date_reads_back_as_midnight(self):
        self.m.date = datetime.date(2024, 2, 3)
        got = self.m.date
        self.assertIs(type(got), datetime.datetime)
        self.assertEqual(got, datetime.datetime(2024, 2, 3))

    def test_refusals_make_no_call(self):
        cases = (
            ("sender", "x", "can't build MailAddress value from 'str'"),
            ("reply_to_list", [], "can't build MailAddressCollection value from 'list'"),
            ("sensitivity", 1, "can't build MailSensitivity value from 'int'"),
            ("delivery_notification_options", None, "can't build DeliveryNotificationOptions value from 'NoneType'"),
            ("priority", email.MailSensitivity.PRIVATE, "can't build MailPriority value from 'MailSensitivity'"),
            ("is_draft", None, "can't build bool from 'NoneType'"),
            ("date", 5, "can't build DateTime from 'int'"),
            ("subject", b"x", "can't build String from 'bytes'"),
        )
        for name, value, message in cases:
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    setattr(self.m, name, value)
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()

    def test_read_only_properties(self):
        for name in ("is_encrypted", "is_read_only", "item_id", "linked_resources", "alternate_views",
                     "original_is_tnef"):
            with self.subTest(name=name):
                with self.assertRaises(AttributeError):
                    setattr(self.m, name, None)
        self.assertNoCalls()


class IMessageTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        self.m = email.MailMessage()
        self.im = email.IMessage._cast_to(self.m).value
        self.assertIs(type(self.im), email.IMessage)
        self.ref.reset()

    def test_members_call_with_the_objects_handle(self):
        self.im.subject = "s"
        self.assertEqual(self.im.subject, "s")
        with self.assertRaises(RuntimeError) as cm:  # file name first, refused by the managed side
            self.im.save(None)
        self.assertEqual(str(cm.exception), NULL_PATH)
        self.im.save(io.BytesIO())
        h = oid(self.m)
        self.assertCalls('set_Subject %s "s"' % h, "get_Subject %s" % h, "call_000_Save %s null" % h,
                         "call_001_Save %s stream{2}" % h)
        self.assertTrue(self.im == self.m)  # two handles, one managed object

    def test_date_is_read_only(self):
        when = datetime.datetime(2024, 5, 6, 7, 8, 9)
        self.m.date = when  # the interface reads what the message was given
        self.assertEqual(self.im.date, when)
        with self.assertRaises(AttributeError):
            self.im.date = datetime.datetime(2024, 1, 1)

    def test_reinterpret_refuses_every_argument(self):
        cases = ((5, "int"), (None, "NoneType"), (self.m, "tarvex.email.MailMessage"),
                 (self.reflection_object(), "tarvex.pymirel.Object"))
        for obj, name in cases:
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    email.IMessage._reinterpret_obj(obj)
                self.assertEqual(str(cm.exception), "cannot convert from  '%s' to 'tarvex.email.IMessage'" % name)
        self.assertNoCalls()

    def test_from_address_takes_implementers_without_asking(self):
        a = email.MailAddress("a@x")
        self.ref.reset()
        self.im.from_address = a
        self.im.from_address = None
        self.assertCalls("set_From %s {0:%s}" % (oid(self.m), oid(a)), "set_From %s {0:null}" % oid(self.m))

    def test_from_address_asks_the_managed_side_about_other_objects(self):
        other = email.SignatureOptions()
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.im.from_address = other
        self.assertCalls("btp_IsAssignable {0:%s}" % oid(other), "set_From %s {0:%s}" % (oid(self.m), oid(other)))
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 0)
        with self.assertRaises(TypeError) as cm:
            self.im.from_address = other
        self.assertEqual(str(cm.exception), "can't build IMailAddress value from 'tarvex.email.SignatureOptions'")
        with self.assertRaises(TypeError) as cm:
            self.im.from_address = "a@x"
        self.assertEqual(str(cm.exception), "can't build IMailAddress value from 'str'")
        self.assertEntries("btp_IsAssignable")

    def test_interface_result_takes_the_registered_type_that_implements_it(self):
        self.im.from_address = email.MailAddress("a@x")
        got = self.im.from_address
        self.assertIs(type(got), email.MailAddress)
        # a registered type that does not stand in for IMailAddress: the declared type
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.im.from_address = email.SignatureOptions()
        self.assertIs(type(self.im.from_address), email.IMailAddress)
        self.im.from_address = None
        self.assertIsNone(self.im.from_address)

    def test_unregistered_dynamic_type_is_asked_for_once(self):
        carrier = email.SignatureOptions()
        name = "Tarvex.Test.Unregistered%d" % id(self)
        self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), name.encode())
        self.ref.script("btp_IsAssignable", "assignable", 1)
        self.im.from_address = carrier
        self.ref.reset()
        first, second = self.im.from_address, self.im.from_address
        self.assertIs(type(first), email.IMailAddress)
        self.assertIs(type(second), email.IMailAddress)
        self.assertEqual(self.ref.entries().count("GetTypeName"), 1)
        self.assertTrue(first == carrier)


class LoadOptionsTest(Oracle):
    def test_derived_options_answer_the_base_properties(self):
        o = email.MsgLoadOptions()
        self.ref.reset()
        self.neutral("get_MessageFormat")  # written by no model: refused unless scripted
        names = ("preferred_text_encoding", "message_format", "preserve_embedded_message_format",
                 "remove_signature", "preserve_tnef_attachments", "decode_signed_content",
                 "keep_original_email_addresses", "preserve_rtf_content", "timeout")
        values = [getattr(o, n) for n in names]
        self.assertEqual(self.ref.calls(), [
            "get_%s %s" % (e, oid(o)) for e in (
                "PreferredTextEncoding", "MessageFormat", "PreserveEmbeddedMessageFormat", "RemoveSignature",
                "PreserveTnefAttachments", "DecodeSignedContent", "KeepOriginalEmailAddresses",
                "PreserveRtfContent", "Timeout")])
        self.assertIs(type(values[1]), email.MessageFormat)
        self.assertIs(values[3], False)
        self.assertEqual(values[8], 0)

    def test_setters(self):
        o = email.MsgLoadOptions()
        eml = email.MessageFormat.eml
        self.ref.reset()
        o.remove_signature = True
        o.timeout = 30
        self.assertCalls("set_RemoveSignature %s true" % oid(o), "set_Timeout %s 30" % oid(o))
        self.ref.reset()
        for name, value, message in (("remove_signature", 1, "can't build bool from 'int'"),
                                     ("timeout", 30.5, "integer argument expected, got 'float'"),
                                     ("timeout", "30", "integer argument expected, got 'str'")):
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError) as cm:
                    setattr(o, name, value)
                self.assertEqual(str(cm.exception), message)
        with self.assertRaises(AttributeError):
            o.message_format = eml
        self.assertNoCalls()

    def test_options_pass_their_handle_to_load(self):
        h = email.HtmlLoadOptions()
        touch("a.html", "b.html")  # a load reads the file it names
        self.ref.reset()
        email.MailMessage.load("a.html", h)
        email.MailMessage.load(io.BytesIO(), options=h)
        email.MailMessage.load("b.html", None)
        self.assertCalls('call_002_Load "a.html" %s' % oid(h), "call_003_Load stream{2} %s" % oid(h),
                         'call_002_Load "b.html" null')


class SaveOptionsTest(Oracle):
    def test_constructor_with_save_type(self):
        kind = email.MailMessageSaveType.eml_format
        self.ref.reset()
        self.assertIs(type(email.EmlSaveOptions(kind)), email.EmlSaveOptions)
        email.EmlSaveOptions(None)
        email.MsgSaveOptions(save_type=kind)
        self.assertCalls("ctor_000_EmlSaveOptions %s" % oid(kind), "ctor_000_EmlSaveOptions null",
                         "ctor_000_MsgSaveOptions %s" % oid(kind))
        self.ref.reset()
        for args in ((), (5,), (kind, kind)):
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as cm:
                    email.EmlSaveOptions(*args)
                self.assertParserError(cm)
        with self.assertRaises(TypeError) as cm:
            email.EmlSaveOptions(email.EmlLoadOptions())
        self.assertEqual(str(cm.exception), "can't build MailMessageSaveType value from 'tarvex.email.EmlLoadOptions'")
        self.assertNotIn("ctor_000_EmlSaveOptions", self.ref.entries())

    def test_inherited_members_receive_the_derived_objects_handle(self):
        h = email.HtmlSaveOptions()
        self.ref.reset()
        h.css_styles = "c"
        h.timeout = 7
        _ = (h.default_header_format, h.mail_message_save_type, h.check_body_content_encoding)
        self.assertCalls('set_CssStyles %s "c"' % oid(h), "set_Timeout %s 7" % oid(h),
                         "get_DefaultHeaderFormat %s" % oid(h), "get_MailMessageSaveType %s" % oid(h),
                         "get_CheckBodyContentEncoding %s" % oid(h))
        self.assertIsInstance(h, email.HeadersFormattingOptions)
        self.assertIsInstance(h, email.SaveOptions)

    def test_flag_properties_take_members_and_combinations_only(self):
        h = email.HtmlSaveOptions()
        mht = email.MhtSaveOptions()
        self.ref.reset()
        h.html_format_options = email.HtmlFormatOptions.WRITE_HEADER | email.HtmlFormatOptions.PRINT_FORMAT
        h.rendered_contact_fields = email.ContactFieldsSet.NAME_INFO | email.ContactFieldsSet.EVENTS
        mht.mht_format_options = email.MhtFormatOptions.RENDER_TASK_FIELDS
        self.assertCalls("set_HtmlFormatOptions %s 1025" % oid(h), "set_RenderedContactFields %s 65" % oid(h),
                         "set_MhtFormatOptions %s 8192" % oid(mht))
        got = h.rendered_contact_fields
        self.assertIs(type(got), email.ContactFieldsSet)
        self.assertEqual(int(got), 65)
        self.ref.reset()
        cases = ((h, "html_format_options", 1, "can't build HtmlFormatOptions value from 'int'"),
                 (h, "html_format_options", email.MhtFormatOptions.WRITE_HEADER,
                  "can't build HtmlFormatOptions value from 'MhtFormatOptions'"),
                 (h, "rendered_contact_fields", 1, "can't build ContactFieldsSet value from 'int'"),
                 (h, "resource_rendering_mode", None, "can't build ResourceRenderingMode value from 'NoneType'"),
                 (mht, "mht_format_options", 0, "can't build MhtFormatOptions value from 'int'"))
        for obj, name, value, message in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError) as cm:
                    setattr(obj, name, value)
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()

    def test_read_only_results(self):
        with self.assertRaises(AttributeError):
            email.MhtSaveOptions().saved_headers = None
        with self.assertRaises(AttributeError):
            email.HtmlSaveOptions().rendering_headers = None


class StaticAttributeTest(Oracle):
    def test_names_map_to_their_entries(self):
        cases = ((email.HeaderType, "from_address", "getsa_From"), (email.HeaderType, "cc", "getsa_CC"),
                 (email.HeaderType, "message_id", "getsa_MessageID"),
                 (email.HeaderType, "mime_version", "getsa_MIMEVersion"),
                 (email.MailMessageSaveType, "m_html_format", "getsa_MHtmlFormat"),
                 (email.SaveOptions, "default_msg_unicode", "getsa_DefaultMsgUnicode"),
                 (email.MhtTemplateName.Contact, "EMAIL_2_DISPLAY_AS", "getsa_Email2DisplayAs"),
                 (email.MhtTemplateName.Task, "SUBJECT", "getsa_Subject"),
                 (email.BuildVersionInfo, "PRODUCT_MINOR", "getsa_ProductMinor"))
        for cls, name, entry in cases:
            with self.subTest(name=name):
                self.ref.reset()
                with generic_answers_on():  # some are constants the reference side refuses
                    getattr(cls, name)
                self.assertEntries(entry)

    def test_header_type_names(self):
        for name in ("from_address", "to", "cc", "bcc", "subject"):
            with self.subTest(name=name):
                self.assertIs(type(getattr(email.HeaderType, name)), email.HeaderType)
        self.assertFalse(hasattr(email.HeaderType, "From"))

    def test_read_through_an_instance_and_never_assignable(self):
        subject = email.HeaderType.subject
        self.ref.reset()
        self.assertIs(type(subject.to), email.HeaderType)
        self.assertEntries("getsa_To")
        self.ref.reset()
        with self.assertRaises(AttributeError):
            subject.to = None
        for cls, name in ((email.MhtTemplateName, "TO"), (email.MhtTemplateName.Task, "SUBJECT"),
                          (email.BuildVersionInfo, "PRODUCT"), (email.SaveOptions, "default_msg"),
                          (email.GlobalFormattingOptions, "header_format")):
            with self.subTest(name=name):
                with self.assertRaises(TypeError):
                    setattr(cls, name, "x")
                self.assertIn(name, vars(cls))  # the descriptor is still there
        self.assertFalse(hasattr(email.MhtTemplateName, "set_TO"))
        self.assertNoCalls()

    def test_static_setters_of_every_attribute(self):
        g = email.GlobalFormattingOptions
        for name, entry in (("page_header_format", "PageHeaderFormat"), ("header_format", "HeaderFormat"),
                            ("before_headers_format", "BeforeHeadersFormat"),
                            ("after_headers_format", "AfterHeadersFormat")):
            with self.subTest(name=name):
                self.ref.reset()
                self.assertIsNone(getattr(g, "set_" + name)(None))
                self.assertIsNone(getattr(g, name))
                getattr(g, "set_" + name)("v")
                self.assertEqual(getattr(g, name), "v")
                self.assertCalls("setsa_%s null" % entry, "getsa_%s" % entry, 'setsa_%s "v"' % entry,
                                 "getsa_%s" % entry)
        self.ref.reset()
        for args, kwargs, text in ((("x", "y"), {}, "set_header_format() takes exactly one argument (2 given)"),
                                   ((), {}, "set_header_format() takes exactly one argument (0 given)"),
                                   ((), {"value": "x"}, "set_header_format() takes no keyword arguments"),
                                   ((1,), {}, "can't build String from 'int'")):
            with self.subTest(args=args, kwargs=kwargs), self.assertRaises(TypeError) as cm:
                g.set_header_format(*args, **kwargs)
            self.assertTrue(str(cm.exception).endswith(text), str(cm.exception))
        self.assertNoCalls()

    def test_release_date_kind(self):
        ticks = (datetime.date(2000, 1, 1).toordinal() - 1) * TICKS_PER_DAY
        self.ref.script("getsa_ReleaseDate", "int", ticks)
        self.ref.script("getsa_ReleaseDate", "int", (1 << 62) | ticks)
        naive, utc = email.BuildVersionInfo.RELEASE_DATE, email.BuildVersionInfo.RELEASE_DATE
        self.assertEqual(naive, datetime.datetime(2000, 1, 1))
        self.assertIsNone(naive.tzinfo)
        self.assertEqual(utc.replace(tzinfo=None), datetime.datetime(2000, 1, 1))
        self.assertEqual(utc.utcoffset(), datetime.timedelta(0))

    def test_product_major_is_read_every_time(self):
        self.ref.script("getsa_ProductMajor", "int", 24)
        self.ref.script("getsa_ProductMajor", "int", 25)
        self.assertEqual((email.BuildVersionInfo.PRODUCT_MAJOR, email.BuildVersionInfo.PRODUCT_MAJOR), (24, 25))
        self.assertEntries("getsa_ProductMajor", "getsa_ProductMajor")


# ---- Addresses ---------------------------------------------------------------------------


class MailAddressTest(Oracle):
    def test_constructor_overloads(self):
        cases = (
            (("a@b",), {}, 'ctor_004_MailAddress "a@b"'),
            (("a@b", True), {}, 'ctor_000_MailAddress "a@b" true'),
            (("a@b", "Name"), {}, 'ctor_005_MailAddress "a@b" "Name"'),
            ((), {"address": "a", "display_name": "d", "ignore_smtp_check": False},
             'ctor_001_MailAddress "a" "d" false'),
            (("a", "b", "utf-8"), {}, 'ctor_002_MailAddress "a" "b" "utf-8"'),
            (("a", "b", "utf-8", True), {}, 'ctor_003_MailAddress "a" "b" "utf-8" true'),
        )
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.assertIs(type(email.MailAddress(*args, **kwargs)), email.MailAddress)
                self.assertCalls(line)
        self.ref.reset()
        with self.assertRaises(RuntimeError):  # None holds no address
            email.MailAddress(None)
        self.assertCalls("ctor_004_MailAddress null")

    def test_refusal_list(self):
        with self.assertRaises(TypeError) as cm:
            email.MailAddress("a@b", 1)
        errors = self.assertErrorList(cm, 6)
        self.assertEqual(errors[0], "can't build bool from 'int'")
        self.assertEqual(errors[5], "can't build String from 'int'")
        self.assertNoCalls()

    def test_the_managed_answer_to_a_null_address_reaches_the_caller(self):
        self.ref.raise_next("ctor_004_MailAddress", "ArgumentNullException", "address")
        with self.assertRaises(RuntimeError) as cm:
            email.MailAddress(None)
        self.assertEqual(str(cm.exception), "Proxy error(ArgumentNullException): address")
        self.assertEntries("ctor_004_MailAddress")

    def test_item_protocol_without_length(self):
        a = email.MailAddress("a@b")
        self.ref.reset()
        # a single address is a group of one: the walk stops at the first "list index out of range"
        self.assertEqual([(x.address, x is a) for x in a], [("a@b", False)])
        self.assertEqual(self.ref.calls("btp_SqGetItem"), ["btp_SqGetItem %s %d" % (oid(a), i) for i in (0, 1)])
        self.ref.reset()
        with self.assertRaises(OverflowError):
            a[-2 ** 31 - 1]
        with self.assertRaises(IndexError):
            a[-2 ** 31]
        self.assertCalls("btp_SqGetItem %s -2147483648" % oid(a))
        self.assertRaises(TypeError, len, a)

    def test_participation_status(self):
        a = email.MailAddress("a@b")
        self.assertIs(type(a.participation_status), email.ParticipationStatus)
        self.ref.reset()
        a.participation_status = email.ParticipationStatus.DECLINED
        self.assertIs(a.participation_status, email.ParticipationStatus.DECLINED)
        for value, name in ((1, "int"), (None, "NoneType")):
            with self.assertRaises(TypeError) as cm:
                a.participation_status = value
            self.assertEqual(str(cm.exception), "can't build ParticipationStatus value from '%s'" % name)
        self.assertCalls("set_ParticipationStatus %s 2" % oid(a), "get_ParticipationStatus %s" % oid(a))

    def test_identifier_and_count(self):
        a = email.MailAddress("a@b")
        with self.assertRaises(RuntimeError) as cm:  # no model gives an address an identifier
            a.id
        self.assertEqual(str(cm.exception), support.refusal("MailAddress", "Id"))
        with self.assertRaises(RuntimeError) as cm:
            email.MailMessage().item_id
        self.assertEqual(str(cm.exception), support.refusal("MailMessage", "ItemId"))
        # the count is that of the group the item slot walks: one address, or none held
        empty = personalinfo.EmailAddress()
        for held, want in ((a, 1), (empty, 0)):
            self.assertEqual((held.count, len(list(held))), (want, want))
        empty.address = "x@y.org"
        self.assertEqual((empty.count, len(list(empty))), (1, 1))
        self.ref.reset()
        self.neutral("get_Count")  # the binding's int road alone
        self.assertEqual(a.count, 0)
        self.assertCalls("get_Count %s" % oid(a))
        with self.assertRaises(AttributeError):
            a.count = 1

    def test_collection_add_range(self):
        c = email.MailAddressCollection()
        other = email.MailAddressCollection()
        a = email.MailAddress("a@b")
        self.ref.reset()
        self.neutral("call_000_AddRange")  # not modelled: the binding's road alone
        c.add_range(other)
        self.neutral("call_000_AddRange")
        c.add_range(None)
        self.neutral("call_001_AddRange")
        c.add_range([a])
        self.neutral("call_001_AddRange")
        c.add_range(addresses=[a])
        h = oid(c)
        self.assertCalls("call_000_AddRange %s %s" % (h, oid(other)), "call_000_AddRange %s null" % h,
                         "call_001_AddRange %s generic{2}" % h, "call_001_AddRange %s generic{2}" % h)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            c.add_range(1)
        errors = self.assertErrorList(cm, 2)
        self.assertEqual(errors[0], "can't build MailAddressCollection value from 'int'")
        self.assertNoCalls()

    def test_collection_add_and_constructor(self):
        c = email.MailAddressCollection()
        self.ref.reset()
        c.add("a@b, c@d")
        self.assertCalls('call_000_Add %s "a@b, c@d"' % oid(c))
        with self.assertRaises(TypeError) as cm:
            email.MailAddressCollection("a@b")
        self.assertParserError(cm)

    def test_interface_and_mailbox_info(self):
        for cls in (email.MailboxInfo, email.IMailAddress):
            with self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")
        a = email.MailAddress("a@b")
        ia = email.IMailAddress._cast_to(a).value
        self.assertIs(type(ia), email.IMailAddress)
        self.ref.reset()
        for obj, name in ((a, "tarvex.email.MailAddress"), (ia, "tarvex.email.IMailAddress"), (5, "int")):
            with self.assertRaises(TypeError) as cm:
                email.IMailAddress._reinterpret_obj(obj)
            self.assertEqual(str(cm.exception), "cannot convert from  '%s' to 'tarvex.email.IMailAddress'" % name)
        ia.display_name = None
        self.assertCalls("set_DisplayName %s null" % oid(a))


# ---- Attachments, views and linked resources ----------------------------------------------


class AttachmentTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        touch("f", "file.txt")  # an attachment made from a file reads it

    def test_save_tries_the_stream_first(self):
        at = email.Attachment("file.txt")
        self.ref.reset()
        self.assertIsNone(at.save("out.txt"))
        at.save(io.BytesIO())
        try:
            email.AttachmentBase.save(at, None)
        except RuntimeError:
            pass  # the managed side may refuse a null stream; the call is what counts here
        self.assertCalls('call_001_Save %s "out.txt"' % oid(at), "call_000_Save %s stream{2}" % oid(at),
                         "call_000_Save %s stream{0}" % oid(at))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            at.save(5)
        self.assertEqual(self.assertErrorList(cm, 2),
                         ["can't build Stream from 'int'", "can't build String from 'int'"])

    def test_interface_save_tries_the_file_name_first(self):
        at = email.Attachment("file.txt")
        ia = email.IAttachment._cast_to(at).value
        self.assertIs(type(ia), email.IAttachment)
        self.ref.reset()
        with self.assertRaises(RuntimeError) as cm:  # a null file name is the managed side's refusal
            ia.save(None)
        self.assertEqual(str(cm.exception), NULL_PATH)
        ia.save(io.BytesIO())
        ia.name = "n"
        self.assertCalls("call_000_Save %s null" % oid(at), "call_001_Save %s stream{2}" % oid(at),
                         'set_Name %s "n"' % oid(at))

    def test_content_stream_assignment(self):
        at = email.Attachment(io.BytesIO(b"abc"), "a.bin")
        self.ref.reset()
        at.content_stream = None
        at.content_stream = io.BytesIO()
        self.assertCalls("set_ContentStream %s stream{0}" % oid(at), "set_ContentStream %s stream{2}" % oid(at))
        with self.assertRaises(TypeError) as cm:
            at.content_stream = "a.bin"
        self.assertEqual(str(cm.exception), "can't build Stream from 'str'")

    def test_constructor_overloads(self):
        stream = io.BytesIO()
        cases = ((("f",), 'ctor_000_Attachment "f"'), (("f", "text/plain"), 'ctor_001_Attachment "f" "text/plain"'),
                 ((stream, "n"), 'ctor_003_Attachment stream{2} "n"'),
                 ((stream, "n", "text/plain"), 'ctor_004_Attachment stream{2} "n" "text/plain"'))
        for args, line in cases:
            with self.subTest(args=args):
                self.ref.reset()
                email.Attachment(*args)
                self.assertCalls(line)
        with self.assertRaises(TypeError) as cm:
            email.Attachment(5)
        self.assertErrorList(cm, 6)

    def test_reference_attachment(self):
        self.ref.reset()
        email.ReferenceAttachment()
        email.ReferenceAttachment("http://x/")
        email.ReferenceAttachment(uri="http://y/")
        self.assertCalls("ctor_000_ReferenceAttachment", 'ctor_001_ReferenceAttachment "http://x/"',
                         'ctor_001_ReferenceAttachment "http://y/"')
        with self.assertRaises(TypeError) as cm:
            email.ReferenceAttachment(1)
        errors = self.assertErrorList(cm, 3)
        self.assertEqual(errors[1:], ["can't build String from 'int'"] * 2)

    def test_reference_attachment_enumerations_and_bases(self):
        ra = email.ReferenceAttachment()
        self.assertIs(type(ra.permission_type), email.AttachmentPermissionType)
        self.assertIs(type(ra.provider_type), email.AttachmentProviderType)
        self.ref.reset()
        ra.permission_type = email.AttachmentPermissionType.ORGANIZATION_CAN_EDIT
        ra.provider_type = email.AttachmentProviderType.ONE_DRIVE_CONSUMER
        self.assertCalls("set_PermissionType %s 6" % oid(ra), "set_ProviderType %s 1" % oid(ra))
        self.ref.reset()
        cases = (("permission_type", 1, "can't build AttachmentPermissionType value from 'int'"),
                 ("permission_type", None, "can't build AttachmentPermissionType value from 'NoneType'"),
                 ("provider_type", email.AttachmentPermissionType.NONE,
                  "can't build AttachmentProviderType value from 'AttachmentPermissionType'"),
                 ("transfer_encoding", None, "can't build TransferEncoding value from 'NoneType'"),
                 ("transfer_encoding", 0, "can't build TransferEncoding value from 'int'"))
        for name, value, message in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError) as cm:
                    setattr(ra, name, value)
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        for cls in (email.Attachment, email.AttachmentBase):
            self.assertIsInstance(ra, cls)
        # inherited members run with the derived object's handle
        ra.name = "r"
        ra.content_id = "cid"
        self.assertCalls('set_Name %s "r"' % oid(ra), 'set_ContentId %s "cid"' % oid(ra))

    def test_no_constructor(self):
        for cls in (email.AttachmentBase, email.IAttachment, email.AttachmentCollection,
                    email.AlternateViewCollection, email.LinkedResourceCollection):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")
        self.assertNoCalls()

    def test_with_block_then_normal_release(self):
        at = email.Attachment("f")
        self.ref.reset()
        with at as entered:
            self.assertIs(entered, at)
            self.assertEqual(self.ref.counter("Dispose"), 0)
        self.assertEqual(self.ref.counter("Dispose"), 1)
        at.name = "still there"
        token = oid(at)
        self.assertEqual(self.ref.calls()[-1], 'set_Name %s "still there"' % token)
        self.assertNotIn("FreeInstance " + token, self.ref.call_log())
        del at, entered
        gc.collect()
        self.assertEqual(self.ref.call_log().count("FreeInstance " + token), 1)


class ViewAndResourceTest(Oracle):
    def setUp(self):
        Oracle.setUp(self)
        touch("x")  # an attachment made from a file reads it

    def test_alternate_view_constructors(self):
        touch("f.html")  # a view made from a file reads it
        stream = io.BytesIO()
        email.AlternateView(stream)
        email.AlternateView("f.html", "text/html")
        email.AlternateView(content_stream=stream, media_type="text/html")
        self.assertCalls("ctor_003_AlternateView stream{2}", 'ctor_001_AlternateView "f.html" "text/html"',
                         'ctor_004_AlternateView stream{2} "text/html"')

    def test_create_alternate_view_from_string(self):
        ct = email.Attachment("x").content_type
        self.ref.reset()
        create = email.AlternateView.create_alternate_view_from_string
        self.assertIs(type(create("c")), email.AlternateView)
        create("c", "utf-8", "text/plain")
        create("c", ct)
        self.assertCalls('call_000_CreateAlternateViewFromString "c"',
                         'call_001_CreateAlternateViewFromString "c" "utf-8" "text/plain"',
                         'call_002_CreateAlternateViewFromString "c" %s' % oid(ct))

    def test_the_fourth_overloads_keyword_is_transferencoding(self):
        ct = email.Attachment("x").content_type
        self.ref.reset()
        create = email.AlternateView.create_alternate_view_from_string
        with self.assertRaises(TypeError) as cm:
            create(content="c", content_type=ct, transferencoding=None)
        errors = self.assertErrorList(cm, 4)
        # the spelled keyword reaches the last overload's converter
        self.assertEqual(errors[3], "can't build TransferEncoding value from 'NoneType'")
        with self.assertRaises(TypeError) as cm:
            create(content="c", content_type=ct, transfer_encoding=None)
        errors = self.assertErrorList(cm, 4)
        self.assertNotIn("TransferEncoding value", errors[3])
        self.assertNoCalls()

    def test_linked_resource_from_string_by_argument_count(self):
        ct = email.Attachment("x").content_type
        self.ref.reset()
        create = email.LinkedResource.create_linked_resource_from_string
        self.neutral("call_002_CreateLinkedResourceFromString")  # not modelled: the binding's road alone
        self.assertIs(type(create("c", ct)), email.LinkedResource)
        self.neutral("call_002_CreateLinkedResourceFromString")
        create("c", None)
        self.assertCalls('call_002_CreateLinkedResourceFromString "c" %s' % oid(ct),
                         'call_002_CreateLinkedResourceFromString "c" null')

    def test_remove_at(self):
        lrc = email.AlternateView("f").linked_resources
        self.assertIs(type(lrc), email.LinkedResourceCollection)
        self.ref.reset()
        self.neutral("call_000_RemoveAt")  # not modelled: the binding's road alone
        lrc.remove_at(0, True)
        self.neutral("call_000_RemoveAt")
        lrc.remove_at(index=-1, remove_html_link=False)
        self.assertCalls("call_000_RemoveAt %s 0 true" % oid(lrc), "call_000_RemoveAt %s -1 false" % oid(lrc))
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            lrc.remove_at(True, True)
        self.assertEqual(str(cm.exception), "integer argument expected, got 'bool'")
        for index in (2 ** 31, -2 ** 31 - 1):
            with self.assertRaises(OverflowError):
                lrc.remove_at(index, True)
        with self.assertRaises(TypeError) as cm:
            lrc.remove_at(0, 1)
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        self.assertNoCalls()

    def test_removed_event_arguments(self):
        av = email.AlternateView("f")
        self.ref.reset()
        email.AlternateViewRemovedEventArgs(None)
        email.AlternateViewRemovedEventArgs(av=av)
        self.assertCalls("ctor_000_AlternateViewRemovedEventArgs null",
                         "ctor_000_AlternateViewRemovedEventArgs %s" % oid(av))
        with self.assertRaises(TypeError) as cm:
            email.AlternateViewRemovedEventArgs(1)
        self.assertEqual(cm.exception.args, ("can't build AlternateView value from 'int'",))
        e = email.AlternateViewRemovedEventArgs(None)
        self.ref.reset()
        self.neutral("get_AlternateView")  # written by no model: refused unless scripted
        self.assertIs(type(e.alternate_view), email.AlternateView)
        self.assertEntries("get_AlternateView")

    def test_linked_resource_removed_event_arguments(self):
        cases = ((["a", "b"], "generic{2}"), (("a", "b"), "generic{3}"), ("ab", "generic{3}"),
                 (None, "generic{0}"))
        ctor = "ctor_000_LinkedResourceRemovedEventArgs"
        for value, token in cases:
            with self.subTest(value=value):
                self.ref.reset()
                self.neutral(ctor)  # the list is not kept: the binding's conversion alone
                email.LinkedResourceRemovedEventArgs(value)
                self.assertCalls(ctor + " " + token)
        self.ref.reset()
        self.neutral(ctor)
        email.LinkedResourceRemovedEventArgs(list=["a"])
        self.assertCalls("ctor_000_LinkedResourceRemovedEventArgs generic{2}")
        self.ref.reset()
        for value in ({"a"}, 5, iter(["a"]), {"a": 1}, b"ab"[0]):
            with self.assertRaises(TypeError) as cm:
                email.LinkedResourceRemovedEventArgs(value)
            self.assertParserError(cm)
        self.assertNoCalls()

    def test_linked_resource_removed_event_arguments_wrapped_lists(self):
        own = email.LinkedResourceRemovedEventArgs(None).list_content_id
        self.assertEqual(type(own).__name__, "_ListWrapper_CBE911FC")
        # The list type's own objects pass without a managed question (the lists are not
        # kept: the binding's conversion alone).
        self.ref.reset()
        self.neutral("ctor_000_LinkedResourceRemovedEventArgs")
        email.LinkedResourceRemovedEventArgs(own)
        self.assertCalls("ctor_000_LinkedResourceRemovedEventArgs generic{0:%s}" % oid(own))
        # Other wrapped objects are judged by the managed side, even sequences.
        strings = self.retyped("System.Collections.Generic.List`1[CBE911FC]")
        self.ref.reset()
        self.neutral("ctor_000_LinkedResourceRemovedEventArgs")
        email.LinkedResourceRemovedEventArgs(strings)
        self.assertCalls("btp_IsAssignable %s" % oid(strings),
                         "ctor_000_LinkedResourceRemovedEventArgs generic{0:%s}" % oid(strings))
        for value in (email.MailMessage(), email.MailAddressCollection()):
            with self.subTest(value=type(value).__name__):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    email.LinkedResourceRemovedEventArgs(value)
                self.assertEqual(str(cm.exception), "can't build List value from '%s'" % type_name(value))
                self.assertCalls("btp_IsAssignable %s" % oid(value))
        # A no with a managed error pending is the converter's TypeError; a yes
        # with one pending keeps the managed error.
        self.ref.raise_next("btp_IsAssignable", "System.InvalidOperationException", "no answer")
        with self.assertRaises(TypeError) as cm:
            email.LinkedResourceRemovedEventArgs(strings)
        self.assertEqual(str(cm.exception), "can't build List value from '%s'" % type_name(strings))
        self.ref.raise_next("btp_IsAssignable", "System.InvalidOperationException", "half an answer")
        self.ref.script("btp_IsAssignable", "raised", 1)
        with self.assertRaises(RuntimeError) as cm:
            email.LinkedResourceRemovedEventArgs(strings)
        self.assertEqual(str(cm.exception), "Proxy error(System.InvalidOperationException): half an answer")


if __name__ == "__main__":
    unittest.main()
