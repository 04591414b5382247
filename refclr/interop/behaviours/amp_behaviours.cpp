// The reference AMP renderer behind the entries named by `behave` lines
// (api/amp/90_behaviours.api). An AmpMessage keeps the components added to it,
// in order, in the list of its "Components" property, so save and load carry
// them. (Iterating the message stays the mail message's own enumeration, whose
// elements are mail messages, so components are not handed out through it.)
// While it holds components its AMP body is a whole AMP document: the head
// names the script of every custom element in use, the body holds the text set
// as the body, then each component's AMP HTML in the order added. A component
// renders as its element with its own attributes, then its attribute record's
// (layout, width, height, ...); containers (carousel, accordion, form, section)
// render their items inside. The constructors keep their arguments in the
// properties the getters read.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "core/civil_time.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace {

using behaviour::text16;
using behaviour::append;
using behaviour::objects_in;
using behaviour::u16;

const char kNs[] = "Tarvex.Email.Amp.";
const char kComponent[] = "Tarvex.Email.Amp.AmpComponent";

std::string type_of(const char* short_name) { return std::string(kNs) + short_name; }

// The short name of an AMP type, or "" for a type of another namespace.
std::string short_type(const Object& o) {
    std::string t = o.type();
    const std::string ns(kNs);
    return t.compare(0, ns.size(), ns) == 0 ? t.substr(ns.size()) : std::string();
}

// The nearest AMP class of the object's type chain that the renderer knows
// (a type derived by a test renders as its base).
std::string kind_of(const Object& o) {
    static const char* const kKnown[] = {"AmpAnim", "AmpImage", "AmpCarousel", "AmpAccordion", "AmpFitText",
                                         "AmpTimeago", "AmpForm", "FormField", "Section", "SectionHeader",
                                         "SectionValue", "AmpAttributes", "AmpMessage"};
    std::string s = short_type(o);
    for (const char* k : kKnown)
        if (s == k) return s;
    std::string t = o.type();
    for (const char* k : kKnown)
        if (model::is_assignable(t, type_of(k))) return k;
    return std::string();
}

std::u16string escaped(const std::u16string& text, bool attribute) {
    return tarvex_ref_text::html_escaped(text, attribute);
}

int64_t number(Object& o, const char* prop) {
    int64_t v = 0;
    model::int_of(o, prop, &v);
    return v;
}

// ` name="value"` for a set text property.
void text_attr(std::u16string& out, Object& o, const char* prop, const char* name) {
    std::u16string t;
    if (!model::text_of(o, prop, &t)) return;
    out += u" " + u16(name) + u"=\"" + escaped(t, true) + u"\"";
}

// ` name="value"` for a non-zero number property.
void number_attr(std::u16string& out, Object& o, const char* prop, const char* name) {
    int64_t v = number(o, prop);
    if (v) out += u" " + u16(name) + u"=\"" + u16(std::to_string(v)) + u"\"";
}

// ` name` for a true flag property.
void flag_attr(std::u16string& out, Object& o, const char* prop, const char* name) {
    if (number(o, prop)) out += u" " + u16(name);
}

// The layout attribute's word for a LayoutType member value, or "" for none.
const char* layout_word(int64_t v) {
    static const char* const kLayouts[] = {"nodisplay", "fixed", "responsive", "fixed-height",
                                           "fill", "container", "flex-item", "intrinsic"};
    return v >= 1 && v <= 8 ? kLayouts[v - 1] : "";
}

// The attributes of an AmpAttributes record, each after a blank.
std::u16string record_attrs(Object& a) {
    std::u16string out;
    const char* layout = layout_word(number(a, "Layout"));
    if (*layout) out += u" layout=\"" + u16(layout) + u"\"";
    number_attr(out, a, "Width", "width");
    number_attr(out, a, "Height", "height");
    text_attr(out, a, "Heigths", "heights");
    text_attr(out, a, "Sizes", "sizes");
    text_attr(out, a, "Media", "media");
    text_attr(out, a, "On", "on");
    flag_attr(out, a, "IsFallback", "fallback");
    flag_attr(out, a, "IsPlaceHolder", "placeholder");
    flag_attr(out, a, "IsNoloading", "noloading");
    return out;
}

// The attributes of a component's attribute record (none while it has none).
std::u16string component_attrs(Object& c) {
    ObjectPtr a = model::object_of(c, "Attributes");
    return a ? record_attrs(*a) : std::u16string();
}

// The custom element a component kind needs a script for, or "" for a built-in one.
const char* custom_element(const std::string& kind) {
    if (kind == "AmpAnim") return "amp-anim";
    if (kind == "AmpCarousel") return "amp-carousel";
    if (kind == "AmpAccordion") return "amp-accordion";
    if (kind == "AmpFitText") return "amp-fit-text";
    if (kind == "AmpTimeago") return "amp-timeago";
    if (kind == "AmpForm") return "amp-form";
    return "";
}

std::u16string script_of(const std::string& kind) {
    std::string element = custom_element(kind);
    if (element.empty()) return std::u16string();
    return u16("<script async custom-element=\"" + element + "\" src=\"" + element + "-0.1.js\"></script>");
}

// ISO form (yyyy-mm-ddThh:mm:ss) of a DateTime value.
std::u16string iso_date(int64_t value) {
    civil::Time t = civil::time_of(value);
    char buf[80];  // room for any int in every field
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(t.year),
                  static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second));
    return u16(buf);
}

const int kMaxDepth = 32;  // nesting placeholders deeper than this renders nothing

class Renderer {
public:
    std::u16string render(Object& o) {
        if (depth_ >= kMaxDepth || !open_.insert(&o).second) return std::u16string();  // a cycle renders once
        ++depth_;
        std::string kind = kind_of(o);
        std::u16string script = script_of(kind);
        bool listed = script.empty();
        for (const std::u16string& s : scripts_) listed = listed || s == script;
        if (!listed) scripts_.push_back(script);
        std::u16string out = render_kind(o, kind);
        --depth_;
        open_.erase(&o);
        return out;
    }

    // The scripts of the custom elements rendered so far, in order of first use.
    const std::vector<std::u16string>& scripts() const { return scripts_; }

private:
    std::u16string items(Object& o, const char* prop) {
        std::u16string out;
        ObjectPtr list = model::object_of(o, prop);
        if (list)
            for (const ObjectPtr& item : objects_in(*list)) out += render(*item);
        return out;
    }

    // The fallback text and the placeholder component inside an element.
    std::u16string inner(Object& c) {
        std::u16string out;
        ObjectPtr placeholder = model::object_of(c, "Placeholder");
        if (placeholder) out += render(*placeholder);
        std::u16string fallback;
        if (model::text_of(c, "Fallback", &fallback)) out += u"<div fallback>" + escaped(fallback, false) + u"</div>";
        return out;
    }

    std::u16string element(const char* name, const std::u16string& attrs, const std::u16string& content) {
        std::u16string n = u16(name);
        return u"<" + n + attrs + u">" + content + u"</" + n + u">";
    }

    std::u16string render_kind(Object& o, const std::string& kind) {
        std::u16string attrs;
        if (kind == "AmpImage" || kind == "AmpAnim") {
            text_attr(attrs, o, "Src", "src");
            text_attr(attrs, o, "Alt", "alt");
            if (kind == "AmpAnim") text_attr(attrs, o, "Attribution", "attribution");
            return element(kind == "AmpAnim" ? "amp-anim" : "amp-img", attrs + component_attrs(o), inner(o));
        }
        if (kind == "AmpCarousel") {
            attrs = number(o, "Type") == 1 ? u" type=\"slides\"" : u" type=\"carousel\"";
            return element("amp-carousel", attrs + component_attrs(o), items(o, "Images") + inner(o));
        }
        if (kind == "AmpAccordion") {
            flag_attr(attrs, o, "DisableSessionStates", "disable-session-states");
            flag_attr(attrs, o, "ExpandSingleSection", "expand-single-section");
            return element("amp-accordion", attrs + component_attrs(o), items(o, "Sections") + inner(o));
        }
        if (kind == "AmpFitText") {
            number_attr(attrs, o, "MinFontSize", "min-font-size");
            number_attr(attrs, o, "MaxFontSize", "max-font-size");
            return element("amp-fit-text", attrs + component_attrs(o), escaped(text16(o, "Value"), false) + inner(o));
        }
        if (kind == "AmpTimeago") {
            int64_t when = number(o, "DateTime");
            attrs = u" datetime=\"" + iso_date(when) + u"\"";
            text_attr(attrs, o, "Locale", "locale");
            number_attr(attrs, o, "Cutoff", "cutoff");
            return element("amp-timeago", attrs + component_attrs(o), iso_date(when) + inner(o));
        }
        if (kind == "AmpForm") {
            attrs = number(o, "Method") == 1 ? u" method=\"get\"" : u" method=\"post\"";
            text_attr(attrs, o, "Action", "action");
            text_attr(attrs, o, "ActionXhr", "action-xhr");
            int64_t target = number(o, "Target");
            if (target == 1) attrs += u" target=\"_blank\"";
            if (target == 2) attrs += u" target=\"_top\"";
            return element("form", attrs + component_attrs(o), items(o, "Fieldset") + inner(o));
        }
        if (kind == "FormField") return field(o);
        if (kind == "Section") {
            flag_attr(attrs, o, "Expanded", "expanded");
            std::u16string content;
            ObjectPtr header = model::object_of(o, "Header");
            if (header) content += render(*header);
            ObjectPtr value = model::object_of(o, "Value");
            if (value) content += render(*value);
            return element("section", attrs, content);
        }
        if (kind == "SectionHeader") {
            static const char* const kHeaders[] = {"h1", "h2", "h3", "h4", "h5", "h6", "header"};
            int64_t t = number(o, "Type");
            return element(t >= 0 && t <= 6 ? kHeaders[t] : "header", attrs, escaped(text16(o, "Value"), false));
        }
        if (kind == "SectionValue") return element("div", attrs, escaped(text16(o, "Data"), false));
        if (kind == "AmpAttributes") {
            std::u16string a = record_attrs(o);
            return a.empty() ? a : a.substr(1);
        }
        return std::u16string();
    }

    std::u16string field(Object& f) {
        std::u16string out, label, input = u" type=\"";
        std::u16string type;
        input += escaped(model::text_of(f, "InputType", &type) && !type.empty() ? type : u"text", true) + u"\"";
        text_attr(input, f, "Name", "name");
        text_attr(input, f, "Id", "id");
        text_attr(input, f, "Placeholder", "placeholder");
        text_attr(input, f, "Value", "value");
        flag_attr(input, f, "IsRequired", "required");
        if (model::text_of(f, "Label", &label)) {
            std::u16string for_attr;
            text_attr(for_attr, f, "Id", "for");
            out += u"<label" + for_attr + u">" + escaped(label, false) + u"</label>";
        }
        return out + u"<input" + input + u">";
    }

    std::set<const Object*> open_;
    int depth_ = 0;
    std::vector<std::u16string> scripts_;
};

// The message's AMP document: the head's scripts (one per custom element in
// use, nested ones included, in order of first use), the body text as set,
// then the components, one a line.
std::u16string document(const std::u16string& body, const std::vector<ObjectPtr>& components) {
    std::u16string content;
    Renderer r;
    for (const ObjectPtr& c : components) content += r.render(*c) + u"\n";
    std::u16string out = u"<!doctype html>\n<html amp4email>\n<head>\n<meta charset=\"utf-8\">\n"
                         u"<script async src=\"v0.js\"></script>\n";
    for (const std::u16string& s : r.scripts()) out += s + u"\n";
    out += u"<style amp4email-boilerplate>body{visibility:hidden}</style>\n</head>\n<body>\n";
    if (!body.empty()) out += body + u"\n";
    return out + content + u"</body>\n</html>\n";
}

ObjectPtr sized(const char* short_name, int32_t width, int32_t height) {
    ObjectPtr o = new_object(type_of(short_name));
    ObjectPtr a = model::child_of(*o, "Attributes", "Tarvex.Email.Amp.AmpAttributes");
    model::set_int(*a, "Width", width);
    model::set_int(*a, "Height", height);
    return o;
}

// A text argument kept as a property (None leaves it unset); false after raising.
bool keep_text(Object& o, const char* prop, const UnicodeView* v) {
    std::u16string t;
    bool none = true;
    if (!behaviour::text_or_none(v, &t, &none)) return false;
    if (!none) model::put_text(o, prop, &t);
    return true;
}

// Section data is kept as its text: a str as it is, an int in decimal, anything else as none.
bool keep_data(Object& o, const VariantRecord* v) {
    lists::Element e;
    if (v && !lists::element_from_variant(v, &e)) return false;
    if (e.type() == lists::ElementType::Text) {
        model::put_text(o, "Data", &e.text());
    } else if (e.type() == lists::ElementType::Int) {
        std::u16string t = u16(std::to_string(e.value()));
        model::put_text(o, "Data", &t);
    } else {
        model::put_text(o, "Data", nullptr);
    }
    return true;
}

PyObjectRef str_result(const std::u16string& t) {
    PyObjectRef r = make_py_str_u16(t);
    if (!r && !py_str_builder()) refuse::no_str_builder();
    return r;
}

}  // namespace

namespace behave {

void amp_add_component(Object& self, ManagedHandle, ManagedHandle component) {
    guarded_void([&]() {
        if (!component) return raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'component')");
        ObjectPtr c = require(component);
        if (!c) return;
        if (!model::is_assignable(c->type(), kComponent))
            return raise_managed("InvalidCastException", "Unable to cast object of type '" + c->type() +
                                                             "' to type '" + kComponent + "'.");
        append(*model::child_of(self, "Components", "System.Collections.ArrayList"), c);
    });
}

PyObjectRef amp_message_body(Object& self, ManagedHandle) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        std::vector<ObjectPtr> components;
        ObjectPtr held = model::object_of(self, "Components");
        if (held) components = objects_in(*held);
        if (components.empty()) return model::get_string(self, "AmpHtmlBody");
        std::u16string body;
        model::text_of(self, "AmpHtmlBody", &body);
        return str_result(document(body, components));
    });
}

PyObjectRef amp_to_amp_html(Object& self, ManagedHandle) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef { return str_result(Renderer().render(self)); });
}

PyObjectRef amp_required_script(Object& self, ManagedHandle) {
    return guarded<PyObjectRef>(nullptr, [&]() -> PyObjectRef {
        std::u16string s = script_of(kind_of(self));
        return s.empty() ? model::get_string(self, "RequiredScript") : str_result(s);
    });
}

uint8_t amp_image_is_valid(Object& self, ManagedHandle) {
    return guarded<uint8_t>(0, [&]() -> uint8_t {
        ObjectPtr a = model::object_of(self, "Attributes");
        return !text16(self, "Src").empty() && a && number(*a, "Width") > 0 && number(*a, "Height") > 0;
    });
}

ManagedHandle amp_new_image(int32_t width, int32_t height) {
    return guarded<ManagedHandle>(nullptr, [&]() { return new_handle(sized("AmpImage", width, height)); });
}

ManagedHandle amp_new_anim(int32_t width, int32_t height) {
    return guarded<ManagedHandle>(nullptr, [&]() { return new_handle(sized("AmpAnim", width, height)); });
}

ManagedHandle amp_new_carousel(int32_t width, int32_t height) {
    return guarded<ManagedHandle>(nullptr, [&]() { return new_handle(sized("AmpCarousel", width, height)); });
}

ManagedHandle amp_new_timeago(int64_t when) {
    return guarded<ManagedHandle>(nullptr, [&]() {
        ObjectPtr o = new_object(type_of("AmpTimeago"));
        model::set_datetime(*o, "DateTime", when);
        return new_handle(o);
    });
}

ManagedHandle amp_new_timeago_sized(int64_t when, int32_t width, int32_t height) {
    return guarded<ManagedHandle>(nullptr, [&]() {
        ObjectPtr o = sized("AmpTimeago", width, height);
        model::set_datetime(*o, "DateTime", when);
        return new_handle(o);
    });
}

ManagedHandle amp_new_fit_text(const UnicodeView* value) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr o = new_object(type_of("AmpFitText"));
        return keep_text(*o, "Value", value) ? new_handle(o) : nullptr;
    });
}

ManagedHandle amp_new_field(const UnicodeView* label) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr o = new_object(type_of("FormField"));
        return keep_text(*o, "Label", label) ? new_handle(o) : nullptr;
    });
}

ManagedHandle amp_new_typed_field(const UnicodeView* label, const UnicodeView* input_type) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr o = new_object(type_of("FormField"));
        return keep_text(*o, "Label", label) && keep_text(*o, "InputType", input_type) ? new_handle(o) : nullptr;
    });
}

ManagedHandle amp_new_section_header(int32_t type, const UnicodeView* value) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr o = new_object(type_of("SectionHeader"));
        model::set_int(*o, "Type", type);
        return keep_text(*o, "Value", value) ? new_handle(o) : nullptr;
    });
}

ManagedHandle amp_new_section_value(const VariantRecord* data) {
    return guarded<ManagedHandle>(nullptr, [&]() -> ManagedHandle {
        ObjectPtr o = new_object(type_of("SectionValue"));
        return keep_data(*o, data) ? new_handle(o) : nullptr;
    });
}

void amp_set_section_data(Object& self, ManagedHandle, const VariantRecord* data) {
    guarded_void([&]() { keep_data(self, data); });
}

}  // namespace behave
}  // namespace tarvex_ref
