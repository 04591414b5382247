"""Writes the C++ of the extension and of the reference managed side from the
binding description.

    python3 codegen/generate.py API_DIR OUT_DIR

Output (deterministic; files are rewritten only when their text changes):
    OUT_DIR/ext/generated.h           declarations shared by every namespace
    OUT_DIR/ext/<ns>_classes_<n>.cpp  tables, statuses, members and types of the classes
    OUT_DIR/ext/<ns>_module.cpp       enumerations and the namespace builder
    OUT_DIR/ext/runtime_types.cpp     interface types named by the classes
    OUT_DIR/refclr/<ns>_entries_<n>.cpp the reference side's entries for every name
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apidesc  # noqa: E402
from apidesc import ClassDesc, DescriptionError, EnumDesc, GENERIC_RE  # noqa: E402
import generic_emit  # noqa: E402
import static_tables  # noqa: E402

CLASSES_PER_FILE = 12
# The reference side's entry files of a namespace are cut at about this size.
REFCLR_FILE_BYTES = 120000


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ident(name):
    return name.replace(".", "_")


def loads_saved_state(m):
    """A static method whose Stream overloads read an object's saved state on the reference side: the
    managed `Load`, or any method marked `state=load` (a static loader such as `FromVTodo`)."""
    return m.managed == "Load" or m.options.get("state") == "load"


class Gen(object):
    def __init__(self, namespaces):
        self.namespaces = namespaces
        self.runtime_types = []  # interface names that are runtime or generic types
        # (namespace key, class name, entry) -> hand-written reference behaviour
        self.behaviours = dict(((ns.key, cname, entry), fn) for ns in namespaces
                               for cname, entry, fn, _ in ns.behaviours)

    # ---- names ---------------------------------------------------------------
    def ns_of(self, desc):
        return desc.ns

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
        if name not in self.runtime_types:
            self.runtime_types.append(name)
        return "rt%s_Type" % name

    @staticmethod
    def enum_ctype(e):
        """The C type an enumeration's values cross as."""
        return "int64_t" if e.wide else ("uint8_t" if e.byte else "int32_t")

    @staticmethod
    def enum_converter(e):
        """The runtime converter template of an enumeration's width."""
        return "convert_enum64" if e.wide else ("convert_enum8" if e.byte else "convert_enum")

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

    @staticmethod
    def generic_base_status(name):
        """The status copy of a generic list type, chained by a class deriving from it."""
        return "copy_list_wrapper_%s_status" % apidesc.generic_base(name).lower()

    def interface_type(self, ns, name):
        if name.startswith("_"):
            return "&" + self.runtime_type_sym(name)
        desc = self.resolve(ns, name)
        return "&" + self.type_sym(desc)

    # ---- kinds -----------------------------------------------------------------
    def arg(self, ns, kind, i):
        """(declaration, converter, target, passed, C type, log call)."""
        a = "a%d" % i
        if apidesc.OUT_RE.match(kind):
            return self.out_arg(ns, kind, i)
        if kind == "Boolean?":
            return self.optional_bool_arg(i)
        if kind in self.OPTIONAL_PARAMS:
            return self.optional_arg(kind, i)
        if kind in apidesc.RESULT_KINDS or kind in apidesc.NULLABLE_KINDS:
            raise SystemExit("%s is a result kind, not a parameter kind" % kind)
        simple = {
            "String": ("UnicodeView %s = {-1, 0, nullptr};" % a, "convert_string", "&" + a, "&" + a,
                       "const UnicodeView*", "view(%s)"),
            "Boolean": ("uint8_t %s = 0;" % a, "convert_bool", "&" + a, a, "uint8_t", "boolean(%s)"),
            "Int32": ("int32_t %s = 0;" % a, "convert_int32", "&" + a, a, "int32_t", "i64(%s)"),
            "Int64": ("int64_t %s = 0;" % a, "convert_int64", "&" + a, a, "int64_t", "i64(%s)"),
            "UInt32": ("uint32_t %s = 0;" % a, "convert_uint32", "&" + a, a, "uint32_t", "i64(%s)"),
            "UInt16": ("uint16_t %s = 0;" % a, "convert_uint16", "&" + a, a, "uint16_t", "i64(%s)"),
            "Double": ("double %s = 0;" % a, "convert_double", "&" + a, a, "double", "f64(%s)"),
            "Single": ("float %s = 0;" % a, "convert_single", "&" + a, a, "float", "f64(%s)"),
            "DateTime": ("int64_t %s = 0;" % a, "convert_datetime", "&" + a, a, "int64_t", "datetime(%s)"),
            "TimeSpan": ("int64_t %s = 0;" % a, "convert_timespan", "&" + a, a, "int64_t", "i64(%s)"),
            "Guid": ("GuidValue %s = {};" % a, "convert_guid", "&" + a, "&" + a, "const GuidValue*", "guid(%s)"),
            "Decimal": ("DecimalValue %s = {0, 0, 0, 0};" % a, "convert_decimal", "&" + a, "&" + a,
                        "const DecimalValue*", "decimal(%s)"),
            "Bytes": ("ByteArrayGuard %s;" % a, "convert_bytes", "&%s.arg" % a,
                      "get_byte_array_payload(&%s.arg)" % a, "const ByteArrayPayload*", "bytes(%s)"),
            "Stream": ("StreamArg %s = {0, nullptr};" % a, "convert_stream", "&" + a, "&" + a,
                       "const StreamArg*", "stream(%s)"),
            "Object": ("VariantRecord %s = {0, nullptr};" % a, "convert_variant", "&" + a, "&" + a,
                       "const VariantRecord*", "variant(%s)"),
            # A managed enumeration value wrapped by the reflection module (its Enum class):
            # the entry gets the value's handle; the record's reference is dropped on every way out.
            "ReflectionEnum": ("EnumArgGuard %s;" % a, "convert_reflection_enum", "&%s.arg" % a,
                               "%s.arg.value" % a, "ManagedHandle", "handle(%s)"),
            # A non-generic enumerable (the runtime's convert_ienumerable): its {kind; handle or object} record.
            "IEnumerable": ("GenericArg %s = {0, nullptr};" % a, "convert_ienumerable", "&" + a, "&" + a,
                            "const GenericArg*", "generic(%s)"),
        }
        if kind in simple:
            return simple[kind]
        m = GENERIC_RE.match(kind)
        if m:
            conv = self.generic_converter(*m.groups())
            if conv is None:
                raise SystemExit("no argument converter for a %s<%s> parameter" % m.groups())
            return ("GenericArg %s = {0, nullptr};" % a, conv, "&" + a, "&" + a,
                    "const GenericArg*", "generic(%s)")
        desc = self.resolve(ns, kind)
        if isinstance(desc, EnumDesc):
            ctype = self.enum_ctype(desc)
            conv = self.enum_converter(desc)
            return ("%s %s = 0;" % (ctype, a), "%s<&%s>" % (conv, self.info_sym(desc)), "&" + a, a,
                    ctype, "i64(%s)")
        if desc.kind == "interface":
            return ("ObjectArg %s = {0, nullptr};" % a, "convert_interface<&%s>" % self.info_sym(desc),
                    "&" + a, "&" + a, "const ObjectArg*", "object_arg(%s)")
        return ("ManagedHandle %s = nullptr;" % a, "convert_class<&%s>" % self.info_sym(desc), "&" + a, a,
                "ManagedHandle", "handle(%s)")

    @staticmethod
    def optional_bool_arg(i):
        """An optional bool parameter: None, True or False through convert_optional around
        convert_bool; the entry gets two values, the int32 flag (1 when a bool was given)
        and the byte (0 for None)."""
        a = "a%d" % i
        return ("uint8_t %sv = 0; OptionalArg %s = {0, convert_bool, &%sv};" % (a, a, a), "convert_optional",
                "&" + a, "%s.set, %sv" % (a, a), "int32_t, uint8_t", None)
    # ---- optional value parameters -------------------------------------------------------------
    # `DateTime?` and `Int32?` as parameters: None leaves the has-value flag 0 (value 0), any other
    # value goes through convert_datetime or convert_int32 (convert_optional); the entry gets the
    # int32 flag, then the value.
    OPTIONAL_PARAMS = {"DateTime?": ("int64_t", "convert_datetime", "datetime(%s)"),
                       "Int32?": ("int32_t", "convert_int32", "i64(%s)")}

    def optional_arg(self, kind, i):
        a = "a%d" % i
        ctype, conv, log = self.OPTIONAL_PARAMS[kind]
        decl = "%s %s = 0; OptionalArg %so = {0, %s, &%s};" % (ctype, a, a, conv, a)
        return (decl, "convert_optional", "&%so" % a, "%so.set, %s" % (a, a), "int32_t, " + ctype,
                "i64(%sh)." + log)

    def result(self, ns, kind, options=None):
        """(return C type, out-parameter C type or None, ext finishing, refclr body)."""
        options = options or {}
        r = {
            "None": ("void", None, None, None),
            "String": ("PyObjectRef", None, "finish_object(r)", "return model::result_string(c);"),
            "Object": ("PyObjectRef", None, "finish_object(r)", "return model::result_string(c);"),
            "Bytes": ("PyObjectRef", None, "finish_object(r)", "return model::result_string(c);"),
            "Boolean": ("uint8_t", None, "finish_bool(r)", "return model::result_bool(c);"),
            "Int32": ("int32_t", None, "finish_int32(r)", "return static_cast<int32_t>(model::result_int(c, 0));"),
            "Int64": ("int64_t", None, "finish_int64(r)", "return model::result_int(c, 0);"),
            "Int16": ("int16_t", None, "finish_int16(r)", "return static_cast<int16_t>(model::result_int(c, 0));"),
            "UInt32": ("uint32_t", None, "finish_uint32(r)", "return static_cast<uint32_t>(model::result_int(c, 0));"),
            "UInt16": ("uint16_t", None, "finish_uint16(r)", "return static_cast<uint16_t>(model::result_int(c, 0));"),
            "Double": ("double", None, "finish_double(r)", "return model::result_double(c);"),
            "Single": ("float", None, "finish_double(r)", "return static_cast<float>(model::result_double(c));"),
            "TimeSpan": ("int64_t", None, "finish_timespan(r)", "return model::result_int(c, 0);"),
            "DateTime": ("void", "DateTimeRecord", "finish_datetime(r)", "model::result_datetime(c, out);"),
            "DateTimeOffset": ("void", "DateTimeRecord", "finish_datetime_offset(r)",
                               "model::result_datetime(c, out);"),
            "Guid": ("void", "GuidValue", "finish_guid(r)", "*out = GuidValue{};"),
            "Decimal": ("void", "DecimalValue", "finish_decimal(r)", "*out = DecimalValue{0, 0, 0, 0};"),
            "Stream": ("void", "ResultRecord", "finish_stream_record(r, &StreamWrapper_Type)",
                       "model::result_record(c, \"System.IO.Stream\", out);"),
        }
        if kind in r:
            return r[kind]
        m = GENERIC_RE.match(kind)
        if m:
            # the reference side answers with a managed generic list of that element
            managed = cstr("System.Collections.Generic.List`1[%s]" % m.group(2))
            declared = self.generic_declared(*m.groups())
            if m.group(1) == "Array" and "result" not in options:
                # arrays come back as a bare handle, wrapped as the declared array type
                finish = ("finish_handle(r, &%s)" % declared) if declared else "finish_unavailable_handle(r)"
                return ("ManagedHandle", None, finish, "return model::result_object(c, %s);" % managed)
            body = "model::result_record(c, %s, out);" % managed
            if declared:
                finish = {"interface": "finish_interface_record(r, &%s)",
                          "class": "finish_class_record(r, &%s)"}[options.get("result", "class")]
                return ("void", "ResultRecord", finish % declared, body)
            return ("void", "ResultRecord", "finish_unavailable(r)", body)
        desc = self.resolve(ns, kind)
        if isinstance(desc, EnumDesc):
            first = desc.members[0][1] if desc.members else 0
            ctype = self.enum_ctype(desc)
            return (ctype, None, "finish_enum(r, &%s)" % self.info_sym(desc),
                    "return static_cast<%s>(model::result_int(c, %dLL));" % (ctype, first))
        if "result" in options and desc.kind == "interface":
            # an interface result is the {handle; managed type key} record of wrap_result
            raise SystemExit("%s: result= is for generic collection results, not the interface %s"
                             % (kind, desc.name))
        if desc.kind == "interface":
            return ("void", "TypedHandle", "finish_typed(r, &%s)" % self.type_sym(desc),
                    "model::result_typed(c, %s, out);" % cstr(desc.managed_name))
        return ("ManagedHandle", None, "finish_handle(r, &%s)" % self.type_sym(desc),
                "return model::result_object(c, %s);" % cstr(desc.managed_name))

    def out_init(self, out_type):
        return {"DateTimeRecord": "DateTimeRecord r = {0, 0};", "GuidValue": "GuidValue r = {};",
                "DecimalValue": "DecimalValue r = {0, 0, 0, 0};",
                "TypedHandle": "TypedHandle r = {nullptr, nullptr};",
                "ResultRecord": "ResultRecord r = {0, nullptr, nullptr};"}[out_type]

    # ---- one call of an entry -------------------------------------------------------
    def call_code(self, c, slot, self_handle, params, result_kind, options=None, table=None):
        """Lines that call entry `slot` of class c (or of class `table`, whose table
        holds the entry) with converted params and return the result."""
        ns = c.ns
        api = self.sym(table or c, "api")
        if self.shaped(params, result_kind):
            return self.shaped_call_code(c, api, slot, self_handle, params, result_kind)
        ret, out_type, finish, _ = self.result(ns, result_kind, options)
        ctypes = (["ManagedHandle"] if self_handle else []) + [self.arg(ns, p.kind, i)[4] for i, p in enumerate(params)]
        passed = (["handle_of(self)"] if self_handle else []) + [self.arg(ns, p.kind, i)[3] for i, p in enumerate(params)]
        if out_type:
            ctypes.append(out_type + "*")
            passed.append("&r")
        sig = "%s (*)(%s)" % (ret, ", ".join(ctypes) or "void")
        lines = ["auto fn = reinterpret_cast<%s>(%s()[%d]);" % (sig, api, slot)]
        if out_type:
            lines.append(self.out_init(out_type))
            lines.append("fn(%s);" % ", ".join(passed))
            lines.append("return %s;" % finish)
        elif ret == "void":
            lines.append("fn(%s);" % ", ".join(passed))
            lines.append("return finish_none();")
        else:
            lines.append("auto r = fn(%s);" % ", ".join(passed))
            lines.append("return %s;" % finish)
        return lines

    def emit_parse(self, out, ns, params):
        """Declarations, the keyword list and the one parse of an overload."""
        convs = []
        for i, p in enumerate(params):
            decl, conv, target, _, _, _ = self.arg(ns, p.kind, i)
            out.append("    " + decl)
            convs.append((conv, target))
        kw = ", ".join(cstr(p.keyword) for p in params)
        out.append("    static const char* kw[] = {%snullptr};" % (kw + ", " if kw else ""))
        conv_args = "".join(", %s, %s" % (cv, t) for cv, t in convs)
        out.append("    if (!PyArg_ParseTupleAndKeywords(args, kwargs, %s, const_cast<char**>(kw)%s)) return nullptr;"
                   % (cstr("O&" * len(params)), conv_args))
        out.append("    *parsed = true;")

    # Converters that, given an argument of an exact built-in type (str, int, bool,
    # float, None, bytes), run no Python code and make no managed call.
    PURE_CONVERTERS = ("convert_string", "convert_bool", "convert_int32", "convert_int64", "convert_uint32",
                       "convert_uint16", "convert_double", "convert_single", "convert_bytes")

    def overload_entry(self, ns, fname, params):
        """The dispatcher's record of an overload: function, parameter count,
        required count and the mask of its pure converters."""
        pure = 0
        for i, p in enumerate(params):
            conv = self.arg(ns, p.kind, i)[1]
            if conv in self.PURE_CONVERTERS or conv.startswith(("convert_class<", "convert_interface<")):
                pure |= 1 << i
        if len(params) > 64:
            raise SystemExit("%s: more than 64 parameters" % fname)
        # every parameter is required ("O&" units without "|")
        names = "%s_names" % fname if params else "nullptr"
        refused = "%s_refused" % fname if self.refusal_sets(ns, params) else "nullptr"
        return "{%s, %d, %d, 0x%xull, %s, %s}" % (fname, len(params), len(params), pure, names, refused)

    # The exact built-in types each converter refuses whatever the value (values.h);
    # a converter not listed refuses none, so its overload is always parsed.
    REFUSED_BUILTINS = {"convert_string": "kRefusedByString", "convert_bool": "kRefusedByBool",
                        "convert_int32": "kRefusedByInteger", "convert_int64": "kRefusedByInteger",
                        "convert_uint32": "kRefusedByInteger", "convert_uint16": "kRefusedByInteger",
                        "convert_double": "kRefusedByNumber", "convert_single": "kRefusedByNumber",
                        "convert_bytes": "kRefusedByBytes"}

    def refusal_sets(self, ns, params):
        """Per parameter, the refused-types constant of its converter ("0" when none);
        an empty list when no parameter has one."""
        sets = []
        for i, p in enumerate(params):
            conv = self.arg(ns, p.kind, i)[1]
            if conv.startswith(("convert_class<", "convert_interface<")):
                sets.append("kRefusedByWrapper")
            else:
                sets.append(self.REFUSED_BUILTINS.get(conv, "0"))
        return sets if any(r != "0" for r in sets) else []

    def overload_refusals(self, out, ns, fnames, param_lists):
        """The refused-types lists the dispatcher's records point at (see overload_entry)."""
        for fname, params in zip(fnames, param_lists):
            sets = self.refusal_sets(ns, params)
            if sets:
                out.append("    static const unsigned char %s_refused[] = {%s};" % (fname, ", ".join(sets)))

    @staticmethod
    def overload_names(out, fnames, param_lists):
        """The keyword lists the dispatcher's records point at (see overload_entry)."""
        for fname, params in zip(fnames, param_lists):
            if params:
                out.append("    static const char* const %s_names[] = {%s, nullptr};"
                           % (fname, ", ".join(cstr(p.keyword) for p in params)))

    def attempt_fn(self, out, c, fname, overload, self_handle, result_kind, options=None):
        """The attempt function of a method overload, and its name: `export=` gives it an
        external name for other classes' overload chains; `attempt=` reuses such a function
        (declared here, defined with its own class) instead of writing one."""
        if overload.attempt is not None:
            out.append("PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed);"
                       % overload.attempt)
            return overload.attempt
        if overload.export is not None:
            fname = overload.export
        self.overload_fn(out, c, fname, overload, self_handle, result_kind, options, overload.export is None)
        return fname

    def overload_fn(self, out, c, fname, overload, self_handle, result_kind, options=None, local=True):
        out.append("%sPyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed) {"
                   % ("static " if local else "", fname))
        if not self_handle:
            out.append("    (void)self;")
        self.emit_parse(out, c.ns, overload.params)
        for line in self.call_code(c, overload.slot, self_handle, overload.params, result_kind, options,
                                   overload.via_class):
            out.append("    " + line)
        out.append("}")

    # ---- nullable results and out parameters ---------------------------------------------------
    # Element of an out list: (C type of the default, its initialiser, element converter,
    # log call of the default, C type of the out record, finisher).
    OUT_KINDS = {
        "String": ("UnicodeView", "{-1, 0, nullptr}", "convert_string", "view(%s)", "StringResult",
                   "finish_out_string"),
        "Int64": ("int64_t", "0", "convert_int64", "i64(%s)", "int64_t", "finish_out_int64"),
        "Int32": ("int32_t", "0", "convert_int32", "i64(%s)", "int32_t", "finish_out_int32"),
        "DateTime": ("int64_t", "0", "convert_datetime", "datetime(%s)", "DateTimeRecord", "finish_out_datetime"),
    }
    # Nullable result: (C return type, finisher); DateTime? returns void and fills a record.
    NULLABLE = {"Int32?": ("int32_t", "finish_nullable_int32"), "Int64?": ("int64_t", "finish_nullable_int64"),
                "Int16?": ("int16_t", "finish_nullable_int16"), "Boolean?": ("uint8_t", "finish_nullable_bool"),
                "DateTime?": ("void", "finish_nullable_datetime")}

    def out_element(self, ns, kind):
        """(element, OUT_KINDS row) of an Out<E> kind; a class element passes its handle."""
        e = apidesc.OUT_RE.match(kind).group(1)
        if e in self.OUT_KINDS:
            return e, self.OUT_KINDS[e]
        desc = self.resolve(ns, e)
        if not isinstance(desc, ClassDesc) or desc.kind == "interface":
            raise SystemExit("Out<%s>: the element must be a value kind or a class" % e)
        return desc, ("ManagedHandle", "nullptr", "convert_class<&%s>" % self.info_sym(desc), "handle(%s)",
                      "ManagedHandle", "finish_out_handle")

    def out_arg(self, ns, kind, i):
        """An out list: the default converted into aNd by the element converter."""
        a = "a%d" % i
        _, (ctype, init, conv, log, _, _) = self.out_element(ns, kind)
        decl = "%s %sd = %s; OutListGuard %s(%s, &%sd);" % (ctype, a, init, a, conv, a)
        if ctype == "UnicodeView":
            return (decl, "convert_out_list", "&%s.arg" % a, "%s.arg.has_default ? &%sd : nullptr" % (a, a),
                    "const UnicodeView*", log)
        return decl, "convert_out_list", "&%s.arg" % a, "%sd" % a, ctype, log

    @staticmethod
    def shaped(params, result_kind):
        return result_kind in Gen.NULLABLE or any(apidesc.OUT_RE.match(p.kind) for p in params)

    def shape_signature(self, ns, params, result_kind):
        """(return type, trailing out parameter types, out declarations, trailing passed
        expressions, finishing expression) of a member with a nullable result or an
        out parameter (one at most, with a Boolean result)."""
        if result_kind in self.NULLABLE:
            if any(apidesc.OUT_RE.match(p.kind) for p in params):
                raise SystemExit("a nullable result with an out parameter")
            ret, finish = self.NULLABLE[result_kind]
            if ret == "void":
                return (ret, ["int32_t*", "DateTimeRecord*"], ["int32_t has = 0;", "DateTimeRecord r = {0, 0};"],
                        ["&has", "&r"], "%s(r, has)" % finish)
            return ret, ["int32_t*"], ["int32_t has = 0;"], ["&has"], "%s(r, has)" % finish
        outs = [(i, p) for i, p in enumerate(params) if apidesc.OUT_RE.match(p.kind)]
        if len(outs) == 1 and result_kind == "None":
            return self.out_only_signature(ns, outs[0])
        if len(outs) == 1 and result_kind != "Boolean":
            return self.marker_signature(ns, outs[0], result_kind)
        if len(outs) != 1 or result_kind != "Boolean":
            raise SystemExit("out parameters: exactly one, with a Boolean result (or None for a class element)")
        i, p = outs[0]
        element, (_, _, _, _, record, finish) = self.out_element(ns, p.kind)
        lst = "a%d.arg.list" % i
        if record == "ManagedHandle":
            return ("uint8_t", ["ManagedHandle*", "ManagedHandle*"],
                    ["ManagedHandle found = nullptr;", "ManagedHandle out_handles[1] = {nullptr};"],
                    ["&found", "out_handles"],
                    "%s(r, found, out_handles, %s, &%s)" % (finish, lst, self.type_sym(element)))
        init = {"StringResult": "{nullptr}", "DateTimeRecord": "{0, 0}"}.get(record, "0")
        return ("uint8_t", [record + "*"], ["%s out = %s;" % (record, init)], ["&out"],
                "%s(r, out, %s)" % (finish, lst))

    def out_only_signature(self, ns, out_param):
        """A class out list on a member without a result (a managed by-reference parameter
        of a void method): the entry fills the handle and the out-handle record, the list
        receives the wrapped handle and the call answers None."""
        i, p = out_param
        element, (_, _, _, _, record, _) = self.out_element(ns, p.kind)
        if record != "ManagedHandle":
            raise SystemExit("%s without a result: the element must be a class" % p.kind)
        return ("void", ["ManagedHandle*", "ManagedHandle*"],
                ["ManagedHandle found = nullptr;", "ManagedHandle out_handles[1] = {nullptr};"],
                ["&found", "out_handles"],
                "finish_out_handle_only(found, out_handles, a%d.arg.list, &%s)" % (i, self.type_sym(element)))

    def marker_signature(self, ns, out, result_kind):
        """An Out<String> beside a class or String result (a reader's or writer's marker
        text): the entry gets a two-slot object array after its arguments, puts the
        marker str into slot 0 and returns the result, which the member keeps in slot 1
        until the marker is stored in the list."""
        i, p = out
        if apidesc.OUT_RE.match(p.kind).group(1) != "String":
            raise SystemExit("out parameters: exactly one, with a Boolean result, or an Out<String> beside a "
                             "class or String result")
        lst = "a%d.arg.list" % i
        decls = ["PyObject* slots[2] = {nullptr, nullptr};"]
        if result_kind == "String":
            return ("PyObject*", ["PyObject**"], decls, ["slots"], "finish_out_marker(r, slots, %s)" % lst)
        desc = self.resolve(ns, result_kind)
        if not isinstance(desc, ClassDesc) or desc.kind == "interface":
            raise SystemExit("out parameters: exactly one, with a Boolean result, or an Out<String> beside a "
                             "class or String result, not %s" % result_kind)
        return ("ManagedHandle", ["PyObject**"], decls, ["slots"],
                "finish_out_marker_handle(r, slots, %s, &%s)" % (lst, self.type_sym(desc)))

    def shaped_call_code(self, c, api, slot, self_handle, params, result_kind):
        ns = c.ns
        ret, trailing, decls, passed_out, finish = self.shape_signature(ns, params, result_kind)
        ctypes = (["ManagedHandle"] if self_handle else []) + [self.arg(ns, p.kind, i)[4] for i, p in enumerate(params)]
        passed = (["handle_of(self)"] if self_handle else []) + [self.arg(ns, p.kind, i)[3] for i, p in enumerate(params)]
        sig = "%s (*)(%s)" % (ret, ", ".join(ctypes + trailing))
        lines = ["auto fn = reinterpret_cast<%s>(%s()[%d]);" % (sig, api, slot)] + decls
        call = "fn(%s);" % ", ".join(passed + passed_out)
        lines.append(call if ret == "void" else "auto r = " + call)
        lines.append("return %s;" % finish)
        return lines

    # ---- a class ------------------------------------------------------------------------------
    def emit_class(self, out, c):
        ns = c.ns
        x = self.sym(c, "")[:-1]
        T = self.type_sym(c)
        info = self.info_sym(c)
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
        out.append("void* const* %s() { return %s_table().slots; }" % (self.sym(c, "api"), x))
        out.append("bool %s(std::string* text) { return copy_table_status(%s_table().state, text); }"
                   % (self.sym(c, "table_failed"), x))
        queries = []
        for q in c.status:
            if q == "base" and apidesc.generic_base(c.base):
                queries.append(self.generic_base_status(c.base))
            elif apidesc.generic_base(q):
                queries.append(self.generic_base_status(q))
            elif q == "base":
                queries.append(self.sym(self.resolve(ns, c.base), "copy_status"))
            elif self.resolve(ns, q) is not None:
                queries.append(self.sym(self.resolve(ns, q), "copy_status"))
            elif re.match(r"^SiApi[A-Za-z]+$", q):
                # a runtime adapter table: its own status copy (runtime/adapters.h)
                queries.append("copy_si_api_%s_status" % re.sub(r"(?<!^)([A-Z])", r"_\1", q[5:]).lower())
            elif re.match(r"^SiApi(CntList|CntCollection|Enumerable)_[0-9A-F]{8}$", q):
                # a generic element table (runtime/generic_tables.h), bound on first use
                queries.append("[](std::string* text) { return generic_table_failed(%s, text); }" % cstr(q))
            else:
                queries.append("runtime_table_ready")  # other generic tables arrive with their wrappers
        out.append("const BindingStatus& %s() {" % self.sym(c, "status"))
        if queries:
            out.append("    static const StatusQuery queries[] = {%s};" % ", ".join(queries))
            out.append("    static const BindingStatus s = compute_binding_status(%s_table().state, queries, %d);"
                       % (x, len(queries)))
        else:
            out.append("    static const BindingStatus s = compute_binding_status(%s_table().state, nullptr, 0);" % x)
        out.append("    return s;")
        out.append("}")
        out.append("bool %s(std::string* text) { return copy_binding_status(%s(), text); }"
                   % (self.sym(c, "copy_status"), self.sym(c, "status")))
        names = ["TypeOf", "CastTo", "CastFrom", "ReInterpretObj", "AsUniEnum", "CastAs", "IsAssignable",
                 "GetType", "SqGetItem", "SqGetItemNoCheck", "SqSetItem"]
        btp = ["-1"] * len(names)
        for b, slot in c.btp_slots.items():
            btp[names.index(b)] = str(slot)
        cast_kind = {"interface": "kCastInterface", "static": "kCastStatic"}.get(c.kind, "kCastClass")
        out.append("const ClassInfo %s = {&%s, %s, %s, %s, {%s}, %s};"
                   % (info, T, cstr(c.short), self.sym(c, "api"), self.sym(c, "status"), ", ".join(btp), cast_kind))
        out.append("PyObject* %s(ManagedHandle h) { return wrap_handle(h, &%s); }" % (self.sym(c, "wrap"), T))
        if c.kind == "interface":
            out.append("int %s(PyObject* o, void* out) { return convert_interface<&%s>(o, out); }"
                       % (self.sym(c, "convert"), info))
        else:
            out.append("int %s(PyObject* o, void* out) { return convert_class<&%s>(o, out); }"
                       % (self.sym(c, "convert"), info))

        methods = []  # (python name, function, flags)
        disposable = "_IDisposableWrapper" in c.interfaces
        # constructors
        ctors = c.of("ctor")
        init = "nullptr"
        if ctors:
            fnames = []
            for i, m in enumerate(ctors):
                fname = "%s_ctor_%d" % (x, i)
                self.emit_ctor_overload(out, c, fname, m.overloads[0])
                fnames.append(fname)
            out.append("static int %s_init(PyObject* self, PyObject* args, PyObject* kwargs) {" % x)
            self.overload_names(out, fnames, [m.overloads[0].params for m in ctors])
            self.overload_refusals(out, c.ns, fnames, [m.overloads[0].params for m in ctors])
            out.append("    static const Overload o[] = {%s};"
                       % ", ".join(self.overload_entry(c.ns, f, m.overloads[0].params) for f, m in zip(fnames, ctors)))
            out.append("    return dispatch_constructors(self, args, kwargs, o, %d);" % len(fnames))
            out.append("}")
            init = "%s_init" % x
        # methods
        mixed = []
        for m in c.members:
            if m.what == "method":
                fn = self.emit_method(out, c, m)
                flags = "METH_NOARGS" if m.noargs else "METH_VARARGS | METH_KEYWORDS"
                if m.static:
                    flags += " | METH_STATIC"
                methods.append((m.pyname, fn, flags))
            elif m.what == "mixed":
                mixed.append(self.emit_mixed(out, c, m))
        # static setters: they stand after get_type, before _type_of and the cast family
        setters = []
        for m in c.of("static"):
            if m.settable:
                fn = self.emit_static_setter(out, c, m)
                setters.append((m.setter_name or "set_" + m.pyname, fn, "METH_O | METH_STATIC"))
        # properties
        getset = []
        for m in c.of("property"):
            getter = self.emit_getter(out, c, m)
            setter = self.emit_setter(out, c, m) if m.settable else "nullptr"
            getset.append((m.pyname, getter, setter))
        # statics
        statics = []
        for m in c.of("static"):
            if not getattr(m, "table", None):
                statics.append((m.pyname, self.emit_static_getter(out, c, m)))
        tabled = static_tables.declare(self, c)  # (lines, record array, count) or None
        if tabled:
            out.extend(tabled[0])
        # method table: the collection protocol's methods first; a list collection's in the order
        # the namespace collection classes share (a description's `order` line says where a class differs)
        table = []
        if c.protocol:
            ops = self.protocol_ops(c)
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
        for name, g, s in getset:
            out.append("    {const_cast<char*>(%s), %s, %s, nullptr, nullptr}," % (cstr(name), g, s))
        out.append("    {nullptr, nullptr, nullptr, nullptr, nullptr},")
        out.append("};")
        if statics:
            out.append("static PyGetSetDef %s_statics[] = {" % x)
            for name, g in statics:
                out.append("    {const_cast<char*>(%s), %s, nullptr, nullptr, nullptr}," % (cstr(name), g))
            out.append("    {nullptr, nullptr, nullptr, nullptr, nullptr},")
            out.append("};")
        base = self.base_type(ns, c)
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
            ops = self.protocol_ops(c)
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
            item_desc = self.resolve(ns, c.item)
            out.append("static PySequenceMethods %s_sequence = [] {" % x)
            out.append("    PySequenceMethods m = {};")
            out.append("    m.sq_item = sq_get_item<&%s, &%s%s>;" % (info, self.type_sym(item_desc),
                                                                  self.item_index_arg(c)))
            if "SqSetItem" in c.btp:
                out.append("    m.sq_ass_item = %s;" % self.item_setter(c, item_desc))
            out.append("    return m;")
            out.append("}();")
            seq = "&%s_sequence" % x
        out.append("PyTypeObject %s = make_wrapper_type({%s, %s, %s_methods, %s_getset, %s, class_new<&%s>, %s, 0, %s, %s});"
                   % (T, cstr(c.full_python_name), base, x, x, init, info, it, seq, mapping))
        # populate function: static attributes and mixed methods
        if statics or mixed or tabled:
            out.append("int %s() {" % self.sym(c, "populate_statics"))
            out.append("    PyObject* dict = %s.tp_dict;" % T)
            for name, _ in statics:
                pass
            out.append("    for (PyGetSetDef* d = %s; d && d->name; ++d) {" % ("%s_statics" % x if statics else "nullptr"))
            out.append("        PyObject* descr = new_field_descr(&%s, d);" % T)
            out.append("        if (!descr) return -1;")
            out.append("        if (startup_fault(\"statics\", %s.tp_name) || PyDict_SetItemString(dict, d->name, descr) < 0) {" % T)
            out.append("            raise_type_member_init_error(kCodeStaticMember, %s.tp_name, d->name);" % T)
            out.append("            Py_DECREF(descr);")
            out.append("            return -1;")
            out.append("        }")
            out.append("        Py_DECREF(descr);")
            out.append("    }")
            if tabled:
                out.extend(static_tables.populate(self, c, tabled))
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

    def item_setter(self, c, item_desc):
        """sq_ass_item over "btp_SqSetItem": the value through the item class's converter."""
        if not isinstance(item_desc, ClassDesc) or item_desc.kind == "interface":
            raise SystemExit("%s: item assignment needs a class as item=" % c.name)
        return "sq_set_item<&%s, &%s%s>" % (self.info_sym(c), self.info_sym(item_desc), self.item_index_arg(c))

    @staticmethod
    def item_index_arg(c):
        """The item slots' index width as a template argument (int32 is the default)."""
        return ", ItemIndex::Ssize" if c.item_index == "ssize" else ""

    @staticmethod
    def item_index_ctype(c):
        """The C type of the index "btp_SqGetItem" and "btp_SqSetItem" take."""
        return "intptr_t" if c.item_index == "ssize" else "int32_t"

    # Managed generic interfaces of the reference side, by the Python interface-set name prefix.
    GENERIC_INTERFACE_NAMES = (("_IListWrapper_", "System.Collections.Generic.IList`1[%s]"),
                               ("_IColWrapper_", "System.Collections.Generic.ICollection`1[%s]"),
                               ("_IterableWrapper_", "System.Collections.Generic.IEnumerable`1[%s]"))

    def generic_interfaces(self, c):
        """The managed generic collection interfaces a class implements on the reference side."""
        names = []
        for i in c.interfaces:
            for prefix, managed in self.GENERIC_INTERFACE_NAMES:
                if i.startswith(prefix):
                    names.append(managed % i[len(prefix):])
        if c.protocol and c.protocol.startswith("list:"):
            names.append("System.Collections.Generic.IList`1[%s]" % c.protocol[len("list:"):])
        elif c.protocol == "headers":
            names.append("System.Collections.Generic.ICollection`1[CBE911FC]")
        if c.iter == "enumerable":
            names.append("System.Collections.IEnumerable")
        elif c.iter:
            names.append("System.Collections.Generic.IEnumerable`1[%s]" % c.iter.split("_", 1)[1])
        return sorted(set(names))

    @staticmethod
    def protocol_ops(c):
        if c.protocol.startswith("list:"):
            return "&list_ops_%s" % c.protocol[len("list:"):]
        if c.protocol == "headers":
            return "&header_collection_ops"
        raise SystemExit("%s: unknown protocol %r" % (c.name, c.protocol))

    def emit_ctor_overload(self, out, c, fname, overload):
        ns = c.ns
        params = overload.params
        out.append("static PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs, bool* parsed) {" % fname)
        self.emit_parse(out, ns, params)
        ctypes = [self.arg(ns, p.kind, i)[4] for i, p in enumerate(params)]
        passed = [self.arg(ns, p.kind, i)[3] for i, p in enumerate(params)]
        out.append("    auto fn = reinterpret_cast<ManagedHandle (*)(%s)>(%s()[%d]);"
                   % (", ".join(ctypes) or "void", self.sym(c, "api"), overload.slot))
        out.append("    ManagedHandle h = fn(%s);" % ", ".join(passed))
        out.append("    if (PyErr_Occurred()) { free_instance(h); return nullptr; }")
        out.append("    if (!h) { PyErr_SetString(PyExc_SystemError, \"the managed constructor returned no object\"); return nullptr; }")
        out.append("    replace_handle(self, h);")
        out.append("    Py_RETURN_NONE;")
        out.append("}")

    def emit_method(self, out, c, m):
        x = self.sym(c, "")[:-1]
        base = "%s_m_%s" % (x, m.pyname)
        self_handle = not m.static
        if m.noargs:
            o = m.overloads[0]
            out.append("static PyObject* %s(PyObject* self, PyObject*) {" % base)
            if m.static:
                # no instance proves the table bound: test the status before the slot is read
                out.append("    if (raise_if_not_ready(%s())) return nullptr;" % self.sym(c, "status"))
            for line in self.call_code(c, o.slot, self_handle, [], m.result, m.options, o.via_class):
                out.append("    " + line)
            out.append("}")
            return base
        fnames = []
        for i, o in enumerate(m.overloads):
            fname = self.attempt_fn(out, c, "%s_%d" % (base, i), o, self_handle, o.result or m.result, m.options)
            fnames.append(fname)
        out.append("static PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs) {" % base)
        if m.static:
            out.append("    if (raise_if_not_ready(%s())) return nullptr;" % self.sym(c, "status"))
        self.overload_names(out, fnames, [o.params for o in m.overloads])
        self.overload_refusals(out, c.ns, fnames, [o.params for o in m.overloads])
        out.append("    static const Overload o[] = {%s};"
                   % ", ".join(self.overload_entry(c.ns, f, o.params) for f, o in zip(fnames, m.overloads)))
        out.append("    return dispatch_overloads(self, args, kwargs, o, %d);" % len(fnames))
        out.append("}")
        return base

    def emit_mixed(self, out, c, m):
        x = self.sym(c, "")[:-1]
        base = "%s_x_%s" % (x, m.pyname)
        fnames = []
        for i, o in enumerate(m.overloads):
            fname = "%s_%d" % (base, i)
            self.overload_fn(out, c, fname, o, False, m.result, m.options)
            fnames.append(fname)
        out.append("static PyObject* %s_static(PyObject* self, PyObject* args, PyObject* kwargs) {" % base)
        out.append("    if (raise_if_not_ready(%s())) return nullptr;" % self.sym(c, "status"))
        self.overload_names(out, fnames, [o.params for o in m.overloads])
        self.overload_refusals(out, c.ns, fnames, [o.params for o in m.overloads])
        out.append("    static const Overload o[] = {%s};"
                   % ", ".join(self.overload_entry(c.ns, f, o.params) for f, o in zip(fnames, m.overloads)))
        out.append("    return dispatch_overloads(self, args, kwargs, o, %d);" % len(fnames))
        out.append("}")
        out.append("static PyObject* %s_instance(PyObject* self, PyObject*) {" % base)
        for line in self.call_code(c, m.instance.slot, True, [], m.instance_result or "None", m.options):
            out.append("    " + line)
        out.append("}")
        out.append("static PyMethodDef %s_static_def = {%s, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s_static)), METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr};"
                   % (base, cstr(m.pyname), base))
        out.append("static PyMethodDef %s_instance_def = {%s, %s_instance, METH_NOARGS, nullptr};"
                   % (base, cstr(m.pyname), base))
        return ("%s_static_def" % base, "%s_instance_def" % base, m.pyname)

    def emit_getter(self, out, c, m):
        x = self.sym(c, "")[:-1]
        fname = "%s_get_%s" % (x, m.pyname)
        out.append("static PyObject* %s(PyObject* self, void*) {" % fname)
        for line in self.call_code(c, m.get_slot, True, [], m.kind, m.options, getattr(m, "via_class", None)):
            out.append("    " + line)
        out.append("}")
        return fname

    def emit_setter(self, out, c, m):
        ns = c.ns
        x = self.sym(c, "")[:-1]
        fname = "%s_set_%s" % (x, m.pyname)
        if m.kind in self.OPTIONAL_SETTERS:
            return self.emit_optional_setter(out, c, m, fname)
        decl, conv, target, passed, ctype, _ = self.arg(ns, m.kind, 0)
        out.append("static int %s(PyObject* self, PyObject* value, void*) {" % fname)
        out.append("    if (!value) return refuse_delete(%s);" % cstr(m.pyname))
        out.append("    " + decl)
        out.append("    if (!%s(value, %s)) return -1;" % (conv, target))
        out.append("    auto fn = reinterpret_cast<void (*)(ManagedHandle, %s)>(%s()[%d]);"
                   % (ctype, self.sym(getattr(m, "via_class", None) or c, "api"), m.set_slot))
        out.append("    fn(handle_of(self), %s);" % passed)
        out.append("    return finish_setter();")
        out.append("}")
        return fname

    # Settable optional-value properties: the value's C type and converter. None sends the
    # has-value flag 0 and the value 0; any other value must pass the converter and sends the
    # flag 1. The entry takes (handle, int32 flag, value).
    OPTIONAL_SETTERS = {"DateTime?": ("int64_t", "convert_datetime"), "Boolean?": ("uint8_t", "convert_bool"),
                        "Int32?": ("int32_t", "convert_int32")}

    def emit_optional_setter(self, out, c, m, fname):
        ctype, conv = self.OPTIONAL_SETTERS[m.kind]
        out.append("static int %s(PyObject* self, PyObject* value, void*) {" % fname)
        out.append("    if (!value) return refuse_delete(%s);" % cstr(m.pyname))
        out.append("    int32_t has = 0;")
        out.append("    %s v = 0;" % ctype)
        out.append("    if (value != Py_None) {")
        out.append("        if (!%s(value, &v)) return -1;" % conv)
        out.append("        has = 1;")
        out.append("    }")
        out.append("    auto fn = reinterpret_cast<void (*)(ManagedHandle, int32_t, %s)>(%s()[%d]);"
                   % (ctype, self.sym(c, "api"), m.set_slot))
        out.append("    fn(handle_of(self), has, v);")
        out.append("    return finish_setter();")
        out.append("}")
        return fname

    def emit_static_getter(self, out, c, m):
        x = self.sym(c, "")[:-1]
        fname = "%s_sa_%s" % (x, m.pyname)
        out.append("static PyObject* %s(PyObject*, void*) {" % fname)
        out.append("    if (raise_if_not_ready(%s())) return nullptr;" % self.sym(c, "status"))
        for line in self.call_code(c, m.get_slot, False, [], m.kind, m.options):
            out.append("    " + line)
        out.append("}")
        return fname

    def emit_static_setter(self, out, c, m):
        """set_<name>(value): a static one-argument method (METH_O) bound to "setsa_"."""
        ns = c.ns
        x = self.sym(c, "")[:-1]
        fname = "%s_ss_%s" % (x, m.pyname)
        decl, conv, target, passed, ctype, _ = self.arg(ns, m.kind, 0)
        out.append("static PyObject* %s(PyObject*, PyObject* value) {" % fname)
        out.append("    if (raise_if_not_ready(%s())) return nullptr;" % self.sym(c, "status"))
        out.append("    " + decl)
        out.append("    if (!%s(value, %s)) return nullptr;" % (conv, target))
        out.append("    auto fn = reinterpret_cast<void (*)(%s)>(%s()[%d]);" % (ctype, self.sym(c, "api"), m.set_slot))
        out.append("    fn(%s);" % passed)
        out.append("    return finish_none();")
        out.append("}")
        return fname

    # ---- enumerations -------------------------------------------------------------------------
    def emit_enum(self, out, e):
        x = self.sym(e, "")[:-1]
        info = self.info_sym(e)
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
        out.append("void* const* %s() { return %s_table().slots; }" % (self.sym(e, "api"), x))
        out.append("const BindingStatus& %s() {" % self.sym(e, "status"))
        out.append("    static const BindingStatus s = compute_binding_status(%s_table().state, nullptr, 0);" % x)
        out.append("    return s;")
        out.append("}")
        out.append("bool %s(std::string* text) { return copy_binding_status(%s(), text); }"
                   % (self.sym(e, "copy_status"), self.sym(e, "status")))
        out.append("PyObject* %s_class = nullptr;" % x)
        # the byte flag is written only for byte-based enumerations (aggregate zero otherwise)
        out.append("const EnumInfo %s = {&%s_class, %s, %s, %s, %s%s};"
                   % (info, x, cstr(e.name), self.sym(e, "api"), self.sym(e, "status"),
                      "true" if e.wide else "false", ", true" if e.byte else ""))
        out.append("PyObject* %s(%s v) { return finish_enum(v, &%s); }"
                   % (self.sym(e, "wrap"), self.enum_ctype(e), info))
        out.append("int %s(PyObject* o, void* out) { return %s<&%s>(o, out); }"
                   % (self.sym(e, "convert"), self.enum_converter(e), info))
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
    def emit_header(self):
        out = ["// Generated from the binding description; do not edit.",
               "#ifndef TARVEX_GENERATED_H", "#define TARVEX_GENERATED_H", "",
               "#include <Python.h>", "#include <string>", "",
               '#include "adapters.h"', '#include "binding.h"', '#include "class_templates.h"',
               '#include "generic_tables.h"', '#include "generic_types.h"', '#include "members.h"', '#include "startup.h"', '#include "values.h"',
               '#include "wrapper.h"', "",
               "namespace tarvex {", ""]
        for name in self.all_runtime_types():
            out.append("extern PyTypeObject rt%s_Type;" % name)
        for ns in self.namespaces:
            for c in ns.classes:
                out.append("extern PyTypeObject %s;" % self.type_sym(c))
                out.append("extern const ClassInfo %s;" % self.info_sym(c))
                out.append("void* const* %s();" % self.sym(c, "api"))
                out.append("const BindingStatus& %s();" % self.sym(c, "status"))
                out.append("bool %s(std::string* text);" % self.sym(c, "copy_status"))
                out.append("PyObject* %s(ManagedHandle h);" % self.sym(c, "wrap"))
                out.append("int %s(PyObject* o, void* out);" % self.sym(c, "convert"))
                if c.of("static") or c.of("mixed"):
                    out.append("int %s();" % self.sym(c, "populate_statics"))
            for e in ns.enums:
                out.append("extern const EnumInfo %s;" % self.info_sym(e))
                out.append("PyObject* create_%s_enum();" % self.sym(e, "")[:-1])
                out.append("PyObject* %s(%s v);" % (self.sym(e, "wrap"), self.enum_ctype(e)))
                out.append("int %s(PyObject* o, void* out);" % self.sym(e, "convert"))
        out += self.generic.declarations()
        out += ["PyObject* iter_unavailable(PyObject* self);",
                "int populate_root_namespace(PyObject* root);",
                "int add_runtime_types(PyObject* interop, PyObject* generic);", "",
                "}  // namespace tarvex", "", "#endif", ""]
        return "\n".join(out)

    def all_runtime_types(self):
        names = []
        for ns in self.namespaces:
            for c in ns.classes:
                for i in c.interfaces:
                    if i.startswith("_") and i not in names:
                        names.append(i)
        return names

    # Types the runtime defines itself (runtime/adapters.cpp), under the same symbols.
    RUNTIME_DEFINED = ("_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper",
                       "_IListWrapper", "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
                       "_ArrListWrapper")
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

    def emit_runtime_types(self):
        out = ['#include "generated.h"', "", "namespace tarvex {", ""]
        generic = set(self.generic.type_names())
        names = [n for n in self.all_runtime_types() if n not in self.RUNTIME_DEFINED and n not in generic]
        for name in names:
            module = "_generic" if "_" in name[1:] else "_interop"
            out.append("PyTypeObject rt%s_Type = make_wrapper_type({%s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false});"
                       % (name, cstr("tarvex.email._glimmex.%s.%s" % (module, name))))
        out.append("")
        out.append("PyObject* iter_unavailable(PyObject*) {")
        out.append("    PyErr_SetString(PyExc_TypeError, \"unknown wrapper type\");")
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

    def children(self, module):
        """Direct sub-namespaces of `module` (described, or parents of described ones)."""
        found = []
        for ns in self.namespaces:
            if ns.module.startswith(module + "."):
                child = ns.module[len(module) + 1:].split(".")[0]
                if child not in found:
                    found.append(child)
        if module == "tarvex.email":
            found.sort(key=lambda n: self.ROOT_ORDER.index(n) if n in self.ROOT_ORDER else 99)
        return found

    def builder_name(self, module):
        return "init_%s_module" % module[len("tarvex.email."):].replace(".", "_")

    def emit_namespace_builders(self):
        out = ['#include "generated.h"', "", "namespace tarvex {", ""]
        modules = []
        for ns in self.namespaces:
            parts = ns.module.split(".")
            for i in range(3, len(parts) + 1):
                m = ".".join(parts[:i])
                if m not in modules:
                    modules.append(m)
        for m in modules:
            out.append("PyObject* %s();" % self.builder_name(m))
            out.append("static int populate_namespace_%s(PyObject* module);" % ident(m))
        out.append("")
        for m in modules:
            ns = next((n for n in self.namespaces if n.module == m), None)
            if ns:
                for e in ns.enums:
                    self.emit_enum(out, e)
            key = ident(m)
            out.append("static PyModuleDef %s_def = {PyModuleDef_HEAD_INIT, %s, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};"
                       % (key, cstr(m)))
            out.append("PyObject* %s() {" % self.builder_name(m))
            out.append("    PyObject* module = startup_fault(\"module\", %s) ? nullptr : PyModule_Create2(&%s_def, 1013);"
                       % (cstr(m), key))
            out.append("    if (!module) { raise_module_init_error(kCodeCreateModule, %s); return nullptr; }" % cstr(m))
            out.append("    if (populate_namespace_%s(module) < 0) { Py_DECREF(module); return nullptr; }" % key)
            out.append("    return module;")
            out.append("}")
            out.append("")
            self.emit_populate(out, m, ns, root=False)
        out += ["}  // namespace tarvex", ""]
        return "\n".join(out)

    def emit_populate(self, out, module, ns, root):
        key = ident(module)
        name = "populate_root_namespace" if root else "populate_namespace_%s" % key
        out.append("int %s(PyObject* module) {" % name)
        out.append("    const char* module_name = PyModule_GetName(module);")
        out.append("    (void)module_name;")
        if root:
            out.append("    if (add_type(module, &FieldDescrType, \"_FieldDescrType\") < 0) return -1;")
            out.append("    if (add_type(module, &MixMethodDescrType, \"_MixMethodDescrType\") < 0) return -1;")
        for child in self.children(module):
            out.append("    {")
            out.append("        PyObject* child = %s();" % self.builder_name(module + "." + child))
            out.append("        if (!child || add_submodule(module, child, %s) < 0) return -1;" % cstr(child))
            out.append("    }")
        if root:
            out.append("    static PyTypeObject* const ready_first[] = {")
            for rt in self.all_runtime_types():
                out.append("        &rt%s_Type," % rt)
            out.append("        nullptr};")
            out.append("    for (PyTypeObject* const* t = ready_first; *t; ++t)")
            out.append("        if (ready_type(*t) < 0) { raise_type_init_error(kCodeTypeReady, (*t)->tp_name); return -1; }")
        if ns is not None:
            self.emit_namespace_types(out, ns)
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
    def emit_root_builder(self, ns):
        out = ['#include "generated.h"', "", "namespace tarvex {", ""]
        for m in self.children("tarvex.email"):
            out.append("PyObject* %s();" % self.builder_name("tarvex.email." + m))
        for e in ns.enums:
            self.emit_enum(out, e)
        self.emit_populate(out, "tarvex.email", ns, root=True)
        out += ["}  // namespace tarvex", ""]
        return "\n".join(out)

    def emit_namespace_types(self, out, ns):
        # The interface types the classes list (runtime types and those of other
        # namespaces) are readied first; the namespace's own interface classes are
        # readied in class order with the rest. Readying a type twice is harmless.
        own = set(c.name for c in ns.classes)
        needed = []
        for c in ns.classes:
            for i in c.interfaces:
                if i in own:
                    continue
                t = self.interface_type(ns, i)
                if t not in needed:
                    needed.append(t)
        if needed:
            out.append("    static PyTypeObject* const interfaces[] = {%s, nullptr};" % ", ".join(needed))
            out.append("    for (PyTypeObject* const* t = interfaces; *t; ++t)")
            out.append("        if (ready_type(*t) < 0) { raise_type_init_error(kCodeTypeReady, (*t)->tp_name); return -1; }")
        out.append("    static PyTypeObject* const classes[] = {")
        for c in ns.classes:
            out.append("        &%s," % self.type_sym(c))
        out.append("        nullptr};")
        out.append("    for (PyTypeObject* const* t = classes; *t; ++t)")
        out.append("        if (ready_type(*t) < 0) { raise_type_init_error(kCodeTypeReady, (*t)->tp_name); return -1; }")
        for e in ns.enums:
            x = self.sym(e, "")[:-1]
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
            T = self.type_sym(c)
            out.append("    // %s" % c.name)
            out.append("    if (startup_fault(\"register\", %s.tp_name) || register_type(%s, &%s) < 0) {"
                       % (T, cstr(c.managed_name), T))
            out.append("        raise_type_init_error(kCodeTypeReady, %s.tp_name);" % T)
            out.append("        return -1;")
            out.append("    }")
            if c.interfaces:
                out.append("    {")
                out.append("        static PyTypeObject* const ifaces[] = {%s};"
                           % ", ".join(self.interface_type(ns, i) for i in c.interfaces))
                out.append("        if (mark_wrapper_type(&%s, ifaces, %d) < 0) return -1;" % (T, len(c.interfaces)))
                out.append("    }")
            else:
                out.append("    if (mark_wrapper_type(&%s, nullptr, 0) < 0) return -1;" % T)
            if c.outer:
                outer = ns.find(c.outer)
                OT = self.type_sym(outer)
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
                out.append("    if (%s() < 0) return -1;" % self.sym(c, "populate_statics"))

    # ---- the reference side -----------------------------------------------------------------------
    def emit_refclr(self, ns):
        """The reference side's entry files of a namespace: (text, ...), its
        classes and enumerations in order, a new file whenever one would grow
        past REFCLR_FILE_BYTES (so no unit becomes a long pole)."""
        blocks = []  # (lines, type definition, entries) of each class and enumeration
        for c in ns.classes:
            out, entries = [], []
            x = "%s_%s" % (ident(ns.key), c.snake)
            base = self.managed_base(ns, c)
            ifaces = [self.resolve(ns, i).managed_name for i in c.interfaces if not i.startswith("_")]
            ifaces += self.generic_interfaces(c)
            out.append("const char* const %s_ifaces[] = {%s};" % (x, ", ".join([cstr(i) for i in ifaces] + ["nullptr"])))
            kind = {"interface": "model::kInterface", "static": "model::kStatic"}.get(c.kind, "model::kClass")
            type_def = "{%s, %s, %s_ifaces, %s}" % (cstr(c.managed_name), cstr(base) if base else "nullptr", x, kind)
            self.emit_refclr_class(out, c, x, entries)
            blocks.append((out, type_def, entries))
        for e in ns.enums:
            out, entries = [], []
            x = "%s_%s" % (ident(ns.key), e.snake)
            self.emit_refclr_enum(out, e, x, entries)
            blocks.append((out, "{%s, nullptr, nullptr, model::kEnum}" % cstr(e.managed_name), entries))
        files, chunk, size = [], [], 0
        for block in blocks:
            block_size = sum(len(line) + 1 for line in block[0])
            if chunk and size + block_size > REFCLR_FILE_BYTES:
                files.append(chunk)
                chunk, size = [], 0
            chunk.append(block)
            size += block_size
        if chunk or not files:
            files.append(chunk)
        return [self.emit_refclr_file(chunk) for chunk in files]

    def emit_refclr_file(self, blocks):
        out = ["// Generated from the binding description; do not edit.",
               '#include "model.h"', '#include "elements.h"', '#include "shapes.h"', '#include "keeps.h"', "",
               "using namespace tarvex_ref;", ""]
        protos = sorted(set(p for lines, _, _ in blocks for p in lines if p.startswith("//behave ")))
        if protos:
            # hand-written behaviours of chosen entries (a signature that differs fails the link)
            out.append("namespace tarvex_ref {")
            out.append("namespace behave {")
            out += [p[len("//behave "):] for p in protos]
            out += ["}  // namespace behave", "}  // namespace tarvex_ref", ""]
        out += ["namespace {", ""]
        for lines, _, _ in blocks:
            out += [line for line in lines if not line.startswith("//behave ")]
        out.append("const model::TypeDef kTypes[] = {")
        for _, type_def, _ in blocks:
            out.append("    %s," % type_def)
        out.append("};")
        out.append("const model::TypeTable kTypeRegistration(kTypes);")
        out.append("const EntryDef kEntries[] = {")
        for _, _, entries in blocks:
            for t, e, fn in entries:
                out.append("    {%s, %s, entry_ptr(&%s)}," % (cstr(t), cstr(e), fn))
        out.append("};")
        out.append("const EntryTable kEntryRegistration(kEntries);")
        out += ["", "}  // namespace", ""]
        return "\n".join(out)

    def ref_entry(self, out, entries, c, fname, entry, ret, params, logs, body, neutral, self_handle):
        out.append("%s %s(%s) {" % (ret, fname, ", ".join(params) or "void"))
        log = "".join("." + l for l in logs)
        out.append("    Call c(%s); c%s;" % (cstr(entry), log) if log else "    Call c(%s);" % cstr(entry))
        out.append("    if (c.begin()) return%s;" % ((" " + neutral) if neutral else ""))
        if self_handle:
            out.append("    ObjectPtr o = require(self);")
            out.append("    if (!o) return%s;" % ((" " + neutral) if neutral else ""))
        behaviour = self.behaviours.get((c.ns.key, c.name, entry))
        if behaviour:
            # Hand-written behaviour; a result scripted for the entry still takes the generated body.
            args = (["*o"] if self_handle else []) + [p.replace("*", " ").split()[-1] for p in params]
            call = "behave::%s(%s)" % (behaviour, ", ".join(args))
            if ret == "void":
                out.append("    if (!has_result_script(c.entry())) { %s; return; }" % call)
            else:
                out.append("    if (!has_result_script(c.entry())) return %s;" % call)
            out.append("//behave %s %s(%s);" % (
                ret, behaviour, ", ".join((["Object& self_object"] if self_handle else []) + params) or "void"))
        for line in body:
            out.append("    " + line)
        out.append("}")
        entries.append((c.interop_type, entry, fname))

    def neutral(self, ret):
        return {"void": "", "PyObjectRef": "nullptr", "ManagedHandle": "nullptr"}.get(ret, "0")

    def emit_refclr_class(self, out, c, x, entries):
        ns = c.ns
        for m in c.of("ctor"):
            o = m.overloads[0]
            params, logs = self.ref_params(ns, o.params)
            body = [self.ref_construct(c, o)]
            if (ns.key, c.name, o.entry) not in self.behaviours:
                body = self.ref_ctor_keeps(c, o, body[0])
            self.ref_entry(out, entries, c, "%s_%s" % (x, o.entry), o.entry, "ManagedHandle", params, logs,
                           body, "nullptr", False)
        for m in c.members:
            if m.what not in ("method", "mixed"):
                continue
            forms = [(o, o.result or m.result, m.static or m.what == "mixed") for o in m.overloads]
            if m.instance:
                forms.append((m.instance, m.instance_result or "None", False))
            for o, result, static in forms:
                if o.via_class is not None or o.attempt is not None:
                    continue  # the entry is the other class's
                if self.shaped(o.params, result):
                    self.emit_refclr_shaped(out, entries, c, "%s_%s" % (x, o.entry), o, result, static)
                    continue
                params, logs = self.ref_params(ns, o.params)
                if not static:
                    params.insert(0, "ManagedHandle self")
                    logs.insert(0, "handle(self)")
                ret, out_type, _, body = self.result(ns, result, m.options)
                if out_type:
                    params.append("%s* out" % out_type)
                lines = [body] if body else []
                # Save to / load from a stream or a file: the object's state goes through it.
                streams = ["a%d" % i for i, p in enumerate(o.params) if p.kind == "Stream"]
                paths = ["a%d" % i for i, p in enumerate(o.params)
                         if p.kind == "String" and p.keyword in ("file_name", "filename", "file_path", "path")]
                declared = self.resolve(ns, result) if ret == "ManagedHandle" and not GENERIC_RE.match(result) else None
                state = self.ref_state_lines(ns, m, o, result, static, ret)
                if state is not None:
                    lines = state
                elif streams and not static and m.managed.startswith("Save"):
                    lines.insert(0, "model::save_to_stream(*o, %s);" % streams[0])
                elif streams and static and loads_saved_state(m) and declared:
                    lines = ["return model::load_from_stream(%s, %s);" % (streams[0], cstr(declared.managed_name))]
                elif paths and not static and m.managed.startswith("Save"):
                    lines.insert(0, "model::save_to_path(*o, %s);" % paths[0])
                elif paths and static and m.managed.startswith(("Load", "From")) and declared:
                    lines = ["return model::load_from_path(%s, %s);" % (paths[0], cstr(declared.managed_name))]
                if not static:
                    lines.insert(0, "(void)o;")
                self.ref_entry(out, entries, c, "%s_%s" % (x, o.entry), o.entry, ret, params, logs, lines,
                               self.neutral(ret), not static)
        for m in c.of("static"):
            if m.settable or getattr(m, "table", None):
                continue
            # A read-only static attribute is a managed constant: a result of its entry.
            ret, out_type, _, body = self.result(ns, m.kind)
            gp = ["%s* out" % out_type] if out_type else []
            self.ref_entry(out, entries, c, "%s_%s" % (x, m.get_entry), m.get_entry, ret, gp, [], [body],
                           self.neutral(ret), False)
        typed_rows = []
        for m in c.of("property") + [s for s in c.of("static") if s.settable]:
            if getattr(m, "via_class", None) is not None:
                continue  # the entries are the other class's
            if m.kind in self.OPTIONAL_PROPERTIES:
                self.emit_refclr_optional_property(out, entries, c, x, m)
                continue
            static = m.what == "static"
            target = ("*model::static_object(%s)" % cstr(c.managed_name)) if static else "*o"
            ret, out_type, get_body, set_body, ptype, plog = self.ref_property(ns, m.kind, target, m.managed, m.options)
            tag = None if static else self.typed_tag(c, m)
            if tag is not None:
                # the typed property and its tag in the property collection are one value
                get_body = ["keep::pull(*o, %s, 0x%XLL);" % (cstr(m.managed), tag)] + get_body
                set_body = set_body + ["keep::push(*o, %s, 0x%XLL);" % (cstr(m.managed), tag)]
                typed_rows.append("{%s, %s, 0x%XLL}," % (cstr(c.managed_name), cstr(m.managed), tag))
            params = [] if static else ["ManagedHandle self"]
            logs = [] if static else ["handle(self)"]
            gp = list(params) + (["%s* out" % out_type] if out_type else [])
            self.ref_entry(out, entries, c, "%s_%s" % (x, m.get_entry), m.get_entry, ret, gp, logs, get_body,
                           self.neutral(ret), not static)
            if m.settable:
                sp = list(params) + ["%s v" % ptype]
                self.ref_entry(out, entries, c, "%s_%s" % (x, m.set_entry), m.set_entry, "void", sp,
                               logs + [plog % "v"], set_body, "", not static)
        if typed_rows:
            out.append("const keep::TypedTag %s_typed_tags[] = {" % x)
            out += ["    " + r for r in typed_rows]
            out.append("};")
            out.append("const keep::TypedTagTable %s_typed_tag_registration(%s_typed_tags);" % (x, x))
        for m in c.of("entry"):
            self.ref_entry(out, entries, c, "%s_%s" % (x, m.pyname), m.pyname, "int32_t",
                           ["ManagedHandle self", "int32_t index", "ManagedHandle* out"], ["handle(self)", "i64(index)"],
                           ["(void)o; *out = nullptr;", "return 0;"], "0", True)
        self.emit_refclr_btp(out, c, x, entries)

    def ref_state_lines(self, ns, m, o, result, static, ret):
        """The body of a method marked `state=save` or `state=load` on the reference
        side: the object's deep state goes to (or a new object comes from) the
        overload's Stream parameter, else the file at its first String parameter.
        None for other methods and for overloads with neither parameter."""
        what = m.options.get("state")
        if what not in ("save", "load"):
            return None
        kinds = [p.kind for p in o.params]
        if "Stream" in kinds:
            arg, target = "a%d" % kinds.index("Stream"), "stream"
        elif "String" in kinds:
            arg, target = "a%d" % kinds.index("String"), "file"
        else:
            return None
        target = {"stream": "stream", "file": "path"}[target]
        if what == "save" and not static:
            return ["model::save_to_%s(*o, %s);" % (target, arg)]
        if what == "load" and static and ret == "ManagedHandle":
            return ["return model::load_from_%s(%s, %s);"
                    % (target, arg, cstr(self.resolve(ns, result).managed_name))]
        return None

    # Optional-value properties on the reference side: (getter C type, getter out parameters,
    # the stored value handed back, the nullable answer while nothing is stored, its neutral
    # value, the setter's value type and log, the store of the value).
    OPTIONAL_PROPERTIES = {
        "DateTime?": ("void", ["int32_t* has", "DateTimeRecord* out"],
                      ["    model::get_datetime(*o, %s, out);", "    return;"], "model::nullable_datetime(c, has, out);",
                      "", "int64_t", "datetime(v)", "model::set_datetime(*o, %s, has ? v : 0);"),
        "Boolean?": ("uint8_t", ["int32_t* has"], ["    return model::get_bool(*o, %s);"],
                     "return static_cast<uint8_t>(model::nullable_int(c, has));", "0", "uint8_t", "boolean(v)",
                     "model::set_bool(*o, %s, has != 0 && v != 0);"),
        "Int32?": ("int32_t", ["int32_t* has"], ["    return static_cast<int32_t>(model::get_int(*o, %s));"],
                   "return static_cast<int32_t>(model::nullable_int(c, has));", "0", "int32_t", "i64(v)",
                   "model::set_int(*o, %s, has ? v : 0);"),
    }

    def emit_refclr_optional_property(self, out, entries, c, x, m):
        """A `DateTime?`, `Boolean?` or `Int32?` property: the setter stores the flag beside the
        value (its `.HasValue` slot); the getter hands the stored value back with the flag set,
        or answers as a nullable result (a scripted "int", else the flag 0) while nothing was
        stored."""
        ret, outs, stored, answer, neutral, vtype, vlog, store = self.OPTIONAL_PROPERTIES[m.kind]
        p, flag = cstr(m.managed), cstr(m.managed + ".HasValue")
        test = "if (has && out && model::get_int(*o, %s)) {" if "DateTimeRecord* out" in outs else \
            "if (has && model::get_int(*o, %s)) {"
        self.ref_entry(out, entries, c, "%s_%s" % (x, m.get_entry), m.get_entry, ret,
                       ["ManagedHandle self"] + outs, ["handle(self)"],
                       [test % flag, "    *has = 1;"] + [line % p if "%s" in line else line for line in stored]
                       + ["}", answer], neutral, True)
        if m.settable:
            self.ref_entry(out, entries, c, "%s_%s" % (x, m.set_entry), m.set_entry, "void",
                           ["ManagedHandle self", "int32_t has", "%s v" % vtype],
                           ["handle(self)", "i64(has)", vlog],
                           ["model::set_int(*o, %s, has != 0);" % flag, store % p], "", True)

    @staticmethod
    def ref_construct(c, o):
        """A constructor's body on the reference side: a class marked `keeps=stream` keeps
        the file object its stream parameter got for the calls that follow."""
        streams = ["a%d" % i for i, p in enumerate(o.params) if p.kind == "Stream"]
        if streams and c.keeps_stream:
            return "return model::construct_keeping_stream(%s, %s);" % (cstr(c.managed_name), streams[0])
        return "return model::construct(%s);" % cstr(c.managed_name)

    # ---- constructor arguments kept in the properties that read them ---------------------
    # A parameter and a property of the same kind: the setter's store.
    KEEP_VALUES = {
        "Boolean": "model::set_bool(%s, %s, %s);", "Int32": "model::set_int(%s, %s, %s);",
        "Int64": "model::set_int(%s, %s, %s);", "UInt32": "model::set_int(%s, %s, %s);",
        "UInt16": "model::set_int(%s, %s, %s);", "TimeSpan": "model::set_int(%s, %s, %s);",
        "Double": "model::set_double(%s, %s, %s);", "Single": "model::set_double(%s, %s, %s);",
        "DateTime": "model::set_datetime(%s, %s, %s);", "Guid": "model::set_guid(%s, %s, %s);",
        "Decimal": "model::set_decimal(%s, %s, %s);", "Bytes": "model::set_bytes(%s, %s, %s);",
    }

    def described_chain(self, c):
        """Class c, then each base class the description has, nearest first."""
        seen = set()
        while c is not None and id(c) not in seen:
            seen.add(id(c))
            yield c
            if not c.base or apidesc.generic_base(c.base):
                return
            c = self.resolve(c.ns, c.base)

    def find_property(self, c, pyname):
        """The property named pyname of class c or of a base class in the description."""
        for d in self.described_chain(c):
            for m in d.of("property"):
                if m.pyname == pyname:
                    return m, d
        return None, None

    def class_of_hash(self, h):
        for ns in self.namespaces:
            for c in ns.classes:
                if c.hash == h and c.kind != "interface" and not c.protocol:
                    return c
        return None

    def keep_target(self, c, keyword):
        """[(property, declaring class), ...] along the parameter's path, or None."""
        path = c.keeps.get(keyword, keyword)
        if path == "-":
            return None
        chain, owner = [], c
        for i, name in enumerate(path.split(".")):
            m, decl = self.find_property(owner, name) if owner is not None else (None, None)
            if m is None:
                if keyword in c.keeps:
                    raise DescriptionError("%s: keep %s=%s: no property %s" % (c.line, keyword, path, name))
                return None
            chain.append((m, decl))
            if i < len(path.split(".")) - 1:
                desc = self.resolve(decl.ns, m.kind) if not GENERIC_RE.match(m.kind) else None
                owner = desc if isinstance(desc, ClassDesc) else None
        return chain

    def text_rule(self, e):
        """(text property, name property) of a class made from one text, e.g. an address: its
        constructor of one String parameter keeps it in a String property (and the second of a
        (String, String) constructor names a second String property), else None."""
        def string_prop(keyword):
            chain = self.keep_target(e, keyword)
            if chain and len(chain) == 1 and chain[0][0].kind == "String":
                return chain[0][0].managed
            return None
        text = name = None
        for m in e.of("ctor"):
            ps = m.overloads[0].params
            if len(ps) == 1 and ps[0].kind == "String":
                text = text or string_prop(ps[0].keyword)
            if len(ps) == 2 and ps[0].kind == ps[1].kind == "String":
                name = name or string_prop(ps[1].keyword)
        return (text, name) if text else None

    def keep_line(self, ns, target, p, arg, m, decl):
        """The statement keeping argument arg (parameter p) in property m of decl, or None."""
        prop = cstr(m.managed)
        if p.kind == m.kind:
            if p.kind == "String":
                return "keep::text(%s, %s, %s)" % (target, prop, arg)
            if p.kind == "Stream":
                return "keep::stream(%s, %s, %s)" % (target, prop, arg)
            if p.kind in self.KEEP_VALUES:
                return "(%s, true)" % self.KEEP_VALUES[p.kind].rstrip(";") % (target, prop, arg)
        if p.kind in self.OPTIONAL_PARAMS or p.kind == "Boolean?" or GENERIC_RE.match(p.kind) \
                or GENERIC_RE.match(m.kind) or m.kind in self.KEEP_VALUES or m.kind in ("String", "Stream", "Object"):
            return None
        pdesc = None if p.kind in self.KEEP_VALUES or p.kind in ("String", "Stream", "Object", "IEnumerable",
                                                                  "ReflectionEnum") else self.resolve(ns, p.kind)
        mdesc = self.resolve(decl.ns, m.kind)
        if isinstance(mdesc, EnumDesc):
            return "(model::set_int(%s, %s, %s), true)" % (target, prop, arg) if pdesc is mdesc else None
        if pdesc is not None and not isinstance(pdesc, ClassDesc):
            return None
        if pdesc is mdesc or (pdesc is not None and mdesc.kind == "interface"
                              and mdesc.name in pdesc.interfaces):
            return "keep::%s(%s, %s, %s)" % ("record" if pdesc.kind == "interface" else "object", target, prop, arg)
        h = (mdesc.protocol or "")[len("list:"):] if (mdesc.protocol or "").startswith("list:") else None
        element = self.class_of_hash(h) if h else None
        if p.kind == "String":
            made = element or mdesc
            rule = self.text_rule(made) if made.kind != "interface" else None
            if not rule:
                return None
            text, name = cstr(rule[0]), cstr(rule[1]) if rule[1] else "nullptr"
            if element:
                return "keep::text_list(%s, %s, %s, %s, %s, %s, %s)" % (
                    target, prop, cstr(mdesc.managed_name), cstr(element.managed_name), text, name, arg)
            return "keep::text_object(%s, %s, %s, %s, %s, %s)" % (
                target, prop, cstr(mdesc.managed_name), text, name, arg)
        if element is not None and pdesc is element:
            return "keep::object_list(%s, %s, %s, %s)" % (target, prop, cstr(mdesc.managed_name), arg)
        return None

    # The tag types a typed property's kind is stored as.
    TAG_TYPES = {"String": (0x001F, 0x001E), "DateTime": (0x0040,), "Boolean": (0x000B,),
                 "Int32": (0x0003, 0x0002), "Int64": (0x0014,)}

    def property_tags(self):
        """MapiPropertyTag's tabled constants: attribute name -> the reference side's value."""
        if not hasattr(self, "_property_tags"):
            self._property_tags = {}
            for ns in self.namespaces:
                t = ns.find("MapiPropertyTag") if ns.key == "mapi" else None
                if isinstance(t, ClassDesc):
                    self._property_tags = dict((m.pyname, m.value) for m in static_tables.tabled(t)
                                               if m.value is not None)
        return self._property_tags

    def container_interface(self, c):
        """True for a MAPI interface that property containers implement (IMapiMessageItem): a
        property set through it is the same value as the container's own property and its tag."""
        if c.kind != "interface" or c.ns.key != "mapi":
            return False
        return any(c.name in d.interfaces and self.derives_from(d, "MapiPropertyContainer")
                   for d in c.ns.classes)

    def derives_from(self, c, name):
        """Whether class c is the mapi class `name` or derives from it."""
        return any(d.ns.key == "mapi" and d.name == name for d in self.described_chain(c))

    def typed_tag(self, c, m):
        """The tag of a typed property of a MAPI property container: the MapiPropertyTag constant
        of the property's name in upper case, which must be of a type the property's kind is
        stored as (an enumeration: an integer type). None for other properties."""
        if not (self.derives_from(c, "MapiPropertyContainer") or self.container_interface(c)):
            return None
        tag = self.property_tags().get(m.pyname.upper())
        if tag is None:
            return None
        kind = m.kind
        if kind not in self.TAG_TYPES:
            desc = self.resolve(c.ns, kind) if not GENERIC_RE.match(kind) else None
            if not isinstance(desc, EnumDesc):
                return None
            kind = "Int64" if desc.wide else "Int32"
        if tag & 0xFFFF not in self.TAG_TYPES[kind]:
            raise DescriptionError("%s: %s.%s is %s but MapiPropertyTag.%s (0x%08X) is of type 0x%04X"
                                   % (m.line, c.name, m.pyname, m.kind, m.pyname.upper(), tag, tag & 0xFFFF))
        return tag

    def ctor_keeps(self, c, o):
        """[(parameter index, C++ statements), ...] of the arguments the constructor keeps."""
        kept = []
        for i, p in enumerate(o.params):
            if apidesc.OUT_RE.match(p.kind):
                continue
            chain = self.keep_target(c, p.keyword)
            if not chain:
                continue
            lines, target = [], "*k"
            for depth, (m, decl) in enumerate(chain[:-1]):
                desc = self.resolve(decl.ns, m.kind)
                var = "t%d_%d" % (i, depth)
                lines.append("Object* %s = ok ? keep::child(%s, %s, %s) : nullptr;"
                             % (var, target, cstr(m.managed), cstr(desc.managed_name)))
                lines.append("ok = ok && %s;" % var)
                target = "*" + var
            stmt = self.keep_line(c.ns, target, p, "a%d" % i, chain[-1][0], chain[-1][1])
            if stmt is None:
                if p.keyword in c.keeps:
                    raise DescriptionError("%s: keep %s: the parameter's kind %s does not fit %s"
                                           % (c.line, p.keyword, p.kind, chain[-1][0].kind))
                continue
            kept.append((i, lines + ["ok = ok && %s;" % stmt]))
        return kept

    def ref_ctor_keeps(self, c, o, construct):
        """The constructor's body: the object made, then every argument that corresponds to a
        property kept in it; a refused argument gives the new handle back and null."""
        kept = self.ctor_keeps(c, o)
        if not kept:
            return [construct]
        body = [construct.replace("return ", "ManagedHandle h = ", 1),
                "ObjectPtr k = h ? require(h) : nullptr;", "if (!k) return h;", "bool ok = true;"]
        for _, lines in kept:
            body += lines
        body += ["if (ok) return h;", "free_handle(h);", "return nullptr;"]
        return body

    def emit_refclr_shaped(self, out, entries, c, fname, o, result, static):
        """A nullable getter answers a scripted "int" with the flag set (no script: the flag
        stays 0); a "try" member answers a scripted "int" and stores the default it got
        (or a scripted value) in its out slot (model::try_* in shapes.h)."""
        ns = c.ns
        params, logs = self.ref_params(ns, o.params)
        if not static:
            params.insert(0, "ManagedHandle self")
            logs.insert(0, "handle(self)")
        ret, trailing, _, _, _ = self.shape_signature(ns, o.params, result)
        if result in self.NULLABLE:
            if ret == "void":
                params += ["int32_t* has", "DateTimeRecord* out"]
                body = ["model::nullable_datetime(c, has, out);"]
            else:
                params.append("int32_t* has")
                body = ["return static_cast<%s>(model::nullable_int(c, has));" % ret]
        else:
            i = next(k for k, p in enumerate(o.params) if apidesc.OUT_RE.match(p.kind))
            element, row = self.out_element(ns, o.params[i].kind)
            if row[4] == "ManagedHandle" and ret == "void":
                params += ["ManagedHandle* found", "ManagedHandle* out_handles"]
                body = ["model::try_object(c, a%d, found, out_handles, %s);" % (i, cstr(element.managed_name))]
            elif result != "Boolean":
                params.append("PyObjectRef* slots")
                if ret == "PyObject*":
                    ret = "PyObjectRef"
                    body = ["return model::marker_string(c, a%d, slots);" % i]
                else:
                    desc = self.resolve(ns, result)
                    body = ["return model::marker_object(c, a%d, slots, %s);" % (i, cstr(desc.managed_name))]
            elif row[4] == "ManagedHandle":
                params += ["ManagedHandle* found", "ManagedHandle* out_handles"]
                body = ["return model::try_object(c, a%d, found, out_handles, %s);" % (i, cstr(element.managed_name))]
            else:
                params.append("%s* out" % row[4])
                body = ["return model::try_%s(c, a%d, out);" % (element.lower(), i)]
        if not static:
            body.insert(0, "(void)o;")
        self.ref_entry(out, entries, c, fname, o.entry, ret, params, logs, body, self.neutral(ret), not static)

    def emit_refclr_btp(self, out, c, x, entries):
        t = cstr(c.managed_name)
        interface = c.kind == "interface"
        for b in c.btp:
            entry = "btp_" + b
            fname = "%s_%s" % (x, entry)
            if b == "TypeOf":
                self.ref_entry(out, entries, c, fname, entry, "int32_t", ["ManagedHandle* out"], [],
                               ["return model::type_of(%s, out);" % t], "0", False)
            elif b == "CastTo" or (b == "CastAs" and interface):
                self.ref_entry(out, entries, c, fname, entry, "int32_t", ["const ObjectArg* src", "ManagedHandle* out"],
                               ["object_arg(src)"], ["return model::cast_record(%s, src, out);" % t], "-1", False)
            elif b == "CastAs":
                self.ref_entry(out, entries, c, fname, entry, "int32_t", ["ManagedHandle src", "ManagedHandle* out"],
                               ["handle(src)"], ["return model::cast_handle(%s, src, out);" % t], "-1", False)
            elif b == "IsAssignable" and interface:
                self.ref_entry(out, entries, c, fname, entry, "int32_t", ["const ObjectArg* src"],
                               ["object_arg(src)"], ["return model::is_assignable_record(%s, src);" % t], "0", False)
            elif b == "IsAssignable":
                self.ref_entry(out, entries, c, fname, entry, "int32_t", ["ManagedHandle src"],
                               ["handle(src)"], ["return model::is_assignable_handle(%s, src);" % t], "0", False)
            elif b == "ReInterpretObj":
                self.ref_entry(out, entries, c, fname, entry, "int32_t", ["ManagedHandle src", "ManagedHandle* out"],
                               ["handle(src)"], ["return model::reinterpret(%s, src, out);" % t], "0", False)
            elif b == "CastFrom":
                self.ref_entry(out, entries, c, fname, entry, "int32_t",
                               ["ManagedHandle self", "ManagedHandle type", "ManagedHandle* out"],
                               ["handle(self)", "handle(type)"],
                               ["(void)o; (void)type;", "return model::cast_handle(\"System.Object\", self, out);"],
                               "0", True)
            elif b == "SqGetItemNoCheck" and c.protocol == "headers":
                # a string collection reads its own storage
                self.ref_entry(out, entries, c, fname, entry, "PyObjectRef",
                               ["ManagedHandle self", "int32_t index"], ["handle(self)", "i64(index)"],
                               ["(void)o;", "return lists::string_item_nocheck(self, index);"], "nullptr", True)
            elif b == "SqGetItem" and c.protocol == "headers":
                self.ref_entry(out, entries, c, fname, entry, "int32_t",
                               ["ManagedHandle self", "int32_t index", "PyObjectRef* out"],
                               ["handle(self)", "i64(index)"],
                               ["(void)o;", "ResultScript s;",
                                "if (take_result_script(c.entry(), \"int\", &s)) return static_cast<int32_t>(s.value);",
                                "return lists::string_item(self, index, out);"], "-1", True)
            elif b == "SqGetItemNoCheck":
                self.ref_entry(out, entries, c, fname, entry, "PyObjectRef",
                               ["ManagedHandle self", "int32_t index"], ["handle(self)", "i64(index)"],
                               ["(void)o;", "return model::result_string(c);"], "nullptr", True)
            elif b == "SqGetItem":
                # a scripted "int" code (default 2); code 0 hands out an item of the item class
                item = self.resolve(c.ns, c.item).managed_name if c.item else "System.Object"
                self.ref_entry(out, entries, c, fname, entry, "int32_t",
                               ["ManagedHandle self", self.item_index_ctype(c) + " index", "ManagedHandle* out"],
                               ["handle(self)", "i64(index)"],
                               ["(void)o;", "return model::item_code(c, %s, out);" % cstr(item)],
                               "0", True)
            elif b == "SqSetItem":
                self.ref_entry(out, entries, c, fname, entry, "int32_t",
                               ["ManagedHandle self", self.item_index_ctype(c) + " index", "ManagedHandle value"],
                               ["handle(self)", "i64(index)", "handle(value)"],
                               ["(void)o;", "return static_cast<int32_t>(model::result_int(c, 0));"], "0", True)

    def emit_refclr_enum(self, out, e, x, entries):
        t = cstr(e.managed_name)
        v = self.enum_ctype(e)  # the member value's type; the model overloads both widths
        specs = {
            "btp_TypeOf": ("int32_t", ["ManagedHandle* out"], [], "return model::type_of(%s, out);" % t),
            "btp_CastTo": ("int32_t", ["const ObjectArg* src", v + "* out"], ["object_arg(src)"],
                           "return model::enum_cast_record(%s, src, out);" % t),
            "btp_ReInterpretObj": ("int32_t", ["ManagedHandle src", v + "* out"], ["handle(src)"],
                                   "return model::enum_reinterpret(%s, src, out);" % t),
            "btp_AsUniEnum": ("int32_t", [v + " value", "ManagedHandle* out"], ["i64(value)"],
                              "return model::enum_as_uni_enum(%s, value, out);" % t),
            "btp_CastAs": ("int32_t", ["ManagedHandle src", v + "* out"], ["handle(src)"],
                           "return model::enum_cast_handle(%s, src, out);" % t),
            "btp_IsAssignable": ("int32_t", ["ManagedHandle src"], ["handle(src)"],
                                 "return model::is_assignable_handle(%s, src);" % t),
            "btp_GetType": ("int32_t", [v + " value", "ManagedHandle* out"], ["i64(value)"],
                            "return model::enum_get_type(%s, value, out);" % t),
        }
        for entry in e.entries:
            ret, params, logs, body = specs[entry]
            self.ref_entry(out, entries, e, "%s_%s" % (x, entry), entry, ret, params, logs, [body], "0", False)

    def ref_params(self, ns, params):
        decls, logs = [], []
        for i, p in enumerate(params):
            if p.kind == "Boolean?":
                # logged as "true", "false", or "null" for a flag of 0
                decls.append("int32_t a%d_set, uint8_t a%d" % (i, i))
                logs.append('token(a%d_set ? (a%d ? "true" : "false") : "null")' % (i, i))
                continue
            _, _, _, _, ctype, log = self.arg(ns, p.kind, i)
            if p.kind in self.OPTIONAL_PARAMS:
                # two C parameters: the has-value flag aNh, then the value aN
                decls += ["int32_t a%dh" % i, "%s a%d" % (self.OPTIONAL_PARAMS[p.kind][0], i)]
                logs.append(log % (("a%d" % i,) * 2))
                continue
            decls.append("%s a%d" % (ctype, i))
            logs.append(log % ("a%d" % i))
        return decls, logs

    def ref_property(self, ns, kind, target, prop, options=None):
        """(getter return type, getter out type, getter body, setter body, setter param type, log)."""
        p = cstr(prop)
        simple = {
            "String": ("PyObjectRef", None, "return model::get_string(%s, %s);", "model::set_string(%s, %s, v);",
                       "const UnicodeView*", "view(%s)"),
            "Object": ("PyObjectRef", None, "return model::get_string(%s, %s);", "(void)v; (void)%s; (void)%s;",
                       "const VariantRecord*", "variant(%s)"),
            "Bytes": ("PyObjectRef", None, "return model::get_bytes(%s, %s);", "model::set_bytes(%s, %s, v);",
                      "const ByteArrayPayload*", "bytes(%s)"),
            "Boolean": ("uint8_t", None, "return model::get_bool(%s, %s);", "model::set_bool(%s, %s, v);",
                        "uint8_t", "boolean(%s)"),
            "Int32": ("int32_t", None, "return static_cast<int32_t>(model::get_int(%s, %s));",
                      "model::set_int(%s, %s, v);", "int32_t", "i64(%s)"),
            "Int64": ("int64_t", None, "return model::get_int(%s, %s);", "model::set_int(%s, %s, v);",
                      "int64_t", "i64(%s)"),
            "UInt32": ("uint32_t", None, "return static_cast<uint32_t>(model::get_int(%s, %s));",
                       "model::set_int(%s, %s, v);", "uint32_t", "i64(%s)"),
            "UInt16": ("uint16_t", None, "return static_cast<uint16_t>(model::get_int(%s, %s));",
                       "model::set_int(%s, %s, v);", "uint16_t", "i64(%s)"),
            "Double": ("double", None, "return model::get_double(%s, %s);", "model::set_double(%s, %s, v);",
                       "double", "f64(%s)"),
            "Single": ("float", None, "return static_cast<float>(model::get_double(%s, %s));",
                       "model::set_double(%s, %s, v);", "float", "f64(%s)"),
            "TimeSpan": ("int64_t", None, "return model::get_int(%s, %s);", "model::set_int(%s, %s, v);",
                         "int64_t", "i64(%s)"),
            "DateTime": ("void", "DateTimeRecord", "model::get_datetime(%s, %s, out);",
                         "model::set_datetime(%s, %s, v);", "int64_t", "datetime(%s)"),
            # read-only: the stored date with offset 0
            "DateTimeOffset": ("void", "DateTimeRecord", "model::get_datetime(%s, %s, out);",
                               "(void)v; (void)%s; (void)%s;", "int64_t", "datetime(%s)"),
            "Guid": ("void", "GuidValue", "model::get_guid(%s, %s, out);", "model::set_guid(%s, %s, v);",
                     "const GuidValue*", "guid(%s)"),
            "Decimal": ("void", "DecimalValue", "model::get_decimal(%s, %s, out);",
                        "model::set_decimal(%s, %s, v);", "const DecimalValue*", "decimal(%s)"),
            "Stream": ("void", "ResultRecord", "model::get_result_record(%s, %s, \"System.IO.Stream\", out);",
                       "(void)v; (void)%s; (void)%s;", "const StreamArg*", "stream(%s)"),
        }
        if kind in simple:
            ret, out_type, g, s, ptype, log = simple[kind]
            return ret, out_type, [g % (target, p)], [s % (target, p)], ptype, log
        m = GENERIC_RE.match(kind)
        if m and m.group(1) == "Array" and "result" not in (options or {}):
            declared = cstr("System.Collections.Generic.List`1[%s]" % m.group(2))
            return ("ManagedHandle", None, ["return model::get_object(%s, %s, %s);" % (target, p, declared)],
                    ["(void)v; (void)%s;" % target], "const GenericArg*", "generic(%s)")
        if m:
            declared = cstr("System.Collections.Generic.List`1[%s]" % m.group(2))
            return ("void", "ResultRecord", ["model::get_result_record(%s, %s, %s, out);" % (target, p, declared)],
                    ["(void)v; (void)%s;" % target], "const GenericArg*", "generic(%s)")
        desc = self.resolve(ns, kind)
        if isinstance(desc, EnumDesc):
            v = self.enum_ctype(desc)
            return (v, None, ["return static_cast<%s>(model::get_int(%s, %s));" % (v, target, p)],
                    ["model::set_int(%s, %s, v);" % (target, p)], v, "i64(%s)")
        if desc.kind == "interface":
            return ("void", "TypedHandle", ["model::get_typed(%s, %s, %s, out);" % (target, p, cstr(desc.managed_name))],
                    ["model::set_record(%s, %s, v);" % (target, p)], "const ObjectArg*", "object_arg(%s)")
        return ("ManagedHandle", None, ["return model::get_object(%s, %s, %s);" % (target, p, cstr(desc.managed_name))],
                ["model::set_object(%s, %s, v);" % (target, p)], "ManagedHandle", "handle(%s)")


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    api_dir, out_dir = argv[1], argv[2]
    try:
        namespaces = apidesc.load(api_dir)
    except apidesc.DescriptionError as e:
        sys.stderr.write("description error:\n%s\n" % e)
        return 1
    gen = Gen(namespaces)
    gen.generic_tables_header = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                             "runtime", "generic_tables.h")
    gen.generic = generic_emit.GenericEmitter(gen, generic_emit.load(os.path.join(api_dir, "generic.types")))
    written = []
    for ns in namespaces:
        for start in range(0, len(ns.classes), CLASSES_PER_FILE):
            out = ["// Generated from the binding description; do not edit.", '#include "generated.h"', "",
                   "namespace tarvex {", ""]
            for c in ns.classes[start:start + CLASSES_PER_FILE]:
                gen.emit_class(out, c)
            out += ["}  // namespace tarvex", ""]
            name = "ext/%s_classes_%02d.cpp" % (ident(ns.key), start // CLASSES_PER_FILE)
            write_if_changed(os.path.join(out_dir, name), "\n".join(out))
            written.append(name)
        if ns.module == "tarvex.email":
            write_if_changed(os.path.join(out_dir, "ext/%s_module.cpp" % ns.key), gen.emit_root_builder(ns))
            written.append("ext/%s_module.cpp" % ns.key)
            write_if_changed(os.path.join(out_dir, "ext/namespaces.cpp"), gen.emit_namespace_builders())
            written.append("ext/namespaces.cpp")
        for k, text in enumerate(gen.emit_refclr(ns)):
            name = "refclr/%s_entries_%02d.cpp" % (ident(ns.key), k)
            write_if_changed(os.path.join(out_dir, name), text)
            written.append(name)
    for name, text in static_tables.emit_files(gen, namespaces) + gen.generic.emit_files():
        write_if_changed(os.path.join(out_dir, name), text)
        written.append(name)
    import stubs  # the package's type stubs (OUT_DIR/stubs/)
    for name, text in stubs.emit_files(namespaces, gen.generic.data):
        write_if_changed(os.path.join(out_dir, name), text)
        written.append(name)
    write_if_changed(os.path.join(out_dir, "ext/runtime_types.cpp"), gen.emit_runtime_types())
    write_if_changed(os.path.join(out_dir, "ext/generated.h"), gen.emit_header())
    written += ["ext/runtime_types.cpp", "ext/generated.h"]
    manifest = "\n".join(sorted(written)) + "\n"
    write_if_changed(os.path.join(out_dir, "manifest.txt"), manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
