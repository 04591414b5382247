"""The docstrings of the staged stubs: a member carries one exactly where the reference side
refuses it by construction, as the rules that write its entries decide (codegen/refclr_entries.py:
`modelled` for method overloads, `ctor_body` and `method_body` for data a constructor or a save
does not keep, `refuses_unwritten` for read-only getters, `refuses_set` for setters of a value the
store cannot hold; test_unmodelled_sweep, test_constructor_sweep and test_readonly_sweep hold
those rules to the running reference side). The docstring holds the refusal's own text (a getter
that answers once something wrote its value leads with that); a member of which some overloads
refuse and some answer carries one docstring on every overload, naming each overload as modelled
or refused with its refusal, since an editor shows another overload's docstring where the matched
one has none, and the first one's on a receiver typed `X | Any`; a static constant the reference side refuses carries the refusal as its
docstring, and one whose value is known is written with it. The runtime's `__doc__` stay None."""
import ast
import importlib
import os
import sys
import unittest
import uuid

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.clients import imap

import support
from test_own_files import resolve
from test_stubs import stub_path
from test_unmodelled_sweep import description

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codegen"))
import kinds  # noqa: E402
import refclr_entries  # noqa: E402
import static_values  # noqa: E402

PREFIX = "Proxy error(NotSupportedException): "
UNWRITTEN = "Answers once a constructor, a load or a model wrote the value; until then refused: "
STATIC_FORMS = "Through the class: the static forms."


def sentence(cls, member=None, data=False):
    """The text of the runtime's refusal, without the exception's prefix."""
    return support.refusal(cls, member, data)[len(PREFIX):]


def short(c):
    return refclr_entries.short_name(c)


def expected_call(g, c, o):
    """The docstring a method overload's stub must carry (None: none). Its entry is the class's,
    the `via` class's or that of the class whose exported attempt it reuses."""
    entry, owner = o.entry, c
    if o.via_class is not None:
        owner = o.via_class
    elif o.attempt is not None:
        entry = o.attempt_of.entry
        owner = next(k for ns in g.namespaces for k in ns.classes
                     for m in k.members for x in m.overloads if x is o.attempt_of)
    m, o, result, static = next(f for f in refclr_entries.method_forms(owner) if f[1].entry == entry)
    if refclr_entries.modelled(g, owner, m, o, result, static) is None:
        return sentence(short(owner), m.managed)
    if kinds.shaped(o.params, result):
        return None
    return data_doc(short(owner), m.managed, refclr_entries.method_body(g, owner, m, o, result, static)[1])


def data_doc(cls, member, ignored):
    if not ignored:
        return None
    return "%s Refused when given: %s." % (sentence(cls, member, True), ", ".join(k for _, _, k in ignored))


def expected_property(g, c, m):
    """(getter's docstring, setter's docstring) a property's stub must carry."""
    owner = m.via_class if getattr(m, "via_class", None) is not None else c
    p = next(x for x in owner.members if x.what == m.what and x.managed == m.managed)
    get = UNWRITTEN + sentence(short(owner), p.managed) \
        if p.what == "property" and refclr_entries.refuses_unwritten(g, owner, p) else None
    return get, sentence(short(owner), p.managed) if refclr_entries.refuses_set(g, owner, p) else None


def stub_tree(module):
    with open(stub_path(module)) as f:
        return ast.parse(f.read(), stub_path(module))


def stub_functions(module, overloads_only=False):
    """{(class qualname, def name): [docstring or None, ...]} of one module's stub, in order (with
    `overloads_only`, of the @overload defs alone)."""
    tree = stub_tree(module)
    found = {}

    def walk(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                walk(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.FunctionDef):
                if overloads_only and not any(getattr(d, "id", None) == "overload" for d in node.decorator_list):
                    continue
                doc = ast.get_docstring(node, clean=False)
                found.setdefault((prefix.rstrip("."), node.name), []).append(doc)
                if doc is not None and len(node.body) != 1:
                    found[(prefix.rstrip("."), node.name)][-1] = "a body beside the docstring"

    walk(tree.body, "")
    return found


def mixed(docs):
    """Whether one member's overloads partly refuse and partly answer."""
    return None in docs and any(d is not None for d in docs)


def mixed_text(call, signatures, docs):
    """The one docstring of every overload of a mixed member (docs: each overload's refusal, None
    where it answers): the modelled calls, then the refused ones, those of one refusal together."""
    refusals = []
    for doc in docs:
        if doc is not None and doc not in refusals:
            refusals.append(doc)
    named = ["%s(%s)" % (call, sig) for sig in signatures]
    return "Modelled: %s. %s" % (", ".join(n for n, d in zip(named, docs) if d is None),
                                 " ".join("Refused: %s: %s" % (", ".join(n for n, d in zip(named, docs) if d == r), r)
                                          for r in refusals))


def calls_named(text):
    """The calls a list of a mixed docstring names: "get(name), get(index)" -> ["get(name)", "get(index)"]."""
    return [c if c.endswith(")") else c + ")" for c in text.split("), ")]


def stub_signatures(module):
    """{(class qualname, def name): [each def's parameters as a docstring names them]}: their
    names, and their written types where another def of the member has the same names."""
    with open(stub_path(module)) as f:
        lines = f.read().split("\n")
    defs = {}

    def walk(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                walk(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.FunctionDef):
                names = [a.arg for a in node.args.args if a.arg != "self"]
                k = node.lineno - 1  # a decorator's line before 3.8
                while not lines[k].lstrip().startswith("def "):
                    k += 1
                written = lines[k].split("(", 1)[1].rsplit(") -> ", 1)[0]
                written = written[len("self, "):] if written.startswith("self, ") else "" if written == "self" else written
                defs.setdefault((prefix.rstrip("."), node.name), []).append((tuple(names), written))

    walk(stub_tree(module).body, "")
    return dict((key, [written if [n for n, _ in found].count(names) > 1 else ", ".join(names)
                       for names, written in found]) for key, found in defs.items())


def stub_constants(module):
    """{(class qualname, attribute): (annotation's head, the value assigned, the docstring after it)}
    of one module's stub: `X: Final = "v"` gives ("Final", "v", None)."""
    found = {}

    def walk(body, prefix):
        for k, node in enumerate(body):
            if isinstance(node, ast.ClassDef):
                walk(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                a = node.annotation
                head = getattr(a.value if isinstance(a, ast.Subscript) else a, "id", None)
                after = body[k + 1] if k + 1 < len(body) else None
                doc = None
                if isinstance(after, ast.Expr) and isinstance(getattr(after, "value", None), (ast.Constant, ast.Str)):
                    doc = getattr(after.value, "value", getattr(after.value, "s", None))
                value = None
                if node.value is not None:
                    # a constant's literal: Constant from 3.8, Str and Num before
                    value = getattr(node.value, "value", getattr(node.value, "s", getattr(node.value, "n", None)))
                found[(prefix.rstrip("."), node.target.id)] = (head, value, doc)

    walk(stub_tree(module).body, "")
    return found


def described(g, ns, c):
    """[(stub class, def name, the docstrings its defs must carry)] of the description's members of c."""
    rows = []  # and for overloads, the name a mixed docstring calls them by
    ctors = c.of("ctor")
    if ctors:
        rows.append((c.name, "__init__", [data_doc(short(c), None, refclr_entries.ctor_body(g, c, m.overloads[0])[1])
                                          for m in ctors], c.name.split(".")[-1]))
    for m in c.members:
        if m.what == "method":
            rows.append((c.name, m.pyname, [expected_call(g, c, o) for o in m.overloads], m.pyname))
        elif m.what == "mixed":
            helper = "_%s_%s" % (c.name.replace(".", "_"), m.pyname)
            rows.append((helper + "_static", "__call__", [expected_call(g, c, o) for o in m.overloads], m.pyname))
            instance = expected_call(g, c, m.instance)
            rows.append((helper, "__get__", [STATIC_FORMS if instance else None, instance], None))
        elif m.what == "property":
            get, put = expected_property(g, c, m)
            rows.append((c.name, m.pyname, [get, put] if m.settable else [get], None))
        elif m.what == "static" and m.settable:
            rows.append((c.name, m.setter_name or "set_" + m.pyname, [expected_property(g, c, m)[1]], None))
    return rows


class StubRefusalsTest(unittest.TestCase):
    def test_a_docstring_exactly_where_the_rules_refuse(self):
        g, namespaces = description()
        faults, counts, seen = [], {}, 0
        for ns in namespaces:
            stub, signatures = stub_functions(ns.module), stub_signatures(ns.module)
            for c in ns.classes:
                for cls, name, want, call in described(g, ns, c):
                    for doc in want:
                        if doc is not None:
                            kind = "data" if "Refused when given" in doc else \
                                "unwritten" if doc.startswith(UNWRITTEN) else \
                                "modelled" if doc == STATIC_FORMS else "always"
                            counts[kind] = counts.get(kind, 0) + 1
                    if call is not None and mixed(want):
                        counts["mixed"] = counts.get("mixed", 0) + 1
                        want = [mixed_text(call, signatures.get((cls, name), []), want)] * len(want)
                    got = stub.pop((cls, name), None)
                    if got != want:
                        faults.append("%s.%s.%s: %s, the rules %s" % (ns.module, cls, name, got, want))
                    seen += 1
            # what the description does not list (protocols, get_type, the version types) has none
            faults += ["%s.%s.%s: %s" % (ns.module, cls, name, docs) for (cls, name), docs in sorted(stub.items())
                       if any(d is not None for d in docs)]
        self.assertEqual(faults, [])
        self.assertGreater(seen, 2500)
        # each kind of refusal is met, at about the scale of the description
        self.assertGreater(counts.get("always", 0), 800)
        self.assertGreater(counts.get("data", 0), 100)
        self.assertGreater(counts.get("unwritten", 0), 250)
        self.assertGreater(counts.get("modelled", 0), 0)
        self.assertGreater(counts.get("mixed", 0), 100)

    def test_a_mixed_member_names_each_overload_on_every_one(self):
        # whichever overload's docstring an editor shows (the first, on a receiver typed X | Any), it
        # holds for the call: every overload of a member that partly refuses carries the same text
        faults, overloaded = [], 0
        for ns in description()[1]:
            for (cls, name), docs in stub_functions(ns.module, overloads_only=True).items():
                overloaded += 1
                if mixed(docs) or any(d and d.startswith("Modelled: ") for d in docs) and len(set(docs)) > 1:
                    faults.append("%s.%s.%s" % (ns.module, cls, name))
        self.assertEqual(faults, [])
        self.assertGreater(overloaded, 500)
        message = email.MailMessage("a@example.com", "b@example.com", "s", "b")
        message.headers.add("X-Project", "first")
        client = imap.ImapClient("imap.example.com", 993, support.new_user(), "secret")
        client.append_message("INBOX", email.MailMessage("a@example.com", "b@example.com", "s", "b"))
        # (stub module, class, def, the call that answers and its overload as named, the call that
        # refuses and its overload as named); a refused overload first, then a modelled one first
        cases = [
            ("tarvex.email.mime", "HeaderCollection", "get", lambda: message.headers.get("X-Project"), "get(name)",
             lambda: message.headers.get(0), "get(index)"),
            ("tarvex.email.clients.imap", "ImapClient", "list_messages", lambda: client.list_messages(),
             "list_messages()", lambda: client.list_messages(5), "list_messages(max_number_of_messages)"),
        ]
        for module, cls, name, answers, answering, refuses, refused in cases:
            with self.subTest(member="%s.%s" % (cls, name)):
                docs = stub_functions(module)[(cls, name)]
                self.assertEqual(len(set(docs)), 1, docs)
                modelled, refusals = docs[0][len("Modelled: "):].split(". Refused: ", 1)
                self.assertIn(answering, calls_named(modelled))
                answers()
                with self.assertRaises(RuntimeError) as cm:
                    refuses()
                group = [g for g in refusals.split(" Refused: ") if refused in calls_named(g.split(": ", 1)[0])]
                self.assertEqual(len(group), 1, refusals)
                self.assertEqual(group[0].split(": ", 1)[1], str(cm.exception)[len(PREFIX):])
        del message, client

    def test_static_constants_carry_their_value_or_their_refusal(self):
        # each read-only static scalar's stub line: a text with its value (Final), a GUID with its
        # value as its docstring, a refused one with the refusal it raises as its docstring
        faults, counts = [], {"text": 0, "guid": 0, "refused": 0}
        g, namespaces = description()
        for ns in namespaces:
            consts = stub_constants(ns.module)
            for c in ns.classes:
                for m in c.members:
                    if not static_values.is_scalar(m) or getattr(m, "table", None) or not m.pyname.isidentifier():
                        continue
                    got = consts.get((c.name, m.pyname))
                    value = static_values.stated(m)
                    if isinstance(value, str):
                        want, kind = ("Final", value, None), "text"
                    elif isinstance(value, uuid.UUID):
                        want, kind = ("ClassVar", None, repr(value)), "guid"
                    else:
                        want, kind = ("ClassVar", None, sentence(short(c), m.managed)), "refused"
                    counts[kind] += 1
                    if got != want:
                        faults.append("%s.%s.%s: %s, want %s" % (ns.module, c.name, m.pyname, got, want))
        self.assertEqual(faults, [])
        self.assertGreater(counts["text"], 10)
        self.assertGreater(counts["guid"], 10)
        self.assertGreater(counts["refused"], 100)
        with self.assertRaises(RuntimeError) as cm:
            email.BuildVersionInfo.PRODUCT
        self.assertEqual(stub_constants("tarvex.email")[("BuildVersionInfo", "PRODUCT")][2],
                         str(cm.exception)[len(PREFIX):])

    def test_tabled_constants_carry_their_value_or_the_refusal_they_raise(self):
        # a constant of a data table answers its published value, which its stub line holds
        # (`SUBJECT: Final = 0x0037001F`, no docstring), and the others raise the refusal their
        # stub line carries
        faults, counts = [], {"answered": 0, "refused": 0}
        g, namespaces = description()
        for ns in namespaces:
            consts = None
            for c in ns.classes:
                for m in c.members:
                    if not static_values.is_scalar(m) or not getattr(m, "table", None) or not m.pyname.isidentifier():
                        continue
                    consts = consts if consts is not None else stub_constants(ns.module)
                    got = consts.get((c.name, m.pyname))
                    try:
                        value = getattr(getattr(importlib.import_module(ns.module), c.name), m.pyname)
                        want = ("Final", value, None)
                    except RuntimeError as e:
                        raised = str(e)[len(PREFIX):] if str(e).startswith(PREFIX) else str(e)
                        want = ("ClassVar", None, raised)
                    counts["refused" if want[2] else "answered"] += 1
                    if got != want:
                        faults.append("%s.%s.%s: stub %r, runtime %r" % (ns.module, c.name, m.pyname, got, want))
        self.assertEqual((len(faults), faults[:5]), (0, []))
        self.assertGreater(counts["answered"], 100)
        self.assertGreater(counts["refused"], 100)

    def test_the_docstring_is_what_the_member_raises(self):
        # (label, the stub's module, class, def, index of the def, the call that refuses); the
        # runtime member's own __doc__ stays None
        message = email.MailMessage()
        cases = [
            ("unmodelled method", "tarvex.email", "MailMessage", "recompose_tnef_content", 0,
             message.recompose_tnef_content, lambda: message.recompose_tnef_content()),
            ("one overload of several", "tarvex.email", "MailMessage", "decrypt", 0,
             email.MailMessage.decrypt, lambda: message.decrypt()),
            ("getter no model wrote", "tarvex.email.mapi", "MapiMessage", "display_name", 0,
             mapi.MapiMessage.display_name, lambda: mapi.MapiMessage().display_name),
            ("setter of an object value", "tarvex.email.clients.imap", "PageSettingsAsync", "state", 1,
             imap.PageSettingsAsync.state, lambda: setattr(imap.PageSettingsAsync(), "state", 1)),
        ]
        for label, module, cls, name, k, member, call in cases:
            with self.subTest(member=label):
                doc = stub_functions(module)[(cls, name)][k]
                self.assertIsNotNone(doc)
                with self.assertRaises(RuntimeError) as cm:
                    call()
                text = str(cm.exception)[len(PREFIX):]
                # the refusal's sentence first, or after when the getter answers
                self.assertTrue(doc.startswith(text) or doc == UNWRITTEN + text, (doc, str(cm.exception)))
                self.assertIsNone(member.__doc__)
        del message, cases

    def test_a_constructor_names_the_arguments_it_refuses(self):
        # the overload (message, param_name) keeps the name and not the message: given data only
        # where the docstring names none, it makes its object
        cls = resolve("tarvex.email", "TarvexArgumentOutOfRangeException")
        doc = stub_functions("tarvex.email")[("TarvexArgumentOutOfRangeException", "__init__")][0]
        group = next(g for g in doc.split(". Refused: ", 1)[1].split(" Refused: ")
                     if "TarvexArgumentOutOfRangeException(message, param_name)" in calls_named(g.split(": ", 1)[0]))
        made = cls(message=None, param_name="count")
        self.assertEqual(made.param_name, "count")
        with self.assertRaises(RuntimeError) as cm:
            cls(message="too many", param_name="count")
        self.assertEqual(group.split(": ", 1)[1], str(cm.exception)[len(PREFIX):] + " Refused when given: message.")
        del made


if __name__ == "__main__":
    unittest.main()
