"""How each kind crosses to an entry: argument records, results, nullable results and out lists."""
import apidesc
import naming
from apidesc import ClassDesc, EnumDesc, GENERIC_RE
from naming import cstr

# The functions taking `g` take the description's naming.Names first.


def arg(g, ns, kind, i):
    """(declaration, converter, target, passed, C type, log call)."""
    a = "a%d" % i
    if apidesc.OUT_RE.match(kind):
        return out_arg(g, ns, kind, i)
    if kind == "Boolean?":
        return optional_bool_arg(i)
    if kind in OPTIONAL_PARAMS:
        return optional_arg(kind, i)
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
        conv = g.generic_converter(*m.groups())
        if conv is None:
            raise SystemExit("no argument converter for a %s<%s> parameter" % m.groups())
        return ("GenericArg %s = {0, nullptr};" % a, conv, "&" + a, "&" + a,
                "const GenericArg*", "generic(%s)")
    desc = g.resolve(ns, kind)
    if isinstance(desc, EnumDesc):
        ctype = naming.enum_ctype(desc)
        conv = naming.enum_converter(desc)
        return ("%s %s = 0;" % (ctype, a), "%s<&%s>" % (conv, g.info_sym(desc)), "&" + a, a,
                ctype, "i64(%s)")
    if desc.kind == "interface":
        return ("ObjectArg %s = {0, nullptr};" % a, "convert_interface<&%s>" % g.info_sym(desc),
                "&" + a, "&" + a, "const ObjectArg*", "object_arg(%s)")
    return ("ManagedHandle %s = nullptr;" % a, "convert_class<&%s>" % g.info_sym(desc), "&" + a, a,
            "ManagedHandle", "handle(%s)")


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


def optional_arg(kind, i):
    a = "a%d" % i
    ctype, conv, log = OPTIONAL_PARAMS[kind]
    decl = "%s %s = 0; OptionalArg %so = {0, %s, &%s};" % (ctype, a, a, conv, a)
    return (decl, "convert_optional", "&%so" % a, "%so.set, %s" % (a, a), "int32_t, " + ctype,
            "i64(%sh)." + log)


def result(g, ns, kind, options=None):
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
        declared = g.generic_declared(*m.groups())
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
    desc = g.resolve(ns, kind)
    if isinstance(desc, EnumDesc):
        first = desc.members[0][1] if desc.members else 0
        ctype = naming.enum_ctype(desc)
        return (ctype, None, "finish_enum(r, &%s)" % g.info_sym(desc),
                "return static_cast<%s>(model::result_int(c, %dLL));" % (ctype, first))
    if "result" in options and desc.kind == "interface":
        # an interface result is the {handle; managed type key} record of wrap_result
        raise SystemExit("%s: result= is for generic collection results, not the interface %s"
                         % (kind, desc.name))
    if desc.kind == "interface":
        return ("void", "TypedHandle", "finish_typed(r, &%s)" % g.type_sym(desc),
                "model::result_typed(c, %s, out);" % cstr(desc.managed_name))
    return ("ManagedHandle", None, "finish_handle(r, &%s)" % g.type_sym(desc),
            "return model::result_object(c, %s);" % cstr(desc.managed_name))


def out_init(out_type):
    return {"DateTimeRecord": "DateTimeRecord r = {0, 0};", "GuidValue": "GuidValue r = {};",
            "DecimalValue": "DecimalValue r = {0, 0, 0, 0};",
            "TypedHandle": "TypedHandle r = {nullptr, nullptr};",
            "ResultRecord": "ResultRecord r = {0, nullptr, nullptr};"}[out_type]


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


def out_element(g, ns, kind):
    """(element, OUT_KINDS row) of an Out<E> kind; a class element passes its handle."""
    e = apidesc.OUT_RE.match(kind).group(1)
    if e in OUT_KINDS:
        return e, OUT_KINDS[e]
    desc = g.resolve(ns, e)
    if not isinstance(desc, ClassDesc) or desc.kind == "interface":
        raise SystemExit("Out<%s>: the element must be a value kind or a class" % e)
    return desc, ("ManagedHandle", "nullptr", "convert_class<&%s>" % g.info_sym(desc), "handle(%s)",
                  "ManagedHandle", "finish_out_handle")


def out_arg(g, ns, kind, i):
    """An out list: the default converted into aNd by the element converter."""
    a = "a%d" % i
    _, (ctype, init, conv, log, _, _) = out_element(g, ns, kind)
    decl = "%s %sd = %s; OutListGuard %s(%s, &%sd);" % (ctype, a, init, a, conv, a)
    if ctype == "UnicodeView":
        return (decl, "convert_out_list", "&%s.arg" % a, "%s.arg.has_default ? &%sd : nullptr" % (a, a),
                "const UnicodeView*", log)
    return decl, "convert_out_list", "&%s.arg" % a, "%sd" % a, ctype, log


def shaped(params, result_kind):
    return result_kind in NULLABLE or any(apidesc.OUT_RE.match(p.kind) for p in params)


def shape_signature(g, ns, params, result_kind):
    """(return type, trailing out parameter types, out declarations, trailing passed
    expressions, finishing expression) of a member with a nullable result or an
    out parameter (one at most, with a Boolean result)."""
    if result_kind in NULLABLE:
        if any(apidesc.OUT_RE.match(p.kind) for p in params):
            raise SystemExit("a nullable result with an out parameter")
        ret, finish = NULLABLE[result_kind]
        if ret == "void":
            return (ret, ["int32_t*", "DateTimeRecord*"], ["int32_t has = 0;", "DateTimeRecord r = {0, 0};"],
                    ["&has", "&r"], "%s(r, has)" % finish)
        return ret, ["int32_t*"], ["int32_t has = 0;"], ["&has"], "%s(r, has)" % finish
    outs = [(i, p) for i, p in enumerate(params) if apidesc.OUT_RE.match(p.kind)]
    if len(outs) == 1 and result_kind == "None":
        return out_only_signature(g, ns, outs[0])
    if len(outs) == 1 and result_kind != "Boolean":
        return marker_signature(g, ns, outs[0], result_kind)
    if len(outs) != 1 or result_kind != "Boolean":
        raise SystemExit("out parameters: exactly one, with a Boolean result (or None for a class element)")
    i, p = outs[0]
    element, (_, _, _, _, record, finish) = out_element(g, ns, p.kind)
    lst = "a%d.arg.list" % i
    if record == "ManagedHandle":
        return ("uint8_t", ["ManagedHandle*", "ManagedHandle*"],
                ["ManagedHandle found = nullptr;", "ManagedHandle out_handles[1] = {nullptr};"],
                ["&found", "out_handles"],
                "%s(r, found, out_handles, %s, &%s)" % (finish, lst, g.type_sym(element)))
    init = {"StringResult": "{nullptr}", "DateTimeRecord": "{0, 0}"}.get(record, "0")
    return ("uint8_t", [record + "*"], ["%s out = %s;" % (record, init)], ["&out"],
            "%s(r, out, %s)" % (finish, lst))


def out_only_signature(g, ns, out_param):
    """A class out list on a member without a result (a managed by-reference parameter
    of a void method): the entry fills the handle and the out-handle record, the list
    receives the wrapped handle and the call answers None."""
    i, p = out_param
    element, (_, _, _, _, record, _) = out_element(g, ns, p.kind)
    if record != "ManagedHandle":
        raise SystemExit("%s without a result: the element must be a class" % p.kind)
    return ("void", ["ManagedHandle*", "ManagedHandle*"],
            ["ManagedHandle found = nullptr;", "ManagedHandle out_handles[1] = {nullptr};"],
            ["&found", "out_handles"],
            "finish_out_handle_only(found, out_handles, a%d.arg.list, &%s)" % (i, g.type_sym(element)))


def marker_signature(g, ns, out, result_kind):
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
    desc = g.resolve(ns, result_kind)
    if not isinstance(desc, ClassDesc) or desc.kind == "interface":
        raise SystemExit("out parameters: exactly one, with a Boolean result, or an Out<String> beside a "
                         "class or String result, not %s" % result_kind)
    return ("ManagedHandle", ["PyObject**"], decls, ["slots"],
            "finish_out_marker_handle(r, slots, %s, &%s)" % (lst, g.type_sym(desc)))


def item_index_ctype(c):
    """The C type of the index "btp_SqGetItem" and "btp_SqSetItem" take."""
    return "intptr_t" if c.item_index == "ssize" else "int32_t"
