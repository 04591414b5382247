// Constructor arguments kept in the properties that read them.
#include "objects/keeps.h"

#include <string>
#include <utility>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "objects/model.h"

namespace tarvex_ref {
namespace keep {
namespace {

bool white(char16_t u) { return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\v' || u == u'\f'; }

std::u16string trimmed(const std::u16string& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && white(t[b])) ++b;
    while (e > b && white(t[e - 1])) --e;
    return t.substr(b, e - b);
}

}  // namespace

bool text(Object& o, const char* prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    model::put_text(o, prop, none ? nullptr : &t);
    return true;
}

bool object(Object& o, const char* prop, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr p = require(h);
    if (!p) return false;
    model::put_object(o, prop, p);
    return true;
}

bool record(Object& o, const char* prop, const ObjectArg* r) {
    return object(o, prop, r ? r->handle : nullptr);
}

bool text_object(Object& o, const char* prop, const char* type, const char* text_prop, const char* name_prop,
                 const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    if (!name_prop) {
        std::u16string text = trimmed(t);
        ObjectPtr p = new_object(type);
        model::put_text(*p, text_prop, &text);
        model::put_object(o, prop, p);
        return true;
    }
    Address one;
    bool found = false;
    if (!one_address(t, true, &one, &found)) return false;
    if (found) model::put_object(o, prop, address_object(type, text_prop, name_prop, one));
    return true;
}

bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (none) return true;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    std::vector<Address> all;
    if (!given_addresses(t, &all)) return false;
    for (const Address& a : all) behaviour::append(*list, address_object(type, text_prop, name_prop, a));
    return true;
}

bool object_list(Object& o, const char* prop, const char* list_type, ManagedHandle h) {
    if (!h) return true;
    ObjectPtr item = require(h);
    if (!item) return false;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    behaviour::append(*list, item);
    return true;
}

bool utf8_name(const UnicodeView* v) {
    std::u16string name;
    if (decode_view(v, &name) != ViewDecode::Ok) return false;
    for (char16_t& ch : name)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    return name == u"utf-8" || name == u"utf8";
}

bool stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) return true;
    if (s->kind == 0) return object(o, prop, s->value);
    ObjectPtr m = new_object("System.IO.MemoryStream");
    if (!model::keep_stream_source(*m, s)) return false;
    model::put_object(o, prop, m);
    return true;
}

bool set_stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) {
        model::put_object(o, prop, nullptr);
        return true;
    }
    return stream(o, prop, s);
}

bool elements(Object& o, const char* prop, const char* list_type, const GenericArg* v) {
    if (!v || !v->value) {
        model::put_object(o, prop, nullptr);
        return true;
    }
    std::vector<lists::Element> items;
    GenericArg iterable = *v;
    if (iterable.kind == 3) iterable.kind = 2;  // a sized Python sequence is read as any iterable
    if (!behaviour::read_enumerable(&iterable, "value", &items)) return false;
    ObjectPtr list = new_object(list_type);
    if (!lists::with_items(*list, [&](lists::Items& held) { held = std::move(items); })) return false;
    model::put_object(o, prop, list);
    return true;
}

Object* child(Object& o, const char* prop, const char* type) {
    ObjectPtr c = model::child_of(o, prop, type);
    return c.get();  // the property keeps it alive
}

}  // namespace keep
}  // namespace tarvex_ref
