"""The balance test's representative calls of the root classes and the collection protocol (test_leaks)."""
import datetime
import gc
import io
import sys
import unittest
import uuid

import _tarvex_probe as probe
import support
import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.clients.activity as act
import tarvex.email.clients.google as google
import tarvex.email.clients.graph as graph
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.bounce as bounce
import tarvex.email.exceptions as exceptions
import tarvex.email.common.delegate as delegate
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
from tarvex.email.tools import logging, search, verifications
from oracle import handle_of
from support import reference, touch
from tarvex.email._glimmex import _generic
from test_generic_callbacks import (ENTRIES, LIST_SLOT, SEQ_SLOT, SEQUENCES, STEP, RaisingEq, generic, new_handle,
                                    pending, twin, wrapper)


ROUNDS = 25


def touched(name):
    # An attachment or view made from a file reads it: the file must be there.
    touch(name)
    return name


def unique(text):
    # A str of its own (not a shared constant), so that its count is ours alone.
    return "".join([text, "-", str(id(text))])


class Args(object):
    """The arguments of one test: fresh objects whose reference counts are checked."""

    def __init__(self):
        self.text = unique("subject \u4e2d")
        self.astral = unique("\U0001F600 astral \U00010348")
        self.surrogate = unique("lone \udc80")
        self.file_name = unique("message.eml")
        with open(self.file_name, "wb") as f:  # loads read it whichever test saved it first, or none
            f.write(b"TarvexRefObject 2\nobject 0 Tarvex.Email.MailMessage\nend\n")
        self.when = datetime.datetime(2024, 2, 29, 23, 59, 58, 999999)
        self.day = datetime.date(2023, 7, 1)
        self.offset = datetime.timedelta(hours=-5, minutes=30, microseconds=7)
        self.big = 2 ** 40 + 12345  # a heap int
        self.timeout = 70000
        self.cert = bytes(bytearray(range(48)))
        self.cert_array = bytearray(b"certificate bytes")
        self.cert_view = memoryview(bytearray(b"0123456789abcdef"))
        self.strided = memoryview(bytearray(b"0123456789abcdef"))[::3]
        # saved state of an empty message, so that loads read it (other data is refused)
        self.stream = io.BytesIO(b"TarvexRefObject 2\nobject 0 Tarvex.Email.MailMessage\nend\n")
        self.out_stream = io.BytesIO()
        self.cert_list = [b"one", bytearray(b"two")]
        self.name_list = [unique("cid-1"), unique("cid-2")]
        self.name_tuple = (unique("cid-3"),)
        self.param_list = [unique("p"), 1, None]
        # an address text (one mailbox; any other text is refused where one address is asked for)
        self.sender = unique("f\u4e2d@x")
        self.message = email.MailMessage(self.sender, self.text)
        # an offset of no whole minutes, which no Date line says: set on a message never saved
        self.offset_message = email.MailMessage(self.sender, self.text)
        self.address = email.MailAddress(unique("a@x"))
        self.other_address = email.MailAddress(unique("b@x"), unique("B"))
        self.attachment = email.Attachment(touched(unique("file.bin")))
        self.view = email.AlternateView(touched(unique("view.html")))
        self.imessage = email.IMessage._cast_to(self.message).value
        self.collection = email.MailAddressCollection()
        self.msg_options = email.MsgLoadOptions()
        self.timed_options = email.MsgLoadOptions()
        self.timed_options.timeout = 5
        self.ref_attachment = email.ReferenceAttachment()
        self.rendering = email.ResourceHtmlRenderingEventArgs()
        self.progress = email.ProgressEventHandlerInfo()
        self.manager = email.SecureEmailManager()
        self.signature_options = email.SignatureOptions()
        self.linked = self.view.linked_resources
        self.save_type = email.MailMessageSaveType.eml_format
        self.props = mapi.MapiPropertyCollection()
        self.prop = mapi.MapiProperty(0x00010002, b"\x01\x00")  # a short: what get_short reads
        self.props.add(self.prop)  # an item to assign over
        self.container = mapi.MapiAttachmentPropertyStream()
        self.priority = email.MailPriority.LOW | email.MailPriority.HIGH
        self.task = mapi.MapiTask()
        self.task_users = mapi.MapiTaskUsers()
        self.mapi_task = self.task
        self.member = mapi.MapiDistributionListMember(self.text, None)
        self.task_list = [self.task, None]

    def checked(self):
        """The objects whose reference counts must balance (no singletons,
        constants or small ints, whose counts move with everything else)."""
        return [(name, value) for name, value in sorted(vars(self).items())]


def set_attr(obj, name, value):
    def op():
        setattr(obj, name, value)
    return op


def get_attr(obj, name):
    return lambda: getattr(obj, name)


def arguments(a):
    """(label, call, expected exception or None): calls passing every argument kind."""
    m = a.message
    return [
        # String, None and non-BMP text, lone surrogates, keywords
        ("ctor String", lambda: email.MailMessage(a.sender, a.astral), None),
        ("ctor String None", lambda: email.MailMessage(None, None), None),
        ("ctor String keywords", lambda: email.MailMessage(to=a.surrogate, from_address=a.sender), None),
        ("ctor four String", lambda: email.MailMessage(a.sender, a.astral, a.surrogate, a.text), None),
        ("ctor MailAddress", lambda: email.MailMessage(a.address, a.other_address), None),
        ("String setter", set_attr(m, "subject", a.astral), None),
        ("String setter None", set_attr(m, "subject", None), None),
        ("String setter surrogate", set_attr(m, "body", a.surrogate), None),
        ("String method", lambda: m.create_read_receipt(a.text, a.astral), None),
        ("MailAddress ctor overloads", lambda: email.MailAddress(a.sender, a.astral, True), None),
        # Boolean
        ("String, Boolean", lambda: m.set_html_body(a.text, False), None),
        ("String, Boolean refused", lambda: m.set_html_body(a.text, True), RuntimeError),
        ("Boolean setter", set_attr(m, "is_body_html", False), None),
        ("Boolean argument", lambda: m.get_html_body_text(True), None),
        # Int32
        ("Int32 setter", set_attr(a.msg_options, "timeout", a.timeout), None),
        ("Int32, Boolean", lambda: a.linked.remove_at(a.timeout, False), None),
        ("Int32 setter inherited", set_attr(email.HtmlSaveOptions(), "timeout", -a.timeout), None),
        # DateTime and TimeSpan
        ("DateTime setter", set_attr(m, "date", a.when), None),
        ("DateTime setter date", set_attr(m, "date", a.day), None),
        ("TimeSpan setter", set_attr(a.offset_message, "time_zone_offset", a.offset), None),
        # enumeration members
        ("IntFlag setter", set_attr(m, "priority", a.priority), None),
        ("IntEnum setter", set_attr(a.ref_attachment, "permission_type",
                                    email.AttachmentPermissionType.ANYONE_CAN_EDIT), None),
        ("IntEnum setter ProgressEventType", set_attr(a.progress, "event_type",
                                                      email.ProgressEventType.SAVED_TO_STREAM), None),
        ("enum member of a class kind", lambda: email.EmlSaveOptions(a.save_type), None),
        ("class-kind static argument", lambda: email.SaveOptions.create_save_options(a.save_type), None),
        # class handles and interfaces
        ("class setter", set_attr(m, "from_address", a.address), None),
        ("class setter None", set_attr(m, "from_address", None), None),
        ("class argument", lambda: m.add_attachment(a.attachment), None),
        ("class argument AlternateView", lambda: m.add_alternate_view(a.view), None),
        ("class ctor argument", lambda: email.AlternateViewRemovedEventArgs(a.view), None),
        ("collection setter", set_attr(m, "to", a.collection), None),
        ("interface setter", set_attr(a.imessage, "from_address", a.address), None),
        ("interface setter None", set_attr(a.imessage, "from_address", None), None),
        ("interface setter assignable", set_attr(a.imessage, "from_address", a.other_address), None),
        ("interface method", lambda: a.imessage.save(a.file_name), None),
        # Bytes
        ("Bytes keyword", lambda: m.decrypt(certificate=a.cert), None),
        ("Bytes bytearray, Boolean", lambda: m.attach_signature(a.cert_array, True), None),
        ("Bytes memoryview", lambda: m.attach_signature(a.cert_view), None),
        ("Bytes strided memoryview", lambda: m.encrypt(a.strided), None),
        ("Bytes None", lambda: m.decrypt(None), None),
        ("class, Bytes, class", lambda: a.manager.attach_signature(m, a.cert, a.signature_options), None),
        ("class, Bytes", lambda: a.manager.check_signature(m, a.cert_array), RuntimeError),  # not modelled
        # Stream
        ("Stream save", lambda: m.save(a.out_stream), None),
        ("Stream, class save", lambda: m.save(a.out_stream, email.SaveOptions.default_msg), None),
        ("Stream static load", lambda: email.MailMessage.load(a.stream), None),
        ("Stream, class static load", lambda: email.MailMessage.load(a.stream, email.MsgLoadOptions()), None),
        ("Stream, class static load of an option set", lambda: email.MailMessage.load(a.stream, a.timed_options),
         RuntimeError),
        ("Stream static load refused", lambda: email.MailMessage.load(io.BytesIO(b"no header\r\n\r\nbody")),
         RuntimeError),
        ("Stream import", lambda: m.import_from_stream(a.stream), None),
        ("Stream, String ctor", lambda: email.Attachment(a.stream, a.text), None),
        ("Stream ctor AlternateView", lambda: email.AlternateView(a.stream), None),
        ("Stream setter", set_attr(a.rendering, "resource_stream", a.stream), None),
        ("Stream setter None", set_attr(a.rendering, "resource_stream", None), None),
        ("Stream static validate", lambda: email.MailMessage.validate_message(a.stream), None),
        # lists for generic parameters
        ("Array<bytes> list", lambda: m.encrypt(a.cert_list), None),
        ("List<str> list", lambda: email.LinkedResourceRemovedEventArgs(a.name_list), None),
        ("List<str> tuple", lambda: email.LinkedResourceRemovedEventArgs(a.name_tuple), None),
        ("List<str> None", lambda: email.LinkedResourceRemovedEventArgs(None), None),
        ("Enumerable<MailAddress> list", lambda: a.collection.add_range([a.address, a.other_address]), None),
        ("Enumerable<MailAddress> collection", lambda: a.collection.add_range(a.collection), None),
        ("Array<object> list", lambda: email.TarvexException(a.text, a.param_list), None),
        ("String static setter", lambda: email.GlobalFormattingOptions.set_header_format(a.astral), None),
        # out lists, the default held for the call; an overload bound in another class's table
        ("out list String default", lambda: a.container.try_get_property_string(1, [a.text]), None),
        ("out list String default, code page", lambda: a.container.try_get_property_string(1, [a.astral], 5), None),
        ("out list class default", lambda: a.props.try_get_value(1, [a.prop, a.text]), None),
        ("out list DateTime default", lambda: a.container.try_get_property_date_time(1, [a.when]), None),
        ("out list Int64, empty", lambda: a.container.try_get_property_long(a.big, []), None),
        ("via overload", lambda: a.props.get_tag_from_named_property(a.text), None),
        ("interface through the interface set", lambda: mapi.MapiNamedProperty(a.props, None, a.text), None),
        ("IList<object> sized sequence", lambda: mapi.MapiProperty(1, a.text), None),
        ("IList<object> list", lambda: mapi.MapiProperty(1, a.param_list), None),
        ("item assignment", lambda: a.props.__setitem__(0, a.prop), None),
        ("class setter converted in place", set_attr(a.task, "users", a.task_users), None),
        ("class setter converted in place, refused", set_attr(a.task, "users", a.member), TypeError),
        ("Bytes setter", set_attr(a.member, "entry_id", a.cert_array), None),
        ("Enumerable<MapiTask> ctor list", lambda: mapi.MapiTaskCollection(a.task_list), None),
        ("saved state static loader", lambda: mapi.MapiTask.from_v_todo(a.stream), None),
    ]


def results(a):
    m = a.message
    return [
        ("str", get_attr(m, "subject"), None),
        ("str method", lambda: m.get_alternate_view_content(a.text), None),
        ("bool", get_attr(m, "is_signed"), None),
        ("bool static", generated_body("call_000_CheckSignature", lambda: email.MailMessage.check_signature(a.file_name)),
         None),
        ("int", get_attr(a.msg_options, "timeout"), None),
        ("datetime", get_attr(m, "date"), None),
        ("timedelta", get_attr(m, "time_zone_offset"), None),
        ("class", get_attr(m, "from_address"), None),
        ("class created on first use", get_attr(m, "attachments"), None),
        ("class from a method", lambda: m.clone(), None),
        ("class result of a subclass", lambda: email.MailMessage.load(a.file_name), None),
        ("interface", get_attr(a.imessage, "from_address"), None),
        ("interface cast", lambda: email.IMessage._cast_to(m), None),
        ("other namespace", get_attr(m, "headers"), None),
        ("enum", get_attr(m, "priority"), None),
        ("enum IntEnum", get_attr(a.progress, "event_type"), None),
        ("static str", get_attr(email.MhtTemplateName, "TO"), None),
        ("static nested str", get_attr(email.MhtTemplateName.Contact, "EMAIL"), None),
        ("static int", get_attr(email.BuildVersionInfo, "PRODUCT_MAJOR"), None),
        ("static datetime", get_attr(email.BuildVersionInfo, "RELEASE_DATE"), None),
        ("static class", get_attr(email.SaveOptions, "default_html"), None),
        ("static class of a namespace item", get_attr(mapi.MapiDistributionListSaveOptions, "default"), None),
        ("IntFlag enum result", get_attr(a.task, "status"), None),
        ("static own class", get_attr(email.HeaderType, "to"), None),
        ("reflection type", lambda: email.MailMessage._type_of(), None),
        ("reflection get_type", lambda: m.get_type(), None),
        ("enum reflection", lambda: email.MailPriority.HIGH._as_uni_enum(), None),
        ("cast_from", lambda: email.HeaderType.to._cast_from(email.MailMessage._type_of()), None),
        ("is_assignable", lambda: email.MailMessage._is_assignable(a.imessage), None),
        ("repr, hash, ==", lambda: (repr(m), hash(m), m == a.imessage, m != a.address), None),
        ("with", lambda: m.__exit__(None, None, None), None),
        ("item", lambda: a.address[a.timeout], IndexError),
        ("nullable None", lambda: a.container.get_property_int32(1), None),
        ("nullable datetime None", lambda: a.container.get_property_date_time(a.big), None),
        ("Int16", lambda: a.prop.get_short(), None),
        ("collection of a class, as an interface result", get_attr(a.props, "values"), None),
        ("property item out of range", lambda: a.props[a.timeout], IndexError),
    ]


def refusals(a):
    m = a.message
    return [
        ("ctor, every overload fails", lambda: email.MailMessage(a.big), TypeError),
        ("ctor, unknown keyword", lambda: email.MailMessage(to=a.text, cc=a.text), TypeError),
        ("ctor, too many", lambda: email.MailMessage(a.text, a.text, a.text, a.text, a.text), TypeError),
        ("static, every overload fails", lambda: email.MailMessage.load(a.cert_list), TypeError),
        ("static with Bytes held, every overload fails",
         lambda: a.manager.attach_signature(m, a.text), TypeError),
        ("Bytes after a buffer, every overload fails", lambda: m.attach_signature(a.cert_view, a.text), TypeError),
        ("Stream, every overload fails", lambda: m.save(a.big), TypeError),
        ("one overload", lambda: m.set_html_body(a.text, a.big), TypeError),
        ("noargs with arguments", lambda: m.clone(a.text), TypeError),
        ("String setter", set_attr(m, "subject", a.big), TypeError),
        ("Boolean setter", set_attr(m, "is_body_html", a.big), TypeError),
        ("Int32 setter overflow", set_attr(a.msg_options, "timeout", a.big), OverflowError),
        ("Int32 setter float", set_attr(a.msg_options, "timeout", 30.5), TypeError),
        ("Int32 argument bool", lambda: a.linked.remove_at(True, True), TypeError),
        ("DateTime setter", set_attr(m, "date", a.text), TypeError),
        ("TimeSpan setter", set_attr(m, "time_zone_offset", a.when), TypeError),
        ("enum setter int", set_attr(m, "priority", a.timeout), TypeError),
        ("enum setter other enum", set_attr(m, "priority", email.MailSensitivity.PRIVATE), TypeError),
        ("class setter", set_attr(m, "to", a.text), TypeError),
        ("class setter wrong class", set_attr(m, "from_address", a.attachment), TypeError),
        ("interface setter", set_attr(a.imessage, "from_address", a.text), TypeError),
        ("generic", lambda: email.LinkedResourceRemovedEventArgs({a.text}), TypeError),
        ("Bytes", lambda: m.decrypt(a.text), TypeError),
        ("delete", lambda: delattr(m, "subject"), TypeError),
        ("read-only", set_attr(m, "is_signed", True), AttributeError),
        ("no constructor", lambda: email.SmimeResult(), TypeError),
        ("reinterpret", lambda: email.IMessage._reinterpret_obj(m), TypeError),
        ("static setter", lambda: email.GlobalFormattingOptions.set_header_format(a.big), TypeError),
        ("static setter count", lambda: email.GlobalFormattingOptions.set_header_format(a.text, a.text),
         TypeError),
        ("instance form with arguments", lambda: m.check_signature(a.file_name), TypeError),
        ("item overflow", lambda: a.address[a.big], OverflowError),
        ("out list, not a list", lambda: a.container.try_get_property_long(1, (a.big,)), TypeError),
        ("out list, default refused", lambda: a.props.try_get_value(1, [a.text]), TypeError),
        ("out list, String default refused while held",
         lambda: a.container.try_get_property_string(1, [a.big]), TypeError),
        ("item deletion", lambda: a.props.__delitem__(0), ValueError),
        ("item assignment refused", lambda: a.props.__setitem__(0, a.text), TypeError),
        ("no length", lambda: len(a.props), TypeError),
    ]


def managed_raise(ref, entry, call):
    def op():
        ref.raise_next(entry, "InvalidOperationException", "scripted failure")
        return call()
    return op


def managed_exceptions(a, ref):
    m = a.message
    cases = [
        ("ctor", "ctor_000_MailMessage", lambda: email.MailMessage(a.sender, a.astral)),
        ("ctor after a failed overload", "ctor_003_MailMessage",
         lambda: email.MailMessage(a.address, a.other_address)),
        ("getter str", "get_Subject", get_attr(m, "subject")),
        ("getter class", "get_From", get_attr(m, "from_address")),
        ("getter datetime", "get_Date", get_attr(m, "date")),
        ("getter enum", "get_Priority", get_attr(m, "priority")),
        ("setter String", "set_Subject", set_attr(m, "subject", a.text)),
        ("setter class", "set_From", set_attr(m, "from_address", a.address)),
        ("setter Stream", "set_ResourceStream", set_attr(a.rendering, "resource_stream", a.stream)),
        ("method with Bytes", "call_001_Decrypt", lambda: m.decrypt(a.cert)),
        ("method with a list", "call_001_Encrypt", lambda: m.encrypt(a.cert_list)),
        ("method with a Stream", "call_003_Save", lambda: m.save(a.out_stream)),
        ("static method", "call_000_Load", lambda: email.MailMessage.load(a.file_name)),
        ("static attribute", "getsa_To", get_attr(email.MhtTemplateName, "TO")),
        ("static class attribute", "getsa_DefaultMsg", get_attr(email.SaveOptions, "default_msg")),
        ("static setter", "setsa_HeaderFormat", lambda: email.GlobalFormattingOptions.set_header_format(a.text)),
        # a yes beside the raise: the setter fails with the managed error
        ("assignability of an interface argument", "btp_IsAssignable",
         lambda: ref.script("btp_IsAssignable", "raised", 1) or set_attr(a.imessage, "from_address", a.attachment)()),
        ("cast", "btp_CastTo", lambda: email.IMessage._cast_to(m)),
        ("type", "btp_TypeOf", lambda: email.MailMessage._type_of()),
        ("repr", "ToStringOfObj", lambda: repr(m)),
        ("equality", "IsEqualsOfObj", lambda: m == a.address),
        ("dispose", "Dispose", lambda: m.__exit__(None, None, None)),
        ("try member with a class default", "call_000_TryGetValue", lambda: a.props.try_get_value(1, [a.prop])),
        ("try member with a String default", "call_003_TryGetPropertyString",
         lambda: a.container.try_get_property_string(1, [a.text])),
        ("nullable", "call_000_GetPropertyLong", lambda: a.container.get_property_long(a.big)),
        ("item assignment", "btp_SqSetItem", lambda: a.props.__setitem__(0, a.prop)),
    ]
    return [(label, managed_raise(ref, entry, call), RuntimeError) for label, entry, call in cases]


STRING_LIST = "System.Collections.Generic.List`1[CBE911FC]"
OBJECT_LIST = "System.Collections.Generic.List`1[F372CE9B]"
DATETIME_LIST = "System.Collections.Generic.List`1[9F8DCB2C]"


def retyped(managed_type, cls):
    """A managed list of the given type, wrapped as `cls`."""
    carrier = email.MailMessage()
    assert reference().lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()) == 1
    return cls._cast_to(carrier).value


def list_adapter():
    """The runtime adapter `_interop._IListWrapper` over a new managed list."""
    ref = reference()
    handle = ref.lib.tarvex_ref_new_object(b"System.Collections.ArrayList")
    result, _, error = probe.static_entry(ref.callback("SetPyStaticCallbacks"), 6, 8, handle)
    assert error is None, error
    return result


class CollectionArgs(Args):
    """Args, the collections of every kind and the elements that go into them.
    The Object lists hold Python objects of Args (the managed side keeps them
    and hands the same objects out), so their counts also check every read."""

    def __init__(self):
        Args.__init__(self)
        self.words = [unique("w1"), unique("w2")]
        self.word_tuple = (unique("w3"),)
        self.word = unique("word")
        self.missing = unique("missing")
        self.unknown = object()  # not an Object element: "unknown variant type"
        self.elements = [self.when, self.big, self.text, self.message]
        self.strings = retyped(STRING_LIST, _generic._IListWrapper_CBE911FC)
        self.strings.extend([unique("s%d" % i) for i in range(4)])
        self.more = retyped(STRING_LIST, _generic._IListWrapper_CBE911FC)
        self.more.extend([unique("m1"), unique("m2")])
        self.messages = email.MailMessageCollection()
        self.messages.extend([email.MailMessage(unique("f@x"), unique("t@x")) for _ in range(3)])
        self.objects = retyped(OBJECT_LIST, _generic._IListWrapper_F372CE9B)
        self.objects.extend([self.when, self.offset, self.cert, self.other_address])
        self.dates = retyped(DATETIME_LIST, _generic._IListWrapper_9F8DCB2C)
        self.dates.extend([datetime.datetime(2020, 1, d) for d in range(1, 5)])
        self.addressed = email.IMessage._cast_to(email.MailMessage()).value.to
        self.addressed.extend([email.MailAddress(unique("x@x")), email.MailAddress(unique("y@x"))])
        self.headers = mime.HeaderCollection()
        self.headers.extend([unique("To"), unique("From")])
        self.keys = self.headers.keys
        self.keys.extend([unique("K1"), unique("K2")])
        self.adapter = list_adapter()
        self.adapter.extend([self.astral, self.day, None])


def restoring(x, op):
    """op, then x cut back to its length before (also when op raises)."""
    def run():
        n = len(x)
        try:
            return op()
        finally:
            del x[n:]
    return run


def scripted(ref, entry, value, call):
    """The call with the managed side declining through an "int" result of the entry."""
    def op():
        ref.script(entry, "int", value)
        return call()
    return op


def generated_body(entry, call):
    """The call running the entry's generated body (a "neutral" result script)."""
    def op():
        reference().script(entry, "neutral")
        return call()
    return op


def then(op, cleanup):
    def run():
        try:
            return op()
        finally:
            cleanup()
    return run


def raising_after_one(value):
    yield value
    raise KeyError("generator")


def collection_calls(a, ref):
    """(label, call, expected exception or None): the list and collection protocol."""
    x, h, o, d, m, c = a.strings, a.headers, a.objects, a.dates, a.messages, a.addressed

    def set_item(target, key, value):
        def op():
            target[key] = value
        return op

    def delete(target, key):
        def op():
            del target[key]
        return op

    def abandon(target):
        def op():
            it = iter(target)
            next(it)
        return op

    def iadd(target, other):
        def op():
            y = target
            y += other
        return op

    def imul(target, n):
        def op():
            y = target
            y *= n
        return op

    return [
        # element reads and slices of string, handle, Object and DateTime lists
        ("String item", lambda: (x[0], x[-1]), None),
        ("String slices", lambda: (x[::-1], x[1:3], x[5:1]), None),
        ("handle item and slice", lambda: (m[0], m[::2]), None),
        ("Object item and slice", lambda: (o[3], o[:]), None),
        ("DateTime item and slice", lambda: (d[1], d[::-2]), None),
        ("runtime adapter slice", lambda: a.adapter[:], None),
        ("HeaderCollection item and slice", lambda: (h[0], h[::-1]), None),
        ("keys item and slice", lambda: (a.keys[-1], a.keys[1:]), None),
        # assignments (the same argument each round: the element it replaces is given back)
        ("String item assignment", set_item(x, 1, a.word), None),
        ("handle item assignment", set_item(m, 0, a.message), None),
        ("Object item assignment of a Python object", set_item(o, 0, a.when), None),
        ("Object item assignment of a wrapper", set_item(o, 1, a.address), None),
        ("DateTime item assignment", set_item(d, 0, a.when), None),
        ("DateTime item assignment of a date", set_item(d, 1, a.day), None),
        ("String slice assignment", set_item(x, slice(1, 3), a.words), None),
        ("String extended slice assignment from a tuple", set_item(x, slice(None, None, -2), a.word_tuple * 2),
         None),
        ("Object slice assignment", set_item(o, slice(0, 4), a.elements), None),
        ("slice assignment from a managed list", set_item(x, slice(2), a.more), None),
        ("slice assignment the managed side declines", scripted(ref, "MpSetItems", 0, set_item(x, slice(2), a.more)),
         None),
        ("String slice assignment failing in the middle", set_item(x, slice(0, 3), [a.word, a.big, a.text]),
         TypeError),
        ("Object slice assignment failing in the middle", set_item(o, slice(0, 2), [a.when, a.unknown]), TypeError),
        ("DateTime slice assignment failing in the middle", set_item(d, slice(0, 2), [a.when, a.text]), TypeError),
        ("slice assignment of the wrong size", set_item(x, slice(0, 3), a.words), ValueError),
        # extend, +=, insert, append and pop, put back each time
        ("extend from a list", restoring(x, lambda: x.extend(a.words)), None),
        ("extend from a tuple", restoring(x, lambda: x.extend(a.word_tuple)), None),
        ("extend from a generator", restoring(x, lambda: x.extend(w for w in a.words)), None),
        ("extend from a managed list", restoring(x, lambda: x.extend(a.more)), None),
        ("extend the managed side declines", restoring(x, scripted(ref, "SqInplaceConcat", 0,
                                                                    lambda: x.extend(a.more))), None),
        ("Object extend with Python objects", restoring(o, lambda: o.extend(a.elements)), None),
        ("handle list extend", restoring(m, lambda: m.extend([a.message, None])), None),
        ("DateTime extend", restoring(d, lambda: d.extend((a.when, a.day))), None),
        ("extend failing in the middle", restoring(x, lambda: x.extend([a.word, a.big])), TypeError),
        ("extend from a generator that raises", restoring(x, lambda: x.extend(raising_after_one(a.word))),
         KeyError),
        ("+=", restoring(x, iadd(x, a.words)), None),
        ("*= 2", restoring(x, imul(x, 2)), None),
        ("insert and pop", lambda: (x.insert(0, a.word), x.pop(0)), None),
        ("Object append and pop of a Python object", lambda: (o.append(a.when), o.pop()), None),
        ("handle append and pop", lambda: (m.append(a.message), m.pop()), None),
        ("DateTime insert and pop", lambda: (d.insert(-1, a.when), d.pop(-2)), None),
        ("runtime adapter append and pop", lambda: (a.adapter.append(a.when), a.adapter.pop()), None),
        # new lists
        ("+ list", lambda: x + a.words, None),
        ("+ generator", lambda: x + (w for w in a.words), None),
        ("+ managed list", lambda: o + a.more, None),
        ("* 3 and 2 *", lambda: (x * 3, 2 * m, o * 2), None),
        ("copy", lambda: (x.copy(), m.copy(), o.copy(), d.copy()), None),
        ("membership, count, index", lambda: (a.word in x, x.count(a.word), o.count(a.when), x.index(x[0]),
                                              a.message in m), None),
        ("index of a missing element", lambda: x.index(a.missing), ValueError),
        ("reverse and sort", lambda: (x.reverse(), x.sort(reverse=True), d.sort()), None),
        # iteration
        ("iteration to the end", lambda: (list(x), list(m), list(o), list(d), list(a.adapter)), None),
        ("abandoned iterator", abandon(o), None),
        ("abandoned handle iterator", abandon(m), None),
        # refusals
        ("String converter refusal", lambda: x.append(a.big), TypeError),
        ("handle converter refusal", set_item(m, 0, a.text), TypeError),
        ("DateTime converter refusal", lambda: d.append(a.text), TypeError),
        ("Object converter refusal", lambda: o.insert(0, a.unknown), TypeError),
        ("membership refusal", lambda: a.big in x, TypeError),
        ("item out of range", lambda: x[a.timeout], IndexError),
        ("assignment out of range", set_item(o, a.timeout, a.when), IndexError),
        ("deletion out of range", delete(m, a.timeout), IndexError),
        ("pop out of range", lambda: d.pop(a.timeout), IndexError),
        ("index beyond int32", lambda: x[a.big], OverflowError),
        ("remove of a missing element", lambda: x.remove(a.missing), ValueError),
        ("extend with a non-iterable", lambda: x.extend(a.big), ValueError),
        # counted collections, HeaderCollection and its keys
        ("counted extend and remove", lambda: (c.extend([a.address]), c.remove(a.address)), None),
        ("counted +, *, copy", lambda: (c + a.words, c * 2, c.copy(), a.address in c, c.count(a.address)), None),
        ("counted iteration", lambda: list(c), None),
        # a count shorter than the enumeration: refused, every element read so far given back
        ("counted + [] counted short", scripted(ref, "SqLength", 1, lambda: c + []), ValueError),
        ("counted copy counted short", scripted(ref, "SqLength", 1, c.copy), ValueError),
        ("counted * 1 counted short", scripted(ref, "SqLength", 1, lambda: c * 1), ValueError),
        ("counted * 3 counted short", scripted(ref, "SqLength", 1, lambda: c * 3), ValueError),
        ("counted refusal", lambda: c.append(a.text), TypeError),
        ("HeaderCollection extend and remove", lambda: (h.extend(a.words), h.remove(a.words[0]),
                                                        h.remove(a.words[1])), None),
        ("HeaderCollection +, *, copy, iteration", lambda: (h + a.word_tuple, h * 2, h.copy(), list(h)), None),
        ("HeaderCollection item out of range", lambda: h[a.timeout], IndexError),
        ("keys extend and delete", restoring(a.keys, lambda: a.keys.extend(a.words)), None),
        ("keys index, +, copy", lambda: (a.keys.index(a.keys[0]), a.keys + a.words, a.keys.copy()), None),
    ]


def collection_raises(a, ref):
    """Managed raises in the entries of the list and collection protocol."""
    x, h, o, m, c = a.strings, a.headers, a.objects, a.messages, a.addressed

    def set_item(target, key, value):
        def op():
            target[key] = value
        return op

    cases = [
        ("item", "SqGetItem", lambda: x[0]),
        ("handle item", "SqGetItem", lambda: m[1]),
        ("slice", "SqGetItemNoCheck", lambda: o[:]),
        ("length", "SqLength", lambda: len(x)),
        ("item assignment", "SqSetItem", set_item(o, 0, a.when)),
        ("slice assignment", "MpSetItems", set_item(x, slice(2), a.more)),
        ("slice assignment by element", "SqSetItemNoChek", set_item(o, slice(0, 2), [a.when, a.text])),
        ("slice deletion", "MpRemoveItems", lambda: x.__delitem__(slice(0, 0))),
        ("append", "Add", lambda: x.append(a.word)),
        ("extend", "Add", lambda: o.extend([a.when, a.text])),
        ("extend from a managed list", "SqInplaceConcat", lambda: x.extend(a.more)),
        ("insert", "Insert", lambda: o.insert(0, a.when)),
        ("pop", "Pop", lambda: o.pop()),
        ("deletion", "RemoveAt", lambda: m.__delitem__(0)),
        ("remove", "Remove", lambda: o.remove(a.when)),
        ("membership", "SqContains", lambda: a.when in o),
        ("count", "CountOf", lambda: x.count(a.word)),
        ("index", "IndexBy", lambda: x.index(a.word)),
        ("sort", "Sort", lambda: x.sort()),
        ("*=", "SqInplaceRepeat", lambda: x.__imul__(1)),
        ("iteration start", "GetEnumerator", lambda: list(o)),
        ("iteration step", "MoveNext", lambda: list(m)),
        ("counted copy start", "GetEnumerator", lambda: c.copy()),
        ("counted copy step", "MoveNext", lambda: c * 2),
        ("counted append", "Add", lambda: c.append(a.address)),
        ("HeaderCollection item", "btp_SqGetItem", lambda: h[0]),
        ("HeaderCollection extend", "Add", lambda: h.extend(a.words)),
        ("keys item", "SqGetItem", lambda: a.keys[0]),
    ]
    return [(label, managed_raise(ref, entry, call), RuntimeError) for label, entry, call in cases]
