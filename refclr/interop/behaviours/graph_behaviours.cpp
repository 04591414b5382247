// The reference Graph mailboxes behind the Graph client entries named by `behave` lines
// (api/clients.graph/90_behaviours.api). A client reaches the service at its end point: on a
// host of the reserved test names, the mailbox of its tenant there (one per host, tenant and
// process, mail_servers.h); at the default end point or any other host it refuses by name at
// its first call to the service. A mailbox holds what the client gave it: folders created,
// the messages created in them and a category list that create_category and update_category
// change (no calendar can be made here: the calendar list is empty). Each function has the C
// signature of its entry (the object of an instance entry first); the generated entry has
// logged the call, taken a scripted raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "behaviours/mail_servers.h"
#include "core/mail_types.h"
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
// Members of ResourceType naming another mailbox than the caller's.
enum : int64_t { kUsers = 1, kGroups = 2 };

std::string type_of(const char* short_name) { return std::string(kNs) + short_name; }

// A new managed object of `type` holding the objects as its list.
ObjectPtr list_of(const std::string& type, const std::vector<ObjectPtr>& objects) {
    ObjectPtr list = new_object(type);
    for (const ObjectPtr& o : objects) append(*list, o);
    return list;
}

// The mailbox the client reaches: its tenant's on the host of its end point; null after
// raising for the default end point (none set) or one outside the reserved test names.
ObjectPtr mailbox_of(Object& client) {
    std::u16string end_point, tenant;
    if (!model::text_of(client, "EndPoint", &end_point) || end_point.empty()) {
        servers::refuse_unreserved("the Graph service at its default end point");
        return nullptr;
    }
    std::u16string host = servers::url_host(end_point);
    if (!servers::reserved_name(host)) {
        servers::refuse_unreserved("the Graph service at '" + servers::shown(end_point) + "'");
        return nullptr;
    }
    model::text_of(client, "TenantId", &tenant);
    // the resource chooses the mailbox the calls address: the caller's own (ME, the default),
    // or the user's or group's of the resource id, each a mailbox of its own in the tenant
    int64_t resource = 0;
    model::int_of(client, "Resource", &resource);
    if (resource == kUsers || resource == kGroups) {
        std::u16string id;
        if (!model::text_of(client, "ResourceId", &id) || id.empty()) {
            raise_managed("InvalidOperationException", "The resource id is not set: no user or group mailbox is named.");
            return nullptr;
        }
        tenant += (resource == kUsers ? u"\x1f" u"users/" : u"\x1f" u"groups/") + id;
    }
    return servers::account("graph", host, tenant);
}

ObjectPtr folders_of(Object& mailbox) { return model::child_of(mailbox, "Folders", "System.Collections.ArrayList"); }
ObjectPtr categories_of(Object& mailbox) { return model::child_of(mailbox, "Categories", "System.Collections.ArrayList"); }
ObjectPtr calendars_of(Object& mailbox) { return model::child_of(mailbox, "Calendars", "System.Collections.ArrayList"); }

// A new id of the mailbox: "<what>-<n>", n counting the mailbox's ids of every kind from 1.
std::string new_id(Object& mailbox, const char* what) {
    int64_t n = 0;
    model::int_of(mailbox, "IdsGiven", &n);
    model::set_int(mailbox, "IdsGiven", ++n);
    return std::string(what) + "-" + std::to_string(n);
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
    out->handle = new_handle(client);
    out->type_key = model::type_key(client->type());
}

ObjectPtr find_by_id(Object& list, const char* prop, const std::u16string& id) {
    for (const ObjectPtr& o : objects_in(list))
        if (text16(*o, prop) == id) return o;
    return nullptr;
}

// The mailbox and its folder of that id; null after a raise (an unknown id: ArgumentException).
ObjectPtr folder_of(Object& client, const UnicodeView* id_view, ObjectPtr* mailbox) {
    std::u16string id;
    if (!required_text(id_view, "id", &id)) return nullptr;
    *mailbox = mailbox_of(client);
    if (!*mailbox) return nullptr;
    ObjectPtr folder = find_by_id(*folders_of(**mailbox), "ItemId", id);
    if (!folder) raise_managed("ArgumentException", "Unknown folder id.");
    return folder;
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
    ObjectPtr mailbox = mailbox_of(self_object);
    if (!mailbox) return nullptr;
    std::vector<ObjectPtr> copies;
    for (const ObjectPtr& f : objects_in(*folders_of(*mailbox))) copies.push_back(model::copy_graph(*f));
    return new_handle(list_of(type_of("FolderInfoCollection"), copies));
}

// The folders made here have no sub-folders; an unknown parent is refused.
ManagedHandle graph_list_sub_folders(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    ObjectPtr mailbox;
    if (!folder_of(self_object, a0, &mailbox)) return nullptr;
    return new_handle(new_object(type_of("FolderInfoCollection")));
}

// A new mail folder of the name, at the top of the mailbox; a copy of it.
ManagedHandle graph_create_folder(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string name;
    if (!required_text(a0, "folderName", &name)) return nullptr;
    ObjectPtr mailbox = mailbox_of(self_object);
    if (!mailbox) return nullptr;
    ObjectPtr f = new_object(type_of("FolderInfo"));
    put(*f, "ItemId", new_id(*mailbox, "folder"));
    model::put_text(*f, "DisplayName", &name);
    put(*f, "ContainerClass", "IPF.Note");
    model::set_int(*f, "ContentCount", 0);
    model::set_bool(*f, "HasSubFolders", 0);
    append(*folders_of(*mailbox), f);
    return new_handle(model::copy_graph(*f));
}

ManagedHandle graph_list_messages(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    ObjectPtr mailbox;
    ObjectPtr folder = folder_of(self_object, a0, &mailbox);
    if (!folder) return nullptr;
    std::vector<ObjectPtr> infos;
    for (const ObjectPtr& m : objects_in(*model::child_of(*folder, "Messages", "System.Collections.ArrayList"))) {
        ObjectPtr info = model::copy_graph(*m);
        model::put_object(*info, "Message", nullptr);
        infos.push_back(info);
    }
    return new_handle(list_of(type_of("MessageInfoCollection"), infos));
}

// A copy of the message kept in the folder under a new id, which its listing carries with the
// message's listed fields (servers::list_fields); a copy of the message as kept.
ManagedHandle graph_create_message(Object& self_object, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    if (!a1) {
        lists::raise_null_argument("message");
        return nullptr;
    }
    ObjectPtr message = require(a1);
    ObjectPtr mailbox;
    ObjectPtr folder = message ? folder_of(self_object, a0, &mailbox) : nullptr;
    if (!folder) return nullptr;
    ObjectPtr copy = model::copy_whole(*message, "The message could not be copied.");
    if (!copy) return nullptr;
    ObjectPtr info = new_object(type_of("MessageInfo"));
    if (!servers::list_fields(*copy, *info)) return nullptr;
    put(*info, "ItemId", new_id(*mailbox, "message"));
    model::put_object(*info, "Message", copy);
    ObjectPtr messages = model::child_of(*folder, "Messages", "System.Collections.ArrayList");
    append(*messages, info);
    model::set_int(*folder, "ContentCount", static_cast<int64_t>(objects_in(*messages).size()));
    return new_handle(model::copy_graph(*copy));
}

ManagedHandle graph_list_calendars(Object& self_object, ManagedHandle) {
    ObjectPtr mailbox = mailbox_of(self_object);
    if (!mailbox) return nullptr;
    return new_handle(list_of(type_of("CalendarInfoCollection"), objects_in(*calendars_of(*mailbox))));
}

void graph_list_categories(Object& self_object, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr mailbox = mailbox_of(self_object);
    if (!mailbox) return;
    ObjectPtr list = list_of("System.Collections.Generic.List`1[557863CB]", objects_in(*categories_of(*mailbox)));
    *out = ResultRecord{1, new_handle(list), model::type_key(list->type())};
}

ManagedHandle graph_create_category(Object& self_object, ManagedHandle, const UnicodeView* a0, int32_t a1) {
    std::u16string name;
    if (!required_text(a0, "displayName", &name)) return nullptr;
    ObjectPtr mailbox = mailbox_of(self_object);
    if (!mailbox) return nullptr;
    ObjectPtr categories = categories_of(*mailbox);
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
    ObjectPtr mailbox = given ? mailbox_of(self_object) : nullptr;
    if (!mailbox) return nullptr;
    ObjectPtr stored = find_by_id(*categories_of(*mailbox), "Id", text16(*given, "Id"));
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
    ObjectPtr mailbox = mailbox_of(self_object);
    if (!mailbox) return nullptr;
    ObjectPtr stored = find_by_id(*categories_of(*mailbox), "Id", id);
    if (!stored) {
        raise_managed("ArgumentException", "Unknown category id.");
        return nullptr;
    }
    return new_handle(stored);
}

}  // namespace behave
}  // namespace tarvex_ref
