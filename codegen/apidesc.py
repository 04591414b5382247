"""Reads and checks the binding description (api/<namespace>/*.api) into its object model.

The description is the single source of every class, member, entry name,
hash, overload, keyword and kind; this module turns it into a small object
model and derives what the description leaves to rule (interop type names,
entry names and their binding order, snake-case getter names).
"""
import os
import re
import shlex

import kind_table
import static_tables
from errors import DescriptionError

# The named kinds (codegen/kind_table.py): value kinds, result kinds only, and the nullable kinds.
VALUE_KINDS = kind_table.group("value")
RESULT_KINDS = kind_table.group("result")
NULLABLE_KINDS = kind_table.group("nullable")
# Out parameters ("try" members): Out<E> with E one of these or a class of the description.
OUT_ELEMENTS = tuple(kind_table.column("out"))
OUT_RE = re.compile(r"^Out<([A-Za-z_][A-Za-z0-9_.]*)>$")
GENERIC_KINDS = ("Array", "List", "IList", "Enumerable", "Collection", "ReadOnlyCollection")
BTP_SETS = {
    "class": ("TypeOf", "CastTo", "ReInterpretObj", "CastAs", "IsAssignable"),
    "exception": ("TypeOf", "CastTo", "ReInterpretObj", "CastAs", "IsAssignable"),
    "interface": ("TypeOf", "CastTo", "CastAs", "IsAssignable"),
    "static": ("TypeOf",),
}
ENUM_BTP = ("TypeOf", "CastTo", "ReInterpretObj", "AsUniEnum", "CastAs", "IsAssignable", "GetType")
KNOWN_BTP = ("TypeOf", "CastTo", "CastFrom", "ReInterpretObj", "AsUniEnum", "CastAs",
             "IsAssignable", "GetType", "SqGetItem", "SqGetItemNoCheck", "SqSetItem")


def snake(name):
    """MailMessage -> mail_message, IMessage -> imessage, SSPIException -> sspi_exception."""
    name = name.replace(".", "_")
    s = re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name)
    s = re.sub(r"(?<=[A-Z])(?=[A-Z][a-z])", "_", s)
    s = s.lower().replace("__", "_")
    # A leading "I" of an interface name stays joined: IMessage -> imessage.
    s = re.sub(r"^i_", "i", s)
    return s


class Param(object):
    def __init__(self, keyword, kind):
        self.keyword = keyword
        self.kind = kind


class Overload(object):
    def __init__(self, params, noargs=False):
        self.params = params
        self.noargs = noargs
        self.entry = None
        self.slot = None
        self.result = None  # when it differs from the member's
        self.via = None  # name of the class whose table holds this overload's entry
        self.via_class = None  # that class, once resolved
        self.export = None  # external name of this overload's attempt function (other classes reuse it)
        self.attempt = None  # name of another class's exported attempt this overload reuses


class Member(object):
    """ctor, method, mixed, property, static, entry."""

    def __init__(self, what, pyname, managed, line):
        self.what = what
        self.pyname = pyname
        self.managed = managed
        self.line = line
        self.overloads = []
        self.static = False
        self.noargs = False
        self.result = "None"
        self.instance_result = None
        self.instance = None  # Overload of the instance form of a mixed member
        self.kind = None
        self.settable = False
        self.options = {}
        self.get_slot = self.set_slot = None
        self.get_entry = self.set_entry = None
        self.setter_name = None


class TypeDesc(object):
    """What classes and enumerations share: names derived from the namespace."""
    outer = None

    @property
    def snake(self):
        return snake(self.name)

    @property
    def managed_name(self):
        if self.outer:
            return "%s.%s+%s" % (self.ns.managed, self.outer, self.short)
        return "%s.%s" % (self.ns.managed, self.name)

    @property
    def interop_type(self):
        parts = self.ns.managed.split(".")
        return ".".join("VekNs_" + p for p in parts) + ".VekCs_%s_%s" % (self.short[:8], self.hash)

    @property
    def full_python_name(self):
        return "%s.%s" % (self.ns.module, self.name)


class ClassDesc(TypeDesc):
    def __init__(self, ns, name, options, line):
        self.ns = ns
        self.name = name  # Python name; Outer.Inner for nested classes
        self.short = name.split(".")[-1]
        self.outer = name.rsplit(".", 1)[0] if "." in name else None
        self.options = options
        self.line = line
        self.hash = options.get("hash")
        self.base = options.get("base")
        self.kind = options.get("kind", "class")
        self.interfaces = split_list(options.get("interfaces"))
        self.status = split_list(options.get("status"))
        self.iter = options.get("iter")
        self.item = options.get("item")  # element kind of the item slot over "btp_SqGetItem"
        # how the item slots' index crosses to "btp_SqGetItem" and "btp_SqSetItem": int32 or ssize
        self.item_index = options.get("index", "int32")
        # The collection protocol: "list:<H>" (the list protocol over the element's
        # tables) or "headers" (the string collection protocol of HeaderCollection).
        self.protocol = options.get("protocol")
        self.noinit = "noinit" in options
        self.converter = options.get("converter", "yes") != "no"
        self.wrapper = options.get("wrapper", "no") == "yes"
        self.keeps_stream = options.get("keeps") == "stream"
        self.btp = split_list(options.get("btp")) or list(BTP_SETS.get(self.kind, ()))
        self.members = []
        self.order = None
        # constructor parameter -> the property (dotted path, or "-" for none) that keeps it,
        # where the parameter's name is not the property's
        self.keeps = {}
        self.entries = []  # derived: entry names in binding order
        self.btp_slots = {}

    def of(self, what):
        return [m for m in self.members if m.what == what]


class EnumDesc(TypeDesc):
    def __init__(self, ns, name, options, line):
        self.ns = ns
        self.name = name
        self.short = name
        self.options = options
        self.line = line
        self.hash = options.get("hash")
        self.base = options.get("base", "IntEnum")
        # bits of the managed enumeration's values as they cross: 8 (unsigned), 32 or 64
        self.width = options.get("width", "32")
        self.wide = self.width == "64"
        self.byte = self.width == "8"
        self.members = []  # (name, value)
        self.entries = ["btp_" + b for b in ENUM_BTP]


class Namespace(object):
    def __init__(self, folder):
        self.folder = folder
        self.key = os.path.basename(folder.rstrip("/"))
        self.module = None
        self.managed = None
        self.classes = []
        self.enums = []
        self.checks = None  # {class or enumeration: entries} of entries.check
        self.package = "self"  # __package__: "self", "parent", or a module name
        self.path = True       # whether the module gets an empty __path__
        # hand-written reference behaviour: (class name, entry, function, where)
        self.behaviours = []

    def find(self, name):
        for c in self.classes:
            if c.name == name:
                return c
        for e in self.enums:
            if e.name == name:
                return e
        return None


def split_list(value):
    if not value:
        return []
    return [v for v in value.split(",") if v]


def parse_words(text, where):
    try:
        words = shlex.split(text, posix=True)
    except ValueError as e:
        raise DescriptionError("%s: %s" % (where, e))
    positional, options = [], {}
    for w in words:
        if "=" in w and not w.startswith("("):
            k, v = w.split("=", 1)
            options[k] = v
        elif options:
            options[w] = True
        else:
            positional.append(w)
    return positional, options


PARAMS_RE = re.compile(r"\(([^()]*)\)")


def parse_params(text, where):
    text = text.strip()
    if not text:
        return []
    params = []
    for part in text.split(","):
        if ":" not in part:
            raise DescriptionError("%s: parameter without kind: %r" % (where, part))
        k, v = part.split(":", 1)
        params.append(Param(k.strip(), v.strip()))
    return params


def strip_comment(line):
    out, quoted = [], False
    for ch in line:
        if ch == '"':
            quoted = not quoted
        if ch == "#" and not quoted:
            break
        out.append(ch)
    return "".join(out).rstrip()


def read_namespace(folder):
    ns = Namespace(folder)
    files = sorted(f for f in os.listdir(folder) if f.endswith(".api"))
    current = None  # class or enum receiving indented lines
    member = None
    for fname in files:
        path = os.path.join(folder, fname)
        with open(path) as f:
            for number, raw in enumerate(f, 1):
                where = "%s:%d" % (path, number)
                line = strip_comment(raw)
                if not line.strip():
                    continue
                indent = len(line) - len(line.lstrip(" "))
                text = line.strip()
                if indent == 0:
                    member = None
                    current = top_level(ns, text, where)
                elif indent == 2:
                    if current is None:
                        raise DescriptionError("%s: member outside a class" % where)
                    member = member_line(ns, current, text, where)
                elif indent == 4:
                    if member is None:
                        raise DescriptionError("%s: overload outside a member" % where)
                    overload_line(member, text, where)
                else:
                    raise DescriptionError("%s: bad indentation" % where)
    check_path = os.path.join(folder, "entries.check")
    if os.path.exists(check_path):
        ns.checks = {}
        with open(check_path) as f:
            for number, raw in enumerate(f, 1):
                line = strip_comment(raw).strip()
                if not line:
                    continue
                name, _, rest = line.partition(":")
                ns.checks[name.strip()] = rest.split()
    if not ns.module:
        raise DescriptionError("%s: no namespace line" % folder)
    return ns


def top_level(ns, text, where):
    positional, options = parse_words(text, where)
    head = positional[0]
    if head == "namespace":
        ns.module = positional[1]
        ns.managed = options["managed"]
        ns.package = options.get("package", "self")
        ns.path = options.get("path", "yes") == "yes"
        return None
    if head == "class":
        c = ClassDesc(ns, positional[1], options, where)
        if ns.find(c.name):
            raise DescriptionError("%s: %s declared twice" % (where, c.name))
        ns.classes.append(c)
        return c
    if head == "enum":
        e = EnumDesc(ns, positional[1], options, where)
        ns.enums.append(e)
        return e
    if head == "behave":
        if len(positional) != 4 or options:
            raise DescriptionError("%s: behave takes CLASS ENTRY FUNCTION" % where)
        ns.behaviours.append((positional[1], positional[2], positional[3], where))
        return None
    if head == "members":
        c = ns.find(positional[1])
        if not isinstance(c, ClassDesc):
            raise DescriptionError("%s: members of unknown class %s" % (where, positional[1]))
        return c
    raise DescriptionError("%s: unknown statement %r" % (where, head))


def member_line(ns, owner, text, where):
    if isinstance(owner, EnumDesc):
        m = re.match(r"^(\w+)\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+))$", text)
        if not m:
            raise DescriptionError("%s: bad enum member %r" % (where, text))
        owner.members.append((m.group(1), int(m.group(2), 0)))
        return None
    head = text.split()[0]
    if head == "ctor":
        m = PARAMS_RE.search(text)
        if not m:
            raise DescriptionError("%s: ctor without parameter list" % where)
        mem = Member("ctor", "__init__", owner.short, where)
        mem.overloads.append(Overload(parse_params(m.group(1), where)))
        owner.members.append(mem)
        return None
    if head in ("method", "mixed"):
        params_text = None
        m = PARAMS_RE.search(text)
        if m:
            params_text = m.group(1)
            text = text[:m.start()] + text[m.end():]
        left, arrow, right = text.partition("->")
        positional, options = parse_words(left, where)
        mem = Member(head, positional[1], positional[2], where)
        flags = positional[3:]
        mem.static = "static" in flags
        mem.noargs = "noargs" in flags
        if arrow:
            rp, ropts = parse_words(right, where)
            mem.result = rp[0] if rp else "None"
            options.update(ropts)
        mem.options = options
        if head == "mixed":
            mem.instance_result = options.get("instance", "None")
        if mem.noargs:
            mem.overloads.append(Overload([], noargs=True))
        elif params_text is not None:
            mem.overloads.append(Overload(parse_params(params_text, where)))
        owner.members.append(mem)
        return mem
    if head in ("property", "static"):
        positional, options = parse_words(text, where)
        if len(positional) < 4:
            raise DescriptionError("%s: %s needs NAME MANAGED KIND" % (where, head))
        mem = Member(head, positional[1], positional[2], where)
        mem.kind = positional[3]
        mem.settable = "set" in positional[4:] or "set" in options
        mem.options = options
        mem.setter_name = options.get("setter")
        owner.members.append(mem)
        return None
    if head == "statics":
        owner.members.extend(tabled_statics(ns.folder, text, where))
        return None
    if head == "entry":
        positional, options = parse_words(text, where)
        mem = Member("entry", positional[1], positional[1], where)
        mem.options = options
        owner.members.append(mem)
        return None
    if head == "order":
        owner.order = text.split()[1:]
        return None
    if head == "keep":
        positional, options = parse_words(text, where)
        if len(positional) != 1 or not options or any(v is True for v in options.values()):
            raise DescriptionError("%s: keep takes PARAMETER=PROPERTY ..." % where)
        owner.keeps.update(options)
        return None
    raise DescriptionError("%s: unknown member %r" % (where, head))


def tabled_statics(folder, text, where):
    """The static members of a `statics FILE [options]` line, in file order."""
    words = text.split()
    opts = dict(w.split("=", 1) for w in words[2:] if "=" in w)
    unknown = [k for k in opts if k not in static_tables.RECORD_OPTIONS]
    if len(words) < 2 or unknown:
        raise DescriptionError("%s: statics needs a data file (options: %s)" % (where, ", ".join(static_tables.RECORD_OPTIONS)))
    path = os.path.join(folder, words[1])
    try:
        rows = static_tables.read_rows(path, opts.get("naming", "words"))
    except (static_tables.TableError, OSError, ValueError) as e:
        raise DescriptionError("%s: %s" % (where, e))
    out = []
    for r in rows:
        m = Member("static", r.pyname, r.managed, r.where)
        m.kind = r.kind
        m.settable = False
        m.options = {}
        m.setter_name = None
        m.table = words[1]
        m.value = r.value
        m.published = r.published
        out.append(m)
    if out and "entries" in opts:
        out[0].table_entries = int(opts["entries"])
    return out



def overload_line(member, text, where):
    if member.what == "mixed" and text.startswith("instance"):
        member.instance = Overload([], noargs=True)
        return
    left, _, right = text.partition("->")
    left = left.strip()
    m = PARAMS_RE.match(left)
    if not m:
        raise DescriptionError("%s: bad overload %r" % (where, text))
    rest, options = parse_words(left[m.end():], where)
    result, result_options = parse_words(right, where) if right.strip() else ([], {})
    options.update(result_options)
    if rest or len(result) > 1 or set(options) - {"via", "export", "attempt"}:
        raise DescriptionError("%s: bad overload %r" % (where, text))
    o = Overload(parse_params(m.group(1), where))
    o.result = result[0] if result else None
    o.via = options.get("via")
    o.export = options.get("export")
    o.attempt = options.get("attempt")
    member.overloads.append(o)


# ---- derivation and checks -----------------------------------------------------------

def derive(ns):
    for c in ns.classes:
        derive_class(c)


def derive_class(c):
    entries = []

    def add(name):
        entries.append(name)
        return len(entries) - 1

    explicit_start = [m for m in c.of("entry") if m.options.get("at") == "start"]
    for m in explicit_start:
        m.get_slot = add(m.pyname)
    ctors = c.of("ctor")
    for i, m in enumerate(ctors):
        o = m.overloads[0]
        o.entry = "ctor_%03d_%s" % (i, c.short)
        o.slot = add(o.entry)
    counters = {}
    for m in c.members:
        if m.what not in ("method", "mixed"):
            continue
        forms = list(m.overloads) + ([m.instance] if m.instance else [])
        for o in forms:
            n = counters.get(m.managed, 0)
            counters[m.managed] = n + 1
            o.entry = "call_%03d_%s" % (n, m.managed)
            if o.via is None and m.what == "method":
                o.via = m.options.get("via")
            if o.via is None and o.attempt is None:
                o.slot = add(o.entry)
            # else: the entry is bound in the via class's table (resolve_via), or the
            # reused attempt calls its own class's entry (resolve_attempts)
    for m in c.of("property"):
        m.get_entry = "get_" + m.managed
        m.set_entry = "set_" + m.managed if m.settable else None
        m.via = m.options.get("via")
        m.via_class = None
        if m.via is not None:
            continue  # bound in the via class's table (resolve_via)
        m.get_slot = add(m.get_entry)
        if m.settable:
            m.set_slot = add(m.set_entry)
    for m in c.of("static"):
        m.get_entry = "getsa_" + m.managed
        m.get_slot = add(m.get_entry)
        if m.settable:
            m.set_entry = "setsa_" + m.managed
            m.set_slot = add(m.set_entry)
    for m in c.of("entry"):
        if m.options.get("at", "before-btp") == "before-btp":
            m.get_slot = add(m.pyname)
    for b in c.btp:
        c.btp_slots[b] = add("btp_" + b)
    for m in c.of("entry"):
        if m.options.get("at") == "end":
            m.get_slot = add(m.pyname)
    c.entries = entries


def resolve_via(namespaces, errors):
    """Overloads whose entry another class's table holds: that class, and the
    entry's slot there. The class must derive the entry's name, and the
    declaring class's status must fold in that class's (so an instance only
    exists once the other table is bound)."""
    for ns in namespaces:
        for c in ns.classes:
            for m in c.members:
                for o in m.overloads:
                    if o.via is None:
                        continue
                    target = resolve(namespaces, ns, o.via)
                    where = "%s: %s.%s" % (m.line, c.name, m.pyname)
                    if not isinstance(target, ClassDesc):
                        errors.append("%s: via names unknown class %s" % (where, o.via))
                    elif o.entry not in target.entries:
                        errors.append("%s: %s does not derive %s" % (where, o.via, o.entry))
                    elif target is not c and target not in status_classes(namespaces, c):
                        errors.append("%s: the status of %s does not fold in %s" % (where, c.name, o.via))
                    else:
                        o.via_class = target
                        o.slot = target.entries.index(o.entry)
            for m in c.of("property"):
                if m.via is None:
                    continue
                target = resolve(namespaces, ns, m.via)
                where = "%s: %s.%s" % (m.line, c.name, m.pyname)
                needed = [e for e in (m.get_entry, m.set_entry) if e]
                if not isinstance(target, ClassDesc):
                    errors.append("%s: via names unknown class %s" % (where, m.via))
                elif any(e not in target.entries for e in needed):
                    errors.append("%s: %s does not derive %s" % (where, m.via, " ".join(needed)))
                elif target is not c and target not in status_classes(namespaces, c):
                    errors.append("%s: the status of %s does not fold in %s" % (where, c.name, m.via))
                else:
                    m.via_class = target
                    m.get_slot = target.entries.index(m.get_entry)
                    if m.set_entry:
                        m.set_slot = target.entries.index(m.set_entry)


def resolve_attempts(namespaces, errors):
    """Overloads that reuse another class's exported attempt function: the
    exporting class and overload. The parameters must be the same, and the
    declaring class's status must fold in the exporter's."""
    exported = {}
    for ns in namespaces:
        for c in ns.classes:
            for m in c.members:
                for o in m.overloads:
                    if o.export is not None:
                        if o.export in exported:
                            errors.append("%s: attempt %s exported twice" % (m.line, o.export))
                        exported[o.export] = (c, o)
    for ns in namespaces:
        for c in ns.classes:
            for m in c.members:
                for o in m.overloads:
                    if o.attempt is None:
                        continue
                    where = "%s: %s.%s" % (m.line, c.name, m.pyname)
                    found = exported.get(o.attempt)
                    if found is None:
                        errors.append("%s: no exported attempt %s" % (where, o.attempt))
                        continue
                    target, t = found
                    if [(p.keyword, p.kind) for p in o.params] != [(p.keyword, p.kind) for p in t.params]:
                        errors.append("%s: the parameters differ from those of %s" % (where, o.attempt))
                    elif target is not c and target not in status_classes(namespaces, c):
                        errors.append("%s: the status of %s does not fold in %s" % (where, c.name, target.name))
                    else:
                        o.attempt_of = t


GENERIC_BASE_RE = re.compile(r"^_ListWrapper_([0-9A-F]{8})$")


def generic_base(name):
    """The element hash of a generic list type used as a base class (`base=_ListWrapper_H`), or None."""
    m = GENERIC_BASE_RE.match(name or "")
    return m.group(1) if m else None


def status_classes(namespaces, c):
    """The classes whose statuses c's status folds in, transitively."""
    found, todo = [], [c]
    while todo:
        k = todo.pop()
        for q in k.status:
            d = resolve(namespaces, k.ns, k.base) if q == "base" and k.base else resolve(namespaces, k.ns, q)
            if isinstance(d, ClassDesc) and d not in found:
                found.append(d)
                todo.append(d)
    return found


def check(namespaces):
    errors = []
    resolve_via(namespaces, errors)
    resolve_attempts(namespaces, errors)
    known = {}
    for ns in namespaces:
        for c in ns.classes + ns.enums:
            key = qualified(ns, c.name)
            known[key] = c
    for ns in namespaces:
        for c in ns.classes:
            where = c.line
            if not c.hash or not re.fullmatch(r"[0-9A-F]{8}", c.hash):
                errors.append("%s: %s: hash must be eight upper-case hex digits" % (where, c.name))
            if c.kind not in BTP_SETS:
                errors.append("%s: %s: unknown kind %s" % (where, c.name, c.kind))
            for b in c.btp:
                if b not in KNOWN_BTP:
                    errors.append("%s: %s: unknown btp entry %s" % (where, c.name, b))
            if c.item_index not in ("int32", "ssize") or (c.item_index != "int32" and not c.item):
                errors.append("%s: %s: index= is int32 or ssize, and only beside item=" % (where, c.name))
            if c.base and not generic_base(c.base) and resolve(namespaces, ns, c.base) is None:
                errors.append("%s: %s: unknown base %s" % (where, c.name, c.base))
            if c.outer and ns.find(c.outer) is None:
                errors.append("%s: %s: unknown outer class" % (where, c.name))
            if len(set(c.entries)) != len(c.entries):
                dup = sorted(set(e for e in c.entries if c.entries.count(e) > 1))
                errors.append("%s: %s: duplicate entries %s" % (where, c.name, dup))
            if not c.entries:
                errors.append("%s: %s: a table needs at least one entry" % (where, c.name))
            for m in c.members:
                for kind in member_kinds(m):
                    if not kind_known(namespaces, ns, kind):
                        errors.append("%s: %s.%s: unknown kind %s" % (m.line, c.name, m.pyname, kind))
                for kind, column in kind_uses(m):
                    r = kind_table.row(kind)
                    if r is not None and r[column] is kind_table.NO:
                        errors.append("%s: %s.%s: %s %s (its %s is NO in codegen/kind_table.py)"
                                      % (m.line, c.name, m.pyname, kind, KIND_USES[column], column))
            expected = (ns.checks or {}).get(c.name)
            if expected is not None and expected != c.entries:
                errors.append("%s: %s: derived entries differ from entries.check:\n  derived:  %s\n  expected: %s"
                              % (where, c.name, " ".join(c.entries), " ".join(expected)))
        for e in ns.enums:
            if not e.hash or not re.fullmatch(r"[0-9A-F]{8}", e.hash):
                errors.append("%s: %s: hash must be eight upper-case hex digits" % (e.line, e.name))
            if e.base not in ("IntEnum", "IntFlag"):
                errors.append("%s: %s: base must be IntEnum or IntFlag" % (e.line, e.name))
            if e.width not in ("8", "32", "64"):
                errors.append("%s: %s: width must be 8, 32 or 64" % (e.line, e.name))
            else:
                lo, hi = {"64": (-2 ** 63, 2 ** 63 - 1), "8": (0, 255)}.get(e.width, (-2 ** 31, 2 ** 31 - 1))
                for n, v in e.members:
                    if not lo <= v <= hi:
                        errors.append("%s: %s.%s: value %d does not fit in %s bits" % (e.line, e.name, n, v, e.width))
            names = [n for n, _ in e.members]
            if len(set(names)) != len(names):
                errors.append("%s: %s: duplicate members" % (e.line, e.name))
            expected = (ns.checks or {}).get(e.name)
            if expected is not None and expected != e.entries:
                errors.append("%s: %s: enum entries differ from entries.check" % (e.line, e.name))
        seen = set()
        for cname, entry, fn, where in ns.behaviours:
            c = ns.find(cname)
            if not isinstance(c, ClassDesc):
                errors.append("%s: behave names unknown class %s" % (where, cname))
            elif entry not in c.entries:
                errors.append("%s: behave names unknown entry %s of %s" % (where, entry, cname))
            if not re.fullmatch(r"[A-Za-z_]\w*", fn):
                errors.append("%s: behave function %r is not an identifier" % (where, fn))
            if (cname, entry) in seen:
                errors.append("%s: a second behave line for %s %s" % (where, cname, entry))
            seen.add((cname, entry))
        if ns.checks is None:
            # every namespace publishes its entry lists; the derived ones, ready to be checked in
            derived = ["%s: %s" % (d.name, " ".join(d.entries)) for d in ns.classes + ns.enums]
            errors.append("%s: no entries.check; the derived entries are:\n%s"
                          % (ns.folder, "\n".join(derived)))
        for name in ns.checks or {}:
            if ns.find(name) is None:
                errors.append("%s: entries.check names unknown %s" % (ns.folder, name))
    if errors:
        raise DescriptionError("\n".join(errors))


def member_kinds(m):
    kinds = []
    for o in m.overloads + ([m.instance] if m.instance else []):
        kinds.extend(p.kind for p in o.params)
    if m.what in ("method", "mixed"):
        kinds.append(m.result)
        kinds.extend(o.result for o in m.overloads if o.result)
        if m.instance_result:
            kinds.append(m.instance_result)
    if m.what in ("property", "static"):
        kinds.append(m.kind)
    return kinds


# What a member asks of a kind: the kind table's column, and how the error says it.
KIND_USES = {"arg": "is a result kind, not a parameter kind", "result": "is a parameter kind, not a result kind",
             "ref_property": "is not a property kind"}


def kind_uses(m):
    """(kind, kind table column) of each use a member makes of a kind."""
    uses = []
    for o in m.overloads + ([m.instance] if m.instance else []):
        uses += [(p.kind, "arg") for p in o.params]
    if m.what in ("method", "mixed"):
        uses.append((m.result, "result"))
        uses += [(o.result, "result") for o in m.overloads if o.result]
        if m.instance_result:
            uses.append((m.instance_result, "result"))
    if m.what in ("property", "static"):
        uses.append((m.kind, "result"))
        if m.what == "property" or m.settable:
            uses.append((m.kind, "ref_property"))
        if m.settable:
            uses.append((m.kind, "arg"))
    return uses


GENERIC_RE = re.compile(r"^(%s)<([0-9A-F]{8})>$" % "|".join(GENERIC_KINDS))


def kind_known(namespaces, ns, kind):
    if kind in VALUE_KINDS or kind in RESULT_KINDS or kind in NULLABLE_KINDS or GENERIC_RE.match(kind):
        return True
    m = OUT_RE.match(kind)
    if m:
        if m.group(1) in OUT_ELEMENTS:
            return True
        return isinstance(resolve(namespaces, ns, m.group(1)), ClassDesc)
    return resolve(namespaces, ns, kind) is not None


def qualified(ns, name):
    """A name relative to tarvex.email: 'MailMessage', 'mime.HeaderCollection'."""
    prefix = ns.module[len("tarvex.email"):].lstrip(".")
    return (prefix + "." + name) if prefix else name


def resolve(namespaces, ns, name):
    """Finds a class or enum by a name relative to tarvex.email, or local to ns."""
    local = ns.find(name)
    if local is not None:
        return local
    for other in namespaces:
        prefix = other.module[len("tarvex.email"):].lstrip(".")
        if prefix and name.startswith(prefix + "."):
            found = other.find(name[len(prefix) + 1:])
            if found is not None:
                return found
        if not prefix:
            found = other.find(name)
            if found is not None:
                return found
    return None


def load(api_dir):
    """All namespaces of the description, derived and checked; root first."""
    folders = sorted(os.path.join(api_dir, d) for d in os.listdir(api_dir)
                     if os.path.isdir(os.path.join(api_dir, d)))
    namespaces = [read_namespace(f) for f in folders]
    namespaces.sort(key=lambda n: (n.module != "tarvex.email", n.module))
    for ns in namespaces:
        derive(ns)
    check(namespaces)
    return namespaces
