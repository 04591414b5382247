"""Rules that hold for every class of a kind, checked over every class the
namespace modules hold (found from the imported module tree, so a new class
is covered without a new line): registration under the managed name, the
context manager of the disposable types, and the enumeration-typed getters."""
import enum
import unittest

from support import generic_answers_on

import tarvex.email as email
from tarvex.email._glimmex import _interop
from oracle import Oracle, handle_of, namespace_modules, oid

# The managed namespace segment of each module-name segment.
SEGMENTS = {
    "activity": "Activity", "amp": "Amp", "antispam": "AntiSpam", "base": "Base", "bounce": "Bounce",
    "calendar": "Calendar", "clients": "Clients", "common": "Common", "delegate": "Delegate",
    "deliveryservice": "DeliveryService", "exceptions": "Exceptions", "google": "Google", "graph": "Graph",
    "imap": "Imap", "logging": "Logging", "mailgun": "Mailgun", "mapi": "Mapi", "mbox": "Mbox",
    "merging": "Merging", "mime": "Mime", "models": "Models", "msg": "Msg", "nsf": "Nsf", "olm": "Olm",
    "personalinfo": "PersonalInfo", "pop3": "Pop3", "pst": "Pst", "recurrences": "Recurrences",
    "search": "Search", "sendgrid": "SendGrid", "smtp": "Smtp", "storage": "Storage", "tools": "Tools",
    "vcard": "VCard", "verifications": "Verifications", "zimbra": "Zimbra",
}


def managed_namespace(module):
    return ".".join(["Tarvex.Email"] + [SEGMENTS[s] for s in module.split(".")[2:]])


def classes():
    """(class, managed name) of every wrapper class of every namespace module,
    nested classes ("Outer+Inner") included."""
    out = []
    for m in namespace_modules():
        for k, v in vars(m).items():
            if isinstance(v, type) and not isinstance(v, enum.EnumMeta) and v.__module__ == m.__name__ \
                    and v.__name__ == k and "_tarvex_clr_host" in vars(v):
                managed = "%s.%s" % (managed_namespace(m.__name__), k)
                out.append((v, managed))
                out += [(n, "%s+%s" % (managed, n.__name__)) for n in vars(v).values()
                        if isinstance(n, type) and n.__module__ == "%s.%s" % (m.__name__, k)]
    return out


def enumerations():
    """(class, managed name) of every enumeration of every namespace module."""
    return [(v, "%s.%s" % (managed_namespace(m.__name__), k))
            for m in namespace_modules() for k, v in vars(m).items() if isinstance(v, enum.EnumMeta)]


def full(cls):
    return "%s.%s" % (cls.__module__, cls.__name__)


class RegistryTest(Oracle):
    """A class-result member whose managed object has a registered dynamic
    type hands out the class registered under that name."""

    def test_every_class_comes_back_as_itself(self):
        owner = email.MhtSaveOptions()
        stored = owner.saved_headers  # a class result: the declared class, or the registered one
        handle = handle_of(stored)
        declared = type(stored)
        cases = classes()
        self.assertGreater(len(cases), 500)
        for cls, managed in cases:
            with self.subTest(cls=full(cls)):
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle, managed.encode()), 1)
                self.assertIs(type(owner.saved_headers), cls)
        # an enumeration's managed name names no class: the declared one wraps it
        for cls, managed in enumerations():
            with self.subTest(enumeration=full(cls)):
                self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle, managed.encode()), 1)
                self.assertIs(type(owner.saved_headers), declared)


class DisposableTest(Oracle):
    """Every disposable type is a context manager: `with` hands out the object
    itself, and leaving the block calls Dispose once and keeps the handle."""

    def disposable(self):
        out = []
        for cls, managed in classes():
            listed = _interop._IDisposableWrapper in vars(cls).get("_additional_interfaces", ())
            manager = "__enter__" in vars(cls) and "__exit__" in vars(cls)
            if listed or manager:
                out.append((cls, managed, listed, manager))
        return out

    def instance(self, cls, managed):
        carrier = email.MailMessage()
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed.encode()), 1)
        obj = cls._cast_to(carrier).value
        self.assertIs(type(obj), cls)
        return obj

    def test_every_disposable_type(self):
        cases = self.disposable()
        self.assertGreater(len(cases), 60)
        for cls, managed, listed, manager in cases:
            with self.subTest(cls=full(cls)):
                # IDisposable among its interfaces and the context-manager pair go together
                self.assertEqual((listed, manager), (True, True))
                obj = self.instance(cls, managed)
                handle = handle_of(obj)
                self.ref.reset()
                with obj as entered:
                    self.assertIs(entered, obj)
                    self.assertEqual(self.ref.calls(), [])
                self.assertEqual(self.ref.calls(), ["Dispose %s" % oid(obj)])
                self.assertEqual(self.ref.counter("Dispose"), 1)
                self.assertEqual(handle_of(obj), handle)
                self.assertEqual(self.ref.lib.tarvex_ref_is_live(handle), 1)
                # an error inside the block: disposed once, and the error goes on
                self.ref.reset()
                with self.assertRaises(KeyError):
                    with obj:
                        raise KeyError("inside")
                self.assertEqual(self.ref.counter("Dispose"), 1)
                self.assertEqual(handle_of(obj), handle)


INT32 = range(-2 ** 31, 2 ** 31)


def non_member(cls):
    """A value in int32 that names no member: for a flag enumeration a bit no
    member has, else the smallest positive int no member has; None if none."""
    values = {m.value for m in cls}
    if issubclass(cls, enum.Flag):
        covered = 0
        for v in values:
            covered |= v
        return next((1 << i for i in range(31) if not covered & (1 << i)), None)
    return next(v for v in range(1, len(values) + 2) if v not in values)


class EnumGetterTest(Oracle):
    """Every enumeration-typed getter turns the managed value into a member by
    calling its enumeration class: a non-zero member comes back as itself, and
    a value that is not a member gives what the class call gives (ValueError
    with the enum module's message, or what a flag class makes of it)."""

    def getters(self):
        """(instance, getter name, stored property, enumeration class) of every
        getter that gives an enumeration member, or the enumeration class's
        ValueError, at the reference side's default value."""
        by_name = {}
        for e, _ in enumerations():
            by_name.setdefault(e.__name__, []).append(e)
        out = []
        for cls, managed in classes():
            carrier = email.MailMessage()
            self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), managed.encode()), 1)
            obj = cls._cast_to(carrier).value
            if obj is None:  # a static class has no instances
                continue
            for name, descr in vars(cls).items():
                if type(descr).__name__ != "getset_descriptor" or name.startswith("__"):
                    continue
                self.ref.reset()
                try:
                    value = getattr(obj, name)
                    kind = type(value) if isinstance(value, enum.Enum) else None
                except RuntimeError as e:  # a client's security mode never given is refused when read
                    self.assertIn("was never given", str(e))
                    continue
                except ValueError as e:
                    words = str(e).split(" is not a valid ")
                    kinds = by_name.get(words[-1], []) if len(words) == 2 else []
                    kind = next((k for k in kinds if k.__module__ == cls.__module__), kinds[0] if kinds else None)
                if kind is None:
                    continue
                entries = self.ref.entries()
                self.assertEqual(len(entries), 1, (full(cls), name, entries))
                self.assertTrue(entries[0].startswith("get_"), (full(cls), name, entries))
                out.append((obj, name, entries[0][4:], kind))
        return out

    @generic_answers_on()
    def test_every_enumeration_getter(self):
        cases = self.getters()
        self.assertGreater(len(cases), 170)
        for obj, name, prop, kind in cases:
            with self.subTest(getter="%s.%s" % (full(type(obj)), name), enumeration=kind.__name__):
                members = [m for m in kind if m.value != 0 and m.value in INT32]
                if members:
                    member = max(members, key=lambda m: m.value)
                    self.assertIs(self.read_int_at(obj, name, prop, member.value), member)
                value = non_member(kind)
                if value is None:
                    continue
                try:
                    expected = kind(value)
                except ValueError as e:
                    with self.assertRaises(ValueError) as cm:
                        self.read_int_at(obj, name, prop, value)
                    self.assertEqual(str(cm.exception), str(e))
                else:
                    got = self.read_int_at(obj, name, prop, value)
                    self.assertIs(type(got), kind)
                    self.assertEqual((got, int(got)), (expected, value))
