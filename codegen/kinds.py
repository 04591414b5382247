"""How each kind crosses to an entry: argument records, results, nullable results and out lists."""
import apidesc
import kind_table
import naming
from apidesc import ClassDesc, EnumDesc, GENERIC_RE
from errors import DescriptionError
from naming import cstr

# The functions taking `g` take the description's naming.Names first.


def arg(g, ns, kind, i):
    """(declaration, converter, target, passed, C type, log call)."""
    a = "a%d" % i
    if apidesc.OUT_RE.match(kind):
        return out_arg(g, ns, kind, i)
    row = kind_table.row(kind)
    if row is not None:
        if row["arg"] is kind_table.NO:
            raise DescriptionError("%s is a result kind, not a parameter kind" % kind)
        if row["group"] == "nullable":
            return optional_arg(kind, i)
        return kind_table.arg(kind, a)
    m = GENERIC_RE.match(kind)
    if m:
        conv = g.generic_converter(*m.groups())
        if conv is None:
            raise DescriptionError("no argument converter for a %s<%s> parameter" % m.groups())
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


# ---- optional value parameters -------------------------------------------------------------
# A nullable kind as a parameter: None leaves the has-value flag 0 (value 0), any other value goes
# through the value's converter (convert_optional); the entry gets the int32 flag, then the value.
OPTIONAL_PARAMS = dict((k, v) for k, v in kind_table.column("arg").items()
                       if kind_table.row(k)["group"] == "nullable")


def optional_arg(kind, i):
    a = "a%d" % i
    ctype, conv, log = OPTIONAL_PARAMS[kind]
    if kind == "Boolean?":
        # the record is aN itself, its value aNv; the reference side logs the flag and the byte
        return ("%s %sv = 0; OptionalArg %s = {0, %s, &%sv};" % (ctype, a, a, conv, a), "convert_optional",
                "&" + a, "%s.set, %sv" % (a, a), "int32_t, " + ctype, None)
    decl = "%s %s = 0; OptionalArg %so = {0, %s, &%s};" % (ctype, a, a, conv, a)
    return (decl, "convert_optional", "&%so" % a, "%so.set, %s" % (a, a), "int32_t, " + ctype,
            "i64(%sh)." + log)


def result(g, ns, kind, options=None):
    """(return C type, out-parameter C type or None, ext finishing, refclr body)."""
    options = options or {}
    row = kind_table.row(kind)
    if row is not None:
        if row["result"] is kind_table.NO or row["group"] == "nullable":
            raise DescriptionError("%s is not a plain result kind" % kind)
        return row["result"]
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
        raise DescriptionError("%s: result= is for generic collection results, not the interface %s"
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
OUT_KINDS = kind_table.column("out")


# Nullable result: (C return type, finisher); DateTime? returns void and fills a record.
NULLABLE = dict((k, kind_table.row(k)["result"]) for k in kind_table.group("nullable"))


def out_element(g, ns, kind):
    """(element, OUT_KINDS row) of an Out<E> kind; a class element passes its handle."""
    e = apidesc.OUT_RE.match(kind).group(1)
    if e in OUT_KINDS:
        return e, OUT_KINDS[e]
    desc = g.resolve(ns, e)
    if not isinstance(desc, ClassDesc) or desc.kind == "interface":
        raise DescriptionError("Out<%s>: the element must be a value kind or a class" % e)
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
            raise DescriptionError("a nullable result with an out parameter")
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
        raise DescriptionError("out parameters: exactly one, with a Boolean result (or None for a class element)")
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
        raise DescriptionError("%s without a result: the element must be a class" % p.kind)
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
        raise DescriptionError("out parameters: exactly one, with a Boolean result, or an Out<String> beside a "
                         "class or String result")
    lst = "a%d.arg.list" % i
    decls = ["PyObject* slots[2] = {nullptr, nullptr};"]
    if result_kind == "String":
        return ("PyObject*", ["PyObject**"], decls, ["slots"], "finish_out_marker(r, slots, %s)" % lst)
    desc = g.resolve(ns, result_kind)
    if not isinstance(desc, ClassDesc) or desc.kind == "interface":
        raise DescriptionError("out parameters: exactly one, with a Boolean result, or an Out<String> beside a "
                         "class or String result, not %s" % result_kind)
    return ("ManagedHandle", ["PyObject**"], decls, ["slots"],
            "finish_out_marker_handle(r, slots, %s, &%s)" % (lst, g.type_sym(desc)))


def item_index_ctype(c):
    """The C type of the index "btp_SqGetItem" and "btp_SqSetItem" take."""
    return "intptr_t" if c.item_index == "ssize" else "int32_t"
