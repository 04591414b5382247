"""The fuzz run's values, hostile objects, fixtures and member targets (test_fuzz)."""
import array
import ctypes
import datetime
import decimal
import enum
import faulthandler
import gc
import io
import operator
import os
import random
import re
import sys
import time
import unittest
import uuid

import _tarvex_probe as probe
import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.graph as graph
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.bounce as bounce
import tarvex.email.exceptions as exceptions
import tarvex.email.common.delegate as delegate
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.clients.activity as act
import tarvex.email.clients.google as google
from tarvex.email.tools import logging, search, verifications
import tarvex.pyquell as pyquell
from oracle import handle_of
from support import described_members, reference, touch
from tarvex.email._glimmex import _generic, _interop
from test_generic_callbacks import (CLASSES, ENTRIES, FULL_LIST, FULL_SEQ, LIST_SLOT, LISTS, SEQ_SLOT, SEQUENCES,
                                    STEP, TYPE_KEYS, calendar_day, python_class)


ALLOWED = (TypeError, OverflowError, ValueError, BufferError)
# The process-wide statics a target of the draw sets, as (target label, class, attribute): each
# is put back after every input of that target, so that no later input or test reads what a
# fuzz input left there (a lone surrogate, say).
STATICS = (
    ("GlobalFormattingOptions.set_header_format", email.GlobalFormattingOptions, "header_format"),
)


class Hostile(ValueError):
    """Raised by the hostile objects' special methods."""


class Color(enum.IntEnum):
    RED = 1
    HUGE = 2 ** 40


class Perm(enum.IntFlag):
    R = 4
    W = 2


class Plain(enum.Enum):
    A = 1


class MyInt(int):
    pass


class MyStr(str):
    pass


class Described(object):
    def __repr__(self):
        return "<%s>" % type(self).__name__


class BadIndex(Described):
    def __index__(self):
        raise Hostile("__index__")

    def __int__(self):
        raise Hostile("__int__")


class WrongIndex(Described):
    def __index__(self):
        return "not an int"


class BadLen(Described):
    def __len__(self):
        raise Hostile("__len__")

    def __getitem__(self, i):
        raise Hostile("__getitem__")


class HugeLen(Described):
    def __len__(self):
        return sys.maxsize

    def __getitem__(self, i):
        if i >= 3:
            raise Hostile("__getitem__ %d" % i)
        return "item"


class BadIter(Described):
    def __iter__(self):
        raise Hostile("__iter__")


class BadNext(Described):
    def __iter__(self):
        return self

    def __next__(self):
        raise Hostile("__next__")


class BadEq(Described):
    def __eq__(self, other):
        raise Hostile("__eq__")

    def __hash__(self):
        raise Hostile("__hash__")

    def __bool__(self):
        raise Hostile("__bool__")


class BadFloat(Described):
    def __float__(self):
        raise Hostile("__float__")


class BadBuffer(bytearray):
    def __len__(self):
        raise Hostile("__len__")


class FakeWrapper(Described):
    _tarvex_clr_host = None
    _tarvex_clr_castable_obj = None


class FakeInterfaceWrapper(Described):
    _tarvex_clr_host = None
    _additional_interfaces = {email.IMailAddress, email.IMessage}
    _implicit_interfaces = {email.IMailAddress, email.IMessage}


class BadTz(datetime.tzinfo):
    def utcoffset(self, dt):
        raise Hostile("utcoffset")

    def dst(self, dt):
        raise Hostile("dst")

    def __repr__(self):
        return "BadTz()"


class HugeTz(datetime.tzinfo):
    def utcoffset(self, dt):
        return datetime.timedelta(hours=23, minutes=59)

    def dst(self, dt):
        return None

    def __repr__(self):
        return "HugeTz()"


class BadStream(Described):
    def read(self, *args):
        raise Hostile("read")

    def write(self, data):
        raise Hostile("write")

    def seek(self, *args):
        raise Hostile("seek")

    def tell(self):
        raise Hostile("tell")


def raising_generator():
    yield "first"
    raise Hostile("generator")


def raising_bytes_generator():
    yield b"first"
    raise Hostile("generator")


def released_view():
    v = memoryview(b"released")
    v.release()
    return v


def closed_stream():
    s = io.BytesIO(b"closed")
    s.close()
    return s


def self_list():
    x = ["a"]
    x.append(x)
    return x


def int_values():
    out = []
    for label, limit in (("int32", 2 ** 31), ("int64", 2 ** 63)):
        out += [(label + " min", -limit), (label + " min-1", -limit - 1),
                (label + " max", limit - 1), (label + " max+1", limit)]
    for label, limit in (("uint16", 2 ** 16), ("uint32", 2 ** 32), ("uint64", 2 ** 64)):
        out += [(label + " max", limit - 1), (label + " max+1", limit)]
    out += [("0", 0), ("-1", -1), ("1", 1), ("2**100", 2 ** 100), ("-2**100", -2 ** 100),
            ("True", True), ("False", False), ("MyInt(7)", MyInt(7)), ("MyInt(2**40)", MyInt(2 ** 40))]
    return [(label, (lambda v=v: v)) for label, v in out]


def plain_values():
    v = [
        ("None", None),
        ("nan", float("nan")), ("inf", float("inf")), ("-inf", float("-inf")), ("-0.0", -0.0),
        ("0.5", 0.5), ("1e308", 1e308), ("5e-324", 5e-324), ("complex", 1j),
        ("''", ""), ("'ascii'", "a@x"), ("lone high", "\ud800"), ("lone low", "x\udfff"),
        ("reversed pair", "\udc00\ud800"), ("non-BMP", "\U0001F600\U00010348"), ("NUL", "a\x00b"),
        ("latin-1", "caf\xe9"), ("BMP", "\u4e2d\u6587"), ("MyStr", MyStr("sub")), ("long str", "x" * 70000),
        ("b''", b""), ("bytes", b"\x00\xff" * 8), ("bytearray", bytearray(b"abc")),
        ("array('i')", array.array("i", [1, 2, 3])), ("array('d')", array.array("d", [0.5])),
        ("datetime", datetime.datetime(2024, 2, 29, 12, 0, 0, 1)), ("datetime.min", datetime.datetime.min),
        ("datetime.max", datetime.datetime.max), ("date", datetime.date(1, 1, 1)), ("date.max", datetime.date.max),
        ("time", datetime.time(23, 59, 59, 999999)),
        ("aware utc", datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc)),
        ("aware max", datetime.datetime.max.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=-23)))),
        ("aware min", datetime.datetime.min.replace(tzinfo=HugeTz())),
        ("bad tz", datetime.datetime(2020, 1, 1, tzinfo=BadTz())),
        ("bad tz time", datetime.time(1, tzinfo=BadTz())),
        ("timedelta", datetime.timedelta(days=-1, microseconds=3)), ("timedelta.max", datetime.timedelta.max),
        ("timedelta.min", datetime.timedelta.min),
        ("uuid", uuid.UUID(int=2 ** 128 - 1)), ("Decimal", decimal.Decimal("1.5")),
        ("Decimal nan", decimal.Decimal("nan")), ("Decimal big", decimal.Decimal("1e40")),
        ("MailPriority.HIGH", email.MailPriority.HIGH),
        ("MailPriority.LOW|HIGH", email.MailPriority.LOW | email.MailPriority.HIGH),
        ("MailSensitivity.PRIVATE", email.MailSensitivity.PRIVATE),
        ("AttachmentPermissionType.ANYONE_CAN_EDIT", email.AttachmentPermissionType.ANYONE_CAN_EDIT),
        ("ProgressEventType.SAVED_TO_STREAM", email.ProgressEventType.SAVED_TO_STREAM),
        ("ParticipationStatus.DELEGATED", email.ParticipationStatus.DELEGATED),
        ("ContactFieldsSet.ALL_EXISTING", email.ContactFieldsSet.ALL_EXISTING),
        ("DeliveryNotificationOptions.NEVER", email.DeliveryNotificationOptions.NEVER),
        ("AppointmentMethodType.REQUEST", cal.AppointmentMethodType.REQUEST),
        ("AppointmentAction.CANCEL", cal.AppointmentAction.CANCEL), ("CalendarDay.MONDAY", rec.CalendarDay.MONDAY),
        ("FileAsMapping.NONE", pi.FileAsMapping.NONE), ("ContactSaveFormat.V_CARD", mapi.ContactSaveFormat.V_CARD),
        ("HttpAuthenticationMethods.BASIC", clients.HttpAuthenticationMethods.BASIC),
        ("SocksVersion.SOCKS_V5", clients.SocksVersion.SOCKS_V5),
        ("MapiMessageFlags 2**40|READ", mapi.MapiMessageFlags(2 ** 40) | mapi.MapiMessageFlags.READ),
        ("MapiRecipientType.TO", mapi.MapiRecipientType.TO),
        ("Color.RED", Color.RED), ("Color.HUGE", Color.HUGE), ("Perm.R|W", Perm.R | Perm.W), ("Plain.A", Plain.A),
        ("type", int), ("function", len), ("module", sys), ("object()", object()),
        ("MailMessage class", email.MailMessage), ("Ellipsis", Ellipsis),
    ]
    out = [(label, (lambda x=x: x)) for label, x in v]
    factories = [
        ("memoryview", lambda: memoryview(bytearray(b"0123456789"))),
        ("strided memoryview", lambda: memoryview(bytearray(b"0123456789abcdef"))[::3]),
        ("negative stride", lambda: memoryview(b"0123456789")[::-2]),
        ("2-D memoryview", lambda: memoryview(bytearray(12)).cast("B", (3, 4))),
        ("memoryview 'i'", lambda: memoryview(array.array("i", [7, 8]))),
        ("empty memoryview", lambda: memoryview(b"")),
        ("released memoryview", released_view),
        ("list of str", lambda: ["a", "b\U0001F600", None]),
        ("list of bytes", lambda: [b"a", bytearray(b"b"), memoryview(b"c")]),
        ("list of ints", lambda: [2 ** 31, -1, 2 ** 70]),
        ("list mixed", lambda: [None, 1.5, "x", b"y", email.MailPriority.HIGH, object()]),
        ("empty list", lambda: []), ("list of self", self_list),
        ("tuple", lambda: ("a", "b")), ("empty tuple", lambda: ()), ("set", lambda: {"a"}),
        ("dict", lambda: {"a": 1}), ("frozenset", lambda: frozenset([b"x"])), ("range", lambda: range(3)),
        ("generator", lambda: (s for s in ("a", "b"))), ("raising generator", raising_generator),
        ("raising bytes generator", raising_bytes_generator),
        ("iterator", lambda: iter(["a"])),
        ("BadIndex", BadIndex), ("WrongIndex", WrongIndex), ("BadLen", BadLen), ("HugeLen", HugeLen),
        ("BadIter", BadIter), ("BadNext", BadNext), ("BadEq", BadEq), ("BadFloat", BadFloat),
        ("BadBuffer", lambda: BadBuffer(b"xyz")),
        ("FakeWrapper", FakeWrapper), ("FakeInterfaceWrapper", FakeInterfaceWrapper),
        ("BytesIO", lambda: io.BytesIO(b"From: a@x\r\n\r\nbody")), ("empty BytesIO", io.BytesIO),
        ("closed BytesIO", closed_stream), ("StringIO", lambda: io.StringIO("text")),
        ("BufferedReader", lambda: io.BufferedReader(io.BytesIO(b"buffered"))),
        ("BytesAsStream", lambda: pyquell.BytesAsStream(b"stream")), ("BadStream", BadStream),
    ]
    return out + factories


class Fixtures(object):
    def __init__(self):
        self.message = email.MailMessage("a@x", "b@x")
        self.address = email.MailAddress("c@x", "C")
        touch("file.bin", "view.html")  # an attachment or view made from a file reads it
        self.attachment = email.Attachment("file.bin")
        self.view = email.AlternateView("view.html")
        self.linked = self.view.linked_resources
        self.imessage = email.IMessage._cast_to(self.message).value
        self.collection = email.MailAddressCollection()
        self.load_options = email.MsgLoadOptions()
        self.html_options = email.HtmlSaveOptions()
        self.ref_attachment = email.ReferenceAttachment()
        self.rendering = email.ResourceHtmlRenderingEventArgs()
        self.progress = email.ProgressEventHandlerInfo()
        self.manager = email.SecureEmailManager()
        self.signature_options = email.SignatureOptions()
        self.mailbox = self.message.item_id
        self.header = email.HeaderType.to
        self.type = email.MailMessage._type_of()
        self.reflection_object = email.HeaderType.to._cast_from(self.type).value
        self.save_type = email.MailMessageSaveType.eml_format
        self.default_msg = email.SaveOptions.default_msg
        self.uni_enum = email.MailPriority.HIGH._as_uni_enum()
        self.props = mapi.MapiPropertyCollection()
        self.prop = mapi.MapiProperty(1)
        self.container = mapi.MapiAttachmentPropertyStream()
        when = datetime.datetime(2024, 5, 6, 7, 8)
        self.appointment = cal.Appointment("room", when, when, self.address, self.collection)
        self.task = cal.Task()
        self.reader = cal.CalendarReader(io.BytesIO(b"BEGIN:VCALENDAR"))
        self.reminder = cal.AppointmentReminder()
        self.appointment_load_options = cal.AppointmentLoadOptions()
        self.ics_options = cal.AppointmentIcsSaveOptions()
        self.pattern = rec.WeeklyRecurrencePattern(3)
        self.rule = rec.RecurrenceRule()
        self.recurrence = rec.CalendarRecurrence("FREQ=DAILY;COUNT=3")
        self.contact = pi.Contact()
        self.events = self.contact.events
        self.card = vc.VCardContact()
        self.http = clients.HttpProxy("h", 3128)
        self.socks = clients.SocksProxy("s", 1080)
        self.mailgun_options = mailgun.MailgunClientOptions()
        self.flags_model = models.ImapChangeMessageFlags.create()
        self.copy_model = models.ImapCopyMessages.create()
        self.imap_flags = imap.ImapMessageFlags.answered
        self.mapi_message = mapi.MapiMessage("a@x", "b@x", "s", "b")
        self.storage = pst.PersonalStorage.from_stream(io.BytesIO())
        self.folder = self.storage.root_folder
        self.mbox_reader = mbox.MboxrdStorageReader(io.BytesIO(), None)
        self.mbox_writer = mbox.MboxrdStorageWriter(io.BytesIO(), True)
        self.recipients = self.mapi_message.recipients
        self.mapi_attachments = self.mapi_message.attachments
        self.mapi_contact = mapi.MapiContact("Ann", "ann@x")
        self.mapi_calendar = mapi.MapiCalendar("room", "s", "d", when, when)
        self.mapi_attendees = mapi.MapiCalendarAttendees()
        self.weekly = mapi.MapiCalendarWeeklyRecurrencePattern()
        self.mapi_task = mapi.MapiTask()
        self.task_users = mapi.MapiTaskUsers()
        self.note = mapi.MapiNote()
        self.journal = mapi.MapiJournal()
        self.distribution_list = mapi.MapiDistributionList()
        self.list_members = self.distribution_list.members
        self.appender = logging.FileAppender()
        self.appenders = logging.AppenderCollection()
        self.logger = logging.LoggerManager.create_logger("fuzz", self.appender)
        self.query_builder = search.MailQueryBuilder()
        self.validator = verifications.EmailValidator()
        self.gmail = google.GmailClient.get_instance("token", "me@x")
        self.criteria = google.Criteria()
        self.activity = act.ActivityClient.get_client(None, "t")
        self.amp_message = amp.AmpMessage()
        self.amp_attributes = amp.AmpAttributes()
        self.analyzer = antispam.SpamAnalyzer()
        self.pop3 = pop3.Pop3Client("pop.x", 995, "u", "p")
        self.smtp = smtp.SmtpClient("smtp.x", 587, "u", "p")
        self.pop3_loader = pop3.models.Pop3LoadMessageInfoList.create()
        self.smtp_forward = smtp.models.SmtpForward.create()
        self.smtp_exception = email.SmtpException(smtp.SmtpStatusCode.OK)
        self.status = smtp.SmtpStatusCode.GENERAL_FAILURE
        self.bounce = bounce.BounceResult()

    def values(self):
        return [("fixture " + name, (lambda v=v: v)) for name, v in sorted(vars(self).items())]


def setter(obj, name):
    def set_it(value):
        setattr(obj, name, value)
    return set_it


_SHAPES = {}


def described_shapes():
    """{(module, class, member or "()" for the constructors): (most positional arguments, keywords)}
    from the description: one more argument than its longest overload takes, and the keywords of
    every overload, in their order."""
    if not _SHAPES:
        for module, cname, member in described_members():
            overloads = list(member.overloads) + ([member.instance] if member.instance else [])
            if not overloads:
                continue
            key = (module, cname, "()" if member.what == "ctor" else member.pyname)
            most, keywords = _SHAPES.get(key, (1, ()))
            for o in overloads:
                most = max(most, len(o.params) + 1)
                keywords += tuple(p.keyword for p in o.params if p.keyword not in keywords)
            _SHAPES[key] = (most, keywords)
    return _SHAPES


def described(label, call):
    """A target (label, callable) of a described member with its shape: a label "Class()" or
    "Class.__init__" is a constructor, "Class.member" a member of that class or of a base of it
    (the class named is the callable's own or its object's, else the one class of that name)."""
    if " " in label or not (label.endswith("()") or "." in label):
        raise AssertionError("%s: no member of the description" % label)
    if label.endswith("()") or label.endswith(".__init__"):
        cname, name = label[:-2] if label.endswith("()") else label[:-len(".__init__")], "()"
    else:
        cname, name = label.rsplit(".", 1)
    owner = call if isinstance(call, type) else getattr(call, "__self__", None)
    owner = owner if owner is None or isinstance(owner, type) else type(owner)
    shapes = described_shapes()
    keys = [(k.__module__, k.__name__, name) for k in getattr(owner, "__mro__", ())
            if k.__name__ == cname or name != "()"]
    keys += [k for k in shapes if k[1:] == (cname, name)]
    for key in keys:
        if key in shapes:
            return (label, call) + shapes[key]
    raise AssertionError("%s: no member of the description" % label)


def targets(f):
    """(label, callable, most positional arguments, keywords): a described member's shape comes
    from the description (`described`), the others' (operators, items, setters, the runtime's
    cast family) are written with them."""
    m = f.message
    out = [
        ("MailMessage()", email.MailMessage),
        ("MailMessage.__init__", m.__init__),
        ("MailAddress()", email.MailAddress),
        ("Attachment()", email.Attachment),
        ("AlternateView()", email.AlternateView),
        ("LinkedResource()", email.LinkedResource),
        ("ReferenceAttachment()", email.ReferenceAttachment),
        ("TarvexException()", email.TarvexException),
        ("TarvexArgumentNullException()", email.TarvexArgumentNullException),
        ("SmtpException()", email.SmtpException),
        ("TimeoutException()", email.TimeoutException),
        ("EmlSaveOptions()", email.EmlSaveOptions),
        ("MsgSaveOptions()", email.MsgSaveOptions),
        ("LinkedResourceRemovedEventArgs()", email.LinkedResourceRemovedEventArgs),
        ("AlternateViewRemovedEventArgs()", email.AlternateViewRemovedEventArgs),
        ("MailMessageCollection()", email.MailMessageCollection),
        # static methods
        ("MailMessage.load", email.MailMessage.load),
        ("MailMessage.validate_message", email.MailMessage.validate_message),
        ("MailMessage.check_signature", email.MailMessage.check_signature),
        ("SaveOptions.create_save_options", email.SaveOptions.create_save_options),
        ("Attachment.create_attachment_from_string", email.Attachment.create_attachment_from_string),
        ("AlternateView.create_alternate_view_from_string", email.AlternateView.create_alternate_view_from_string),
        ("LinkedResource.create_linked_resource_from_string",
         email.LinkedResource.create_linked_resource_from_string),
        ("GlobalFormattingOptions.set_header_format", email.GlobalFormattingOptions.set_header_format, 2, ()),
        # methods
        ("MailMessage.save", m.save),
        ("MailMessage.attach_signature", m.attach_signature),
        ("MailMessage.encrypt", m.encrypt),
        ("MailMessage.decrypt", m.decrypt),
        ("MailMessage.set_html_body", m.set_html_body),
        ("MailMessage.get_html_body_text", m.get_html_body_text),
        ("MailMessage.create_read_receipt", m.create_read_receipt),
        ("MailMessage.add_attachment", m.add_attachment),
        ("MailMessage.add_alternate_view", m.add_alternate_view),
        ("MailMessage.import_from_stream", m.import_from_stream),
        ("MailMessage.get_alternate_view_content", m.get_alternate_view_content),
        ("MailMessage.clone", m.clone),
        ("LinkedResourceCollection.remove_at", f.linked.remove_at),
        ("MailAddressCollection.add_range", f.collection.add_range),
        ("MailAddressCollection.add", f.collection.add),
        ("SecureEmailManager.check_signature", f.manager.check_signature),
        ("SecureEmailManager.attach_signature", f.manager.attach_signature),
        ("IMessage.save", f.imessage.save),
        ("AttachmentBase.save", f.attachment.save),
        ("HeaderType._cast_from", f.header._cast_from, 2, ()),
        ("MailAddress[]", lambda i: f.address[i], 1, ()),  # IndexError allowed: see classify
        ("MailMessage ==", lambda x: m == x, 1, ()),
        ("MailMessage !=", lambda x: m != x, 1, ()),
        # out lists, nullable results, the item slots of a property collection, an interface argument
        ("MapiProperty()", mapi.MapiProperty),
        ("MapiNamedProperty()", mapi.MapiNamedProperty),
        ("MapiPropertyContainer.try_get_property_string", f.container.try_get_property_string),
        ("MapiPropertyContainer.try_get_property_long", f.container.try_get_property_long),
        ("MapiPropertyContainer.try_get_property_date_time", f.container.try_get_property_date_time),
        ("MapiPropertyContainer.get_property_short", f.container.get_property_short),
        ("MapiPropertyCollection.try_get_value", f.props.try_get_value),
        ("MapiPropertyCollection.generate_named_property_tag", f.props.generate_named_property_tag),
        ("MapiPropertyCollection[]", lambda i: f.props[i], 1, ()),  # IndexError allowed: see classify
        ("MapiPropertyCollection[] =", lambda i, v: f.props.__setitem__(i, v), 2, ()),
        # calendar: dates, enumerations, kept file objects, patterns and collections
        ("Appointment()", cal.Appointment),
        ("Appointment.load", cal.Appointment.load),
        ("Appointment.save", f.appointment.save),
        ("Appointment.request_apointment", f.appointment.request_apointment),
        ("Appointment.to_mail_message", f.appointment.to_mail_message),
        ("Task.save", f.task.save),
        ("CalendarReader()", cal.CalendarReader),
        ("CalendarWriter()", cal.CalendarWriter),
        ("CalendarReader.load_as_multiple", f.reader.load_as_multiple),
        ("ReminderTrigger()", cal.ReminderTrigger),
        ("ReminderAttachment()", cal.ReminderAttachment),
        ("ReminderDuration()", cal.ReminderDuration),
        ("AppointmentCollection()", cal.AppointmentCollection),
        ("WeeklyRecurrencePattern()", rec.WeeklyRecurrencePattern),
        ("MonthlyRecurrencePattern()", rec.MonthlyRecurrencePattern),
        ("ByNumberCollection.add", f.rule.by_month.add),
        ("CalendarRecurrence.generate_occurrences", f.recurrence.generate_occurrences),
        # personal information: a 64-bit enumeration, optional dates, vCard streams
        ("Contact.save", f.contact.save),
        ("Contact.load", pi.Contact.load),
        ("EmailAddress()", pi.EmailAddress),
        ("VCardContact.save", f.card.save),
        ("VCardContact.load", vc.VCardContact.load),
        ("VCardSaveOptions()", vc.VCardSaveOptions),
        # clients: 8-bit enumerations, a Stream result, nested classes, a dynamic result type
        ("HttpProxy()", clients.HttpProxy),
        ("SocksProxy()", clients.SocksProxy),
        ("Proxy.get_stream", f.http.get_stream),
        ("HttpProxy.set_up_stream", f.http.set_up_stream),
        ("TokenProvider.Google.get_instance", clients.TokenProvider.Google.get_instance),
        ("DeliveryServiceClientFactory.get", ds.DeliveryServiceClientFactory.get),
        ("MailgunClient()", mailgun.MailgunClient),
        # the Graph client: interface results, four-overload dispatch, enumeration arguments
        ("GraphClient.get_client", graph.GraphClient.get_client),
        ("IGraphClient.send", graph.GraphClient.get_client(None, "t").send),
        ("IGraphClient.list_messages", graph.GraphClient.get_client(None, "t").list_messages),
        ("OutlookCategory()", graph.OutlookCategory),
        ("ClassificationOverride()", graph.ClassificationOverride),
        # fluent models and the flag class of imap
        ("ImapChangeMessageFlags.set_message", f.flags_model.set_message),
        ("ImapChangeMessageFlags.set_messages", f.flags_model.set_messages),
        ("ImapChangeMessageFlags.set_modification_sequence", f.flags_model.set_modification_sequence),
        ("ImapChangeMessageFlags.set_flags", f.flags_model.set_flags),
        ("ImapCopyMessages.set_folder", f.copy_model.set_folder),
        ("ImapMessageFlags.bitwise_or", imap.ImapMessageFlags.bitwise_or),
        # the IMAP client against the reference server (its state changes as the run goes)
        ("ImapClient()", imap.ImapClient),
        ("ImapClient.delete_messages", imap.ImapClient("h", 993, "u", "p").delete_messages),
        ("ImapClient.change_message_flags", imap.ImapClient("h", 993, "u", "p").change_message_flags),
        ("ImapClient.add_message_flags", imap.ImapClient("h", 993, "u", "p").add_message_flags),
        ("ImapClient.list_messages", imap.ImapClient("h", 993, "u", "p").list_messages),
        ("ImapClient.list_messages_by_page", imap.ImapClient("h", 993, "u", "p").list_messages_by_page),
        ("ImapClient.exist_folder", imap.ImapClient("h", 993, "u", "p").exist_folder),
        ("ImapClient.select_folder", imap.ImapClient("h", 993, "u", "p").select_folder),
        ("ImapClient.create_folder", imap.ImapClient("h", 993, "u", "p").create_folder),
        ("ImapClient.fetch_message", imap.ImapClient("h", 993, "u", "p").fetch_message),
        ("ImapClient.append_message", imap.ImapClient("h", 993, "u", "p").append_message),
        ("ImapClient.move_message", imap.ImapClient("h", 993, "u", "p").move_message),
        ("ImapQueryBuilder.has_flags", imap.ImapQueryBuilder().has_flags),
        # MAPI message: 64-bit flags, recipients and attachments
        ("MapiMessage()", mapi.MapiMessage),
        ("MapiMessage.load", mapi.MapiMessage.load),
        ("MapiMessage.save", f.mapi_message.save),
        ("MapiMessage.set_message_flags", f.mapi_message.set_message_flags),
        ("MapiMessage.add_custom_property", f.mapi_message.add_custom_property),
        ("MapiMessage.from_properties", mapi.MapiMessage.from_properties),
        ("MapiRecipientCollection.add", f.recipients.add),
        ("MapiAttachmentCollection.add", f.mapi_attachments.add),
        ("MapiRecipientCollection[]", lambda i: f.recipients[i], 1, ()),  # IndexError allowed: see classify
        ("MapiRecipientCollection.append", f.recipients.append, 2, ()),
        # storage: factories, the out-handle and marker out lists, the get_contents matrix, conversion routing
        ("PersonalStorage.from_stream", pst.PersonalStorage.from_stream),
        ("PersonalStorage.create", pst.PersonalStorage.create),
        ("PersonalStorage.try_to_get_folder_by_id", f.storage.try_to_get_folder_by_id),
        ("PersonalStorage.split_into", f.storage.split_into),
        ("FolderInfo.get_contents", f.folder.get_contents),
        ("FolderInfo.add_sub_folder", f.folder.add_sub_folder),
        ("MboxrdStorageReader.read_next_message", f.mbox_reader.read_next_message),
        ("MboxoStorageReader()", mbox.MboxoStorageReader),
        ("MboxStorageReader.create_reader", mbox.MboxStorageReader.create_reader),
        ("PersonalStorage.move_item", f.storage.move_item),
        ("PersonalStorage.delete_item", f.storage.delete_item),
        ("FolderInfo.delete_child_item", f.folder.delete_child_item),
        ("MboxrdStorageWriter.write_message", f.mbox_writer.write_message),
        ("MailStorageConverter.mbox_to_pst", storage.MailStorageConverter.mbox_to_pst),
        ("PstItemCategory()", pst.PstItemCategory),
        # MAPI personal-information items
        ("MapiContact()", mapi.MapiContact),
        ("MapiContactPhoto()", mapi.MapiContactPhoto),
        ("MapiContactCollection()", mapi.MapiContactCollection),
        ("MapiCalendar()", mapi.MapiCalendar),
        ("MapiCalendar.save", f.mapi_calendar.save),
        ("MapiCalendarCollection()", mapi.MapiCalendarCollection),
        ("MapiTask()", mapi.MapiTask),
        ("MapiNote()", mapi.MapiNote),
        ("MapiNote.save", f.note.save),
        ("MapiJournal()", mapi.MapiJournal),
        ("MapiDistributionList()", mapi.MapiDistributionList),
        ("MapiDistributionList.from_vcf", mapi.MapiDistributionList.from_vcf),
        ("MapiDistributionListMember()", mapi.MapiDistributionListMember),
        ("MapiDistributionListMemberCollection.append", f.list_members.append, 2, ()),
        ("MapiContact.from_v_card", mapi.MapiContact.from_v_card),
        ("MapiContact.save", f.mapi_contact.save),
        ("MapiContact.set_body_content", f.mapi_contact.set_body_content),
        ("MapiTask.from_v_todo", mapi.MapiTask.from_v_todo),
        ("MapiTask.save", f.mapi_task.save),
        ("MapiJournal.save", f.journal.save),
        ("MapiCalendarRecurrencePatternFactory.from_string", mapi.MapiCalendarRecurrencePatternFactory.from_string),
        # tools: appenders, loggers, query fields, the validator's out list
        ("FileAppender()", logging.FileAppender),
        ("AppenderCollection.append", f.appenders.append, 2, ()),
        ("LoggerManager.create_logger", logging.LoggerManager.create_logger),
        ("Logger.write_format", f.logger.write_format),
        ("Logger.write_line", f.logger.write_line),
        ("Logger.write_if", f.logger.write_if),
        ("StringComparisonField.contains", f.query_builder.subject.contains),
        ("DateComparisonField.since", f.query_builder.internal_date.since),
        ("MailQueryBuilder.either", f.query_builder.either),
        ("EmailValidator.validate", f.validator.validate),
        # clients.google and clients.activity
        ("GmailClient.get_instance", google.GmailClient.get_instance),
        ("IGmailClient.create_contact_photo", f.gmail.create_contact_photo),
        ("IGmailClient.get_freebusy_info", f.gmail.get_freebusy_info),
        ("IGmailClient.fetch_appointment", f.gmail.fetch_appointment),
        ("FreebusyCalendarInfo()", google.FreebusyCalendarInfo),
        ("ActivityClient.get_client", act.ActivityClient.get_client),
        ("ActivityClient.list_content", f.activity.list_content),
        ("ActivityClient.start_subscription", f.activity.start_subscription),
        # amp and antispam
        ("AmpMessage.add_amp_component", f.amp_message.add_amp_component),
        ("AmpImage()", amp.AmpImage),
        ("AmpTimeago()", amp.AmpTimeago),
        ("FormField()", amp.FormField),
        ("SectionHeader()", amp.SectionHeader),
        ("AmpFitText()", amp.AmpFitText),
        ("AmpCarousel()", amp.AmpCarousel),
        ("SectionValue()", amp.SectionValue),
        ("SpamAnalyzer()", antispam.SpamAnalyzer),
        ("SpamAnalyzer.train_filter", f.analyzer.train_filter),
        ("SpamAnalyzer.test", f.analyzer.test),
        # pop3, smtp, exceptions and delegate
        ("Pop3Client()", pop3.Pop3Client),
        ("Pop3Client.list_messages", f.pop3.list_messages),
        ("Pop3Client.get_message_count", f.pop3.get_message_count),
        ("Pop3Client.get_mailbox_info", f.pop3.get_mailbox_info),
        ("Pop3Client.fetch_messages", f.pop3.fetch_messages),
        ("Pop3LoadMessageInfoList.add_sequence_numbers", f.pop3_loader.add_sequence_numbers),
        ("Pop3MailboxInfo()", pop3.Pop3MailboxInfo),
        ("SmtpClient()", smtp.SmtpClient),
        ("SmtpClient.send", f.smtp.send),
        ("SmtpClient.forward", f.smtp.forward),
        ("SmtpForward.add_recipients", f.smtp_forward.add_recipients),
        ("SmtpFailedRecipientException()", smtp.SmtpFailedRecipientException),
        ("SmtpFailedRecipientsException()", smtp.SmtpFailedRecipientsException),
        ("SmtpException(status)", email.SmtpException, 3, ("status_code", "message")),
        ("ObjectDisposedException()", exceptions.ObjectDisposedException),
        ("ItemCallbackArgs()", delegate.ItemCallbackArgs),
        ("BounceResult()", bounce.BounceResult),
    ]
    out = [t if len(t) == 4 else described(*t) for t in out]
    for obj, names in ((m, ("subject", "body", "preamble", "is_body_html", "is_draft", "date", "time_zone_offset",
                            "priority", "sensitivity", "delivery_notification_options", "from_address", "sender",
                            "to", "reply_to_list")),
                       (f.imessage, ("from_address", "subject")),
                       (f.address, ("display_name", "participation_status")),
                       (f.load_options, ("timeout", "remove_signature", "preferred_text_encoding")),
                       (f.html_options, ("timeout", "rendered_contact_fields", "html_format_options",
                                         "resource_rendering_mode", "mail_message_save_type")),
                       (f.ref_attachment, ("permission_type", "provider_type", "uri")),
                       (f.rendering, ("resource_stream", "caption")),
                       (f.attachment, ("content_stream", "transfer_encoding", "content_type", "name")),
                       (f.progress, ("event_type", "total_mime_part_count")),
                       (f.mailbox, ("sequence_number", "unique_id")),
                       (f.signature_options, ("detached",)),
                       (f.appointment, ("start_date", "end_date", "microsoft_importance", "method_type", "recurrence",
                                        "organizer", "location", "flags")),
                       (f.task, ("method", "percent_complete", "priority", "sequence_id")),
                       (f.reminder, ("action", "trigger")),
                       (f.pattern, ("week_start", "start_days")),
                       (f.rule, ("frequency", "count", "end_type")),
                       (f.contact, ("file_as_mapping", "gender", "given_name")),
                       (f.events, ("birthday", "anniversary")),
                       (f.card, ("geo", "mailer", "emails")),
                       (f.http, ("supported_authentication_methods", "port")),
                       (f.socks, ("version", "supported_authentication_methods")),
                       (f.mailgun_options, ("region", "domain", "api_key")),
                       (f.mapi_message, ("client_submit_time", "reply_to", "read_receipt_requested")),
                       (f.mapi_contact, ("photo", "subject")),
                       (f.mapi_contact.physical_addresses, ("work_address", "home_address")),
                       (f.mapi_contact.electronic_addresses, ("email1", "default_email_address")),
                       (f.mapi_contact.personal_info, ("children",)),
                       (f.mapi_contact.events, ("birthday",)),
                       (f.mapi_calendar, ("attendees", "start_date_time_zone", "recurrence", "busy_status",
                                          "start_date")),
                       (f.mapi_attendees, ("appointment_recipients", "response_requested")),
                       (f.weekly, ("day_of_week", "occurrence_count")),
                       (f.mapi_task, ("users", "priority", "status", "reminder_time")),
                       (f.task_users, ("owner", "ownership")),
                       (f.note, ("color",)),
                       (f.journal, ("flags",)),
                       (mapi.MapiCalendarTimeZoneInfo(), ("year", "bias", "standard_date")),
                       (mapi.MapiCalendarTimeZoneRule(), ("minute", "position")),
                       (mapi.MapiCalendarExceptionInfo(), ("start_date_time", "busy_status", "meeting_type")),
                       (f.distribution_list, ("display_name",)),
                       (f.logger, ("appenders", "severity")),
                       (f.criteria, ("size", "size_comparison", "has_attachment")),
                       (f.amp_attributes, ("layout", "width", "heigths", "is_fallback")),
                       (f.pop3, ("allowed_authentication",)),
                       (f.smtp, ("delivery_method", "allowed_authentication", "hello_message", "use_tnef")),
                       (f.smtp_exception, ("status_code",)),
                       (amp.SectionValue(None), ("data",))):
        for name in names:
            out.append(("%s.%s =" % (type(obj).__name__, name), setter(obj, name), 1, ()))
    for cls in (email.MailMessage, email.IMessage, email.MailAddress, email.MhtTemplateName,
                email.GlobalFormattingOptions, email.HeaderType, email.MailPriority, email.AttachmentPermissionType,
                cal.Appointment, rec.RecurrencePattern, pi.Contact, pi.FileAsMapping, clients.TokenProvider.Outlook,
                clients.SocksVersion, ds.IDeliveryServiceClient, models.ImapCopyMessages, mapi.MapiMessage,
                mapi.MapiMessageFlags, pst.PersonalStorage, pst.FileFormat, storage.MailStorageConverter,
                mapi.MapiContact, mapi.MapiCalendarRecurrencePattern, mapi.MapiCalendarWeeklyRecurrencePattern,
                mapi.MapiTask, mapi.MapiDistributionList, logging.Appender, verifications.ValidationResult,
                google.IGmailClient, act.IActivityClient, amp.AmpComponent, antispam.SpamAnalyzer,
                pop3.Pop3Client, smtp.SmtpStatusCode, smtp.SmtpFailedRecipientException,
                exceptions.ExceptionManager, exceptions.FailureType, bounce.BounceResult):
        for name in ("_cast_to", "_cast_as", "_is_assignable", "_reinterpret_obj", "_cast_from"):
            out.append(("%s.%s" % (cls.__name__, name), getattr(cls, name), 2, ()))
    return out
