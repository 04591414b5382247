// The reference Graph mailbox behind the Graph client entries named by `behave` lines
// (api/clients.graph/90_behaviours.api). A client made by get_client owns a mailbox of two
// mail folders (the inbox holds two messages, sent items one), one calendar and a category
// list that create_category and update_category change. Each function has the C signature
// of its entry (the object of an instance entry first); the generated entry has logged the
// call, taken a scripted raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace {

using lists::Element;
using lists::ElementType;
using behaviour::required_text;
using behaviour::text16;
using behaviour::append;
using behaviour::objects_in;
using behaviour::put;
using behaviour::u16;

const char kNs[] = "Tarvex.Email.Clients.Graph.";

std::string type_of(const char* short_name) { return std::string(kNs) + short_name; }

// A new managed object of `type` holding the objects as its list.
ObjectPtr list_of(const std::string& type, const std::vector<ObjectPtr>& objects) {
    ObjectPtr list = new_object(type);
    for (const ObjectPtr& o : objects) append(*list, o);
    return list;
}

ObjectPtr folders_of(Object& client) { return model::child_of(client, "Folders", "System.Collections.ArrayList"); }
ObjectPtr categories_of(Object& client) { return model::child_of(client, "Categories", "System.Collections.ArrayList"); }
ObjectPtr calendars_of(Object& client) { return model::child_of(client, "Calendars", "System.Collections.ArrayList"); }

ObjectPtr new_message(const std::string& id, const std::string& subject) {
    ObjectPtr m = new_object(type_of("MessageInfo"));
    put(*m, "ItemId", id);
    put(*m, "Subject", subject);
    return m;
}

void add_folder(Object& client, const std::string& id, const std::string& name,
                const std::vector<ObjectPtr>& messages, int64_t unread) {
    ObjectPtr f = new_object(type_of("FolderInfo"));
    put(*f, "ItemId", id);
    put(*f, "DisplayName", name);
    put(*f, "ContainerClass", "IPF.Note");
    model::set_int(*f, "ContentCount", static_cast<int64_t>(messages.size()));
    model::set_int(*f, "ContentUnreadCount", unread);
    model::set_bool(*f, "HasSubFolders", 0);
    ObjectPtr held = model::child_of(*f, "Messages", "System.Collections.ArrayList");
    for (const ObjectPtr& m : messages) append(*held, m);
    append(*folders_of(client), f);
}

void seed(Object& client) {
    add_folder(client, "inbox", "Inbox", {new_message("m1", "Hello"), new_message("m2", "Agenda")}, 1);
    add_folder(client, "sentitems", "Sent Items", {new_message("m3", "Re: Hello")}, 0);
    ObjectPtr cal = new_object(type_of("CalendarInfo"));
    put(*cal, "ItemId", "calendar");
    put(*cal, "Name", "Calendar");
    model::set_bool(*cal, "IsDefaultCalendar", 1);
    model::set_bool(*cal, "CanEdit", 1);
    model::set_int(*cal, "Color", -1);  // CalendarColor.AUTO
    append(*calendars_of(client), cal);
}

void new_client(const ObjectArg* provider, const UnicodeView* tenant_id, const char* provider_property,
                TypedHandle* out) {
    if (!out) return;
    *out = TypedHandle{nullptr, nullptr};
    std::u16string tenant;
    if (decode_view(tenant_id, &tenant) == ViewDecode::Bad) {
        refuse::bad_str_view();
        return;
    }
    ObjectPtr client = new_object(type_of("GraphClient"));
    model::put_text(*client, "TenantId", tenant_id && tenant_id->length >= 0 ? &tenant : nullptr);
    if (provider && provider->handle) model::set_record(*client, provider_property, provider);
    seed(*client);
    out->handle = new_handle(client);
    out->type_key = model::type_key(client->type());
}

ObjectPtr find_by_id(Object& list, const char* prop, const std::u16string& id) {
    for (const ObjectPtr& o : objects_in(list))
        if (text16(*o, prop) == id) return o;
    return nullptr;
}

}  // namespace

namespace behave {

void graph_get_client(const ObjectArg* a0, const UnicodeView* a1, TypedHandle* out) {
    new_client(a0, a1, "MultipleServicesTokenProvider", out);
}

void graph_get_client_single(const ObjectArg* a0, const UnicodeView* a1, TypedHandle* out) {
    new_client(a0, a1, "TokenProvider", out);
}

ManagedHandle graph_list_folders(Object& self_object, ManagedHandle) {
    return new_handle(list_of(type_of("FolderInfoCollection"), objects_in(*folders_of(self_object))));
}

// The mail folders have no sub-folders; an unknown parent is refused.
ManagedHandle graph_list_sub_folders(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "id", &id)) return nullptr;
    if (!find_by_id(*folders_of(self_object), "ItemId", id)) {
        raise_managed("ArgumentException", "Unknown folder id.");
        return nullptr;
    }
    return new_handle(new_object(type_of("FolderInfoCollection")));
}

ManagedHandle graph_list_messages(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "id", &id)) return nullptr;
    ObjectPtr folder = find_by_id(*folders_of(self_object), "ItemId", id);
    if (!folder) {
        raise_managed("ArgumentException", "Unknown folder id.");
        return nullptr;
    }
    std::vector<ObjectPtr> messages = objects_in(*model::child_of(*folder, "Messages", "System.Collections.ArrayList"));
    return new_handle(list_of(type_of("MessageInfoCollection"), messages));
}

ManagedHandle graph_list_calendars(Object& self_object, ManagedHandle) {
    return new_handle(list_of(type_of("CalendarInfoCollection"), objects_in(*calendars_of(self_object))));
}

void graph_list_categories(Object& self_object, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr list = list_of("System.Collections.Generic.List`1[557863CB]", objects_in(*categories_of(self_object)));
    *out = ResultRecord{1, new_handle(list), model::type_key(list->type())};
}

ManagedHandle graph_create_category(Object& self_object, ManagedHandle, const UnicodeView* a0, int32_t a1) {
    std::u16string name;
    if (!required_text(a0, "displayName", &name)) return nullptr;
    ObjectPtr categories = categories_of(self_object);
    ObjectPtr c = new_object(type_of("OutlookCategory"));
    put(*c, "Id", "category-" + std::to_string(objects_in(*categories).size() + 1));
    model::put_text(*c, "DisplayName", &name);
    model::set_int(*c, "Preset", a1);
    append(*categories, c);
    return new_handle(c);
}

// Copies the name, colour and preset of the given category onto the stored one of its id.
ManagedHandle graph_update_category(Object& self_object, ManagedHandle, ManagedHandle a0) {
    ObjectPtr given = require(a0);
    if (!given) return nullptr;
    ObjectPtr stored = find_by_id(*categories_of(self_object), "Id", text16(*given, "Id"));
    if (!stored) {
        raise_managed("ArgumentException", "Unknown category id.");
        return nullptr;
    }
    std::u16string t;
    model::put_text(*stored, "DisplayName", model::text_of(*given, "DisplayName", &t) ? &t : nullptr);
    std::u16string color;
    model::put_text(*stored, "Color", model::text_of(*given, "Color", &color) ? &color : nullptr);
    int64_t preset = 0;
    if (model::int_of(*given, "Preset", &preset)) model::set_int(*stored, "Preset", preset);
    return new_handle(stored);
}

ManagedHandle graph_fetch_category(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "itemId", &id)) return nullptr;
    ObjectPtr stored = find_by_id(*categories_of(self_object), "Id", id);
    if (!stored) {
        raise_managed("ArgumentException", "Unknown category id.");
        return nullptr;
    }
    return new_handle(stored);
}

}  // namespace behave
}  // namespace tarvex_ref
