// The reference tools behind the entries named by `behave` lines (api/tools.*/90_behaviours.api):
// - logging: log levels are static objects with a rank (Trace 0 .. Fatal 5); a logger made by
//   create_logger holds a name, a threshold level and an AppenderCollection; write_line, write and
//   write_if hand "[<level>] <message>" lines to every file appender of the collection (lines of a
//   write_if level below the threshold are dropped); a file appender appends each line to its file;
// - search: a query's text is its ToString form, in the form query_model.h reads; builder fields know
//   their name and builder, each condition is kept by the builder (once per text), `either` replaces its two
//   operands by their disjunction and get_query joins what is kept with " AND ";
// - verifications: the address validator answers a ValidationResult per address by a syntax check;
//   with SYNTAX_AND_DOMAIN a domain fails whose last label is not two or more letters or is a
//   name reserved never to resolve (.invalid, .example, .test), and any other is refused by name:
//   no lookup is modelled, so none answers success;
// - merging: an engine keeps a copy of its template message; its fields are the "#Name#" tokens
//   of the template's subject, body and HTML body, and a merge gives a copy of the template in
//   which each token is replaced by the source message's text property of that name (escaped as
//   HTML in the HTML body, but for the source's own HTML body); a source without one of the
//   fields is refused, naming the fields it lacks.
// Each function has the C signature of its entry (the object of an instance entry first); the
// generated entry has logged the call, taken a scripted raise and checked the handle of self.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "objects/address.h"
#include "core/civil_time.h"
#include "objects/elements.h"
#include "core/mail_types.h"
#include "objects/model.h"
#include "store/query_model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace {

using behaviour::append;
using behaviour::objects_in;
using behaviour::put;

const char kLogging[] = "Tarvex.Email.Tools.Logging.";
const char kSearch[] = "Tarvex.Email.Tools.Search.";
const char kVerify[] = "Tarvex.Email.Tools.Verifications.";

std::string in(const char* ns, const char* short_name) { return std::string(ns) + short_name; }

std::string text(Object& o, const char* prop) {
    std::u16string t;
    if (!model::text_of(o, prop, &t)) return std::string();
    return tarvex_ref_text::utf8_of(t);
}

// The argument's text (UTF-16 units below 128 kept, others as '?'); false after raising for a
// bad view. *none tells None.
bool view_text(const UnicodeView* v, std::string* out, bool* none) {
    std::u16string t;
    *none = false;
    switch (decode_view(v, &t)) {
        case ViewDecode::Ok:
            *out = tarvex_ref_text::utf8_of(t);
            return true;
        case ViewDecode::None: *none = true; out->clear(); return true;
        case ViewDecode::Bad: break;
    }
    refuse::bad_str_view();
    return false;
}

bool required_text(const UnicodeView* v, const char* parameter, std::string* out) {
    bool none = false;
    if (!view_text(v, out, &none)) return false;
    if (none) {
        raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + parameter + "')");
        return false;
    }
    return true;
}

// ---- logging -------------------------------------------------------------------------------

const char* const kLevels[] = {"Trace", "Debug", "Information", "Warning", "Error", "Fatal"};

// The one object of a level, kept on LogLevel's static object.
ObjectPtr level_object(int rank) {
    ObjectPtr statics = model::static_object(in(kLogging, "LogLevel"));
    ObjectPtr level = model::object_of(*statics, kLevels[rank]);
    if (!level) {
        level = new_object(in(kLogging, "LogLevel"));
        level->set_text(kLevels[rank]);
        model::set_int(*level, "Rank", rank);
        model::put_object(*statics, kLevels[rank], level);
    }
    return level;
}

int rank_of(Object& level) {
    int64_t rank = 0;
    return model::int_of(level, "Rank", &rank) ? static_cast<int>(rank) : 0;
}

ObjectPtr new_logger(const UnicodeView* name, int default_rank, ManagedHandle severity,
                     const std::vector<ObjectPtr>& appender_list) {
    std::string n;
    if (!required_text(name, "name", &n)) return nullptr;
    ObjectPtr level = severity ? require(severity) : level_object(default_rank);
    if (!level) return nullptr;
    ObjectPtr logger = new_object(in(kLogging, "Logger"));
    put(*logger, "Name", n);
    model::put_object(*logger, "Severity", level);
    ObjectPtr appenders = new_object(in(kLogging, "AppenderCollection"));
    for (const ObjectPtr& a : appender_list) append(*appenders, a);
    model::put_object(*logger, "Appenders", appenders);
    return logger;
}

ObjectPtr new_logger(const UnicodeView* name, int default_rank, ManagedHandle severity, ManagedHandle appender) {
    std::vector<ObjectPtr> list;
    if (appender) {
        ObjectPtr a = require(appender);
        if (!a) return nullptr;
        list.push_back(a);
    }
    return new_logger(name, default_rank, severity, list);
}

// Appends one line to the appender's file; false after raising IOException when the file
// cannot be opened.
bool append_to_file(Object& appender, const std::string& line) {
    std::string path = text(appender, "FileName");
    if (path.empty()) {
        raise_managed("ArgumentException", "The file appender has no file name.");
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        raise_managed("IOException", "Could not open the log file '" + path + "'.");
        return false;
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return true;
}

bool is_file_appender(Object& o) { return model::is_assignable(o.type(), in(kLogging, "FileAppender")); }

// ---- formatters ---------------------------------------------------------------------------------

const char kFormatterSet[] = "DefaultFormatterSet";

ObjectPtr formatter_statics() { return model::static_object(in(kLogging, "Formatter")); }

// The class-level default formatter: a standard formatter until one is set (None included).
ObjectPtr default_formatter() {
    ObjectPtr statics = formatter_statics();
    ObjectPtr f = model::object_of(*statics, "DefaultFormatter");
    int64_t set = 0;
    if (!f && !(model::int_of(*statics, kFormatterSet, &set) && set)) {
        f = new_object(in(kLogging, "StandardFormatter"));
        model::put_object(*statics, "DefaultFormatter", f);
    }
    return f;
}

// A line as the formatter renders it: a simple formatter gives the message alone, any other
// formatter (and none) gives "[<level>] <message>".
std::string formatted(Object* formatter, int rank, const std::string& message) {
    if (formatter && model::is_assignable(formatter->type(), in(kLogging, "SimpleFormatter"))) return message;
    return std::string("[") + kLevels[rank] + "] " + message;
}

// The formatter an appender writes with: its own, else the class-level default.
ObjectPtr formatter_of(Object& appender) {
    ObjectPtr f = model::object_of(appender, "Formatter");
    return f ? f : default_formatter();
}

std::string file_line(Object& appender, int rank, const std::string& message) {
    ObjectPtr f = formatter_of(appender);
    return formatted(f.get(), rank, message) + "\n";
}

int entry_rank(Object& entry) {
    ObjectPtr level = model::object_of(entry, "Severity");
    return level ? rank_of(*level) : 2;
}

// Hands the text at the given level to the logger's file appenders.
void write_text(Object& logger, int rank, const std::string& m) {
    ObjectPtr appenders = model::object_of(logger, "Appenders");
    if (!appenders) return;
    for (const ObjectPtr& a : objects_in(*appenders)) {
        if (!is_file_appender(*a)) continue;
        if (!append_to_file(*a, file_line(*a, rank, m))) return;
    }
}

void write(Object& logger, int rank, const UnicodeView* message) {
    std::string m;
    bool none = false;
    if (!view_text(message, &m, &none)) return;
    write_text(logger, rank, m);
}

// Python's shortest round-trip text of a float ("1.0", "0.1", "1e+16", "inf").
std::string float_text(double d) {
    if (d != d) return "nan";
    if (d == 1.0 / 0.0) return "inf";
    if (d == -1.0 / 0.0) return "-inf";
    char buf[64];
    for (int p = 0; p < 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*e", p, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    // buf is [-]D[.DDD]e[+-]XX: split into digits and exponent
    std::string t(buf), sign, digits;
    std::string::size_type e = t.find('e');
    int exp = std::atoi(t.c_str() + e + 1);
    for (std::string::size_type i = 0; i < e; ++i) {
        if (t[i] == '-') sign = "-";
        else if (t[i] != '.') digits += t[i];
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int n = static_cast<int>(digits.size());
    if (exp < -4 || exp >= 16) {
        std::string m = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "");
        std::snprintf(buf, sizeof buf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        return sign + m + buf;
    }
    if (exp < 0) return sign + "0." + std::string(-exp - 1, '0') + digits;
    if (exp + 1 >= n) return sign + digits + std::string(exp + 1 - n, '0') + ".0";
    return sign + digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
}

// The text of a stored element, as variant_text gives it; false after raising for a kind without one.
bool element_text(const lists::Element& e, std::string* out) {
    out->clear();
    switch (e.type()) {
        case lists::ElementType::Null: return true;
        case lists::ElementType::Text: *out = tarvex_ref_text::utf8_of(e.text()); return true;
        case lists::ElementType::Int: *out = std::to_string(e.value()); return true;
        case lists::ElementType::Object: *out = e.object()->to_string(); return true;
        default: break;
    }
    raise_managed("NotSupportedException", "The object argument has no text form.");
    return false;
}

// The text of an object argument as Python's str gives it for None, bool, int, float and str;
// a wrapped managed object gives its ToString. False after raising for any other value.
bool variant_text(const VariantRecord* v, std::string* out) {
    out->clear();
    if (!v || v->code == 0) return true;
    const StaticReaderTable* t = lists::readers();
    if (v->code == 5 || v->code == 7) {
        if (!t) return false;
        if (v->code == 5) {
            *out = t->read_truth_value(v->value) ? "True" : "False";
            return true;
        }
        double d = 0;
        if (!t->read_double_value(v->value, &d)) return false;
        *out = float_text(d);
        return true;
    }
    lists::Element e;
    if (!lists::element_from_variant(v, &e)) return false;
    return element_text(e, out);
}


// The texts of an array of objects: a managed array from its list storage, a Python list or
// sequence item by item while the call runs. A null array raises for `parameter`.
bool array_texts(const GenericArg* g, const char* parameter, std::vector<std::string>* out) {
    out->clear();
    if (!g || !g->value) {
        lists::raise_null_argument(parameter);
        return false;
    }
    if (g->kind == 0 || g->kind == 1) {
        std::vector<lists::Element> elements;
        if (!behaviour::read_enumerable(g, parameter, &elements)) return false;
        for (const lists::Element& e : elements) {
            std::string s;
            if (!element_text(e, &s)) return false;
            out->push_back(s);
        }
        return true;
    }
    return behaviour::each_python_item(static_cast<PyObjectRef>(g->value), [&](const VariantRecord& record) {
        std::string s;
        if (!variant_text(&record, &s)) return false;
        out->push_back(s);
        return true;
    });
}

// A composite format: "{n}" takes argument n, "{{" and "}}" stand for braces.
bool composite(const std::string& format, const std::vector<std::string>& args, std::string* out) {
    out->clear();
    for (std::string::size_type i = 0; i < format.size(); ++i) {
        char c = format[i];
        if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
            *out += c;
            ++i;
            continue;
        }
        if (c == '}') break;
        if (c != '{') {
            *out += c;
            continue;
        }
        std::string::size_type j = i + 1;
        std::size_t index = 0;
        bool digits = false;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && index < 1000000) {
            index = index * 10 + static_cast<std::size_t>(format[j] - '0');
            digits = true;
            ++j;
        }
        if (!digits || j >= format.size() || format[j] != '}') {
            raise_managed("FormatException", "Input string was not in a correct format.");
            return false;
        }
        if (index >= args.size()) {
            raise_managed("FormatException",
                          "Index (zero based) must be greater than or equal to zero and less than the size of the "
                          "argument list.");
            return false;
        }
        *out += args[index];
        i = j;
    }
    return true;
}

// The appenders of an array argument: each element an Appender object (nulls are skipped).
bool array_appenders(const GenericArg* g, std::vector<ObjectPtr>* out) {
    out->clear();
    GenericArg items = g ? *g : GenericArg{0, nullptr};
    if (items.kind == 3) items.kind = 2;  // a sized sequence is read through its iterator too
    std::vector<lists::Element> elements;
    if (!behaviour::read_enumerable(&items, "appenders", &elements)) return false;
    for (const lists::Element& e : elements) {
        if (e.type() == lists::ElementType::Null) continue;
        if (e.type() != lists::ElementType::Object || !model::is_assignable(e.object()->type(), in(kLogging, "Appender"))) {
            raise_managed("InvalidCastException", "An element of the appenders array is not an Appender.");
            return false;
        }
        out->push_back(e.object());
    }
    return true;
}

int threshold(Object& logger) {
    ObjectPtr level = model::object_of(logger, "Severity");
    return level ? rank_of(*level) : 0;
}

ManagedHandle new_file_appender(const UnicodeView* file_name, uint8_t use_date) {
    std::string name;
    if (!required_text(file_name, "fileName", &name)) return nullptr;
    ObjectPtr a = new_object(in(kLogging, "FileAppender"));
    put(*a, "FileName", name);
    model::set_bool(*a, "UseDate", use_date);
    return new_handle(a);
}

// ---- search ------------------------------------------------------------------------------------

ObjectPtr new_query(const std::string& text) { return query::new_query(tarvex_ref_text::utf8_to_utf16(text)); }

ObjectPtr conditions_of(Object& builder) {
    return model::child_of(builder, "Conditions", "System.Collections.ArrayList");
}

// A new field of the builder (the field holds the builder, the builder not its fields).
ManagedHandle field(ManagedHandle builder, const char* type, const char* name) {
    ObjectPtr b = require(builder);
    if (!b) return nullptr;
    ObjectPtr f = new_object(in(kSearch, type));
    put(*f, "FieldName", name);
    model::put_object(*f, "Builder", b);
    return new_handle(f);
}

// A condition of the field: a new query that the field's builder keeps.
ObjectPtr condition_query(Object& field, const std::u16string& op, const std::u16string& operand) {
    std::u16string t = behaviour::text16(field, "FieldName") + u" " + op + (operand.empty() ? u"" : u" " + operand);
    ObjectPtr q = query::new_query(t);
    ObjectPtr builder = model::object_of(field, "Builder");
    if (builder) query::keep(*builder, q);
    return q;
}

ManagedHandle condition(Object& field, const std::u16string& op, const std::string& operand) {
    return new_handle(condition_query(field, op, behaviour::u16(operand)));
}

ManagedHandle string_condition(Object& field, const char16_t* op, const UnicodeView* value, bool ignore_case) {
    std::u16string v;
    bool none = false;
    if (!behaviour::text_or_none(value, &v, &none)) return nullptr;
    if (none) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return nullptr;
    }
    return new_handle(condition_query(field, op, query::quoted(v) + (ignore_case ? u" ignoring case" : u"")));
}

// yyyy-mm-dd of a DateTime value (the two kind bits dropped).
std::string date_text(int64_t value) {
    civil::Time t = civil::time_of(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(t.year),
                  static_cast<long long>(t.month), static_cast<long long>(t.day));
    return buf;
}

void remove_object(Object& list, const ObjectPtr& item) {
    lists::edit_items(list, [&](lists::Items& items) {
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->type() == lists::ElementType::Object && it->object() == item) {
                items.erase(it);
                return;
            }
    });
}

// ---- verifications ------------------------------------------------------------------------------

// Printable ASCII in the sound form of a full address (keep::address_parts: a blank only inside
// a quoted local part), its local part at most 64 octets and its domain a host name
// (keep::host_name: labels of letters, digits and inner hyphens, 63 octets each, 255 in all)
// or an address literal in brackets (RFC 5321 4.1.2, 4.5.3.1).
bool valid_syntax(const std::string& a) {
    for (char c : a)
        if (c < ' ' || c >= 127) return false;
    keep::AddressParts p = keep::address_parts(tarvex_ref_text::utf8_to_utf16(a));
    if (p.form != keep::AddressForm::Sound || p.local.size() > 64 || p.domain.size() > 255) return false;
    bool literal = p.domain.size() > 2 && p.domain.front() == u'[' && p.domain.back() == u']';
    return literal || keep::host_name(p.domain);
}

// The domain's last label: two or more letters.
bool valid_domain(const std::string& a) {
    std::string domain = tarvex_ref_text::utf8_of(keep::address_parts(tarvex_ref_text::utf8_to_utf16(a)).domain);
    std::string::size_type dot = domain.rfind('.');
    if (dot == std::string::npos) return false;
    std::string tld = domain.substr(dot + 1);
    if (tld.size() < 2) return false;
    for (char c : tld)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// A domain reserved never to resolve (RFC 2606, RFC 6761): its last label.
bool reserved_domain(const std::string& a) {
    std::string tld = a.substr(a.rfind('.') + 1);
    for (char& c : tld) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tld == "invalid" || tld == "example" || tld == "test";
}

void validate(const UnicodeView* address, int32_t policy, ManagedHandle* found) {
    if (!found) return raise_managed("ArgumentException", "The out slot is null.");
    *found = nullptr;
    std::string a;
    if (!required_text(address, "mailAddress", &a)) return;
    ObjectPtr r = new_object(in(kVerify, "ValidationResult"));
    int code = 0;
    const char* message = "Validation succeeded.";
    if (!valid_syntax(a)) {
        code = -1;
        message = "Syntax validation failed.";
    } else if (policy == 1 && (!valid_domain(a) || reserved_domain(a))) {
        code = -2;
        message = "Domain validation failed.";
    } else if (policy == 1) {
        raise_managed("NotSupportedException",
                      refuse::not_modelled("the domain lookup of EmailValidator.Validate (the domain of '" + a + "')"));
        return;
    }
    model::set_int(*r, "ReturnCode", code);
    put(*r, "Message", message);
    *found = new_handle(r);
}

// ---- merging ------------------------------------------------------------------------------------

const char* const kMergedTexts[] = {"Subject", "Body", "HtmlBody"};

bool field_char(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls f(start, length, name) for each "#Name#" token of the text.
template <typename F>
void each_field(const std::u16string& t, F f) {
    std::u16string::size_type i = 0;
    while ((i = t.find(u'#', i)) != std::u16string::npos) {
        std::u16string::size_type j = i + 1;
        while (j < t.size() && field_char(t[j])) ++j;
        if (j < t.size() && t[j] == u'#' && j > i + 1) {
            f(i, j + 1 - i, std::string(t.begin() + i + 1, t.begin() + j));
            i = j + 1;
        } else {
            i = j;
        }
    }
}

std::vector<std::string> template_fields(Object& engine) {
    std::vector<std::string> names;
    ObjectPtr tmpl = model::object_of(engine, "Template");
    if (!tmpl) return names;
    for (const char* prop : kMergedTexts) {
        std::u16string t;
        if (!model::text_of(*tmpl, prop, &t)) continue;
        each_field(t, [&](std::u16string::size_type, std::u16string::size_type, const std::string& name) {
            for (const std::string& n : names)
                if (n == name) return;
            names.push_back(name);
        });
    }
    return names;
}

// The text with each field replaced by the source's value. Into HTML (`html`, the HTML body) a
// field's text goes escaped, so that it reads as the text it is; the source's own HTML body
// goes in as the markup it is.
std::u16string merged(const std::u16string& t, Object& source, bool html) {
    std::u16string out;
    std::u16string::size_type done = 0;
    each_field(t, [&](std::u16string::size_type at, std::u16string::size_type length, const std::string& name) {
        out += t.substr(done, at - done);
        std::u16string value;
        if (model::text_of(source, name.c_str(), &value)) out += html && name != "HtmlBody" ? tarvex_ref_text::html_escaped(value, true) : value;
        done = at + length;
    });
    return out + t.substr(done);
}

// The template's fields the source gives no text for, joined by ", "; empty when it gives all.
std::string missing_fields(Object& engine, Object& source) {
    std::string out;
    for (const std::string& name : template_fields(engine)) {
        std::u16string value;
        if (model::text_of(source, name.c_str(), &value)) continue;
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

}  // namespace

namespace behave {

// ---- logging ----------------------------------------------------------------------------------

ManagedHandle log_level_trace(void) { return new_handle(level_object(0)); }
ManagedHandle log_level_debug(void) { return new_handle(level_object(1)); }
ManagedHandle log_level_information(void) { return new_handle(level_object(2)); }
ManagedHandle log_level_warning(void) { return new_handle(level_object(3)); }
ManagedHandle log_level_error(void) { return new_handle(level_object(4)); }
ManagedHandle log_level_fatal(void) { return new_handle(level_object(5)); }

ManagedHandle log_entry_new(const UnicodeView* a0) {
    std::string m;
    bool none = false;
    if (!view_text(a0, &m, &none)) return nullptr;
    ObjectPtr e = new_object(in(kLogging, "LogEntry"));
    if (!none) put(*e, "Message", m);
    return new_handle(e);
}

ManagedHandle logger_create(const UnicodeView* a0, ManagedHandle a1) {
    ObjectPtr l = new_logger(a0, 1, nullptr, a1);
    return l ? new_handle(l) : nullptr;
}

ManagedHandle logger_create_with_level(const UnicodeView* a0, ManagedHandle a1, ManagedHandle a2) {
    ObjectPtr l = new_logger(a0, 1, a1, a2);
    return l ? new_handle(l) : nullptr;
}

ManagedHandle logger_create_with_array(const UnicodeView* a0, const GenericArg* a1) {
    std::vector<ObjectPtr> list;
    if (!array_appenders(a1, &list)) return nullptr;
    ObjectPtr l = new_logger(a0, 1, nullptr, list);
    return l ? new_handle(l) : nullptr;
}

ManagedHandle logger_create_with_level_array(const UnicodeView* a0, ManagedHandle a1, const GenericArg* a2) {
    std::vector<ObjectPtr> list;
    if (!array_appenders(a2, &list)) return nullptr;
    ObjectPtr l = new_logger(a0, 1, a1, list);
    return l ? new_handle(l) : nullptr;
}

void logger_write_line_object(Object& self, ManagedHandle, const VariantRecord* a0) {
    std::string m;
    if (variant_text(a0, &m)) write_text(self, 2, m);
}
void logger_write_object(Object& self, ManagedHandle, const VariantRecord* a0) {
    std::string m;
    if (variant_text(a0, &m)) write_text(self, 2, m);
}
void logger_write_if_object(Object& self, ManagedHandle, uint8_t a0, const VariantRecord* a1) {
    std::string m;
    if (a0 && variant_text(a1, &m)) write_text(self, 2, m);
}
void logger_write_format(Object& self, ManagedHandle, const UnicodeView* a0, const GenericArg* a1) {
    std::string format, m;
    if (!required_text(a0, "format", &format)) return;
    std::vector<std::string> args;
    if (!array_texts(a1, "args", &args) || !composite(format, args, &m)) return;
    write_text(self, 2, m);
}

// ---- formatters ---------------------------------------------------------------------------------

void formatter_default_get(TypedHandle* out) {
    if (!out) return raise_managed("ArgumentException", "The result record is null.");
    ObjectPtr f = default_formatter();
    *out = TypedHandle{nullptr, nullptr};
    if (f) *out = TypedHandle{new_handle(f), model::type_key(f->type())};
}

void formatter_default_set(const ObjectArg* a0) {
    ObjectPtr statics = formatter_statics();
    model::set_record(*statics, "DefaultFormatter", a0);
    model::set_int(*statics, kFormatterSet, 1);
}

// A null entry has nothing to render: an empty text.
PyObjectRef formatter_format_entry(Object& self, ManagedHandle, ManagedHandle a0) {
    ObjectPtr e = a0 ? require(a0) : nullptr;
    if (a0 && !e) return nullptr;
    PyObjectRef r = make_py_str(e ? formatted(&self, entry_rank(*e), text(*e, "Message")) : std::string());
    if (!r) refuse::no_str_builder();
    return r;
}

// A file appender with its formatter (a null record leaves it to the default formatter).
ManagedHandle file_appender_with_formatter(const UnicodeView* name, uint8_t use_date, const ObjectArg* formatter) {
    lists::Element f;
    if (formatter && !lists::element_from_record(formatter, &f)) return nullptr;
    ManagedHandle h = new_file_appender(name, use_date);
    ObjectPtr a = h ? require(h) : nullptr;
    if (a && f.type() == lists::ElementType::Object) model::put_object(*a, "Formatter", f.object());
    return h;
}
ManagedHandle file_appender_new_formatted(const UnicodeView* a0, const ObjectArg* a1) {
    return file_appender_with_formatter(a0, 0, a1);
}
ManagedHandle file_appender_new_dated_formatted(const UnicodeView* a0, uint8_t a1, const ObjectArg* a2) {
    return file_appender_with_formatter(a0, a1, a2);
}

void logger_write_line_empty(Object& self, ManagedHandle) {
    static const char kEmpty[1] = {0};
    UnicodeView empty = {0, 1, kEmpty};
    write(self, 2, &empty);
}
void logger_write_line(Object& self, ManagedHandle, const UnicodeView* a0) { write(self, 2, a0); }
void logger_write(Object& self, ManagedHandle, const UnicodeView* a0) { write(self, 2, a0); }
void logger_write_if(Object& self, ManagedHandle, uint8_t a0, const UnicodeView* a1) {
    if (a0) write(self, 2, a1);
}
void logger_write_if_level(Object& self, ManagedHandle, ManagedHandle a0, const UnicodeView* a1) {
    if (!a0) return raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'condition')");
    ObjectPtr level = require(a0);
    if (!level) return;
    int rank = rank_of(*level);
    if (rank >= threshold(self)) write(self, rank, a1);
}
uint8_t logger_is_enabled(Object& self, ManagedHandle, ManagedHandle a0) {
    if (!a0) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'level')");
        return 0;
    }
    ObjectPtr level = require(a0);
    return level && rank_of(*level) >= threshold(self) ? 1 : 0;
}

ManagedHandle file_appender_new(const UnicodeView* a0) { return new_file_appender(a0, 0); }
ManagedHandle file_appender_new_dated(const UnicodeView* a0, uint8_t a1) { return new_file_appender(a0, a1); }

void file_appender_append(Object& self, ManagedHandle, ManagedHandle a0) {
    if (!a0) return raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'logEntry')");
    ObjectPtr e = require(a0);
    if (!e) return;
    append_to_file(self, file_line(self, entry_rank(*e), text(*e, "Message")));
}

// ---- search ------------------------------------------------------------------------------------

ManagedHandle mail_query_new(const UnicodeView* a0) {
    std::string q;
    bool none = false;
    if (!view_text(a0, &q, &none)) return nullptr;
    return new_handle(new_query(q));
}

ManagedHandle mail_query_new_ordered(const UnicodeView* a0, const UnicodeView* a1) {
    std::string q, order;
    bool none = false, order_none = false;
    if (!view_text(a0, &q, &none) || !view_text(a1, &order, &order_none)) return nullptr;
    ObjectPtr o = new_query(q);
    if (!order_none) put(*o, "OrderByString", order);
    return new_handle(o);
}

ManagedHandle builder_subject(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "Subject"); }
ManagedHandle builder_from(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "From"); }
ManagedHandle builder_to(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "To"); }
ManagedHandle builder_body(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "Body"); }
ManagedHandle builder_cc(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "Cc"); }
ManagedHandle builder_bcc(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "Bcc"); }
ManagedHandle builder_text(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "Text"); }
ManagedHandle builder_message_id(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "MessageId"); }
ManagedHandle builder_message_class(Object&, ManagedHandle h) {
    return field(h, "StringComparisonField", "MessageClass");
}
ManagedHandle builder_container_class(Object&, ManagedHandle h) {
    return field(h, "StringComparisonField", "ContainerClass");
}
ManagedHandle builder_folder_name(Object&, ManagedHandle h) { return field(h, "StringComparisonField", "FolderName"); }
ManagedHandle builder_internal_date(Object&, ManagedHandle h) { return field(h, "DateComparisonField", "InternalDate"); }
ManagedHandle builder_sent_date(Object&, ManagedHandle h) { return field(h, "DateComparisonField", "SentDate"); }

ManagedHandle string_contains(Object& self, ManagedHandle, const UnicodeView* a0) {
    return string_condition(self, u"contains", a0, false);
}
ManagedHandle string_contains_case(Object& self, ManagedHandle, const UnicodeView* a0, uint8_t a1) {
    return string_condition(self, u"contains", a0, a1 != 0);
}
ManagedHandle string_equals(Object& self, ManagedHandle, const UnicodeView* a0) {
    return string_condition(self, u"=", a0, false);
}
ManagedHandle string_equals_case(Object& self, ManagedHandle, const UnicodeView* a0, uint8_t a1) {
    return string_condition(self, u"=", a0, a1 != 0);
}
ManagedHandle date_since(Object& self, ManagedHandle, int64_t a0) { return condition(self, u"since", date_text(a0)); }
ManagedHandle date_before(Object& self, ManagedHandle, int64_t a0) { return condition(self, u"before", date_text(a0)); }

ManagedHandle builder_or(Object& self, ManagedHandle, ManagedHandle a0, ManagedHandle a1) {
    if (!a0 || !a1) {
        raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") +
                                                   (a0 ? "query2" : "query1") + "')");
        return nullptr;
    }
    ObjectPtr q1 = require(a0), q2 = require(a1);
    if (!q1 || !q2) return nullptr;
    ObjectPtr conditions = conditions_of(self);
    remove_object(*conditions, q1);
    remove_object(*conditions, q2);
    ObjectPtr q = new_query("(" + q1->to_string() + " OR " + q2->to_string() + ")");
    query::keep(self, q);
    return new_handle(q);
}

ManagedHandle builder_get_query(Object& self, ManagedHandle) {
    std::string all;
    for (const ObjectPtr& q : objects_in(*conditions_of(self))) all += (all.empty() ? "" : " AND ") + q->to_string();
    return new_handle(new_query(all));
}

// ---- verifications ------------------------------------------------------------------------------

// The validator's settings by the one settings rule (objects/options_rule.h).
void email_validate_policy(Object& self, ManagedHandle, const UnicodeView* a0, int32_t a1, ManagedHandle,
                           ManagedHandle* found, ManagedHandle*) {
    if (!options::refuses_unfollowed(self)) validate(a0, a1, found);
}

void email_validate(Object& self, ManagedHandle, const UnicodeView* a0, ManagedHandle, ManagedHandle* found,
                    ManagedHandle*) {
    if (!options::refuses_unfollowed(self)) validate(a0, 0, found);
}

// ---- merging ------------------------------------------------------------------------------------

ManagedHandle template_engine_from_message(ManagedHandle a0) {
    ObjectPtr tmpl = a0 ? require(a0) : nullptr;
    if (a0 && !tmpl) return nullptr;
    ObjectPtr engine = new_object("Tarvex.Email.Tools.Merging.TemplateEngine");
    if (tmpl) model::put_object(*engine, "Template", model::copy_graph(*tmpl));
    return new_handle(engine);
}

ManagedHandle template_engine_merge(Object& self, ManagedHandle, ManagedHandle a0) {
    if (!a0) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'source')");
        return nullptr;
    }
    ObjectPtr source = require(a0);
    if (!source) return nullptr;
    ObjectPtr tmpl = model::object_of(self, "Template");
    if (!tmpl) {
        raise_managed("InvalidOperationException", "The engine has no template message.");
        return nullptr;
    }
    std::string missing = missing_fields(self, *source);
    if (!missing.empty()) {
        raise_managed("ArgumentException", "The source message gives no value for the template field(s) " + missing +
                                               ". (Parameter 'source')");
        return nullptr;
    }
    ObjectPtr result = model::copy_graph(*tmpl);
    for (const char* prop : kMergedTexts) {
        std::u16string t;
        if (!model::text_of(*result, prop, &t)) continue;
        std::u16string m = merged(t, *source, std::string(prop) == "HtmlBody");
        model::put_text(*result, prop, &m);
    }
    return new_handle(result);
}

void template_engine_fields(Object& self, ManagedHandle, ResultRecord* out) {
    if (!out) return raise_managed("ArgumentException", "The result record is null.");
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr list = new_object(mail_types::kStringList);
    lists::edit_items(*list, [&](lists::Items& items) {
        for (const std::string& name : template_fields(self)) {
            lists::Element e = lists::text_element(behaviour::u16(name));
            items.push_back(e);
        }
    });
    *out = ResultRecord{0, new_handle(list), model::type_key(list->type())};  // a reference object
}

}  // namespace behave
}  // namespace tarvex_ref
