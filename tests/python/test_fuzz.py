"""A bounded fuzz run of the converters and the overload trial: random Python
values, hostile objects and imitations of wrappers go into every argument kind
of representative members (constructors with overloads, setters of each kind,
static methods, methods, the cast family, item access). The interpreter must
survive, and every refusal must be a clean TypeError, OverflowError,
ValueError, BufferError or the managed side's RuntimeError "Proxy error(...)".

TARVEX_FUZZ_SEED replays a run, TARVEX_FUZZ_COUNT sets the number of inputs
(default 3000) and TARVEX_FUZZ_SECONDS the time limit (default 10, none when a
count is given), TARVEX_FUZZ_TRACE=1 prints every input before it runs (the
last line before a crash names the culprit)."""
import array
import datetime
import decimal
import enum
import faulthandler
import gc
import io
import os
import random
import sys
import time
import unittest
import uuid

import tarvex.email as email
import tarvex.pyquell as pyquell
from support import reference

ALLOWED = (TypeError, OverflowError, ValueError, BufferError)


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

    def values(self):
        return [("fixture " + name, (lambda v=v: v)) for name, v in sorted(vars(self).items())]


def setter(obj, name):
    def set_it(value):
        setattr(obj, name, value)
    return set_it


def targets(f):
    """(label, callable, most positional arguments, keywords)."""
    m = f.message
    out = [
        ("MailMessage()", email.MailMessage, 5, ("from_address", "to", "subject", "body")),
        ("MailMessage.__init__", m.__init__, 5, ("from_address", "to", "subject", "body")),
        ("MailAddress()", email.MailAddress, 5, ("address", "display_name", "display_name_encoding",
                                                 "ignore_smtp_check")),
        ("Attachment()", email.Attachment, 4, ("file_name", "media_type", "content_type", "content_stream",
                                               "name")),
        ("AlternateView()", email.AlternateView, 3, ("file_name", "media_type", "content_type", "content_stream")),
        ("LinkedResource()", email.LinkedResource, 3, ("file_name", "media_type", "content_stream")),
        ("ReferenceAttachment()", email.ReferenceAttachment, 2, ("uri",)),
        ("TarvexException()", email.TarvexException, 3, ("message", "format", "parameters", "parameter")),
        ("TarvexArgumentNullException()", email.TarvexArgumentNullException, 3,
         ("message", "format", "parameters", "parameter")),
        ("SmtpException()", email.SmtpException, 3, ()),
        ("TimeoutException()", email.TimeoutException, 3, ()),
        ("EmlSaveOptions()", email.EmlSaveOptions, 2, ("save_type",)),
        ("MsgSaveOptions()", email.MsgSaveOptions, 2, ("save_type",)),
        ("LinkedResourceRemovedEventArgs()", email.LinkedResourceRemovedEventArgs, 2, ("list",)),
        ("AlternateViewRemovedEventArgs()", email.AlternateViewRemovedEventArgs, 2, ("av",)),
        ("MailMessageCollection()", email.MailMessageCollection, 1, ()),
        # static methods
        ("MailMessage.load", email.MailMessage.load, 3, ("file_name", "stream", "options")),
        ("MailMessage.validate_message", email.MailMessage.validate_message, 2, ("file_name", "stream")),
        ("MailMessage.check_signature", email.MailMessage.check_signature, 2, ("file_name", "stream")),
        ("SaveOptions.create_save_options", email.SaveOptions.create_save_options, 2, ("save_type",)),
        ("Attachment.create_attachment_from_string", email.Attachment.create_attachment_from_string, 5,
         ("content", "name", "content_encoding", "media_type", "content_type")),
        ("AlternateView.create_alternate_view_from_string", email.AlternateView.create_alternate_view_from_string,
         4, ("content", "content_encoding", "media_type", "content_type", "transferencoding")),
        ("LinkedResource.create_linked_resource_from_string",
         email.LinkedResource.create_linked_resource_from_string, 4, ("content", "content_encoding", "media_type")),
        ("GlobalFormattingOptions.set_header_format", email.GlobalFormattingOptions.set_header_format, 2, ()),
        # methods
        ("MailMessage.save", m.save, 3, ("file_name", "stream", "options")),
        ("MailMessage.attach_signature", m.attach_signature, 3, ("certificate", "detached")),
        ("MailMessage.encrypt", m.encrypt, 2, ("certificate", "certificates")),
        ("MailMessage.decrypt", m.decrypt, 2, ("certificate",)),
        ("MailMessage.set_html_body", m.set_html_body, 3, ("value", "detect_encoding")),
        ("MailMessage.get_html_body_text", m.get_html_body_text, 2, ("show_url",)),
        ("MailMessage.create_read_receipt", m.create_read_receipt, 3, ("from_address", "body_text")),
        ("MailMessage.add_attachment", m.add_attachment, 2, ("attachment",)),
        ("MailMessage.add_alternate_view", m.add_alternate_view, 2, ("view",)),
        ("MailMessage.import_from_stream", m.import_from_stream, 2, ("stream",)),
        ("MailMessage.get_alternate_view_content", m.get_alternate_view_content, 2, ("media_type",)),
        ("MailMessage.clone", m.clone, 1, ()),
        ("LinkedResourceCollection.remove_at", f.linked.remove_at, 3, ("index", "remove_html_link")),
        ("MailAddressCollection.add_range", f.collection.add_range, 2, ("addresses",)),
        ("MailAddressCollection.add", f.collection.add, 2, ("addresses",)),
        ("SecureEmailManager.check_signature", f.manager.check_signature, 3, ("msg", "certificate_for_decrypt")),
        ("SecureEmailManager.attach_signature", f.manager.attach_signature, 4, ("msg", "certificate", "options")),
        ("IMessage.save", f.imessage.save, 2, ("file_name", "stream")),
        ("AttachmentBase.save", f.attachment.save, 2, ("stream", "file_name")),
        ("HeaderType._cast_from", f.header._cast_from, 2, ()),
        ("MailAddress[]", lambda i: f.address[i], 1, ()),  # IndexError allowed: see classify
        ("MailMessage ==", lambda x: m == x, 1, ()),
        ("MailMessage !=", lambda x: m != x, 1, ()),
    ]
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
                       (f.signature_options, ("detached",))):
        for name in names:
            out.append(("%s.%s =" % (type(obj).__name__, name), setter(obj, name), 1, ()))
    for cls in (email.MailMessage, email.IMessage, email.MailAddress, email.MhtTemplateName,
                email.GlobalFormattingOptions, email.HeaderType, email.MailPriority, email.AttachmentPermissionType):
        for name in ("_cast_to", "_cast_as", "_is_assignable", "_reinterpret_obj", "_cast_from"):
            out.append(("%s.%s" % (cls.__name__, name), getattr(cls, name), 2, ()))
    return out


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


def env_int(name, default):
    text = os.environ.get(name, "")
    return int(text) if text.strip() else default


class FuzzTest(unittest.TestCase):
    def setUp(self):
        self.ref = reference()
        self.ref.reset()

    def tearDown(self):
        self.ref.reset()  # drops scripted raises not taken

    def classify(self, label, error):
        """None for a clean refusal, else what is wrong with it."""
        kind = type(error)
        if kind is IndexError and label == "MailAddress[]":
            return None  # "list index out of range", or the interpreter's own index conversion
        if kind is Hostile:
            return None  # the hostile object's own error, passed on
        if kind is RuntimeError:
            return None if str(error).startswith("Proxy error(") else "RuntimeError that is not a managed error"
        if kind not in ALLOWED:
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

    def run_inputs(self, rng, count, seconds, trace):
        gc.collect()
        live = self.ref.counter("live")
        fixtures = Fixtures()
        done, problems = self.loop(fixtures, rng, count, seconds, trace)
        self.ref.reset()
        # the objects the run used still work, and every handle is given back
        fixtures.message.subject = "after"
        self.assertEqual(fixtures.message.subject, "after")
        del fixtures
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        return done, problems

    def loop(self, fixtures, rng, count, seconds, trace):
        table = targets(fixtures)
        pool = int_values() + plain_values() + fixtures.values()
        entries = []  # entry names seen in the call log, for scripted managed failures
        accepted = {}  # (target, position) -> values a call was made with, so that half
        # of the picks go deeper than the first converter
        problems = []
        seen = set()
        deadline = time.time() + seconds if seconds else None
        done = 0
        while done < count and (deadline is None or time.time() < deadline):
            done += 1
            label, call, most, keywords = rng.choice(table)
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
            try:
                call(*args, **kwargs)
                for position, pick in enumerate(picks):
                    known = accepted.setdefault((label, position), [])
                    if pick not in known:
                        known.append(pick)
            except Exception as e:
                why = self.classify(label, e)
                if why and (label, why) not in seen:
                    seen.add((label, why))
                    problems.append("%s: %s: %s: %s" % (text, why, type(e).__name__, str(e)[:200]))
                del e
            del args, kwargs
            if len(entries) < 200 and done % 50 == 0:
                entries = sorted(set(entries) | set(l.split(" ", 1)[0] for l in self.ref.calls()[-50:]))
                self.ref.reset()
        return done, problems


if __name__ == "__main__":
    unittest.main()
