"""The staged type stubs against the live module: what each class's stub says about construction,
the values its properties and no-argument methods give, and the keyword names of its overloads
agree with what the objects do. Small fixtures with content (a composed message, that message
loaded back, its MAPI conversion, a MAPI message, a PST with a folder and messages) start a walk
over every object their members reach, so that collections have items to check."""
import ast
import datetime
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
from tarvex.email._glimmex import _generic, _interop
from tarvex.email.storage import olm, pst

from oracle import module_tree
import support  # noqa: F401  (runs in the scratch directory)
from support import generic_answers  # noqa: E402

setUpModule, tearDownModule = generic_answers()

PACKAGE = os.path.dirname(os.path.abspath(tarvex.__file__))
NO_CONSTRUCTOR = "type has no available constructor"
# calls that change the object (or the process) for everything read after them
SKIPPED = {"clear", "reverse", "sort", "dispose", "close", "flush", "pop"}
# overload texts that say the stub's keywords or arity are not the runtime's
REFUSALS = ("missing required argument", "keyword argument", "takes at most", "takes no ",
            "takes exactly", "positional argument")

# Managed errors a call may raise on these fixtures, by the text they carry; each with the
# reason it is no disagreement with the stub.
ACCEPTED = [
    (RuntimeError, "InvalidCastException", "a typed get_* of a property whose value has another type"),
    (ValueError, "fileno method is not supported", "a stream over managed memory has no descriptor"),
    (ValueError, "0 is not a valid RecordType", "the reference side answers 0 for an enumeration without a 0 member"),
    (ValueError, "0 is not a valid ConnectionState", "the reference side answers 0 for an enumeration without a 0 member"),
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
    """Every class of every staged stub, with its members' annotations turned into specs:
    ("any",) ("none",) ("never",) ("exact", t) ("class", C) ("union", [s]) ("list", s)
    ("iter", s) ("stream",) ("callable", s)."""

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
                    self.classes[cls] = StubClass(self, module, node, helpers)
                self.walk(module, node.body, prefix + node.name + ".", helpers)

    def spec(self, node, module):
        if node is None or is_none(node):
            return ("none",)
        if isinstance(node, ast.Subscript):
            head, args = dotted(node.value), subscript_args(node)
            if head == "Optional":
                return ("union", [self.spec(args[0], module), ("none",)])
            if head == "Union":
                return ("union", [self.spec(a, module) for a in args])
            if head == "List":
                return ("list", self.spec(args[0], module))
            if head in ("Iterable", "Iterator"):
                return ("iter", self.spec(args[0], module))
            if head == "IO":
                return ("stream",)
            if head == "Callable":
                return ("callable", self.spec(args[1], module))
            if head == "ClassVar":
                return self.spec(args[0], module)
            raise AssertionError("unknown annotation %s" % head)
        name = dotted(node)
        if name in ("Any", "_typeshed.ReadableBuffer"):
            return ("any",)
        if name == "NoReturn":
            return ("never",)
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
    def __init__(self, stubs, module, node, helpers):
        self.module = module
        self.name = node.name
        self.properties = {}  # name -> spec
        self.methods = {}  # name -> [(params [(name, spec, positional only, has default)], result spec, static)]
        self.mixed = {}  # name -> instance result spec
        self.inits = []
        for item in node.body:
            if isinstance(item, ast.FunctionDef):
                decorators = [dotted(d) for d in item.decorator_list]
                if "property" in decorators:
                    self.properties[item.name] = stubs.spec(item.returns, module)
                    continue
                if any(d and d.endswith(".setter") for d in decorators):
                    continue
                static = "staticmethod" in decorators
                a = item.args
                args = a.args if static else a.args[1:]
                defaults = len(a.defaults)
                params = [(p.arg, stubs.spec(p.annotation, module), p.arg.startswith("__"),
                           i >= len(args) - defaults) for i, p in enumerate(args)]
                form = (params, stubs.spec(item.returns, module), static)
                (self.inits if item.name == "__init__" else self.methods.setdefault(item.name, [])).append(form)
            elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                helper = dotted(item.annotation)
                if helper in helpers:
                    get = [f for f in helpers[helper].body if isinstance(f, ast.FunctionDef)][1]
                    self.mixed[item.target.id] = stubs.spec(get.returns, module)[1]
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
        self.checked = 0
        self.calls = 0
        self.seen = {}
        self.samples = {}  # runtime class -> one object of it, for arguments
        self.queue = []

    def note(self, where, text):
        self.problems.append("%s: %s" % (where, text))

    def check(self, where, value, spec, depth=0):
        self.checked += 1
        bad = self.mismatch(value, spec, depth)
        if bad:
            self.note(where, bad)

    def mismatch(self, value, spec, depth=0):
        kind = spec[0]
        if kind == "any":
            self.add(value)
            return None
        if kind == "none":
            return None if value is None else "%s where the stub says None" % type(value).__name__
        if kind == "never":
            return "a value where the stub says NoReturn"
        if kind == "exact":
            return None if type(value) is spec[1] else "%s where the stub says %s" % (
                type(value).__name__, spec[1].__name__)
        if kind == "union":
            found = [self.mismatch(value, s, depth) for s in spec[1]]
            return None if None in found else " / ".join(found)
        if kind == "stream":
            return None if hasattr(value, "read") else "%s is no stream" % type(value).__name__
        if kind == "callable":
            return None if callable(value) else "%s is not callable" % type(value).__name__
        if kind == "list":
            if type(value) is not list:
                return "%s where the stub says a list" % type(value).__name__
            return self.items(value, spec[1], depth)
        if kind == "iter":
            try:
                it = iter(value)
            except TypeError:
                return "%s is not iterable" % type(value).__name__
            return self.items(it, spec[1], depth)
        cls = spec[1]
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

    def items(self, iterable, spec, depth):
        for n, item in enumerate(iterable):
            if n == 3:
                break
            bad = self.mismatch(item, spec, depth + 1)
            if bad:
                return "item %d: %s" % (n, bad)
        return None

    def add(self, value):
        t = type(value)
        if t in self.stubs.classes:
            self.samples.setdefault(t, value)
            if self.seen.get(t, 0) < 2:
                self.seen[t] = self.seen.get(t, 0) + 1
                self.queue.append(value)

    def outcome(self, where, call):
        """The call's value, or None after a refusal (noted) or an accepted managed error."""
        self.calls += 1
        try:
            return True, call()
        except Exception as e:
            for error, text, reason in ACCEPTED:
                if isinstance(e, error) and text in str(e):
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
            for name, spec in sorted(info.properties.items()):
                if name in hidden:
                    continue
                ok, value = self.outcome(where + "." + name, lambda: getattr(obj, name))
                if ok:
                    self.check(where + "." + name, value, spec)
            for name, spec in sorted(info.mixed.items()):
                if name in hidden:
                    continue
                ok, value = self.outcome(where + "." + name + "()", lambda: getattr(obj, name)())
                if ok:
                    self.check(where + "." + name + "()", value, spec)
            for name, forms in sorted(info.methods.items()):
                if name in hidden or name.startswith("__") or name in SKIPPED or name.startswith("set_"):
                    continue
                for params, result, static in forms:
                    if not params:
                        ok, value = self.outcome(where + "." + name + "()", lambda: getattr(obj, name)())
                        if ok:
                            self.check(where + "." + name + "()", value, result)
                    else:
                        self.keyword_call(where + "." + name, getattr(obj, name), params, result)

    def argument(self, spec):
        """A value of the spec for a call, or raise LookupError when the fixtures have none."""
        kind = spec[0]
        if kind == "union":
            for s in spec[1]:
                if s != ("none",):
                    try:
                        return self.argument(s)
                    except LookupError:
                        pass
            if ("none",) in spec[1]:
                return None
            raise LookupError
        if kind == "exact":
            return {bool: False, int: 1, float: 1.5, str: "x", bytes: b"x", bytearray: bytearray(b"x"),
                    object: 1}[spec[1]]
        if kind in ("list", "iter"):
            return []
        if kind == "stream":
            return io.BytesIO()
        if kind in ("any", "none"):
            return None
        if kind == "class":
            cls = spec[1]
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

    def keyword_call(self, where, bound, params, result):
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
        self.check(where + "(...)", value, result)

    def run(self, fixtures):
        for f in fixtures:
            self.add(f)
        while self.queue:
            self.visit(self.queue.pop(0))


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
    return [m, loaded, converted, msg, store, folder, reminder]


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

    def test_values_and_keywords_follow_the_stubs(self):
        walk = Walk(self.stubs)
        walk.run(fixtures())
        for cls, info in self.stubs.classes.items():
            if any(not params for params, _, _ in info.inits):
                try:
                    walk.add(cls())
                except Exception:
                    pass
        walk.run([])
        self.maxDiff = None
        self.assertEqual(walk.problems, [])
        # the walk reached the collections' items and most classes
        self.assertGreater(walk.checked, 2500)
        self.assertGreater(len(walk.seen), 350)
        for cls in (email.Attachment, email.MailAddress, mapi.MapiProperty, mapi.MapiRecipient, pst.FolderInfo):
            self.assertIn(cls, walk.seen)


if __name__ == "__main__":
    unittest.main()
