"""Reads and checks the generic instantiation types of api/generic.types into their object model.

The description of the generic instantiation types
(api/generic.types): the 172 types of tarvex.email._glimmex._generic in module
order, their element types, the managed tables they bind and the entries of
the per-element callback record.

    data = load("api/generic.types")
    check(data)            # SystemExit with a message when the data is wrong

Standalone: `python3 codegen/generic_desc.py [path]` loads, checks and prints
the counts. Standard library only; runs on Python 3.6 and later.
"""
import os
import re
import sys
from collections import OrderedDict

# kind -> short-name prefix of the type
KINDS = OrderedDict([
    ("iterable", "_IterableWrapper_"),
    ("iterator", "_IterWrapper_"),
    ("list", "_ListWrapper_"),
    ("array", "_ArrayWrapper_"),
    ("ilist", "_IListWrapper_"),
    ("icol", "_IColWrapper_"),
    ("readonly", "_ReadOnlyColWrapper_"),
])
# how many types of each kind the module has
KIND_COUNTS = OrderedDict([
    ("iterable", 9), ("iterator", 101), ("list", 22), ("array", 26),
    ("ilist", 9), ("icol", 4), ("readonly", 1),
])
TYPE_COUNT = 172
FORMS = ("class", "interface", "enum", "string", "object", "int32", "int64",
         "datetime", "bytes", "guid", "stream")
# callback entry form -> its slots, in order
CALLBACK_FORMS = OrderedDict([
    ("step", ("next",)),
    ("listget", ("get",)),
    ("seqget", ("get",)),
    ("listops", ("get", "set", "append", "insert", "remove", "contains", "index")),
    ("seqops", ("get", "contains", "index")),
])
# slot -> slot word in the function name, per container (list or sequence)
SLOT_WORDS = {
    ("list", "next"): "iter_next", ("seq", "next"): "iter_next",
    ("list", "get"): "list_get", ("list", "set"): "list_set",
    ("list", "append"): "list_append", ("list", "insert"): "list_insert",
    ("list", "remove"): "list_remove", ("list", "contains"): "list_contains",
    ("list", "index"): "list_index",
    ("seq", "get"): "seq_get", ("seq", "contains"): "seq_contains", ("seq", "index"): "seq_index",
}
CALLBACK_COUNT = 55
# readiness-chain members that are not tables of this file
STATUS_EXTRAS = ("base", "SiApiDisposable")
MANAGED_PREFIX = "Tarvex.Glimmex.Generic."
HASH_RE = re.compile(r"^[0-9A-F]{8}$")
NAME_RE = re.compile(r"^([A-Za-z]+)_([0-9A-F]{8})$")

TYPE_OPTIONS = ("n", "element", "form", "interfaces", "tables", "status", "iter", "iter_of",
                "base", "converter", "status_copy")
ELEMENT_OPTIONS = ("form", "convert", "wrap")
CALLBACK_OPTIONS = ("form", "element", "hash", "word", "convert", "wrap", "shared")


class GenericDescError(SystemExit):
    """A malformed or inconsistent description; exits with the message when uncaught."""


class Variant(object):
    def __init__(self, family, entries, line):
        self.family = family
        self.entries = entries  # entry names in binding order
        self.line = line

    @property
    def count(self):
        return len(self.entries)


class Element(object):
    def __init__(self, hash, name, form, convert, wrap, line):
        self.hash = hash
        self.name = name
        self.form = form
        self.convert = convert
        self.wrap = wrap
        self.line = line


class Table(object):
    def __init__(self, name, variant, line):
        self.name = name  # FAMILY_HASH
        self.family, self.hash = split_table_name(name)
        self.variant = variant
        self.line = line
        self.entries = []  # set by load() from the variant

    @property
    def managed_name(self):
        return MANAGED_PREFIX + self.name


class GenericType(object):
    def __init__(self, kind, hash, options, line):
        self.kind = kind
        self.hash = hash
        self.options = options
        self.line = line
        self.position = to_int(options.get("n"), line, "n")
        self.element = options.get("element")
        self.form = options.get("form")
        self.interfaces = split_list(options.get("interfaces"))
        self.tables = [parse_table_ref(t, line) for t in split_list(options.get("tables"))]
        self.status = split_list(options.get("status"))
        self.iter = options.get("iter")
        self.iter_of = split_list(options.get("iter_of"))
        self.base = options.get("base")
        self.converter = options.get("converter") == "yes"
        self.status_copy = options.get("status_copy") == "yes"

    @property
    def name(self):
        return KINDS[self.kind] + self.hash

    @property
    def full_name(self):
        return "tarvex.email._glimmex._generic." + self.name


class Callback(object):
    def __init__(self, position, options, line):
        self.position = position
        self.options = options
        self.line = line
        self.form = options.get("form")
        self.element = options.get("element")
        self.hash = options.get("hash")
        self.word = options.get("word")
        self.convert = options.get("convert")
        self.wrap = options.get("wrap")
        self.shared = OrderedDict()
        for item in split_list(options.get("shared")):
            slot, sep, func = item.partition(":")
            if not sep or not func:
                raise GenericDescError("%s: bad shared slot %r (want SLOT:FUNC)" % (line, item))
            self.shared[slot] = func

    @property
    def slots(self):
        return CALLBACK_FORMS.get(self.form, ())

    @property
    def functions(self):
        """The function of each slot, in slot order."""
        container = "seq" if self.form in ("seqget", "seqops") else "list"
        out = []
        for slot in self.slots:
            if slot in self.shared:
                out.append(self.shared[slot])
            else:
                out.append("generic_%s_%s" % (SLOT_WORDS[(container, slot)], self.word))
        return out


class GenericData(object):
    def __init__(self, path):
        self.path = path
        self.variants = OrderedDict()  # (family, count) -> Variant
        self.elements = OrderedDict()  # hash -> Element
        self.tables = OrderedDict()    # name -> Table
        self.types = []                # in module order
        self.callbacks = []            # in file order

    def find_type(self, kind, hash):
        for t in self.types:
            if t.kind == kind and t.hash == hash:
                return t
        return None

    def type_named(self, name):
        for t in self.types:
            if t.name == name:
                return t
        return None

    def of_kind(self, kind):
        return [t for t in self.types if t.kind == kind]

    def counts(self):
        out = OrderedDict((k, 0) for k in KINDS)
        for t in self.types:
            out[t.kind] = out.get(t.kind, 0) + 1
        return out


# ---- parsing ------------------------------------------------------------------------

def split_list(value):
    if not value:
        return []
    return [v for v in value.split(",") if v]


def split_table_name(name):
    m = NAME_RE.match(name)
    if not m:
        raise GenericDescError("bad table name %r (want FAMILY_HHHHHHHH)" % name)
    return m.group(1), m.group(2)


def to_int(text, line, what):
    try:
        return int(text)
    except (TypeError, ValueError):
        raise GenericDescError("%s: %s must be an integer, got %r" % (line, what, text))


def parse_table_ref(text, line):
    name, sep, variant = text.partition("/")
    if not sep:
        raise GenericDescError("%s: table reference %r needs /VARIANT" % (line, text))
    return name, to_int(variant, line, "variant of " + name)


def parse_options(words, allowed, line):
    options = OrderedDict()
    for w in words:
        key, sep, value = w.partition("=")
        if not sep:
            raise GenericDescError("%s: expected key=value, got %r" % (line, w))
        if key not in allowed:
            raise GenericDescError("%s: unknown option %r" % (line, key))
        if key in options:
            raise GenericDescError("%s: option %r given twice" % (line, key))
        options[key] = value
    return options


def load(path):
    """Reads the description; raises GenericDescError for lines it cannot read."""
    data = GenericData(path)
    with open(path) as f:
        text = f.read()
    for number, raw in enumerate(text.splitlines(), 1):
        line = "%s:%d" % (path, number)
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        head = words[0]
        if head == "variant":
            if len(words) < 4:
                raise GenericDescError("%s: variant needs FAMILY COUNT ENTRY..." % line)
            family, count, entries = words[1], to_int(words[2], line, "count"), words[3:]
            if count != len(entries):
                raise GenericDescError("%s: variant %s %d lists %d entries"
                                       % (line, family, count, len(entries)))
            if (family, count) in data.variants:
                raise GenericDescError("%s: variant %s %d given twice" % (line, family, count))
            data.variants[(family, count)] = Variant(family, entries, line)
        elif head == "element":
            if len(words) < 3:
                raise GenericDescError("%s: element needs HASH NAME" % line)
            opts = parse_options(words[3:], ELEMENT_OPTIONS, line)
            h = words[1]
            if h in data.elements:
                raise GenericDescError("%s: element %s given twice" % (line, h))
            data.elements[h] = Element(h, words[2], opts.get("form"), opts.get("convert"),
                                       opts.get("wrap"), line)
        elif head == "table":
            if len(words) != 3:
                raise GenericDescError("%s: table needs FAMILY_HASH VARIANT" % line)
            name = words[1]
            if name in data.tables:
                raise GenericDescError("%s: table %s given twice" % (line, name))
            try:
                data.tables[name] = Table(name, to_int(words[2], line, "variant"), line)
            except GenericDescError as e:
                raise GenericDescError("%s: %s" % (line, e.code))
        elif head == "callback":
            if len(words) < 2:
                raise GenericDescError("%s: callback needs POS" % line)
            opts = parse_options(words[2:], CALLBACK_OPTIONS, line)
            data.callbacks.append(Callback(to_int(words[1], line, "position"), opts, line))
        elif head in KINDS:
            if len(words) < 2:
                raise GenericDescError("%s: %s needs HASH" % (line, head))
            opts = parse_options(words[2:], TYPE_OPTIONS, line)
            data.types.append(GenericType(head, words[1], opts, line))
        else:
            raise GenericDescError("%s: unknown statement %r" % (line, head))
    for t in data.tables.values():
        variant = data.variants.get((t.family, t.variant))
        if variant is not None:
            t.entries = list(variant.entries)
    return data


# ---- checks -----------------------------------------------------------------------

def expected_interfaces(data, t):
    """The interface set the module's rule gives a type: a list, array or read-only
    collection also lists the _IListWrapper_<H> and _IterableWrapper_<H> of its own
    hash where they exist, an IList the _IterableWrapper_<H> of its own hash."""
    own = []
    if t.kind in ("list", "array", "readonly"):
        for kind in ("ilist", "iterable"):
            if data.find_type(kind, t.hash):
                own.append(KINDS[kind] + t.hash)
        return own + ["_IListWrapper", "_IColWrapper", "_IterableWrapper"]
    if t.kind == "ilist":
        if data.find_type("iterable", t.hash):
            own.append(KINDS["iterable"] + t.hash)
        return own + ["_IterableWrapper"]
    if t.kind == "iterator":
        return ["_IterWrapper", "_IDisposableWrapper"]
    return ["_IterableWrapper"]


def check(data):
    """Raises GenericDescError (a SystemExit) listing every fault found."""
    errors = []
    err = errors.append

    for (family, count), v in data.variants.items():
        if len(set(v.entries)) != len(v.entries):
            err("%s: variant %s %d repeats an entry" % (v.line, family, count))

    for h, e in data.elements.items():
        if not HASH_RE.match(h):
            err("%s: element hash %r is not eight upper-case hex digits" % (e.line, h))
        if e.form not in FORMS:
            err("%s: element %s: unknown form %r" % (e.line, h, e.form))

    for name, tb in data.tables.items():
        if (tb.family, tb.variant) not in data.variants:
            err("%s: table %s: no variant %s %d" % (tb.line, name, tb.family, tb.variant))

    # types: counts, order, uniqueness
    counts = data.counts()
    if len(data.types) != TYPE_COUNT:
        err("%d types, expected %d" % (len(data.types), TYPE_COUNT))
    for kind, want in KIND_COUNTS.items():
        if counts.get(kind, 0) != want:
            err("%d %s types, expected %d" % (counts.get(kind, 0), kind, want))
    seen = {}
    for index, t in enumerate(data.types, 1):
        key = (t.kind, t.hash)
        if key in seen:
            err("%s: %s given twice (first at %s)" % (t.line, t.name, seen[key]))
        seen[key] = t.line
        if not HASH_RE.match(t.hash):
            err("%s: hash %r is not eight upper-case hex digits" % (t.line, t.hash))
        if t.position != index:
            err("%s: %s has n=%s but is type %d of the order" % (t.line, t.name, t.position, index))

    for t in data.types:
        where = "%s: %s" % (t.line, t.name)
        e = data.elements.get(t.hash)
        if e is None:
            err("%s: no element line for %s" % (where, t.hash))
        elif (t.element, t.form) != (e.name, e.form):
            err("%s: element=%s form=%s, the element line says %s %s"
                % (where, t.element, t.form, e.name, e.form))
        if not t.tables:
            err("%s: no tables" % where)
        for name, variant in t.tables:
            tb = data.tables.get(name)
            if tb is None:
                err("%s: table %s does not exist" % (where, name))
            elif tb.variant != variant:
                err("%s: table %s has variant %d, not %d" % (where, name, tb.variant, variant))
        table_names = [name for name, _ in t.tables]
        if [s for s in t.status if s not in STATUS_EXTRAS] != table_names:
            err("%s: status %s does not follow the tables %s"
                % (where, ",".join(t.status), ",".join(table_names)))
        if t.status and t.tables and t.status[0] != table_names[0]:
            err("%s: the readiness chain must start with the own table" % where)
        if ("base" in t.status) != (t.base is not None):
            err("%s: status lists base exactly when the type has a base" % where)
        if (t.base is not None) != (t.kind == "array"):
            err("%s: only the array types have a base" % where)
        if t.interfaces != expected_interfaces(data, t):
            err("%s: interfaces %s, expected %s"
                % (where, ",".join(t.interfaces), ",".join(expected_interfaces(data, t))))
        if t.kind == "iterator":
            if t.iter:
                err("%s: an iterator has no iter=" % where)
        elif t.iter != KINDS["iterator"] + t.hash or data.find_type("iterator", t.hash) is None:
            err("%s: iter=%s, expected the existing %s%s" % (where, t.iter, KINDS["iterator"], t.hash))
        if t.iter_of and t.kind != "iterator":
            err("%s: only iterators have iter_of=" % where)

    # both directions between iter= and the iterators' iter_of=
    for it in data.of_kind("iterator"):
        for name in it.iter_of:
            if name.startswith("_"):
                other = data.type_named(name)
                if other is None or other.iter != it.name:
                    err("%s: %s: iter_of names %s, whose tp_iter does not make it"
                        % (it.line, it.name, name))
    for t in data.types:
        if t.iter:
            it = data.type_named(t.iter)
            if it is not None and t.name not in it.iter_of:
                err("%s: %s makes %s, which does not list it in iter_of"
                    % (t.line, t.name, t.iter))

    check_callbacks(data, err)

    if errors:
        raise GenericDescError("%s: %d fault(s):\n  %s" % (data.path, len(errors), "\n  ".join(errors)))


def check_callbacks(data, err):
    cbs = data.callbacks
    if len(cbs) != CALLBACK_COUNT:
        err("%d callback entries, expected %d" % (len(cbs), CALLBACK_COUNT))
    positions = [c.position for c in cbs]
    if len(set(positions)) != len(positions):
        err("callback positions repeat: %s"
            % sorted(set(p for p in positions if positions.count(p) > 1)))
    if sorted(positions) != list(range(len(cbs))):
        err("callback positions are not 0 to %d" % (len(cbs) - 1))
    for c in cbs:
        where = "%s: callback %d" % (c.line, c.position)
        if c.form not in CALLBACK_FORMS:
            err("%s: unknown form %r" % (where, c.form))
        e = data.elements.get(c.hash)
        if e is None:
            err("%s: no element line for %s" % (where, c.hash))
        elif e.name != c.element:
            err("%s: element=%s, the element line of %s says %s" % (where, c.element, c.hash, e.name))
        if not c.word or not c.convert:
            err("%s: needs word= and convert=" % where)
        for slot in c.shared:
            if slot not in c.slots:
                err("%s: shared slot %r is not a slot of %s" % (where, slot, c.form))
        if c.wrap and c.form not in ("listops", "seqops"):
            err("%s: only the list and sequence operation records build elements" % where)
        if c.form in ("listops", "seqops") and e is not None and e.form == "class" and not c.wrap:
            err("%s: a class element's operation record needs wrap=" % where)
    by_pos = sorted(cbs, key=lambda c: c.position)
    singles = sum(1 for c in cbs if len(c.slots) == 1)
    if (singles, sum(1 for c in cbs if c.form == "listops"),
            sum(1 for c in cbs if c.form == "seqops")) != (47, 4, 4):
        err("callback forms: %d single, %d list operation and %d sequence operation records, "
            "expected 47, 4 and 4" % (singles, sum(1 for c in cbs if c.form == "listops"),
                                       sum(1 for c in cbs if c.form == "seqops")))
    # The sequence entries repeat, in order, the element types of the list entries.
    lists = [c for c in by_pos if c.form in ("listget", "listops")]
    seqs = [c for c in by_pos if c.form in ("seqget", "seqops")]
    if seqs and lists and min(s.position for s in seqs) < max(l.position for l in lists):
        err("the sequence entries must follow every list entry")
    pairs = {"listget": "seqget", "listops": "seqops"}
    if [(c.hash, pairs[c.form]) for c in lists] != [(c.hash, c.form) for c in seqs]:
        err("the sequence entries do not repeat the list entries' element types in order")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    path = argv[1] if len(argv) > 1 else os.path.join(here, "..", "api", "generic.types")
    data = load(path)
    check(data)
    counts = data.counts()
    print("%d types: %s" % (len(data.types), ", ".join("%d %s" % (n, k) for k, n in counts.items())))
    print("%d callback entries, %d tables, %d element types, %d variants"
          % (len(data.callbacks), len(data.tables), len(data.elements), len(data.variants)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
