"""The reference side's keeps: constructor arguments kept in the properties that read them; MAPI typed tags."""
import apidesc
import kind_table
import static_emit
from apidesc import ClassDesc, DescriptionError, EnumDesc, GENERIC_RE
from naming import cstr


# ---- constructor arguments kept in the properties that read them ---------------------
# A parameter and a property of the same kind: the setter's store, as an expression answering true.
KEEP_VALUES = kind_table.column("keep")


def described_chain(g, c):
    """Class c, then each base class the description has, nearest first."""
    seen = set()
    while c is not None and id(c) not in seen:
        seen.add(id(c))
        yield c
        if not c.base or apidesc.generic_base(c.base):
            return
        c = g.resolve(c.ns, c.base)


def find_property(g, c, pyname):
    """The property named pyname of class c or of a base class in the description."""
    for d in described_chain(g, c):
        for m in d.of("property"):
            if m.pyname == pyname:
                return m, d
    return None, None


def class_of_hash(g, h):
    for ns in g.namespaces:
        for c in ns.classes:
            if c.hash == h and c.kind != "interface" and not c.protocol:
                return c
    return None


def keep_target(g, c, keyword):
    """[(property, declaring class), ...] along the parameter's path, or None."""
    path = c.keeps.get(keyword, keyword)
    if path == "-":
        return None
    chain, owner = [], c
    for i, name in enumerate(path.split(".")):
        m, decl = find_property(g, owner, name) if owner is not None else (None, None)
        if m is None:
            if keyword in c.keeps:
                raise DescriptionError("%s: keep %s=%s: no property %s" % (c.line, keyword, path, name))
            return None
        chain.append((m, decl))
        if i < len(path.split(".")) - 1:
            desc = g.resolve(decl.ns, m.kind) if not GENERIC_RE.match(m.kind) else None
            owner = desc if isinstance(desc, ClassDesc) else None
    return chain


def text_rule(g, e):
    """(text property, name property) of a class made from one text, e.g. an address: its
    constructor of one String parameter keeps it in a String property (and the second of a
    (String, String) constructor names a second String property), else None."""
    def string_prop(keyword):
        chain = keep_target(g, e, keyword)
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


def keep_line(g, ns, target, p, arg, m, decl):
    """The statement keeping argument arg (parameter p) in property m of decl, or None."""
    prop = cstr(m.managed)
    if p.kind == m.kind and p.kind in KEEP_VALUES:
        return KEEP_VALUES[p.kind] % (target, prop, arg)
    # past here only an object (or an enumeration value) is kept, into a property naming a type
    if GENERIC_RE.match(p.kind) or GENERIC_RE.match(m.kind) or kind_table.row(m.kind) is not None \
            or (kind_table.row(p.kind) is not None and kind_table.row(p.kind)["group"] == "nullable"):
        return None
    pdesc = None if kind_table.row(p.kind) is not None else g.resolve(ns, p.kind)
    mdesc = g.resolve(decl.ns, m.kind)
    if isinstance(mdesc, EnumDesc):
        return "(model::set_int(%s, %s, %s), true)" % (target, prop, arg) if pdesc is mdesc else None
    if pdesc is not None and not isinstance(pdesc, ClassDesc):
        return None
    if pdesc is mdesc or (pdesc is not None and mdesc.kind == "interface"
                          and mdesc.name in pdesc.interfaces):
        return "keep::%s(%s, %s, %s)" % ("record" if pdesc.kind == "interface" else "object", target, prop, arg)
    h = (mdesc.protocol or "")[len("list:"):] if (mdesc.protocol or "").startswith("list:") else None
    element = class_of_hash(g, h) if h else None
    if p.kind == "String":
        made = element or mdesc
        rule = text_rule(g, made) if made.kind != "interface" else None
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
TAG_TYPES = kind_table.column("tag_types")


def property_tags(g):
    """MapiPropertyTag's tabled constants: attribute name -> (the reference side's value, whether
    it is the published one)."""
    if g.property_tag_values is None:
        g.property_tag_values = {}
        for ns in g.namespaces:
            t = ns.find("MapiPropertyTag") if ns.key == "mapi" else None
            if isinstance(t, ClassDesc):
                g.property_tag_values = dict((m.pyname, (m.value, getattr(m, "published", False)))
                                             for m in static_emit.tabled(t) if m.value is not None)
    return g.property_tag_values


def container_interface(g, c):
    """True for a MAPI interface that property containers implement (IMapiMessageItem): a
    property set through it is the same value as the container's own property and its tag."""
    if c.kind != "interface" or c.ns.key != "mapi":
        return False
    return any(c.name in d.interfaces and derives_from(g, d, "MapiPropertyContainer")
               for d in c.ns.classes)


def derives_from(g, c, name):
    """Whether class c is the mapi class `name` or derives from it."""
    return any(d.ns.key == "mapi" and d.name == name for d in described_chain(g, c))


# Typed properties whose tag is not their name in upper case: the attachment's data (a byte
# array: the tag holds the same bytes), names, the sender's address type and the delivery time.
NAMED_TAGS = {("MapiAttachment", "binary_data"): "ATTACH_DATA_BIN",
              ("MapiAttachment", "file_name"): "ATTACH_FILENAME_W",
              ("MapiAttachment", "long_file_name"): "ATTACH_LONG_FILENAME_W",
              ("MapiAttachment", "extension"): "ATTACH_EXTENSION_W",
              ("MapiAttachment", "mime_tag"): "ATTACH_MIME_TAG_W",
              ("MapiMessage", "sender_address_type"): "SENDER_ADDRTYPE_W",
              ("MapiMessage", "sent_representing_address_type"): "SENT_REPRESENTING_ADDRTYPE_W",
              ("MapiMessage", "reply_to"): "REPLY_RECIPIENT_NAMES_W",
              ("MapiMessage", "flags"): "MESSAGE_FLAGS",
              ("MapiMessage", "delivery_time"): "MESSAGE_DELIVERY_TIME"}


def typed_tag(g, c, m):
    """The tag of a typed property of a MAPI property container: the MapiPropertyTag constant
    of the property's name in upper case (or NAMED_TAGS'), which must be of a type the property's
    kind is stored as (an enumeration: an integer type) and have its published value. None for
    other properties."""
    if not (derives_from(g, c, "MapiPropertyContainer") or container_interface(g, c)):
        return None
    name = NAMED_TAGS.get((c.name, m.pyname), m.pyname.upper())
    tag, published = property_tags(g).get(name, (None, False))
    if tag is None:
        return None
    if not published:
        raise DescriptionError("%s: %s.%s is stored under MapiPropertyTag.%s (0x%08X), which is not marked "
                               "published in its table" % (m.line, c.name, m.pyname, name, tag))
    kind = m.kind
    if kind == "Bytes":
        return tag  # the tag's value bytes are the property's, whatever its type says
    if kind not in TAG_TYPES:
        desc = g.resolve(c.ns, kind) if not GENERIC_RE.match(kind) else None
        if not isinstance(desc, EnumDesc):
            return None
        # a 64-bit enumeration whose members all fit in 32 bits may be stored under a 32-bit tag
        fits = all(-2 ** 31 <= value < 2 ** 31 for _, value in desc.members)
        kind = "Int64" if desc.wide and not (fits and tag & 0xFFFF in TAG_TYPES["Int32"]) else "Int32"
    if tag & 0xFFFF not in TAG_TYPES[kind]:
        raise DescriptionError("%s: %s.%s is %s but MapiPropertyTag.%s (0x%08X) is of type 0x%04X"
                               % (m.line, c.name, m.pyname, m.kind, m.pyname.upper(), tag, tag & 0xFFFF))
    return tag


def ctor_keeps(g, c, o):
    """[(parameter index, C++ statements), ...] of the arguments the constructor keeps."""
    kept = []
    for i, p in enumerate(o.params):
        if apidesc.OUT_RE.match(p.kind):
            continue
        chain = keep_target(g, c, p.keyword)
        if not chain:
            continue
        lines, target = [], "*k"
        for depth, (m, decl) in enumerate(chain[:-1]):
            desc = g.resolve(decl.ns, m.kind)
            var = "t%d_%d" % (i, depth)
            lines.append("Object* %s = ok ? keep::child(%s, %s, %s) : nullptr;"
                         % (var, target, cstr(m.managed), cstr(desc.managed_name)))
            lines.append("ok = ok && %s;" % var)
            target = "*" + var
        stmt = keep_line(g, c.ns, target, p, "a%d" % i, chain[-1][0], chain[-1][1])
        if stmt is None:
            if p.keyword in c.keeps:
                raise DescriptionError("%s: keep %s: the parameter's kind %s does not fit %s"
                                       % (c.line, p.keyword, p.kind, chain[-1][0].kind))
            continue
        kept.append((i, lines + ["ok = ok && %s;" % stmt]))
    return kept


def ref_ctor_keeps(g, c, o, construct):
    """The constructor's body: the object made, then every argument that corresponds to a
    property kept in it; a refused argument gives the new handle back and null."""
    kept = ctor_keeps(g, c, o)
    if not kept:
        return [construct]
    body = [construct.replace("return ", "ManagedHandle h = ", 1),
            "ObjectPtr k = h ? require(h) : nullptr;", "if (!k) return h;", "bool ok = true;"]
    for _, lines in kept:
        body += lines
    body += ["if (ok) return h;", "free_handle(h);", "return nullptr;"]
    return body
