"""The generic module `tarvex.email._glimmex._generic`: its types, list-protocol records and builder.

Written from api/generic.types: the
172 generic wrapper types in module order (iterators, iterables, List results,
arrays, ILists, counted collections, the read-only string collection), the
list-protocol records of every element hash that has list tables (shared with
the collection classes of the namespaces), and the module builder.

The C++ is plain instantiations of the runtime templates (runtime/lists.h,
runtime/class_templates.h); the type objects' shapes are fixed per kind here."""
import apidesc
import generic_desc
from errors import DescriptionError
from naming import cstr

SHORT = {"iterable": "_IterableWrapper_", "iterator": "_IterWrapper_", "list": "_ListWrapper_",
         "array": "_ArrayWrapper_", "ilist": "_IListWrapper_", "icol": "_IColWrapper_",
         "readonly": "_ReadOnlyColWrapper_"}
FAMILY_KIND = {"SiApiCntList": "CntList", "SiApiCntCollection": "CntCollection", "SiApiEnumerable": "Enumerable",
               "SiApiEnumerator": "Enumerator", "SiApiList": "List", "SiApiArray": "Array",
               "SiApiReadOnlyCollection": "ReadOnlyCollection"}
# element form: (ElementKind, converter of the value forms)
VALUE_FORMS = {"string": ("String", "convert_string"), "object": ("Object", "convert_variant"),
               "int32": ("Int32", "convert_int32"), "int64": ("Int64", "convert_int64"),
               "datetime": ("DateTime", "convert_datetime"), "bytes": ("Bytes", "convert_bytes")}
INTEROP = ("_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper", "_IListWrapper",
           "_ArrayWrapper")
MODULE = "tarvex.email._glimmex._generic."

# Slots of the cast entries in each family's table: (TypeOf, CastTo, ReInterpretObj, CastAs, IsAssignable).
CAST_SLOTS = {"SiApiEnumerator": (1, 2, -1, 3, 4), "SiApiEnumerable": (1, 2, -1, 3, 4),
              "SiApiList": (21, 22, 23, 24, 25), "SiApiArray": (11, 12, 13, 14, 15),
              "SiApiCntList": (15, 16, -1, 17, 18), "SiApiCntCollection": (8, 9, -1, 10, 11),
              "SiApiReadOnlyCollection": (6, 7, 8, 9, 10)}
CLASS_FORM = ("SiApiList", "SiApiArray", "SiApiReadOnlyCollection")


def short_name(t):
    return SHORT[t.kind] + t.hash


def type_sym(name):
    return "rt%s_Type" % name


def table_index(name):
    family, h = name.rsplit("_", 1)
    return "generic_table_index(GenericKind::%s, %s)" % (FAMILY_KIND[family], cstr(h))


class GenericEmitter(object):
    def __init__(self, gen, data):
        self.gen = gen
        self.data = data
        self.root = gen.namespaces[0]
        self._bound = None
        self._converters = None

    # ---- elements -------------------------------------------------------------------
    def element(self, h):
        """(ElementKind, converter, element type pointer, enum info pointer) of a hash."""
        e = self.data.elements[h]
        if e.form in VALUE_FORMS:
            kind, conv = VALUE_FORMS[e.form]
            return kind, conv, "nullptr", "nullptr"
        desc = self.gen.resolve(self.root, e.name)
        if desc is None:
            raise DescriptionError("%s: element %s is not described" % (e.line, e.name))
        if e.form == "enum":
            info = self.gen.info_sym(desc)
            return "Enum", "convert_enum<&%s>" % info, "nullptr", "&" + info
        info = self.gen.info_sym(desc)
        if e.form == "interface":
            return "Interface", "convert_interface<&%s>" % info, "&" + self.gen.type_sym(desc), "nullptr"
        return "Handle", "convert_class<&%s>" % info, "&" + self.gen.type_sym(desc), "nullptr"

    def bound_tables(self):
        """{(row macro letter, hash): variant} of the binding list in common/generic_tables.h
        (TARVEX_L: SiApiCntList, TARVEX_C: SiApiCntCollection, ...), read once."""
        if self._bound is None:
            import re
            with open(self.gen.generic_tables_header) as f:
                text = f.read()
            self._bound = {(m.group(1), m.group(2)): int(m.group(3))
                           for m in re.finditer(r'TARVEX_([A-Z])\("([0-9A-F]{8})", (\d+)\)', text)}
        return self._bound

    def list_hashes(self):
        """Hashes with a list-protocol record over SiApiCntList_<H> and SiApiCntCollection_<H>: every
        hash whose list table has its list entries and whose element is described."""
        bound = self.bound_tables()
        return sorted(h for (k, h), n in bound.items()
                      if k == "L" and 15 <= n <= 19 and ("C", h) in bound and h in self.data.elements)

    # ---- one type ---------------------------------------------------------------------
    def status_fn(self, t):
        own = t.status[0]
        queries = []
        for q in t.status[1:]:
            if q == "base":
                queries.append("copy_array_wrapper_status")
            elif q == "SiApiDisposable":
                queries.append("copy_si_api_disposable_status")
            else:
                queries.append("generic_failed<%s>" % table_index(q))
        return "generic_status<%s>" % ", ".join([table_index(own)] + queries)

    def info(self, out, t, own_family, own_table):
        name = short_name(t)
        slots = CAST_SLOTS[own_family]
        cast = "kCastClass" if own_family in CLASS_FORM else "kCastInterface"
        out.append("const ClassInfo g%s_info = {&%s, %s, generic_slots<%s>, %s,"
                   % (name, type_sym(name), cstr(name), table_index(own_table), self.status_fn(t)))
        out.append("    {%d, %d, -1, %d, -1, %d, %d, -1, -1, -1}, %s};" % (slots[0], slots[1], slots[2], slots[3],
                                                                            slots[4], cast))

    def methods(self, out, name, rows):
        out.append("static PyMethodDef g%s_methods[] = {" % name)
        info = "g%s_info" % name
        cast = [("_type_of", "type_of<&%s>" % info, "METH_NOARGS | METH_STATIC"),
                ("_cast_to", "cast_to<&%s>" % info, "METH_O | METH_STATIC"),
                ("_cast_from", "shared_cast_from", "METH_O"),
                ("_reinterpret_obj", "reinterpret_obj<&%s>" % info, "METH_O | METH_STATIC"),
                ("_cast_as", "cast_as<&%s>" % info, "METH_O | METH_STATIC"),
                ("_is_assignable", "is_assignable<&%s>" % info, "METH_O | METH_STATIC"),
                ("get_type", "wrapper_get_type", "METH_NOARGS")]
        for pyname, fn, flags in rows(cast):
            out.append("    {%s, GT_FN(%s), %s, nullptr}," % (cstr(pyname), fn, flags))
        out.append("    {nullptr, nullptr, 0, nullptr}};")

    def type_object(self, out, t, methods, getset, new, it, seq, mapping, iternext="nullptr", base="nullptr"):
        name = short_name(t)
        out.append("PyTypeObject %s = make_wrapper_type({%s, %s, %s, %s, nullptr, %s, %s, 0, %s, %s, %s, false});"
                   % (type_sym(name), cstr(MODULE + name), base, methods, getset, new, it, seq, mapping, iternext))

    def enumerable_iter(self, h):
        return ("generic_enumerable_iter<generic_table_index(GenericKind::Enumerable, %s), &%s>"
                % (cstr(h), type_sym("_IterWrapper_" + h)))

    def emit_type(self, out, t):
        name = short_name(t)
        h = t.hash
        info = "g%s_info" % name
        out.append("// %d. %s" % (t.position, name))
        out.append("extern const ClassInfo %s;" % info)
        kind, conv, etype, enum = self.element(h)
        list_rows = lambda ops: [(n, "ListSlots<%s>::%s" % (ops, f or n), fl) for n, f, fl in (
            ("extend", None, "METH_O"), ("append", None, "METH_O"), ("insert", None, "METH_VARARGS"),
            ("remove", None, "METH_O"), ("pop", None, "METH_VARARGS"), ("clear", None, "METH_NOARGS"),
            ("index", None, "METH_VARARGS"), ("count", None, "METH_O"),
            ("sort", None, "METH_VARARGS | METH_KEYWORDS"), ("reverse", None, "METH_NOARGS"),
            ("copy", None, "METH_NOARGS"), ("contains", None, "METH_O"))]
        if t.kind == "iterator":
            self.methods(out, name, lambda cast: cast + [("__enter__", "wrapper_enter", "METH_NOARGS"),
                                                         ("__exit__", "wrapper_exit", "METH_VARARGS")])
            nxt = ("generic_enumerator_next<%s, ElementKind::%s, %s, %s>"
                   % (table_index("SiApiEnumerator_" + h), kind, etype, enum))
            self.type_object(out, t, "g%s_methods" % name, "nullptr", "class_new<&%s>" % info, "generic_self_iter",
                             "nullptr", "nullptr", iternext=nxt)
            self.info(out, t, "SiApiEnumerator", "SiApiEnumerator_" + h)
        elif t.kind == "iterable":
            self.methods(out, name, lambda cast: cast)
            self.type_object(out, t, "g%s_methods" % name, "nullptr", "class_new<&%s>" % info,
                             self.enumerable_iter(h), "nullptr", "nullptr")
            self.info(out, t, "SiApiEnumerable", "SiApiEnumerable_" + h)
        elif t.kind in ("list", "array"):
            family = "SiApiList" if t.kind == "list" else "SiApiArray"
            ops = "g%s_ops" % name
            builder = "generic_list_result_ops" if t.kind == "list" else "generic_array_ops"
            out.append("constexpr ListOps %s = %s(%s, ElementKind::%s, %s, %s, generic_slots<%s>, %s);"
                       % (ops, builder, cstr(family + "_" + h), kind, conv, etype,
                          table_index(family + "_" + h), enum))
            if t.kind == "list":
                rows = lambda cast: cast + list_rows("&" + ops)
                seq, mapping = "list_sequence", "list_mapping"
            else:
                rows = lambda cast: cast + [r for r in list_rows("&" + ops)
                                            if r[0] in ("index", "count", "sort", "reverse", "copy", "contains")]
                seq, mapping = "array_sequence", "array_mapping"
            self.methods(out, name, rows)
            out.append("static PyGetSetDef g%s_getset[] = {TARVEX_LIST_LENGTH(&%s), {nullptr, nullptr, nullptr, "
                       "nullptr, nullptr}};" % (name, ops))
            out.append("static PySequenceMethods g%s_sequence = ListSlots<&%s>::%s();" % (name, ops, seq))
            out.append("static PyMappingMethods g%s_mapping = ListSlots<&%s>::%s();" % (name, ops, mapping))
            self.type_object(out, t, "g%s_methods" % name, "g%s_getset" % name, "class_new<&%s>" % info,
                             self.enumerable_iter(h), "&g%s_sequence" % name, "&g%s_mapping" % name,
                             base="&rt_ArrayWrapper_Type" if t.base else "nullptr")
            self.info(out, t, family, family + "_" + h)
        elif t.kind == "ilist":
            ops = "&list_ops_" + h
            self.methods(out, name, lambda cast: [(n, "ListSlots<%s>::%s" % (ops, n), fl) for n, fl in (
                ("index", "METH_VARARGS"), ("count", "METH_O"), ("insert", "METH_VARARGS"), ("pop", "METH_VARARGS"),
                ("extend", "METH_O"), ("copy", "METH_NOARGS"), ("sort", "METH_VARARGS | METH_KEYWORDS"),
                ("reverse", "METH_NOARGS"), ("append", "METH_O"), ("remove", "METH_O"), ("clear", "METH_NOARGS"),
                ("contains", "METH_O"))] + cast)
            out.append("static PyGetSetDef g%s_getset[] = {TARVEX_LIST_LENGTH(%s), {nullptr, nullptr, nullptr, "
                       "nullptr, nullptr}};" % (name, ops))
            out.append("static PySequenceMethods g%s_sequence = ListSlots<%s>::list_sequence();" % (name, ops))
            out.append("static PyMappingMethods g%s_mapping = ListSlots<%s>::list_mapping();" % (name, ops))
            self.type_object(out, t, "g%s_methods" % name, "g%s_getset" % name, "class_new<&%s>" % info,
                             self.enumerable_iter(h), "&g%s_sequence" % name, "&g%s_mapping" % name)
            self.info(out, t, "SiApiCntList", "SiApiCntList_" + h)
        elif t.kind == "icol":
            ops = "g%s_ops" % name
            out.append("constexpr ListOps %s = generic_collection_ops(%s, ElementKind::%s, %s, %s, generic_slots<%s>);"
                       % (ops, cstr("SiApiCntCollection_" + h), kind, conv, etype,
                          table_index("SiApiCntCollection_" + h)))
            self.methods(out, name, lambda cast: cast + [(n, "ListSlots<&%s>::%s" % (ops, f), fl) for n, f, fl in (
                ("append", "append", "METH_O"), ("remove", "remove", "METH_O"), ("clear", "clear", "METH_NOARGS"),
                ("extend", "extend", "METH_O"), ("contains", "contains", "METH_O"), ("count", "count", "METH_O"),
                ("copy", "col_copy", "METH_NOARGS"))])
            out.append("static PyGetSetDef g%s_getset[] = {TARVEX_LIST_LENGTH(&%s), {nullptr, nullptr, nullptr, "
                       "nullptr, nullptr}};" % (name, ops))
            out.append("static PySequenceMethods g%s_sequence = ListSlots<&%s>::col_sequence(true);" % (name, ops))
            self.type_object(out, t, "g%s_methods" % name, "g%s_getset" % name, "class_new<&%s>" % info,
                             self.enumerable_iter(h), "&g%s_sequence" % name, "nullptr")
            self.info(out, t, "SiApiCntCollection", "SiApiCntCollection_" + h)
        elif t.kind == "readonly":
            ro, rw = "g%s_ops" % name, "&list_ops_" + h
            out.append("constexpr ListOps %s = generic_read_only_ops(%s, ElementKind::%s, %s, %s, generic_slots<%s>);"
                       % (ro, cstr("SiApiReadOnlyCollection_" + h), kind, conv, etype,
                          table_index("SiApiReadOnlyCollection_" + h)))
            self.methods(out, name, lambda cast: cast + [
                (n, "ListSlots<%s>::%s" % (("&" + ro) if n in ("index", "count", "copy", "contains") else rw, n), fl)
                for n, fl in (("index", "METH_VARARGS"), ("count", "METH_O"), ("copy", "METH_NOARGS"),
                              ("contains", "METH_O"), ("extend", "METH_O"), ("insert", "METH_VARARGS"),
                              ("pop", "METH_VARARGS"), ("sort", "METH_VARARGS | METH_KEYWORDS"),
                              ("reverse", "METH_NOARGS"), ("append", "METH_O"), ("remove", "METH_O"),
                              ("clear", "METH_NOARGS"))])
            out.append("static PyGetSetDef g%s_getset[] = {TARVEX_LIST_LENGTH(&%s), {nullptr, nullptr, nullptr, "
                       "nullptr, nullptr}};" % (name, ro))
            out.append("static PySequenceMethods g%s_sequence = read_only_sequence<&%s, %s>();" % (name, ro, rw))
            out.append("static PyMappingMethods g%s_mapping = read_only_mapping<&%s, %s>();" % (name, ro, rw))
            self.type_object(out, t, "g%s_methods" % name, "g%s_getset" % name, "class_new<&%s>" % info,
                             self.enumerable_iter(h), "&g%s_sequence" % name, "&g%s_mapping" % name)
            self.info(out, t, "SiApiReadOnlyCollection", "SiApiReadOnlyCollection_" + h)
        if t.status_copy:
            out.append("bool %s(std::string* text) { return copy_binding_status(%s.status(), text); }"
                       % (self.status_copy_name(t), info))
        out.append("")

    # ---- the files --------------------------------------------------------------------------
    HEAD = ["// Generated from the generic instantiation description; do not edit.",
            '#include "generated.h"', '#include "adapters.h"', '#include "class_templates.h"',
            '#include "lists.h"', '#include "startup.h"', "", "namespace tarvex {", "",
            "#define GT_FN(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))", ""]
    TYPES_PER_FILE = 30

    def emit_files(self):
        """[(file name, text)]: the list records and the builder, then the types in slices
        (several translation units build in parallel)."""
        files = [("ext/generic_module.cpp", self.emit()), ("ext/generic_callbacks.cpp", self.emit_callbacks())]
        types = self.data.types
        for i in range(0, len(types), self.TYPES_PER_FILE):
            out = list(self.HEAD)
            for t in types[i:i + self.TYPES_PER_FILE]:
                self.emit_type(out, t)
            out += ["}  // namespace tarvex", ""]
            files.append(("ext/generic_types_%02d.cpp" % (i // self.TYPES_PER_FILE), "\n".join(out)))
        return files

    def emit(self):
        out = list(self.HEAD) + ["// ---- list records of the elements with list tables ----"]
        for h in self.list_hashes():
            kind, conv, etype, _ = self.element(h)
            out.append("constexpr ListOps list_ops_%s = generic_list_ops(%s, ElementKind::%s, %s, %s, "
                       "TARVEX_GENERIC_LIST_SLOTS(%s), TARVEX_GENERIC_COLLECTION_SLOTS(%s));"
                       % (h, cstr("SiApiCntList_" + h), kind, conv, etype, cstr(h), cstr(h)))
        out.append("")
        out.append("// ---- argument converters of collection parameters ----")
        for name, rule in self.converters():
            out.append("int %s(PyObject* obj, void* out) {" % name)
            out.append("    static constexpr CollectionArgRule rule = %s;" % rule)
            out.append("    return convert_collection_arg(obj, static_cast<GenericArg*>(out), rule);")
            out.append("}")
        out.append("")
        out.append("int build_generic_types(PyObject* generic) {")
        for t in self.data.types:
            ifaces = ", ".join("&" + type_sym(i) for i in t.interfaces)
            out.append("    static PyTypeObject* const i%d[] = {%s};" % (t.position, ifaces))
        out.append("    struct Step {")
        out.append("        PyTypeObject* type;")
        out.append("        const char* name;")
        out.append("        PyTypeObject* const* ifaces;")
        out.append("        size_t count;")
        out.append("    };")
        out.append("    static const Step steps[] = {")
        for t in self.data.types:
            name = short_name(t)
            out.append("        {&%s, %s, i%d, %d}," % (type_sym(name), cstr(name), t.position, len(t.interfaces)))
        out.append("    };")
        out.append("    for (const Step& s : steps) {")
        out.append("        if (ready_type(s.type) < 0) {")
        out.append("            raise_type_init_error(kCodeTypeReady, s.type->tp_name);")
        out.append("            return -1;")
        out.append("        }")
        out.append("    }")
        out.append("    for (const Step& s : steps) {")
        out.append("        if (mark_wrapper_type(s.type, s.ifaces, s.count) < 0) return -1;")
        out.append("        if (add_type(generic, s.type, s.name) < 0) return -1;")
        out.append("    }")
        out.append("    return 0;")
        out.append("}")
        out += ["", "}  // namespace tarvex", ""]
        return "\n".join(out)

    # ---- the per-element callback record ---------------------------------------------------------
    # value elements: (element record type, converter)
    CALLBACK_VALUES = {"Guid": ("GuidValue", "convert_guid"), "Int32": ("int32_t", "convert_int32"),
                       "Stream": ("StreamArg", "convert_stream"), "Object": ("VariantRecord", "convert_variant"),
                       "String": ("UnicodeView", "convert_string")}

    def callback_element(self, c):
        """(element record type, converter, builder or None) of a callback entry's element."""
        if c.element == "Bytes":
            return None, None, None
        if c.element in self.CALLBACK_VALUES:
            return self.CALLBACK_VALUES[c.element] + (None,)
        desc = self.gen.resolve(self.root, c.element)
        if desc is None:
            raise DescriptionError("%s: callback element %s is not described" % (c.line, c.element))
        info = self.gen.info_sym(desc)
        if isinstance(desc, apidesc.EnumDesc):
            return "int32_t", "convert_enum<&%s>" % info, None
        if desc.kind == "interface":
            return "ObjectArg", "convert_interface<&%s>" % info, None
        return "ManagedHandle", "convert_class<&%s>" % info, self.gen.sym(desc, "wrap")

    def callback_function(self, c, slot, name):
        """The definition of one generated callback function."""
        record, conv, build = self.callback_element(c)
        container = "sequence" if c.form in ("seqget", "seqops") else "list"
        if slot == "next":
            return ("int32_t %s(PyObjectRef iterator, PyObjectRef* item, %s* out) {\n"
                    "    return callback_iter_next(iterator, item, out, %s);\n}" % (name, record, conv))
        if slot == "get" and c.element == "Bytes":
            if container == "list":
                return ("int32_t %s(PyObjectRef list, int32_t index, void* view, ByteArrayPayload* record) {\n"
                        "    return callback_list_get_bytes(list, index, view, record);\n}" % name)
            return ("int32_t %s(PyObjectRef sequence, int32_t index, PyObjectRef* item, void* view, "
                    "ByteArrayPayload* record) {\n"
                    "    return callback_seq_get_bytes(sequence, index, item, view, record);\n}" % name)
        if slot == "get":
            if container == "list":
                return ("int32_t %s(PyObjectRef list, int32_t index, %s* out) {\n"
                        "    return callback_list_get(list, index, out, %s);\n}" % (name, record, conv))
            return ("int32_t %s(PyObjectRef sequence, int32_t index, PyObjectRef* item, %s* out) {\n"
                    "    return callback_seq_get(sequence, index, item, out, %s);\n}" % (name, record, conv))
        if build is None:
            raise DescriptionError("%s: callback %d: slot %s needs an element builder or a shared function"
                             % (c.line, c.position, slot))
        indexed = slot in ("set", "insert")
        params = "PyObjectRef %s, %sManagedHandle element" % (container, "int32_t index, " if indexed else "")
        body = "callback_%s_%s(%s, %selement, %s)" % ("seq" if container == "sequence" else "list", slot,
                                                      container, "index, " if indexed else "", build)
        return "int32_t %s(%s) {\n    return %s;\n}" % (name, params, body)

    def emit_callbacks(self):
        out = ["// Generated from the generic instantiation description; do not edit.",
               '#include "generated.h"', '#include "class_templates.h"', '#include "generic_callbacks.h"',
               '#include "stream.h"', "", "namespace tarvex {", "", "namespace {", ""]
        runtime_defined = set(("generic_list_append_object", "generic_list_remove_object",
                               "generic_list_index_object", "generic_seq_index_object"))
        defined = set()
        for c in self.data.callbacks:
            for slot, name in zip(c.slots, c.functions):
                if slot in c.shared or name in runtime_defined or name in defined:
                    continue
                defined.add(name)
                out.append(self.callback_function(c, slot, name))
        out.append("")
        for c in self.data.callbacks:
            out.append("const CallbackSlot entry_%d[%d] = {%s};  // %s %s"
                       % (c.position, len(c.slots),
                          ", ".join("TARVEX_CALLBACK_SLOT(%s)" % f for f in c.functions), c.form, c.element))
        out.append("")
        out.append("const void* const generic_callback_record[kGenericCallbackCount] = {")
        for c in self.data.callbacks:
            out.append("    entry_%d," % c.position)
        out.append("};")
        out.append("static_assert(sizeof(generic_callback_record) / sizeof(void*) == %d, \"55 entries\");"
                   % len(self.data.callbacks))
        out += ["", "}  // namespace", "",
                "const void* get_generic_callback_tables() { return generic_callback_record; }", "",
                "}  // namespace tarvex", ""]
        return "\n".join(out)

    def converters(self):
        if self._converters is None:
            self._converters = self.make_converters()
        return self._converters

    def make_converters(self):
        """[(function name, CollectionArgRule initialiser)] of the generated "O&" converters:
        Array and List parameters of the elements with an array or list type (that type
        passes, subtypes too; their status), Array parameters of a one-entry array table (its
        own status), IEnumerable parameters of the elements with an enumerable type (that
        exact type and the wrappers listing it pass; its status) and of the two-entry
        enumerable tables (their own status), IList parameters of the Object IList type (as
        the enumerable ones) and of the list tables that bind "btp_IsAssignable" after their
        list entries or alone (the list table's status, chained to the collection table's)."""
        def rule(what, own, exact, additional, status, table, slot, record, any_iterable):
            return "{%s, %s, %s, %s, %s, generic_slots<%s>, %d, %s, %s}" % (
                cstr(what), own, exact, additional, status, table, slot, record, any_iterable)

        result = []
        for t in self.data.types:
            if t.kind in ("array", "list") and t.converter:
                family, what = ("SiApiArray", "Array") if t.kind == "array" else ("SiApiList", "List")
                result.append(("convert_%s_wrapper_%s" % (t.kind, t.hash.lower()),
                               rule(what, "&" + type_sym(short_name(t)), "false", "false", self.status_fn(t),
                                    table_index(family + "_" + t.hash), CAST_SLOTS[family][4], "false", "false")))
        for tb in self.data.tables.values():
            if tb.family == "SiApiArray" and tb.variant == 1:
                table = table_index(tb.name)
                result.append(("convert_array_%s" % tb.hash.lower(),
                               rule("Array", "nullptr", "false", "false", "generic_status<%s>" % table, table, 0,
                                    "false", "false")))
            elif tb.family == "SiApiEnumerable" and tb.variant == 2:
                table = table_index(tb.name)
                result.append(("convert_enumerable_%s" % tb.hash.lower(),
                               rule("IEnumerable", "nullptr", "false", "false", "generic_status<%s>" % table, table, 1,
                                    "true", "true")))
        for t in self.data.types:
            if t.kind in ("iterable", "ilist") and t.converter:
                family, what, word = (("SiApiEnumerable", "IEnumerable", "enumerable") if t.kind == "iterable"
                                      else ("SiApiCntList", "IList", "ilist"))
                result.append(("convert_%s_%s" % (word, t.hash.lower()),
                               rule(what, "&" + type_sym(short_name(t)), "true", "true", self.status_fn(t),
                                    table_index(family + "_" + t.hash), CAST_SLOTS[family][4], "true",
                                    "true" if t.kind == "iterable" else "false")))
        for h, variant in self.ilist_argument_tables():
            own = table_index("SiApiCntList_" + h)
            status = ("generic_status<%s, generic_failed<%s>>" % (own, table_index("SiApiCntCollection_" + h))
                      if variant == 16 else "generic_status<%s>" % own)
            result.append(("convert_ilist_%s" % h.lower(),
                           rule("IList", "nullptr", "false", "false", status, own, variant - 1, "true", "false")))
        return result

    def ilist_argument_tables(self):
        """(hash, variant) of the list tables that bind "btp_IsAssignable" for IList
        parameters: after their fifteen list entries (16) or alone (1)."""
        return sorted((h, n) for (k, h), n in self.bound_tables().items() if k == "L" and n in (16, 1))

    def converter_names(self):
        return [name for name, _ in self.converters()]

    def status_copy_name(self, t):
        """copy_list_wrapper_f1a3eff1_status and its like: true (with the text) when the type's status failed."""
        return "copy_%s_wrapper_%s_status" % (t.kind, t.hash.lower())

    def declarations(self):
        out = ["// the generic module (generic_module.cpp)"]
        for t in self.data.types:
            if t.status_copy:
                out.append("bool %s(std::string* text);" % self.status_copy_name(t))
        for name in self.converter_names():
            out.append("int %s(PyObject* obj, void* out);" % name)
        for h in self.list_hashes():
            out.append("extern const ListOps list_ops_%s;" % h)
        for t in self.data.types:
            out.append("extern PyTypeObject %s;" % type_sym(short_name(t)))
        return out

    def type_names(self):
        return [short_name(t) for t in self.data.types]


def load(path):
    data = generic_desc.load(path)
    generic_desc.check(data)
    return data


def emit_files(g):
    """(relative path, text) of the generic module's files."""
    return g.generic.emit_files()
