"""A constructor keeps what it is given or refuses it: every constructor overload of the
description, called with arguments of distinct values, either gives an object from which each
argument reads back (through a property, a nested one or a collection's items; a stream it
read or holds; a file whose name it keeps or whose content it raised about), or raises a managed
error: the refusal "The reference managed side does not model the <Class> constructor; it
cannot use the data given." or a model's own (a missing file, a format it does not read). Given
only None, a constructor never refuses the data.

The overloads are read from the binding description at run time; the objects given are
test_unmodelled_sweep's fixtures, the streams test_given_data's recording file objects.
`python3 test_constructor_sweep.py --counts [--missed]` prints the counts."""
import datetime
import decimal
import enum
import gc
import os
import re
import shutil
import sys
import tempfile
import types
import unittest
import uuid

import support
from support import reference
from test_given_data import LATER, PATH_KEYWORDS, Recording
from test_own_files import resolve
from test_unmodelled_sweep import INTERFACE_MAKERS, description, fixture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen"))
import apidesc  # noqa: E402

REFUSAL = support.refusal("%s", data=True)
STRING_ELEMENT = "CBE911FC"  # the element hash of a collection of strings

# Distinct values of each plain kind: the n-th argument's (none is a never-set default).
DISTINCT = {
    "String": lambda n: "v%d@x.org" % n, "Boolean": lambda n: True, "Boolean?": lambda n: True,
    "Int32": lambda n: 40 + n, "Int64": lambda n: 40 + n, "UInt32": lambda n: 40 + n, "UInt16": lambda n: 40 + n,
    "Int32?": lambda n: 40 + n, "Double": lambda n: 40.5 + n, "Single": lambda n: 40.5 + n,
    "DateTime": lambda n: datetime.datetime(2021, 3, 1 + n % 28, 4, 5, 6),
    "DateTime?": lambda n: datetime.datetime(2021, 3, 1 + n % 28, 4, 5, 6),
    "TimeSpan": lambda n: datetime.timedelta(seconds=40 + n), "Guid": lambda n: uuid.UUID(int=40 + n),
    "Decimal": lambda n: decimal.Decimal(40 + n), "Bytes": lambda n: b"bytes%d" % n,
    "IEnumerable": lambda n: ["v%d@x.org" % n], "Object": lambda n: "v%d@x.org" % n,
    "Stream": lambda n: Recording(b"stream%d" % n),
}


# Arguments that a model uses although no property shows them: (class, keyword) -> how.
USED_BY_A_MODEL = {
    ("MailQuery", "query_string"): "the searches of stores and clients evaluate the query's text",
    ("TemplateEngine", "template_message"): "merge fills the message's copies",
    ("MailAddress", "ignore_smtp_check"): "the address reader makes no SMTP check, as the flag asks or as the "
                                          "forms without it answer",
    ("MboxrdStorageWriter", "leave_open"): "the writer closes a stream it was given at Dispose unless leave_open "
                                           "is True (test_storage_mbox.LeaveOpenTest); one it made over a file "
                                           "it closes at Dispose",
    ("MboxrdStorageWriter", "options"): "the writer follows the options' escaping and leave_open when made "
                                        "(test_storage_mbox.LeaveOpenTest); it keeps no options object",
}



def options_refusal(text, kwargs):
    """Whether the text refuses an option of an options object among the arguments, by name."""
    named = re.search(r"does not model (\w+)\.\w+\.$", text)
    return bool(named) and named.group(1).endswith("Options") and \
        named.group(1) in set(type(v).__name__ for v in kwargs.values())

class Values(object):
    """The arguments of an overload: distinct values, a real file for a file name, an object of
    the parameter's class (a fixture), None where the sweep makes no value."""

    def __init__(self, g, folder):
        self.g, self.folder, self.n, self.objects = g, folder, 0, {}

    def value(self, ns, p):
        self.n += 1
        kind, n = p.kind, self.n
        if apidesc.OUT_RE.match(kind):
            return []
        if kind == "String" and p.keyword in PATH_KEYWORDS:
            path = os.path.join(self.folder, "f%d.txt" % n)
            with open(path, "wb") as f:
                f.write(b"file%d\r\n" % n)
            return path
        if kind in DISTINCT:
            return DISTINCT[kind](n)
        generic = apidesc.GENERIC_RE.match(kind)
        if generic:
            return ["v%d@x.org" % n] if generic.group(2) == STRING_ELEMENT else None
        target = resolve(ns.module, kind)
        if isinstance(target, type) and issubclass(target, enum.Enum):
            return list(target.__members__.values())[-1]
        return self.instance(ns, kind)

    def instance(self, ns, kind):
        desc = self.g.resolve(ns, kind)
        if desc is None or isinstance(desc, apidesc.EnumDesc):
            return None
        key = (desc.ns.module, desc.name)
        if key not in self.objects:
            makers = INTERFACE_MAKERS if desc.kind == "interface" else {}
            made = makers[desc.name]() if desc.name in makers else fixture(desc.ns.module, desc, self.folder)
            if made is not None and desc.name.endswith("Options"):
                # options as made are the defaults a model follows: one option set makes them data
                flag = next((m.pyname for m in desc.of("property") if m.kind == "Boolean" and m.settable), None)
                if flag:
                    setattr(made, flag, not getattr(made, flag))
            self.objects[key] = made
        return self.objects[key]


def reachable(obj, depth=3, seen=None):
    """The values an object shows: its properties' values, those of the objects they hold and
    of a collection's items, `depth` levels down."""
    seen = set() if seen is None else seen
    found = []
    if id(obj) in seen or len(seen) > 400:
        return found
    seen.add(id(obj))
    if hasattr(type(obj), "__len__") and hasattr(type(obj), "__iter__"):
        try:
            if len(obj) <= 20:
                for item in obj:
                    found.append(item)
                    if depth > 0 and type(item).__module__.startswith("tarvex.email"):
                        found += reachable(item, depth - 1, seen)
        except Exception:
            pass
    for klass in type(obj).__mro__:
        for name, attr in vars(klass).items():
            if name.startswith("_") or not isinstance(attr, types.GetSetDescriptorType):
                continue
            try:
                value = getattr(obj, name)
            except Exception:
                continue
            found.append(value)
            if hasattr(value, "readable") and hasattr(value, "seek") and hasattr(value, "read"):
                try:
                    value.seek(0)
                    found.append(bytes(value.read()))
                except Exception:
                    pass
            if depth > 0 and type(value).__module__.startswith("tarvex.email"):
                found += reachable(value, depth - 1, seen)
    return found


def items(value):
    """The items of a collection the package made, else None."""
    if not type(value).__module__.startswith("tarvex.email") or isinstance(value, enum.Enum):
        return None
    try:
        return list(value)
    except Exception:
        return None


def reads_back(given, shown):
    """Whether a value given shows among the values an object shows."""
    if type(given).__module__.startswith("tarvex.email"):
        return any(type(v).__module__.startswith("tarvex.email") and hash(v) == hash(given) for v in shown)
    if isinstance(given, list):
        return all(reads_back(item, shown) for item in given) or any(items(v) == given for v in shown)
    if isinstance(given, datetime.datetime):
        return any(isinstance(v, datetime.datetime) and v.replace(tzinfo=None) == given for v in shown)
    for v in shown:
        try:
            if type(v) is not bool and type(given) is not bool and v == given:
                return True
            if type(v) is bool and type(given) is bool and v is given:
                return True
        except Exception:
            continue
    return False


class ConstructorSweep(object):
    """The outcome of every constructor overload given data, and of those given only None."""

    def __init__(self):
        self.kept, self.modelled, self.refused, self.raised, self.unreached, self.none_made = 0, 0, 0, 0, 0, 0
        self.faults, self.missed, self.errors = [], [], []

    def run(self):
        g, namespaces = description()
        ref = reference()
        folder = tempfile.mkdtemp()
        try:
            values = Values(g, folder)
            for ns in namespaces:
                for c in ns.classes:
                    cls = resolve(ns.module, c.name)
                    if cls is None or c.kind == "interface":
                        continue
                    for m in c.of("ctor"):
                        o = m.overloads[0]
                        if o.params:
                            self.run_overload(g, ref, ns, c, cls, o, values)
            values.objects.clear()
        finally:
            gc.collect()
            shutil.rmtree(folder, ignore_errors=True)
        return self

    def run_overload(self, g, ref, ns, c, cls, o, values):
        label = "%s.%s(%s) %s" % (ns.module, c.name, ", ".join(p.keyword for p in o.params), o.entry)
        behaved = (ns.key, c.name, o.entry) in g.behaviours
        refusal = REFUSAL % c.managed_name.split(".")[-1]
        kwargs = dict((p.keyword, values.value(ns, p)) for p in o.params)
        holds = dict((k, sys.getrefcount(v)) for k, v in kwargs.items() if isinstance(v, Recording))
        ref.reset()
        try:
            made = cls(**kwargs)
        except TypeError as error:
            self.unreached += 1
            self.missed.append("%s: not reached: %s" % (label, error))
            made = None
        except RuntimeError as error:
            made = None
            if o.entry not in ref.entries():
                self.unreached += 1
                self.missed.append("%s: not reached: %s" % (label, error))
            elif str(error) == refusal:
                self.refused += 1
            elif options_refusal(str(error), kwargs):
                self.refused += 1  # an option set on an options object given, named by the options rule
            elif "cannot use the data given" in str(error) or re.search(r"does not model \w+\.\w+\.$", str(error)):
                self.faults.append("%s: refused by another text: %s" % (label, error))
            else:
                self.raised += 1  # a model's own error about the data (a file it reads, a format)
                self.errors.append("%s: %s" % (label, error))
        if made is not None:
            if o.entry not in ref.entries():
                self.unreached += 1
                self.missed.append("%s: another overload took the arguments" % label)
            else:
                self.check_kept(label, c, made, kwargs, holds, behaved)
        del made
        self.run_with_none(g, ref, ns, label, cls, o, refusal)

    def check_kept(self, label, c, made, kwargs, holds, behaved):
        shown = reachable(made)
        lost = []
        for keyword, given in kwargs.items():
            if given is None or given == [] or (c.name, keyword) in USED_BY_A_MODEL:
                continue
            if isinstance(given, Recording):
                if not (given.touched or sys.getrefcount(given) > holds[keyword]):
                    lost.append(keyword)
            elif isinstance(given, str) and given.startswith(tempfile.gettempdir()) and os.path.isfile(given):
                with open(given, "rb") as f:
                    content = f.read()
                written = content != b"file%s\r\n" % os.path.basename(given)[1:-4].encode()
                if not (written or reads_back(content, shown) or reads_back(given, shown)
                        or reads_back(os.path.basename(given), shown) or self.used_later(c, made)
                        or self.written_at_dispose(given, content, made)):
                    lost.append(keyword)
            elif not reads_back(given, shown):
                lost.append(keyword)
        if lost:
            self.faults.append("%s: made, but %s does not read back" % (label, ", ".join(lost)))
        elif behaved:
            self.modelled += 1
        else:
            self.kept += 1

    @staticmethod
    def written_at_dispose(name, content, made):
        """A writer that puts its file in place when it is disposed (the MBOX writer by name)."""
        close = getattr(made, "__exit__", None)
        if close is None:
            return False
        close(None, None, None)
        with open(name, "rb") as f:
            return f.read() != content

    @staticmethod
    def used_later(c, made):
        """A reader that keeps the file's name reads it at its first use: that use fails on
        data it did not write."""
        if c.name not in LATER:
            return False
        try:
            LATER[c.name](made)
        except RuntimeError:
            return True
        return False

    def run_with_none(self, g, ref, ns, label, cls, o, refusal):
        """Given only None, a constructor makes its object (or raises a model's error), never
        the refusal of data."""
        if not all(takes_none(g, ns, p.kind) for p in o.params):
            return
        ref.reset()
        try:
            made = cls(**dict((p.keyword, None) for p in o.params))
            del made
            self.none_made += 1
        except (TypeError, ValueError):
            pass
        except RuntimeError as error:
            if str(error) == refusal:
                self.faults.append("%s: refuses None as data" % label)


def takes_none(g, ns, kind):
    """Whether a parameter of the kind can be given None."""
    if kind in ("String", "Stream", "Bytes", "Object", "IEnumerable") or kind.endswith("?") \
            or apidesc.GENERIC_RE.match(kind):
        return True
    if kind in DISTINCT or apidesc.OUT_RE.match(kind):
        return False
    desc = g.resolve(ns, kind)
    return desc is not None and not isinstance(desc, apidesc.EnumDesc)


class ConstructorSweepTest(unittest.TestCase):
    def test_every_constructor_keeps_its_arguments_or_refuses(self):
        sweep = ConstructorSweep().run()
        self.assertEqual(sweep.faults, [])
        reached = sweep.kept + sweep.modelled + sweep.refused + sweep.raised
        self.assertGreater(reached, 0.85 * (reached + sweep.unreached))
        self.assertGreater(sweep.kept, 120)
        self.assertGreater(sweep.refused, 100)
        self.assertGreater(sweep.none_made, 150)


if __name__ == "__main__":
    if "--counts" in sys.argv:
        s = ConstructorSweep().run()
        print("kept %d, modelled %d, refused %d, raised by a model %d, not reached %d, made from None %d, "
              "faults %d" % (s.kept, s.modelled, s.refused, s.raised, s.unreached, s.none_made, len(s.faults)))
        for line in s.faults + (s.errors + s.missed if "--missed" in sys.argv else []):
            print(line)
    else:
        unittest.main()
