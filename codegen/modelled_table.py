"""The table of refclr/README.md of what the reference side models, per class, made from the
description's `behave` lines.

    python3 codegen/modelled_table.py          # writes the table into refclr/README.md
    python3 codegen/modelled_table.py --check  # exit status 1 when README's table differs
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apidesc  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "refclr", "README.md")
BEGIN = "<!-- the modelled members: made by codegen/modelled_table.py; do not edit -->"
END = "<!-- end of the modelled members -->"


# The item slots' entries, as Python spells their use.
SLOTS = {"btp_SqGetItem": "[i]", "btp_SqGetItemNoCheck": "[i]", "btp_SqSetItem": "[i] = v"}


def member_names(c):
    """{entry: Python name} of a class's entries (a constructor as the class's name)."""
    names = dict(SLOTS)
    for m in c.members:
        if m.what == "ctor":
            names[m.overloads[0].entry] = "%s(...)" % c.name
        elif m.what in ("method", "mixed"):
            for o in m.overloads + ([m.instance] if m.instance else []):
                names[o.entry] = m.pyname + "()"
        elif m.what in ("property", "static"):
            for e in (m.get_entry, m.set_entry):
                if e:
                    names[e] = m.pyname
    return names


def rows(api_dir=os.path.join(ROOT, "api")):
    """[(module, class, [member, ...])] of every class with a `behave` line, in description order."""
    out = []
    for ns in apidesc.load(api_dir):
        behaved = {}
        for cname, entry, _, _ in ns.behaviours:
            behaved.setdefault(cname, set()).add(entry)
        for c in ns.classes:
            if c.name not in behaved:
                continue
            names = member_names(c)
            members = []
            order = list(names)
            for entry in sorted(behaved[c.name], key=lambda e: (order.index(e) if e in names else -1, e)):
                name = names.get(entry, entry)
                if name not in members:
                    members.append(name)
            out.append((ns.module, c.name, members))
    return out


def table(api_dir=os.path.join(ROOT, "api")):
    lines = [BEGIN, "", "| module | class | modelled |", "|---|---|---|"]
    for module, cname, members in rows(api_dir):
        lines.append("| `%s` | `%s` | %s |" % (module, cname, ", ".join("`%s`" % m for m in members)))
    return "\n".join(lines + ["", END])


def readme_table(text, begin=BEGIN, end=END):
    """README's table between the markers, or None."""
    if begin not in text or end not in text:
        return None
    return text[text.index(begin):text.index(end) + len(end)]


def refresh_readme(argv, made, begin, end, what):
    """Writes `made` over refclr/README.md's table between the markers; with --check in argv,
    only the exit status says whether they differ (1)."""
    with open(README) as f:
        text = f.read()
    current = readme_table(text, begin, end)
    if current is None:
        sys.stderr.write("refclr/README.md has no %s table (%s ... %s)\n" % (what, begin, end))
        return 1
    if "--check" in argv:
        return 0 if current == made else 1
    with open(README, "w") as f:
        f.write(text.replace(current, made))
    return 0


def main(argv):
    return refresh_readme(argv, table(), BEGIN, END, "modelled-members")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
