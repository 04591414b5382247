"""The values of read-only static scalars (texts, GUIDs, numbers, dates), and their table in
refclr/README.md.

A `static` line of the description may state its value (`value=TEXT`; a GUID in its usual
8-4-4-4-12 form): the reference side answers it. A static scalar without a stated value is a
constant the project does not know, and the reference side refuses it by name. The integers of
a `statics` data file are the reference side's answers (see static_tables.py).

    python3 codegen/static_values.py          # writes the table into refclr/README.md
    python3 codegen/static_values.py --check  # exit status 1 when README's table differs
"""
import os
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apidesc  # noqa: E402
from errors import DescriptionError  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- the static scalars: made by codegen/static_values.py; do not edit -->"
END = "<!-- end of the static scalars -->"

# The kinds of static attribute that are scalars: a value, not an object.
SCALAR_KINDS = ("String", "Guid", "Int32", "Int64", "Boolean", "Double", "DateTime")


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
    lines = [BEGIN, "", "| module | class | attribute | value |", "|---|---|---|---|"]
    tabled = {}
    for module, cname, attr, value, data, published in rows(api_dir, published=True):
        if data:
            tabled.setdefault((module, cname, data), []).append(published)
            continue
        lines.append("| `%s` | `%s` | `%s` | %s |" % (module, cname, attr, shown(value)))
    for (module, cname, data), marks in tabled.items():
        lines.append("| `%s` | `%s` | %d constants | the values of `%s`: %d published, %d the reference side's own |"
                     % (module, cname, len(marks), data, sum(marks), len(marks) - sum(marks)))
    return "\n".join(lines + ["", END])


def main(argv):
    import modelled_table
    return modelled_table.refresh_readme(argv, table(), BEGIN, END, "static-scalars")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
