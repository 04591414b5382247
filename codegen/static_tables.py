"""The data files of tabled static attributes: their rows, stated counts and Python names.

Static attributes whose names and values are data: a `statics FILE` line of a
class reads FILE beside the description and turns each row into a read-only
static attribute of the class (entry "getsa_" + the managed name).

Such attributes are not one generated function each: the extension gets one
record array in its own file, whose records carry their table slot in the
closure, and one getter per result kind that calls the slot it is handed; the
reference side gets one small entry per name that answers from the same data
(both written by static_emit.py).

Data files (comments with `#`, blank lines ignored):

    count N [kind=KIND]                 # the number of rows; KIND the rows' default kind
    block NAME N [KIND]                 # optional: the next N rows, with their default kind
    MANAGED [VALUE] [KIND] [published] [name=PY]
                                        # one attribute: managed name, optional value
                                        # (int, for the reference side), kind, `published`
                                        # when the value is a published one, Python name

Options of the `statics` line: `naming=tag` (the managed name less "PR_"; a name
without that prefix in upper case, its capitalised words joined by underscores)
or `naming=words` (upper snake case of a mixed-case name; see python_name), and
`entries=N`, the size the class's table must have.
"""
import re

RECORD_OPTIONS = ("naming", "entries")


class TableError(Exception):
    pass


class Row(object):
    def __init__(self, managed, pyname, kind, value, block, where, published=False):
        self.published = published
        self.managed = managed
        self.pyname = pyname
        self.kind = kind
        self.value = value
        self.block = block
        self.where = where


def tag_name(managed):
    """PR_ATTACH_SIZE -> ATTACH_SIZE; PidTagUrlName -> PID_TAG_URL_NAME."""
    if managed.startswith("PR_"):
        return managed[3:]
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", managed).upper()


# Underscores go between a lower-case and an upper-case letter; between an
# upper-case letter and one that starts a capitalised word; between a
# lower-case letter and a run of digits that a letter follows; and between a
# digit and a letter. An upper-case letter keeps the digits after it, and a
# trailing run of digits stays with its word.
WORD_BREAKS = re.compile(r"(?<=[a-z])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])|(?<=[a-z])(?=[0-9]+[A-Za-z])|"
                         r"(?<=[0-9])(?=[A-Za-z])")


def words_name(managed):
    """Email1DisplayName -> EMAIL_1_DISPLAY_NAME; OMSAccountGuid -> OMS_ACCOUNT_GUID."""
    return WORD_BREAKS.sub("_", managed).upper()


NAMING = {"tag": tag_name, "words": words_name}


def read_rows(path, naming):
    """The rows of a data file, every stated count checked."""
    rule = NAMING.get(naming)
    if rule is None:
        raise TableError("%s: unknown naming %r" % (path, naming))
    total, default_kind = None, None
    rows, blocks = [], []  # blocks: [name, stated count, kind, rows seen]
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (path, number)
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            opts = dict(w.split("=", 1) for w in words if "=" in w)
            words = [w for w in words if "=" not in w]
            if words[0] == "count":
                total = int(words[1])
                default_kind = opts.get("kind")
                continue
            if words[0] == "block":
                blocks.append([words[1], int(words[2]), words[3] if len(words) > 3 else None, 0])
                continue
            if total is None:
                raise TableError("%s: a row before the count line" % where)
            block = blocks[-1] if blocks else None
            if block is not None and block[3] == block[1]:
                raise TableError("%s: block %s holds more than %d rows" % (where, block[0], block[1]))
            value, kind, published = None, None, False
            for w in words[1:]:
                if w == "published":
                    published = True
                elif re.fullmatch(r"-?(0x[0-9A-Fa-f]+|[0-9]+)", w):
                    value = int(w, 0)
                else:
                    kind = w
            kind = kind or (block[2] if block else None) or default_kind
            if kind is None:
                raise TableError("%s: %s has no kind" % (where, words[0]))
            if not re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*", words[0]):
                raise TableError("%s: bad managed name %r" % (where, words[0]))
            pyname = opts.get("name") or rule(words[0])
            if block is not None:
                block[3] += 1
            if published and value is None:
                raise TableError("%s: %s is published without a value" % (where, words[0]))
            rows.append(Row(words[0], pyname, kind, value, block[0] if block else None, where, published))
    if total is None:
        raise TableError("%s: no count line" % path)
    if len(rows) != total:
        raise TableError("%s: %d rows, the count line says %d" % (path, len(rows), total))
    for name, stated, _, seen in blocks:
        if seen != stated:
            raise TableError("%s: block %s has %d rows, its line says %d" % (path, name, seen, stated))
    if blocks and sum(b[1] for b in blocks) != total:
        raise TableError("%s: the blocks do not cover the %d rows" % (path, total))
    for what, key in (("managed name", lambda r: r.managed.lower()), ("Python name", lambda r: r.pyname)):
        seen = {}
        for r in rows:
            if key(r) in seen:
                raise TableError("%s: %s %s repeats %s" % (r.where, what, r.managed, seen[key(r)]))
            seen[key(r)] = r.where
    for r in rows:
        if naming == "tag" and not re.fullmatch(r"[A-Z0-9_]+", r.pyname):
            raise TableError("%s: attribute name %r is not upper case" % (r.where, r.pyname))
        if naming == "tag" and r.pyname.startswith("PR_"):
            raise TableError("%s: attribute name %r keeps the prefix" % (r.where, r.pyname))
        if r.kind == "Int64" and r.value is not None and not -2 ** 63 <= r.value < 2 ** 63:
            raise TableError("%s: value of %s does not fit in 64 bits" % (r.where, r.managed))
    return rows
