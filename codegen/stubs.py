"""Writes the package's PEP 561 type stubs (.pyi files and the py.typed marker) from the binding description.

    files = emit_files(g)   # [(path under OUT_DIR, text)]

One `__init__.pyi` per module of the tree (each namespace module, the modules between them, and
`_glimmex` with `_interop` and `_generic`), under OUT_DIR/stubs/tarvex/, and the stubtest
allowlist (OUT_DIR/stubtest_allowlist.txt): only what stubtest cannot see through, with the
reason beside each group. The stubs carry what the runtime keeps out of its own surface
(signatures, overloads, types); only type checkers and editors read them.

A member the reference managed side refuses by construction carries a one-line docstring, so an
editor shows it on hover (`refusal_doc`): a method overload it does not model, a constructor
given data it does not keep, a read-only getter that answers only what a model wrote (its
docstring leads with when it answers), a setter of a value it cannot hold, a static constant
whose value is not known. Which entries refuse is decided where the reference side's entries
are generated (`refclr_entries.refusals`); the docstring holds the refusal's own sentence. An
overloaded member with overloads that refuse and overloads that do not carries one docstring on
every overload, naming which are modelled and which refused with their sentence (`mixed_doc`):
an editor shows another overload's docstring where the matched one has none, and on a receiver
typed `X | Any` (every `Union[X, MaybeNone]` result) it shows the first overload's whichever call
matches, so each overload's text must hold for every call. A static constant whose value the description states is written with it
(`PLAIN: Final = "text/plain"`; a GUID's in its docstring). The runtime's `__doc__` stay None.

Types follow the argument converters and result builders. A parameter that accepts None is
`Optional[...]`; a byte-array parameter takes any contiguous buffer; an array, list or slice
parameter, which the converter sizes first, is a `Sequence[...]`, and only an enumerable one an
`Iterable[...]`. A default the runtime takes as a simple literal (0, -1, None, False) is written
out; one no literal stands for stays `...`.

None in a result (the rule, in one place: `nullable_result`). The result builders of text, byte
arrays, streams and every object kind (class, interface, collection) answer None for a null
handle or an unset value; a nullable value kind (its has-value flag left at 0) answers None by
its kind and stays `Optional[...]`. Of the others, a result is `Optional[...]`, which makes the
caller test it, only where None is an ordinary answer:
  - a lookup that can miss: `get`, `get_property*`, `get_sub_folder`, `get_predefined_folder`,
    `get_parent_folder`, `find*`, `try_*` and `*_by_id` members, but for those of NOT_LOOKUPS;
  - a property or static attribute the user can set (None is one of its values, and it reads None
    until set), but for a collection, which the object owns and gives from the start;
  - a member the live module answers None for on an ordinary object (NONE_ANSWERS).
Everywhere else (owned collections, loads and factories, which raise on bad input, conversions,
`clone()`, items reached through the model) None comes only from a managed side that has no
object: the result is `Union[X, MaybeNone]`, typeshed's convention for such results (MaybeNone is
`Any`, defined once in the stub-only module `_glimmex._typing`), which keeps completion and does
not force a test. Items of a collection follow the same rule: a collection takes None for an
item of a nullable kind and gives it back, so an item parameter is `Optional[E]` and an item
result `Union[E, MaybeNone]`. A class without constructors of its own gets an `__init__` that no
call satisfies, as the runtime refuses every call; so does a deletion the runtime always refuses.

Every wrapper class refuses Python subclasses (its type lacks Py_TPFLAGS_BASETYPE), so each is
`@final`; a class derived from another one carries `# type: ignore[misc]` on its line, since only
native code derives from a final type. No other ignore is written but where mypy needs it
(overloads whose results conflict, a redefinition that differs from the base's): the stub pass of
scripts/typecheck.sh runs with --warn-unused-ignores.
"""
import keyword
import re

import apidesc
import kind_table
import refclr_entries
import static_values
from apidesc import ClassDesc, EnumDesc, GENERIC_RE, OUT_RE
from stub_lines import (DISPOSABLE, GENERIC_MEMBERS, GET_TYPE, HEADERS_PROTOCOL, INTEROP_TYPES, LIST_PROTOCOL,
                        NO_CONSTRUCTOR, NO_DELETION, ROOT_EXTRAS)

ROOT = "tarvex.email"
HEADER = "# Type stubs generated from the binding description; do not edit."

# typing names every stub may use; a class of the description must not take one of them
TYPING_NAMES = ("Any", "ClassVar", "Final", "IO", "Iterable", "Iterator", "List", "MaybeNone", "NoReturn",
                "Optional", "Sequence", "Union", "final", "overload")
# The docstring of the class access of a mixed member whose instance call refuses.
STATIC_FORMS = "Through the class: the static forms."

# The stub-only module of the marker of results that are None only where the managed side has no
# object (no runtime module has its name; stubtest is told in the allowlist).
TYPING_MODULE = ROOT + "._glimmex._typing"
TYPING_STUB = [
    "from typing import Any",
    "from typing_extensions import TypeAlias",
    "",
    "# A result typed Union[X, MaybeNone] may be None, but only where the managed side has no object;",
    "# Any keeps X's members for completion and does not make the caller test for None (typeshed's",
    "# _typeshed.MaybeNone, which checkers of Python 3.7 do not all carry yet).",
    "MaybeNone: TypeAlias = Any",
]
# Members whose None is an ordinary answer: lookups that can miss (get_property and its typed
# forms answer None for an absent tag, get_sub_folder for an absent name, get_predefined_folder for
# a folder the store lacks, get_parent_folder for the root).
LOOKUP_RE = re.compile(r"^(get|get_property(_\w+)?|get_sub_folder|get_predefined_folder|get_parent_folder|"
                       r"find\w*|try_\w+|\w+_by_id)$")
# Members the pattern names that are no lookup: they answer an object every time or raise (a
# store's listing of a folder's messages, a query made for a message, a store's folder by its
# entry id, which raises for an id the store does not hold), typed as owned results.
NOT_LOOKUPS = frozenset([
    "tarvex.email.storage.pst.PersonalStorage.find_messages",
    "tarvex.email.storage.pst.PersonalStorage.get_folder_by_id",
    "tarvex.email.storage.pst.PersonalStorageQueryBuilder.find_conversation_thread",
])
# Members of the description that answer None on an ordinary object, though the rule above gives
# them no Optional: "module.Class.member" (tests/python/test_stub_truth.py finds them). A member
# that redefines one of a base class is listed on its own: it may answer otherwise (a component's
# `required_script` may be None, an accordion's never is).
NONE_ANSWERS = frozenset([
    "tarvex.email.MailAddress.host", "tarvex.email.MailAddress.user",
    "tarvex.email.amp.AmpComponent.required_script", "tarvex.email.bounce.BounceResult.original_message",
    "tarvex.email.bounce.BounceResult.reason", "tarvex.email.bounce.BounceResult.recipient",
    "tarvex.email.bounce.BounceResult.status", "tarvex.email.clients.EmailClient.current_connection",
    "tarvex.email.clients.MessageInfoBase.from_address",
    "tarvex.email.clients.MessageInfoBase.message_id", "tarvex.email.clients.MessageInfoBase.sender",
    "tarvex.email.clients.MessageInfoBase.subject", "tarvex.email.mapi.MapiAttachment.file_name", "tarvex.email.mapi.MapiAttachment.long_file_name",
    "tarvex.email.mapi.MapiAttachment.extension", "tarvex.email.mapi.MapiMessage.conversation_topic",
    "tarvex.email.mapi.MapiMessage.display_bcc", "tarvex.email.mapi.MapiMessage.display_cc",
    "tarvex.email.mapi.MapiMessage.display_to", "tarvex.email.mapi.MapiMessage.internet_message_id",
    "tarvex.email.mapi.MapiMessage.normalized_subject", "tarvex.email.mapi.MapiMessage.sender_address_type",
    "tarvex.email.mapi.MapiMessageItemBase.body_html", "tarvex.email.mapi.MapiMessageItemBase.subject_prefix",
    "tarvex.email.mapi.MapiObjectProperty.to_mapi_message",
    "tarvex.email.storage.mbox.MboxStorageReader.read_next_message",
    "tarvex.email.storage.mbox.MboxoStorageReader.read_next_message",
    "tarvex.email.storage.mbox.MboxrdStorageReader.read_next_message",
    "tarvex.email.storage.pst.FolderInfo.container_class", "tarvex.email.storage.pst.MessageInfo.display_cc",
    "tarvex.email.storage.pst.MessageInfo.display_to",
    "tarvex.email.storage.pst.MessageInfo.sender_representative_name",
    "tarvex.email.storage.pst.MessageInfo.subject",
])

# parameter and result types of the value kinds (None accepted where the converter takes it)
PARAM_TYPES = kind_table.column("stub_param")
RESULT_TYPES = kind_table.column("stub_result")
# an element of a collection, as the kind table names it without None; an element of a class kind
# or of the kinds below may be None (element_pair)
ELEMENT_TYPES = kind_table.column("stub_element")
ELEMENT_NULLABLE = ("String", "Bytes", "Stream")
# generic kinds whose converter sizes its argument first (a sequence with a length)
SIZED_KINDS = ("Array", "List", "IList")
# generic kind of the description -> kind of api/generic.types
GENERIC_KIND = {"Array": "array", "List": "list", "IList": "ilist", "Enumerable": "iterable",
                "Collection": "icol", "ReadOnlyCollection": "readonly"}


class StubError(Exception):
    pass


def declarable(name):
    """Whether a stub can declare the name (an identifier that is no keyword)."""
    return name.isidentifier() and not keyword.iskeyword(name)


def module_path(module):
    """tarvex.email.mapi -> stubs/tarvex/email/mapi/__init__.pyi"""
    return "/".join(["stubs"] + module.split(".") + ["__init__.pyi"])


def refusal_doc(refusal):
    """The docstring of a refused member: the refusal's sentence, and what it depends on (an
    entry of refclr_entries.refusals; None for a member that does not refuse)."""
    if refusal is None:
        return None
    sentence, when, keywords = refusal
    if when == "data":
        return "%s Refused when given: %s." % (sentence, ", ".join(keywords))
    if when == "unwritten":
        return UNWRITTEN + sentence
    return sentence


# the lead of a read-only getter's docstring that refuses only while nothing wrote its value
UNWRITTEN = "Answers once a constructor, a load or a model wrote the value; until then refused: "


class Writer(object):
    def __init__(self, namespaces, generic, g):
        self.namespaces = namespaces
        self.generic = generic
        self.g = g
        self.class_refusals = {}  # id(class) -> refclr_entries.refusals
        # an exported attempt (its overload) -> the class whose entry it calls
        self.exporters = dict((id(o), c) for ns in namespaces for c in ns.classes for m in c.members
                              for o in m.overloads if o.export is not None)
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
        """(given, answered): the types of one element named in api/generic.types (relative to
        tarvex.email) or a kind, as a parameter and as a result."""
        if name in ELEMENT_TYPES:
            t = ELEMENT_TYPES[name]
            return element_pair(t, name in ELEMENT_NULLABLE)
        desc = apidesc.resolve(self.namespaces, self.namespaces[0], name)
        if desc is None:
            raise StubError("unknown element %s" % name)
        return element_pair(self.ref(desc), not isinstance(desc, EnumDesc))

    def element_of_hash(self, h):
        e = self.generic.elements.get(h)
        if e is not None:
            return self.element(e.name)
        desc = self.by_hash.get(h)
        if desc is None:
            raise StubError("unknown element hash %s" % h)
        return element_pair(self.ref(desc), not isinstance(desc, EnumDesc))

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
            elem = self.element_of_hash(m.group(2))[0]
            wrapper = self.generic_ref(GENERIC_KIND[m.group(1)], m.group(2))
            shape = "Sequence" if m.group(1) in SIZED_KINDS else "Iterable"
            parts = ([wrapper] if wrapper else []) + ["%s[%s]" % (shape, elem), "None"]
            return "Union[%s]" % ", ".join(parts)
        desc = self.desc(ns, kind)
        if isinstance(desc, EnumDesc):
            return self.ref(desc)
        if desc.kind == "interface":
            return "Union[%s]" % ", ".join(self.implementing(desc) + ["None"])
        return "Optional[%s]" % self.ref(desc)

    def result(self, ns, kind, answers_none=False):
        """The result type of a kind; answers_none: None is an ordinary answer of the member
        (nullable_result), else a None of an object kind is typed MaybeNone."""
        t = self.result_type(ns, kind)
        if answers_none or kind in apidesc.NULLABLE_KINDS:
            return t
        return maybe_none(t)

    def result_type(self, ns, kind):
        if kind in RESULT_TYPES:
            return RESULT_TYPES[kind]
        m = GENERIC_RE.match(kind)
        if m:
            wrapper = self.generic_ref(GENERIC_KIND[m.group(1)], m.group(2))
            if wrapper is None:
                return "Optional[Iterable[%s]]" % self.element_of_hash(m.group(2))[1]
            return "Optional[%s]" % wrapper
        desc = self.desc(ns, kind)
        if isinstance(desc, EnumDesc):
            return self.ref(desc)
        if desc.kind == "interface":
            return "Union[%s]" % ", ".join(self.implementing(desc) + ["None"])
        return "Optional[%s]" % self.ref(desc)

    def nullable_result(self, ns, c, m):
        """Whether None is an ordinary answer of member m of class c (the rule of the docstring)."""
        settable = m.what in ("property", "static") and m.settable and not self.collection(ns, m.kind)
        member = "%s.%s.%s" % (ns.module, c.name, m.pyname)
        return bool((LOOKUP_RE.match(m.pyname) and member not in NOT_LOOKUPS) or settable
                    or member in NONE_ANSWERS)

    def collection(self, ns, kind):
        """Whether a kind is a collection (a generic kind, or a class with the list protocol or an
        item slot and an iterator): an object owns the collection it reads, even where a setter replaces it."""
        if GENERIC_RE.match(kind):
            return True
        desc = apidesc.resolve(self.namespaces, ns, kind)
        return isinstance(desc, ClassDesc) and bool(desc.protocol or (desc.item and desc.iter) or apidesc.generic_base(desc.base))

    def desc(self, ns, kind):
        desc = apidesc.resolve(self.namespaces, ns, kind)
        if desc is None:
            raise StubError("%s: no stub type for kind %s" % (ns.module, kind))
        return desc

    # ---- refusals -------------------------------------------------------------------
    def refusal(self, c, entry):
        """The docstring of the entry of class c, where the reference side refuses it; else None."""
        found = self.class_refusals.get(id(c))
        if found is None:
            found = self.class_refusals[id(c)] = refclr_entries.refusals(self.g, c)
        doc = refusal_doc(found.get(entry))
        if doc is not None and ('"' in doc or "\\" in doc or "\n" in doc):
            raise StubError("%s.%s: the refusal's text cannot be a one-line docstring" % (c.name, entry))
        return doc

    def overload_refusal(self, c, o):
        """The docstring of a method overload: its entry is its class's, the `via` class's, or that of
        the class whose exported attempt it reuses."""
        if o.via_class is not None:
            return self.refusal(o.via_class, o.entry)
        if o.attempt is not None:
            return self.refusal(self.exporters[id(o.attempt_of)], o.attempt_of.entry)
        return self.refusal(c, o.entry)

    def property_refusal(self, c, m, entry):
        return self.refusal(m.via_class if getattr(m, "via_class", None) is not None else c, entry)

    # ---- members --------------------------------------------------------------------
    def signature(self, ns, params, first):
        args = [first] if first else []
        args += ["%s: %s" % (p.keyword, self.param(ns, p.kind)) for p in params]
        return ", ".join(args)

    def overloads(self, out, ns, name, forms, first, decorator=None, overrides=False, docs=None, call=None):
        """forms: [(params, result type)]; one def, or one @overload def per form; docs: the
        docstring of each form, or None (`def_lines`); call: the name a mixed docstring calls the
        member by (the class's, for a constructor), `name` if None.

        Managed kinds that map to one Python type (Int32 and Int64, a class and its collection,
        both accepting None) make overloads of the same arity overlap for the checker, while the
        runtime tries them in order; such lines carry an ignore of the checker's overlap notice.
        A member that redefines one of a base class carries an ignore of the override notice on
        its first line: the runtime's signatures are what they are."""
        many = len(forms) > 1
        start = len(out)
        if docs and None in docs and any(d is not None for d in docs):
            # an overload by its parameters' names, with their types where another has the same names
            names = [tuple(p.keyword for p in params) for params, _ in forms]
            text = mixed_doc(call or name, [self.signature(ns, params, None) if names.count(k) > 1 else ", ".join(k)
                                            for (params, _), k in zip(forms, names)], docs)
            docs = [text] * len(docs)
        for k, (params, result) in enumerate(forms):
            if many:
                out.append("@overload")
            if decorator:
                out.append(decorator)
            line = "def %s(%s) -> %s:" % (name, self.signature(ns, params, first), result)
            ignore = "  # type: ignore[misc]" if many and self.conflicts(ns, forms, params, result) else ""
            out.extend(def_lines(line, docs[k] if docs else None, ignore))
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
            element = element_pair("str", True)
            body.extend(self.expand(HEADERS_PROTOCOL, element, selfname))
        if c.iter:
            if c.iter == "enumerable":
                # the non-generic enumerator yields what the item slot gives
                it = "Iterator[%s]" % (maybe_none("Optional[%s]" % self.ref(self.desc(ns, c.item)))
                                   if c.item else "Any")
            else:
                h = c.iter.split("_", 1)[1]
                it = self.generic_ref("iterator", h) or "Iterator[%s]" % self.element_of_hash(h)[1]
            body.append("def __iter__(self) -> %s: ..." % it)
        if c.item and not c.protocol:
            item = self.ref(self.desc(ns, c.item))
            body.append("def __getitem__(self, __index: int) -> %s: ..." % maybe_none("Optional[%s]" % item))
            if "SqSetItem" in c.btp:
                body.append("def __setitem__(self, __index: int, __value: Optional[%s]) -> None: ..." % item)
                # the item slot stores, but never removes (ValueError "elements removing not supported")
                body.append(NO_DELETION)
        if "_IDisposableWrapper" in c.interfaces:
            body.extend(self.expand(DISPOSABLE, None, selfname))
        ctors = c.of("ctor")
        if ctors:
            self.overloads(body, ns, "__init__", [(m.overloads[0].params, "None") for m in ctors], "self",
                           docs=[self.refusal(c, m.overloads[0].entry) for m in ctors], call=c.name.split(".")[-1])
        else:
            body.append(NO_CONSTRUCTOR)
        inherited = self.inherited_names(ns, c)
        for m in c.members:
            if m.what == "method":
                none = self.nullable_result(ns, c, m)
                forms = [(o.params, self.result(ns, o.result or m.result, none)) for o in m.overloads]
                over = self.redefines(ns, c, m, inherited)
                docs = [self.overload_refusal(c, o) for o in m.overloads]
                if m.static:
                    self.overloads(body, ns, m.pyname, forms, None, "@staticmethod", over, docs)
                else:
                    self.overloads(body, ns, m.pyname, forms, "self", overrides=over, docs=docs)
            elif m.what == "mixed":
                body.append("%s: %s" % (m.pyname, self.mixed_helper(ns, c, m, lines)))
        for m in c.of("property"):
            body.append("@property")
            result = self.result(ns, m.kind, self.nullable_result(ns, c, m))
            body.extend(def_lines("def %s(self) -> %s:" % (m.pyname, result), self.property_refusal(c, m, m.get_entry),
                                  "  # type: ignore[override]" if self.redefines(ns, c, m, inherited) else ""))
            if m.settable:
                body.append("@%s.setter" % m.pyname)
                body.extend(def_lines("def %s(self, value: %s) -> None:" % (m.pyname, self.param(ns, m.kind)),
                                      self.property_refusal(c, m, m.set_entry)))
        for m in c.of("static"):
            if not declarable(m.pyname):
                # reachable through getattr only; the checker is told in the stubtest allowlist
                self.undeclarable.append("%s.%s.%s" % (ns.module, c.name, m.pyname))
                continue
            body.extend(self.static_lines(ns, c, m))
        for m in c.of("static"):
            if m.settable:
                body.append("@staticmethod")
                body.extend(def_lines("def %s(__value: %s) -> None:" % (m.setter_name or "set_" + m.pyname,
                                                                      self.param(ns, m.kind)),
                                      self.refusal(c, m.set_entry)))
        body.append(GET_TYPE)
        lines.extend("    " + b if b else "" for b in body)
        return lines

    def static_lines(self, ns, c, m):
        """A static attribute: a text constant whose value the description states with that value
        (the reference side answers it), a GUID's in its docstring; one the reference side refuses
        with the refusal in its docstring; others by their type alone."""
        value = static_values.stated(m) if static_values.is_scalar(m) and not getattr(m, "table", None) else None
        if isinstance(value, str):
            if '"' in value or "\\" in value or not value.isprintable():
                raise StubError("%s.%s: the value cannot be a plain string literal" % (c.name, m.pyname))
            return ['%s: Final = "%s"' % (m.pyname, value)]
        line = "%s: ClassVar[%s]" % (m.pyname, self.result(ns, m.kind, self.nullable_result(ns, c, m)))
        if value is not None:
            return [line, '"""%r"""' % value]
        if getattr(m, "table", None) and static_values.is_scalar(m):
            # a tabled constant answers its published value, written as the tag is published,
            # and refuses the others by name
            if m.published:
                return ["%s: Final = 0x%08X" % (m.pyname, m.value) if m.value >= 0 else
                        "%s: Final = %d" % (m.pyname, m.value)]
            return [line, '"""%s"""' % refclr_entries.refusal_message(c, m.managed)]
        doc = None if m.settable else self.refusal(c, m.get_entry)
        return [line] + (['"""%s"""' % doc] if doc else [])

    def conflicts(self, ns, forms, params, result):
        """Whether mypy gives a notice on the overload of params: an earlier form takes the same
        arguments (it is never matched), or another form of the arity overlaps it with another
        result. Forms that differ only in their keywords are told apart by a keyword call."""
        mine = [self.param(ns, p.kind) for p in params]
        names = [p.keyword for p in params]
        for other, r in forms:
            if len(other) != len(params) or other is params:
                continue
            types = [self.param(ns, p.kind) for p in other]
            if types == mine and [p.keyword for p in other] != names:
                continue
            if types == mine and forms.index((other, r)) < forms.index((params, result)):
                return True
            if r != result and self.overlap(ns, other, params):
                return True
        return False

    def overlap(self, ns, a, b):
        """Whether one call can match both parameter lists (of one arity): at each place the two
        types share a value (the same type, None accepted by both, or two kinds of int)."""
        for pa, pb in zip(a, b):
            ta, tb = self.param(ns, pa.kind), self.param(ns, pb.kind)
            if ta == tb or "Any" in (ta, tb):
                continue
            if "None" in ta and "None" in tb:
                continue
            if self.int_like(ns, pa.kind) and self.int_like(ns, pb.kind):
                continue
            return False
        return True

    def int_like(self, ns, kind):
        if kind in PARAM_TYPES:
            return PARAM_TYPES[kind] in ("int", "bool", "float", "Optional[int]", "Optional[bool]")
        desc = apidesc.resolve(self.namespaces, ns, kind)
        return isinstance(desc, EnumDesc)

    def member_key(self, ns, c, m):
        """What the stub of member m of class c says: (what, static or settable, forms), each form
        (parameters with their keywords, result)."""
        none = self.nullable_result(ns, c, m)
        if m.what == "property":
            return ("property", m.settable, [((), self.result(ns, m.kind, none))])
        return (m.what, m.static, [(tuple((p.keyword, self.param(ns, p.kind)) for p in o.params),
                                    self.result(ns, o.result or m.result, none)) for o in m.overloads])

    def redefines(self, ns, c, m, inherited):
        """Whether m redefines a member of a base class of c incompatibly for mypy (its override
        notice is ignored then: the runtime's signatures are what they are). Compatible: the same
        kind of member, a read-only property over no settable one, and each of the base's forms
        among m's in the base's order (by their types), with a result that is the base's but for None (or any, where the base's is
        MaybeNone)."""
        if m.pyname not in inherited:
            return False
        what, flag, forms = self.member_key(ns, c, m)
        bns, b = ns, c
        while b.base and not apidesc.generic_base(b.base):
            base = self.desc(bns, b.base)
            for bm in base.members:
                if bm.pyname == m.pyname and bm.what in ("method", "property", "mixed"):
                    bwhat, bflag, bforms = self.member_key(base.ns, base, bm)
                    if bwhat != what or (bflag != flag and (what != "property" or bflag)):
                        return True
                    # mypy wants the base's forms in the base's order
                    at = -1
                    for bp, br in bforms:
                        found = [k for k, (p, r) in enumerate(forms)
                                 if k > at and types_of(p) == types_of(bp) and result_fits(r, br)]
                        if not found:
                            return True
                        at = found[0]
                    return False
            bns, b = base.ns, base
        return True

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
        none = self.nullable_result(ns, c, m)
        forms = [(o.params, self.result(ns, o.result or m.result, none)) for o in m.overloads]
        body = []
        self.overloads(body, ns, "__call__", forms, "self", docs=[self.overload_refusal(c, o) for o in m.overloads],
                       call=m.pyname)
        lines += ["    " + b for b in body]
        # the call through an instance: its docstring on the instance's __get__ (and one on the
        # class access then, as on any overloads of which some refuse)
        instance_doc = self.overload_refusal(c, m.instance)
        get = ["@overload"] + def_lines("def __get__(self, instance: None, owner: Any) -> %s_static:" % name,
                                        STATIC_FORMS if instance_doc else None) + ["@overload"]
        get += def_lines("def __get__(self, instance: %s, owner: Any) -> Callable[[], %s]:"
                         % (c.name, self.result(ns, m.instance_result, none)), instance_doc)
        lines += ["", "@type_check_only", "class %s:" % name] + ["    " + b for b in get] + [""]
        before[:0] = lines
        return name

    @staticmethod
    def expand(lines, element, selfname):
        """element: (given, answered), the types E and R of the templates stand for."""
        out = []
        for line in lines:
            if element is not None:
                given, answered = element
                line = line.replace("-> R:", "-> %s:" % answered).replace("[R]", "[%s]" % answered) \
                    .replace(": E)", ": %s)" % given).replace(": E,", ": %s," % given) \
                    .replace("[E]", "[%s]" % given)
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
                "Optional, Sequence, Union, overload, type_check_only",
                # typing has final from 3.8 on only; the checkers' own stubs carry typing_extensions
                "from typing_extensions import Final, final",
                "import _typeshed",
                "from %s import MaybeNone" % TYPING_MODULE]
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
            body.extend("    " + line for line in self.expand([NO_CONSTRUCTOR] + members, ("Any", "Any"), name))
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
                members.append("def __iter__(self) -> %s: ..." % (it.name if it else "Iterator[R]"))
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
        out.append(("stubs/" + TYPING_MODULE.replace(".", "/") + ".pyi",
                    "\n".join([HEADER] + TYPING_STUB) + "\n"))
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
                  re_escape(ROOT + ".__pyinstaller"),
                  "# The marker of results that are None only where the managed side has no object lives in a",
                  "# stub-only module (the runtime has no such module).",
                  re_escape(TYPING_MODULE)]
        out.append(("stubtest_allowlist.txt", "\n".join(allow) + "\n"))
        return sorted(out)


def mixed_doc(call, signatures, docs):
    """The one docstring of every overload of a member of which some refuse (docs: each one's
    refusal, None where it answers): "Modelled: get(name). Refused: get(index): <the refusal>",
    overloads of the same refusal together (a "Refused: " each), in the order the runtime tries them."""
    groups = []  # [(refusal, [call texts])]
    for sig, doc in zip(signatures, docs):
        if doc is not None:
            group = next((g for g in groups if g[0] == doc), None)
            if group is None:
                group = (doc, [])
                groups.append(group)
            group[1].append("%s(%s)" % (call, sig))
    modelled = ["%s(%s)" % (call, sig) for sig, doc in zip(signatures, docs) if doc is None]
    return "Modelled: %s. %s" % (", ".join(modelled), " ".join("Refused: %s: %s" % (", ".join(c), d) for d, c in groups))


def def_lines(line, doc, comment=""):
    """A def whose `line` ends at its colon, with `comment` (an ignore) on that line: its body
    `...`, or the one-line docstring `doc`."""
    if doc is None:
        return [line + " ..." + comment]
    return [line + comment, '    """%s"""' % doc]


def maybe_none(t):
    """Optional[X] -> Union[X, MaybeNone]; Union[..., None] -> Union[..., MaybeNone]; others as they are."""
    if t.startswith("Optional[") and t.endswith("]"):
        return "Union[%s, MaybeNone]" % t[len("Optional["):-1]
    if t.startswith("Union[") and t.endswith(", None]"):
        return t[:-len(", None]")] + ", MaybeNone]"
    return t


def types_of(params):
    """The types of (keyword, type) parameters: mypy does not hold a redefinition to the keywords."""
    return [t for _, t in params]


def result_fits(mine, base):
    """Whether a result type can stand where the base's is expected, as mypy reads these stubs."""
    if "MaybeNone" in base:
        return True
    strip = lambda t: t.replace(", MaybeNone]", "]").replace(", None]", "]").replace("Optional[", "Union[")
    return strip(mine) == strip(base)


def element_pair(t, nullable):
    """(given, answered) of an element type: a nullable one is taken as None and given back as None."""
    if not nullable:
        return t, t
    return "Optional[%s]" % t, maybe_none("Optional[%s]" % t)


def re_escape(text):
    """stubtest reads allowlist lines as regular expressions."""
    return "".join("\\" + ch if ch in ".^$*+?{}[]|()\\" else ch for ch in text)


def emit_files(g):
    """The stub files, [(path relative to the output folder, text)], sorted by path."""
    return Writer(g.namespaces, g.generic.data, g).files()
