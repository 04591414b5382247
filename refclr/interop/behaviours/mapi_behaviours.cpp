// The reference behaviour of the MAPI entries named by `behave` lines of the
// description: argument records to the MAPI model (mapi_model.h) and back.
// Each function has the C signature of its entry (the object of an instance
// entry first); the generated entry has logged the call, taken a scripted
// raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "mapi/mapi_model.h"
#include "mapi_tags.h"
#include "core/mail_types.h"
#include "behaviours/eml_behaviours.h"
#include "objects/address.h"
#include "mapi/typed_tags.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

using lists::Element;
using lists::ElementType;

// Optional text: the pointer handed to the model (null for None). A null view
// pointer (an out parameter's missing default) is None too.
struct Text {
    // Meaningful only while null is false.
    std::u16string value;
    // Starts true, so a missing view needs no further step to read as None.
    bool null = true;
    // False when the conversion of the view failed. Callers test it before they use get(), because
    // a failed text must not be taken for None.
    bool ok = true;
    explicit Text(const UnicodeView* v) {
        if (v) ok = behaviour::text_or_none(v, &value, &null);
    }
    // The pointer leads into this Text, so it may be used only while the Text is alive; the
    // functions below keep their Texts as locals until the model call has returned.
    const std::u16string* get() const { return null ? nullptr : &value; }
};

// An object argument: null for a null handle; false after raising for a bad one.
bool object_arg(ManagedHandle h, ObjectPtr* out) {
    // Cleared first, so neither a null handle nor a bad one leaves an older object in *out. A null
    // handle is a success here: callers that need an object test for null themselves and raise
    // ArgumentNullException with their own parameter name.
    out->reset();
    if (!h) return true;
    *out = require(h);
    return *out != nullptr;
}

// Keeps null and empty apart: a missing payload or a length of -1 is null, a length of 0 is an
// empty array. Both succeed; *null tells which it was.
bool bytes_arg(const ByteArrayPayload* b, std::vector<uint8_t>* out, bool* null) {
    *null = !b || b->length == -1;
    if (*null) return true;
    // -1 has been dealt with above, so a negative length here is malformed, as is a positive
    // length without data. A length of 0 may come with a null data pointer.
    if (b->length < 0 || (b->length > 0 && !b->data)) {
        raise_managed("ArgumentException", "The byte[] argument is not a valid buffer.");
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(b->data);
    out->assign(p, p + b->length);
    return true;
}

// The result stays null when the conversion sets nothing.
PyObjectRef py_of(const Element& e) {
    PyObjectRef out = nullptr;
    lists::element_to_py(e, &out);
    return out;
}

// A null pointer gives None, while a pointer to an empty string gives an empty Python string, so
// the two stay distinct for the caller.
PyObjectRef py_text(const std::u16string* text) {
    return py_of(text ? lists::text_element(*text) : Element());
}

PyObjectRef py_none() { return py_of(Element()); }

// As py_text does for text: no vector gives None, an empty vector goes through the conversion as
// zero bytes.
PyObjectRef py_bytes(const std::vector<uint8_t>* bytes) {
    if (!bytes) return py_none();
    PyObjectRef out = nullptr;
    lists::element_to_bytes(lists::bytes_element(bytes->data(), bytes->size()), &out);
    return out;
}

// For results that may be absent: a null object becomes a null handle and no handle is made for
// it.
ManagedHandle handle_of(const ObjectPtr& o) { return o ? new_handle(o) : nullptr; }

// {0 (a reference object: the bridge wraps it as it is), a new handle, type key
// of its dynamic type}, or {0, null, null}.
void fill_record(const ObjectPtr& o, ResultRecord* out) {
    *out = ResultRecord{0, nullptr, nullptr};
    // The record has been emptied already, so a null object is reported without leaving old
    // contents in *out.
    if (!o) return;
    out->value = new_handle(o);
    out->type_key = model::type_key(o->type());
}

// A new list object of `type` holding the elements.
ObjectPtr new_list(const char* type, std::vector<Element> elements) {
    ObjectPtr list = new_object(type);
    // The elements are swapped in rather than copied. What the list held before ends up in the
    // parameter and is released when this function is done, after the edit is over.
    lists::edit_items(*list, [&](lists::Items& items) { items.swap(elements); });
    return list;
}

// Keeps the order and any duplicates of the texts.
std::vector<Element> text_elements(const std::vector<std::u16string>& texts) {
    std::vector<Element> out;
    for (const auto& t : texts) {
        Element e = lists::text_element(t);
        out.push_back(std::move(e));
    }
    return out;
}

// ---- tag readers of a property container ------------------------------------------------------

// The property of the container under tag (strings: either string type), or null.
ObjectPtr lookup(Object& container, int64_t tag, bool string) {
    // The string flag matters because a string property may be stored under either string type:
    // with it, a tag of one type also finds the property of the other. Without it the tag is
    // searched by find_property.
    ObjectPtr props = mapi::properties_of(container);
    return string ? mapi::find_string_property(*props, tag) : mapi::find_property(*props, tag);
}

// Nullable reader: *has 1 and the value read, or *has 0 (absent); false after a raise.
template <typename T, typename R>
bool nullable(Object& container, int64_t tag, int32_t* has, T* value, R reader) {
    // Checked before anything is read, since the caller could not tell an absent value from a zero
    // without the flag.
    if (!has) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'hasValue')");
        return false;
    }
    *has = 0;
    ObjectPtr p = lookup(container, tag, false);
    if (!p) return true;
    // *has is still 0 here, so after a failed read the caller sees no value; it becomes 1 only
    // once the reader has succeeded.
    if (!reader(*p, value)) return false;
    *has = 1;
    return true;
}

// "Try" reader: the value read, or the default when the tag is absent or holds
// another kind (nothing is raised); the result says which.
template <typename T, typename R>
uint8_t try_read(Object& container, int64_t tag, T dflt, T* out, R reader) {
    // The out pointer is tested first because the default has to be written through it before the
    // lookup.
    if (!out) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return 0;
    }
    *out = dflt;
    ObjectPtr p = lookup(container, tag, false);
    // Read into a local, so a reader that fails partway cannot disturb the default already in
    // *out.
    T value{};
    if (!p || !reader(*p, &value)) return 0;
    *out = value;
    return 1;
}

// Compares the type in the property's tag with the kinds given and reads no data. The Try members
// run it before the reader, so a property of another kind counts as not found and is not handed to
// a reader that could raise for it.
bool quiet_kind(Object& p, std::initializer_list<uint16_t> types) {
    uint16_t t = mapi::type_of_tag(mapi::tag_of(p));
    for (uint16_t k : types)
        if (k == t) return true;
    return false;
}

// Three results: None for an absent tag, null when the string cannot be read, and otherwise the
// text, which may be empty.
PyObjectRef string_of(Object& container, int64_t tag, int32_t codepage) {
    ObjectPtr p = lookup(container, tag, true);
    if (!p) return py_none();
    std::u16string text;
    if (!mapi::read_string(*p, codepage, &text)) return nullptr;
    return py_text(&text);
}

// An absent property and one without data both give None; the type in the tag is not looked at.
PyObjectRef bytes_of_tag(Object& container, int64_t tag) {
    ObjectPtr p = lookup(container, tag, false);
    std::vector<uint8_t> data;
    if (!p || !model::bytes_of(*p, "Data", &data)) return py_none();
    return py_bytes(&data);
}

uint8_t try_string(Object& container, int64_t tag, const UnicodeView* dflt, int32_t codepage, StringResult* out) {
    if (!out) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return 0;
    }
    // Set before the default is converted, so a default that cannot be read leaves a null value
    // rather than an old one.
    out->value = nullptr;
    Text d(dflt);
    if (!d.ok) return 0;
    ObjectPtr p = lookup(container, tag, true);
    std::u16string text;
    // The order of the tests matters: the property must exist before its kind is checked, and its
    // kind must be a string type before it is read.
    bool found = p && quiet_kind(*p, {mapi::kUnicode, mapi::kString8}) && mapi::read_string(*p, codepage, &text);
    // The default is used for an absent tag, for another kind and for a failed read alike; a null
    // default comes back as None.
    out->value = py_text(found ? &text : d.get());
    return found ? 1 : 0;
}

// Passed to read_string when no code page is given or found.
constexpr int32_t kDefaultCodePage = 0;

// A new FollowUpOptions with the flag request and the dates given (null: unset).
ManagedHandle options_with_dates(const UnicodeView* flag_request, const int64_t* start, const int64_t* due,
                                 const int64_t* reminder) {
    // Shared by the three follow_up_options_new functions. A null date pointer leaves the property
    // unwritten, which differs from writing a date of 0.
    Text f(flag_request);
    if (!f.ok) return nullptr;
    ObjectPtr o = new_object(mapi::kFollowUpOptionsType);
    model::put_text(*o, "FlagRequest", f.get());
    model::set_bool(*o, "IsCompleted", 0);  // a new flag is not completed until mark_as_completed
    if (start) model::set_datetime(*o, "StartDate", *start);
    if (due) model::set_datetime(*o, "DueDate", *due);
    if (reminder) model::set_datetime(*o, "ReminderTime", *reminder);
    return new_handle(o);
}

}  // namespace

namespace behave {

// ---- MapiMessage ------------------------------------------------------------------------------

// The sender is the one mailbox of its text (a name becomes the sender's name; an address of
// another type, such as an X.500 name, is kept as it stands; two mailboxes are refused); each
// address of `to` becomes a TO recipient, and DisplayTo what those recipients show.
ManagedHandle mapi_message_new(const UnicodeView* from, const UnicodeView* to, const UnicodeView* subject,
                               const UnicodeView* body) {
    Text f(from), t(to), s(subject), b(body);
    // All four texts are checked before anything is made, so a bad argument leaves no half-built
    // message.
    if (!f.ok || !t.ok || !s.ok || !b.ok) return nullptr;
    keep::Address sender;
    bool found = false;
    // A false result means the text was refused and ends the call. A text without a mailbox is no
    // failure: found stays false and the message is made without a sender.
    if (f.get() && !keep::one_address(*f.get(), false, &sender, &found)) return nullptr;
    ObjectPtr m = mapi::new_message(found ? &sender.address : nullptr, nullptr, s.get(), b.get());
    // An empty name is not written, so SenderName stays unset for a sender given as an address
    // alone.
    if (found && !sender.name.empty()) model::put_text(*m, "SenderName", &sender.name);
    if (t.get()) {
        ObjectPtr recipients = mapi::recipients_of(*m);
        // Recipients are added in the order of the text, each with type 1, the same type
        // display_names is asked for below. A name that is empty is passed as null. If one cannot
        // be added, the whole message is given up.
        for (const keep::Address& a : keep::parse_addresses(*t.get()))
            if (!mapi::add_recipient(*recipients, &a.address, nullptr, a.name.empty() ? nullptr : &a.name, 1))
                return nullptr;
        // Worked out after the loop, because it is built from the recipients the message has by
        // then.
        std::u16string shown = mapi::display_names(*m, 1);
        model::put_text(*m, "DisplayTo", &shown);
    }
    return new_handle(m);
}

ManagedHandle mapi_message_new_format(const UnicodeView* from, const UnicodeView* to, const UnicodeView* subject,
                                      const UnicodeView* body, int32_t format) {
    ManagedHandle h = mapi_message_new(from, to, subject, body);
    ObjectPtr m;
    // The message is reached again through its new handle. When the constructor above failed, h is
    // null, the format is skipped and the null is returned as the failure.
    if (h && handle_state(h, &m) == HandleState::Live) model::set_int(*m, "MessageFormat", format);
    return h;
}

ManagedHandle mapi_message_from_mail(ManagedHandle mail) {
    ObjectPtr m;
    // A bad handle has raised by now, and a null one gets its own exception below, so the
    // conversion runs on a real object only.
    if (!object_arg(mail, &m)) return nullptr;
    if (!m) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'message')");
        return nullptr;
    }
    return new_handle(mapi::from_mail_message(*m));
}

// A new message holding a copy of every property of the collection.
ManagedHandle mapi_message_from_properties(ManagedHandle properties) {
    ObjectPtr given;
    if (!object_arg(properties, &given)) return nullptr;
    if (!given) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'properties')");
        return nullptr;
    }
    // Made with no sender, recipients, subject or body, so what it holds beyond the model's own
    // start values comes from the collection.
    ObjectPtr message = mapi::new_message(nullptr, nullptr, nullptr, nullptr);
    ObjectPtr target = mapi::properties_of(*message);
    for (const ObjectPtr& p : mapi::property_list(*given)) {
        // Each property is copied before it is stored, so the new message and the source
        // collection do not share property objects. A failed copy or store gives up the whole
        // message.
        ObjectPtr copy = model::copy_graph(*p);
        if (!copy || !mapi::put_property(*target, copy, true)) return nullptr;
    }
    // the display texts follow the copy's recipients (it has none), not the source's
    for (const char* shown : {"DisplayTo", "DisplayCc", "DisplayBcc"}) {
        // The text is emptied first and pushed second, so push_named passes on the empty state and
        // not a display text that arrived with the copied properties.
        model::put_text(*message, shown, nullptr);
        keep::push_named(*message, shown);
    }
    return new_handle(message);
}

// The conversion options, read by the options rule: the format is followed (UNICODE writes
// Unicode string properties, ASCII, the default, 8-bit ones in UTF-8), any other option set
// refuses by name.
constexpr const char* kConversionFollowed[] = {"Format", nullptr};
// Also the value assumed when the options object has no Format.
enum : int64_t { kFormatAscii = 0 };

ManagedHandle mapi_message_from_mail_options(ManagedHandle mail, ManagedHandle options) {
    // Tested before the conversion, so an option that is not followed stops the call before a
    // message is made.
    if (options::refuses_unfollowed(options, kConversionFollowed)) return nullptr;
    ManagedHandle h = mapi_message_from_mail(mail);
    ObjectPtr o = options ? require(options) : nullptr;
    int64_t format = kFormatAscii;
    // When Format is absent, format keeps the ASCII value set above.
    if (o) model::int_of(*o, "Format", &format);
    ObjectPtr m;
    // Strings are narrowed only when an options object was given. Without one the message stays as
    // mapi_message_from_mail made it, although format reads ASCII here too.
    if (h && o && format == kFormatAscii && handle_state(h, &m) == HandleState::Live) mapi::narrow_strings(*m);
    return h;
}

ManagedHandle mapi_message_to_mail(Object& self_object, ManagedHandle self, ManagedHandle options) {
    // Refused before any conversion work; no list of followed options is passed, unlike in the
    // call that takes a format.
    if (options::refuses_unfollowed(options)) return nullptr;
    return new_handle(mapi::to_mail_message(self_object));
}

// DisplayTo, DisplayCc and DisplayBcc show the recipients as they are now.
static PyObjectRef display_of(Object& self, const char* prop) {
    // With a recipients collection the texts are worked out anew, which refreshes all the display
    // names and not just the one asked for. Without one, pull_named is the only source for the
    // property.
    if (model::object_of(self, "Recipients")) mapi::refresh_display_names(self);
    else keep::pull_named(self, prop);
    return model::get_string(self, prop);
}

PyObjectRef mapi_message_display_to(Object& self, ManagedHandle) { return display_of(self, "DisplayTo"); }
PyObjectRef mapi_message_display_cc(Object& self, ManagedHandle) { return display_of(self, "DisplayCc"); }
PyObjectRef mapi_message_display_bcc(Object& self, ManagedHandle) { return display_of(self, "DisplayBcc"); }

ManagedHandle mapi_message_clone(Object& self_object, ManagedHandle self) {
    // The graph is copied and the handle given out is for the copy, not for self.
    return new_handle(model::copy_graph(self_object));
}

// ---- bodies: the text of the content type given, and the body type --------------------------------

void item_set_body_content(Object& self, ManagedHandle, const UnicodeView* content, int32_t content_type) {
    Text t(content);
    // A content that cannot be read leaves the body and the body type as they were. A null content
    // is accepted and stored as null.
    if (!t.ok) return;
    // HTML (1) and RTF (2) have bodies of their own; anything else is the plain text
    const char* prop = content_type == 1 ? "BodyHtml" : content_type == 2 ? "BodyRtf" : "Body";
    // Only the chosen body is written; the other two keep what they hold. Stored before the push,
    // which works from the property.
    model::put_text(self, prop, t.get());
    keep::push_named(self, prop);
    // Written last and reduced to the values the property uses: 1 and 2 stay, and any other
    // number, such as 7, is stored as 0, matching the choice of "Body" above.
    model::set_int(self, "BodyType", content_type == 1 || content_type == 2 ? content_type : 0);
}

void item_set_body_content_compressed(Object& self, ManagedHandle h, const UnicodeView* content,
                                      int32_t content_type, uint8_t) {
    // The last argument has no name because the text is kept the same way whatever it says.
    item_set_body_content(self, h, content, content_type);
}

void item_set_body_rtf(Object& self, ManagedHandle h, const UnicodeView* content, uint8_t) {
    // Content type 2 selects BodyRtf, so the body type changes with the text.
    item_set_body_content(self, h, content, 2);
}

// ---- option objects keep what they are made with --------------------------------------------------

ManagedHandle reference_options_new(const UnicodeView* shared_link, const UnicodeView* url,
                                    const UnicodeView* provider_name) {
    Text s(shared_link), u(url), p(provider_name);
    // All three texts must be readable before the object is made. A null one is allowed and stored
    // as null.
    if (!s.ok || !u.ok || !p.ok) return nullptr;
    ObjectPtr o = new_object(mapi::kReferenceOptionsType);
    model::put_text(*o, "SharedLink", s.get());
    model::put_text(*o, "Url", u.get());
    model::put_text(*o, "ProviderName", p.get());
    return new_handle(o);
}

ManagedHandle follow_up_options_new(const UnicodeView* flag_request) {
    // Null pointers, not zeros: the new options hold no start, due or reminder date at all.
    return options_with_dates(flag_request, nullptr, nullptr, nullptr);
}

ManagedHandle follow_up_options_new_span(const UnicodeView* flag_request, int64_t start, int64_t due) {
    // The addresses are those of this function's own parameters. That is enough, since the helper
    // reads the dates before it returns.
    return options_with_dates(flag_request, &start, &due, nullptr);
}

ManagedHandle follow_up_options_new_reminder(const UnicodeView* flag_request, int64_t start, int64_t due,
                                             int64_t reminder) {
    return options_with_dates(flag_request, &start, &due, &reminder);
}

// ---- MapiPropertyContainer ------------------------------------------------------------------------

void container_set_property(Object& self_object, ManagedHandle self, ManagedHandle value) {
    ObjectPtr p;
    if (!object_arg(value, &p)) return;
    if (!p) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return;
    }
    // The object's own fields follow the tag only after the property has been stored; a refused
    // property must not change them. The tag comes from the property itself, since this entry is
    // given no separate one.
    if (mapi::put_property(*mapi::properties_of(self_object), p, true)) keep::follow_tag(self_object, mapi::tag_of(*p));
}

void container_remove_property(Object& self_object, ManagedHandle self, int64_t tag) {
    mapi::remove_property(*mapi::properties_of(self_object), tag);
    // Runs whether or not a property was removed, because the result of the removal is not looked
    // at; the fields tied to the tag are brought in line either way.
    keep::follow_tag(self_object, tag);
}

ManagedHandle container_properties(Object& self_object, ManagedHandle self) {
    ObjectPtr collection = mapi::properties_of(self_object);
    return collection ? new_handle(collection) : nullptr;
}

// The code page an 8-bit string of the container is read in when none is given: the one its
// PR_INTERNET_CPID or PR_MESSAGE_CODEPAGE names (a conversion in the ASCII format writes UTF-8,
// 65001), else the default.
int32_t own_codepage(Object& container) {
    // The first tag with a usable value wins. If PR_INTERNET_CPID holds 0 and PR_MESSAGE_CODEPAGE
    // holds 65001, the first is passed over and 65001 is returned.
    for (int64_t tag : {int64_t(0x3FDE0003), int64_t(0x3FFD0003)}) {  // PR_INTERNET_CPID, PR_MESSAGE_CODEPAGE
        int32_t cp = 0;
        ObjectPtr p = lookup(container, tag, false);
        // Type 0x0003, the 32-bit integer that both tags end in, is checked before the read, and
        // zero or negative values do not count as a code page.
        if (p && quiet_kind(*p, {0x0003}) && mapi::read_int32(*p, &cp) && cp > 0) return cp;
    }
    return kDefaultCodePage;
}

PyObjectRef container_get_string(Object& self_object, ManagedHandle self, int64_t tag) {
    // The code page is looked up on each call, so a change to the container's code page property
    // affects the next read.
    return string_of(self_object, tag, own_codepage(self_object));
}

PyObjectRef container_get_string_codepage(Object& self_object, ManagedHandle self, int64_t tag, int32_t codepage) {
    // The caller's code page is used as given; the container's own code page properties are not
    // consulted.
    return string_of(self_object, tag, codepage);
}

uint8_t container_try_string(Object& self_object, ManagedHandle self, int64_t tag, const UnicodeView* dflt,
                             StringResult* out) {
    // Finds the container's code page first, then reads as the form with an explicit one does.
    return try_string(self_object, tag, dflt, own_codepage(self_object), out);
}

uint8_t container_try_string_codepage(Object& self_object, ManagedHandle self, int64_t tag, const UnicodeView* dflt,
                                      int32_t codepage, StringResult* out) {
    return try_string(self_object, tag, dflt, codepage, out);
}

PyObjectRef container_get_bytes(Object& self_object, ManagedHandle self, int64_t tag) {
    return bytes_of_tag(self_object, tag);
}

int32_t container_get_int32(Object& self_object, ManagedHandle self, int64_t tag, int32_t* has) {
    int32_t v = 0;
    // The result of nullable is not needed here. When the tag is absent *has is 0 and v is still
    // 0, so a caller must look at *has to tell that from a stored 0. The long, short and boolean
    // getters below work the same way.
    nullable(self_object, tag, has, &v, mapi::read_int32);
    return v;
}

int64_t container_get_long(Object& self_object, ManagedHandle self, int64_t tag, int32_t* has) {
    int64_t v = 0;
    nullable(self_object, tag, has, &v, mapi::read_long);
    return v;
}

int16_t container_get_short(Object& self_object, ManagedHandle self, int64_t tag, int32_t* has) {
    int16_t v = 0;
    nullable(self_object, tag, has, &v, mapi::read_short);
    return v;
}

uint8_t container_get_boolean(Object& self_object, ManagedHandle self, int64_t tag, int32_t* has) {
    bool v = false;
    // Read as a bool and returned as a byte of exactly 0 or 1 for the C signature.
    nullable(self_object, tag, has, &v, mapi::read_bool);
    return v ? 1 : 0;
}

void container_get_datetime(Object& self_object, ManagedHandle self, int64_t tag, int32_t* has, DateTimeRecord* out) {
    if (!out) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'result')");
        return;
    }
    *out = DateTimeRecord{0, 0};
    int64_t v = 0;
    // The order guards *has: for a null pointer nullable raises and returns false, so the pointer
    // is not followed. The record keeps its zeros unless a value was really read.
    if (nullable(self_object, tag, has, &v, mapi::read_datetime) && *has) out->value = v;
}

uint8_t container_try_datetime(Object& self_object, ManagedHandle self, int64_t tag, int64_t dflt,
                               DateTimeRecord* out) {
    if (!out) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return 0;
    }
    // try_read works on a plain integer while the caller wants a record, so the value passes
    // through v. When nothing is found v holds the default, and the record is filled in both
    // cases.
    int64_t v = 0;
    uint8_t found = try_read(self_object, tag, dflt, &v, [](Object& p, int64_t* x) {
        // The kind is tested first, so a property that is not a time yields the default instead of
        // reaching read_datetime.
        return quiet_kind(p, {mapi::kTime}) && mapi::read_datetime(p, x);
    });
    *out = DateTimeRecord{v, 0};
    return found;
}

uint8_t container_try_long(Object& self_object, ManagedHandle self, int64_t tag, int64_t dflt, int64_t* out) {
    return try_read(self_object, tag, dflt, out, [](Object& p, int64_t* x) {
        // The three integer kinds are accepted because each fits in 64 bits. Another kind gives
        // the default and a result of 0.
        return quiet_kind(p, {mapi::kInt64, mapi::kInt32, mapi::kShort}) && mapi::read_long(p, x);
    });
}

uint8_t container_try_int32(Object& self_object, ManagedHandle self, int64_t tag, int32_t dflt, int32_t* out) {
    return try_read(self_object, tag, dflt, out, [](Object& p, int32_t* x) {
        // 64-bit properties are left out, since their value might not fit: a kInt64 property gives
        // the default here even when it holds a small number, while container_try_long reads it.
        return quiet_kind(p, {mapi::kInt32, mapi::kShort}) && mapi::read_int32(p, x);
    });
}

// ---- MapiProperty --------------------------------------------------------------------------------

ManagedHandle property_new(int64_t tag, const ByteArrayPayload* data) {
    std::vector<uint8_t> bytes;
    bool null = false;
    if (!bytes_arg(data, &bytes, &null)) return nullptr;
    // Null data and an empty array are passed on differently: a null pointer for the first, a
    // pointer to an empty vector for the second.
    return new_handle(mapi::new_property(tag, null ? nullptr : &bytes));
}

// Same as property_new with null data.
ManagedHandle property_new_tag(int64_t tag) { return new_handle(mapi::new_property(tag, nullptr)); }

ManagedHandle property_from_long(int64_t tag, int64_t value) {
    std::vector<uint8_t> bytes;
    // The tag takes part in the encoding, so a value can be refused for one tag and accepted for
    // another. A refusal makes no property.
    if (!mapi::encode_from_long(tag, value, &bytes)) return nullptr;
    return new_handle(mapi::new_property(tag, &bytes));
}

ManagedHandle property_from_datetime(int64_t tag, int64_t value) {
    // The value is encoded as a time whatever type the tag names; there is no failure to test for
    // here.
    std::vector<uint8_t> bytes = mapi::encode_time(value);
    return new_handle(mapi::new_property(tag, &bytes));
}

int32_t property_data_type(Object& self_object, ManagedHandle self) {
    // Taken from the tag, not from the stored bytes: for 0x3FDE0003 it is the low half, 0x0003.
    return mapi::type_of_tag(mapi::tag_of(self_object));
}

PyObjectRef property_get_string(Object& self_object, ManagedHandle self) {
    std::u16string text;
    // A property read by itself has no container to ask, so the default code page is used. The
    // same 8-bit string read through container_get_string can use the code page its container
    // names.
    if (!mapi::read_string(self_object, kDefaultCodePage, &text)) return nullptr;
    return py_text(&text);
}

PyObjectRef property_get_string_codepage(Object& self_object, ManagedHandle self, int32_t codepage) {
    std::u16string text;
    if (!mapi::read_string(self_object, codepage, &text)) return nullptr;
    return py_text(&text);
}

int64_t property_get_long(Object& self_object, ManagedHandle self) {
    int64_t v = 0;
    // The outcome of the read is not returned: if it fails without writing, v is still 0. The
    // numeric getters after this one follow the same pattern, each with a zero start value.
    mapi::read_long(self_object, &v);
    return v;
}

int32_t property_get_int32(Object& self_object, ManagedHandle self) {
    int32_t v = 0;
    mapi::read_int32(self_object, &v);
    return v;
}

int16_t property_get_short(Object& self_object, ManagedHandle self) {
    int16_t v = 0;
    mapi::read_short(self_object, &v);
    return v;
}

uint8_t property_get_boolean(Object& self_object, ManagedHandle self) {
    bool v = false;
    // The reader wants a bool, while the C signature returns a byte, hence the step through v.
    mapi::read_bool(self_object, &v);
    return v ? 1 : 0;
}

void property_get_datetime(Object& self_object, ManagedHandle self, DateTimeRecord* out) {
    int64_t v = 0;
    mapi::read_datetime(self_object, &v);
    // The read comes first and runs even without a place for the result, so a property of the
    // wrong kind is treated alike with and without out.
    if (out) *out = DateTimeRecord{v, 0};
}

double property_get_double(Object& self_object, ManagedHandle self) {
    double v = 0;
    mapi::read_double(self_object, &v);
    return v;
}

float property_get_float(Object& self_object, ManagedHandle self) {
    float v = 0;
    mapi::read_float(self_object, &v);
    return v;
}

void property_get_guid(Object& self_object, ManagedHandle self, GuidValue* out) {
    GuidValue g{};
    // g starts as all zeros, which is what the caller receives if the read fails without writing.
    mapi::read_guid(self_object, &g);
    if (out) *out = g;
}

void property_get_currency(Object& self_object, ManagedHandle self, DecimalValue* out) {
    DecimalValue d{0, 0, 0, 0};
    // Read into a local first, so *out is replaced as a whole and only once the read is over.
    mapi::read_currency(self_object, &d);
    if (out) *out = d;
}

PyObjectRef property_get_value(Object& self_object, ManagedHandle self) {
    Object& p = self_object;
    const StaticBuilderTable* b = nullptr;
    // The type in the tag picks both the reader and the Python type of the result. A null result
    // from a case means that the read failed or that no builder table was available; an absent
    // value is reported as None at the end.
    switch (mapi::type_of_tag(mapi::tag_of(p))) {
        // The three widths share the 64-bit reader, so a short holding 5 and a 64-bit integer
        // holding 5 both come back as the same Python integer.
        case mapi::kShort: case mapi::kInt32: case mapi::kInt64: {
            int64_t v = 0;
            return mapi::read_long(p, &v) ? py_of(lists::int_element(v)) : nullptr;
        }
        case mapi::kTime: {
            int64_t v = 0;
            return mapi::read_datetime(p, &v) ? py_of(lists::datetime_element(v)) : nullptr;
        }
        // Both string types go through the plain getter, so 8-bit text is read in the default code
        // page here.
        case mapi::kUnicode: case mapi::kString8: return property_get_string(self_object, self);
        case mapi::kBoolean: {
            bool v = false;
            // The value is read before the builders are asked for, so a failed read returns at
            // once; b is set inside the condition and is not null when it is used below. The other
            // builder cases have the same shape.
            if (!mapi::read_bool(p, &v) || !(b = lists::builders())) return nullptr;
            return b->build_bool(v ? 1 : 0);
        }
        // A float is read through the double reader, so both kinds need only the one builder.
        case mapi::kDouble: case mapi::kFloat: {
            double v = 0;
            if (!mapi::read_double(p, &v) || !(b = lists::builders())) return nullptr;
            return b->build_double(v);
        }
        case mapi::kGuid: {
            GuidValue g{};
            if (!mapi::read_guid(p, &g) || !(b = lists::builders())) return nullptr;
            return b->build_guid(&g);
        }
        case mapi::kCurrency: {
            DecimalValue d{0, 0, 0, 0};
            if (!mapi::read_currency(p, &d) || !(b = lists::builders())) return nullptr;
            return b->build_decimal(&d);
        }
    }
    // Reached by the types without a case above, such as binary data: the raw bytes are returned,
    // or None when the property has no data.
    std::vector<uint8_t> data;
    return py_bytes(model::bytes_of(p, "Data", &data) ? &data : nullptr);
}

// ---- MapiObjectProperty ------------------------------------------------------------------------------

ManagedHandle object_property_to_message(Object& self_object, ManagedHandle self) {
    // A property without an embedded message gives a null handle.
    return handle_of(mapi::embedded_message(self_object));
}

// ---- MapiPropertyCollection ----------------------------------------------------------------------------

ManagedHandle collection_get_property(Object& self_object, ManagedHandle self, int64_t tag) {
    // An absent tag gives a null handle and raises nothing here.
    return handle_of(mapi::find_property(self_object, tag));
}

void collection_add_property(Object& self_object, ManagedHandle self, ManagedHandle value) {
    ObjectPtr p;
    if (!object_arg(value, &p)) return;
    if (!p) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return;
    }
    // Works on the collection alone. It passes false where container_set_property passes true, and
    // makes no follow_tag call because no owning object is at hand.
    mapi::put_property(self_object, p, false);
}

void collection_add_keyed(Object& self_object, ManagedHandle self, int64_t key, ManagedHandle value) {
    ObjectPtr p;
    if (!object_arg(value, &p)) return;
    if (!p) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return;
    }
    // The collection finds properties by their own tags, so a differing key would name an entry
    // that could not be found under it. The message shows both tags in decimal: 0x3FDE0003 appears
    // as 1071513603.
    if (mapi::tag_of(*p) != key) {
        raise_managed("ArgumentException", "The key " + std::to_string(key) + " is not the tag of the property (" +
                                               std::to_string(mapi::tag_of(*p)) + ").");
        return;
    }
    mapi::put_property(self_object, p, false);
}

uint8_t collection_remove(Object& self_object, ManagedHandle self, int64_t key) {
    return mapi::remove_property(self_object, key) ? 1 : 0;
}

uint8_t collection_contains_key(Object& self_object, ManagedHandle self, int64_t key) {
    return mapi::find_property(self_object, key) ? 1 : 0;
}

uint8_t collection_try_get_value(Object& self_object, ManagedHandle self, int64_t key, ManagedHandle dflt,
                                 ManagedHandle* found, ManagedHandle* out_handles) {
    // Without a place for the result nothing is looked up. *found is emptied next, so every later
    // return leaves it null or freshly set.
    if (!found) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return 0;
    }
    *found = nullptr;
    ObjectPtr p = mapi::find_property(self_object, key);
    if (p) {
        *found = new_handle(p);
        return 1;
    }
    // not found: the default handed in comes back (a handle of its own)
    ObjectPtr d;
    // The default's handle is examined only when the key is missing, so a bad one goes unnoticed
    // while the property exists. A result of 0 covers both a missing key and a raise; a null
    // default gives a null handle.
    if (!object_arg(dflt, &d)) return 0;
    *found = handle_of(d);
    return 0;
}

void collection_clear(Object& self_object, ManagedHandle self) { mapi::clear_properties(self_object); }

int32_t collection_count(Object& self_object, ManagedHandle self) {
    return mapi::property_count(self_object);
}

void collection_keys(Object& self_object, ManagedHandle self, ResultRecord* out) {
    if (!out) return;
    std::vector<Element> keys;
    // The keys are the tags read from the properties themselves, in the order of property_list.
    // The result is a list of its own, so later additions to the collection do not show in it.
    for (const ObjectPtr& p : mapi::property_list(self_object)) keys.push_back(lists::int_element(mapi::tag_of(*p)));
    fill_record(new_list("System.Collections.Generic.List`1[E7C32114]", std::move(keys)), out);
}

void collection_values(Object& self_object, ManagedHandle self, ResultRecord* out) {
    if (!out) return;
    std::vector<Element> values;
    // Walks the same property_list as collection_keys, so without a change in between the two
    // lists match position by position.
    for (const ObjectPtr& p : mapi::property_list(self_object)) {
        Element e = lists::object_element(p);
        values.push_back(std::move(e));
    }
    fill_record(new_list("System.Collections.Generic.List`1[D3FB5FFF]", std::move(values)), out);
}

int32_t collection_get_item(Object& self_object, ManagedHandle self, intptr_t index, ManagedHandle* out) {
    // Status codes: -1 for a failed call, 2 for an index outside the collection, 0 for success.
    // *out is emptied before the lookup, so it is null whenever the result is 2.
    if (!out) return -1;
    *out = nullptr;
    // Negative values are sorted out before the cast, since -1 would otherwise turn into a huge
    // unsigned index.
    ObjectPtr p = index < 0 ? nullptr : mapi::property_at(self_object, static_cast<std::size_t>(index));
    if (!p) return 2;
    *out = new_handle(p);
    return 0;
}

// Returns the same codes as collection_get_item: -1 after a raise, 2 outside the collection, 0
// when the item was replaced.
int32_t collection_set_item(Object& self_object, ManagedHandle self, intptr_t index, ManagedHandle value) {
    ObjectPtr p;
    if (!object_arg(value, &p)) return -1;
    if (!p) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'value')");
        return -1;
    }
    // Receives the element that is replaced, so its release happens when this function returns and
    // not in the middle of the edit, where giving up the last reference to an object could run
    // further code.
    lists::Trash trash;
    bool inside = false;
    Element e = lists::object_element(p);
    lists::edit_items(self_object, [&](lists::Items& items) {
        // Tested inside the edit, so the size checked belongs to the very items that are written.
        // Returning leaves inside false, and the collection is unchanged.
        if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
        inside = true;
        // The old element is moved out before the new one takes its place; the assignment would
        // otherwise destroy it here.
        trash.push_back(std::move(items[static_cast<std::size_t>(index)]));
        items[static_cast<std::size_t>(index)] = std::move(e);
    });
    return inside ? 0 : 2;
}

// ---- recipients and attachments ---------------------------------------------------------------------

void recipients_add(Object& self_object, ManagedHandle self, const UnicodeView* address,
                    const UnicodeView* display_name, int32_t type) {
    Text a(address), d(display_name);
    // Nothing is added if either text failed to convert. The address type is passed as null
    // because this form is not given one.
    if (a.ok && d.ok) mapi::add_recipient(self_object, a.get(), nullptr, d.get(), type);
}

void recipients_add_typed(Object& self_object, ManagedHandle self, const UnicodeView* address,
                          const UnicodeView* address_type, const UnicodeView* display_name, int32_t type) {
    Text a(address), t(address_type), d(display_name);
    // Differs from recipients_add only in handing on the caller's address type, which may itself
    // be null.
    if (a.ok && t.ok && d.ok) mapi::add_recipient(self_object, a.get(), t.get(), d.get(), type);
}

void attachments_add_message(Object& self_object, ManagedHandle self, const UnicodeView* name, ManagedHandle msg) {
    Text n(name);
    ObjectPtr m;
    // object_arg accepts a null handle, so a null message goes on to the model as a null object;
    // only a bad handle stops the call here.
    if (n.ok && object_arg(msg, &m)) mapi::add_message_attachment(self_object, n.get(), m);
}

void attachments_add_data(Object& self_object, ManagedHandle self, const UnicodeView* name,
                          const ByteArrayPayload* data) {
    Text n(name);
    std::vector<uint8_t> bytes;
    bool null = false;
    // A null array is handed on as a null pointer and an empty one as zero bytes, so the model can
    // tell them apart.
    if (n.ok && bytes_arg(data, &bytes, &null)) mapi::add_data_attachment(self_object, n.get(), null ? nullptr : &bytes);
}

void attachments_add_reference(Object& self_object, ManagedHandle self, const UnicodeView* name,
                               const UnicodeView* shared_link, const UnicodeView* url,
                               const UnicodeView* provider_name) {
    Text n(name), s(shared_link), u(url), p(provider_name);
    if (n.ok && s.ok && u.ok && p.ok) mapi::add_reference_attachment(self_object, n.get(), s.get(), u.get(), p.get());
}

void attachments_add_options(Object& self_object, ManagedHandle self, const UnicodeView* name, ManagedHandle options) {
    Text n(name);
    ObjectPtr o;
    // The options object takes the place of the separate link, URL and provider texts; a null one
    // is passed on as null.
    if (n.ok && object_arg(options, &o)) mapi::add_reference_attachment(self_object, n.get(), o);
}

void attachments_replace(Object& self_object, ManagedHandle self, int32_t index, const UnicodeView* name,
                         ManagedHandle msg) {
    Text n(name);
    ObjectPtr m;
    // The index is handed on unchecked by this function; its range is for replace_attachment to
    // judge.
    if (n.ok && object_arg(msg, &m)) mapi::replace_attachment(self_object, index, n.get(), m);
}

// ---- MapiMessageReader ---------------------------------------------------------------------------

// A reader made with a path opens the file at once (a missing one raises as a file
// read does) and reads it at its first read; one made with a stream reads it at
// once, so no Python file object is kept.
ManagedHandle reader_from_path(const UnicodeView* path) {
    Text p(path);
    if (!p.ok) return nullptr;
    std::string name, probe;
    // The byte in probe is thrown away: the read is made only to learn now whether the file can be
    // opened and read. A null path skips the probe and is stored as null.
    if (p.get() && (!model::path_text(path, &name) || !model::read_file_at(name, 0, 1, &probe))) return nullptr;
    ObjectPtr reader = new_object(mapi::kReaderType);
    model::put_text(*reader, "Path", p.get());
    return new_handle(reader);
}

ManagedHandle reader_from_stream(const StreamArg* stream) {
    ObjectPtr m = model::read_object_from_stream(stream, mapi::kMessageType);
    if (!m) return nullptr;
    ObjectPtr reader = new_object(mapi::kReaderType);
    // The finished message is stored where read_message_of looks first, so a reader made this way
    // does not come to need a path.
    model::put_object(*reader, "Message", m);
    return new_handle(reader);
}

}  // namespace behave

namespace {

// The reader's message, read from its file on first use; null after a raise.
ObjectPtr read_message_of(Object& reader) {
    // A message already held ends the search. This covers readers made from a stream and path
    // readers after their first successful read.
    if (ObjectPtr m = model::object_of(reader, "Message")) return m;
    std::u16string path;
    bool has_path = model::text_of(reader, "Path", &path);
    // A length of -1 stands for a null text, used when the reader has no path. The view only
    // borrows the characters of path, which must stay alive and unchanged until the load below has
    // returned.
    UnicodeView view{has_path ? static_cast<int32_t>(path.size()) : -1, 2, path.data()};
    ObjectPtr m = model::read_object_from_path(&view, mapi::kMessageType);
    // Kept only on success, so after a failed load the next read tries the file again.
    if (m) model::put_object(reader, "Message", m);
    return m;
}

}  // namespace

namespace behave {

// Every read parses anew: a new copy of the message read.
ManagedHandle reader_read_message(Object& self_object, ManagedHandle self) {
    ObjectPtr m = read_message_of(self_object);
    // The kept message stays private to the reader: what the caller changes in its copy does not
    // show up in the next read.
    return m ? new_handle(model::copy_graph(*m)) : nullptr;
}

ManagedHandle reader_read_attachments(Object& self_object, ManagedHandle self) {
    ObjectPtr m = read_message_of(self_object);
    // The attachments are taken from a fresh copy for the same reason, so edits to them do not
    // reach the message the reader keeps.
    return m ? new_handle(mapi::attachments_of(*model::copy_graph(*m))) : nullptr;
}

}  // namespace behave

namespace {

// The item argument of a follow-up member; null after raising.
ObjectPtr item_arg(ManagedHandle h) {
    ObjectPtr item;
    // A bad handle and a null handle both end in a null result, the second with the exception
    // raised on the next line, so callers need only one test.
    if (!object_arg(h, &item)) return nullptr;
    if (!item) raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'message')");
    return item;
}

}  // namespace

namespace behave {

// ---- FollowUpManager ----------------------------------------------------------------------------------

void follow_up_set_flag(ManagedHandle message, const UnicodeView* flag_request) {
    ObjectPtr item = item_arg(message);
    Text f(flag_request);
    // The two null pointers say that no start or due date was given. The dated form below passes
    // addresses instead, so a date of 0 there still counts as given.
    if (item && f.ok) mapi::set_flag(*item, f.get(), nullptr, nullptr);
}

void follow_up_set_flag_dates(ManagedHandle message, const UnicodeView* flag_request, int64_t start, int64_t due) {
    ObjectPtr item = item_arg(message);
    Text f(flag_request);
    if (item && f.ok) mapi::set_flag(*item, f.get(), &start, &due);
}

void follow_up_set_flag_for_recipients(ManagedHandle message, const UnicodeView* flag_request) {
    ObjectPtr item = item_arg(message);
    Text f(flag_request);
    // The null pointer means no reminder; the form with a reminder passes the address of its
    // parameter.
    if (item && f.ok) mapi::set_flag_for_recipients(*item, f.get(), nullptr);
}

void follow_up_set_flag_for_recipients_reminder(ManagedHandle message, const UnicodeView* flag_request,
                                                int64_t reminder) {
    ObjectPtr item = item_arg(message);
    Text f(flag_request);
    if (item && f.ok) mapi::set_flag_for_recipients(*item, f.get(), &reminder);
}

void follow_up_mark_completed(ManagedHandle message) {
    // The condition both fetches the item and tests it; after a raise the model is not called.
    if (ObjectPtr item = item_arg(message)) mapi::mark_completed(*item);
}

void follow_up_clear_flag(ManagedHandle message) {
    if (ObjectPtr item = item_arg(message)) mapi::clear_flag(*item);
}

void follow_up_add_category(ManagedHandle message, const UnicodeView* name) {
    ObjectPtr item = item_arg(message);
    Text n(name);
    if (!item || !n.ok) return;
    // Adding needs a real name, so null raises here, while follow_up_remove_category ignores a
    // null name. An empty name is not null and is passed on.
    if (n.null) raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'categoryName')");
    else mapi::add_text(*item, "Categories", n.value);
}

void follow_up_remove_category(ManagedHandle message, const UnicodeView* name) {
    ObjectPtr item = item_arg(message);
    Text n(name);
    // A null name does nothing and raises nothing in this function.
    if (item && n.ok && !n.null) mapi::remove_text(*item, "Categories", n.value);
}

void follow_up_clear_categories(ManagedHandle message) {
    if (ObjectPtr item = item_arg(message)) mapi::clear_texts(*item, "Categories");
}

void follow_up_get_categories(ManagedHandle message, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    // The record has been emptied by now, so it does not hold an old list if the message argument
    // is refused.
    ObjectPtr item = item_arg(message);
    // The texts are put into a new list, so changing that list does not change the item's
    // categories.
    if (item) fill_record(new_list(mail_types::kStringList, text_elements(mapi::texts_of(*item, "Categories"))), out);
}

void follow_up_add_voting_button(ManagedHandle message, const UnicodeView* name) {
    ObjectPtr item = item_arg(message);
    Text n(name);
    if (!item || !n.ok) return;
    // The same rule as for categories: a null name raises on adding and is ignored on removing.
    if (n.null) raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'displayName')");
    else mapi::add_text(*item, "VotingButtons", n.value);
}

void follow_up_clear_voting_buttons(ManagedHandle message) {
    if (ObjectPtr item = item_arg(message)) mapi::clear_texts(*item, "VotingButtons");
}

void follow_up_remove_voting_button(ManagedHandle message, const UnicodeView* name) {
    ObjectPtr item = item_arg(message);
    Text n(name);
    if (item && n.ok && !n.null) mapi::remove_text(*item, "VotingButtons", n.value);
}

ManagedHandle follow_up_get_voting_buttons(ManagedHandle message) {
    ObjectPtr item = item_arg(message);
    if (!item) return nullptr;
    // Gives a bare handle where the categories are returned in a record. Here too the list is new
    // and separate from the item.
    return new_handle(new_list(mail_types::kStringList, text_elements(mapi::texts_of(*item, "VotingButtons"))));
}

void follow_up_set_options(ManagedHandle message, ManagedHandle options) {
    ObjectPtr item = item_arg(message);
    ObjectPtr o;
    // The message is judged before the options, so when both are null the exception names the
    // message.
    if (!item || !object_arg(options, &o)) return;
    if (!o) raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'options')");
    else mapi::set_options(*item, *o);
}

ManagedHandle follow_up_get_options(ManagedHandle message) {
    ObjectPtr item = item_arg(message);
    return item ? new_handle(mapi::options_of(*item)) : nullptr;
}

// ---- IsMsgFormat: what this side saved as a MAPI item ----------------------------------------

namespace {

// Type names read from saved data are compared with this base, so the derived item types need no
// list of their own.
constexpr const char* kItemBaseType = "Tarvex.Email.Mapi.MapiMessageItemBase";

// True for saved state whose root is a MAPI item (a message, calendar, contact, ...): what
// their saves write, where the managed library writes MSG.
uint8_t saved_as_item(const std::string& data) {
    std::string type;
    // Two conditions: the data must be saved state with a root type that can be read, and that
    // type must be an item. Data of another form gives 0, not an exception from here.
    return model::saved_root_type(data, &type) && model::is_assignable(type, kItemBaseType) ? 1 : 0;
}

}  // namespace

// A file that cannot be read raises as a load does.
uint8_t message_is_msg_format_path(const UnicodeView* file_name) {
    std::string name, data;
    // A 0 from this line follows a failed path or read, whereas a 0 from saved_as_item is a real
    // answer; the raised exception is what tells them apart.
    if (!model::path_text(file_name, &name) || !model::read_file_bytes(name, &data)) return 0;
    return saved_as_item(data);
}

// The stream is left where it was, so a load can follow.
uint8_t message_is_msg_format_stream(const StreamArg* stream) {
    std::string data;
    // Peeked at and not read, because a normal read would move the stream on and a following load
    // would miss its beginning.
    if (!model::peek_stream_bytes(stream, &data)) return 0;
    return saved_as_item(data);
}

// ---- FromMailMessage of a file or stream: the message MailMessage.Load reads, converted ---------

namespace {


ManagedHandle converted_mail(const ObjectPtr& mail) {
    // A null mail means that loading failed, so the null is passed on and no conversion is tried.
    // Both functions below depend on this and do not test the load themselves.
    return mail ? new_handle(mapi::from_mail_message(*mail)) : nullptr;
}

}  // namespace

ManagedHandle mapi_message_from_mail_path(const UnicodeView* file_name) {
    return converted_mail(eml::message_from_path(file_name));
}

ManagedHandle mapi_message_from_mail_stream(const StreamArg* stream) {
    return converted_mail(eml::message_from_stream(stream));
}

}  // namespace behave

// ---- what a message's subject and sender give: prefix, normalized subject, topic, address type ----

namespace {

// The property as its tag or a model wrote it, else the part of the subject it names (None
// without a subject).
PyObjectRef subject_part(Object& self, const char* prop, bool prefix) {
    keep::pull_named(self, prop);
    std::u16string subject;
    // The subject is pulled as well, since it may have been set through its tag and the part is
    // cut from the current text.
    keep::pull_named(self, "Subject");
    // A value that was written wins over one worked out from the subject. Without a subject there
    // is nothing to cut, and get_string answers for the unset property.
    if (model::written(self, prop) || !model::text_of(self, "Subject", &subject)) return model::get_string(self, prop);
    std::size_t n = mapi::subject_prefix_length(subject);
    // The two parts join up to the whole subject. If the prefix of "RE: Budget" is 4 characters
    // long, they are "RE: " and "Budget". For a length of 0 the prefix is an empty string, not
    // None, and the rest is the whole subject.
    std::u16string part = prefix ? subject.substr(0, n) : subject.substr(n);
    return make_py_str(tarvex_ref_text::utf8_of(part));
}

}  // namespace

namespace behave {

PyObjectRef mapi_message_normalized_subject(Object& self, ManagedHandle) {
    return subject_part(self, "NormalizedSubject", false);
}

PyObjectRef mapi_message_conversation_topic(Object& self, ManagedHandle) {
    return subject_part(self, "ConversationTopic", false);
}

PyObjectRef item_subject_prefix(Object& self, ManagedHandle) { return subject_part(self, "SubjectPrefix", true); }

// Inline: as the conversion wrote it, else when the attachment has a content id (a body shows it).
uint8_t attachment_is_inline(Object& self, ManagedHandle) {
    int64_t v = 0;
    // A stored value decides even when it is 0, so an attachment marked as not inline stays so
    // although it has a content id.
    if (model::int_of(self, "IsInline", &v)) return v ? 1 : 0;
    ObjectPtr props = model::object_of(self, "Properties");
    // The && binds before the ?:, so the result is 1 only if there is a property collection and
    // the content id is found in it.
    return props && mapi::find_string_property(*props, mapi::tags::ATTACH_CONTENT_ID_W) ? 1 : 0;
}

// BodyContentType: as set_body_content or a load wrote it, else the richest body the item holds.
int32_t item_body_type(Object& self, ManagedHandle) {
    int64_t v = 0;
    // A stored type is returned without a look at the bodies, so it holds even if the body it
    // names is empty.
    if (model::int_of(self, "BodyType", &v)) return static_cast<int32_t>(v);
    std::u16string t;
    // Bodies set through their tags have to be pulled first, or the tests below would miss them.
    keep::pull_named(self, "BodyHtml");
    keep::pull_named(self, "BodyRtf");
    // HTML is tested before RTF, so an item with both reports 1. Empty bodies do not count, and an
    // item with plain text or no body at all reports 0. The numbers are those
    // item_set_body_content takes.
    if (model::text_of(self, "BodyHtml", &t) && !t.empty()) return 1;
    if (model::text_of(self, "BodyRtf", &t) && !t.empty()) return 2;
    return 0;
}

namespace {

// The address type stored under `type_prop`, None without an address; an address of no known
// type (a local part alone) is refused, naming the member.
PyObjectRef known_address_type(Object& o, const char* type_prop, const char* address_prop, const char* member) {
    std::u16string type, address;
    // A stored type is returned without reading the address. With neither a type nor an address,
    // get_string answers for the unset property; only an address without a type goes on to the
    // refusal.
    if (model::text_of(o, type_prop, &type) || !model::text_of(o, address_prop, &address) || address.empty())
        return model::get_string(o, type_prop);
    raise_managed("NotSupportedException", "The reference managed side does not model the address type of '" +
                                               tarvex_ref_text::utf8_of(address) + "' for " + member + ".");
    return nullptr;
}

}  // namespace

// The type of the sender's address as it is now (SMTP, EX), a type read or set by tag for an
// address of no known type, None without an address; any other address is refused.
PyObjectRef mapi_message_sender_address_type(Object& self, ManagedHandle) {
    keep::pull_named(self, "SenderAddressType");
    // Pulled first, so that the refresh sees a type set by tag, and refreshed before the check,
    // which would otherwise judge a type left over from an earlier address.
    mapi::refresh_sender_address_type(self);
    return known_address_type(self, "SenderAddressType", "SenderEmailAddress", "MapiMessage.SenderAddressType");
}

// A recipient's address type: the type given or made with it; an address of no known type
// is refused as the sender's is.
PyObjectRef mapi_recipient_address_type(Object& self, ManagedHandle) {
    // Nothing is pulled or refreshed for a recipient: the check sees the type and the address as
    // they are stored.
    return known_address_type(self, "AddressType", "EmailAddress", "MapiRecipient.AddressType");
}

}  // namespace behave
}  // namespace tarvex_ref
