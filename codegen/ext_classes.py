"""The extension's classes: tables, statuses, members, overload attempts and refusal lists."""
import re

import apidesc
import kind_table
import kinds
import naming
import static_emit
from apidesc import ClassDesc
from errors import DescriptionError
from naming import cstr, ident

CLASSES_PER_FILE = 12


def emit_files(g):
    """(relative path, text) of each namespace's class files, CLASSES_PER_FILE classes a file."""
    files = []
    for ns in g.namespaces:
        for start in range(0, len(ns.classes), CLASSES_PER_FILE):
            out = ["// Generated from the binding description; do not edit.", '#include "generated.h"', "",
                   "namespace tarvex {", ""]
            for c in ns.classes[start:start + CLASSES_PER_FILE]:
                emit_class(g, out, c)
            out += ["}  // namespace tarvex", ""]
            files.append(("ext/%s_classes_%02d.cpp" % (ident(ns.key), start // CLASSES_PER_FILE), "\n".join(out)))
    return files


# ---- one call of an entry -------------------------------------------------------
def call_code(g, c, slot, self_handle, params, result_kind, options=None, table=None):
    """Lines that call entry `slot` of class c (or of class `table`, whose table
    holds the entry) with converted params and return the result."""
    ns = c.ns
    api = g.sym(table or c, "api")
    if kinds.shaped(params, result_kind):
        return shaped_call_code(g, c, api, slot, self_handle, params, result_kind)
    ret, out_type, finish, _ = kinds.result(g, ns, result_kind, options)
    ctypes = (["ManagedHandle"] if self_handle else []) + [kinds.arg(g, ns, p.kind, i)[4] for i, p in enumerate(params)]
    passed = (["handle_of(self)"] if self_handle else []) + [kinds.arg(g, ns, p.kind, i)[3] for i, p in enumerate(params)]
    if out_type:
        ctypes.append(out_type + "*")
        passed.append("&r")
    sig = "%s (*)(%s)" % (ret, ", ".join(ctypes) or "void")
    lines = ["auto fn = reinterpret_cast<%s>(%s()[%d]);" % (sig, api, slot)]
    if out_type:
        lines.append(kinds.out_init(out_type))
        lines.append("fn(%s);" % ", ".join(passed))
        lines.append("return %s;" % finish)
    elif ret == "void":
        lines.append("fn(%s);" % ", ".join(passed))
        lines.append("return finish_none();")
    else:
        lines.append("auto r = fn(%s);" % ", ".join(passed))
        lines.append("return %s;" % finish)
    return lines


def emit_parse(g, out, ns, params):
    """Declarations, the keyword list and the one parse of an overload."""
    convs = []
    for i, p in enumerate(params):
        decl, conv, target, _, _, _ = kinds.arg(g, ns, p.kind, i)
        out.append("    " + decl)
        convs.append((conv, target))
    kw = ", ".join(cstr(p.keyword) for p in params)
    out.append("    static const char* kw[] = {%snullptr};" % (kw + ", " if kw else ""))
    conv_args = "".join(", %s, %s" % (cv, t) for cv, t in convs)
    out.append("    if (!PyArg_ParseTupleAndKeywords(args, kwargs, %s, const_cast<char**>(kw)%s)) return nullptr;"
               % (cstr("O&" * len(params)), conv_args))
    out.append("    *parsed = true;")


def wrapper_converter(g, ns, p, i):
    """Whether a parameter's converter is that of a class or an interface."""
    return kinds.arg(g, ns, p.kind, i)[1].startswith(("convert_class<", "convert_interface<"))


def overload_entry(g, ns, fname, params):
    """The dispatcher's record of an overload: function, parameter count,
    required count and the mask of its pure converters."""
    pure = 0
    for i, p in enumerate(params):
        row = kind_table.row(p.kind)
        # a value kind's converter as its row says; a class's or interface's is pure
        if (row["pure"] if row else wrapper_converter(g, ns, p, i)):
            pure |= 1 << i
    if len(params) > 64:
        raise DescriptionError("%s: more than 64 parameters" % fname)
    # every parameter is required ("O&" units without "|")
    names = "%s_names" % fname if params else "nullptr"
    refused = "%s_refused" % fname if refusal_sets(g, ns, params) else "nullptr"
    return "{%s, %d, %d, 0x%xull, %s, %s}" % (fname, len(params), len(params), pure, names, refused)


def refusal_sets(g, ns, params):
    """Per parameter, the refused-types constant of its converter ("0" when none);
    an empty list when no parameter has one."""
    sets = []
    for i, p in enumerate(params):
        row = kind_table.row(p.kind)
        if row:
            sets.append(row["refused"])
        elif wrapper_converter(g, ns, p, i):
            sets.append("kRefusedByWrapper")
        else:
            sets.append("0")
    return sets if any(r != "0" for r in sets) else []


def overload_refusals(g, out, ns, fnames, param_lists):
    """The refused-types lists the dispatcher's records point at (see overload_entry)."""
    for fname, params in zip(fnames, param_lists):
        sets = refusal_sets(g, ns, params)
        if sets:
            out.append("    static const unsigned char %s_refused[] = {%s};" % (fname, ", ".join(sets)))


def overload_names(out, fnames, param_lists):
    """The keyword lists the dispatcher's records point at (see overload_entry)."""
    for fname, params in zip(fnames, param_lists):
        if params:
            out.append("    static const char* const %s_names[] = {%s, nullptr};"
                       % (fname, ", ".join(cstr(p.keyword) for p in params)))


def attempt_fn(g, out, c, fname, overload, self_handle, result_kind, options=None):
    """The attempt function of a method overload, and its name: `export=` gives it an
    external name for other classes' overload chains; `attempt=` reuses such a function
    (declared here, defined with its own class) instead of writing one."""
    if overload.attempt is not None:
        out.append("PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed);"
                   % overload.attempt)
        return overload.attempt
    if overload.export is not None:
        fname = overload.export
    overload_fn(g, out, c, fname, overload, self_handle, result_kind, options, overload.export is None)
    return fname


def overload_fn(g, out, c, fname, overload, self_handle, result_kind, options=None, local=True):
    out.append("%sPyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed) {"
               % ("static " if local else "", fname))
    if not self_handle:
        out.append("    (void)self;")
    emit_parse(g, out, c.ns, overload.params)
    for line in call_code(g, c, overload.slot, self_handle, overload.params, result_kind, options,
                          overload.via_class):
        out.append("    " + line)
    out.append("}")


def shaped_call_code(g, c, api, slot, self_handle, params, result_kind):
    ns = c.ns
    ret, trailing, decls, passed_out, finish = kinds.shape_signature(g, ns, params, result_kind)
    ctypes = (["ManagedHandle"] if self_handle else []) + [kinds.arg(g, ns, p.kind, i)[4] for i, p in enumerate(params)]
    passed = (["handle_of(self)"] if self_handle else []) + [kinds.arg(g, ns, p.kind, i)[3] for i, p in enumerate(params)]
    sig = "%s (*)(%s)" % (ret, ", ".join(ctypes + trailing))
    lines = ["auto fn = reinterpret_cast<%s>(%s()[%d]);" % (sig, api, slot)] + decls
    call = "fn(%s);" % ", ".join(passed + passed_out)
    lines.append(call if ret == "void" else "auto r = " + call)
    lines.append("return %s;" % finish)
    return lines


# ---- a class ------------------------------------------------------------------------------
def emit_class(g, out, c):
    ns = c.ns
    x = g.sym(c, "")[:-1]
    T = g.type_sym(c)
    info = g.info_sym(c)
    n = len(c.entries)
    out.append("// ---- %s -------------------------------------------------------------" % c.full_python_name)
    out.append("static const char* const %s_entries[%d] = {" % (x, n))
    for e in c.entries:
        out.append("    %s," % cstr(e))
    out.append("};")
    out.append("struct %s_table_t { void* slots[%d]; TableState state; };" % (x, n))
    out.append("static %s_table_t& %s_table() {" % (x, x))
    out.append("    static %s_table_t* t = [] {" % x)
    out.append("        auto* t = new %s_table_t{};" % x)
    out.append("        bind_table(%s, %s_entries, %d, t->slots, &t->state);" % (cstr(c.interop_type), x, n))
    out.append("        return t;")
    out.append("    }();")
    out.append("    return *t;")
    out.append("}")
    out.append("void* const* %s() { return %s_table().slots; }" % (g.sym(c, "api"), x))
    out.append("bool %s(std::string* text) { return copy_table_status(%s_table().state, text); }"
               % (g.sym(c, "table_failed"), x))
    queries = []
    for q in c.status:
        if q == "base" and apidesc.generic_base(c.base):
            queries.append(naming.generic_base_status(c.base))
        elif apidesc.generic_base(q):
            queries.append(naming.generic_base_status(q))
        elif q == "base":
            queries.append(g.sym(g.resolve(ns, c.base), "copy_status"))
        elif g.resolve(ns, q) is not None:
            queries.append(g.sym(g.resolve(ns, q), "copy_status"))
        elif re.match(r"^SiApi[A-Za-z]+$", q):
            # a runtime adapter table: its own status copy (runtime/adapters.h)
            queries.append("copy_si_api_%s_status" % re.sub(r"(?<!^)([A-Z])", r"_\1", q[5:]).lower())
        elif re.match(r"^SiApi(CntList|CntCollection|Enumerable)_[0-9A-F]{8}$", q):
            # a generic element table (common/generic_tables.h), bound on first use
            queries.append("[](std::string* text) { return generic_table_failed(%s, text); }" % cstr(q))
        else:
            queries.append("runtime_table_ready")  # other generic tables arrive with their wrappers
    out.append("const BindingStatus& %s() {" % g.sym(c, "status"))
    if queries:
        out.append("    static const StatusQuery queries[] = {%s};" % ", ".join(queries))
        out.append("    static const BindingStatus s = compute_binding_status(%s_table().state, queries, %d);"
                   % (x, len(queries)))
    else:
        out.append("    static const BindingStatus s = compute_binding_status(%s_table().state, nullptr, 0);" % x)
    out.append("    return s;")
    out.append("}")
    out.append("bool %s(std::string* text) { return copy_binding_status(%s(), text); }"
               % (g.sym(c, "copy_status"), g.sym(c, "status")))
    names = ["TypeOf", "CastTo", "CastFrom", "ReInterpretObj", "AsUniEnum", "CastAs", "IsAssignable",
             "GetType", "SqGetItem", "SqGetItemNoCheck", "SqSetItem"]
    btp = ["-1"] * len(names)
    for b, slot in c.btp_slots.items():
        btp[names.index(b)] = str(slot)
    cast_kind = {"interface": "kCastInterface", "static": "kCastStatic"}.get(c.kind, "kCastClass")
    out.append("const ClassInfo %s = {&%s, %s, %s, %s, {%s}, %s};"
               % (info, T, cstr(c.short), g.sym(c, "api"), g.sym(c, "status"), ", ".join(btp), cast_kind))
    out.append("PyObject* %s(ManagedHandle h) { return wrap_handle(h, &%s); }" % (g.sym(c, "wrap"), T))
    if c.kind == "interface":
        out.append("int %s(PyObject* o, void* out) { return convert_interface<&%s>(o, out); }"
                   % (g.sym(c, "convert"), info))
    else:
        out.append("int %s(PyObject* o, void* out) { return convert_class<&%s>(o, out); }"
                   % (g.sym(c, "convert"), info))
    if c.protocol == "headers":
        emit_headers_ops(g, out, c)

    methods = []  # (python name, function, flags)
    disposable = "_IDisposableWrapper" in c.interfaces
    # constructors
    ctors = c.of("ctor")
    init = "nullptr"
    if ctors:
        fnames = []
        for i, m in enumerate(ctors):
            fname = "%s_ctor_%d" % (x, i)
            emit_ctor_overload(g, out, c, fname, m.overloads[0])
            fnames.append(fname)
        out.append("static int %s_init(PyObject* self, PyObject* args, PyObject* kwargs) {" % x)
        overload_names(out, fnames, [m.overloads[0].params for m in ctors])
        overload_refusals(g, out, c.ns, fnames, [m.overloads[0].params for m in ctors])
        out.append("    static const Overload o[] = {%s};"
                   % ", ".join(overload_entry(g, c.ns, f, m.overloads[0].params) for f, m in zip(fnames, ctors)))
        out.append("    return dispatch_constructors(self, args, kwargs, o, %d);" % len(fnames))
        out.append("}")
        init = "%s_init" % x
    # methods
    mixed = []
    for m in c.members:
        if m.what == "method":
            fn = emit_method(g, out, c, m)
            flags = "METH_NOARGS" if m.noargs else "METH_VARARGS | METH_KEYWORDS"
            if m.static:
                flags += " | METH_STATIC"
            methods.append((m.pyname, fn, flags))
        elif m.what == "mixed":
            mixed.append(emit_mixed(g, out, c, m))
    # static setters: they stand after get_type, before _type_of and the cast family
    setters = []
    for m in c.of("static"):
        if m.settable:
            fn = emit_static_setter(g, out, c, m)
            setters.append((m.setter_name or "set_" + m.pyname, fn, "METH_O | METH_STATIC"))
    # properties
    getset = []
    for m in c.of("property"):
        getter = emit_getter(g, out, c, m)
        setter = emit_setter(g, out, c, m) if m.settable else "nullptr"
        getset.append((m.pyname, getter, setter))
    # statics
    statics = []
    for m in c.of("static"):
        if not getattr(m, "table", None):
            statics.append((m.pyname, emit_static_getter(g, out, c, m)))
    tabled = static_emit.declare(g, c)  # (lines, record array, count) or None
    if tabled:
        out.extend(tabled[0])
    # method table: the collection protocol's methods first; a list collection's in the order
    # the namespace collection classes share (a description's `order` line says where a class differs)
    table = []
    if c.protocol:
        ops = protocol_ops(g, c)
        if c.protocol.startswith("list:"):
            names = [("extend", "METH_O"), ("insert", "METH_VARARGS"), ("pop", "METH_VARARGS"),
                     ("index", "METH_VARARGS"), ("count", "METH_O"), ("sort", "METH_VARARGS | METH_KEYWORDS"),
                     ("reverse", "METH_NOARGS"), ("copy", "METH_NOARGS"), ("append", "METH_O"),
                     ("remove", "METH_O"), ("clear", "METH_NOARGS"), ("contains", "METH_O")]
        else:
            names = [("append", "METH_O"), ("remove", "METH_O"), ("clear", "METH_NOARGS"),
                     ("extend", "METH_O"), ("contains", "METH_O"), ("count", "METH_O"),
                     ("copy", "METH_NOARGS")]
        for name, flags in names:
            fn = "col_copy" if (name == "copy" and not c.protocol.startswith("list:")) else name
            table.append((name, "ListSlots<%s>::%s" % (ops, fn), flags))
        getset.insert(0, ("length", "ListSlots<%s>::length" % ops, "nullptr"))
    if disposable:
        table.append(("__enter__", "wrapper_enter", "METH_NOARGS"))
        table.append(("__exit__", "wrapper_exit", "METH_VARARGS"))
    table.extend(methods)
    table.append(("get_type", "wrapper_get_type", "METH_NOARGS"))
    table.extend(setters)
    table.append(("_type_of", "type_of<&%s>" % info, "METH_NOARGS | METH_STATIC"))
    table.append(("_cast_to", "cast_to<&%s>" % info, "METH_O | METH_STATIC"))
    table.append(("_cast_from", ("cast_from<&%s>" % info) if "CastFrom" in c.btp else "shared_cast_from",
                  "METH_O"))
    table.append(("_reinterpret_obj", "reinterpret_obj<&%s>" % info, "METH_O | METH_STATIC"))
    table.append(("_cast_as", "cast_as<&%s>" % info, "METH_O | METH_STATIC"))
    table.append(("_is_assignable", "is_assignable<&%s>" % info, "METH_O | METH_STATIC"))
    if c.order:
        by_name = dict((t[0], t) for t in table)
        ordered = [by_name[nm] for nm in c.order if nm in by_name]
        ordered += [t for t in table if t[0] not in c.order]
        table = ordered
    out.append("static PyMethodDef %s_methods[] = {" % x)
    for name, fn, flags in table:
        out.append("    {%s, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s)), %s, nullptr},"
                   % (cstr(name), fn, flags))
    out.append("    {nullptr, nullptr, 0, nullptr},")
    out.append("};")
    out.append("static PyGetSetDef %s_getset[] = {" % x)
    for name, getter, s in getset:
        out.append("    {const_cast<char*>(%s), %s, %s, nullptr, nullptr}," % (cstr(name), getter, s))
    out.append("    {nullptr, nullptr, nullptr, nullptr, nullptr},")
    out.append("};")
    if statics:
        out.append("static PyGetSetDef %s_statics[] = {" % x)
        for name, getter in statics:
            out.append("    {const_cast<char*>(%s), %s, nullptr, nullptr, nullptr}," % (cstr(name), getter))
        out.append("    {nullptr, nullptr, nullptr, nullptr, nullptr},")
        out.append("};")
    base = g.base_type(ns, c)
    it = "nullptr"
    if c.iter == "enumerable":
        it = "iterable_iter"  # the non-generic enumerable table of _IterableWrapper
    elif c.iter:
        h = c.iter.split("_", 1)[1]
        it = ("generic_enumerable_iter<generic_table_index(GenericKind::Enumerable, %s), &rt_IterWrapper_%s_Type>"
              % (cstr(h), h))
    seq = "nullptr"
    mapping = "nullptr"
    if c.protocol:
        ops = protocol_ops(g, c)
        if c.protocol.startswith("list:"):
            out.append("static PySequenceMethods %s_sequence = ListSlots<%s>::list_sequence();" % (x, ops))
            out.append("static PyMappingMethods %s_mapping = ListSlots<%s>::list_mapping();" % (x, ops))
        else:
            out.append("static PySequenceMethods %s_sequence = [] {" % x)
            out.append("    PySequenceMethods m = ListSlots<%s>::col_sequence(true);" % ops)
            out.append("    m.sq_item = ListSlots<%s>::sq_item;" % ops)
            out.append("    return m;")
            out.append("}();")
            out.append("static PyMappingMethods %s_mapping = [] {" % x)
            out.append("    PyMappingMethods m = {};")
            out.append("    m.mp_length = ListSlots<%s>::len;" % ops)
            out.append("    m.mp_subscript = ListSlots<%s>::subscript;" % ops)
            out.append("    return m;")
            out.append("}();")
        seq = "&%s_sequence" % x
        mapping = "&%s_mapping" % x
    if c.item:
        item_desc = g.resolve(ns, c.item)
        out.append("static PySequenceMethods %s_sequence = [] {" % x)
        out.append("    PySequenceMethods m = {};")
        out.append("    m.sq_item = sq_get_item<&%s, &%s%s>;" % (info, g.type_sym(item_desc),
                                                                 item_index_arg(c)))
        if "SqSetItem" in c.btp:
            out.append("    m.sq_ass_item = %s;" % item_setter(g, c, item_desc))
        out.append("    return m;")
        out.append("}();")
        seq = "&%s_sequence" % x
    out.append("PyTypeObject %s = make_wrapper_type({%s, %s, %s_methods, %s_getset, %s, class_new<&%s>, %s, 0, %s, %s});"
               % (T, cstr(c.full_python_name), base, x, x, init, info, it, seq, mapping))
    # populate function: static attributes and mixed methods
    if statics or mixed or tabled:
        out.append("int %s() {" % g.sym(c, "populate_statics"))
        out.append("    PyObject* dict = %s.tp_dict;" % T)
        for name, _ in statics:
            pass
        out.append("    for (PyGetSetDef* d = %s; d && d->name; ++d) {" % ("%s_statics" % x if statics else "nullptr"))
        out.append("        PyObject* descr = new_field_descr(&%s, d);" % T)
        out.append("        if (!descr) return -1;")
        out.append("        if (startup_fault(\"statics\", %s.tp_name) || set_static_member(dict, d->name, descr) < 0) {" % T)
        out.append("            raise_type_member_init_error(kCodeStaticMember, %s.tp_name, d->name);" % T)
        out.append("            Py_DECREF(descr);")
        out.append("            return -1;")
        out.append("        }")
        out.append("        Py_DECREF(descr);")
        out.append("    }")
        if tabled:
            out.extend(static_emit.populate(g, c, tabled))
        for static_def, instance_def, name in mixed:
            out.append("    {")
            out.append("        PyObject* descr = new_mix_method_descr(&%s, &%s, &%s);" % (T, static_def, instance_def))
            out.append("        if (!descr) return -1;")
            out.append("        if (PyDict_SetItemString(dict, %s, descr) < 0) {" % cstr(name))
            out.append("            raise_type_member_init_error(kCodeStaticMember, %s.tp_name, %s);" % (T, cstr(name)))
            out.append("            Py_DECREF(descr);")
            out.append("            return -1;")
            out.append("        }")
            out.append("        Py_DECREF(descr);")
            out.append("    }")
        out.append("    PyType_Modified(&%s);" % T)
        out.append("    return 0;")
        out.append("}")
    out.append("")


def item_setter(g, c, item_desc):
    """sq_ass_item over "btp_SqSetItem": the value through the item class's converter."""
    if not isinstance(item_desc, ClassDesc) or item_desc.kind == "interface":
        raise DescriptionError("%s: item assignment needs a class as item=" % c.name)
    return "sq_set_item<&%s, &%s%s>" % (g.info_sym(c), g.info_sym(item_desc), item_index_arg(c))


def item_index_arg(c):
    """The item slots' index width as a template argument (int32 is the default)."""
    return ", ItemIndex::Ssize" if c.item_index == "ssize" else ""


def protocol_ops(g, c):
    if c.protocol.startswith("list:"):
        return "&list_ops_%s" % c.protocol[len("list:"):]
    if c.protocol == "headers":
        return "&" + g.sym(c, "ops")
    raise DescriptionError("%s: unknown protocol %r" % (c.name, c.protocol))


def emit_headers_ops(g, out, c):
    """The record of the `headers` protocol: the counted collection of the class's
    SiApiCntCollection_<H> status table, with item access through its own "btp_SqGetItem" and
    "btp_SqGetItemNoCheck" (table 2)."""
    tables = [s for s in c.status if s.startswith("SiApiCntCollection_")]
    if len(tables) != 1 or not {"SqGetItem", "SqGetItemNoCheck"} <= set(c.btp_slots):
        raise DescriptionError("%s: protocol=headers needs one SiApiCntCollection_<H> in status= and "
                               "btp=SqGetItem,SqGetItemNoCheck" % c.name)
    h = tables[0].rsplit("_", 1)[1]
    kind, conv, etype, _ = g.generic.element(h)
    out.append("constexpr ListOps %s = own_item_collection_ops(generic_collection_ops(%s, ElementKind::%s, %s, %s, "
               "TARVEX_GENERIC_COLLECTION_SLOTS(%s)), %s, %d, %d);"
               % (g.sym(c, "ops"), cstr(c.short), kind, conv, etype, cstr(h), g.sym(c, "api"),
                  c.btp_slots["SqGetItem"], c.btp_slots["SqGetItemNoCheck"]))


def emit_ctor_overload(g, out, c, fname, overload):
    ns = c.ns
    params = overload.params
    out.append("static PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed) {" % fname)
    emit_parse(g, out, ns, params)
    ctypes = [kinds.arg(g, ns, p.kind, i)[4] for i, p in enumerate(params)]
    passed = [kinds.arg(g, ns, p.kind, i)[3] for i, p in enumerate(params)]
    out.append("    auto fn = reinterpret_cast<ManagedHandle (*)(%s)>(%s()[%d]);"
               % (", ".join(ctypes) or "void", g.sym(c, "api"), overload.slot))
    out.append("    ManagedHandle h = fn(%s);" % ", ".join(passed))
    out.append("    if (PyErr_Occurred()) { free_instance(h); return nullptr; }")
    out.append("    if (!h) { PyErr_SetString(PyExc_SystemError, \"the managed constructor returned no object\"); return nullptr; }")
    out.append("    replace_handle(self, h);")
    out.append("    Py_RETURN_NONE;")
    out.append("}")


def emit_method(g, out, c, m):
    x = g.sym(c, "")[:-1]
    base = "%s_m_%s" % (x, m.pyname)
    self_handle = not m.static
    if m.noargs:
        o = m.overloads[0]
        out.append("static PyObject* %s(PyObject* self, PyObject*) {" % base)
        if m.static:
            # no instance proves the table bound: test the status before the slot is read
            out.append("    if (raise_if_not_ready(%s())) return nullptr;" % g.sym(c, "status"))
        for line in call_code(g, c, o.slot, self_handle, [], m.result, m.options, o.via_class):
            out.append("    " + line)
        out.append("}")
        return base
    fnames = []
    for i, o in enumerate(m.overloads):
        fname = attempt_fn(g, out, c, "%s_%d" % (base, i), o, self_handle, o.result or m.result, m.options)
        fnames.append(fname)
    out.append("static PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs) {" % base)
    if m.static:
        out.append("    if (raise_if_not_ready(%s())) return nullptr;" % g.sym(c, "status"))
    overload_names(out, fnames, [o.params for o in m.overloads])
    overload_refusals(g, out, c.ns, fnames, [o.params for o in m.overloads])
    out.append("    static const Overload o[] = {%s};"
               % ", ".join(overload_entry(g, c.ns, f, o.params) for f, o in zip(fnames, m.overloads)))
    out.append("    return dispatch_overloads(self, args, kwargs, o, %d);" % len(fnames))
    out.append("}")
    return base


def emit_mixed(g, out, c, m):
    x = g.sym(c, "")[:-1]
    base = "%s_x_%s" % (x, m.pyname)
    fnames = []
    for i, o in enumerate(m.overloads):
        fname = "%s_%d" % (base, i)
        overload_fn(g, out, c, fname, o, False, m.result, m.options)
        fnames.append(fname)
    out.append("static PyObject* %s_static(PyObject* self, PyObject* args, PyObject* kwargs) {" % base)
    out.append("    if (raise_if_not_ready(%s())) return nullptr;" % g.sym(c, "status"))
    overload_names(out, fnames, [o.params for o in m.overloads])
    overload_refusals(g, out, c.ns, fnames, [o.params for o in m.overloads])
    out.append("    static const Overload o[] = {%s};"
               % ", ".join(overload_entry(g, c.ns, f, o.params) for f, o in zip(fnames, m.overloads)))
    out.append("    return dispatch_overloads(self, args, kwargs, o, %d);" % len(fnames))
    out.append("}")
    out.append("static PyObject* %s_instance(PyObject* self, PyObject*) {" % base)
    for line in call_code(g, c, m.instance.slot, True, [], m.instance_result or "None", m.options):
        out.append("    " + line)
    out.append("}")
    out.append("static PyMethodDef %s_static_def = {%s, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s_static)), METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr};"
               % (base, cstr(m.pyname), base))
    out.append("static PyMethodDef %s_instance_def = {%s, %s_instance, METH_NOARGS, nullptr};"
               % (base, cstr(m.pyname), base))
    return ("%s_static_def" % base, "%s_instance_def" % base, m.pyname)


def emit_getter(g, out, c, m):
    x = g.sym(c, "")[:-1]
    fname = "%s_get_%s" % (x, m.pyname)
    out.append("static PyObject* %s(PyObject* self, void*) {" % fname)
    for line in call_code(g, c, m.get_slot, True, [], m.kind, m.options, getattr(m, "via_class", None)):
        out.append("    " + line)
    out.append("}")
    return fname


def emit_setter(g, out, c, m):
    ns = c.ns
    x = g.sym(c, "")[:-1]
    fname = "%s_set_%s" % (x, m.pyname)
    if m.kind in OPTIONAL_SETTERS:
        return emit_optional_setter(g, out, c, m, fname)
    decl, conv, target, passed, ctype, _ = kinds.arg(g, ns, m.kind, 0)
    out.append("static int %s(PyObject* self, PyObject* value, void*) {" % fname)
    out.append("    if (!value) return refuse_delete(%s);" % cstr(m.pyname))
    out.append("    " + decl)
    out.append("    if (!%s(value, %s)) return -1;" % (conv, target))
    out.append("    auto fn = reinterpret_cast<void (*)(ManagedHandle, %s)>(%s()[%d]);"
               % (ctype, g.sym(getattr(m, "via_class", None) or c, "api"), m.set_slot))
    out.append("    fn(handle_of(self), %s);" % passed)
    out.append("    return finish_setter();")
    out.append("}")
    return fname


# Settable optional-value properties: the value's C type and converter. None sends the
# has-value flag 0 and the value 0; any other value must pass the converter and sends the
# flag 1. The entry takes (handle, int32 flag, value).
OPTIONAL_SETTERS = dict((k, v[:2]) for k, v in kinds.OPTIONAL_PARAMS.items())


def emit_optional_setter(g, out, c, m, fname):
    ctype, conv = OPTIONAL_SETTERS[m.kind]
    out.append("static int %s(PyObject* self, PyObject* value, void*) {" % fname)
    out.append("    if (!value) return refuse_delete(%s);" % cstr(m.pyname))
    out.append("    int32_t has = 0;")
    out.append("    %s v = 0;" % ctype)
    out.append("    if (value != Py_None) {")
    out.append("        if (!%s(value, &v)) return -1;" % conv)
    out.append("        has = 1;")
    out.append("    }")
    out.append("    auto fn = reinterpret_cast<void (*)(ManagedHandle, int32_t, %s)>(%s()[%d]);"
               % (ctype, g.sym(c, "api"), m.set_slot))
    out.append("    fn(handle_of(self), has, v);")
    out.append("    return finish_setter();")
    out.append("}")
    return fname


def emit_static_getter(g, out, c, m):
    x = g.sym(c, "")[:-1]
    fname = "%s_sa_%s" % (x, m.pyname)
    out.append("static PyObject* %s(PyObject*, void*) {" % fname)
    out.append("    if (raise_if_not_ready(%s())) return nullptr;" % g.sym(c, "status"))
    for line in call_code(g, c, m.get_slot, False, [], m.kind, m.options):
        out.append("    " + line)
    out.append("}")
    return fname


def emit_static_setter(g, out, c, m):
    """set_<name>(value): a static one-argument method (METH_O) bound to "setsa_"."""
    ns = c.ns
    x = g.sym(c, "")[:-1]
    fname = "%s_ss_%s" % (x, m.pyname)
    decl, conv, target, passed, ctype, _ = kinds.arg(g, ns, m.kind, 0)
    out.append("static PyObject* %s(PyObject*, PyObject* value) {" % fname)
    out.append("    if (raise_if_not_ready(%s())) return nullptr;" % g.sym(c, "status"))
    out.append("    " + decl)
    out.append("    if (!%s(value, %s)) return nullptr;" % (conv, target))
    out.append("    auto fn = reinterpret_cast<void (*)(%s)>(%s()[%d]);" % (ctype, g.sym(c, "api"), m.set_slot))
    out.append("    fn(%s);" % passed)
    out.append("    return finish_none();")
    out.append("}")
    return fname
