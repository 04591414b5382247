// The MAPI model's items: messages, recipients, attachments and follow-up settings (see
// mapi_model.h).
#include "mapi/mapi_model.h"
#include "mapi_tags.h"
#include "mapi/mapi_model_shared.h"

#include "mapi/typed_tags.h"
#include "core/interner.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/address.h"
#include "objects/elements.h"
#include "objects/property_store.h"


namespace tarvex_ref {
namespace mapi {
namespace {

void raise_null(const char* parameter) {
    raise_managed("ArgumentNullException", std::string("Value cannot be null. (Parameter '") + parameter + "')");
}

// The extension of a file name (from its last dot), or none.
bool extension_of(const std::u16string& name, std::u16string* out) {
    std::size_t dot = name.rfind(u'.');
    std::size_t slash = name.find_last_of(u"/\\");
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
    *out = name.substr(dot);
    return true;
}

}  // namespace

namespace shared {

// Shared list storage access: a snapshot of the objects (read outside the lock).
std::vector<ObjectPtr> objects_in(Object& list) {
    std::vector<ObjectPtr> out;
    lists::read_items(list, [&](const lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Object) out.push_back(e.object());
    });
    return out;
}

bool append_object(Object& list, const ObjectPtr& obj) {
    lists::Element e = lists::object_element(obj);
    return lists::edit_items(list, [&](lists::Items& items) { items.push_back(std::move(e)); });
}

// A new attachment under that name (none: a nameless one, whose read-only names and
// extension then read None: the model knows it has none).
ObjectPtr new_attachment(const std::u16string* name, NewValues* values) {
    ObjectPtr att = new_object(kAttachmentType);
    NewValues own;
    NewValues& v = values ? *values : own;
    v.text("FileName", name);
    v.text("LongFileName", name);
    if (name) v.text("DisplayName", name);
    std::u16string ext;
    v.text("Extension", name && extension_of(*name, &ext) ? &ext : nullptr);
    if (!values) own.store(*att);
    return att;
}

void reserve_properties(Object& o, std::size_t room) {
    std::unique_ptr<ObjectExtension> store = model::PropertyStore::make(room, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(o.mu);
    if (!o.props) o.props = std::move(store);
}

void NewValues::put(const char* name, model::Value v) {
    if (batch_.empty()) batch_.reserve(8);
    batch_.emplace_back(intern_name(name), std::move(v));
}

void NewValues::text(const char* name, const std::u16string* t) {
    put(name, t ? model::Value::of_text(*t) : model::Value::none(model::Kind::String));
}

void NewValues::bytes(const char* name, const std::vector<uint8_t>* b) {
    put(name, b ? model::Value::of_bytes(b->data(), b->size()) : model::Value::none(model::Kind::Bytes));
}

void NewValues::integer(const char* name, int64_t v) { put(name, model::Value::scalar(model::Kind::Int, v)); }
void NewValues::boolean(const char* name, bool v) { put(name, model::Value::scalar(model::Kind::Bool, v ? 1 : 0)); }
void NewValues::object(const char* name, const ObjectPtr& o) { put(name, model::Value::of_object(o)); }

void NewValues::store(Object& o) {
    std::vector<std::pair<const std::string*, model::Value>> batch;
    batch.swap(batch_);
    if (batch.empty()) return;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(o.mu);
        model::PropertyStore* s = model::store_of(o);
        fresh = !s || s->size() == 0;
    }
    // a new object takes them as its store in one block; one that has some (a copy) takes them
    // one by one, as most replace a value in place
    if (fresh) model::put_values(o, std::move(batch));
    else
        for (auto& e : batch) model::write(o, e.first->c_str(), std::move(e.second));
}

}  // namespace shared

using shared::append_object;
using shared::new_attachment;
using shared::objects_in;

namespace {

ObjectPtr message_attachment(const std::u16string* name, const ObjectPtr& message) {
    ObjectPtr att = new_attachment(name);
    ObjectPtr data = new_object(kObjectPropertyType);
    model::set_bool(*data, "IsOutlookMessage", 1);
    model::put_object(*data, "Message", model::copy_graph(*message));
    model::put_object(*att, "ObjectData", data);
    return att;
}

std::u16string joined(const std::vector<std::u16string>& texts) {
    std::u16string out;
    for (const auto& t : texts) out += (out.empty() ? u"" : u";") + t;
    return out;
}

std::vector<std::u16string> split(const std::u16string& text) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string part = text.substr(start, end - start);
        std::size_t a = part.find_first_not_of(u' '), b = part.find_last_not_of(u' ');
        if (a != std::u16string::npos) out.push_back(part.substr(a, b - a + 1));
        start = end + 1;
    }
    return out;
}

}  // namespace

// ---- items ------------------------------------------------------------------------------------

ObjectPtr new_message(const std::u16string* sender, const std::u16string* to, const std::u16string* subject,
                      const std::u16string* body) {
    ObjectPtr m = new_object(kMessageType);
    if (sender) model::put_text(*m, "SenderEmailAddress", sender);
    if (to) model::put_text(*m, "DisplayTo", to);
    if (subject) model::put_text(*m, "Subject", subject);
    if (body) model::put_text(*m, "Body", body);
    return m;
}

ObjectPtr recipients_of(Object& item) { return model::child_of(item, "Recipients", kRecipientCollectionType); }
ObjectPtr attachments_of(Object& item) { return model::child_of(item, "Attachments", kAttachmentCollectionType); }

bool add_recipient(Object& collection, const std::u16string* address, const std::u16string* address_type,
                   const std::u16string* display_name, int32_t recipient_type) {
    ObjectPtr r = new_object(kRecipientType);
    // an address given without its type has the type the sender's address would have (SMTP for
    // what a mail header holds as it stands; none for a local part alone, such as `ann`)
    const char16_t* known = address_type || !address ? nullptr : address_type_of(*address);
    std::u16string type = known ? known : u"";
    shared::NewValues values;
    values.text("EmailAddress", address);
    values.text("AddressType", known ? &type : address_type);
    values.text("DisplayName", display_name ? display_name : address);
    values.integer("RecipientType", recipient_type);
    values.store(*r);
    return append_object(collection, r);
}

namespace {

// The display names of the item's recipients of each type (1 To, 2 Cc, 3 Bcc), in order,
// joined by "; " (a recipient without one adds an empty name); false for an item that holds no
// recipient collection.
bool names_by_type(Object& item, std::u16string (&names)[3]) {
    ObjectPtr recipients = model::object_of(item, "Recipients");
    if (!recipients) return false;
    for (const ObjectPtr& r : objects_in(*recipients)) {
        int64_t type = 0;
        if (!model::int_of(*r, "RecipientType", &type) || type < 1 || type > 3) continue;
        std::u16string& out = names[type - 1];
        if (!out.empty()) out += u"; ";
        model::Value name;
        if (model::read(*r, "DisplayName", model::Kind::String, &name) == model::Found::Ok && !name.null)
            out.append(name.text->data(), name.text->size());
    }
    return true;
}

}  // namespace

std::u16string display_names(Object& item, int32_t recipient_type) {
    std::u16string names[3];
    names_by_type(item, names);
    return recipient_type >= 1 && recipient_type <= 3 ? names[recipient_type - 1] : std::u16string();
}

int64_t importance_of(Object& message, keep::TagCollection* tags) {
    ObjectPtr collection = tags && tags->looked ? tags->found : model::object_of(message, "Properties");
    ObjectPtr p = collection ? find_property(*collection, tags::IMPORTANCE) : nullptr;
    int32_t v = 1;
    if (!p || !read_int32(*p, &v) || v < 0 || v > 2) return 1;
    return v;
}

void refresh_display_names(Object& message, keep::TagCollection* tags) {
    static const struct {
        const char* prop;
        int32_t type;
    } kShown[] = {{"DisplayTo", 1}, {"DisplayCc", 2}, {"DisplayBcc", 3}};
    std::u16string names[3];  // each type's, in one walk
    if (!names_by_type(message, names)) return;
    for (const auto& d : kShown) {
        std::u16string& shown = names[d.type - 1];
        std::u16string now;
        bool has = model::text_of(message, d.prop, &now);
        if (has ? now == shown : shown.empty()) continue;  // nothing shown stays unset
        model::put_text(message, d.prop, &shown);
        if (tags) keep::push_named(message, d.prop, *tags);
        else keep::push_named(message, d.prop);
    }
}

std::size_t subject_prefix_length(const std::u16string& subject) {
    std::size_t n = 0;
    while (n < subject.size() && n < 4 && subject[n] != u':') {
        char16_t ch = subject[n];
        bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch >= 0xC0;
        if (!letter) return 0;
        ++n;
    }
    if (n == 0 || n > 3 || n >= subject.size() || subject[n] != u':') return 0;
    ++n;
    if (n < subject.size() && subject[n] == u' ') ++n;
    return n;
}

bool conversation_topic(Object& message, std::u16string* out) {
    keep::pull_named(message, "ConversationTopic");
    if (model::written(message, "ConversationTopic")) return model::text_of(message, "ConversationTopic", out);
    keep::pull_named(message, "Subject");
    if (!model::text_of(message, "Subject", out)) return false;
    out->erase(0, subject_prefix_length(*out));
    return true;
}

// SMTP: an address a mail header holds as it stands (keep::address_parts)
const char16_t* address_type_of(const std::u16string& address) {
    keep::AddressForm form = keep::address_parts(address).form;
    if (form == keep::AddressForm::Sound || form == keep::AddressForm::AsRead) return u"SMTP";
    if (address.size() > 3 && address[0] == u'/' && (address[1] == u'o' || address[1] == u'O') && address[2] == u'=')
        return u"EX";
    return nullptr;
}

void refresh_sender_address_type(Object& message) {
    keep::pull_named(message, "SenderEmailAddress");
    std::u16string address, now;
    model::text_of(message, "SenderEmailAddress", &address);
    const char16_t* type = address_type_of(address);
    bool has = model::text_of(message, "SenderAddressType", &now);
    if (type ? has && now == type : !has || (now != u"SMTP" && now != u"EX")) return;
    std::u16string text = type ? type : u"";
    model::put_text(message, "SenderAddressType", type ? &text : nullptr);
    keep::push_named(message, "SenderAddressType");
}

bool add_message_attachment(Object& collection, const std::u16string* name, const ObjectPtr& message) {
    if (!message) {
        raise_null("msg");
        return false;
    }
    return append_object(collection, message_attachment(name, message));
}

bool add_data_attachment(Object& collection, const std::u16string* name, const std::vector<uint8_t>* data) {
    ObjectPtr att = new_attachment(name);
    model::put_bytes(*att, "BinaryData", data);
    return append_object(collection, att);
}

bool add_reference_attachment(Object& collection, const std::u16string* name, const std::u16string* shared_link,
                              const std::u16string* url, const std::u16string* provider_name) {
    ObjectPtr options = new_object(kReferenceOptionsType);
    model::put_text(*options, "SharedLink", shared_link);
    model::put_text(*options, "Url", url);
    model::put_text(*options, "ProviderName", provider_name);
    return add_reference_attachment(collection, name, options);
}

bool add_reference_attachment(Object& collection, const std::u16string* name, const ObjectPtr& options) {
    if (!options) {
        raise_null("options");
        return false;
    }
    ObjectPtr att = new_attachment(name);
    model::set_bool(*att, "IsReference", 1);
    model::put_object(*att, "ReferenceOptions", model::copy_graph(*options));
    return append_object(collection, att);
}

bool replace_attachment(Object& collection, int32_t index, const std::u16string* name, const ObjectPtr& message) {
    if (!message) {
        raise_null("msg");
        return false;
    }
    ObjectPtr att = message_attachment(name, message);
    lists::Trash trash;
    bool inside = false;
    lists::Element e = lists::object_element(att);
    if (!lists::edit_items(collection, [&](lists::Items& items) {
            if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
            inside = true;
            trash.push_back(std::move(items[static_cast<std::size_t>(index)]));
            items[static_cast<std::size_t>(index)] = std::move(e);
        }))
        return false;
    if (!inside)
        raise_managed("ArgumentOutOfRangeException",
                      "Index was out of range. Must be non-negative and less than the size of the collection. "
                      "(Parameter 'index')");
    return inside;
}

ObjectPtr embedded_message(Object& object_property) { return model::object_of(object_property, "Message"); }

// ---- follow-up ----------------------------------------------------------------------------------

ObjectPtr follow_up_of(Object& item) { return model::child_of(item, "FollowUp", kFollowUpOptionsType); }

void set_flag(Object& item, const std::u16string* flag_request, const int64_t* start, const int64_t* due) {
    ObjectPtr f = follow_up_of(item);
    model::put_text(*f, "FlagRequest", flag_request);
    if (start) model::set_datetime(*f, "StartDate", *start);
    if (due) model::set_datetime(*f, "DueDate", *due);
    model::set_bool(*f, "IsCompleted", 0);
}

void set_flag_for_recipients(Object& item, const std::u16string* flag_request, const int64_t* reminder) {
    ObjectPtr f = follow_up_of(item);
    model::put_text(*f, "RecipientsFlagRequest", flag_request);
    if (reminder) model::set_datetime(*f, "RecipientsReminderTime", *reminder);
}

void mark_completed(Object& item) { model::set_bool(*follow_up_of(item), "IsCompleted", 1); }

void clear_flag(Object& item) { model::put_object(item, "FollowUp", nullptr); }

void add_text(Object& item, const char* list, const std::u16string& text) {
    ObjectPtr l = model::child_of(item, list, mail_types::kStringList);
    lists::edit_items(*l, [&](lists::Items& items) {
        for (const lists::Element& e : items)
            if (e.type() == lists::ElementType::Text && e.text() == text) return;
        lists::Element e = lists::text_element(text);
        items.push_back(std::move(e));
    });
}

bool remove_text(Object& item, const char* list, const std::u16string& text) {
    ObjectPtr l = model::object_of(item, list);
    bool removed = false;
    if (l)
        lists::edit_items(*l, [&](lists::Items& items) {
            for (auto it = items.begin(); it != items.end(); ++it) {
                if (it->type() == lists::ElementType::Text && it->text() == text) {
                    items.erase(it);
                    removed = true;
                    return;
                }
            }
        });
    return removed;
}

void clear_texts(Object& item, const char* list) {
    if (ObjectPtr l = model::object_of(item, list)) {
        lists::Trash trash;
        lists::edit_items(*l, [&](lists::Items& items) {
            for (auto& e : items) trash.push_back(std::move(e));
            items.clear();
        });
    }
}

std::vector<std::u16string> texts_of(Object& item, const char* list) {
    std::vector<std::u16string> out;
    if (ObjectPtr l = model::object_of(item, list))
        lists::read_items(*l, [&](const lists::Items& items) {
            for (const lists::Element& e : items)
                if (e.type() == lists::ElementType::Text) out.push_back(e.text());
        });
    return out;
}

ObjectPtr options_of(Object& item) {
    ObjectPtr copy = new_object(kFollowUpOptionsType);
    if (ObjectPtr f = model::object_of(item, "FollowUp")) model::copy_properties(*f, *copy);
    std::vector<std::u16string> categories = texts_of(item, "Categories");
    std::vector<std::u16string> buttons = texts_of(item, "VotingButtons");
    if (!categories.empty()) {
        std::u16string t = joined(categories);
        model::put_text(*copy, "Categories", &t);
    }
    if (!buttons.empty()) {
        std::u16string t = joined(buttons);
        model::put_text(*copy, "VotingButtons", &t);
    }
    return copy;
}

void set_options(Object& item, Object& options) {
    ObjectPtr f = new_object(kFollowUpOptionsType);
    model::copy_properties(options, *f);
    model::put_object(item, "FollowUp", f);
    for (const char* list : {"Categories", "VotingButtons"}) {
        std::u16string t;
        if (!model::text_of(options, list, &t)) continue;
        clear_texts(item, list);
        for (const auto& part : split(t)) add_text(item, list, part);
    }
}

}  // namespace mapi
}  // namespace tarvex_ref
