"""Shared naming and type resolution: the C symbols of described types and the types their names resolve to."""
import apidesc


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ident(name):
    return name.replace(".", "_")


def short_name(c):
    """The managed class's name as a refusal names it: a nested class as Outer.Inner."""
    return c.managed_name.split(".")[-1].replace("+", ".")


def enum_ctype(e):
    """The C type an enumeration's values cross as."""
    return "int64_t" if e.wide else ("uint8_t" if e.byte else "int32_t")


def enum_converter(e):
    """The runtime converter template of an enumeration's width."""
    return "convert_enum64" if e.wide else ("convert_enum8" if e.byte else "convert_enum")


def generic_base_status(name):
    """The status copy of a generic list type, chained by a class deriving from it."""
    return "copy_list_wrapper_%s_status" % apidesc.generic_base(name).lower()


class Names(object):
    """The description's namespaces and the symbols every writer names its types by."""

    def __init__(self, namespaces):
        self.namespaces = namespaces
        self.generic = None  # the generic module's writer (generic_emit.GenericEmitter)
        self.generic_tables_header = None  # common/generic_tables.h, read by that writer
        # (namespace key, class name, entry) -> hand-written reference behaviour
        self.behaviours = dict(((ns.key, cname, entry), fn) for ns in namespaces
                               for cname, entry, fn, _ in ns.behaviours)
        self.property_tag_values = None  # MapiPropertyTag's tabled values, read on first use

    def type_sym(self, desc):
        return "%s_%s_Type" % (ident(desc.ns.key), ident(desc.name))

    def info_sym(self, desc):
        return "%s_%s_info" % (ident(desc.ns.key), desc.snake)

    def sym(self, desc, suffix):
        return "%s_%s" % (desc.snake, suffix) if desc.ns.key == "email" else \
            "%s_%s_%s" % (ident(desc.ns.key), desc.snake, suffix)

    def resolve(self, ns, name):
        return apidesc.resolve(self.namespaces, ns, name)

    def runtime_type_sym(self, name):
        return "rt%s_Type" % name

    # ---- a generic list type as a class's base (`base=_ListWrapper_H`) ----------------
    def base_type(self, ns, c):
        """The address of c's base type object: a class of the description or a generic list type."""
        if not c.base:
            return "nullptr"
        if apidesc.generic_base(c.base):
            return "&rt%s_Type" % c.base
        return "&" + self.type_sym(self.resolve(ns, c.base))

    def managed_base(self, ns, c):
        """The managed base type name the reference side registers for c."""
        h = apidesc.generic_base(c.base)
        if h:
            return "System.Collections.Generic.List`1[%s]" % h
        return self.resolve(ns, c.base).managed_name if c.base else None

    def interface_type(self, ns, name):
        if name.startswith("_"):
            return "&" + self.runtime_type_sym(name)
        desc = self.resolve(ns, name)
        return "&" + self.type_sym(desc)

    def all_runtime_types(self):
        names = []
        for ns in self.namespaces:
            for c in ns.classes:
                for i in c.interfaces:
                    if i.startswith("_") and i not in names:
                        names.append(i)
        return names

    # Generic kinds of the description and the generic module's type kinds.
    GENERIC_KIND_TYPES = {"List": "_ListWrapper_", "Array": "_ArrayWrapper_", "IList": "_IListWrapper_",
                          "Collection": "_IColWrapper_", "Enumerable": "_IterableWrapper_",
                          "ReadOnlyCollection": "_ReadOnlyColWrapper_"}

    def generic_converter(self, kind, h):
        """The generated converter of an Array, List, IList or IEnumerable parameter of element h, or None."""
        names = {"Array": ("convert_array_wrapper_%s", "convert_array_%s"),
                 "List": ("convert_list_wrapper_%s",),
                 "IList": ("convert_ilist_%s",),
                 "Enumerable": ("convert_enumerable_%s",)}.get(kind, ())
        known = self.generic.converter_names()
        for pattern in names:
            if pattern % h.lower() in known:
                return pattern % h.lower()
        return None

    def generic_declared(self, kind, h):
        """The type object of the generic module that a generic result is wrapped as, or None."""
        name = self.GENERIC_KIND_TYPES[kind] + h
        return "rt%s_Type" % name if name in self.generic.type_names() else None
