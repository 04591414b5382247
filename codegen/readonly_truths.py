"""Read-only properties on the reference side: which answer what a model wrote or refuse, and
the one table of those whose never-written default is the truth (each with its reason).

A user cannot set a read-only property, so its never-written default would be an answer the
reference side made up: the getter of a value kind (text, number, flag, date, enumeration,
bytes, a variant) and of an object kind refuses by name unless the object's property store
holds the property (a constructor's keep, a model, a load of saved state or a copy wrote it;
null written by a model answers None). Only the kinds of STARTS_EMPTY answer the object kept in
the property, made empty on first use: the object's own part (its collection, its header list,
a query builder's field), which holds what is put in it and whose own read-only facts are gated
the same way; any other object a never-written getter gave would be made up.

    python3 codegen/readonly_truths.py          # writes the table into refclr/README.md
    python3 codegen/readonly_truths.py --check  # exit status 1 when README's table differs
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kind_table  # noqa: E402
import modelled_table  # noqa: E402
from apidesc import EnumDesc, GENERIC_RE  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "refclr", "README.md")
BEGIN = "<!-- the read-only defaults: made by codegen/readonly_truths.py; do not edit -->"
END = "<!-- end of the read-only defaults -->"

# The object kinds that start empty, (rule, reason, test of a resolved kind): a read-only property
# of one of them answers the object kept in it, made empty on first use and kept from then on,
# the owner's own part holding what is put in it (an interface: None, since no object is made
# for one); its own read-only values answer or refuse by this rule. A test is given
# (g, ns, kind, desc), desc the class the kind names or None for a generic collection.
STARTS_EMPTY = (
    ("a collection: a class of the list or header protocol, a generic list, array or collection",
     "an empty collection is the truth until something is added",
     lambda g, ns, kind, desc: desc is None or (desc.protocol or "").startswith(("list:", "headers"))),
    ("a property or parameter list: `MapiPropertyCollection`, `MapiPropertyStream`, `TrackingStringDictionary`, "
     "`AmpAttributes`, `MapiNamedPropertyMappingStorage`",
     "the owner's own properties, parameters or attributes, none until one is set or a load writes them",
     lambda g, ns, kind, desc: desc.name in ("MapiPropertyCollection", "MapiPropertyStream", "TrackingStringDictionary",
                                             "AmpAttributes", "MapiNamedPropertyMappingStorage")),
    ("an interface",
     "None until a model writes an object: no object is made for an interface, so the answer is that there is none",
     lambda g, ns, kind, desc: desc.kind == "interface"),
    ("a part's own disposition header: `ContentDisposition`",
     "every attachment and linked resource has a Content-Disposition part, holding what is set on it",
     lambda g, ns, kind, desc: desc.name == "ContentDisposition"),
    ("a query builder's field: a class deriving from `tools.search.QueryField`",
     "the builder's own field, which a user calls to make a condition; it holds no value of its own",
     lambda g, ns, kind, desc: derives_from(g, desc, "QueryField")),
)

# (kind rule, reason): the other property kinds whose never-written default is not an answer.
PARTS = (
    ("an interface that a class implementing it can set (`IMessage.date`, settable as `MailMessage.date`)",
     "one managed property: through the interface it reads what the class holds, the value set or the "
     "class's default of a settable property, as the class reads it"),
)

# (namespace module below tarvex.email, class, property): why the never-written default is the truth.
TRUTHS = {
    ("", "MailMessage", "original_is_tnef"): "it reads no TNEF, so no message it holds came from TNEF: False",
    ("mapi", "MapiMessage", "is_signed"): "it neither signs nor reads signed MAPI messages, and a signed mail message "
    "is refused by from_mail_message, so no MAPI message it holds is signed: False",
    ("mapi", "MapiMessage", "is_encrypted"): "it neither encrypts nor decrypts, and an encrypted mail message is refused "
    "by from_mail_message, so no MAPI message it holds is encrypted: False",
    ("mapi", "MapiMessageItemBase", "body_html"): "None until an HTML body is given (set_body_content, a conversion "
    "or a load writes it): an item holds only the bodies it is given",
    ("mapi", "MapiObjectProperty", "is_outlook_message"): "True only for the object data of an embedded message "
    "(attachments.add of a message writes it); any other holds no message: False",
    ("mapi", "MapiAttachment", "is_reference"): "True only for an attachment added as a reference (attachments.add "
    "with reference options writes it); every other attachment holds its data: False",
}


def value_kind(g, ns, kind):
    """True for a kind whose getter answers a value (not an object kept in the property)."""
    row = kind_table.row(kind)
    if row is not None:
        return kind != "Stream"
    if GENERIC_RE.match(kind):
        return False
    return isinstance(g.resolve(ns, kind), EnumDesc)


def derives_from(g, desc, name):
    """True when the class desc is, or derives from, the class of the short name `name`."""
    seen = set()
    while desc is not None and desc.name not in seen:
        if desc.name == name:
            return True
        seen.add(desc.name)
        base = getattr(desc, "base", None)
        if not base or GENERIC_RE.match(base) or base.startswith("_"):
            return False
        desc = g.resolve(desc.ns, base)
    return False


def starts_empty(g, ns, kind):
    """The STARTS_EMPTY row (rule, reason) of an object kind whose never-written getter answers a
    new empty object, or None for a kind that answers only what a model wrote."""
    if value_kind(g, ns, kind):
        return None
    if kind_table.row(kind) is not None:
        return None  # a stream: the stream given or written, else refused
    desc = None if GENERIC_RE.match(kind) else g.resolve(ns, kind)
    for rule, why, test in STARTS_EMPTY:
        if test(g, ns, kind, desc):
            return rule, why
    return None


def key(c, m):
    module = c.ns.module[len("tarvex.email"):].lstrip(".")
    return (module, c.name, m.pyname)


def settable_through_interfaces(g):
    """{(interface, managed property name)} of the read-only interface properties that a class
    implementing the interface can set: one managed property, which reads what was set through
    the class and must not refuse through the interface."""
    found = getattr(g, "_settable_through_interfaces", None)
    if found is None:
        found = set()
        for ns in g.namespaces:
            for cls in ns.classes:
                for name in cls.interfaces:
                    if name.startswith("_"):
                        continue
                    iface = g.resolve(ns, name)
                    for p in cls.of("property"):
                        if p.settable:
                            found.add((iface, p.managed))
        g._settable_through_interfaces = found
    return found


def gated(g, c, m):
    """True when the read-only instance property answers only what a model wrote (else refuses)."""
    if m.settable or m.what != "property" or key(c, m) in TRUTHS:
        return False
    if c.kind == "interface" and (c, m.managed) in settable_through_interfaces(g):
        return False
    return value_kind(g, c.ns, m.kind) or starts_empty(g, c.ns, m.kind) is None


def table():
    lines = [BEGIN, "", "| property | why its never-written default is the truth |", "|---|---|"]
    for rule, why, _ in STARTS_EMPTY:
        lines.append("| any read-only property of %s | %s |" % (rule, why))
    for rule, why in PARTS:
        lines.append("| any read-only property of %s | %s |" % (rule, why))
    for (module, cname, prop), why in sorted(TRUTHS.items()):
        lines.append("| `%s%s.%s` | %s |" % (module + "." if module else "", cname, prop, why))
    return "\n".join(lines + ["", END])


def readme_table(text):
    """README's table between the markers, or None."""
    return modelled_table.readme_table(text, BEGIN, END)


def main(argv):
    return modelled_table.refresh_readme(argv, table(), BEGIN, END, "read-only defaults")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
