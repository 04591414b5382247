"""The tabled static attributes: a record array per class for the extension, an entry run for the reference side."""
import re

import kinds
from apidesc import ClassDesc
from errors import DescriptionError
from naming import cstr, short_name


def tabled(c):
    return [m for m in c.members if m.what == "static" and getattr(m, "table", None)]


def array_sym(g, c):
    return "%s_table_statics" % g.sym(c, "")[:-1]


def check_class(c, rows):
    stated = getattr(rows[0], "table_entries", None)
    if stated is not None and stated != len(c.entries):
        raise DescriptionError("%s: %s: the table has %d entries, the statics line says %d"
                         % (c.line, c.name, len(c.entries), stated))
    first = rows[0].get_slot
    if [m.get_slot for m in rows] != list(range(first, first + len(rows))):
        raise DescriptionError("%s: %s: the tabled statics are not one run of the table" % (c.line, c.name))


# ---- the extension ----------------------------------------------------------------------------------

def declare(g, c):
    """What the class's own unit needs: the record array (defined in its own file),
    or None when the class has no tabled statics. Returns (lines, array, count)."""
    rows = tabled(c)
    if not rows:
        return None
    check_class(c, rows)
    sym = array_sym(g, c)
    return (["extern PyGetSetDef %s[%d];" % (sym, len(rows))], sym, len(rows))


def getter_name(kind):
    return "tabled_get_%s" % re.sub(r"\W", "_", kind)


def emit_ext(g, c):
    rows = tabled(c)
    out = ["// Generated from the binding description; do not edit.", '#include "generated.h"', "",
           "namespace tarvex {", "", "namespace {", "",
           "// Every attribute's record holds the table slot it reads in its closure.",
           "inline int tabled_slot(void* closure) { return static_cast<int>(reinterpret_cast<intptr_t>(closure)); }", ""]
    row_kinds = []
    for m in rows:
        if m.kind not in row_kinds:
            row_kinds.append(m.kind)
    for kind in row_kinds:
        ret, out_type, finish, _ = kinds.result(g, c.ns, kind)
        if out_type or ret == "void":
            raise DescriptionError("%s: %s: a tabled static of kind %s is not supported" % (c.line, c.name, kind))
        out.append("PyObject* %s(PyObject*, void* closure) {" % getter_name(kind))
        out.append("    if (raise_if_not_ready(%s())) return nullptr;" % g.sym(c, "status"))
        out.append("    auto fn = reinterpret_cast<%s (*)()>(%s()[tabled_slot(closure)]);" % (ret, g.sym(c, "api")))
        out.append("    auto r = fn();")
        out.append("    return %s;" % finish)
        out.append("}")
        out.append("")
    out.append("#define TARVEX_SLOT(k) reinterpret_cast<void*>(static_cast<intptr_t>(k))")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("PyGetSetDef %s[%d] = {" % (array_sym(g, c), len(rows)))
    for m in rows:
        out.append('    {const_cast<char*>("%s"), %s, nullptr, nullptr, TARVEX_SLOT(%d)},'
                   % (m.pyname, getter_name(m.kind), m.get_slot))
    out.append("};")
    out += ["", "}  // namespace tarvex", ""]
    return "\n".join(out)


# ---- the reference side -----------------------------------------------------------------------------

def emit_refclr(g, c):
    """One entry per name; all answer through one function from the data: the
    row's value for integers (a scripted result first), a new object of the
    declared class for class kinds, named after its row."""
    rows = tabled(c)
    x = "%s_%s" % (c.ns.key.replace(".", "_"), c.snake)
    out = ["// Generated from the binding description; do not edit.", '#include "objects/model.h"',
           '#include "objects/elements.h"', '#include "core/refusal_texts.h"', "", "using namespace tarvex_ref;", "",
           "namespace {", ""]
    out.append("const char* const kEntryNames[%d] = {" % len(rows))
    for m in rows:
        out.append('    "%s",' % m.get_entry)
    out.append("};")
    row_kinds = []
    for m in rows:
        if m.kind not in row_kinds:
            row_kinds.append(m.kind)
    ints = all(k == "Int64" for k in row_kinds)
    if ints:
        # a row without a value is a constant the table does not know: refused by name
        out.append("const int64_t kValues[%d] = {" % len(rows))
        for m in rows:
            out.append("    %dLL," % (m.value or 0) if (m.value or 0) > -2 ** 63 else "    INT64_MIN,")
        out.append("};")
        out.append("const unsigned char kKnown[%d] = {" % len(rows))
        for start in range(0, len(rows), 32):
            out.append("    %s," % ", ".join("0" if m.value is None else "1" for m in rows[start:start + 32]))
        out.append("};")
        out.append("[[gnu::noinline]] int64_t answer(int k) {")
        out.append("    Call c(kEntryNames[k]);")
        out.append("    if (c.begin()) return 0;")
        out.append("    if (!kKnown[k] && refuses_unmodelled(c.entry())) {")
        out.append("        refuse::unmodelled(%s, kEntryNames[k] + 6);" % cstr(short_name(c)))
        out.append("        return 0;")
        out.append("    }")
        out.append("    return model::result_int(c, kValues[k]);")
        out.append("}")
        ret = "int64_t"
    else:
        descs = []
        for kind in row_kinds:
            d = g.resolve(c.ns, kind)
            if not isinstance(d, ClassDesc) or d.kind == "interface":
                raise DescriptionError("%s: %s: tabled statics mix kinds the reference side cannot answer" % (c.line, c.name))
            descs.append(d)
        out.append("const char* const kTypes[%d] = {%s};" % (len(descs), ", ".join('"%s"' % d.managed_name for d in descs)))
        # A descriptor's canonical name is its kind's prefix and the managed name.
        prefixes = [d.short[:-len("PropertyDescriptor")] if d.short.endswith("PropertyDescriptor") else "" for d in descs]
        out.append("const char* const kPrefixes[%d] = {%s};" % (len(descs), ", ".join('"%s"' % p for p in prefixes)))
        out.append("const unsigned char kKinds[%d] = {" % len(rows))
        line = []
        for m in rows:
            line.append(str(row_kinds.index(m.kind)))
            if len(line) == 32:
                out.append("    %s," % ", ".join(line))
                line = []
        if line:
            out.append("    %s," % ", ".join(line))
        out.append("};")
        # A row of the class's own kind, the class a collection (KnownPropertyList.Values): the
        # class's catalogue, holding an object for each row of another kind, in order; any other
        # answer (an empty collection) would say the class holds none.
        catalogues = [i for i, m in enumerate(rows) if m.kind == c.name and (c.protocol or "").startswith("list:")]
        out.append("const int kCatalogues[%d] = {%s};" % (max(1, len(catalogues)),
                                                        ", ".join(str(i) for i in catalogues) or "-1"))
        out.append("ManagedHandle catalogue(int k) {")
        out.append("    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {")
        out.append("        lists::Items items;")
        out.append("        for (int i = 0; i < %d; ++i)" % len(rows))
        out.append("            if (kKinds[i] != kKinds[k])")
        out.append("                items.push_back(lists::object_element(")
        out.append("                    model::named_object(kTypes[kKinds[i]], kEntryNames[i] + 6, kPrefixes[kKinds[i]])));")
        out.append("        ObjectPtr list = new_object(kTypes[kKinds[k]]);")
        out.append("        lists::edit_items(*list, [&](lists::Items& held) { held = std::move(items); });")
        out.append("        return new_handle(list);")
        out.append("    });")
        out.append("}")
        out.append("[[gnu::noinline]] ManagedHandle answer(int k) {")
        out.append("    Call c(kEntryNames[k]);")
        out.append("    if (c.begin()) return nullptr;")
        out.append("    for (int i : kCatalogues)")
        out.append("        if (i == k && !has_result_script(c.entry())) return catalogue(k);")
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


def tag_header(g):
    """tags/mapi_tags.h: the published MAPI tags of MapiPropertyTag's table as constants of
    tarvex_ref::mapi::tags (the attribute names), the only tags hand-written model code names."""
    out = ["// Generated from the binding description (api/mapi/property_tags.data); do not edit.",
           "// The published MAPI property tags of MapiPropertyTag's table.",
           "#ifndef TARVEX_REFCLR_MAPI_TAGS_H", "#define TARVEX_REFCLR_MAPI_TAGS_H", "", "#include <cstdint>", "",
           "namespace tarvex_ref {", "namespace mapi {", "namespace tags {", ""]
    for ns in g.namespaces:
        c = ns.find("MapiPropertyTag") if ns.key == "mapi" else None
        if not isinstance(c, ClassDesc):
            continue
        for m in tabled(c):
            if getattr(m, "published", False):
                name = m.pyname if not m.pyname[0].isdigit() else "PR_" + m.pyname
                out.append("constexpr int64_t %s = 0x%08XLL;" % (name, m.value))
    out += ["", "}  // namespace tags", "}  // namespace mapi", "}  // namespace tarvex_ref", "", "#endif", ""]
    return "\n".join(out)


def emit_files(g):
    """(file name, text) of every class with tabled statics, and the header of the published
    MAPI tags."""
    files = [("tags/mapi_tags.h", tag_header(g))]
    for ns in g.namespaces:
        for c in ns.classes:
            if tabled(c):
                stem = "%s_%s_statics" % (ns.key.replace(".", "_"), c.snake)
                files.append(("ext/%s.cpp" % stem, emit_ext(g, c)))
                files.append(("refclr/%s.cpp" % stem, emit_refclr(g, c)))
    return files


def populate(g, c, tabled):
    """Lines of the class's installer that put one descriptor per record into the
    type's dictionary, in record order; the first failure names its record and
    stops (those before stay installed). The fault injection step of a record is
    "<type name>:<attribute>"."""
    _, sym, count = tabled
    T = g.type_sym(c)
    return ["    for (PyGetSetDef* d = %s; d != %s + %d; ++d) {" % (sym, sym, count),
            "        PyObject* descr = new_field_descr(&%s, d);" % T,
            "        if (!descr || startup_fault(%s.tp_name, d->name) || set_static_member(dict, d->name, descr) < 0) {" % T,
            "            raise_type_member_init_error(kCodeStaticMember, %s.tp_name, d->name);" % T,
            "            Py_XDECREF(descr);",
            "            return -1;",
            "        }",
            "        Py_DECREF(descr);",
            "    }"]
