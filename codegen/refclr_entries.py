"""The reference side's entries: neutral answers, shaped entries, saved state and the type and entry tables."""
import re

import apidesc
import kind_table
import kinds
import naming
import readonly_truths
import refclr_keeps
import static_values
from apidesc import EnumDesc, GENERIC_RE
from errors import DescriptionError
from naming import cstr, ident, short_name

# The reference side's entry files of a namespace hold this many classes each (its enumerations
# go with the first), so a change of one class moves no other class between files.
REFCLR_CLASSES_PER_FILE = 12


def emit_files(g):
    """(relative path, text) of each namespace's entry files."""
    files = []
    for ns in g.namespaces:
        for k, text in enumerate(emit_refclr(g, ns)):
            files.append(("refclr/%s_entries_%02d.cpp" % (ident(ns.key), k), text))
    return files


def loads_saved_state(m):
    """A static method whose Stream overloads read an object's saved state on the reference side: the
    managed `Load`, or any method marked `state=load` (a static loader such as `FromVTodo`)."""
    return m.managed == "Load" or m.options.get("state") == "load"


# Managed generic interfaces of the reference side, by the Python interface-set name prefix.
GENERIC_INTERFACE_NAMES = (("_IListWrapper_", "System.Collections.Generic.IList`1[%s]"),
                           ("_IColWrapper_", "System.Collections.Generic.ICollection`1[%s]"),
                           ("_IterableWrapper_", "System.Collections.Generic.IEnumerable`1[%s]"))


def generic_interfaces(c):
    """The managed generic collection interfaces a class implements on the reference side."""
    names = []
    for i in c.interfaces:
        for prefix, managed in GENERIC_INTERFACE_NAMES:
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


# ---- the reference side -----------------------------------------------------------------------
def emit_refclr(g, ns):
    """The reference side's entry files of a namespace: (text, ...), its classes in order,
    REFCLR_CLASSES_PER_FILE a file, its enumerations after the classes of the first file."""
    blocks = []  # (lines, type definition, entries) of each class and enumeration
    for c in ns.classes:
        out, entries = [], []
        x = "%s_%s" % (ident(ns.key), c.snake)
        base = g.managed_base(ns, c)
        ifaces = [g.resolve(ns, i).managed_name for i in c.interfaces if not i.startswith("_")]
        ifaces += generic_interfaces(c)
        out.append("const char* const %s_ifaces[] = {%s};" % (x, ", ".join([cstr(i) for i in ifaces] + ["nullptr"])))
        kind = {"interface": "model::kInterface", "static": "model::kStatic"}.get(c.kind, "model::kClass")
        type_def = "{%s, %s, %s_ifaces, %s}" % (cstr(c.managed_name), cstr(base) if base else "nullptr", x, kind)
        emit_refclr_class(g, out, c, x, entries)
        blocks.append((out, type_def, entries))
    for e in ns.enums:
        out, entries = [], []
        x = "%s_%s" % (ident(ns.key), e.snake)
        emit_refclr_enum(g, out, e, x, entries)
        blocks.append((out, "{%s, nullptr, nullptr, model::kEnum}" % cstr(e.managed_name), entries))
    count = len(ns.classes)
    files = [blocks[start:min(start + REFCLR_CLASSES_PER_FILE, count)]
             for start in range(0, count, REFCLR_CLASSES_PER_FILE)]
    if not files:
        files.append([])
    files[0] += blocks[count:]
    return [emit_refclr_file(chunk) for chunk in files]


def emit_refclr_file(blocks):
    out = ["// Generated from the binding description; do not edit.",
           '#include "objects/model.h"', '#include "objects/elements.h"', '#include "core/refusal_texts.h"',
           '#include "objects/shapes.h"', '#include "objects/keeps.h"', '#include "objects/options_rule.h"', '#include "mapi/typed_tags.h"', "",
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


# The String parameters that name a file the entry reads or writes.
PATH_KEYWORDS = ("file_name", "filename", "file_path", "path", "output_path")

# When an argument of an entry's C type is data (not None), "%s" standing for the argument; a
# C type not listed (a number, a flag, an enumeration member, a date) is always data.
GIVEN = {
    "const UnicodeView*": "(%s && %s->length >= 0)",
    "const ByteArrayPayload*": "(%s && %s->length >= 0)",
    "const StreamArg*": "(%s && %s->value)",
    "const VariantRecord*": "(%s && %s->code != 0)",
    "const GenericArg*": "(%s && (%s->kind != 0 || %s->value))",
    "const ObjectArg*": "(%s && %s->handle)",
    "ManagedHandle": "(%s != nullptr)",
}


def given(g, ns, p, i):
    """The C condition under which argument i (parameter p) is data: not None, and for a file
    name not empty either."""
    a = "a%d" % i
    if p.kind == "Boolean?":
        return "%s_set" % a
    if p.kind in kinds.OPTIONAL_PARAMS:
        return "%sh" % a
    if p.kind == "String" and p.keyword in PATH_KEYWORDS:
        return "(%s && %s->length > 0)" % (a, a)
    test = GIVEN.get(kinds.arg(g, ns, p.kind, i)[4])
    return test.replace("%s", a) if test else "true"




def ignored_data(g, ns, o, body, every=False):
    """(condition, a stream or file, keyword) of each argument given to the overload that its body
    does nothing with: its streams and file names; with `every` (a constructor) every argument but
    an out list; with `every="text"` (a save or load of the saved state) also every other text
    (an encoding other than UTF-8, which the saved state is written in). The condition is the C
    test that the argument is data."""
    text = "\n".join(body)
    found = []
    for i, p in enumerate(o.params):
        data = p.kind == "Stream" or (p.kind == "String" and p.keyword in PATH_KEYWORDS)
        if apidesc.OUT_RE.match(p.kind):
            other = False
        elif every == "text":
            other = p.kind == "String"
        else:
            other = bool(every)
        if (data or other) and not re.search(r"\ba%d\b" % i, text):
            test = given(g, ns, p, i)
            if every == "text" and p.keyword == "encoding":
                test = "(%s && !keep::utf8_name(a%d))" % (test, i)  # the encoding it is written in
            found.append((test, data, p.keyword))
    return found


def not_modelled(what, data=False):
    """The sentence of the reference side's refusal of what it does not model, `what` naming it;
    `data` adds that the stream, file or text given cannot be used. The built code's sentence is
    refusal_texts.h's `not_modelled`; the method sweep holds it to this one."""
    return "The reference managed side does not model %s%s" % (
        what, "; it cannot use the data given." if data else ".")


def refusal_message(c, member, data=False):
    """The text of the reference side's refusal of an entry it does not model: the managed
    class's short name and member name ("the <Class> constructor" for a constructor)."""
    name = short_name(c)
    return not_modelled(("the %s constructor" % name) if member is None else ("%s.%s" % (name, member)), data)


def refuse_lines(c, member, neutral, given=None, data=False, switch=None):
    """The first lines of an entry the reference side does not model: unless a result is
    scripted for it, a NotSupportedException naming the member (only while `given`, a C
    condition, holds, when one is given). Generic answers (tarvex_ref_set_generic_answers)
    stand in for the refusal of a member, and of other arguments than a stream or a file
    (`switch`, default: not `data`), never for that of a stream or a file given and not used."""
    switch = not data if switch is None else switch
    cond = "refuses_unmodelled(c.entry())" if switch else "!has_result_script(c.entry())"
    if given:
        cond = "(%s) && %s" % (given, cond)
    # the entry's sentence written whole, so that a refusal builds no text
    return ["if (%s) {" % cond,
            "    refuse::unmodelled(%s);" % cstr(refusal_message(c, member, data)),
            "    return%s;" % ((" " + neutral) if neutral else ""),
            "}"]


# An object getter's first-use forms, and the generic answers that store nothing.
UNSTORED_ANSWERS = ((re.compile(r"model::get_object\(\*o, [^,]+, (.+)\);$"), "model::result_object(c, %s);"),
                    (re.compile(r"model::get_typed\(\*o, [^,]+, (.+), out\);$"), "model::result_typed(c, %s, out);"),
                    (re.compile(r"model::get_result_record\(\*o, [^,]+, (.+), out\);$"),
                     "model::result_record(c, %s, out);"))


def unwritten_lines(c, member, prop, neutral, body=()):
    """The first lines of a read-only property's getter: a property no model wrote (absent from
    the object's store) refuses by name, as a method the reference side does not model does. An
    object getter (`body` its first-use form) then gives its generic answer without storing it,
    so that a script or the switch leaves the property unwritten."""
    lines = refuse_lines(c, member, neutral, "!model::written(*o, %s)" % cstr(prop))
    for line in body:
        for pattern, answer in UNSTORED_ANSWERS:
            found = pattern.search(line)
            if found:
                unstored = line[:found.start()] + answer % found.group(1)
                end = [] if unstored.startswith("return") else ["    return;"]
                return lines + ["if (!model::written(*o, %s)) {" % cstr(prop), "    " + unstored] + end + ["}"]
    return lines


def refuse_ignored(c, member, ignored, neutral):
    """The first lines of an entry that would answer without an argument it is given
    (`ignored_data`): the refusal, while one of them is given. None, an empty file name and a
    None stream are no data, and keep the generic answer."""
    lines = []
    for data in (True, False):
        conditions = [cond for cond, of_data, _ in ignored if of_data == data]
        if conditions:
            lines += refuse_lines(c, member, neutral, " || ".join(conditions), data=True, switch=not data)
    return lines


def ref_entry(g, out, entries, c, fname, entry, ret, params, logs, body, neutral, self_handle, refuse=None):
    """One entry: its prologue (log line, scripted raise, handle check), the hand-written
    behaviour of a `behave` line, else the refusal of a member the reference side does not model
    (`refuse`: its managed name), then the generated body (a scripted result's answer)."""
    # The body is guarded (registry.h): a C++ exception escaping it (out of memory) becomes a
    # managed OutOfMemoryException and the neutral answer, as guarded() does, without a lambda
    # in each of the thousands of entries.
    out.append("%s %s(%s) try {" % (ret, fname, ", ".join(params) or "void"))
    log = "".join("." + l for l in logs)
    out.append("    Call c(%s); c%s;" % (cstr(entry), log) if log else "    Call c(%s);" % cstr(entry))
    out.append("    if (c.begin()) return%s;" % ((" " + neutral) if neutral else ""))
    if self_handle:
        out.append("    ObjectPtr o = require(self);")
        out.append("    if (!o) return%s;" % ((" " + neutral) if neutral else ""))
    behaviour = g.behaviours.get((c.ns.key, c.name, entry))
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
    elif refuse is not None:
        out += ["    " + line for line in refuse_lines(c, refuse, neutral)]
    for line in body:
        out.append("    " + line)
    # a neutral answer that reads the call record gives way to the type's own
    failed = neutral_of(ret) if "c." in neutral else neutral
    out.append("} catch (...) {")
    out.append("    raise_out_of_memory();" if ret == "void" else "    raise_out_of_memory();\n    return %s;" % failed)
    out.append("}")
    entries.append((c.interop_type, entry, fname))


def neutral(ret):
    return {"void": "", "PyObjectRef": "nullptr", "ManagedHandle": "nullptr"}.get(ret, "0")


neutral_of = neutral  # ref_entry's parameter `neutral` hides the function there


def method_forms(c):
    """(member, overload, result kind, static) of each method overload whose entry is the
    class's own (not another class's through `via=`, nor an attempt of another overload)."""
    for m in c.members:
        if m.what not in ("method", "mixed"):
            continue
        forms = [(o, o.result or m.result, m.static or m.what == "mixed") for o in m.overloads]
        if m.instance:
            forms.append((m.instance, m.instance_result or "None", False))
        for o, result, static in forms:
            if o.via_class is None and o.attempt is None:
                yield m, o, result, static


def emit_refclr_class(g, out, c, x, entries):
    ns = c.ns
    for m in c.of("ctor"):
        o = m.overloads[0]
        params, logs = ref_params(g, ns, o.params)
        body, ignored = ctor_body(g, c, o)
        if ignored:
            body = refuse_ignored(c, None, ignored, "nullptr") + body
        ref_entry(g, out, entries, c, "%s_%s" % (x, o.entry), o.entry, "ManagedHandle", params, logs,
                  body, "nullptr", False)
    for m, o, result, static in method_forms(c):
        if kinds.shaped(o.params, result):
            emit_refclr_shaped(g, out, entries, c, "%s_%s" % (x, o.entry), o, result, static, m.managed)
            continue
        params, logs = ref_params(g, ns, o.params)
        if not static:
            params.insert(0, "ManagedHandle self")
            logs.insert(0, "handle(self)")
        ret, out_type, _, _ = kinds.result(g, ns, result, m.options)
        if out_type:
            params.append("%s* out" % out_type)
        lines, ignored = method_body(g, c, m, o, result, static)
        if ignored:
            lines = refuse_ignored(c, m.managed, ignored, neutral(ret)) + lines
        if not static:
            lines.insert(0, "(void)o;")
        ref_entry(g, out, entries, c, "%s_%s" % (x, o.entry), o.entry, ret, params, logs, lines,
                  neutral(ret), not static,
                  refuse=m.managed if modelled(g, c, m, o, result, static) is None else None)
    for m in c.of("static"):
        if m.settable or getattr(m, "table", None):
            continue
        # A read-only static attribute is a managed constant: a result of its entry; a scalar
        # answers its stated value, or refuses by name when the description states none.
        ret, out_type, _, body = kinds.result(g, ns, m.kind)
        gp = ["%s* out" % out_type] if out_type else []
        lines = [body]
        settings = static_values.settings(g, c, m)
        if settings:
            # a constant named for a setting: a new object of its kind carrying that setting
            lines = [body.replace("return ", "ManagedHandle h = ", 1), "if (ObjectPtr s = h ? require(h) : nullptr) {"]
            lines += ["    model::set_%s(*s, %s, %s);" % (how, cstr(prop), value) for prop, how, value in settings]
            lines += ["}", "return h;"]
        if static_values.is_scalar(m):
            value = static_values.stated(m)
            if static_values.refused(m):
                lines = refuse_lines(c, m.managed, neutral(ret)) + lines
            elif m.kind == "String":
                lines = ["return model::result_string(c, %s);" % cstr(value)]
            else:
                lines = ["*out = %s;" % static_values.guid_initialiser(value)]
        ref_entry(g, out, entries, c, "%s_%s" % (x, m.get_entry), m.get_entry, ret, gp, [], lines,
                  neutral(ret), False)
    typed_rows = []
    for m in c.of("property") + [s for s in c.of("static") if s.settable]:
        if getattr(m, "via_class", None) is not None:
            continue  # the entries are the other class's
        if m.kind in OPTIONAL_PROPERTIES:
            emit_refclr_optional_property(g, out, entries, c, x, m)
            continue
        static = m.what == "static"
        target = ("*model::static_object(%s)" % cstr(c.managed_name)) if static else "*o"
        ret, out_type, get_body, set_body, ptype, plog = ref_property(g, ns, m.kind, target, m.managed, m.options)
        tag = None if static else refclr_keeps.typed_tag(g, c, m)
        if tag is not None:
            # the typed property and its tag in the property collection are one value
            binary = m.kind == "Bytes"
            get_body = ["keep::%s(*o, %s, 0x%XLL);" % ("pull_bytes" if binary else "pull", cstr(m.managed), tag)] \
                + get_body
            set_body = set_body + ["keep::push(*o, %s, 0x%XLL);" % (cstr(m.managed), tag)]
            typed_rows.append("{%s, %s, 0x%XLL%s}," % (cstr(c.managed_name), cstr(m.managed), tag,
                                                      ", true" if binary else ""))
        if refuses_unwritten(g, c, m):
            # after the tag's pull: a tag set by tag is a written value
            gate = unwritten_lines(c, m.managed, m.managed, neutral(ret), get_body)
            get_body = get_body[:1] + gate + get_body[1:] if tag is not None else gate + get_body
        params = [] if static else ["ManagedHandle self"]
        logs = [] if static else ["handle(self)"]
        gp = list(params) + (["%s* out" % out_type] if out_type else [])
        ref_entry(g, out, entries, c, "%s_%s" % (x, m.get_entry), m.get_entry, ret, gp, logs, get_body,
                  neutral(ret), not static)
        if m.settable and set_body is None:
            # a value the property store cannot hold (an object): refused, never dropped
            set_body = refuse_lines(c, m.managed, "") + ["(void)v; (void)%s;" % target]
        if m.settable:
            sp = list(params) + ["%s v" % ptype]
            ref_entry(g, out, entries, c, "%s_%s" % (x, m.set_entry), m.set_entry, "void", sp,
                      logs + [plog % "v"], set_body, "", not static)
    if typed_rows:
        out.append("const keep::TypedTag %s_typed_tags[] = {" % x)
        out += ["    " + r for r in typed_rows]
        out.append("};")
        out.append("const keep::TypedTagTable %s_typed_tag_registration(%s_typed_tags);" % (x, x))
    for m in c.of("entry"):
        ref_entry(g, out, entries, c, "%s_%s" % (x, m.pyname), m.pyname, "int32_t",
                  ["ManagedHandle self", "int32_t index", "ManagedHandle* out"], ["handle(self)", "i64(index)"],
                  ["(void)o; *out = nullptr;", "return 0;"], "0", True)
    emit_refclr_btp(g, out, c, x, entries)


def ctor_body(g, c, o):
    """(body, ignored) of a constructor overload: the generated body (the keeps of its arguments,
    `refclr_keeps`) and its `ignored_data`, the arguments it refuses as data; a hand-written
    behaviour's body is the bare construction, and it refuses nothing here."""
    body = [ref_construct(c, o)]
    if (c.ns.key, c.name, o.entry) in g.behaviours:
        return body, []
    body = refclr_keeps.ref_ctor_keeps(g, c, o, body[0])
    return body, ignored_data(g, c.ns, o, body, every=True)


def method_body(g, c, m, o, result, static):
    """(body, ignored) of a method overload that is not shaped: the save or load of the object's
    saved state (`saved_state_lines`) with its `ignored_data` (a second stream or file it does
    nothing with; none for a hand-written behaviour), else the result's generic body."""
    ret, _, _, body = kinds.result(g, c.ns, result, m.options)
    lines = [body] if body else []
    state = saved_state_lines(g, c.ns, m, o, result, static, ret, lines)
    if state is None:
        return lines, []
    if (c.ns.key, c.name, o.entry) in g.behaviours:
        return state, []
    return options_lines(g, c.ns, o, ret) + state, ignored_data(g, c.ns, o, state, every="text")


def options_lines(g, ns, o, ret):
    """The first lines of a save or load of the saved state: each options object it is given
    is read by the one options rule (`options::refuses_unfollowed`), which refuses by name an
    option set that the saved state does not follow."""
    neutral = {"void": "", "ManagedHandle": " nullptr"}.get(ret, " {}")
    lines = []
    for i, p in enumerate(o.params):
        target = None if kinds.OPTIONAL_PARAMS.get(p.kind) or "<" in p.kind else g.resolve(ns, p.kind)
        if target is not None and getattr(target, "kind", None) == "class" and target.name.endswith("Options"):
            lines.append("if (options::refuses_unfollowed(a%d, options::kSavedState)) return%s;" % (i, neutral))
    return lines


def refuses_unwritten(g, c, m):
    """True when the getter of property m refuses while no model wrote it: a read-only value the
    reference side would otherwise make up (`readonly_truths.gated`), with no hand-written behaviour."""
    return readonly_truths.gated(g, c, m) and (c.ns.key, c.name, m.get_entry) not in g.behaviours


def refuses_set(g, c, m):
    """True when the setter of property m always refuses: a value the property store cannot hold
    (`ref_property` has no setter body for its kind), with no hand-written behaviour."""
    if not m.settable or m.kind in OPTIONAL_PROPERTIES or (c.ns.key, c.name, m.set_entry) in g.behaviours:
        return False
    return ref_property(g, c.ns, m.kind, "*o", m.managed, m.options)[3] is None


def saved_state_lines(g, ns, m, o, result, static, ret, lines):
    """The body of a method overload whose stream or file takes the object's saved state (save
    to or load from it; `lines` is the generic body), or None for one that does not."""
    state = ref_state_lines(g, ns, m, o, result, static, ret)
    if state is not None:
        return state
    streams = ["a%d" % i for i, p in enumerate(o.params) if p.kind == "Stream"]
    paths = ["a%d" % i for i, p in enumerate(o.params)
             if p.kind == "String" and p.keyword in ("file_name", "filename", "file_path", "path")]
    declared = g.resolve(ns, result) if ret == "ManagedHandle" and not GENERIC_RE.match(result) else None
    # the saved state is the object's own save alone: a save of a part of it (one message of a
    # store or a client) or in another format (TNEF, a template, PEM) is modelled by hand or refused
    if streams and not static and m.managed == "Save":
        return ["model::save_to_stream(*o, %s);" % streams[0]] + lines
    if streams and static and loads_saved_state(m) and declared:
        return ["return model::load_from_stream(%s, %s);" % (streams[0], cstr(declared.managed_name))]
    if paths and not static and m.managed == "Save":
        return ["model::save_to_path(*o, %s);" % paths[0]] + lines
    if paths and static and m.managed.startswith(("Load", "From")) and declared:
        return ["return model::load_from_path(%s, %s);" % (paths[0], cstr(declared.managed_name))]
    return None


def new_of_its_class(g, c, m, o, result, static):
    """A static `Create()` of no parameters that answers an object of its own class (the request
    models): a new object of the class, as its constructor without arguments makes."""
    return static and m.managed == "Create" and not o.params and not GENERIC_RE.match(result) \
        and kind_table.row(result) is None and g.resolve(c.ns, result) is c


def modelled(g, c, m, o, result, static):
    """How the reference side answers a method overload: "behave" (hand-written behaviour),
    "state" (its stream or file takes the object's saved state), "new" (a new object of its
    class, `new_of_its_class`), or None: it refuses unless a result is scripted for it."""
    if (c.ns.key, c.name, o.entry) in g.behaviours:
        return "behave"
    if kinds.shaped(o.params, result):
        return None
    if new_of_its_class(g, c, m, o, result, static):
        return "new"
    ret = kinds.result(g, c.ns, result, m.options)[0]
    return "state" if saved_state_lines(g, c.ns, m, o, result, static, ret, []) is not None else None


def refusals(g, c):
    """{entry: (sentence, when, keywords)} of the class's own entries that refuse by construction,
    each decided where the entry is generated: `sentence` is the refusal's text and `when` one of
      "always"     a method overload it does not model (`modelled`), a setter of a value the
                   property store cannot hold (`refuses_set`);
      "data"       a constructor, save or load given data in `keywords` that it does nothing with
                   (`ctor_body`, `method_body`);
      "unwritten"  a read-only getter, while no model wrote the value (`refuses_unwritten`).
    A read-only static scalar whose value the description does not state refuses "always"."""
    found = {}
    for m in c.of("ctor"):
        o = m.overloads[0]
        ignored = ctor_body(g, c, o)[1]
        if ignored:
            found[o.entry] = (refusal_message(c, None, True), "data", [k for _, _, k in ignored])
    for m, o, result, static in method_forms(c):
        if modelled(g, c, m, o, result, static) is None:
            found[o.entry] = (refusal_message(c, m.managed), "always", [])
        elif not kinds.shaped(o.params, result):
            ignored = method_body(g, c, m, o, result, static)[1]
            if ignored:
                found[o.entry] = (refusal_message(c, m.managed, True), "data", [k for _, _, k in ignored])
    for m in c.of("property") + [s for s in c.of("static") if s.settable]:
        if getattr(m, "via_class", None) is not None:
            continue  # the entries are the other class's
        if m.what == "property" and refuses_unwritten(g, c, m):
            found[m.get_entry] = (refusal_message(c, m.managed), "unwritten", [])
        if refuses_set(g, c, m):
            found[m.set_entry] = (refusal_message(c, m.managed), "always", [])
    for m in c.of("static"):
        if static_values.refused(m):
            found[m.get_entry] = (refusal_message(c, m.managed), "always", [])
    return found


def ref_state_lines(g, ns, m, o, result, static, ret):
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
                % (target, arg, cstr(g.resolve(ns, result).managed_name))]
    return None


# Optional-value properties on the reference side: (getter C type, getter out parameters,
# the stored value handed back, the nullable answer while nothing is stored, its neutral
# value, the setter's value type and log, the store of the value).
OPTIONAL_PROPERTIES = dict((k, v) for k, v in kind_table.column("ref_property").items()
                           if kind_table.row(k)["group"] == "nullable")


def emit_refclr_optional_property(g, out, entries, c, x, m):
    """A `DateTime?`, `Boolean?` or `Int32?` property: the setter stores the flag beside the
    value (its `.HasValue` slot); the getter hands the stored value back with the flag set,
    or answers as a nullable result (a scripted "int", else the flag 0) while nothing was
    stored."""
    ret, outs, stored, answer, neutral, vtype, vlog, store = OPTIONAL_PROPERTIES[m.kind]
    p, flag = cstr(m.managed), cstr(m.managed + ".HasValue")
    test = "if (has && out && model::get_int(*o, %s)) {" if "DateTimeRecord* out" in outs else \
        "if (has && model::get_int(*o, %s)) {"
    gate = unwritten_lines(c, m.managed, m.managed + ".HasValue", neutral) if refuses_unwritten(g, c, m) else []
    ref_entry(g, out, entries, c, "%s_%s" % (x, m.get_entry), m.get_entry, ret,
              ["ManagedHandle self"] + outs, ["handle(self)"],
              gate + [test % flag, "    *has = 1;"] + [line % p if "%s" in line else line for line in stored]
              + ["}", answer], neutral, True)
    if m.settable:
        ref_entry(g, out, entries, c, "%s_%s" % (x, m.set_entry), m.set_entry, "void",
                  ["ManagedHandle self", "int32_t has", "%s v" % vtype],
                  ["handle(self)", "i64(has)", vlog],
                  ["model::set_int(*o, %s, has != 0);" % flag, store % p], "", True)


def ref_construct(c, o):
    """A constructor's body on the reference side: a class marked `keeps=stream` keeps
    the file object its stream parameter got for the calls that follow."""
    streams = ["a%d" % i for i, p in enumerate(o.params) if p.kind == "Stream"]
    if streams and c.keeps_stream:
        return "return model::construct_keeping_stream(%s, %s);" % (cstr(c.managed_name), streams[0])
    return "return model::construct(%s);" % cstr(c.managed_name)


def emit_refclr_shaped(g, out, entries, c, fname, o, result, static, managed):
    """A nullable getter answers a scripted "int" with the flag set (no script: the flag
    stays 0); a "try" member answers a scripted "int" and stores the default it got
    (or a scripted value) in its out slot (model::try_* in shapes.h)."""
    ns = c.ns
    params, logs = ref_params(g, ns, o.params)
    if not static:
        params.insert(0, "ManagedHandle self")
        logs.insert(0, "handle(self)")
    ret, trailing, _, _, _ = kinds.shape_signature(g, ns, o.params, result)
    if result in kinds.NULLABLE:
        if ret == "void":
            params += ["int32_t* has", "DateTimeRecord* out"]
            body = ["model::nullable_datetime(c, has, out);"]
        else:
            params.append("int32_t* has")
            body = ["return static_cast<%s>(model::nullable_int(c, has));" % ret]
    else:
        i = next(k for k, p in enumerate(o.params) if apidesc.OUT_RE.match(p.kind))
        element, row = kinds.out_element(g, ns, o.params[i].kind)
        if row[4] == "ManagedHandle" and ret == "void":
            params += ["ManagedHandle* found", "ManagedHandle* out_handles"]
            body = ["model::try_object(c, a%d, found, out_handles, %s);" % (i, cstr(element.managed_name))]
        elif result != "Boolean":
            params.append("PyObjectRef* slots")
            if ret == "PyObject*":
                ret = "PyObjectRef"
                body = ["return model::marker_string(c, a%d, slots);" % i]
            else:
                desc = g.resolve(ns, result)
                body = ["return model::marker_object(c, a%d, slots, %s);" % (i, cstr(desc.managed_name))]
        elif row[4] == "ManagedHandle":
            params += ["ManagedHandle* found", "ManagedHandle* out_handles"]
            body = ["return model::try_object(c, a%d, found, out_handles, %s);" % (i, cstr(element.managed_name))]
        else:
            params.append("%s* out" % row[4])
            body = ["return model::try_%s(c, a%d, out);" % (element.lower(), i)]
    if not static:
        body.insert(0, "(void)o;")
    ref_entry(g, out, entries, c, fname, o.entry, ret, params, logs, body, neutral(ret), not static,
              refuse=managed)


def emit_refclr_btp(g, out, c, x, entries):
    t = cstr(c.managed_name)
    interface = c.kind == "interface"
    for b in c.btp:
        entry = "btp_" + b
        fname = "%s_%s" % (x, entry)
        if b == "TypeOf":
            ref_entry(g, out, entries, c, fname, entry, "int32_t", ["ManagedHandle* out"], [],
                      ["return model::type_of(%s, out);" % t], "0", False)
        elif b == "CastTo" or (b == "CastAs" and interface):
            ref_entry(g, out, entries, c, fname, entry, "int32_t", ["const ObjectArg* src", "ManagedHandle* out"],
                      ["object_arg(src)"], ["return model::cast_record(%s, src, out);" % t], "-1", False)
        elif b == "CastAs":
            ref_entry(g, out, entries, c, fname, entry, "int32_t", ["ManagedHandle src", "ManagedHandle* out"],
                      ["handle(src)"], ["return model::cast_handle(%s, src, out);" % t], "-1", False)
        elif b == "IsAssignable" and interface:
            ref_entry(g, out, entries, c, fname, entry, "int32_t", ["const ObjectArg* src"],
                      ["object_arg(src)"], ["return model::is_assignable_record(%s, src);" % t],
                      "raised_answer(c.entry(), 0)", False)
        elif b == "IsAssignable":
            ref_entry(g, out, entries, c, fname, entry, "int32_t", ["ManagedHandle src"],
                      ["handle(src)"], ["return model::is_assignable_handle(%s, src);" % t],
                      "raised_answer(c.entry(), 0)", False)
        elif b == "ReInterpretObj":
            ref_entry(g, out, entries, c, fname, entry, "int32_t", ["ManagedHandle src", "ManagedHandle* out"],
                      ["handle(src)"], ["return model::reinterpret(%s, src, out);" % t], "0", False)
        elif b == "CastFrom":
            ref_entry(g, out, entries, c, fname, entry, "int32_t",
                      ["ManagedHandle self", "ManagedHandle type", "ManagedHandle* out"],
                      ["handle(self)", "handle(type)"],
                      ["(void)o; (void)type;", "return model::cast_handle(\"System.Object\", self, out);"],
                      "0", True)
        elif b == "SqGetItemNoCheck" and c.protocol == "headers":
            # a string collection reads its own storage
            ref_entry(g, out, entries, c, fname, entry, "PyObjectRef",
                      ["ManagedHandle self", "int32_t index"], ["handle(self)", "i64(index)"],
                      ["(void)o;", "return lists::string_item_nocheck(self, index);"], "nullptr", True)
        elif b == "SqGetItem" and c.protocol == "headers":
            ref_entry(g, out, entries, c, fname, entry, "int32_t",
                      ["ManagedHandle self", "int32_t index", "PyObjectRef* out"],
                      ["handle(self)", "i64(index)"],
                      ["(void)o;", "ResultScript s;",
                       "if (take_result_script(c.entry(), \"int\", &s)) return static_cast<int32_t>(s.value);",
                       "return lists::string_item(self, index, out);"], "-1", True)
        elif b == "SqGetItemNoCheck":
            ref_entry(g, out, entries, c, fname, entry, "PyObjectRef",
                      ["ManagedHandle self", "int32_t index"], ["handle(self)", "i64(index)"],
                      ["(void)o;", "return model::result_string(c);"], "nullptr", True)
        elif b == "SqGetItem":
            # a scripted "int" code (default 2); code 0 hands out an item of the item class
            item = g.resolve(c.ns, c.item).managed_name if c.item else "System.Object"
            ref_entry(g, out, entries, c, fname, entry, "int32_t",
                      ["ManagedHandle self", kinds.item_index_ctype(c) + " index", "ManagedHandle* out"],
                      ["handle(self)", "i64(index)"],
                      ["(void)o;", "return model::item_code(c, %s, out);" % cstr(item)],
                      "0", True)
        elif b == "SqSetItem":
            ref_entry(g, out, entries, c, fname, entry, "int32_t",
                      ["ManagedHandle self", kinds.item_index_ctype(c) + " index", "ManagedHandle value"],
                      ["handle(self)", "i64(index)", "handle(value)"],
                      ["(void)o;", "return static_cast<int32_t>(model::result_int(c, 0));"], "0", True)


def emit_refclr_enum(g, out, e, x, entries):
    t = cstr(e.managed_name)
    v = naming.enum_ctype(e)  # the member value's type; the model overloads both widths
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
        ref_entry(g, out, entries, e, "%s_%s" % (x, entry), entry, ret, params, logs, [body], "0", False)


def ref_params(g, ns, params):
    decls, logs = [], []
    for i, p in enumerate(params):
        if p.kind == "Boolean?":
            # logged as "true", "false", or "null" for a flag of 0
            decls.append("int32_t a%d_set, uint8_t a%d" % (i, i))
            logs.append('token(a%d_set ? (a%d ? "true" : "false") : "null")' % (i, i))
            continue
        _, _, _, _, ctype, log = kinds.arg(g, ns, p.kind, i)
        if p.kind in kinds.OPTIONAL_PARAMS:
            # two C parameters: the has-value flag aNh, then the value aN
            decls += ["int32_t a%dh" % i, "%s a%d" % (kinds.OPTIONAL_PARAMS[p.kind][0], i)]
            logs.append(log % (("a%d" % i,) * 2))
            continue
        decls.append("%s a%d" % (ctype, i))
        logs.append(log % ("a%d" % i))
    return decls, logs


def ref_property(g, ns, kind, target, prop, options=None):
    """(getter return type, getter out type, getter body, setter body, setter param type, log);
    the setter body is None for a kind whose value the property store cannot hold."""
    p = cstr(prop)
    row = kind_table.row(kind)
    if row is not None:
        if row["ref_property"] is kind_table.NO or row["group"] == "nullable":
            raise DescriptionError("%s is not a plain property kind" % kind)
        ret, out_type, getter, s, ptype, log = row["ref_property"]
        return ret, out_type, [getter % (target, p)], None if s is None else [s % (target, p)], ptype, log
    m = GENERIC_RE.match(kind)
    # a collection set is kept as a new list of the elements given (keep::elements)
    if m and m.group(1) == "Array" and "result" not in (options or {}):
        declared = cstr("System.Collections.Generic.List`1[%s]" % m.group(2))
        return ("ManagedHandle", None, ["return model::get_object(%s, %s, %s);" % (target, p, declared)],
                ["keep::elements(%s, %s, %s, v);" % (target, p, declared)], "const GenericArg*", "generic(%s)")
    if m:
        declared = cstr("System.Collections.Generic.List`1[%s]" % m.group(2))
        return ("void", "ResultRecord", ["model::get_result_record(%s, %s, %s, out);" % (target, p, declared)],
                ["keep::elements(%s, %s, %s, v);" % (target, p, declared)], "const GenericArg*", "generic(%s)")
    desc = g.resolve(ns, kind)
    if isinstance(desc, EnumDesc):
        v = naming.enum_ctype(desc)
        # never set: 0, unless 0 names no member of a plain enumeration; then its first member
        unset = "" if desc.base != "IntEnum" or not desc.members or \
            any(value == 0 for _, value in desc.members) else ", %dLL" % desc.members[0][1]
        return (v, None, ["return static_cast<%s>(model::get_int(%s, %s%s));" % (v, target, p, unset)],
                ["model::set_int(%s, %s, v);" % (target, p)], v, "i64(%s)")
    if desc.kind == "interface":
        return ("void", "TypedHandle", ["model::get_typed(%s, %s, %s, out);" % (target, p, cstr(desc.managed_name))],
                ["model::set_record(%s, %s, v);" % (target, p)], "const ObjectArg*", "object_arg(%s)")
    return ("ManagedHandle", None, ["return model::get_object(%s, %s, %s);" % (target, p, cstr(desc.managed_name))],
            ["model::set_object(%s, %s, v);" % (target, p)], "ManagedHandle", "handle(%s)")
