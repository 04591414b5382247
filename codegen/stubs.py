"""Writes the package's PEP 561 type stubs (.pyi files and the py.typed marker) from the binding description.

    files = emit_files(g)   # [(path under OUT_DIR, text)]

One `__init__.pyi` per module of the tree (each namespace module, the modules between them, and
`_glimmex` with `_interop` and `_generic`), under OUT_DIR/stubs/tarvex/, and the stubtest
allowlist (OUT_DIR/stubtest_allowlist.txt): only what stubtest cannot see through, with the
reason beside each group. The stubs carry what the runtime keeps out of its own surface
(signatures, overloads, types); only type checkers read them.

Types follow the argument converters and result builders. A parameter that accepts None is
`Optional[...]`; a byte-array parameter takes any contiguous buffer. A result is `Optional[...]`
wherever the runtime can answer None: the nullable kinds (a has-value flag left at 0), text and
byte arrays (an unset value reads as None; a byte array arrives as a bytearray), and every object
result (class, interface, collection, stream), since each result builder answers None for a null
handle. Items of a collection are typed without None. A class without constructors of its own
gets an `__init__` that no call satisfies, as the runtime refuses every call.

Every wrapper class refuses Python subclasses (its type lacks Py_TPFLAGS_BASETYPE), so each is
`@final`; a class derived from another one carries `# type: ignore[misc]` on its line, since only
native code derives from a final type.
"""
import keyword

import apidesc
import kind_table
from apidesc import ClassDesc, EnumDesc, GENERIC_RE, OUT_RE

ROOT = "tarvex.email"
HEADER = "# Type stubs generated from the binding description; do not edit."

# typing names every stub may use; a class of the description must not take one of them
TYPING_NAMES = ("Any", "ClassVar", "IO", "Iterable", "Iterator", "List", "NoReturn", "Optional",
                "Union", "final", "overload")

# parameter and result types of the value kinds (None accepted where the converter takes it)
PARAM_TYPES = kind_table.column("stub_param")
RESULT_TYPES = kind_table.column("stub_result")
# an element of a collection (never None in the type)
ELEMENT_TYPES = kind_table.column("stub_element")
# generic kind of the description -> kind of api/generic.types
GENERIC_KIND = {"Array": "array", "List": "list", "IList": "ilist", "Enumerable": "iterable",
                "Collection": "icol", "ReadOnlyCollection": "readonly"}

# The members of the list protocol (namespace collections and generic list kinds). E stands for
# the element type, SELF for the class; names and argument forms are those of the runtime's slots.
SEQ_READ = [
    "def __len__(self) -> int: ...",
    "@overload",
    "def __getitem__(self, __index: int) -> E: ...",
    "@overload",
    "def __getitem__(self, __index: slice) -> List[E]: ...",
    "def __contains__(self, __item: object) -> bool: ...",
    "def __add__(self, __other: Iterable[E]) -> List[E]: ...",
    "def __mul__(self, __count: int) -> List[E]: ...",
    "def __rmul__(self, __count: int) -> List[E]: ...",
    "def index(self, __item: E, __start: int = ..., __stop: int = ...) -> int: ...",
    "def count(self, __item: E) -> int: ...",
    "def contains(self, __item: E) -> bool: ...",
    "def copy(self) -> List[E]: ...",
    "@property",
    "def length(self) -> int: ...",
]
SEQ_WRITE = [
    "@overload",
    "def __setitem__(self, __index: int, __value: E) -> None: ...",
    "@overload",
    "def __setitem__(self, __index: slice, __value: Iterable[E]) -> None: ...",
    "def __delitem__(self, __index: Union[int, slice]) -> None: ...",
    "def sort(self, key: Any = ..., reverse: bool = ...) -> None: ...",
    "def reverse(self) -> None: ...",
]
COL_GROW = [
    "def __iadd__(self, __other: Iterable[E]) -> SELF: ...",
    "def __imul__(self, __count: int) -> SELF: ...",
    "def append(self, __item: E) -> None: ...",
    "def remove(self, __item: E) -> None: ...",
    "def clear(self) -> None: ...",
    "def extend(self, __items: Iterable[E]) -> None: ...",
]
LIST_GROW = [
    "def insert(self, __index: int, __item: E) -> None: ...",
    "def pop(self, __index: Optional[int] = ...) -> E: ...",
]
COL_READ = [
    "def __len__(self) -> int: ...",
    "def __contains__(self, __item: object) -> bool: ...",
    "def __add__(self, __other: Iterable[E]) -> List[E]: ...",
    "def __mul__(self, __count: int) -> List[E]: ...",
    "def __rmul__(self, __count: int) -> List[E]: ...",
    "def count(self, __item: E) -> int: ...",
    "def contains(self, __item: E) -> bool: ...",
    "def copy(self) -> List[E]: ...",
    "@property",
    "def length(self) -> int: ...",
]
LIST_PROTOCOL = SEQ_READ + SEQ_WRITE + COL_GROW + LIST_GROW
# the string collection of a `headers` protocol class: items by index, no list mutators but its own
HEADERS_PROTOCOL = COL_READ + [
    "@overload",
    "def __getitem__(self, __index: int) -> E: ...",
    "@overload",
    "def __getitem__(self, __index: slice) -> List[E]: ...",
] + COL_GROW
# members of the generic kinds of _glimmex._generic
GENERIC_MEMBERS = {
    "array": SEQ_READ + SEQ_WRITE,
    "list": LIST_PROTOCOL,
    "ilist": LIST_PROTOCOL,
    "readonly": LIST_PROTOCOL,
    "icol": COL_READ + COL_GROW,
    "iterable": [],
    "iterator": [
        "def __iter__(self) -> SELF: ...",
        "def __next__(self) -> E: ...",
        "def __enter__(self) -> SELF: ...",
        "def __exit__(self, *args: Any) -> None: ...",
    ],
}
DISPOSABLE = [
    "def __enter__(self) -> SELF: ...",
    "def __exit__(self, *args: Any) -> None: ...",
]
GET_TYPE = "def get_type(self) -> Any: ..."
# A class without constructors of its own refuses every call at run time (TypeError "type has no
# available constructor", whatever its bases allow); a required parameter no value can have makes
# every call X(...) an error for the checker too.
NO_CONSTRUCTOR = "def __init__(self, __no_constructor: NoReturn) -> None: ..."

# The runtime's own types of _glimmex._interop: (name, final, members); E is Any there.
INTEROP_TYPES = [
    ("_ArrListWrapper", True, LIST_PROTOCOL + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_ArrayWrapper", True, SEQ_READ + SEQ_WRITE + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_ColBaseWrapper", True, LIST_PROTOCOL + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_IColWrapper", True, COL_READ + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_IDisposableWrapper", True, [GET_TYPE]),
    ("_IListWrapper", True, LIST_PROTOCOL + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_IterWrapper", True, ["def __iter__(self) -> SELF: ...", "def __next__(self) -> Any: ...", GET_TYPE]),
    ("_IterableWrapper", True, ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_RoColBaseWrapper", True, COL_READ + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_ShlBufferView", True, []),
    ("_StreamWrapper", True, [
        "def __iter__(self) -> SELF: ...",
        "def __next__(self) -> bytes: ...",
        "def __enter__(self) -> SELF: ...",
        "def __exit__(self, *args: Any) -> None: ...",
        "def close(self) -> None: ...",
        "def flush(self) -> None: ...",
        "def readable(self) -> bool: ...",
        "def seekable(self) -> bool: ...",
        "def writable(self) -> bool: ...",
        "def tell(self) -> int: ...",
        "def seek(self, __offset: int, __whence: int = ...) -> int: ...",
        "def truncate(self, __size: Optional[int] = ...) -> int: ...",
        "def write(self, __data: Union[bytes, bytearray, memoryview]) -> int: ...",
        "def writelines(self, __lines: Iterable[Union[bytes, bytearray, memoryview]]) -> None: ...",
        "def readinto(self, __buffer: Union[bytearray, memoryview]) -> int: ...",
        "def read(self, __size: Optional[int] = ...) -> bytes: ...",
        "def readall(self) -> bytes: ...",
        "def readline(self, __size: Optional[int] = ...) -> bytes: ...",
        "def readlines(self, __hint: Optional[int] = ...) -> List[bytes]: ...",
        "def fileno(self) -> int: ...",
        "def isatty(self) -> bool: ...",
        "@property",
        "def closed(self) -> bool: ...",
        GET_TYPE,
    ]),
]

# What the root module holds beside its classes: the version objects and the hook function.
ROOT_EXTRAS = [
    "@final",
    "class _ModuleVersionType:",
    "    @property",
    "    def major(self) -> int: ...",
    "    @property",
    "    def minor(self) -> int: ...",
    "    @property",
    "    def patch(self) -> int: ...",
    "    @property",
    "    def sub(self) -> int: ...",
    "    @property",
    "    def view(self) -> str: ...",
    "    def __lt__(self, __other: object) -> bool: ...",
    "    def __le__(self, __other: object) -> bool: ...",
    "    def __gt__(self, __other: object) -> bool: ...",
    "    def __ge__(self, __other: object) -> bool: ...",
    "",
    "@final",
    "class _FieldDescrType:",
    "    def __get__(self, __instance: Any, __owner: Any = ...) -> Any: ...",
    "",
    "@final",
    "class _MixMethodDescrType:",
    "    def __get__(self, __instance: Any, __owner: Any = ...) -> Any: ...",
    "",
    "VERSION: _ModuleVersionType",
    "_BACKWARD_COMPATIBILITY_THRESHOLD: _ModuleVersionType",
    "",
    "def get_pyinstaller_hook_dirs() -> List[str]: ...",
]


class StubError(Exception):
    pass


def declarable(name):
    """Whether a stub can declare the name (an identifier that is no keyword)."""
    return name.isidentifier() and not keyword.iskeyword(name)


def module_path(module):
    """tarvex.email.mapi -> stubs/tarvex/email/mapi/__init__.pyi"""
    return "/".join(["stubs"] + module.split(".") + ["__init__.pyi"])


class Writer(object):
    def __init__(self, namespaces, generic):
        self.namespaces = namespaces
        self.generic = generic
        self.by_module = dict((ns.module, ns) for ns in namespaces)
        self.by_hash = {}
        for ns in namespaces:
            for c in ns.classes:
                self.by_hash.setdefault(c.hash, c)
        # interface (class desc) -> the classes that list it among their interfaces
        self.implementers = {}
        for ns in namespaces:
            for c in ns.classes:
                for name in c.interfaces:
                    target = apidesc.resolve(namespaces, ns, name)
                    if isinstance(target, ClassDesc) and target.kind == "interface":
                        self.implementers.setdefault(id(target), []).append(c)
        self.imports = set()  # modules the stub being written refers to
        self.module = None
        self.undeclarable = []  # full names of members no stub can declare
        self.enum_methods = []  # full names of the enumerations' get_type

    # ---- names ----------------------------------------------------------------------
    def ref(self, desc):
        """How the stub being written names a class or enumeration of the description."""
        if desc.ns.module == self.module:
            return desc.name
        self.imports.add(desc.ns.module)
        return "%s.%s" % (desc.ns.module, desc.name)

    def generic_ref(self, kind, h):
        t = self.generic.find_type(kind, h)
        if t is None:
            return None
        if self.module != ROOT + "._glimmex._generic":
            self.imports.add("_generic")
            return "_generic." + t.name
        return t.name

    def element(self, name):
        """The type of one element named in api/generic.types (relative to tarvex.email) or a kind."""
        if name in ELEMENT_TYPES:
            return ELEMENT_TYPES[name]
        desc = apidesc.resolve(self.namespaces, self.namespaces[0], name)
        if desc is None:
            raise StubError("unknown element %s" % name)
        return self.ref(desc)

    def element_of_hash(self, h):
        e = self.generic.elements.get(h)
        if e is not None:
            return self.element(e.name)
        desc = self.by_hash.get(h)
        if desc is None:
            raise StubError("unknown element hash %s" % h)
        return self.ref(desc)

    def implementing(self, desc):
        names = [self.ref(desc)]
        for c in self.implementers.get(id(desc), []):
            n = self.ref(c)
            if n not in names:
                names.append(n)
        return names

    # ---- kinds ----------------------------------------------------------------------
    def param(self, ns, kind):
        if kind in PARAM_TYPES:
            return PARAM_TYPES[kind]
        if OUT_RE.match(kind):
            return "List[Any]"
        m = GENERIC_RE.match(kind)
        if m:
            elem = self.element_of_hash(m.group(2))
            wrapper = self.generic_ref(GENERIC_KIND[m.group(1)], m.group(2))
            parts = ([wrapper] if wrapper else []) + ["Iterable[%s]" % elem, "None"]
            return "Union[%s]" % ", ".join(parts)
        desc = self.desc(ns, kind)
        if isinstance(desc, EnumDesc):
            return self.ref(desc)
        if desc.kind == "interface":
            return "Union[%s]" % ", ".join(self.implementing(desc) + ["None"])
        return "Optional[%s]" % self.ref(desc)

    def result(self, ns, kind):
        if kind in RESULT_TYPES:
            return RESULT_TYPES[kind]
        m = GENERIC_RE.match(kind)
        if m:
            wrapper = self.generic_ref(GENERIC_KIND[m.group(1)], m.group(2))
            if wrapper is None:
                return "Optional[Iterable[%s]]" % self.element_of_hash(m.group(2))
            return "Optional[%s]" % wrapper
        desc = self.desc(ns, kind)
        if isinstance(desc, EnumDesc):
            return self.ref(desc)
        if desc.kind == "interface":
            return "Union[%s]" % ", ".join(self.implementing(desc) + ["None"])
        return "Optional[%s]" % self.ref(desc)

    def desc(self, ns, kind):
        desc = apidesc.resolve(self.namespaces, ns, kind)
        if desc is None:
            raise StubError("%s: no stub type for kind %s" % (ns.module, kind))
        return desc

    # ---- members --------------------------------------------------------------------
    def signature(self, ns, params, first):
        args = [first] if first else []
        args += ["%s: %s" % (p.keyword, self.param(ns, p.kind)) for p in params]
        return ", ".join(args)

    def overloads(self, out, ns, name, forms, first, decorator=None, overrides=False):
        """forms: [(params, result type)]; one def, or one @overload def per form.

        Managed kinds that map to one Python type (Int32 and Int64, a class and its collection,
        both accepting None) make overloads of the same arity overlap for the checker, while the
        runtime tries them in order; such lines carry an ignore of the checker's overlap notice.
        A member that redefines one of a base class carries an ignore of the override notice on
        its first line: the runtime's signatures are what they are."""
        many = len(forms) > 1
        start = len(out)
        for params, result in forms:
            if many:
                out.append("@overload")
            if decorator:
                out.append(decorator)
            line = "def %s(%s) -> %s: ..." % (name, self.signature(ns, params, first), result)
            if many and sum(1 for p, _ in forms if len(p) == len(params)) > 1:
                line += "  # type: ignore[misc]"
            out.append(line)
        if overrides:
            out[start] += "  # type: ignore[override]"

    def class_lines(self, ns, c, children):
        lines = []
        bases = ""
        ignore = ""
        if c.base:
            h = apidesc.generic_base(c.base)
            if h:
                bases = "(%s)" % self.generic_ref("list", h)
            else:
                bases = "(%s)" % self.ref(self.desc(ns, c.base))
            ignore = "  # type: ignore[misc]"
        lines.append("@final")
        lines.append("class %s%s:%s" % (c.short, bases, ignore))
        body = []
        for child in children.get(c.name, []):
            body.extend(self.class_lines(ns, child, children))
        selfname = c.name
        element = None
        if c.protocol and apidesc.generic_base(c.base):
            pass  # the generic list base declares the protocol
        elif c.protocol and c.protocol.startswith("list:"):
            element = self.element_of_hash(c.protocol[len("list:"):])
            body.extend(self.expand(LIST_PROTOCOL, element, selfname))
        elif c.protocol == "headers":
            element = "str"
            body.extend(self.expand(HEADERS_PROTOCOL, element, selfname))
        if c.iter:
            if c.iter == "enumerable":
                # the non-generic enumerator yields what the item slot gives
                it = "Iterator[%s]" % (self.ref(self.desc(ns, c.item)) if c.item else "Any")
            else:
                h = c.iter.split("_", 1)[1]
                it = self.generic_ref("iterator", h) or "Iterator[%s]" % self.element_of_hash(h)
            body.append("def __iter__(self) -> %s: ..." % it)
        if c.item and not c.protocol:
            item = self.ref(self.desc(ns, c.item))
            body.append("def __getitem__(self, __index: int) -> %s: ..." % item)
            if "SqSetItem" in c.btp:
                body.append("def __setitem__(self, __index: int, __value: Optional[%s]) -> None: ..." % item)
                body.append("def __delitem__(self, __index: int) -> None: ...")
        if "_IDisposableWrapper" in c.interfaces:
            body.extend(self.expand(DISPOSABLE, None, selfname))
        ctors = c.of("ctor")
        if ctors:
            self.overloads(body, ns, "__init__", [(m.overloads[0].params, "None") for m in ctors], "self")
        else:
            body.append(NO_CONSTRUCTOR)
        inherited = self.inherited_names(ns, c)
        for m in c.members:
            if m.what == "method":
                forms = [(o.params, self.result(ns, o.result or m.result)) for o in m.overloads]
                over = m.pyname in inherited
                if m.static:
                    self.overloads(body, ns, m.pyname, forms, None, "@staticmethod", over)
                else:
                    self.overloads(body, ns, m.pyname, forms, "self", overrides=over)
            elif m.what == "mixed":
                body.append("%s: %s" % (m.pyname, self.mixed_helper(ns, c, m, lines)))
        for m in c.of("property"):
            body.append("@property")
            body.append("def %s(self) -> %s: ...%s" % (m.pyname, self.result(ns, m.kind),
                                                        "  # type: ignore[override]" if m.pyname in inherited else ""))
            if m.settable:
                body.append("@%s.setter" % m.pyname)
                body.append("def %s(self, value: %s) -> None: ..." % (m.pyname, self.param(ns, m.kind)))
        for m in c.of("static"):
            if not declarable(m.pyname):
                # reachable through getattr only; the checker is told in the stubtest allowlist
                self.undeclarable.append("%s.%s.%s" % (ns.module, c.name, m.pyname))
                continue
            body.append("%s: ClassVar[%s]" % (m.pyname, self.result(ns, m.kind)))
        for m in c.of("static"):
            if m.settable:
                body.append("@staticmethod")
                body.append("def %s(__value: %s) -> None: ..." % (m.setter_name or "set_" + m.pyname,
                                                               self.param(ns, m.kind)))
        body.append(GET_TYPE)
        lines.extend("    " + b if b else "" for b in body)
        return lines

    def inherited_names(self, ns, c):
        """Names the description's base classes of c declare (transitively)."""
        names = set()
        while c.base and not apidesc.generic_base(c.base):
            base = self.desc(ns, c.base)
            names.update(m.pyname for m in base.members)
            ns, c = base.ns, base
        return names

    def mixed_helper(self, ns, c, m, before):
        """A mixed member: through the class a static overload set, through an instance a method
        without arguments. Typed as a descriptor whose __get__ tells the two apart."""
        name = "_%s_%s" % (c.name.replace(".", "_"), m.pyname)
        lines = ["@type_check_only", "class %s_static:" % name]
        forms = [(o.params, self.result(ns, o.result or m.result)) for o in m.overloads]
        body = []
        self.overloads(body, ns, "__call__", forms, "self")
        lines += ["    " + b for b in body]
        lines += ["", "@type_check_only", "class %s:" % name,
                  "    @overload",
                  "    def __get__(self, instance: None, owner: Any) -> %s_static: ..." % name,
                  "    @overload",
                  "    def __get__(self, instance: %s, owner: Any) -> Callable[[], %s]: ..."
                  % (c.name, self.result(ns, m.instance_result)), ""]
        before[:0] = lines
        return name

    @staticmethod
    def expand(lines, element, selfname):
        out = []
        for line in lines:
            if element is not None:
                line = line.replace("-> E:", "-> %s:" % element).replace(": E)", ": %s)" % element) \
                    .replace(": E,", ": %s," % element).replace("[E]", "[%s]" % element)
            out.append(line.replace("SELF", selfname))
        return out

    def enum_lines(self, e):
        lines = ["class %s(%s):" % (e.name, e.base)]
        for name, value in e.members:
            lines.append("    %s = %d" % (name, value))
        lines.append("    " + GET_TYPE)
        self.enum_methods.append("%s.%s.get_type" % (self.module, e.name))
        return lines

    # ---- modules --------------------------------------------------------------------
    def namespace_stub(self, ns):
        self.module = ns.module
        self.imports = set()
        for c in ns.classes + ns.enums:
            if c.name in TYPING_NAMES:
                raise StubError("%s.%s: the name is one the stubs take from typing" % (ns.module, c.name))
        children = {}
        for c in ns.classes:
            if c.outer:
                children.setdefault(c.outer, []).append(c)
        body = []
        for c in ns.classes:
            if not c.outer:
                body.extend(self.class_lines(ns, c, children))
                body.append("")
        for e in ns.enums:
            body.extend(self.enum_lines(e))
            body.append("")
        if ns.module == ROOT:
            body.extend(ROOT_EXTRAS)
            body.append("")
        return self.assemble(body, bool(ns.enums))

    def assemble(self, body, enums=False):
        head = [HEADER,
                "import datetime as _dt",
                "import decimal as _decimal",
                "import uuid as _uuid",
                "from typing import Any, Callable, ClassVar, IO, Iterable, Iterator, List, NoReturn, "
                "Optional, Union, overload, type_check_only",
                # typing has final from 3.8 on only; the checkers' own stubs carry typing_extensions
                "from typing_extensions import final",
                "import _typeshed"]
        if enums:
            head.append("from enum import IntEnum, IntFlag")
        if "_generic" in self.imports:
            head.append("from tarvex.email._glimmex import _generic")
        if self.module != ROOT + "._glimmex._interop":
            head.append("from tarvex.email._glimmex import _interop")
        for m in sorted(self.imports - {"_generic"}):
            if m != self.module:
                head.append("import %s" % m)
        return "\n".join(head + [""] + body).rstrip("\n") + "\n"

    def interop_stub(self):
        self.module = ROOT + "._glimmex._interop"
        self.imports = set()
        body = []
        for name, final, members in INTEROP_TYPES:
            if final:
                body.append("@final")
            body.append("class %s:" % name)
            # none of the runtime's own types can be made from Python
            body.extend("    " + line for line in self.expand([NO_CONSTRUCTOR] + members, "Any", name))
            body.append("")
        return self.assemble(body)

    def generic_stub(self):
        self.module = ROOT + "._glimmex._generic"
        self.imports = set()
        body = []
        for t in self.generic.types:
            element = self.element(t.element)
            base = ""
            if t.base:
                base = "(_interop.%s)" % t.base
            body.append("@final")
            body.append("class %s%s:%s" % (t.name, base, "  # type: ignore[misc]" if base else ""))
            members = [NO_CONSTRUCTOR] + GENERIC_MEMBERS[t.kind]
            if t.kind != "iterator":
                it = self.generic.type_named(t.iter) if t.iter else None
                members.append("def __iter__(self) -> %s: ..." % (it.name if it else "Iterator[E]"))
            members.append(GET_TYPE)
            body.extend("    " + line for line in self.expand(members, element, t.name))
            body.append("")
        return self.assemble(body)

    def files(self):
        out = []
        modules = set()
        for ns in self.namespaces:
            out.append((module_path(ns.module), self.namespace_stub(ns)))
            modules.add(ns.module)
        # modules of the tree that hold only other modules
        for ns in self.namespaces:
            parts = ns.module.split(".")
            for k in range(2, len(parts)):
                mid = ".".join(parts[:k])
                if mid not in modules:
                    modules.add(mid)
                    out.append((module_path(mid), HEADER + "\n"))
        out.append((module_path(ROOT + "._glimmex"), HEADER + "\n"))
        out.append((module_path(ROOT + "._glimmex._interop"), self.interop_stub()))
        out.append((module_path(ROOT + "._glimmex._generic"), self.generic_stub()))
        out.append(("stubs/tarvex/py.typed", ""))
        allow = ["# Members of the runtime that no stub can declare: the name is no Python identifier,",
                 "# so only getattr reaches it (one line each; written with the stubs)."]
        allow += [re_escape(name) for name in self.undeclarable]
        allow += ["# tp_init of every wrapper type: stubtest reads the slot's generic (self, /, *args, **kwargs),",
                  "# not the keyword overloads the slot parses; the overloads are in the stubs.",
                  "tarvex\\.email(\\.\\w+)*\\.__init__",
                  "# get_type of an enumeration is a descriptor of the runtime that binds like a method;",
                  "# stubtest takes only functions and method descriptors for methods."]
        allow += [re_escape(name) for name in self.enum_methods]
        allow += ["# The PyInstaller hook folder get_pyinstaller_hook_dirs() lists under tarvex/email/ (beside",
                  "# the stubs) holds data, not a module: stubtest reads the folder as a namespace package.",
                  re_escape(ROOT + ".__pyinstaller")]
        out.append(("stubtest_allowlist.txt", "\n".join(allow) + "\n"))
        return sorted(out)


def re_escape(text):
    """stubtest reads allowlist lines as regular expressions."""
    return "".join("\\" + ch if ch in ".^$*+?{}[]|()\\" else ch for ch in text)


def emit_files(g):
    """The stub files, [(path relative to the output folder, text)], sorted by path."""
    return Writer(g.namespaces, g.generic.data).files()
