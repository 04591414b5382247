"""The reference side answers only what it models: every method overload of the description,
called on a fixture object with arguments built from its signature, either is modelled (a
`behave` line, or a save or load of the object's state) or refuses with a managed
NotSupportedException naming the class and the member; a `neutral` script then gives the
generic answer. Every property get answers from the property store, or (a read-only one no
model wrote) refuses by name.

The members are read from the binding description (support.description) at run time; which entry
a call reached is read from the reference side's call log. `python3 test_unmodelled_sweep.py
--counts` prints the counts."""
import datetime
import decimal
import enum
import gc
import io
import os
import re
import shutil
import sys
import tempfile
import unittest
import uuid

import tarvex.email as email
from tarvex.email.clients import activity, google, graph
from support import description as support_description, reference
from test_given_data import MAKERS, PATH_KEYWORDS
from test_own_files import resolve

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen"))
import apidesc  # noqa: E402
import generic_emit  # noqa: E402
import modelled_table  # noqa: E402
import naming  # noqa: E402
import readonly_truths  # noqa: E402
import refclr_entries  # noqa: E402

API = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api")
NOT_SUPPORTED = "Proxy error(NotSupportedException): "


def refusal_of(what, data=False):
    """The error of a refusal of `what`, in the generator's own sentence."""
    return NOT_SUPPORTED + refclr_entries.not_modelled(what, data)


# The generator's sentence of a refusal, `what` left open (with and without the data given): a
# hand-written behaviour's refusal must be one of them.
SENTENCES = [re.compile("^%s$" % re.escape(refusal_of("WHAT", data)).replace("WHAT", ".+")) for data in (False, True)]
# The other refusals a modelled member may raise, which are not of something unmodelled: what a
# load is given that the reference side did not save, or saved as another kind; a save of an
# attachment that holds no bytes.
OTHER_REFUSALS = [re.compile("^%s%s$" % (re.escape(NOT_SUPPORTED), text)) for text in (
    r"The data holds a saved '[\w.]+', which is not a '[\w.]+'; the reference managed side loads saved "
    r"state only as the kind of object it was saved from\.",
    r"The reference managed side reads only data it saved itself; this data was not saved by it\.",
    r"The reference managed side has no data of this attachment to save; it holds no bytes\.")]

VALUES = {
    "String": "x", "Boolean": False, "Int32": 0, "Int64": 0, "UInt32": 0, "UInt16": 0, "Int16": 0,
    "Double": 0.0, "Single": 0.0, "DateTime": datetime.datetime(2020, 1, 2), "TimeSpan": datetime.timedelta(0),
    "Guid": uuid.UUID(int=0), "Decimal": decimal.Decimal(0), "Bytes": b"", "IEnumerable": [],
}

# Instances of interfaces, made by their factories.
INTERFACE_MAKERS = {
    "IGraphClient": lambda: graph.GraphClient.get_client(None, "t"),
    "IGmailClient": lambda: google.GmailClient.get_instance("token", "me@example.com"),
    "IActivityClient": lambda: activity.ActivityClient.get_client(None, "t"),
}

_description = None


def description():
    global _description
    if _description is None:
        namespaces = support_description()
        g = naming.Names(namespaces)
        g.generic_tables_header = os.path.join(API, "..", "common", "generic_tables.h")
        g.generic = generic_emit.GenericEmitter(g, generic_emit.load(os.path.join(API, "generic.types")))
        _description = g, namespaces
    return _description


def argument(module, kind, folder):
    """A value for a parameter of the kind: a plain value, an enumeration's first member, a new
    stream, a path in `folder` for a file name; None for objects and collections."""
    out = apidesc.OUT_RE.match(kind)
    if out:
        kind = out.group(1)
    if kind == "Stream":
        return io.BytesIO()
    if kind in VALUES:
        return VALUES[kind]
    if apidesc.GENERIC_RE.match(kind) or kind.endswith("?"):
        return None
    target = resolve(module, kind)
    if isinstance(target, type) and issubclass(target, enum.Enum):
        return next(iter(target.__members__.values()))
    return None


def arguments(module, o, folder):
    kwargs = {}
    for p in o.params:
        value = argument(module, p.kind, folder)
        if p.kind == "String" and p.keyword in PATH_KEYWORDS:
            value = os.path.join(folder, "file.bin")
        kwargs[p.keyword] = value
    return kwargs


def fixture(module, c, folder):
    """An instance of the class: a maker's, its constructor's without arguments, else that of
    the first constructor overload the built arguments fit; None when none does."""
    cls = resolve(module, c.name)
    makers = INTERFACE_MAKERS if c.kind == "interface" else MAKERS
    if c.name in makers:
        made = makers[c.name]()
        if c.kind == "interface" or isinstance(made, cls):
            return made
    if cls is None or c.kind == "interface":
        return None
    overloads = [m.overloads[0] for m in c.of("ctor")]
    for o in sorted(overloads, key=lambda o: len(o.params)):
        try:
            return cls(**arguments(module, o, folder))
        except (TypeError, RuntimeError, ValueError):
            continue
    return None


method_forms = refclr_entries.method_forms


class Sweep(object):
    """The outcome of every method overload and property get: the counts and the faults."""

    def __init__(self):
        self.modelled, self.refused, self.scripted, self.kept, self.unreached = 0, 0, 0, 0, 0
        self.faults = []
        self.missed = []  # the overloads not reached, for --counts
        self.pool = []  # objects of the description's classes, for fixtures
        self.kinds = {}  # modelled overloads by how they are modelled

    def run(self):
        g, namespaces = description()
        ref = reference()
        folder = tempfile.mkdtemp()
        try:
            classes = [(ns, c) for ns in namespaces for c in ns.classes]
            made = {}
            for ns, c in classes:
                made[ns.module, c.name] = fixture(ns.module, c, folder)
            self.pool = [f for f in made.values() if f is not None]
            # classes without a fixture of their own wait for the objects the first ones' calls give
            later = [(ns, c) for ns, c in classes if made[ns.module, c.name] is None]
            for ns, c in classes:
                if made[ns.module, c.name] is not None:
                    self.run_class(g, ref, ns, c, folder, made[ns.module, c.name])
            for ns, c in later:
                self.run_class(g, ref, ns, c, folder, None)
            del made, later
            self.pool = []
        finally:
            gc.collect()
            shutil.rmtree(folder, ignore_errors=True)
        return self

    def run_class(self, g, ref, ns, c, folder, instance):
        """The class's methods and property gets, on its fixture, else on one of a derived class."""
        cls = resolve(ns.module, c.name)
        if cls is None:
            return
        if instance is None and c.kind == "interface" and hasattr(cls, "_cast_to"):
            instance = next((r.value for r in (cls._cast_to(f) for f in self.pool) if r.status == 1), None)
        elif instance is None and isinstance(cls, type):
            instance = next((f for f in self.pool if isinstance(f, cls)), None)
        for m, o, result, static in method_forms(c):
            target = cls if static else instance
            if target is None:
                self.unreached += 1
                self.missed.append("%s.%s.%s %s: no fixture" % (ns.module, c.name, m.pyname, o.entry))
                continue
            names = [c.managed_name.split(".")[-1]] + [k.__name__ for k in type(target).__mro__]
            self.run_overload(g, ref, ns, c, m, o, result, static, getattr(target, m.pyname), folder, names)
        if instance is not None:
            for p in c.of("property"):
                if getattr(p, "via_class", None) is not None:
                    continue
                try:
                    value = getattr(instance, p.pyname)
                    if type(value).__module__.startswith("tarvex.email"):
                        self.pool.append(value)
                    del value
                except RuntimeError as error:
                    # a read-only property no model wrote refuses (test_readonly_sweep checks those)
                    if "does not model" in str(error) and not readonly_truths.gated(g, c, p):
                        self.faults.append("%s.%s.%s: %s" % (ns.module, c.name, p.pyname, error))
                self.kept += 1
        del instance

    def call(self, ref, entry, call, kwargs, script=None):
        """(reached the entry, the error raised or None); `script` is queued for the entry first."""
        ref.reset()
        if script:
            ref.script(entry, script)
        error = None
        try:
            result = call(**kwargs)
            if type(result).__module__.startswith("tarvex.email"):
                self.pool.append(result)  # an object for the classes without a fixture
            del result
        except RuntimeError as e:
            error = str(e)
        except (TypeError, ValueError, OverflowError):
            return False, None  # another overload took the arguments, or they do not fit
        return entry in ref.entries(), error

    def run_overload(self, g, ref, ns, c, m, o, result, static, call, folder, names):
        label = "%s.%s.%s %s" % (ns.module, c.name, m.pyname, o.entry)
        kwargs = arguments(ns.module, o, folder)
        reached, error = self.call(ref, o.entry, call, kwargs)
        if not reached:
            self.unreached += 1
            self.missed.append("%s: not reached: %r" % (label, error))
            return
        # the class named is the entry's; an override of a derived class names that class
        refusals = [refusal_of("%s.%s" % (name, m.managed)) for name in names]
        refusal = error if error in refusals else refusals[0]
        how = refclr_entries.modelled(g, c, m, o, result, static)
        if how is not None:
            self.modelled += 1
            self.kinds[how] = self.kinds.get(how, 0) + 1
            # a hand-written refusal says it in the generator's sentence
            if error and error.startswith(NOT_SUPPORTED) and not any(p.match(error) for p in SENTENCES + OTHER_REFUSALS):
                self.faults.append("%s: a refusal not in the one sentence: %r" % (label, error))
            # a behaviour may model some kinds of object only, refusing the others by the same text
            if error == refusal and how != "behave":
                self.faults.append("%s: modelled (%s) but refused" % (label, how))
            return
        if error != refusal:
            self.faults.append("%s: neither modelled nor refused: %r" % (label, error))
            return
        self.refused += 1
        reached, error = self.call(ref, o.entry, call, arguments(ns.module, o, folder), "neutral")
        if reached and error is None:
            self.scripted += 1
        else:
            self.faults.append("%s: a neutral script does not give the generic answer: %r" % (label, error))


class UnmodelledSweepTest(unittest.TestCase):
    def test_every_member_is_modelled_or_refuses_by_name(self):
        sweep = Sweep().run()
        self.assertEqual(sweep.faults, [])
        # the sweep reaches nearly every overload (the rest take arguments it does not build)
        reached = sweep.refused + sweep.modelled
        self.assertGreater(reached, 0.85 * (reached + sweep.unreached))
        self.assertGreater(sweep.refused, 800)
        self.assertGreater(sweep.modelled, 350)
        self.assertGreater(sweep.kept, 1500)
        self.assertEqual(sweep.scripted, sweep.refused)

    def test_generic_answers_and_scripts_stand_in_for_a_refusal(self):
        # (label, the call, the refused member)
        message = email.MailMessage()
        store = MAKERS["PersonalStorage"]()
        cases = [
            ("change of state", lambda: message.encrypt(b"certificate"), "MailMessage.Encrypt"),
            ("merge", lambda: store.merge_with(["a.pst"]), "PersonalStorage.MergeWith"),
            ("factory", lambda: message.create_read_receipt("x@y.z", "body"), "MailMessage.CreateReadReceipt"),
            ("text extraction", lambda: message.get_html_body_text(False), "MailMessage.GetHtmlBodyText"),
        ]
        ref = reference()
        for label, call, member in cases:
            with self.subTest(call=label):
                with self.assertRaises(RuntimeError) as cm:
                    call()
                self.assertEqual(str(cm.exception), refusal_of(member))
                was = ref.lib.tarvex_ref_set_generic_answers(1)
                try:
                    call()
                    ref.reset()  # the switch is not a script: a reset leaves it on
                    call()
                finally:
                    ref.lib.tarvex_ref_set_generic_answers(was)
                with self.assertRaises(RuntimeError):
                    call()
        del message, store, cases

    def test_readme_lists_what_is_modelled(self):
        with open(modelled_table.README) as f:
            current = modelled_table.readme_table(f.read())
        self.assertEqual(current, modelled_table.table(API),
                         "refclr/README.md's table is stale: run python3 codegen/modelled_table.py")


if __name__ == "__main__":
    if "--counts" in sys.argv:
        s = Sweep().run()
        print("modelled %d (%s), kept as properties %d, refused %d, scripted %d, not reached %d, faults %d"
              % (s.modelled, ", ".join("%s %d" % kv for kv in sorted(s.kinds.items())), s.kept, s.refused,
                 s.scripted, s.unreached, len(s.faults)))
        for fault in s.faults:
            print(fault)
        if "--missed" in sys.argv:
            for missed in s.missed:
                print(missed)
    else:
        unittest.main()
