#include "keeps.h"

#include <string>
#include <vector>

#include "behaviour_support.h"
#include "elements.h"
#include "model.h"

namespace tarvex_ref {
namespace keep {
namespace {

bool decode(const UnicodeView* v, std::u16string* out, bool* none) {
    switch (decode_view(v, out)) {
        case ViewDecode::Ok: *none = false; return true;
        case ViewDecode::None: *none = true; return true;
        case ViewDecode::Bad: break;
    }
    raise_managed("ArgumentException", "The string argument is not a valid str view.");
    return false;
}

std::u16string trimmed(const std::u16string& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && (t[b] == u' ' || t[b] == u'\t')) ++b;
    while (e > b && (t[e - 1] == u' ' || t[e - 1] == u'\t')) --e;
    return t.substr(b, e - b);
}

// "Name <address>" -> address and Name (quotes off); other text is the address itself.
ObjectPtr address_object(const char* type, const char* text_prop, const char* name_prop, const std::u16string& item) {
    std::u16string text = trimmed(item), name;
    std::size_t lt = text.rfind(u'<');
    if (name_prop && lt != std::u16string::npos && !text.empty() && text.back() == u'>') {
        name = trimmed(text.substr(0, lt));
        if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = name.substr(1, name.size() - 2);
        text = trimmed(text.substr(lt + 1, text.size() - lt - 2));
    }
    ObjectPtr a = new_object(type);
    model::put_text(*a, text_prop, &text);
    if (name_prop && !name.empty()) model::put_text(*a, name_prop, &name);
    return a;
}

}  // namespace

bool text(Object& o, const char* prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!decode(v, &t, &none)) return false;
    model::put_text(o, prop, none ? nullptr : &t);
    return true;
}

bool object(Object& o, const char* prop, ManagedHandle h) {
    ObjectPtr p;
    if (h && !(p = require(h))) return false;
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
    if (!decode(v, &t, &none)) return false;
    if (!none) model::put_object(o, prop, address_object(type, text_prop, name_prop, t));
    return true;
}

bool text_list(Object& o, const char* prop, const char* list_type, const char* type, const char* text_prop,
               const char* name_prop, const UnicodeView* v) {
    std::u16string t;
    bool none = false;
    if (!decode(v, &t, &none)) return false;
    if (none) return true;
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (!list) return false;
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t comma = t.find(u',', start);
        if (comma == std::u16string::npos) comma = t.size();
        std::u16string item = t.substr(start, comma - start);
        if (!trimmed(item).empty()) behaviour::append(*list, address_object(type, text_prop, name_prop, item));
        start = comma + 1;
    }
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

bool stream(Object& o, const char* prop, const StreamArg* s) {
    if (!s || !s->value) {
        model::put_object(o, prop, nullptr);
        return true;
    }
    if (s->kind == 0) return object(o, prop, s->value);
    std::string data;
    if (!model::read_stream_bytes(s, &data)) return false;
    ObjectPtr m = new_object("System.IO.MemoryStream");
    if (!model::put_stream_bytes(*m, std::vector<uint8_t>(data.begin(), data.end()))) return false;
    model::put_object(o, prop, m);
    return true;
}

Object* child(Object& o, const char* prop, const char* type) {
    ObjectPtr c = model::child_of(o, prop, type);
    return c.get();  // the property keeps it alive
}

}  // namespace keep
}  // namespace tarvex_ref
