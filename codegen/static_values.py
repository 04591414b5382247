"""The values of read-only static scalars (texts, GUIDs, numbers, dates, `Object` constants),
and their tables in refclr/README.md.

A `static` line of the description may state its value (`value=TEXT`; a GUID in its usual
8-4-4-4-12 form): the reference side answers it. A static scalar without a stated value is a
constant the project does not know, and the reference side refuses it by name. The integers of
a `statics` data file are the reference side's answers (see static_tables.py).

    python3 codegen/static_values.py          # writes the table into refclr/README.md
    python3 codegen/static_values.py --check  # exit status 1 when README's table differs
"""
import os
import re
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apidesc  # noqa: E402
from errors import DescriptionError  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- the static scalars: made by codegen/static_values.py; do not edit -->"
END = "<!-- end of the static scalars -->"

# The kinds of static attribute that are scalars: a value, not an object.
SCALAR_KINDS = ("String", "Guid", "Int32", "Int64", "Boolean", "Double", "DateTime", "Object")


def is_scalar(m):
    return m.what == "static" and not m.settable and m.kind in SCALAR_KINDS


def refused(m):
    """Whether the reference side refuses the static attribute by name: a read-only scalar of no
    data file whose value the description does not state."""
    return is_scalar(m) and not getattr(m, "table", None) and stated(m) is None


def stated(m):
    """The value a `static` line states (a str, or a uuid.UUID for a Guid), or None."""
    if getattr(m, "table", None):
        return m.value
    text = (m.options or {}).get("value")
    if text is None or text is True:
        return None
    if m.kind == "String":
        return text
    if m.kind == "Guid":
        try:
            return uuid.UUID(text)
        except ValueError:
            raise DescriptionError("%s: %s: value %r is not a GUID" % (m.line, m.pyname, text))
    raise DescriptionError("%s: %s: a stated value of kind %s is not supported" % (m.line, m.pyname, m.kind))


def settings(g, c, m):
    """[(managed property, "int" or "bool", C value)] of an object constant named for a setting
    (`sets=Prop:VALUE,...` on its `static` line: a member name of the property's enumeration, an
    integer, true or false); the property must be a settable value property of the constant's
    class or a base of it. [] for a constant that states none."""
    text = (m.options or {}).get("sets")
    if not text or text is True:
        return []
    desc = g.resolve(c.ns, m.kind)
    props = {}
    seen = set()
    while desc is not None and desc.name not in seen:
        seen.add(desc.name)
        for p in desc.of("property"):
            props.setdefault(p.managed, (p, desc))
        desc = g.resolve(desc.ns, desc.base) if getattr(desc, "base", None) and not desc.base.startswith("_") else None
    out = []
    for item in text.split(","):
        prop, _, value = item.partition(":")
        if prop not in props or not props[prop][0].settable:
            raise DescriptionError("%s: %s: sets names %r, no settable property of %s" % (m.line, m.pyname, prop, m.kind))
        p, owner = props[prop]
        if p.kind == "Boolean" and value in ("true", "false"):
            out.append((prop, "bool", value))
            continue
        kind = g.resolve(owner.ns, p.kind) if p.kind not in SCALAR_KINDS else None
        members = dict(getattr(kind, "members", None) or [])
        if value in members:
            out.append((prop, "int", "%dLL" % members[value]))
        elif re.fullmatch(r"-?[0-9]+", value) and p.kind in ("Int32", "Int64"):
            out.append((prop, "int", "%sLL" % value))
        else:
            raise DescriptionError("%s: %s: sets %s to %r, not a value of %s" % (m.line, m.pyname, prop, value, p.kind))
    return out


def guid_initialiser(value):
    """A GuidValue initialiser (the bytes in the order of uuid.UUID.bytes_le)."""
    return "GuidValue{{%s}}" % ", ".join("0x%02X" % b for b in value.bytes_le)


def rows(api_dir=os.path.join(ROOT, "api"), published=False):
    """[(module, class, attribute, value or None, table file or None)] of every static scalar,
    in description order; with `published`, each row ends with whether a tabled value is marked
    published."""
    out = []
    for ns in apidesc.load(api_dir):
        for c in ns.classes:
            for m in c.members:
                if is_scalar(m):
                    row = (ns.module, c.name, m.pyname, stated(m), getattr(m, "table", None))
                    out.append(row + (bool(getattr(m, "published", False)),) if published else row)
    return out


def shown(value):
    return "refused" if value is None else "`%s`" % (("0x%08X" % value) if isinstance(value, int) else value)


def table(api_dir=os.path.join(ROOT, "api")):
    """README's tables: the constants that answer a stated value, one row each, then one table of
    those refused by name, a row per class, then the tabled constants' counts."""
    answered = ["| module | class | attribute | value |", "|---|---|---|---|"]
    refused, tabled = {}, {}
    for module, cname, attr, value, data, published in rows(api_dir, published=True):
        if data:
            tabled.setdefault((module, cname, data), []).append(published)
        elif value is None:
            refused.setdefault((module, cname), []).append(attr)
        else:
            answered.append("| `%s` | `%s` | `%s` | %s |" % (module, cname, attr, shown(value)))
    lines = [BEGIN, "", "The constants that answer their stated value:", ""] + answered
    lines += ["", "The constants refused by name (%d):" % sum(len(v) for v in refused.values()), "",
              "| module | class | refused constants |", "|---|---|---|"]
    for (module, cname), attrs in refused.items():
        lines.append("| `%s` | `%s` | %s |" % (module, cname, ", ".join("`%s`" % a for a in attrs)))
    lines += ["", "The tabled constants:", "", "| module | class | constants | values |", "|---|---|---|---|"]
    for (module, cname, data), marks in tabled.items():
        lines.append("| `%s` | `%s` | %d | `%s`: %d the published value, %d refused by name |"
                     % (module, cname, len(marks), data, sum(marks), len(marks) - sum(marks)))
    return "\n".join(lines + ["", END])


def main(argv):
    import modelled_table
    return modelled_table.refresh_readme(argv, table(), BEGIN, END, "static-scalars")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
