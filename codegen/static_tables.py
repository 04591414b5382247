"""Static attributes whose names and values are data: a `statics FILE` line of a
class reads FILE beside the description and turns each row into a read-only
static attribute of the class (entry "getsa_" + the managed name).

Such attributes are not one generated function each: the extension gets one
record array in its own file, whose records carry their table slot in the
closure, and one getter per result kind that calls the slot it is handed; the
reference side gets one small entry per name that answers from the same data.

Data files (comments with `#`, blank lines ignored):

    count N [kind=KIND]                 # the number of rows; KIND the rows' default kind
    block NAME N [KIND]                 # optional: the next N rows, with their default kind
    MANAGED [VALUE] [KIND] [name=PY]    # one attribute: managed name, optional value
                                        # (int, for the reference side), kind, Python name

Options of the `statics` line: `naming=tag` (the managed name less "PR_"; a name
without that prefix in upper case, its capitalised words joined by underscores)
or `naming=words` (upper snake case of a mixed-case name; see python_name), and
`entries=N`, the size the class's table must have.
"""
import os
import re

RECORD_OPTIONS = ("naming", "entries")


class TableError(Exception):
    pass


class Row(object):
    def __init__(self, managed, pyname, kind, value, block, where):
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
            value, kind = None, None
            for w in words[1:]:
                if re.fullmatch(r"-?(0x[0-9A-Fa-f]+|[0-9]+)", w):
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
            rows.append(Row(words[0], pyname, kind, value, block[0] if block else None, where))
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


def members(folder, text, where, Member, Error):
    """The static members of a `statics FILE [options]` line, in file order."""
    words = text.split()
    opts = dict(w.split("=", 1) for w in words[2:] if "=" in w)
    unknown = [k for k in opts if k not in RECORD_OPTIONS]
    if len(words) < 2 or unknown:
        raise Error("%s: statics needs a data file (options: %s)" % (where, ", ".join(RECORD_OPTIONS)))
    path = os.path.join(folder, words[1])
    try:
        rows = read_rows(path, opts.get("naming", "words"))
    except (TableError, OSError, ValueError) as e:
        raise Error("%s: %s" % (where, e))
    out = []
    for r in rows:
        m = Member("static", r.pyname, r.managed, r.where)
        m.kind = r.kind
        m.settable = False
        m.options = {}
        m.setter_name = None
        m.table = words[1]
        m.value = r.value
        out.append(m)
    if out and "entries" in opts:
        out[0].table_entries = int(opts["entries"])
    return out


def tabled(c):
    return [m for m in c.members if m.what == "static" and getattr(m, "table", None)]


def array_sym(gen, c):
    return "%s_table_statics" % gen.sym(c, "")[:-1]


def check_class(c, rows):
    stated = getattr(rows[0], "table_entries", None)
    if stated is not None and stated != len(c.entries):
        raise SystemExit("%s: %s: the table has %d entries, the statics line says %d"
                         % (c.line, c.name, len(c.entries), stated))
    first = rows[0].get_slot
    if [m.get_slot for m in rows] != list(range(first, first + len(rows))):
        raise SystemExit("%s: %s: the tabled statics are not one run of the table" % (c.line, c.name))


# ---- the extension ----------------------------------------------------------------------------------

def declare(gen, c):
    """What the class's own unit needs: the record array (defined in its own file),
    or None when the class has no tabled statics. Returns (lines, array, count)."""
    rows = tabled(c)
    if not rows:
        return None
    check_class(c, rows)
    sym = array_sym(gen, c)
    return (["extern PyGetSetDef %s[%d];" % (sym, len(rows))], sym, len(rows))


def getter_name(kind):
    return "tabled_get_%s" % re.sub(r"\W", "_", kind)


def emit_ext(gen, c):
    rows = tabled(c)
    out = ["// Generated from the binding description; do not edit.", '#include "generated.h"', "",
           "namespace tarvex {", "", "namespace {", "",
           "// Every attribute's record holds the table slot it reads in its closure.",
           "inline int tabled_slot(void* closure) { return static_cast<int>(reinterpret_cast<intptr_t>(closure)); }", ""]
    kinds = []
    for m in rows:
        if m.kind not in kinds:
            kinds.append(m.kind)
    for kind in kinds:
        ret, out_type, finish, _ = gen.result(c.ns, kind)
        if out_type or ret == "void":
            raise SystemExit("%s: %s: a tabled static of kind %s is not supported" % (c.line, c.name, kind))
        out.append("PyObject* %s(PyObject*, void* closure) {" % getter_name(kind))
        out.append("    if (raise_if_not_ready(%s())) return nullptr;" % gen.sym(c, "status"))
        out.append("    auto fn = reinterpret_cast<%s (*)()>(%s()[tabled_slot(closure)]);" % (ret, gen.sym(c, "api")))
        out.append("    auto r = fn();")
        out.append("    return %s;" % finish)
        out.append("}")
        out.append("")
    out.append("#define TARVEX_SLOT(k) reinterpret_cast<void*>(static_cast<intptr_t>(k))")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("PyGetSetDef %s[%d] = {" % (array_sym(gen, c), len(rows)))
    for m in rows:
        out.append('    {const_cast<char*>("%s"), %s, nullptr, nullptr, TARVEX_SLOT(%d)},'
                   % (m.pyname, getter_name(m.kind), m.get_slot))
    out.append("};")
    out += ["", "}  // namespace tarvex", ""]
    return "\n".join(out)


# ---- the reference side -----------------------------------------------------------------------------

def emit_refclr(gen, c):
    """One entry per name; all answer through one function from the data: the
    row's value for integers (a scripted result first), a new object of the
    declared class for class kinds, named after its row."""
    from apidesc import ClassDesc
    rows = tabled(c)
    x = "%s_%s" % (c.ns.key.replace(".", "_"), c.snake)
    out = ["// Generated from the binding description; do not edit.", '#include "model.h"', '#include "elements.h"',
           "", "using namespace tarvex_ref;", "", "namespace {", ""]
    out.append("const char* const kEntryNames[%d] = {" % len(rows))
    for m in rows:
        out.append('    "%s",' % m.get_entry)
    out.append("};")
    kinds = []
    for m in rows:
        if m.kind not in kinds:
            kinds.append(m.kind)
    ints = all(k == "Int64" for k in kinds)
    if ints:
        out.append("const int64_t kValues[%d] = {" % len(rows))
        for m in rows:
            out.append("    %dLL," % (m.value or 0) if (m.value or 0) > -2 ** 63 else "    INT64_MIN,")
        out.append("};")
        out.append("[[gnu::noinline]] int64_t answer(int k) {")
        out.append("    Call c(kEntryNames[k]);")
        out.append("    if (c.begin()) return 0;")
        out.append("    return model::result_int(c, kValues[k]);")
        out.append("}")
        ret = "int64_t"
    else:
        descs = []
        for kind in kinds:
            d = gen.resolve(c.ns, kind)
            if not isinstance(d, ClassDesc) or d.kind == "interface":
                raise SystemExit("%s: %s: tabled statics mix kinds the reference side cannot answer" % (c.line, c.name))
            descs.append(d)
        out.append("const char* const kTypes[%d] = {%s};" % (len(descs), ", ".join('"%s"' % d.managed_name for d in descs)))
        # A descriptor's canonical name is its kind's prefix and the managed name.
        prefixes = [d.short[:-len("PropertyDescriptor")] if d.short.endswith("PropertyDescriptor") else "" for d in descs]
        out.append("const char* const kPrefixes[%d] = {%s};" % (len(descs), ", ".join('"%s"' % p for p in prefixes)))
        out.append("const unsigned char kKinds[%d] = {" % len(rows))
        line = []
        for m in rows:
            line.append(str(kinds.index(m.kind)))
            if len(line) == 32:
                out.append("    %s," % ", ".join(line))
                line = []
        if line:
            out.append("    %s," % ", ".join(line))
        out.append("};")
        out.append("[[gnu::noinline]] ManagedHandle answer(int k) {")
        out.append("    Call c(kEntryNames[k]);")
        out.append("    if (c.begin()) return nullptr;")
        out.append("    return model::named_result_object(c, kTypes[kKinds[k]], kEntryNames[k] + 6, kPrefixes[kKinds[k]]);")
        out.append("}")
        ret = "ManagedHandle"
    out.append("")
    for i, m in enumerate(rows):
        out.append("%s e%d() { return answer(%d); }" % (ret, i, i))
    out.append("")
    # Plain constant arrays registered as one run, indexed when the type is first
    # bound: an initialiser list of entry records per name costs the compiler far
    # more, and indexing them all at load costs the import.
    out.append("%s (*const kFns[%d])() = {" % (ret, len(rows)))
    for start in range(0, len(rows), 16):
        out.append("    %s," % ", ".join("e%d" % i for i in range(start, min(start + 16, len(rows)))))
    out.append("};")
    out.append("void* entry_at(std::size_t i) { return entry_ptr(kFns[i]); }")
    out.append("struct Registration {")
    out.append('    Registration() { register_entry_run("%s", kEntryNames, %d, entry_at); }'
               % (c.interop_type, len(rows)))
    out.append("} kRegistration;")
    out += ["", "}  // namespace", ""]
    return "\n".join(out)


def emit_files(gen, namespaces):
    """(file name, text) of every class with tabled statics."""
    files = []
    for ns in namespaces:
        for c in ns.classes:
            if tabled(c):
                stem = "%s_%s_statics" % (ns.key.replace(".", "_"), c.snake)
                files.append(("ext/%s.cpp" % stem, emit_ext(gen, c)))
                files.append(("refclr/%s.cpp" % stem, emit_refclr(gen, c)))
    return files


def populate(gen, c, tabled):
    """Lines of the class's installer that put one descriptor per record into the
    type's dictionary, in record order; the first failure names its record and
    stops (those before stay installed). The fault injection step of a record is
    "<type name>:<attribute>"."""
    _, sym, count = tabled
    T = gen.type_sym(c)
    return ["    for (PyGetSetDef* d = %s; d != %s + %d; ++d) {" % (sym, sym, count),
            "        PyObject* descr = new_field_descr(&%s, d);" % T,
            "        if (!descr || startup_fault(%s.tp_name, d->name) || PyDict_SetItemString(dict, d->name, descr) < 0) {" % T,
            "            raise_type_member_init_error(kCodeStaticMember, %s.tp_name, d->name);" % T,
            "            Py_XDECREF(descr);",
            "            return -1;",
            "        }",
            "        Py_DECREF(descr);",
            "    }"]
