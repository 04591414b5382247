"""The staged type stubs against the live module: what each class's stub says about construction,
the values its properties and no-argument methods give, and the keyword names of its overloads
agree with what the objects do. Small fixtures with content (a composed message, that message
loaded back, its MAPI conversion, a MAPI message, a PST with a folder and messages, sparse
messages without subject, CC or recipients, stored too, an IMAP client's listing of a draft and a
sparse message it was given, MBOX readers of both framings read past their end, and a loaded
forward converted to MAPI; every item of the listings) start a walk over every object their
members reach, so that collections have items to check; lookups that can miss are probed (a store
asked for every predefined folder it lacks); then one object of every class made without
arguments is walked, even of a class the fixtures reached. Every result the lookup pattern types
Optional must be seen None, unless the reference side refuses it; and every such lookup of one
argument reached must answer None for a name, id or tag that is not there, not raise.

None is checked both ways (the rule is codegen/stubs.py's): a result typed `Union[X, MaybeNone]`
that reads None on these ordinary objects is a failure (None is an answer there: Optional), as
it is on a bare object unless BARE_NONES says why that None is rare; and so is a result typed
Optional that the walk never sees None for, unless one of OPTIONAL_REASONS says why None is its
answer all the same.

The measurement alone, after a change of what the reference side models (every None a
`MaybeNone` result gave, where, and whether it is listed):
    TARVEX_BUILD_DIR=build PYTHONPATH=build/stage/py311 python3.11 tests/python/test_stub_truth.py --nones"""
import ast
import datetime
import re
import decimal
import enum
import io
import os
import sys
import unittest
import uuid

import tarvex
import tarvex.email as email
from tarvex.email import calendar, mapi
from tarvex.email.clients import imap
from tarvex.email._glimmex import _generic, _interop
from tarvex.email.storage import mbox, olm, pst

from oracle import module_tree
import support  # (runs in the scratch directory)
from support import generic_answers  # noqa: E402

setUpModule, tearDownModule = generic_answers()

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "codegen"))
import stubs as stub_rules  # noqa: E402  (the generator's rule of None in results)

PACKAGE = os.path.dirname(os.path.abspath(tarvex.__file__))
NO_CONSTRUCTOR = "type has no available constructor"
# calls that change the object (or the process) for everything read after them
SKIPPED = {"clear", "reverse", "sort", "dispose", "close", "flush", "pop"}
# overload texts that say the stub's keywords or arity are not the runtime's
REFUSALS = ("missing required argument", "keyword argument", "takes at most", "takes no ",
            "takes exactly", "positional argument")

# Managed errors a call may raise on these fixtures, by the text they carry and the members
# (a pattern of the member's name) they are accepted for; each with the reason it is no
# disagreement with the stub. Every row must fire on the fixtures.
ACCEPTED = [
    (RuntimeError, "InvalidCastException", r"get_(boolean|int32|long|short|float|double|date_time|string|guid|currency)",
     "a typed get_* of a property whose value has another type"),
    (ValueError, "fileno method is not supported", r"fileno", "a stream over managed memory has no descriptor"),
    (RuntimeError, "The client has no host to connect to.",
     r"commit_deletes|list_folders|list_messages|get_mailbox_info|get_message_count",
     "a mail client made without a host has no server to ask"),
    (RuntimeError, "was never given: a client chooses it when it connects", r"port|timeout|security_options",
     "a client made without a port, timeout or security mode has none chosen yet"),
]
# MaybeNone results seen None only on an object the walk made bare (X() with nothing set), with
# why that None is rare: such an object is no ordinary one, since its class's objects come from
# the API filled in. Each row must read None on the walk. (None now: the read-only members such
# objects left unset refuse, as a store's folders and messages have them written.)
BARE_NONES = {}
# Why a result typed Optional may never read None on these fixtures: (reason, test of
# (member name, the member's stub, its type_form)). Each reason must apply to some member reached.
NULLABLE_VALUES = (int, bool, datetime.datetime)
OPTIONAL_REASONS = [
    ("a property the user can set to None", lambda name, settable, type_form: settable),
    ("a nullable value (its has-value flag)",
     lambda name, settable, type_form: any(s[0] == "exact" and s[1] in NULLABLE_VALUES for s in type_form[1])),
]


def stub_path(module_name):
    return os.path.join(PACKAGE, *(module_name.split(".")[1:] + ["__init__.pyi"]))


def subscript_args(node):
    """The arguments of X[...]: an ast.Index wraps them before 3.9."""
    s = node.slice
    if type(s).__name__ == "Index":
        s = s.value
    return list(s.elts) if isinstance(s, ast.Tuple) else [s]


def dotted(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        return dotted(node.value) + "." + node.attr
    return None


def is_none(node):
    # NameConstant before 3.8, Constant after
    return getattr(node, "value", 0) is None and type(node).__name__ in ("NameConstant", "Constant")


def lookup(owner, path):
    for part in path.split("."):
        owner = getattr(owner, part)
    return owner


BUILTIN = {"bool": bool, "int": int, "float": float, "str": str, "bytes": bytes,
           "bytearray": bytearray, "object": object, "slice": slice, "memoryview": memoryview}
MODULES = {"_dt": datetime, "_uuid": uuid, "_decimal": decimal, "_generic": _generic,
           "_interop": _interop}


class Stubs(object):
    """Every class of every staged stub, with its members' annotations turned into type_forms:
    ("any",) ("none",) ("never",) ("exact", t) ("class", C) ("union", [s]) ("list", s)
    ("iter", s, typing name) ("stream",) ("callable", s) ("maybe",)."""

    def __init__(self):
        self.classes = {}  # runtime class -> StubClass
        self.helpers = {}  # (module, helper class name) -> ast node of a mixed member's descriptor
        for module in module_tree():
            with open(stub_path(module.__name__)) as f:
                tree = ast.parse(f.read())
            helpers = dict((n.name, n) for n in tree.body if isinstance(n, ast.ClassDef)
                           and any(dotted(d) == "type_check_only" for d in n.decorator_list))
            self.walk(module, tree.body, "", helpers)

    def walk(self, module, body, prefix, helpers):
        for node in body:
            if isinstance(node, ast.ClassDef) and node.name not in helpers:
                cls = lookup(module, prefix + node.name)
                if not issubclass(cls, enum.Enum):
                    self.classes[cls] = StubClass(self, module, node, helpers, prefix + node.name)
                self.walk(module, node.body, prefix + node.name + ".", helpers)

    def type_form(self, node, module):
        if node is None or is_none(node):
            return ("none",)
        if isinstance(node, ast.Subscript):
            head, args = dotted(node.value), subscript_args(node)
            if head == "Optional":
                return ("union", [self.type_form(args[0], module), ("none",)])
            if head == "Union":
                return ("union", [self.type_form(a, module) for a in args])
            if head == "List":
                return ("list", self.type_form(args[0], module))
            if head in ("Iterable", "Iterator", "Sequence"):
                return ("iter", self.type_form(args[0], module), head)
            if head == "IO":
                return ("stream",)
            if head == "Callable":
                return ("callable", self.type_form(args[1], module))
            if head == "ClassVar":
                return self.type_form(args[0], module)
            raise AssertionError("unknown annotation %s" % head)
        name = dotted(node)
        if name in ("Any", "_typeshed.ReadableBuffer"):
            return ("any",)
        if name == "NoReturn":
            return ("never",)
        if name == "MaybeNone":
            return ("maybe",)
        if name in BUILTIN:
            return ("exact", BUILTIN[name])
        head, _, rest = name.partition(".")
        if head in MODULES:
            target = lookup(MODULES[head], rest)
        elif head == "tarvex":
            parts = name.split(".")
            for k in range(len(parts) - 1, 1, -1):
                mod = sys.modules.get(".".join(parts[:k]))
                if mod is not None:
                    target = lookup(mod, ".".join(parts[k:]))
                    break
        else:
            target = lookup(module, name)
        return ("class", target)


class StubClass(object):
    def __init__(self, stubs, module, node, helpers, qualname):
        self.module = module
        self.name = node.name
        self.qualname = "%s.%s" % (module.__name__, qualname)
        self.properties = {}  # name -> type_form
        self.settable = set()  # names of the properties with a setter
        self.methods = {}  # name -> [(params [(name, type_form, positional only, has default)], result type_form, static)]
        self.mixed = {}  # name -> instance result type_form
        self.inits = []
        for item in node.body:
            if isinstance(item, ast.FunctionDef):
                decorators = [dotted(d) for d in item.decorator_list]
                if "property" in decorators:
                    self.properties[item.name] = stubs.type_form(item.returns, module)
                    continue
                if any(d and d.endswith(".setter") for d in decorators):
                    self.settable.add(item.name)
                    continue
                static = "staticmethod" in decorators
                a = item.args
                args = a.args if static else a.args[1:]
                defaults = len(a.defaults)
                params = [(p.arg, stubs.type_form(p.annotation, module), p.arg.startswith("__"),
                           i >= len(args) - defaults) for i, p in enumerate(args)]
                form = (params, stubs.type_form(item.returns, module), static)
                (self.inits if item.name == "__init__" else self.methods.setdefault(item.name, [])).append(form)
            elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                helper = dotted(item.annotation)
                if helper in helpers:
                    get = [f for f in helpers[helper].body if isinstance(f, ast.FunctionDef)][1]
                    self.mixed[item.target.id] = stubs.type_form(get.returns, module)[1]
        self.element = None
        for name in ("__next__", "__getitem__"):
            for params, result, _ in self.methods.get(name, []):
                if not params or params[0][1] == ("exact", int):
                    self.element = result
        self.iterator = None
        for _, result, _ in self.methods.get("__iter__", []):
            self.iterator = result

    def constructible(self):
        return any(all(p[1] != ("never",) for p in params) for params, _, _ in self.inits) or not self.inits


class Walk(object):
    """Reads and calls what the stubs declare on every object reached from the fixtures."""

    def __init__(self, stubs):
        self.stubs = stubs
        self.problems = []
        self.accepted = {}
        self.optional = {}  # "module.Class.member" typed Optional -> [seen None, settable, name, type_form]
        self.checked = 0
        self.calls = 0
        self.seen = {}
        self.samples = {}  # runtime class -> one object of it, for arguments
        self.queue = []  # (object, origin)
        self.origin = "fixture"  # of the object being visited: "fixture", or "bare" (X() and what it reaches)
        self.nones = {}  # "module.Class.member" typed MaybeNone that read None -> {origin: where}
        self.refused = {}  # "module.Class.member" whose None was only the generic answer -> where
        self.answered = {}  # "module.Class.member" typed Optional -> a call of it that gave a value

    def note(self, where, text):
        self.problems.append("%s: %s" % (where, text))

    def check(self, where, value, type_form, depth=0, member=None, again=None):
        """Checks a value against the stub's type form. `again` calls the member once more: a None
        that it refuses to give with the generic answers off is no answer at all (a read-only
        property no model wrote, a member not modelled), and says nothing about the stub."""
        if value is None and member is not None and again is not None and self.refuses(again):
            self.refused.setdefault(member[0], where)
            return
        self.checked += 1
        if member is not None and type_form[0] == "union" and ("none",) in type_form[1]:
            seen = self.optional.setdefault(member[0], [False, member[1], member[0].rsplit(".", 1)[1], type_form])
            seen[0] = seen[0] or value is None
            if value is not None and again is not None:
                self.answered.setdefault(member[0], again)
        if member is not None and value is None and type_form[0] == "union" and ("maybe",) in type_form[1]:
            self.nones.setdefault(member[0], {}).setdefault(self.origin, where)
            return
        bad = self.mismatch(value, type_form, depth)
        if bad:
            self.note(where, bad)

    @staticmethod
    def refuses(call):
        """Whether the call refuses by name while the generic answers are off."""
        lib = support.reference().lib
        was = lib.tarvex_ref_set_generic_answers(0)
        try:
            call()
        except RuntimeError as e:
            return "does not model" in str(e)
        except Exception:
            return False
        finally:
            lib.tarvex_ref_set_generic_answers(was)
        return False

    def mismatch(self, value, type_form, depth=0):
        kind = type_form[0]
        if kind == "any":
            self.add(value)
            return None
        if kind == "none":
            return None if value is None else "%s where the stub says None" % type(value).__name__
        if kind == "never":
            return "a value where the stub says NoReturn"
        if kind == "exact":
            return None if type(value) is type_form[1] else "%s where the stub says %s" % (
                type(value).__name__, type_form[1].__name__)
        if kind == "maybe":
            return "a value MaybeNone stands for"
        if kind == "union":
            if value is None and ("maybe",) in type_form[1]:
                return "None where the stub says MaybeNone (None is an ordinary answer here: Optional)"
            found = [self.mismatch(value, s, depth) for s in type_form[1]]
            return None if None in found else " / ".join(found)
        if kind == "stream":
            return None if hasattr(value, "read") else "%s is no stream" % type(value).__name__
        if kind == "callable":
            return None if callable(value) else "%s is not callable" % type(value).__name__
        if kind == "list":
            if type(value) is not list:
                return "%s where the stub says a list" % type(value).__name__
            return self.items(value, type_form[1], depth)
        if kind == "iter":
            try:
                it = iter(value)
            except TypeError:
                return "%s is not iterable" % type(value).__name__
            return self.items(it, type_form[1], depth)
        cls = type_form[1]
        if value is None:
            return "None where the stub says %s" % cls.__name__
        if not isinstance(value, cls):
            return "%s where the stub says %s" % (type(value).__name__, cls.__name__)
        self.add(value)
        info = self.stubs.classes.get(type(value))
        if info is not None and depth < 3:
            if info.element is not None and (info.iterator is None or isinstance(value, _interop._IterWrapper)):
                if hasattr(value, "__len__"):
                    return self.items([value[i] for i in range(min(len(value), 3))], info.element, depth)
            if info.iterator is not None and type(value) not in (_interop._StreamWrapper,):
                return self.mismatch(iter(value), info.iterator, depth + 1)
            if info.element is not None and isinstance(value, _interop._IterWrapper):
                return self.items(value, info.element, depth)
        return None

    def items(self, iterable, type_form, depth):
        for n, item in enumerate(iterable):
            if n == 3:
                break
            if item is None and type_form[0] == "union" and ("maybe",) in type_form[1]:
                continue  # a None item the walk's own calls (append(None), ...) stored
            bad = self.mismatch(item, type_form, depth + 1)
            if bad:
                return "item %d: %s" % (n, bad)
        return None

    def add(self, value, always=False):
        """Queues an object for a visit (at most two of a class, but for `always`)."""
        t = type(value)
        if t in self.stubs.classes:
            self.samples.setdefault(t, value)
            if self.seen.get(t, 0) < 2 or always:
                self.seen[t] = self.seen.get(t, 0) + 1
                self.queue.append((value, self.origin))

    def outcome(self, where, name, call):
        """The call's value, or None after a refusal (noted) or an accepted managed error."""
        self.calls += 1
        try:
            return True, call()
        except Exception as e:
            for error, text, names, reason in ACCEPTED:
                if isinstance(e, error) and text in str(e) and re.match("(%s)$" % names, name):
                    self.accepted[reason] = self.accepted.get(reason, 0) + 1
                    return False, None
            self.note(where, "raised %s: %s" % (type(e).__name__, e))
        return False, None

    def visit(self, obj):
        cls = type(obj)
        where = "%s.%s" % (cls.__module__, cls.__name__)
        done = set()  # a name the most derived stub declares hides the bases' declarations
        for k in cls.__mro__:
            info = self.stubs.classes.get(k)
            if info is None:
                continue
            names = set(info.properties) | set(info.mixed) | set(info.methods)
            hidden, done = done, done | names
            for name, type_form in sorted(info.properties.items()):
                if name in hidden:
                    continue
                read = lambda name=name: getattr(obj, name)  # noqa: E731
                ok, value = self.outcome(where + "." + name, name, read)
                if ok:
                    self.check(where + "." + name, value, type_form,
                               member=(info.qualname + "." + name, name in info.settable), again=read)
            for name, type_form in sorted(info.mixed.items()):
                if name in hidden:
                    continue
                read = lambda name=name: getattr(obj, name)()  # noqa: E731
                ok, value = self.outcome(where + "." + name + "()", name, read)
                if ok:
                    self.check(where + "." + name + "()", value, type_form, member=(info.qualname + "." + name, False),
                               again=read)
            for name, forms in sorted(info.methods.items()):
                if name in hidden or name.startswith("__") or name in SKIPPED or name.startswith("set_"):
                    continue
                for params, result, static in forms:
                    member = (info.qualname + "." + name, False)
                    if not params:
                        read = lambda name=name: getattr(obj, name)()  # noqa: E731
                        ok, value = self.outcome(where + "." + name + "()", name, read)
                        if ok:
                            self.check(where + "." + name + "()", value, result, member=member, again=read)
                    else:
                        self.keyword_call(where + "." + name, getattr(obj, name), params, result, member)

    def argument(self, type_form):
        """A value of the type_form for a call, or raise LookupError when the fixtures have none."""
        kind = type_form[0]
        if kind == "union":
            for s in type_form[1]:
                if s != ("none",):
                    try:
                        return self.argument(s)
                    except LookupError:
                        pass
            if ("none",) in type_form[1]:
                return None
            raise LookupError
        if kind == "exact":
            return {bool: False, int: 1, float: 1.5, str: "x", bytes: b"x", bytearray: bytearray(b"x"),
                    object: 1}[type_form[1]]
        if kind in ("list", "iter"):
            return []
        if kind == "stream":
            return io.BytesIO()
        if kind in ("any", "none"):
            return None
        if kind == "class":
            cls = type_form[1]
            if isinstance(cls, type) and issubclass(cls, enum.Enum):
                return list(cls)[0]
            made = {datetime.date: datetime.date(2024, 1, 2), datetime.time: datetime.time(1, 2),
                    datetime.timedelta: datetime.timedelta(1), uuid.UUID: uuid.UUID(int=5),
                    decimal.Decimal: decimal.Decimal("1.5")}
            if cls in made:
                return made[cls]
            for t, sample in self.samples.items():
                if issubclass(t, cls):
                    return sample
        raise LookupError

    def keyword_call(self, where, bound, params, result, member=None):
        try:
            args = [self.argument(p[1]) for p in params if p[2]]
            kwargs = dict((p[0], self.argument(p[1])) for p in params if not p[2] and not p[3])
        except LookupError:
            return
        self.calls += 1
        try:
            value = bound(*args, **kwargs)
        except TypeError as e:
            if any(r in str(e) for r in REFUSALS):
                self.note(where, "refused the stub's keywords %s: %s" % (sorted(kwargs), e))
            return
        except Exception:
            # made-up arguments: the call's own errors say nothing about the stub
            return
        self.check(where + "(...)", value, result, member=member, again=lambda: bound(*args, **kwargs))

    def probe(self, obj, name, *args):
        """Calls method `name` of obj with args and checks the result against the stub's form of
        that arity (a lookup the walk's own arguments would not try)."""
        for k in type(obj).__mro__:
            info = self.stubs.classes.get(k)
            for params, result, _ in (info.methods.get(name, []) if info else []):
                if len(params) == len(args):
                    where = "%s.%s%r" % (info.qualname, name, args)
                    call = lambda: getattr(obj, name)(*args)  # noqa: E731
                    ok, value = self.outcome(where, name, call)
                    if ok:
                        self.check(where, value, result, member=(info.qualname + "." + name, False), again=call)
                    return
        raise AssertionError("no stub form of %s.%s for %d arguments" % (type(obj).__name__, name, len(args)))

    def run(self, fixtures, probes=(), origin="fixture", always=False):
        self.origin = origin
        for f in fixtures:
            self.add(f, always)
        for p in probes:
            self.probe(*p)
        while self.queue:
            value, self.origin = self.queue.pop(0)
            self.visit(value)


FORWARD = (b"From: a@example.com\r\nTo: b@example.com\r\nSubject: fwd\r\nMIME-Version: 1.0\r\n"
           b"Content-Type: multipart/mixed; boundary=m\r\n\r\n"
           b"--m\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
           b"--m\r\nContent-Type: message/rfc822\r\n\r\nFrom: c@example.com\r\nSubject: inner\r\n\r\ninner\r\n"
           b"--m--\r\n")


def fixtures():
    m = email.MailMessage("a@example.com", "b@example.com, c@example.com", "subject", "body")
    m.cc.append(email.MailAddress("d@example.com"))
    m.bcc.append(email.MailAddress("e@example.com"))
    m.headers.add("X-One", "1")
    m.attachments.append(email.Attachment(io.BytesIO(b"one"), "one.txt", "text/plain"))
    m.attachments.append(email.Attachment(io.BytesIO(b"two"), "two.bin"))
    m.alternate_views.append(email.AlternateView(io.BytesIO(b"<p>x</p>"), "text/html"))
    saved = io.BytesIO()
    m.save(saved, email.SaveOptions.default_eml)
    saved.seek(0)
    loaded = email.MailMessage.load(saved)
    converted = mapi.MapiMessage.from_mail_message(loaded)
    msg = mapi.MapiMessage("a@example.com", "b@example.com", "s", "b")
    msg.recipients.add("c@example.com", "C", mapi.MapiRecipientType.CC)
    msg.attachments.add("a.txt", b"data")
    msg.set_property(mapi.MapiProperty(mapi.MapiPropertyTag.SUBJECT, b"s\x00"))
    store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    folder = store.root_folder.add_sub_folder("Inbox")
    folder.add_message(msg)
    folder.add_message(converted)
    reminder = calendar.ReminderAttachment(b"data")
    # an MBOX with one message, and an empty one (a read past the end answers None), through the
    # readers of both framings
    box = io.BytesIO()
    mbox.MboxrdStorageWriter(box, True).write_message(m)
    readers = [reader(io.BytesIO(data), mbox.MboxLoadOptions()) for reader in (mbox.MboxrdStorageReader,
                                                                                mbox.MboxoStorageReader)
               for data in (box.getvalue(), b"")]
    # sparse messages: no subject, no CC, no recipients at all; stored, so that their MessageInfos
    # are reached too
    sparse = email.MailMessage("a@example.com", "b@example.com")
    bare_mapi = mapi.MapiMessage()
    sparse_mapi = mapi.MapiMessage("a@example.com", "b@example.com", "s", "b")
    sparse_folder = store.root_folder.add_sub_folder("Sparse")
    sparse_folder.add_message(mapi.MapiMessage.from_mail_message(sparse))
    sparse_folder.add_message(bare_mapi)
    infos = list(sparse_folder.get_contents())
    # a client's listing of what was appended to it: a draft (no From, no subject), a message
    # without subject (and, as every message composed here, without Message-ID), and one with a
    # subject; every item walked
    client = imap.ImapClient("imap.example.com", 993, "user@example.com", "secret")
    client.append_message("INBOX", email.MailMessage())
    client.append_message("INBOX", email.MailMessage("a@example.com", "b@example.com"))
    client.append_message("INBOX", email.MailMessage("a@example.com", "b@example.com", "hello", "body"))
    listing = list(client.list_messages())
    # received mail converted to MAPI: a forward, whose attached message has no file name
    forward = mapi.MapiMessage.from_mail_message(email.MailMessage.load(io.BytesIO(FORWARD)))
    return ([m, loaded, converted, msg, store, folder, reminder, sparse, bare_mapi, sparse_mapi, client, forward]
            + infos + readers + listing + list(forward.attachments))


def probes():
    """(object, method, arguments...) of lookups that can miss: a store without predefined folders
    asked for each one, and the object data of an attachment that holds no message asked for it
    (the walk visits two object data of a class, and may meet message attachments only), a header
    and a sub-folder that are not there; and a folder's listing, which the walk's made-up entry
    id does not reach."""
    empty = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
    data = mapi.MapiMessage("a@example.com", "b@example.com", "s", "b")
    data.attachments.add("a.txt", b"data")
    headers = email.MailMessage("a@example.com", "b@example.com").headers
    return ([(empty, "get_predefined_folder", f) for f in pst.StandardIpmFolder.__members__.values()] +
            [(data.attachments[0].object_data, "to_mapi_message"), (headers, "get", "X-None"),
             (empty.root_folder, "get_sub_folder", "no such folder"),
             (empty, "find_messages", empty.root_folder.entry_id_string)])


class StubTruthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stubs = Stubs()

    def test_construction_follows_the_stubs(self):
        wrong = []
        walk = Walk(self.stubs)
        for cls, info in sorted(self.stubs.classes.items(), key=lambda kv: kv[0].__qualname__):
            name = "%s.%s" % (cls.__module__, cls.__qualname__)
            if not info.constructible():
                try:
                    cls()
                    wrong.append("%s: made, but its stub has no callable __init__" % name)
                except TypeError as e:
                    # the buffer view has no tp_new at all: Python's own refusal
                    if str(e) != NO_CONSTRUCTOR and not str(e).startswith("cannot create"):
                        wrong.append("%s: %s" % (name, e))
                continue
            # no __init__ in the stub: object's, which takes no argument
            for params, _, _ in info.inits or [([], None, False)]:
                try:
                    args = [walk.argument(p[1]) for p in params if p[2]]
                    kwargs = dict((p[0], walk.argument(p[1])) for p in params if not p[2] and not p[3])
                except LookupError:
                    continue
                try:
                    cls(*args, **kwargs)
                except TypeError as e:
                    if NO_CONSTRUCTOR in str(e) or any(r in str(e) for r in REFUSALS):
                        wrong.append("%s(%s): %s" % (name, sorted(kwargs), e))
                except Exception:
                    pass
        self.assertGreater(len(self.stubs.classes), 500)
        self.assertEqual(wrong, [])

    def test_refused_construction_text(self):
        # the text of the runtime's refusal: a namespace class, a generic wrapper, a runtime type
        for cls in (olm.OlmFolder, _generic._ArrayWrapper_292EBAD0, _interop._IterWrapper):
            with self.subTest(cls=cls.__name__):
                self.assertFalse(self.stubs.classes[cls].constructible())
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), NO_CONSTRUCTOR)

    def full_walk(self):
        return full_walk(self.stubs)

    def test_values_and_keywords_follow_the_stubs(self):
        walk = self.full_walk()
        self.maxDiff = None
        self.assertEqual(walk.problems, [])
        # a MaybeNone result read None: Optional (NONE_ANSWERS), or a bare object's, listed as rare
        self.assertEqual(unlisted_nones(walk), [])
        self.assertEqual(sorted(set(BARE_NONES) - set(walk.nones)), [], "listed in BARE_NONES, never None")
        # every accepted error fired
        self.assertEqual(sorted(walk.accepted), sorted(row[-1] for row in ACCEPTED))
        # an Optional result is None on some fixture, or a reason says why None is its answer
        unexplained, reasons = [], set()
        for member, (seen, settable, name, type_form) in sorted(walk.optional.items()):
            if member in stub_rules.NONE_ANSWERS:
                if not seen:
                    unexplained.append("%s: listed as answering None, never None" % member)
                continue
            why = [r for r, applies in OPTIONAL_REASONS if applies(name, settable, type_form)]
            reasons.update(why)
            if not seen and not why and not stub_rules.LOOKUP_RE.match(name):  # lookups: unseen_misses
                unexplained.append("%s: Optional, never None, no reason" % member)
        unexplained += ["%s: listed as answering None, not reached" % m
                        for m in sorted(stub_rules.NONE_ANSWERS - set(walk.optional))]
        unexplained += unseen_misses(walk)
        self.assertEqual(unexplained, [])
        self.assertEqual(sorted(reasons), sorted(r for r, _ in OPTIONAL_REASONS))
        # the walk reached the collections' items and most classes
        self.assertGreater(walk.checked, 2500)
        self.assertGreater(len(walk.seen), 350)
        for cls in (email.Attachment, email.MailAddress, mapi.MapiProperty, mapi.MapiRecipient, pst.FolderInfo):
            self.assertIn(cls, walk.seen)

    def test_a_lookup_typed_optional_answers_none_for_a_miss(self):
        # each lookup of one text, bytes or int argument typed Optional, on one object of each
        # class the walk reached, given what no fixture holds; one that raises for it is no
        # lookup that can miss (NOT_LOOKUPS of codegen/stubs.py)
        walk = self.full_walk()
        results = {}
        for cls, obj in sorted(walk.samples.items(), key=lambda kv: kv[0].__qualname__):
            for k in cls.__mro__:
                info = self.stubs.classes.get(k)
                for name, forms in sorted(info.methods.items()) if info else ():
                    if not stub_rules.LOOKUP_RE.match(name):
                        continue
                    for params, result, _ in forms:
                        if len(params) != 1 or result[0] != "union" or ("none",) not in result[1]:
                            continue
                        miss = missing_argument(params[0][1])
                        if miss is None:
                            continue
                        call = getattr(obj, name)
                        member = info.qualname + "." + name
                        try:
                            value = call(miss) if params[0][2] else call(**{params[0][0]: miss})
                        except RuntimeError as e:
                            if "does not model" in str(e):
                                continue  # no evidence either way
                            results.setdefault(member, []).append("raised %s" % e)
                            continue
                        except (TypeError, ValueError, OverflowError):
                            continue  # another overload of that arity: not this form's argument
                        results.setdefault(member, []).append(value is None)
        # a value (a try_ form's False, a generic answer) is no evidence either way; a raise on every miss is
        wrong = ["%s: %s" % (m, got) for m, got in sorted(results.items())
                 if all(isinstance(x, str) for x in got)]
        self.assertEqual(wrong, [])
        self.assertGreater(len(results), 5)

    def test_iterable_parameters_take_any_iterable(self):
        # a parameter typed Iterable is an enumerable, which the runtime takes from any iterable; one
        # typed Sequence (an array, a list, a slice) is sized first, and an iterator is refused
        walk = self.full_walk()
        wrong, tried = [], {"Iterable": 0, "Sequence": 0}
        for cls, info in sorted(self.stubs.classes.items(), key=lambda kv: kv[0].__qualname__):
            sample = walk.samples.get(cls)
            if sample is None:
                continue
            for name, forms in sorted(info.methods.items()):
                if name in SKIPPED or name in ("__init__", "__setitem__"):
                    continue
                for params, _, _ in forms:
                    for k, p in enumerate(params):
                        shape = iterable_shape(p[1])
                        if shape is None:
                            continue
                        if shape == "Sequence" and sum(len(f[0]) == len(params) for f in forms) > 1:
                            continue  # the runtime tries the next overload of the arity
                        for given in ((iter([]), set()) if shape == "Iterable" else (iter([]),)):
                            refusal = self.call_with(walk, getattr(sample, name), params, k, given)
                            if refusal is False:
                                continue  # no arguments for the other parameters
                            tried[shape] += 1
                            where = "%s.%s(%s=%s)" % (info.qualname, name, p[0], type(given).__name__)
                            if shape == "Iterable" and refusal:
                                wrong.append("%s: %s" % (where, refusal))
                            elif shape == "Sequence" and not refusal:
                                wrong.append("%s: taken, but the stub says Sequence" % where)
        # slice assignment: a sequence, never an iterator
        for cls in (email.MailAddressCollection, _generic._ArrayWrapper_292EBAD0):
            sample = walk.samples.get(cls)
            self.assertIsNotNone(sample, cls)
            self.assertEqual(iterable_shape(self.stubs.classes[cls].methods["__setitem__"][1][0][1][1]), "Sequence")
            with self.assertRaises(TypeError):
                sample[0:0] = iter([])
        # an array parameter of an overload set (the names of the files to merge)
        store = walk.samples[pst.PersonalStorage]
        with self.assertRaises(TypeError) as cm:
            store.merge_with(name for name in ["a.pst"])
        self.assertIn("can't build Array value from 'generator'", str(cm.exception))
        self.assertEqual(wrong, [])
        self.assertGreater(tried["Iterable"], 50)
        self.assertGreater(tried["Sequence"], 1)

    @staticmethod
    def call_with(walk, bound, params, k, given):
        """The text of the TypeError that refuses `given` for parameter k (None when it is taken),
        or False when the fixtures have no value for another parameter."""
        try:
            values = [given if i == k else walk.argument(p[1]) for i, p in enumerate(params)]
        except LookupError:
            return False
        args = [v for v, p in zip(values, params) if p[2]]
        kwargs = dict((p[0], v) for v, p in zip(values, params) if not p[2])
        try:
            bound(*args, **kwargs)
        except TypeError as e:
            if type(given).__name__ in str(e) or "can't build" in str(e):
                return str(e)
        except Exception:
            pass
        return None


def full_walk(stubs):
    """The walk from the fixtures and the probes, then from one object of each class made without
    arguments (each walked, even of a class the fixtures reached)."""
    walk = Walk(stubs)
    walk.run(fixtures(), probes(), always=True)
    bare = []
    for cls, info in stubs.classes.items():
        if any(not params for params, _, _ in info.inits):
            try:
                bare.append(cls())
            except Exception:
                pass
    walk.run(bare, origin="bare", always=True)
    return walk


def unlisted_nones(walk):
    """The MaybeNone results that read None and are neither Optional by NONE_ANSWERS (which they
    would then be) nor, read only on a bare object, listed in BARE_NONES."""
    wrong = []
    for member, origins in sorted(walk.nones.items()):
        if "fixture" in origins:
            wrong.append("%s: None at %s (an ordinary answer: list it in NONE_ANSWERS of "
                         "codegen/stubs.py)" % (member, origins["fixture"]))
        elif member not in BARE_NONES:
            wrong.append("%s: None at %s of a bare object (Optional in NONE_ANSWERS, or a reason "
                         "in BARE_NONES)" % (member, origins["bare"]))
    return wrong


def unseen_misses(walk):
    """The results the lookup pattern types Optional that the walk and the probes read, never None,
    though the reference side models them (one that refuses by name with the generic answers off
    gave only a generic answer: no evidence either way)."""
    wrong = []
    for member, (seen, settable, name, _) in sorted(walk.optional.items()):
        if seen or settable or not stub_rules.LOOKUP_RE.match(name) or member in stub_rules.NONE_ANSWERS:
            continue
        if member in walk.answered and walk.refuses(walk.answered[member]):
            continue
        wrong.append("%s: Optional as a lookup, never None (a miss to probe, or NOT_LOOKUPS of "
                     "codegen/stubs.py)" % member)
    return wrong


def missing_argument(type_form):
    """A name, id or tag no fixture holds, for a parameter of that type (None: of no such type)."""
    for s in type_form[1] if type_form[0] == "union" else [type_form]:
        if s[0] == "exact" and s[1] in MISSES:
            return MISSES[s[1]]
    return None


MISSES = {str: "no such name", bytes: b"\x00\x01\x02\x03no such entry id", int: 0x7FFE001F}


def iterable_shape(type_form):
    """"Iterable" or "Sequence" for a parameter typed so (alone or in a union), else None."""
    for s in type_form[1] if type_form[0] == "union" else [type_form]:
        if s[0] == "iter":
            return s[2]
    return None


if __name__ == "__main__" and sys.argv[1:] == ["--nones"]:
    # the measurement: every None a MaybeNone result gave, where, and how it is typed now; the walk
    # runs as the test runs it (generic answers on), a None refused with them off left out
    setUpModule()
    found = full_walk(Stubs())
    for member, origins in sorted(found.nones.items()):
        how = ("listed rare: " + BARE_NONES[member] if member in BARE_NONES and "fixture" not in origins
               else "UNLISTED")
        for origin, where in sorted(origins.items()):
            print("%s\t%s\t%s\t%s" % (member, origin, where, how))
    listed = sorted(m for m in stub_rules.NONE_ANSWERS if not found.optional.get(m, [False])[0])
    for member in listed:
        print("%s\tlisted in NONE_ANSWERS\t%s\tNEVER NONE" % (member, found.refused.get(member, "not read")))
    print("%d members; unlisted: %d; listed, never None: %d" % (len(found.nones), len(unlisted_nones(found)),
                                                               len(listed)))
elif __name__ == "__main__":
    unittest.main()
