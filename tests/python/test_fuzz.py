"""A bounded fuzz run of the converters and the overload trial: random Python
values, hostile objects and imitations of wrappers go into every argument kind
of representative members of the root, calendar, personal-information, client,
imap model and MAPI message classes (constructors with overloads, setters of each kind,
static methods, methods, the cast family, item access) and into the list and
collection protocol of every kind of managed collection (keys at the int32 and
Py_ssize_t limits, random slices, hostile indexes and sequences, sources that
change while they are read, counts for repetition). The interpreter must
survive, and every refusal must be a clean TypeError, OverflowError,
ValueError, BufferError or the managed side's RuntimeError "Proxy error(...)";
the collections may also refuse with IndexError, with UnicodeDecodeError (a
lone surrogate read back), with MemoryError where a list of the requested size
is built, and with SystemError for a managed answer outside the protocol while
results are scripted.

The per-element callback record is called as managed code calls it: every slot
of random entries, over lists, hostile list subclasses, tuples, lying, raising,
shrinking and generating sequences, iterators that raise, non-iterators and
null, with items of every kind (wrappers of the element classes and of others,
the values above, hostile objects), int32 indexes and, for the changing and
searching slots, new handles of the element classes (of others, null, of an
item's object) or Python values. Its result code must be one of the slot's,
an error pending exactly when the code says so, the changes and searches of a
list must be those the same Python operations make, every record must describe
its item, and once the input is dropped the new objects must be back to their
counts and every handle given or held released exactly once. The record may
also refuse with IndexError, AttributeError (a list search given no list),
RecursionError (Python comparing two lists that hold themselves), SystemError
"null object reference" and "bad argument to internal function", and
RuntimeError "list changed during item conversion".

A process-wide static a target sets (STATICS) is put back after each of its
inputs, so what a later test reads does not depend on the seed.

Each run prints its seed ("test_fuzz: TARVEX_FUZZ_SEED=..."), drawn anew
unless TARVEX_FUZZ_SEED gives it, which replays that run; TARVEX_FUZZ_COUNT
sets the number of inputs (default 3000) and TARVEX_FUZZ_SECONDS the time limit
(default 10, none when a count is given), TARVEX_FUZZ_TRACE=1 prints every
input before it runs (the last line before a crash names the culprit)."""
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
from support import generic_answers  # noqa: E402

setUpModule, tearDownModule = generic_answers()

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


# ---- the list and collection protocol ------------------------------------------------------------

STRING_LIST = "System.Collections.Generic.List`1[CBE911FC]"
OBJECT_LIST = "System.Collections.Generic.List`1[F372CE9B]"
DATETIME_LIST = "System.Collections.Generic.List`1[9F8DCB2C]"
ARRAY_LIST = b"System.Collections.ArrayList"
TICKS_PER_DAY = 864000000000
# A collection whose element text on the reference side grows past this many
# characters (or that has none) is filled again before the next input, so that
# no collection grows without bound and every operation stays cheap.
STORAGE_TEXT_LIMIT = 400
# When the reference side holds this many more managed objects than just
# after the fixtures were made, they are made again before the next input:
# some calls grow a fixture's object graph (adding a message to its own
# attachments doubles it every time), which a long run would take to
# gigabytes.
FIXTURE_OBJECT_LIMIT = 5000
# x * n and x *= n with a count that could make more elements than this (but
# not so many that the request is refused at once) empty x first.
PRODUCT_LIMIT = 4096
# The largest length answer a script gives (see bounded_length).
SCRIPTED_LENGTH_LIMIT = 2 ** 16
# While results are scripted, a length answer of up to SCRIPTED_LENGTH_LIMIT
# may be pending whatever the storage holds, so a repetition count is capped
# to keep the list such an answer sizes within this many places (32 MB of
# pointers): a count of 2**31 on a length of 1 is a 16 GB list.
SCRIPTED_PLACES_LIMIT = 2 ** 22
SCRIPTED_COUNT_LIMIT = SCRIPTED_PLACES_LIMIT // SCRIPTED_LENGTH_LIMIT


class IndexOf(Described):
    """An index object answering `value`."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def empty(target):
    """Empties a Python list or a managed collection through its own members."""
    if hasattr(target, "clear"):
        target.clear()
    else:
        del target[:]


class Emptying(Described):
    """An index whose reading empties a collection (Python code run in the
    middle of an operation on that collection), then answers 0."""

    def __init__(self, target):
        self.target = target

    def __index__(self):
        empty(self.target)
        return 0


# The Python lists that a ChangingTz changes, by key; emptied after every input.
# (A datetime is not tracked by gc, so a list -> datetime -> tzinfo -> list
# cycle would never be collected.)
CHANGING = {}


class ChangingTz(datetime.tzinfo):
    """A time zone whose utcoffset (run while a DateTime element is converted)
    empties its target, or appends plain datetimes to it `grow` times in all.
    The target: a managed collection, or the key of a list in CHANGING."""

    def __init__(self, target, grow=0):
        self.target = target
        self.grow = grow

    def utcoffset(self, dt):
        target = CHANGING.get(self.target) if isinstance(self.target, int) else self.target
        if target is None:
            return None
        if not self.grow:
            empty(target)
        else:
            self.grow -= 1
            target.append(datetime.datetime(1999, 12, 31))
        return None

    def dst(self, dt):
        return None


class ChangingClass(Described):
    """An object whose __class__ (read by the Object element converter's
    isinstance tests) empties its target, or appends to it `grow` times."""

    def __init__(self, target, grow=0):
        self.target = target
        self.grow = grow

    @property
    def __class__(self):
        if not self.grow:
            empty(self.target)
        else:
            self.grow -= 1
            self.target.append("grown")
        return type(self)


class LyingSeq(Described):
    """A sequence whose __len__ answers `claim` while it holds `items`."""

    def __init__(self, claim, items):
        self.claim = claim
        self.items = items

    def __len__(self):
        return self.claim

    def __getitem__(self, i):
        return self.items[i]  # IndexError "list index out of range" past the end


class RaisingSeq(Described):
    """A sized sequence whose __getitem__ raises at position `at`."""

    def __init__(self, items, at):
        self.items = items
        self.at = at

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if i == self.at:
            raise Hostile("__getitem__ %d" % i)
        return self.items[i]


def labelled(values):
    return [(repr(v), (lambda v=v: v)) for v in values]


# Keys: mostly small ones that reach the managed side, else values at and
# around the int32 and Py_ssize_t limits and hostile ones.
SMALL_KEYS = labelled([0, 1, -1, 2, -2, 3, -4, 5, -6, 9, -10, True, False]) + [
    ("MyInt(1)", lambda: MyInt(1)), ("Color.RED", lambda: Color.RED)]
EDGE_KEYS = labelled([2 ** 31 - 1, 2 ** 31, -2 ** 31, -2 ** 31 - 1, 2 ** 32, sys.maxsize, sys.maxsize + 1,
                      -sys.maxsize - 1, -sys.maxsize - 2, 2 ** 100, -2 ** 100])
HOSTILE_KEYS = [("BadIndex", BadIndex), ("WrongIndex", WrongIndex), ("IndexOf(2**31)", lambda: IndexOf(2 ** 31)),
                ("IndexOf(-2**31-1)", lambda: IndexOf(-2 ** 31 - 1)), ("IndexOf(2**70)", lambda: IndexOf(2 ** 70)),
                ("IndexOf(-1)", lambda: IndexOf(-1)), ("'0'", lambda: "0"), ("1.5", lambda: 1.5),
                ("None", lambda: None), ("(1,)", lambda: (1,)), ("Ellipsis", lambda: Ellipsis)]
# Slice parts: plain ones (whose slice length a fitting source can take), then the others.
PLAIN_BOUNDS = labelled([None, 0, 1, -1, 2, -2, 3, -3, 5, -6, 100, -100])
PLAIN_STEPS = labelled([None, 1, -1, 2, -2, 3, -3])
EDGE_BOUNDS = labelled([2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, sys.maxsize, -sys.maxsize - 1, 2 ** 100, -2 ** 100,
                        "a", 1.5]) + [
    ("BadIndex", BadIndex), ("WrongIndex", WrongIndex), ("IndexOf(-2)", lambda: IndexOf(-2))]
EDGE_STEPS = labelled([0, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, sys.maxsize, -sys.maxsize - 1, 2 ** 100, -2 ** 100,
                       "a"]) + [
    ("BadIndex", BadIndex), ("IndexOf(0)", lambda: IndexOf(0)),
    ("IndexOf(-sys.maxsize-1)", lambda: IndexOf(-sys.maxsize - 1))]
PLAIN_PARTS = ([label for label, _ in PLAIN_BOUNDS],) * 2 + ([label for label, _ in PLAIN_STEPS],)
COUNTS = labelled([0, 1, 2, 3, -1, -2 ** 31, 2 ** 31 - 1, 2 ** 31, 2 ** 32 + 2, 2 ** 62, 2 ** 63 - 1, -2 ** 63,
                   2 ** 63, 2 ** 64, True, "3", 1.5, None]) + [
    ("MyInt(2)", lambda: MyInt(2)), ("BadIndex", BadIndex), ("WrongIndex", WrongIndex),
    ("IndexOf(2**31)", lambda: IndexOf(2 ** 31)), ("IndexOf(-5)", lambda: IndexOf(-5))]
SORT_KEYS = labelled([None, None, None, None, len, "r"])
SORT_REVERSE = labelled([True, False, 0, 1, 2 ** 100, "r", None, []]) + [("BadEq", BadEq)]


def shaped(shape, items):
    """`items` as a list, tuple, generator, iterator, set, frozenset or dict (the
    hashing ones fall back to a tuple for an unhashable or hostile element)."""
    if shape == "list":
        return items
    if shape == "tuple":
        return tuple(items)
    if shape == "generator":
        return (v for v in items)
    if shape == "iterator":
        return iter(items)
    try:
        if shape == "set":
            return set(items)
        if shape == "frozenset":
            return frozenset(items)
        return dict((v, i) for i, v in enumerate(items))
    except Exception:  # also a hash of a wrapper that takes a scripted raise
        return tuple(items)


def iterator_of(x):
    """A collection's own iterator; an empty tuple when a scripted raise takes
    its GetEnumerator (arguments are made before the call)."""
    try:
        return iter(x)
    except Exception:
        return ()


SHAPES = ("list", "list", "tuple", "tuple", "generator", "iterator", "set", "frozenset", "dict")


# An element token of the reference side's list text (texts are quoted, with escapes).
TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\S+')


class Storage(object):
    """The reference side's list storage of a collection, through the control
    API: no entry is called, so no scripted raise or result is taken."""

    def __init__(self, ref):
        lib = ref.lib
        # Function objects of our own: other tests declare other argument types.
        self.text = lib["tarvex_ref_list_text"]
        self.text.restype = ctypes.c_int
        self.text.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
        self.replace = lib["tarvex_ref_set_list_items"]
        self.replace.restype = ctypes.c_int
        self.replace.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
        self.add = lib["tarvex_ref_list_append"]
        self.add.restype = ctypes.c_int
        self.add.argtypes = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong, ctypes.c_char_p, ctypes.c_void_p)

    def text_length(self, x):
        """The length of the element text (-1: no list storage yet)."""
        return self.text(handle_of(x), None, 0)

    def count(self, x):
        """The number of elements (0 without list storage)."""
        n = self.text_length(x)
        if n <= 0:
            return 0
        buf = ctypes.create_string_buffer(n + 1)
        self.text(handle_of(x), buf, n + 1)
        return len(TOKEN.findall(buf.value.decode("utf-8")))

    def size_bound(self, x):
        """At least the number of elements (each token takes a character and a blank)."""
        return max(self.text_length(x) + 1, 0) // 2

    def fill(self, x, items):
        """Replaces the elements by `items`: (kind, value, text, wrapper) each."""
        h = handle_of(x)
        assert self.replace(h, None, 0) == 1
        for kind, value, text, obj in items:
            ref = handle_of(obj) if obj is not None else None
            assert self.add(h, kind.encode(), value, None if text is None else text.encode("utf-8"), ref) == 1


class Collections(object):
    """One collection of every kind the protocol covers, with the element
    values of each and the drawing of the operands of one operation."""

    def __init__(self, ref):
        self.storage = Storage(ref)
        self.pool = []
        self.scripted = False  # managed results may be scripted for the next call
        lib = ref.lib
        self.messages = [email.MailMessage("m%d@x" % i, "to@x") for i in range(3)]
        self.addresses = [email.MailAddress("p%d@x" % i) for i in range(3)]
        touch("a0.bin", "a1.bin")
        self.attachments = [email.Attachment("a%d.bin" % i) for i in range(2)]
        touch("v0.html", "v1.html")  # a view made from a file reads it
        self.views = [email.AlternateView("v%d.html" % i) for i in range(2)]

        def retyped(managed_type, cls):
            carrier = email.MailMessage()
            assert lib.tarvex_ref_set_object_type(handle_of(carrier), managed_type.encode()) == 1
            return cls._cast_to(carrier).value

        def adapter(entry):
            handle = lib.tarvex_ref_new_object(ARRAY_LIST)
            result, _, error = probe.static_entry(ref.callback("SetPyStaticCallbacks"), 6, entry, handle)
            assert error is None, error
            return result

        when = datetime.datetime(2024, 5, 6, 7, 8)
        self.appointments = [cal.Appointment("r%d" % i, when, when, None, None) for i in range(2)]
        self.tasks = [cal.Task() for _ in range(2)]
        self.people = [pi.EmailAddress("e%d@x" % i) for i in range(2)]
        self.mapi_recipients = [retyped("Tarvex.Email.Mapi.MapiRecipient", mapi.MapiRecipient) for _ in range(2)]

        owner = email.MailMessage()
        headers = mime.HeaderCollection()
        self.items = {
            "strings": retyped(STRING_LIST, _generic._IListWrapper_CBE911FC),
            "objects": retyped(OBJECT_LIST, _generic._IListWrapper_F372CE9B),
            "dates": retyped(DATETIME_LIST, _generic._IListWrapper_9F8DCB2C),
            "message collection": email.MailMessageCollection(),
            "attachments": owner.attachments,
            "alternate views": owner.alternate_views,
            "to": owner.to,
            # the interface's property: a counted collection without item access
            "IMessage.to": email.IMessage._cast_to(email.MailMessage()).value.to,
            "headers": headers,
            "headers.keys": headers.keys,
            "_IListWrapper": adapter(8),
            "_ArrListWrapper": adapter(9),
            "_ArrayWrapper": adapter(10),
            "_IColWrapper": _interop._IColWrapper._cast_to(adapter(8)).value,
            "AppointmentCollection": cal.AppointmentCollection(),
            "TaskCollection": cal.TaskCollection(),
            "DateCollection": rec.CalendarRecurrence("FREQ=DAILY;COUNT=2").generate_occurrences(),
            "Contact.email_addresses": pi.Contact().email_addresses,
            "MapiMessage.recipients": mapi.MapiMessage().recipients,
        }
        assert type(self.items["IMessage.to"]) is _generic._IColWrapper_2DA0B2FA
        self.names = sorted(self.items)
        string, variant = "string", "variant"
        self.kinds = {"strings": string, "objects": variant, "dates": "datetime", "message collection": "message",
                      "attachments": "attachment", "alternate views": "view", "to": "address",
                      "IMessage.to": "address", "headers": string, "headers.keys": string,
                      "_IListWrapper": variant, "_ArrListWrapper": variant, "_ArrayWrapper": variant,
                      "_IColWrapper": variant, "AppointmentCollection": "appointment", "TaskCollection": "task",
                      "DateCollection": "datetime", "Contact.email_addresses": "person",
                      "MapiMessage.recipients": "recipient"}
        day = datetime.date(2024, 2, 29).toordinal() - 1

        def objects(seq):
            return [("object", 0, None, v) for v in seq]
        self.initial = {
            string: [("text", 0, "a", None), ("text", 0, "b", None), ("null", 0, None, None),
                     ("text", 0, "\U0001F600", None)],
            variant: [("text", 0, "a", None), ("int", 7, None, None), ("null", 0, None, None),
                      ("object", 0, None, self.messages[0]), ("int", 2 ** 40, None, None)],
            "datetime": [("datetime", (day + i) * TICKS_PER_DAY + i, None, None) for i in range(4)],
            "message": objects(self.messages),
            "attachment": objects(self.attachments),
            "view": objects(self.views),
            "address": objects(self.addresses),
            "appointment": objects(self.appointments),
            "task": objects(self.tasks),
            "person": objects(self.people),
            "recipient": objects(self.mapi_recipients),
        }
        wrong = [("5", lambda: 5), ("'text'", lambda: "text"), ("object()", object), ("FakeWrapper", FakeWrapper)]

        def handles(label, seq):
            return [("%s %d" % (label, i), (lambda v=v: v)) for i, v in enumerate(seq)]
        self.elements = {
            string: labelled(["a", "b", "", None, "\U0001F600\U00010348", "lone \udc80", "x" * 100, 5, b"a"]) + [
                ("MyStr", lambda: MyStr("sub"))],
            variant: labelled(["s", "", 7, -2 ** 63, 2 ** 70, True, 2.5, float("nan"), None, b"x", ("t", 1),
                               [1, "a"], decimal.Decimal("1.5"), uuid.UUID(int=5), datetime.timedelta(days=1),
                               datetime.date(2020, 1, 1), Color.RED, MyInt(3)]) + [
                ("bytearray", lambda: bytearray(b"ab")), ("datetime", lambda: datetime.datetime(2024, 2, 29)),
                ("message", lambda: self.messages[1]), ("address", lambda: self.addresses[0]),
                ("object()", object), ("BadIndex", BadIndex)],
            "datetime": labelled([datetime.datetime(2024, 2, 29, 12, 30), datetime.date(2020, 1, 1),
                                  datetime.datetime.min, datetime.datetime.max, datetime.time(1, 2, 3),
                                  datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc), None, 5, "2024"]) + [
                ("aware max", lambda: datetime.datetime.max.replace(
                    tzinfo=datetime.timezone(datetime.timedelta(hours=-23)))),
                ("aware min", lambda: datetime.datetime.min.replace(tzinfo=HugeTz())),
                ("bad tz", lambda: datetime.datetime(2020, 1, 1, tzinfo=BadTz()))],
            "message": handles("message", self.messages) + [("None", lambda: None),
                                                             ("attachment", lambda: self.attachments[0])] + wrong,
            "attachment": handles("attachment", self.attachments) + [("None", lambda: None),
                                                                     ("view", lambda: self.views[0])] + wrong,
            "view": handles("view", self.views) + [("None", lambda: None),
                                                   ("attachment", lambda: self.attachments[1])] + wrong,
            "address": handles("address", self.addresses) + [("None", lambda: None),
                                                             ("message", lambda: self.messages[2])] + wrong,
            "appointment": handles("appointment", self.appointments) + [("None", lambda: None),
                                                                       ("task", lambda: self.tasks[0])] + wrong,
            "task": handles("task", self.tasks) + [("None", lambda: None),
                                                   ("appointment", lambda: self.appointments[1])] + wrong,
            "person": handles("person", self.people) + [("None", lambda: None),
                                                        ("address", lambda: self.addresses[1])] + wrong,
            "recipient": handles("recipient", self.mapi_recipients) + [("None", lambda: None),
                                                                      ("message", lambda: self.messages[0])] + wrong,
        }
        self.tidy(None)

    def values(self):
        return [("collection " + name, (lambda x=x: x)) for name, x in sorted(self.items.items())]

    def tidy(self, rng):
        """Fills again each collection that grew past the limit, has no list
        storage, or (mostly) is empty."""
        for name in self.names:
            x = self.items[name]
            n = self.storage.text_length(x)
            if n < 0 or n > STORAGE_TEXT_LIMIT or (n == 0 and (rng is None or rng.random() < 0.7)):
                self.storage.fill(x, self.initial[self.kinds[name]])

    def check(self):
        """After the run: each collection, filled again, counts and enumerates its elements."""
        for name in self.names:
            x = self.items[name]
            initial = self.initial[self.kinds[name]]
            self.storage.fill(x, initial)
            assert len(x) == len(initial) and len(list(x)) == len(initial), name

    def supporting(self, attribute):
        return [n for n in self.names if hasattr(type(self.items[n]), attribute)]

    # ---- operands; each a (label, factory) pair ----
    def the(self, name):
        return (name, lambda: self.items[name])

    def element(self, rng, name):
        """A value of the collection's element kind (with some of other kinds),
        or one whose conversion empties the collection itself or adds to it."""
        kind = self.kinds[name]
        x = self.items[name]
        r = rng.random()
        if r < 0.15:
            return rng.choice(self.pool)
        if r < 0.2 and kind in ("datetime", "variant") and hasattr(type(x), "clear"):
            grow = rng.choice((0, 0, 1))
            what = "%s %s" % ("adding to" if grow else "emptying", name)
            if kind == "datetime":
                return ("datetime %s" % what, lambda: datetime.datetime(2020, 1, 1, tzinfo=ChangingTz(x, grow)))
            return ("ChangingClass %s" % what, lambda: ChangingClass(x, grow))
        return rng.choice(self.elements[kind])

    def index(self, rng, name):
        r = rng.random()
        if r < 0.6:
            return rng.choice(SMALL_KEYS)
        if r < 0.8:
            return rng.choice(EDGE_KEYS)
        if r < 0.88 and hasattr(type(self.items[name]), "clear"):
            x = self.items[name]
            return ("Emptying(%s)" % name, lambda: Emptying(x))
        return rng.choice(HOSTILE_KEYS)

    def key(self, rng, name):
        return self.slice(rng, name)[0] if rng.random() < 0.45 else self.index(rng, name)

    def slice(self, rng, name):
        """A slice pick, and its parts."""
        parts = [rng.choice(PLAIN_BOUNDS if rng.random() < 0.75 else EDGE_BOUNDS) for _ in range(2)]
        parts.append(rng.choice(PLAIN_STEPS if rng.random() < 0.75 else EDGE_STEPS))
        if hasattr(type(self.items[name]), "clear") and rng.random() < 0.05:
            x = self.items[name]
            parts[rng.randrange(3)] = ("Emptying(%s)" % name, lambda: Emptying(x))
        factories = [p[1] for p in parts]
        return ("slice(%s)" % ", ".join(p[0] for p in parts), lambda: slice(*[f() for f in factories])), parts

    def slice_source(self, rng, name):
        """A slice, and mostly a source of the length that slice selects (when
        its parts are plain) as a list, tuple or str, else any source."""
        pick, parts = self.slice(rng, name)
        if rng.random() < 0.3 or not all(p[0] in plain for p, plain in zip(parts, PLAIN_PARTS)):
            return [pick, self.sequence(rng, name)]
        values = [p[1]() for p in parts]
        x = self.items[name]
        picks = [self.element(rng, name) for _ in range(8)]
        shape = rng.choice(("list", "list", "tuple", "str"))

        def fitting():
            m = len(range(*slice(*values).indices(self.storage.count(x))))
            if shape == "str":
                return ("pqrs" * m)[:m]
            return shaped(shape, [picks[i % len(picks)][1]() for i in range(m)])
        return [pick, ("%s fitting %s [%s]" % (shape, pick[0], ", ".join(p[0] for p in picks)), fitting)]

    def count(self, rng, name):
        return rng.choice(COUNTS)

    def sequence(self, rng, name, itself=True):
        """A source of elements: a Python container of elements, a str, a
        hostile or lying sequence, another managed collection (or this one when
        `itself`), or a list that changes while it is read."""
        kind = self.kinds[name]
        r = rng.random()
        picks = [self.element(rng, name) for _ in range(rng.randint(0, 4))]
        labels = ", ".join(p[0] for p in picks)
        factories = [p[1] for p in picks]

        def make():
            return [f() for f in factories]
        if r < 0.35 or (r >= 0.8 and kind not in ("datetime", "variant")):
            shape = rng.choice(SHAPES)
            return ("%s[%s]" % (shape, labels), lambda: shaped(shape, make()))
        if r < 0.45:
            return rng.choice(labelled(["ab", "", "\U0001F600x", b"ab", range(3), None, 5]))
        if r < 0.6:
            n = len(picks)
            hostile = [("LyingSeq(%r)" % claim, (lambda claim=claim: LyingSeq(claim, make())))
                       for claim in (n + 3, max(n - 1, 0), 0, 1000, -1, 2 ** 64, sys.maxsize, "3")]
            hostile += [("RaisingSeq(at 1)", lambda: RaisingSeq(make(), 1)), ("BadLen", BadLen),
                        ("HugeLen", HugeLen), ("BadIter", BadIter), ("BadNext", BadNext),
                        ("raising generator", raising_generator)]
            label, factory = rng.choice(hostile)
            return ("%s[%s]" % (label, labels), factory)
        if r < 0.8:
            others = [n for n in self.names if itself or n != name]
            other = rng.choice(others)
            if rng.random() < 0.2 and other != name:  # an enumerator, never over the collection being changed
                return ("iter(%s)" % other, lambda: iterator_of(self.items[other]))
            return self.the(other)
        # A Python list that the conversion of its first element empties, or
        # makes grow (only these element converters run Python code).
        grow = rng.choice((0, 0, 2))
        changing = ChangingTz if kind == "datetime" else ChangingClass

        def source():
            src = make()
            if kind == "datetime":
                CHANGING[id(src)] = src
                src.insert(0, datetime.datetime(2021, 6, 1, tzinfo=ChangingTz(id(src), grow)))
            else:
                src.insert(0, ChangingClass(src, grow))
            return src
        return ("list[%s %s, %s]" % (changing.__name__, "growing" if grow else "emptying", labels), source)

    def arguments(self, rng, picks):
        """Mostly the picks as they are; sometimes one too few or one more."""
        r = rng.random()
        if r < 0.05 and picks:
            return picks[:-1]
        if r < 0.1:
            return picks + [rng.choice(self.pool)]
        return picks

    # ---- guards that keep the run fast ----
    def repeatable(self, x, n, refused_from):
        """The count to repeat x by in place of n. A count below `refused_from`
        (a larger one is refused at once) that could make more than
        PRODUCT_LIMIT elements empties x; while results are scripted it is also
        capped to SCRIPTED_COUNT_LIMIT, as scripted lengths are capped, since a
        scripted length answer may be taken in place of the storage's."""
        try:
            k = operator.index(n)
        except Exception:
            return n
        if not 1 < k < refused_from:
            return n
        if self.storage.size_bound(x) * k > PRODUCT_LIMIT:
            self.storage.fill(x, [])
        if self.scripted and k > SCRIPTED_COUNT_LIMIT:
            return SCRIPTED_COUNT_LIMIT
        return n


class Draw(object):
    """How a collection target draws its arguments: the collection from the
    names in `names`, then the operands from `operands(rng, name)`; `extra`
    are the exceptions besides the usual refusals that it may raise."""

    def __init__(self, lists, names, operands, extra):
        self.lists = lists
        self.names = names
        self.operands = operands
        self.extra = extra

    def prepare(self, rng):
        self.lists.tidy(rng)

    def choose(self, rng):
        name = rng.choice(self.names)
        return [self.lists.the(name)] + self.operands(rng, name)


def collection_targets(lists):
    """Targets of the list and collection protocol: (label, call, 0, keywords,
    Draw); call takes the collection first."""
    c = lists

    def method(name):
        return lambda x, *args, **kwargs: getattr(x, name)(*args, **kwargs)

    def set_item(x, k, v):
        x[k] = v

    def del_item(x, k):
        del x[k]

    def iadd(x, y):
        x += y

    def mul(x, n):
        n = c.repeatable(x, n, 2 ** 40)
        return x * n

    def rmul(x, n):
        n = c.repeatable(x, n, 2 ** 40)
        return n * x

    def imul(x, n):
        n = c.repeatable(x, n, 2 ** 31)
        x *= n

    def sizes(x):
        return len(x), bool(x), x.length

    def iterate(x):
        return [v for v in x]

    def abandon(x):
        it = iter(x)
        next(it, None)

    def sort_arguments(rng, name):
        return c.arguments(rng, [rng.choice(SORT_KEYS), rng.choice(SORT_REVERSE)][:rng.choice((0, 0, 1, 2))])

    def index_arguments(rng, name):
        return c.arguments(rng, [c.element(rng, name)] + [c.index(rng, name) for _ in range(rng.randint(0, 2))])

    def source(rng, name):
        # A counted collection extended with its own enumeration never ends
        # when the managed side declines the bulk concatenation (reported).
        return [c.sequence(rng, name, itself=hasattr(type(c.items[name]), "__getitem__"))]

    # A lone surrogate stored in a String collection is refused when it is
    # read back (UnicodeDecodeError, as for a String property).
    index_error, memory_error = (IndexError, UnicodeDecodeError), (IndexError, UnicodeDecodeError, MemoryError)
    table = [
        # (label, attribute the collection must have, call, operands, keywords, extra refusals)
        ("x[k]", "__getitem__", lambda x, k: x[k], lambda r, n: [c.key(r, n)], (), index_error),
        ("x[k] = v", "__setitem__", set_item, lambda r, n: [c.index(r, n), c.element(r, n)], (), index_error),
        ("x[slice] = y", "__setitem__", set_item, c.slice_source, (), index_error),
        ("del x[k]", "__delitem__", del_item, lambda r, n: [c.key(r, n)], (), index_error),
        ("x.insert", "insert", method("insert"),
         lambda r, n: c.arguments(r, [c.index(r, n), c.element(r, n)]), (), index_error),
        ("x.pop", "pop", method("pop"), lambda r, n: c.arguments(r, [c.index(r, n)][:r.randint(0, 1)]), (),
         index_error),
        ("x.index", "index", method("index"), index_arguments, (), index_error),
        ("x.count", "count", method("count"), lambda r, n: c.arguments(r, [c.element(r, n)]), (), index_error),
        ("x.remove", "remove", method("remove"), lambda r, n: c.arguments(r, [c.element(r, n)]), (),
         index_error),
        ("x.contains", "contains", method("contains"), lambda r, n: [c.element(r, n)], (), index_error),
        ("v in x", "__contains__", lambda x, v: v in x, lambda r, n: [c.element(r, n)], (), index_error),
        ("x.append", "append", method("append"), lambda r, n: c.arguments(r, [c.element(r, n)]), (),
         index_error),
        ("x.extend", "extend", method("extend"), source, (), index_error),
        ("x += y", "__iadd__", iadd, source, (), index_error),
        ("x + y", "__add__", lambda x, y: x + y, lambda r, n: [c.sequence(r, n)], (), memory_error),
        ("x * n", "__mul__", mul, lambda r, n: [c.count(r, n)], (), memory_error),
        ("n * x", "__rmul__", rmul, lambda r, n: [c.count(r, n)], (), memory_error),
        ("x *= n", "__imul__", imul, lambda r, n: [c.count(r, n)], (), index_error),
        ("x.sort", "sort", method("sort"), sort_arguments, ("key", "reverse"), index_error),
        ("x.reverse", "reverse", method("reverse"), lambda r, n: c.arguments(r, []), (), index_error),
        ("x.copy", "copy", method("copy"), lambda r, n: c.arguments(r, []), (), index_error),
        ("x.clear", "clear", method("clear"), lambda r, n: c.arguments(r, []), (), index_error),
        ("len(x), bool(x), x.length", "__len__", sizes, lambda r, n: [], (), index_error),
        ("iterate x to the end", "__iter__", iterate, lambda r, n: [], (), index_error),
        ("abandon an iterator of x", "__iter__", abandon, lambda r, n: [], (), index_error),
    ]
    out = []
    for label, attribute, call, operands, keywords, extra in table:
        names = lists.supporting(attribute)
        assert names, label
        out.append((label, call, 0, keywords, Draw(lists, names, operands, extra)))
    return out


# ---- the per-element callback record ------------------------------------------------------------

INT32_MAX = 2 ** 31 - 1
# Indexes given to the reading and changing slots (int32, as the slots take them):
# mostly small ones around the few items of a container, else the int32 limits.
GENERIC_SMALL_INDEXES = labelled([0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 4, -1, -1, -2, -3, -5, 6, 1000, -1000])
GENERIC_EDGE_INDEXES = labelled([INT32_MAX, INT32_MAX - 1, -2 ** 31, -2 ** 31 + 1])
# (target label, layouts, slot name, probe form, result codes, error codes); None
# among the result codes stands for a position (0 or more).
GENERIC_SLOTS = (
    ("next", (STEP,), "get", "next", (0, 1, 2), (2,)),
    ("list get", LISTS, "get", "list_get", (0, -1, -2), (-1, -2)),
    ("list set", (FULL_LIST,), "set", "set", (0, -1, -2), (-1, -2)),
    ("list append", (FULL_LIST,), "append", "append", (0, -1), (-1,)),
    ("list insert", (FULL_LIST,), "insert", "insert", (0, -1, -2), (-1, -2)),
    ("list remove", (FULL_LIST,), "remove", "remove", (1, 0, -1), (-1,)),
    ("list contains", (FULL_LIST,), "contains", "contains", (1, 0, -1), (-1,)),
    ("list index", (FULL_LIST,), "index", "index", (None, -1, -2), (-2,)),
    ("sequence get", SEQUENCES, "get", "seq_get", (0, -1, -2), (-1, -2)),
    ("sequence contains", (FULL_SEQ,), "contains", "contains", (1, 0, -1), (-1,)),
    ("sequence index", (FULL_SEQ,), "index", "index", (None, -1, -2), (-2,)),
)
INDEXED_FORMS = ("list_get", "set", "insert", "seq_get")  # -2: an IndexError, -1: any other error
CHANGING_FORMS = ("set", "append", "insert")
SEARCHING_FORMS = ("remove", "contains", "index")
# Errors the slots report besides the usual refusals, by their text: a null
# container or value, a list operation given something else than a list, a list
# item taken out of its place while it is converted.
GENERIC_ERRORS = {SystemError: ("null object reference", "bad argument to internal function"),
                  RuntimeError: ("list changed during item conversion",)}
# Element types whose handles are given to the slots that take a handle.
HANDLE_ELEMENTS = ("ImapFolderInfo", "ImapMessageInfo", "MailQuery", "MailMessage")
# Flags of a container: the list itself holds the items (the list slots change it
# in place), every item handed out is one of the items made for it, the
# sequence searches can be replayed on it.
LISTED, KNOWN, SCANNABLE, HOSTILE = "listed", "known", "scannable", "hostile"


class Wrong(Exception):
    """A slot's answer outside its contract: (what is wrong, the details)."""

    def __str__(self):
        return self.args[1]


class Pending(Exception):
    """The error pending when a slot is given a null container or value."""


class HostileKey(KeyError):
    """Raised by the hostile lists: an error that is not a ValueError (which
    the list searches take for "not found")."""


class Unknowable(Exception):
    """A replayed search reached a comparison with a managed element."""


class Incomparable(object):
    """Stands for a managed element in a replayed search (whose comparisons, and
    whose repr in the "not in list" message, ask the managed side)."""

    def __eq__(self, other):
        raise Unknowable()

    def __repr__(self):
        raise Unknowable()

    __hash__ = None


INCOMPARABLE = Incomparable()
OWN, CLEAR = Described(), Described()  # answers of a HostileList
END = Described()  # the end of a callable iterator


class Marker(Described):
    """A new object whose reference count is followed to the end of the input."""


class Claiming(Described):
    """An object whose __class__ claims another class (isinstance believes it)."""

    def __init__(self, claimed):
        self.claimed = claimed

    @property
    def __class__(self):
        return self.claimed


class OddGuid(uuid.UUID):
    """A UUID whose bytes_le is `odd` (raised when it is an exception class)."""

    def __init__(self, odd):
        uuid.UUID.__init__(self, int=7)
        object.__setattr__(self, "odd", odd)

    @property
    def bytes_le(self):
        if isinstance(self.odd, type):
            raise self.odd("bytes_le")
        return self.odd


class HostileList(list):
    """A list whose own index and remove (which the list searches call by name)
    give `answer`: raised when it is an exception class, returned otherwise;
    OWN answers as list does, CLEAR empties the list first. Its other methods
    refuse: the list slots work on the list's storage, and the sequence slots
    meet the refusing length and items."""

    def __init__(self, answer):
        list.__init__(self)
        self.answer = answer

    def search(self, value, method):
        answer = self.answer
        if answer is CLEAR:
            list.__delitem__(self, slice(None))
            answer = OWN
        if answer is OWN:
            return method(self, value)
        if isinstance(answer, type):
            raise answer("override")
        return answer

    def index(self, value):
        return self.search(value, list.index)

    def remove(self, value):
        return self.search(value, list.remove)

    def refuse(self, *args):
        raise HostileKey("list method called")

    __len__ = __getitem__ = __iter__ = __contains__ = append = insert = refuse


HOSTILE_ANSWERS = [("own", lambda: OWN)] * 4 + [
    ("clear", lambda: CLEAR), ("Hostile", lambda: Hostile), ("HostileKey", lambda: HostileKey),
    ("IndexError", lambda: IndexError), ("IndexOf(2)", lambda: IndexOf(2)), ("BadIndex", BadIndex),
    ("WrongIndex", WrongIndex)] + labelled([0, 3, INT32_MAX, 2 ** 31, -1, -2, 2 ** 100, "x", None, True])


class Cutting(Described):
    """An item whose comparison cuts its list down to the first item."""

    def __init__(self, storage):
        self.storage = storage

    def __eq__(self, other):
        list.__delitem__(self.storage, slice(1, None))
        return False

    __hash__ = object.__hash__


class Growing(Described):
    """An item whose comparison adds a new Marker to its list."""

    def __init__(self, case):
        self.case = case

    def __eq__(self, other):
        list.append(self.case.storage, self.case.fresh(Marker()))
        return False

    __hash__ = object.__hash__


class Draining(Described):
    """A sequence whose every item read takes its first item away."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        item = self.items[i]
        del self.items[0]
        return item


class FreshSeq(Described):
    """A sequence of `size` items made on demand (the converter accepts them)."""

    def __init__(self, case, size):
        self.case = case
        self.size = size

    def __len__(self):
        return self.size

    def __getitem__(self, i):
        if not 0 <= i < self.size:
            raise IndexError("FreshSeq index out of range")
        return self.case.callbacks.fresh_valid(self.case)


def raising_after(items, exc):
    for item in items:
        yield item
    raise exc("generator")


def fresh_items(case, size):
    for _ in range(size):
        yield case.callbacks.fresh_valid(case)


def refcounts(objects):
    return [sys.getrefcount(x) for x in objects]


KEPT_COUNT = refcounts([Marker()])[0]  # an object only a list holds
# Values of which the converters make new objects the tests follow.
FRESH_VALUES = {"Int32": lambda: int("70000"), "String": lambda: "".join(["ab", "c"]),
                "Guid": lambda: uuid.UUID(int=12345), "Stream": io.BytesIO, "Object": lambda: [1],
                "byte[]": lambda: bytearray(b"abc")}

CONTAINERS = {
    # (label, container made of the list of items and the case, flags); None: the list itself
    "step": [("iter(list)", lambda s, c: iter(s), (KNOWN,))] * 5 + [
        ("iter(tuple)", lambda s, c: iter(tuple(s)), (KNOWN,)),
        ("generator", lambda s, c: (v for v in s), (KNOWN,)),
        ("generator raising Hostile", lambda s, c: raising_after(s, Hostile), (KNOWN,)),
        ("generator raising HostileKey", lambda s, c: raising_after(s, HostileKey), (KNOWN,)),
        ("iterator emptying its list", lambda s, c: iter(lambda: s.pop(0) if s else END, END), (KNOWN,)),
        ("iter(LyingSeq(n+2))", lambda s, c: iter(LyingSeq(len(s) + 2, s)), (KNOWN,)),
        ("generator of new items", lambda s, c: fresh_items(c, len(s) or 2), (KNOWN,)),
        ("list", lambda s, c: s, ()), ("BadIter", lambda s, c: BadIter(), ()), ("BadNext", lambda s, c: BadNext(), ()),
        ("None", lambda s, c: None, ()), ("5", lambda s, c: 5, ()), ("null", lambda s, c: probe.null, ()),
    ],
    "list": [
        ("list", None, (LISTED, KNOWN))] * 8 + [("HostileList", None, (LISTED, KNOWN, HOSTILE))] * 3 + [
        ("tuple", lambda s, c: tuple(s), ()), ("LyingSeq(n+1)", lambda s, c: LyingSeq(len(s) + 1, s), ()),
        ("dict", lambda s, c: dict(enumerate(s)), ()), ("'abc'", lambda s, c: "abc", ()),
        ("None", lambda s, c: None, ()), ("5", lambda s, c: 5, ()), ("null", lambda s, c: probe.null, ()),
    ],
    "sequence": [("tuple", lambda s, c: tuple(s), (KNOWN, SCANNABLE))] * 6 + [
        ("list", None, (LISTED, KNOWN, SCANNABLE))] * 3 + [("HostileList", None, (LISTED, KNOWN, SCANNABLE, HOSTILE)),
        ("LyingSeq(n+2)", lambda s, c: LyingSeq(len(s) + 2, s), (KNOWN, SCANNABLE)),
        ("LyingSeq(0)", lambda s, c: LyingSeq(0, s), (KNOWN, SCANNABLE)),
        ("LyingSeq(-1)", lambda s, c: LyingSeq(-1, s), (KNOWN, SCANNABLE)),
        ("LyingSeq(2**64)", lambda s, c: LyingSeq(2 ** 64, s), (KNOWN, SCANNABLE)),
        ("LyingSeq('3')", lambda s, c: LyingSeq("3", s), (KNOWN, SCANNABLE)),
        ("RaisingSeq(at 1)", lambda s, c: RaisingSeq(s, 1), (KNOWN, SCANNABLE)),
        ("Draining", lambda s, c: Draining(s), (KNOWN,)),
        ("FreshSeq", lambda s, c: FreshSeq(c, len(s) or 2), (KNOWN,)),
        ("HugeLen", lambda s, c: HugeLen(), (SCANNABLE,)), ("BadLen", lambda s, c: BadLen(), (SCANNABLE,)),
        ("range(3)", lambda s, c: range(3), ()), ("'abc'", lambda s, c: "abc", ()), ("b'ab'", lambda s, c: b"ab", ()),
        ("dict", lambda s, c: dict(enumerate(s)), ()), ("generator", lambda s, c: (v for v in s), ()),
        ("None", lambda s, c: None, ()), ("5", lambda s, c: 5, ()), ("null", lambda s, c: probe.null, ()),
    ],
}


def search_code(form, answer):
    """The code of a list search whose call of the list's own method answers as
    `answer()` does."""
    try:
        result = answer()
    except Unknowable:
        raise
    except ValueError:
        return -1 if form == "index" else 0
    except Exception:
        return -2 if form == "index" else -1
    if form != "index":
        return 1
    try:
        position = operator.index(result)
    except Exception:
        return -2
    return position if 0 <= position <= INT32_MAX else -2


def scan_code(form, seq, value):
    """The code of a sequence search: contains reads the length before every
    position, index once before the scan."""
    try:
        size = len(seq)
        i = 0
        while i < size:
            item = seq[i]
            if item is value or item == value:
                return 1 if form == "contains" else i
            i += 1
            if form == "contains":
                size = len(seq)
        return 0 if form == "contains" else -1
    except Unknowable:
        raise
    except Exception:
        return -1 if form == "contains" else -2


def managed(x):
    """True for a wrapper or an imitation of one (their comparisons ask the managed side)."""
    t = type(x)
    return hasattr(t, "_tarvex_clr_host") or (t.__module__.startswith("tarvex.") and not issubclass(t, enum.Enum))


def record_problem(kind, item, rec, wrappers):
    """What is wrong with the element record a reader made of `item`, if anything."""
    if kind in ("handle", "interface"):
        if item is None:
            expected = 0 if kind == "handle" else (0, 0)
        elif id(item) in wrappers:
            expected = handle_of(item)
            rec = rec if kind == "handle" else rec[1]
        else:
            return None
    elif kind == "string" and (item is None or issubclass(type(item), str)):  # not a claimed __class__
        expected = (-1, None, False) if item is None else (len(item), str(item), True)
    elif kind == "int32" and type(item) is int:
        expected = item
    elif kind == "guid" and type(item) is uuid.UUID:
        expected = item.bytes_le
    elif kind == "bytes" and type(item) in (bytes, bytearray):
        expected = (1, len(item), bytes(item))
    else:
        return None
    return None if rec == expected else "record %r, not %r" % (rec, expected)


class GenericCase(object):
    """One call of a slot of the record: the container, the items made for it,
    the index and the element given, and what the test follows to its release
    (new objects, the handles given, the live handle count before)."""

    def __init__(self, callbacks, row, slot, flags, pending):
        self.callbacks = callbacks
        self.entry, self.layout, self.element, self.record_kind = row
        self.label, _, name, self.form, self.codes, self.failing = slot
        sub = LIST_SLOT if self.layout in LISTS else SEQ_SLOT
        self.slot = 0 if self.layout == STEP else sub[name]
        self.flags = flags
        self.pending = pending
        self.kind = ("object" if self.element == "Object" else "handle") if self.takes_value() else self.record_kind
        self.live = callbacks.live
        self.keep, self.handles, self.wrappers = [], [], set()
        self.changing = False
        self.frees = 0
        self.storage = self.items = self.container = self.index = self.value = None

    def takes_value(self):
        return self.form in CHANGING_FORMS + SEARCHING_FORMS

    def fresh(self, obj):
        self.keep.append(obj)
        return obj

    def handle(self, element):
        h = self.callbacks.new_handle(element)
        if h:
            self.handles.append(h)
        return h or 0

    def wrapper(self, element):
        w = self.callbacks.wrapper(element)
        if w is None:
            return self.fresh(Marker())
        self.wrappers.add(id(w))
        return self.fresh(w)

    def twin_at(self, element, k):
        """A new handle of the object of item k, which becomes a wrapper of that object."""
        h = self.handle(element)
        t = self.callbacks.twin(element, h)
        if t is not None:
            self.wrappers.add(id(t))
            self.fresh(t)
            self.items[k] = t
            list.__setitem__(self.storage, k, t)
        return h

    def drop(self):
        """Lets go of the container and the items (cycles through the list are cut)."""
        for held in (self.storage, self.items):
            if isinstance(held, list):
                list.__delitem__(held, slice(None))
        self.storage = self.items = self.container = self.value = None


class GenericCallbacks(object):
    """The callback record as a fuzz target: draws a slot's container, items,
    index and element, calls the slot and checks its answer."""

    def __init__(self, ref):
        self.ref = ref
        self.record = ref.callback("SetPyGenericCallbacks")
        self.static = ref.callback("SetPyStaticCallbacks")
        self.pool = []
        self.live = 0
        day = calendar_day()
        wrong = [("FakeWrapper", FakeWrapper), ("FakeInterfaceWrapper", FakeInterfaceWrapper),
                 ("object()", object), ("5", lambda: 5)]
        values = {
            "CalendarDay": labelled([day.MONDAY, day.NONE, day.MONDAY | day.TUESDAY, day(2 ** 31 - 1), day(2 ** 31),
                                     day(2 ** 40), 1, Color.RED, None]) + [
                ("Claiming(CalendarDay)", lambda: Claiming(day))],
            "Int32": labelled([0, -1, INT32_MAX, -2 ** 31, 2 ** 31, -2 ** 31 - 1, True, Color.RED, Color.HUGE,
                               MyInt(7), 1.5, "5", None]),
            "String": labelled(["", "a@x", "\ud800", "x\udfff", "\U0001F600\U00010348", "a\x00b", "caf\xe9",
                                "\u4e2d", MyStr("sub"), b"ab", None, 5]),
            "Guid": labelled([uuid.UUID(int=0), uuid.UUID(int=2 ** 128 - 1), str(uuid.UUID(int=5)),
                              uuid.UUID(int=5).bytes_le, None]) + [
                ("OddGuid(%s)" % label, lambda odd=odd: OddGuid(odd)) for label, odd in (
                    ("b'abc'", b"abc"), ("100 bytes", b"y" * 100), ("str", "x" * 16), ("bytearray", bytearray(16)),
                    ("Hostile", Hostile))] + [("Claiming(UUID)", lambda: Claiming(uuid.UUID))],
            "Stream": [("BytesIO", io.BytesIO), ("closed BytesIO", closed_stream), ("Claiming(BytesIO)",
                                                                                  lambda: Claiming(io.BytesIO)),
                       ("BytesAsStream", pyquell.BytesAsStream), ("StringIO", io.StringIO), ("BadStream", BadStream),
                       ("None", lambda: None)],
            "byte[]": labelled([b"", b"\x00\xff", "abc", None, 5]) + [
                ("bytearray", lambda: bytearray(b"abc")), ("memoryview", lambda: memoryview(bytearray(b"0123"))),
                ("strided memoryview", lambda: memoryview(b"0123456789")[::3]),
                ("released memoryview", released_view), ("BadBuffer", lambda: BadBuffer(b"xyz")),
                ("array('i')", lambda: array.array("i", [1, 2])),
                ("2-D memoryview", lambda: memoryview(bytearray(12)).cast("B", (3, 4)))],
            "Object": [],
        }
        self.own = {}
        for element, recipes in values.items():
            self.own[element] = [(label, (lambda c, f=f: f()), False) for label, f in recipes + wrong[:1]]
            self.own[element] += [("new %s" % element, lambda c: self.fresh_valid(c), False)] * 4
        for element in CLASSES:
            others = [e for e in sorted(CLASSES) if e != element][:3] + ["MailMessage"]
            self.own[element] = [("%s wrapper" % element, lambda c, e=element: c.wrapper(e), False)] * 12 + [
                ("%s wrapper" % other, lambda c, e=other: c.wrapper(e), False) for other in others] + [
                ("None", lambda c: None, False)] * 2 + [(label, (lambda c, f=f: f()), False) for label, f in wrong] + [
                ("Claiming(%s)" % element, lambda c, e=element: Claiming(python_class(e)), False)]
        self.hostile = [("Marker", lambda c: c.fresh(Marker()), False), ("BadEq", lambda c: BadEq(), False),
                        ("Cutting", lambda c: Cutting(c.storage), True), ("Growing", lambda c: Growing(c), True),
                        ("ChangingClass emptying", lambda c: ChangingClass(c.storage), True),
                        ("ChangingClass adding", lambda c: ChangingClass(c.storage, 1), True)]
        self.warm_up()

    def warm_up(self):
        """First uses that make what lives on (type names, bound tables)."""
        for element in sorted(CLASSES):
            self.wrapper(element)
        for entry, layout, element, kind in ENTRIES:
            if layout == FULL_LIST and element != "Object":
                probe.generic_entry(self.record, entry, LIST_SLOT["append"], "append", "handle", [],
                                    self.new_handle(element))
                target = self.new_handle(element)
                twin = self.twin(element, target)
                probe.generic_entry(self.record, entry, LIST_SLOT["contains"], "contains", "handle", [twin], target)
        gc.collect()

    # ---- managed objects, without a managed call that a scripted raise could take ----
    def new_handle(self, element):
        namespace = CLASSES[element][1]
        return self.ref.lib.tarvex_ref_new_object(("%s.%s" % (namespace, element)).encode())

    def wrapper(self, element):
        """A new wrapper of a new object (None when none is made)."""
        handle = self.new_handle(element)
        if not handle:
            return None
        obj, _, error = probe.static_entry(self.static, 1, 0, handle, TYPE_KEYS[element])
        return obj if error is None and type(obj) is python_class(element) else None

    def twin(self, element, handle):
        """A new wrapper holding a new handle of the object of `handle` (None
        when a scripted result or raise of an earlier input takes the calls)."""
        try:
            self.ref.script("getsa_ApparentlyTo", "handle", handle)
            return python_class(element)._cast_to(email.HeaderType.apparently_to).value
        except Exception:
            return None

    def fresh_valid(self, case):
        """A new item that the case's element converter accepts."""
        if case.element in CLASSES:
            return case.wrapper(case.element)
        return case.fresh(FRESH_VALUES.get(case.element, Marker)())

    # ---- drawing ----
    def mark(self):
        self.live = self.ref.counter("live")

    def item(self, rng, element):
        r = rng.random()
        if r < (0.3 if element == "Object" else 0.7):  # any value is an Object element
            return rng.choice(self.own[element])
        if r < 0.88:
            label, f = rng.choice(self.pool)
            return label, (lambda c: f()), False
        return rng.choice(self.hostile)

    def element_value(self, rng, element, count):
        """(label, make(case)) of the element given to a changing or searching slot."""
        r = rng.random()
        if element == "Object":
            if r < 0.3 and count:
                k = rng.randrange(count)
                return "item %d" % k, lambda c: c.items[k]
            if r < 0.45:
                return "new Marker", lambda c: c.fresh(Marker())
            if r < 0.5:
                return "null", lambda c: probe.null
            label, f = rng.choice(self.pool)
            return label, lambda c: f()
        if r < 0.3 and count:
            k = rng.randrange(count)
            return "handle of item %d" % k, lambda c: c.twin_at(element, k)
        if r < 0.4:
            return "null handle", lambda c: 0
        other = rng.choice(HANDLE_ELEMENTS) if r < 0.55 else element
        return "new %s handle" % other, lambda c: c.handle(other)

    def draw(self, rng, slot, row):
        """The (label, factory) pick of one call of `slot` of entry `row`."""
        entry, layout, element, kind = row
        family = "step" if layout == STEP else "list" if layout in LISTS else "sequence"
        label, make, flags = rng.choice(CONTAINERS[family])
        new_list = list
        if HOSTILE in flags:
            answer_label, answer = rng.choice(HOSTILE_ANSWERS)
            label = "HostileList(%s)" % answer_label
            new_list = lambda: HostileList(answer())  # noqa: E731
        recipes = [self.item(rng, element) for _ in range(rng.choice((0, 1, 1, 2, 2, 3, 4, 6)))]
        parts = ["entry %d %s: %s[%s]" % (entry, element, label, ", ".join(r[0] for r in recipes))]
        index = None
        if slot[3] in INDEXED_FORMS:
            r = rng.random()
            if r < 0.5 and recipes:  # a place of an item (or the end, for insert)
                index = labelled([rng.randrange(len(recipes) + (slot[3] == "insert"))])[0]
            else:
                index = rng.choice(GENERIC_SMALL_INDEXES if r < 0.9 else GENERIC_EDGE_INDEXES)
            parts.append("at " + index[0])
        value = None
        if slot[3] in CHANGING_FORMS + SEARCHING_FORMS:
            value = self.element_value(rng, element, len(recipes))
            parts.append("with " + value[0])
        nulled = label == "null" or (value is not None and value[0] == "null")
        pending = nulled and rng.random() < 0.3
        if pending:
            parts.append("with Pending pending")

        def factory():
            case = GenericCase(self, row, slot, flags, pending)
            case.storage = new_list()
            case.items = [f(case) for _, f, _ in recipes]
            case.changing = any(changing for _, _, changing in recipes)
            list.extend(case.storage, case.items)
            if value is not None:
                case.value = value[1](case)
            case.container = case.storage if make is None else make(case.storage, case)
            if index is not None:
                case.index = index[1]()
            case.frees = self.ref.counter("FreeInstance")
            return case
        return "; ".join(parts), factory

    # ---- the call and its checks ----
    def run(self, case):
        """Calls the slot; raises Wrong for an answer outside its contract, and
        passes on the error the slot reported unless the slots document it."""
        args = [case.container] + ([case.index] if case.index is not None else []) + (
            [case.value] if case.takes_value() else [])
        before = list.__getitem__(case.container, slice(None)) if LISTED in case.flags else None
        expected = self.expected(case, before)
        pending = Pending("pending") if case.pending else None
        if pending is not None:
            result = probe.generic_entry_pending(pending, self.record, case.entry, case.slot, case.form, case.kind,
                                                 *args)
        else:
            result = probe.generic_entry(self.record, case.entry, case.slot, case.form, case.kind, *args)
        del args
        code, out, error = result
        del result
        problems = self.judge(case, code, out, error, pending, before, expected)
        del out, before, expected
        if error is not None:  # its frames (and an AttributeError's object) would keep the items alive
            error.__traceback__ = error.__context__ = error.__cause__ = None
            if isinstance(error, AttributeError) and getattr(error, "obj", None) is not None:
                error.obj = None
        problems += self.released(case)
        if problems:
            raise Wrong(problems[0][0], "code %d, error %r: %s" % (code, error, problems[0][1]))
        if error is not None and pending is None:
            texts = GENERIC_ERRORS.get(type(error), ())
            if not any(t in str(error) for t in texts):
                raise error

    def expected(self, case, before):
        """(code, list contents after) as far as the call can be replayed, else None."""
        if case.pending or case.value is probe.null:
            return None
        if case.form in CHANGING_FORMS and before is not None:
            n, i, after = len(before), case.index, list(before)
            if case.form == "set":
                code = 0 if 0 <= i < n else -2
            else:  # an insert takes any index, as list.insert does
                code = 0
            if code == 0:
                if case.form == "set":
                    after[i] = INCOMPARABLE
                elif case.form == "append":
                    after.append(INCOMPARABLE)
                else:
                    after.insert(i, INCOMPARABLE)
            return code, after
        if case.form not in SEARCHING_FORMS or case.changing:
            return None
        value = case.value if case.kind == "object" else INCOMPARABLE
        # A wrapper compared with a wrapper, an imitation or None asks the managed
        # side (whose answer a scripted raise may take).
        if managed(value) or (value is None and any(managed(x) for x in case.items)):
            return None
        try:
            if case.layout in SEQUENCES:
                return (scan_code(case.form, case.container, value), None) if SCANNABLE in case.flags else None
            if before is None:
                return None
            clone = HostileList(case.container.answer) if HOSTILE in case.flags else []
            list.extend(clone, before)
            method = list.remove if case.form == "remove" else list.index
            if HOSTILE in case.flags:
                method = HostileList.remove if case.form == "remove" else HostileList.index
            return search_code(case.form, lambda: method(clone, value)), list.__getitem__(clone, slice(None))
        except Unknowable:
            return None

    def judge(self, case, code, out, error, pending, before, expected):
        """(what is wrong, details) for each part of the answer outside the contract."""
        problems = []
        if code not in case.codes and not (None in case.codes and code >= 0):
            problems.append(("code outside the slot's codes", "not one of %s" % (case.codes,)))
        failed = code in case.failing
        if failed and error is None:
            problems.append(("error code without an error", ""))
        if not failed and error is not None:
            problems.append(("error pending after a code that is no error", ""))
        if pending is not None and error is not None and type(error) is not Pending:
            problems.append(("pending error replaced", ""))
        if error is not None and ("already been freed" in str(error) or "does not refer to a managed" in str(error)):
            problems.append(("a handle used after its release", ""))
        if (failed and error is not None and pending is None and case.form in INDEXED_FORMS
                and (code == -2) != isinstance(error, IndexError)):
            problems.append(("-2 is an IndexError, -1 any other error", ""))
        if case.form in ("next", "seq_get", "list_get"):
            problems += self.judge_reader(case, code, out, before)
        if expected is not None:
            expected_code, expected_after = expected
            if code != expected_code:
                problems.append(("code differs from the replayed call", "expected %d" % expected_code))
            elif expected_after is not None:
                after = list.__getitem__(case.container, slice(None))
                if not self.same_list(case, after, expected_after):
                    problems.append(("list differs from the replayed call",
                                     "%d items, expected %d" % (len(after), len(expected_after))))
        return problems

    def judge_reader(self, case, code, out, before):
        if case.form == "list_get":
            rec = out
            if code == 0 and before is None:
                return [("a list read from something else than a list", "")]
            item = before[case.index] if code == 0 and 0 <= case.index < len(before) else INCOMPARABLE
        else:
            item, rec = out
            if code != 0:
                if item is not probe.untouched:
                    return [("an item handed out with a code that is no item", "")]
                return []
            if item is probe.untouched or item is probe.written:
                return [("code 0 without an item", "")]
            if KNOWN in case.flags and not any(item is x for x in case.items + case.keep):
                return [("an item handed out that the container does not hold", type(item).__name__)]
        if code != 0 or item is INCOMPARABLE:
            return []
        why = record_problem(case.record_kind, item, rec, case.wrappers)
        return [("record does not match the item", why)] if why else []

    @staticmethod
    def same_list(case, after, expected):
        if len(after) != len(expected):
            return False
        for got, want in zip(after, expected):
            if want is not INCOMPARABLE:
                if got is not want:
                    return False
            elif case.kind == "object":
                if got is not case.value:
                    return False
            elif case.value == 0:
                if got is not None:
                    return False
            elif type(got) is not python_class(case.element) or handle_of(got) != case.value:
                return False
        return True

    def released(self, case):
        """What the call kept or released twice, once the test has let go of
        everything: the new objects, then (once they are gone) the handles."""
        case.drop()
        problems = []
        for check in (self.kept_objects, self.kept_handles):
            found = check(case)
            if found:
                gc.collect()  # the hostile items make cycles
                found = check(case)
            problems += found
            del case.keep[:]
        return problems

    @staticmethod
    def kept_objects(case):
        counts = refcounts(case.keep)
        wrong = ["%s %+d" % (type(x).__name__, n - KEPT_COUNT) for x, n in zip(case.keep, counts) if n != KEPT_COUNT]
        return [("reference counts changed", ", ".join(wrong))] if wrong else []

    def kept_handles(self, case):
        out = []
        live = [h for h in case.handles if self.ref.lib.tarvex_ref_is_live(h)]
        if live:
            out.append(("a handle given to the slot is alive", "%d of %d" % (len(live), len(case.handles))))
        elif self.ref.counter("live") != case.live:
            out.append(("live handles changed", "%d -> %d" % (case.live, self.ref.counter("live"))))
        # Each handle given to the slot and each handle of a wrapper made for the
        # input is released once (a release of a released handle is counted too).
        frees = self.ref.counter("FreeInstance") - case.frees
        if frees != len(case.handles) + len(case.wrappers):
            out.append(("handles released %s" % ("twice" if frees > len(case.handles) + len(case.wrappers)
                                                  else "too few times"),
                        "%d releases of %d handles" % (frees, len(case.handles) + len(case.wrappers))))
        return out


class GenericDraw(object):
    """The draw of the calls of one slot (the Draw protocol of the loop)."""

    # RecursionError: Python's own, comparing two lists that hold themselves
    extra = (IndexError, AttributeError, HostileKey, RecursionError)

    def __init__(self, callbacks, slot):
        self.callbacks = callbacks
        self.slot = slot
        self.rows = [row for row in ENTRIES if row[1] in slot[1]]

    def prepare(self, rng):
        self.callbacks.mark()

    def choose(self, rng):
        return [self.callbacks.draw(rng, self.slot, rng.choice(self.rows))]


def generic_targets(callbacks):
    """Targets of the callback record, one per slot: (label, call, 0, keywords, draw)."""
    return [("generic " + slot[0], callbacks.run, 0, (), GenericDraw(callbacks, slot)) for slot in GENERIC_SLOTS]


# Results the managed side is scripted to give instead (what, value, text).
SCRIPTED_RESULTS = (
    [("int", v, None) for v in (0, 1, 2, -1, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, 2 ** 62, -2 ** 63, 2 ** 63 - 1,
                                3 << 62, 3155378975999999999, 3155378976000000000)]
    + [("type", 0, t) for t in ("Tarvex.Email.MailMessage", "Tarvex.Email.MailAddress", "Tarvex.Email.IMessage",
                                "Tarvex.Email.MailPriority", "Tarvex.Email.HtmlSaveOptions", "Tarvex.Email.Mime.ContentType",
                                "System.Object", "System.RuntimeType", "No.Such.Type", "")]
    + [("kind", k, None) for k in (0, 1, 2, 3, 4, -1, 99)]
    + [("string", 0, t) for t in (None, "", "\U0001F600", "x" * 300)]
    + [("assignable", v, None) for v in (0, 1)])


# A SystemError that reports a managed answer outside the protocol (a failing
# code without an error, no element) is the documented refusal while scripted
# results are queued. CPython's own "NULL without an exception" SystemError
# comes from len() and bool() of a collection whose length answer is negative
# (reported: the length slot passes it on without an error set).
SCRIPTED_FAILURE = re.compile(r"(failed \(-?\d+\)|reported -?\d+) without an error|delivered no element"
                              r"|reported an item but stored none"
                              r"|returned NULL without setting an (error|exception)|error return without exception set")


def bounded_length(script):
    """A scripted length answer (taken as int32) of at most 2**16: a larger one
    makes x[:], x.copy(), x + y and x * n build a list of that many places
    before the first element is read (about 10 s for 2**31-1, reported)."""
    entry, what, value, text = script
    if entry == "SqLength" and what == "int" and (value + 2 ** 31) % 2 ** 32 - 2 ** 31 > SCRIPTED_LENGTH_LIMIT:
        return entry, what, SCRIPTED_LENGTH_LIMIT, text
    return script


def put_back(cls, name, value):
    """Sets a static attribute to value again; a scripted raise left for its setter or its
    getter is taken and the set made once more."""
    for _ in range(3):
        try:
            getattr(cls, "set_" + name)(value)
            if getattr(cls, name) == value:
                return
        except Exception:
            continue
    raise AssertionError("%s.%s could not be put back" % (cls.__name__, name))


def env_int(name, default):
    text = os.environ.get(name, "")
    return int(text) if text.strip() else default


class FuzzTest(unittest.TestCase):
    def setUp(self):
        self.ref = reference()
        self.ref.reset()

    def tearDown(self):
        self.ref.reset()  # drops scripted raises not taken

    def classify(self, label, error, extra=(), scripted=False):
        """None for a clean refusal, else what is wrong with it. `extra`: the
        further exceptions the target may raise; `scripted`: managed results are
        scripted."""
        kind = type(error)
        if kind is Wrong:
            return error.args[0]
        if kind is IndexError and label in ("MailAddress[]", "MapiPropertyCollection[]",
                                            "MapiPropertyCollection[] =", "MapiRecipientCollection[]"):
            return None  # "list index out of range", or the interpreter's own index conversion
        if kind is MemoryError and kind in extra:
            return None  # a list of the requested size cannot be made, as Python's own list says
        if kind is SystemError and scripted:
            return None if SCRIPTED_FAILURE.search(str(error)) else "SystemError for a scripted answer"
        if kind is Hostile:
            return None  # the hostile object's own error, passed on
        if kind is NotImplementedError and str(error) == "multi-dimensional sub-views are not implemented":
            return None  # the interpreter's own refusal to iterate a 2-D memoryview that a member reads
        if kind is RuntimeError:
            return None if str(error).startswith("Proxy error(") else "RuntimeError that is not a managed error"
        if kind not in ALLOWED + tuple(extra):
            return "%s is not a clean refusal" % kind.__name__
        if kind is TypeError and error.args and isinstance(error.args[0], list):
            if not error.args[0] or not all(isinstance(x, str) for x in error.args[0]):
                return "TypeError list holds something other than messages"
        elif not error.args or not isinstance(error.args[0], str):
            return "%s without a message" % kind.__name__
        return None

    def test_random_arguments(self):
        seed = env_int("TARVEX_FUZZ_SEED", int.from_bytes(os.urandom(4), "big"))
        count = env_int("TARVEX_FUZZ_COUNT", 3000)
        seconds = env_int("TARVEX_FUZZ_SECONDS", 0 if os.environ.get("TARVEX_FUZZ_COUNT") else 10)
        trace = os.environ.get("TARVEX_FUZZ_TRACE") == "1"
        print("\ntest_fuzz: TARVEX_FUZZ_SEED=%d TARVEX_FUZZ_COUNT=%d TARVEX_FUZZ_SECONDS=%d"
              % (seed, count, seconds))
        sys.stdout.flush()
        had_faulthandler = faulthandler.is_enabled()
        faulthandler.enable()
        try:
            done, problems = self.run_inputs(random.Random(seed), count, seconds, trace)
        finally:
            if not had_faulthandler:
                faulthandler.disable()
        print("test_fuzz: %d inputs" % done)
        self.assertEqual(problems, [], "replay with TARVEX_FUZZ_SEED=%d TARVEX_FUZZ_COUNT=%d" % (seed, done))

    def test_described_members_take_their_shape_from_the_description(self):
        # no row of a described member carries a shape of its own, and the shapes are the
        # description's: every overload's keywords, one more argument than the longest takes
        table = targets(Fixtures())
        shapes = {}
        for row in table:
            try:
                shapes[row[0]] = described(row[0], row[1])[2:]
            except AssertionError:
                continue
            self.assertEqual(row[2:], shapes[row[0]], row[0])
        self.assertGreater(len(shapes), 150)
        self.assertEqual(shapes["MailMessage()"], (5, ("from_address", "to", "subject", "body")))
        self.assertEqual(shapes["Contact.load"], (3, ("file_path", "format", "stream")))
        self.assertEqual(shapes["ImapClient.create_folder"], (3, ("connection", "folder_name")))

    def test_repetition_counts_are_capped(self):
        """x * n, n * x and x *= n with every count of the table on every
        collection: the list a result could be sized from stays small, with
        the storage's own length and with the largest scripted length answer
        pending (a count of 2**31 on a length of 1 would be a 16 GB list)."""
        lists = Collections(self.ref)
        repeats = [t for t in collection_targets(lists) if t[0] in ("x * n", "n * x", "x *= n")]
        self.assertEqual(len(repeats), 3)
        self.addCleanup(self.ref.reset)
        for label, call, _, _, draw in repeats:
            for name in draw.names:
                for count_label, count in COUNTS:
                    for scripted in (False, True):
                        with self.subTest(target=label, collection=name, count=count_label, scripted=scripted):
                            self.ref.reset()
                            lists.tidy(None)
                            lists.scripted = scripted
                            if scripted:
                                self.ref.script("SqLength", "int", SCRIPTED_LENGTH_LIMIT)
                            x = lists.items[name]
                            try:
                                result = call(x, count())
                            except MemoryError:
                                # refused at once: the count is beyond what any list can hold
                                k = operator.index(count())
                                self.assertGreaterEqual(k, 2 ** 31 if label == "x *= n" else 2 ** 40)
                                continue
                            except Exception:
                                continue  # an element read the scripted length does not cover, a bad count
                            if label == "x *= n":  # repeated in the managed storage itself
                                self.assertLessEqual(lists.storage.count(x), PRODUCT_LIMIT)
                            else:
                                limit = SCRIPTED_PLACES_LIMIT if scripted else PRODUCT_LIMIT
                                self.assertLessEqual(len(result), limit)
        lists.scripted = False
        self.ref.reset()
        lists.check()

    def test_fixtures_made_again_past_the_object_limit(self):
        """A call that doubles a fixture's object graph (a message added to
        its own attachments) is the only target: the loop makes the fixtures
        again whenever the reference side's managed objects pass the limit, so
        they stay bounded and every handle is still given back."""
        ref = self.ref
        limit = 1000
        made = []  # the managed object count just after each making of the fixtures
        peak = [0]
        ceiling = ref.counter("objects") + 20 * limit  # without the bound, growth stops here

        ref.reset()
        self.addCleanup(ref.reset)
        Fixtures()
        first = ref.entries()[0]  # the first entry that making the fixtures calls

        def growing(f):
            made.append(ref.counter("objects"))

            def grow():
                if ref.counter("objects") < ceiling:
                    f.mapi_attachments.add("a", f.mapi_message)
                peak[0] = max(peak[0], ref.counter("objects"))
                ref.raise_next(first, "ArgumentException", "left over")  # as an unused scripted raise is
            return [("grow", grow, 0, ())]

        gc.collect()
        live = ref.counter("live")
        lists = Collections(ref)
        callbacks = GenericCallbacks(ref)
        done, problems, fixtures = self.loop(lists, callbacks, random.Random(1), 40, 0, False,
                                             object_limit=limit, table_of=growing)
        self.assertEqual((done, problems), (40, []))
        self.assertGreaterEqual(len(made), 4)  # one growth to past the limit takes about 8 inputs
        self.assertLess(peak[0], max(made) + 3 * limit)
        del fixtures, lists, callbacks
        gc.collect()
        self.assertEqual(ref.counter("live"), live)

    def test_statics_set_by_inputs_are_put_back(self):
        """Inputs that set a process-wide static (a lone surrogate among the values drawn)
        leave it as it was, after each input and after the run."""
        label, cls, name = STATICS[0]
        before = getattr(cls, name)
        found, set_to = [], []

        def setting(f):
            def set_it(*args):
                found.append(getattr(cls, name))  # what the input before left
                getattr(cls, "set_" + name)(*args)
                set_to.append(args[0])
            return [(label, set_it, 1, ())]
        lists = Collections(self.ref)
        callbacks = GenericCallbacks(self.ref)
        done, problems, fixtures = self.loop(lists, callbacks, random.Random(3), 300, 0, False,
                                             table_of=setting)
        self.assertEqual((done, problems), (300, []))
        self.assertEqual(getattr(cls, name), before)
        self.assertEqual(set(found), {before})
        # the draw did set a lone surrogate, and other values
        self.assertTrue(any(isinstance(v, str) and re.search("[\ud800-\udfff]", v) for v in set_to))
        self.assertGreater(len(set_to), 10)

    def run_inputs(self, rng, count, seconds, trace):
        gc.collect()
        live = self.ref.counter("live")
        lists = Collections(self.ref)
        callbacks = GenericCallbacks(self.ref)
        done, problems, fixtures = self.loop(lists, callbacks, rng, count, seconds, trace)
        self.ref.reset()
        # the objects the run used still work, and every handle is given back
        fixtures.message.subject = "after"
        self.assertEqual(fixtures.message.subject, "after")
        lists.check()
        del fixtures, lists, callbacks
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        return done, problems

    def loop(self, lists, callbacks, rng, count, seconds, trace, object_limit=FIXTURE_OBJECT_LIMIT,
             table_of=None):
        """Runs the inputs; gives (inputs run, problems, the fixtures in use at the end).
        table_of(fixtures), when given, makes the targets in place of the whole table."""
        def arm():
            fixtures = Fixtures()
            if table_of is None:
                table = targets(fixtures) + collection_targets(lists) + generic_targets(callbacks)
            else:
                table = table_of(fixtures)
            pool = int_values() + plain_values() + fixtures.values() + lists.values()
            lists.pool = callbacks.pool = pool
            return fixtures, table, pool, self.ref.counter("objects") + object_limit

        fixtures, table, pool, most_objects = arm()
        statics = dict((label, (cls, name, getattr(cls, name))) for label, cls, name in STATICS)
        scripted = False  # results scripted since the last reset
        entries = []  # entry names seen in the call log, for scripted managed failures
        accepted = {}  # (target, position) -> values a call was made with, so that half
        # of the picks go deeper than the first converter
        problems = []
        seen = set()
        deadline = time.time() + seconds if seconds else None
        done = 0
        while done < count and (deadline is None or time.time() < deadline):
            done += 1
            target = rng.choice(table)
            label, call, most, keywords = target[:4]
            draw = target[4] if len(target) > 4 else None
            if draw is not None:
                draw.prepare(rng)
                picks = draw.choose(rng)
            else:
                picks = []
                for position in range(rng.randint(0, most)):
                    known = accepted.get((label, position))
                    picks.append(rng.choice(known) if known and rng.random() < 0.5 else rng.choice(pool))
            named = {}
            if keywords and rng.random() < 0.3:
                for _ in range(rng.randint(1, 2)):
                    named[rng.choice(keywords + ("bogus",))] = rng.choice(pool)
            raise_entry = rng.choice(entries) if entries and rng.random() < 0.05 else None
            script = (rng.choice(entries),) + rng.choice(SCRIPTED_RESULTS) if entries and rng.random() < 0.1 else None
            if script:
                script = bounded_length(script)
            text = "#%d %s(%s)%s%s" % (done, label, ", ".join(p[0] for p in picks + [
                ("%s=%s" % (k, v[0]), None) for k, v in sorted(named.items())]),
                " raising in %s" % raise_entry if raise_entry else "",
                " with %s giving %s %r %r" % script if script else "")
            if trace:
                print(text)
                sys.stdout.flush()
            args = [factory() for _, factory in picks]
            kwargs = {k: factory() for k, (_, factory) in named.items()}
            if raise_entry:
                self.ref.raise_next(raise_entry, "ArgumentException", "scripted")
            if script:
                self.ref.script(*script)
                scripted = True
            lists.scripted = scripted
            try:
                call(*args, **kwargs)
                for position, pick in enumerate(picks if draw is None else ()):
                    known = accepted.setdefault((label, position), [])
                    if pick not in known:
                        known.append(pick)
            except Exception as e:
                why = self.classify(label, e, draw.extra if draw is not None else (), scripted)
                if why and (label, why) not in seen:
                    seen.add((label, why))
                    problems.append("%s: %s: %s: %s" % (text, why, type(e).__name__, str(e)[:200]))
                del e
            del args, kwargs
            if label in statics:
                put_back(*statics[label])
            CHANGING.clear()
            if self.ref.counter("objects") > most_objects:
                # the old fixtures (and the picks that name them) go before the new ones are made,
                # and no raise or result scripted for this input is left to fall on their making
                del fixtures, table, pool, picks, named, target, call, draw
                accepted.clear()
                lists.pool = callbacks.pool = []
                gc.collect()
                self.ref.reset()
                scripted = False
                fixtures, table, pool, most_objects = arm()
            if len(entries) < 200 and done % 50 == 0:
                entries = sorted(set(entries) | set(l.split(" ", 1)[0] for l in self.ref.calls()[-50:]))
                self.ref.reset()
                scripted = False
        return done, problems, fixtures


if __name__ == "__main__":
    unittest.main()
