"""The module builders: namespace builders and enumerations, the runtime interface types and the shared header."""
import naming
from errors import DescriptionError
from naming import cstr, ident


def emit_files(g):
    """(relative path, text) of the root and namespace builders, the runtime types and the header."""
    files = []
    for ns in g.namespaces:
        if ns.module == "tarvex.email":
            files.append(("ext/%s_module.cpp" % ns.key, emit_root_builder(g, ns)))
            files.append(("ext/namespaces.cpp", emit_namespace_builders(g)))
    files.append(("ext/runtime_types.cpp", emit_runtime_types(g)))
    files.append(("ext/generated.h", emit_header(g)))
    return files


# ---- enumerations -------------------------------------------------------------------------
def emit_enum(g, out, e):
    x = g.sym(e, "")[:-1]
    info = g.info_sym(e)
    out.append("// ---- %s -------------------------------------------------------------" % e.full_python_name)
    out.append("static const char* const %s_entries[7] = {%s};" % (x, ", ".join(cstr(n) for n in e.entries)))
    out.append("struct %s_table_t { void* slots[7]; TableState state; };" % x)
    out.append("static %s_table_t& %s_table() {" % (x, x))
    out.append("    static %s_table_t* t = [] {" % x)
    out.append("        auto* t = new %s_table_t{};" % x)
    out.append("        bind_table(%s, %s_entries, 7, t->slots, &t->state);" % (cstr(e.interop_type), x))
    out.append("        return t;")
    out.append("    }();")
    out.append("    return *t;")
    out.append("}")
    out.append("void* const* %s() { return %s_table().slots; }" % (g.sym(e, "api"), x))
    out.append("const BindingStatus& %s() {" % g.sym(e, "status"))
    out.append("    static const BindingStatus s = compute_binding_status(%s_table().state, nullptr, 0);" % x)
    out.append("    return s;")
    out.append("}")
    out.append("bool %s(std::string* text) { return copy_binding_status(%s(), text); }"
               % (g.sym(e, "copy_status"), g.sym(e, "status")))
    out.append("PyObject* %s_class = nullptr;" % x)
    # the byte flag is written only for byte-based enumerations (aggregate zero otherwise)
    out.append("const EnumInfo %s = {&%s_class, %s, %s, %s, %s%s};"
               % (info, x, cstr(e.name), g.sym(e, "api"), g.sym(e, "status"),
                  "true" if e.wide else "false", ", true" if e.byte else ""))
    out.append("PyObject* %s(%s v) { return finish_enum(v, &%s); }"
               % (g.sym(e, "wrap"), naming.enum_ctype(e), info))
    out.append("int %s(PyObject* o, void* out) { return %s<&%s>(o, out); }"
               % (g.sym(e, "convert"), naming.enum_converter(e), info))
    out.append("static const EnumMember %s_members[] = {" % x)
    for name, value in e.members:
        out.append("    {%s, %dLL}," % (cstr(name), value))
    out.append("};")
    out.append("static PyMethodDef %s_static_methods[] = {" % x)
    for name, fn, flags in (("_type_of", "enum_type_of", "METH_NOARGS | METH_STATIC"),
                            ("_cast_to", "enum_cast_to", "METH_O | METH_STATIC"),
                            ("_reinterpret_obj", "enum_reinterpret_obj", "METH_O | METH_STATIC"),
                            ("_cast_as", "enum_cast_as", "METH_O | METH_STATIC"),
                            ("_is_assignable", "enum_is_assignable", "METH_O | METH_STATIC")):
        out.append("    {%s, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s<&%s>)), %s, nullptr},"
                   % (cstr(name), fn, info, flags))
    out.append("    {nullptr, nullptr, 0, nullptr},")
    out.append("};")
    out.append("static PyMethodDef %s_instance_methods[] = {" % x)
    for name, fn, flags in (("_cast_from", "shared_cast_from", "METH_O"),
                            ("_as_uni_enum", "enum_as_uni_enum<&%s>" % info, "METH_NOARGS"),
                            ("get_type", "enum_get_type<&%s>" % info, "METH_NOARGS")):
        out.append("    {%s, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s)), %s, nullptr},"
                   % (cstr(name), fn, flags))
    out.append("    {nullptr, nullptr, 0, nullptr},")
    out.append("};")
    out.append("PyObject* %s() {" % ("create_%s_enum" % x))
    out.append("    return build_enum_class(&%s, %s, %s, %s_members, %d, %s_static_methods, %s_instance_methods);"
               % (info, cstr(e.ns.module), cstr(e.base), x, len(e.members), x, x))
    out.append("}")
    out.append("")


# ---- declarations shared by every file -----------------------------------------------
def emit_header(g):
    out = ["// Generated from the binding description; do not edit.",
           "#ifndef TARVEX_GENERATED_H", "#define TARVEX_GENERATED_H", "",
           "#include <Python.h>", "#include <string>", "",
           '#include "adapters.h"', '#include "binding.h"', '#include "class_templates.h"',
           '#include "generated_hooks.h"', '#include "generic_tables.h"', '#include "lists.h"',
           '#include "members.h"', '#include "refusals.h"', '#include "startup.h"', '#include "values.h"',
           '#include "wrapper.h"', "",
           "namespace tarvex {", ""]
    for name in g.all_runtime_types():
        out.append("extern PyTypeObject rt%s_Type;" % name)
    for ns in g.namespaces:
        for c in ns.classes:
            out.append("extern PyTypeObject %s;" % g.type_sym(c))
            out.append("extern const ClassInfo %s;" % g.info_sym(c))
            out.append("void* const* %s();" % g.sym(c, "api"))
            out.append("const BindingStatus& %s();" % g.sym(c, "status"))
            out.append("bool %s(std::string* text);" % g.sym(c, "copy_status"))
            out.append("PyObject* %s(ManagedHandle h);" % g.sym(c, "wrap"))
            out.append("int %s(PyObject* o, void* out);" % g.sym(c, "convert"))
            if c.of("static") or c.of("mixed"):
                out.append("int %s();" % g.sym(c, "populate_statics"))
        for e in ns.enums:
            out.append("extern const EnumInfo %s;" % g.info_sym(e))
            out.append("PyObject* create_%s_enum();" % g.sym(e, "")[:-1])
            out.append("PyObject* %s(%s v);" % (g.sym(e, "wrap"), naming.enum_ctype(e)))
            out.append("int %s(PyObject* o, void* out);" % g.sym(e, "convert"))
    out += g.generic.declarations()
    out += ["PyObject* iter_unavailable(PyObject* self);",
            "int populate_root_namespace(PyObject* root);", "",
            "}  // namespace tarvex", "", "#endif", ""]
    return "\n".join(out)


# Types the runtime defines itself (runtime/adapters.cpp), under the same symbols.
RUNTIME_DEFINED = ("_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper",
                   "_IListWrapper", "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
                   "_ArrListWrapper")


def emit_runtime_types(g):
    out = ['#include "generated.h"', "", "namespace tarvex {", ""]
    generic = set(g.generic.type_names())
    names = [n for n in g.all_runtime_types() if n not in RUNTIME_DEFINED and n not in generic]
    for name in names:
        module = "_generic" if "_" in name[1:] else "_interop"
        out.append("PyTypeObject rt%s_Type = make_wrapper_type({%s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false});"
                   % (name, cstr("tarvex.email._glimmex.%s.%s" % (module, name))))
    out.append("")
    out.append("PyObject* iter_unavailable(PyObject*) {")
    out.append("    raise_unknown_wrapper_type();")
    out.append("    return nullptr;")
    out.append("}")
    out.append("")
    out.append("int add_runtime_types(PyObject* interop, PyObject* generic) {")
    for name in names:
        module = "generic" if "_" in name[1:] else "interop"
        out.append("    if (add_type(%s, &rt%s_Type, %s) < 0) return -1;" % (module, name, cstr(name)))
    out.append("    return 0;")
    out.append("}")
    out += ["", "}  // namespace tarvex", ""]
    return "\n".join(out)


# ---- namespace builders ----------------------------------------------------------------------
ROOT_ORDER = ("amp", "antispam", "bounce", "calendar", "clients", "common", "exceptions", "mapi",
              "mime", "personalinfo", "storage", "tools")


def children(g, module):
    """Direct sub-namespaces of `module` (described, or parents of described ones)."""
    found = []
    for ns in g.namespaces:
        if ns.module.startswith(module + "."):
            child = ns.module[len(module) + 1:].split(".")[0]
            if child not in found:
                found.append(child)
    if module == "tarvex.email":
        for child in found:
            if child not in ROOT_ORDER:
                named = module + "." + child
                where = next(ns.folder for ns in g.namespaces
                             if ns.module == named or ns.module.startswith(named + "."))
                raise DescriptionError("%s: the root's child %s has no place in ROOT_ORDER (codegen/builders.py)"
                                       % (where, child))
        found.sort(key=ROOT_ORDER.index)
    return found


def builder_name(module):
    return "init_%s_module" % module[len("tarvex.email."):].replace(".", "_")


def emit_namespace_builders(g):
    out = ['#include "generated.h"', "", "namespace tarvex {", ""]
    modules = []
    for ns in g.namespaces:
        parts = ns.module.split(".")
        for i in range(3, len(parts) + 1):
            m = ".".join(parts[:i])
            if m not in modules:
                modules.append(m)
    for m in modules:
        out.append("PyObject* %s();" % builder_name(m))
        out.append("static int populate_namespace_%s(PyObject* module);" % ident(m))
    out.append("")
    for m in modules:
        ns = next((n for n in g.namespaces if n.module == m), None)
        if ns:
            for e in ns.enums:
                emit_enum(g, out, e)
        key = ident(m)
        out.append("static PyModuleDef %s_def = {PyModuleDef_HEAD_INIT, %s, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};"
                   % (key, cstr(m)))
        out.append("PyObject* %s() {" % builder_name(m))
        out.append("    PyObject* module = startup_fault(\"module\", %s) ? nullptr : PyModule_Create2(&%s_def, 1013);"
                   % (cstr(m), key))
        out.append("    if (!module) { raise_module_init_error(kCodeCreateModule, %s); return nullptr; }" % cstr(m))
        out.append("    if (populate_namespace_%s(module) < 0) { Py_DECREF(module); return nullptr; }" % key)
        out.append("    return module;")
        out.append("}")
        out.append("")
        emit_populate(g, out, m, ns, root=False)
    out += ["}  // namespace tarvex", ""]
    return "\n".join(out)


def emit_populate(g, out, module, ns, root):
    key = ident(module)
    name = "populate_root_namespace" if root else "populate_namespace_%s" % key
    out.append("int %s(PyObject* module) {" % name)
    out.append("    const char* module_name = PyModule_GetName(module);")
    out.append("    (void)module_name;")
    if root:
        out.append("    if (add_type(module, &FieldDescrType, \"_FieldDescrType\") < 0) return -1;")
        out.append("    if (add_type(module, &MixMethodDescrType, \"_MixMethodDescrType\") < 0) return -1;")
    for child in children(g, module):
        out.append("    {")
        out.append("        PyObject* child = %s();" % builder_name(module + "." + child))
        out.append("        if (!child || add_submodule(module, child, %s) < 0) return -1;" % cstr(child))
        out.append("    }")
    if root:
        out.append("    static PyTypeObject* const ready_first[] = {")
        for rt in g.all_runtime_types():
            out.append("        &rt%s_Type," % rt)
        out.append("        nullptr};")
        out.append("    for (PyTypeObject* const* t = ready_first; *t; ++t)")
        out.append("        if (ready_type(*t) < 0) { raise_type_init_error(kCodeTypeReady, (*t)->tp_name); return -1; }")
    if ns is not None:
        emit_namespace_types(g, out, ns)
    if not root:
        package, path = module, True
        if ns is not None:
            package = {"self": module, "parent": module.rsplit(".", 1)[0]}.get(ns.package, ns.package)
            path = ns.path
        out.append("    PyObject* package = startup_fault(\"package\", module_name) ? nullptr : PyUnicode_FromString(%s);" % cstr(package))
        out.append("    if (!package || PyModule_AddObject(module, \"__package__\", package) < 0) { Py_XDECREF(package); raise_module_init_error(kCodePackagePath, module_name); return -1; }")
        if path:
            out.append("    PyObject* path = PyList_New(0);")
            out.append("    if (!path || PyModule_AddObject(module, \"__path__\", path) < 0) { Py_XDECREF(path); raise_module_init_error(kCodePackagePath, module_name); return -1; }")
    out.append("    return 0;")
    out.append("}")
    out.append("")


# ---- the root namespace builder -------------------------------------------------------------
def emit_root_builder(g, ns):
    out = ['#include "generated.h"', "", "namespace tarvex {", ""]
    for m in children(g, "tarvex.email"):
        out.append("PyObject* %s();" % builder_name("tarvex.email." + m))
    for e in ns.enums:
        emit_enum(g, out, e)
    emit_populate(g, out, "tarvex.email", ns, root=True)
    out += ["}  // namespace tarvex", ""]
    return "\n".join(out)


def emit_namespace_types(g, out, ns):
    # The interface types the classes list (runtime types and those of other
    # namespaces) are readied first; the namespace's own interface classes are
    # readied in class order with the rest. Readying a type twice is harmless.
    own = set(c.name for c in ns.classes)
    needed = []
    for c in ns.classes:
        for i in c.interfaces:
            if i in own:
                continue
            t = g.interface_type(ns, i)
            if t not in needed:
                needed.append(t)
    if needed:
        out.append("    static PyTypeObject* const interfaces[] = {%s, nullptr};" % ", ".join(needed))
        out.append("    for (PyTypeObject* const* t = interfaces; *t; ++t)")
        out.append("        if (ready_type(*t) < 0) { raise_type_init_error(kCodeTypeReady, (*t)->tp_name); return -1; }")
    out.append("    static PyTypeObject* const classes[] = {")
    for c in ns.classes:
        out.append("        &%s," % g.type_sym(c))
    out.append("        nullptr};")
    out.append("    for (PyTypeObject* const* t = classes; *t; ++t)")
    out.append("        if (ready_type(*t) < 0) { raise_type_init_error(kCodeTypeReady, (*t)->tp_name); return -1; }")
    for e in ns.enums:
        x = g.sym(e, "")[:-1]
        out.append("    {")
        out.append("        PyObject* cls = startup_fault(\"enum\", %s) ? nullptr : create_%s_enum();" % (cstr(e.full_python_name), x))
        out.append("        if (!cls) { raise_type_init_error(kCodeEnum, %s); return -1; }" % cstr(e.full_python_name))
        out.append("        if (startup_fault(\"add\", %s) || PyModule_AddObject(module, %s, cls) < 0) {" % (cstr(e.full_python_name), cstr(e.name)))
        out.append("            raise_type_member_init_error(kCodeAddMember, module_name, %s);" % cstr(e.full_python_name))
        out.append("            Py_DECREF(cls);")
        out.append("            return -1;")
        out.append("        }")
        out.append("    }")
    for c in ns.classes:
        T = g.type_sym(c)
        out.append("    // %s" % c.name)
        out.append("    if (startup_fault(\"register\", %s.tp_name) || register_type(%s, &%s) < 0) {"
                   % (T, cstr(c.managed_name), T))
        out.append("        raise_type_init_error(kCodeTypeReady, %s.tp_name);" % T)
        out.append("        return -1;")
        out.append("    }")
        if c.interfaces:
            out.append("    {")
            out.append("        static PyTypeObject* const ifaces[] = {%s};"
                       % ", ".join(g.interface_type(ns, i) for i in c.interfaces))
            out.append("        if (mark_wrapper_type(&%s, ifaces, %d) < 0) return -1;" % (T, len(c.interfaces)))
            out.append("    }")
        else:
            out.append("    if (mark_wrapper_type(&%s, nullptr, 0) < 0) return -1;" % T)
        if c.outer:
            outer = ns.find(c.outer)
            OT = g.type_sym(outer)
            out.append("    if (startup_fault(\"add\", %s.tp_name) || PyDict_SetItemString(%s.tp_dict, %s, reinterpret_cast<PyObject*>(&%s)) < 0) {" % (T, OT, cstr(c.short), T))
            out.append("        raise_type_member_init_error(kCodeAddMember, %s.tp_name, %s.tp_name);" % (OT, T))
            out.append("        return -1;")
            out.append("    }")
            out.append("    PyType_Modified(&%s);" % OT)
        else:
            out.append("    Py_INCREF(&%s);" % T)
            out.append("    if (startup_fault(\"add\", %s.tp_name) || PyModule_AddObject(module, %s, reinterpret_cast<PyObject*>(&%s)) < 0) {" % (T, cstr(c.name), T))
            out.append("        Py_DECREF(&%s);" % T)
            out.append("        raise_type_member_init_error(kCodeAddMember, module_name, %s.tp_name);" % T)
            out.append("        return -1;")
            out.append("    }")
        if c.of("static") or c.of("mixed"):
            out.append("    if (%s() < 0) return -1;" % g.sym(c, "populate_statics"))
