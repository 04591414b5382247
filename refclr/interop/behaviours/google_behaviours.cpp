// The reference Google accounts behind the Gmail client entries named by `behave` lines
// (api/clients.google/90_behaviours.api). A client reaches the account of its default email
// address, one per address and process (mail_servers.h), when that address is of a domain of
// the reserved test names; any other refuses by name at its first call to the service. An
// account holds what the client gave it: calendars created and their appointments, messages
// appended, contacts created (no group can be made here: the group list is empty); a free/busy
// query is answered for the span it asks about. FreebusyQuery's enumerable constructors read
// the calendar ids they are given during the call and keep them as the query's items. Each
// function has the C signature of its entry (the object of an instance entry first); the
// generated entry has logged the call, taken a scripted raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "behaviours/mail_servers.h"
#include "core/mail_types.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

using behaviour::required_text;
using behaviour::text16;
using behaviour::append;
using behaviour::objects_in;
using behaviour::put;
using lists::Element;
using lists::ElementType;

const char kNs[] = "Tarvex.Email.Clients.Google.";

std::string type_of(const char* short_name) { return std::string(kNs) + short_name; }

// A text argument that may be None; false after raising for a bad view. Unlike text_or_none, a
// null view is no argument at all (one the overload does not have): not given, nothing raised.
bool optional_text(const UnicodeView* v, std::u16string* out, bool* given) {
    *given = false;
    if (!v) return true;
    bool none = true;
    if (!behaviour::text_or_none(v, out, &none)) return false;
    *given = !none;
    return true;
}

ObjectPtr list_of(const std::string& type, const std::vector<ObjectPtr>& objects) {
    ObjectPtr list = new_object(type);
    for (const ObjectPtr& o : objects) append(*list, o);
    return list;
}

ObjectPtr held(Object& account, const char* prop) {
    return model::child_of(account, prop, "System.Collections.ArrayList");
}

// The account the client reaches: that of its default email address; null after raising for a
// client without one or for an address outside the reserved test names.
ObjectPtr account_of(Object& client) {
    std::u16string address;
    if (!model::text_of(client, "DefaultEmail", &address) || address.empty()) {
        raise_managed("InvalidOperationException", "The client has no default email address to name its account.");
        return nullptr;
    }
    std::u16string domain = servers::address_domain(address);
    if (!servers::reserved_name(domain)) {
        servers::refuse_unreserved("the Gmail account '" + servers::shown(address) + "'", "addresses");
        return nullptr;
    }
    return servers::account("gmail", domain, address);
}

ObjectPtr find_by_id(Object& list, const std::u16string& id) {
    for (const ObjectPtr& o : objects_in(list))
        if (text16(*o, "Id") == id) return o;
    return nullptr;
}

// A new id of the account: "<what>-<n>", n counting the account's ids of every kind from 1.
std::u16string new_id(Object& account, const char* what) {
    int64_t n = 0;
    model::int_of(account, "IdsGiven", &n);
    model::set_int(account, "IdsGiven", ++n);
    return behaviour::u16(std::string(what) + "-" + std::to_string(n));
}

PyObjectRef id_text(const std::u16string& id) { return make_py_str_u16(id); }

void new_client(const UnicodeView* token, const UnicodeView* default_email, TypedHandle* out) {
    if (!out) return;
    *out = TypedHandle{nullptr, nullptr};
    std::u16string t, e;
    bool has_token = false, has_email = false;
    if (!optional_text(token, &t, &has_token) || !optional_text(default_email, &e, &has_email)) return;
    ObjectPtr client = new_object(type_of("IGmailClient"));
    model::put_text(*client, "AccessToken", has_token ? &t : nullptr);
    model::put_text(*client, "DefaultEmail", has_email ? &e : nullptr);
    out->handle = new_handle(client);
    out->type_key = model::type_key(client->type());
}

// An optional integer as the Int32? properties keep it: the value beside its ".HasValue" slot.
void put_optional(Object& o, const std::string& prop, int32_t has, int32_t value) {
    model::set_int(o, (prop + ".HasValue").c_str(), has != 0);
    model::set_int(o, prop.c_str(), has ? value : 0);
}

// A query of the span and the calendar ids read from the enumerable now; the expansion
// limits only when `limits` holds them (group has, group, calendar has, calendar).
ManagedHandle new_query(int64_t time_min, int64_t time_max, const UnicodeView* time_zone, const GenericArg* items,
                        const int32_t* limits = nullptr) {
    std::u16string zone;
    bool has_zone = false;
    if (!optional_text(time_zone, &zone, &has_zone)) return nullptr;
    std::vector<Element> ids;
    // each id converted as a String is (None a null id, kept as given)
    if (!behaviour::read_enumerable(items, "items", &ids, mail_types::kStringHash)) return nullptr;
    if (!behaviour::elements_of_type(ids, ElementType::Text, "calendar id", true)) return nullptr;
    ObjectPtr query = new_object(type_of("FreebusyQuery"));
    model::set_datetime(*query, "TimeMin", time_min);
    model::set_datetime(*query, "TimeMax", time_max);
    if (has_zone) model::put_text(*query, "TimeZone", &zone);
    if (limits) {
        put_optional(*query, "GroupExpansionMax", limits[0], limits[1]);
        put_optional(*query, "CalendarExpansionMax", limits[2], limits[3]);
    }
    ObjectPtr list = model::child_of(*query, "Items", mail_types::kStringList);
    lists::edit_items(*list, [&](lists::Items& stored) {
        for (Element& e : ids) stored.push_back(std::move(e));
    });
    return new_handle(query);
}

}  // namespace

namespace behave {

void google_get_instance(const UnicodeView* a0, const UnicodeView* a1, TypedHandle* out) { new_client(a0, a1, out); }

void google_get_instance_refresh(const UnicodeView*, const UnicodeView*, const UnicodeView*, const UnicodeView* a3,
                                 TypedHandle* out) {
    new_client(nullptr, a3, out);
}

ManagedHandle google_list_calendars(Object& self_object, ManagedHandle) {
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    std::vector<ObjectPtr> copies;
    for (const ObjectPtr& c : objects_in(*held(*account, "Calendars"))) copies.push_back(model::copy_graph(*c));
    return new_handle(list_of("System.Collections.Generic.List`1[9CA51CC5]", copies));
}

// A copy of the calendar as the account lists it (an ExtendedCalendar), under its own id or, when
// it has none, a new one; the id.
PyObjectRef google_create_calendar(Object& self_object, ManagedHandle, ManagedHandle a0) {
    if (!a0) {
        lists::raise_null_argument("calendar");
        return nullptr;
    }
    ObjectPtr given = require(a0);
    ObjectPtr account = given ? account_of(self_object) : nullptr;
    if (!account) return nullptr;
    std::u16string id = text16(*given, "Id");
    if (!id.empty() && find_by_id(*held(*account, "Calendars"), id)) {
        raise_managed("ArgumentException", "A calendar of id '" + tarvex_ref_text::utf8_of(id) + "' exists.");
        return nullptr;
    }
    if (id.empty()) id = new_id(*account, "calendar");
    ObjectPtr cal = new_object(type_of("ExtendedCalendar"));
    model::copy_properties(*model::copy_graph(*given), *cal);
    model::put_text(*cal, "Id", &id);
    append(*held(*account, "Calendars"), cal);
    return id_text(id);
}

// A copy of the appointment kept in the calendar; the copy.
ManagedHandle google_create_appointment(Object& self_object, ManagedHandle, const UnicodeView* a0, ManagedHandle a1) {
    std::u16string id;
    if (!required_text(a0, "calendarId", &id)) return nullptr;
    if (!a1) {
        lists::raise_null_argument("appointment");
        return nullptr;
    }
    ObjectPtr appointment = require(a1);
    ObjectPtr account = appointment ? account_of(self_object) : nullptr;
    if (!account) return nullptr;
    ObjectPtr cal = find_by_id(*held(*account, "Calendars"), id);
    if (!cal) {
        raise_managed("ArgumentException", "Unknown calendar id.");
        return nullptr;
    }
    ObjectPtr copy = model::copy_whole(*appointment, "The appointment could not be copied.");
    if (!copy) return nullptr;
    append(*model::child_of(*cal, "Events", "System.Collections.ArrayList"), copy);
    return new_handle(model::copy_graph(*copy));
}

ManagedHandle google_list_appointments(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "calendarId", &id)) return nullptr;
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    ObjectPtr cal = find_by_id(*held(*account, "Calendars"), id);
    if (!cal) {
        raise_managed("ArgumentException", "Unknown calendar id.");
        return nullptr;
    }
    std::vector<ObjectPtr> events;
    for (const ObjectPtr& e : objects_in(*model::child_of(*cal, "Events", "System.Collections.ArrayList")))
        events.push_back(model::copy_graph(*e));
    return new_handle(list_of("System.Collections.Generic.List`1[F1A3EFF1]", events));
}

void google_list_messages(Object& self_object, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr account = account_of(self_object);
    if (!account) return;
    // each a copy of the kept listing without its message, so that setting its id or thread id
    // changes the listing alone, never the account's message
    std::vector<ObjectPtr> infos;
    for (const ObjectPtr& m : objects_in(*held(*account, "Messages"))) {
        ObjectPtr info = new_object_like(*m);
        model::copy_properties(*m, *info);
        model::put_object(*info, "Message", nullptr);
        infos.push_back(info);
    }
    ObjectPtr list = list_of("System.Collections.Generic.List`1[C2D5580F]", infos);
    *out = ResultRecord{1, new_handle(list), model::type_key(list->type())};
}

ManagedHandle google_fetch_message(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "id", &id)) return nullptr;
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    ObjectPtr info = find_by_id(*held(*account, "Messages"), id);
    if (!info) {
        raise_managed("ArgumentException", "Unknown message id.");
        return nullptr;
    }
    ObjectPtr message = model::object_of(*info, "Message");
    return new_handle(message ? model::copy_graph(*message) : new_object(mail_types::kMessage));
}

// A copy of the message kept under a new id, which its listing entry carries; the id.
PyObjectRef google_append_message(Object& self_object, ManagedHandle, ManagedHandle a0) {
    if (!a0) {
        lists::raise_null_argument("msg");
        return nullptr;
    }
    ObjectPtr message = require(a0);
    ObjectPtr account = message ? account_of(self_object) : nullptr;
    if (!account) return nullptr;
    ObjectPtr copy = model::copy_whole(*message, "The message could not be copied.");
    if (!copy) return nullptr;
    std::u16string id = new_id(*account, "message");
    ObjectPtr info = new_object(type_of("GmailMessageInfo"));
    model::put_text(*info, "Id", &id);
    model::put_object(*info, "Message", copy);
    append(*held(*account, "Messages"), info);
    return id_text(id);
}

// A copy of the contact kept under a new id; the id.
PyObjectRef google_create_contact(Object& self_object, ManagedHandle, ManagedHandle a0) {
    if (!a0) {
        lists::raise_null_argument("contact");
        return nullptr;
    }
    ObjectPtr contact = require(a0);
    ObjectPtr account = contact ? account_of(self_object) : nullptr;
    if (!account) return nullptr;
    ObjectPtr copy = model::copy_whole(*contact, "The contact could not be copied.");
    if (!copy) return nullptr;
    std::u16string id = new_id(*account, "contact");
    model::put_text(*copy, "Id", &id);
    append(*held(*account, "Contacts"), copy);
    return id_text(id);
}

ManagedHandle google_get_all_groups(Object& self_object, ManagedHandle) {
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    return new_handle(list_of(type_of("ContactGroupCollection"), objects_in(*held(*account, "Groups"))));
}

ManagedHandle google_get_all_contacts(Object& self_object, ManagedHandle) {
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    std::vector<ObjectPtr> copies;
    for (const ObjectPtr& c : objects_in(*held(*account, "Contacts"))) copies.push_back(model::copy_graph(*c));
    return new_handle(list_of("System.Collections.Generic.List`1[FA34FE0D]", copies));
}

// The answer covers the query's span; a null query gets an answer without one.
ManagedHandle google_get_freebusy_info(Object& self_object, ManagedHandle, ManagedHandle a0) {
    ObjectPtr query = a0 ? require(a0) : nullptr;
    if ((a0 && !query) || !account_of(self_object)) return nullptr;
    ObjectPtr response = new_object(type_of("FreebusyResponse"));
    if (query) {
        int64_t t = 0;
        if (model::int_of(*query, "TimeMin", &t)) model::set_datetime(*response, "TimeMin", t);
        if (model::int_of(*query, "TimeMax", &t)) model::set_datetime(*response, "TimeMax", t);
    }
    return new_handle(response);
}

ManagedHandle google_freebusy_query(int64_t a0, int64_t a1, const GenericArg* a2) {
    return new_query(a0, a1, nullptr, a2);
}

ManagedHandle google_freebusy_query_zone(int64_t a0, int64_t a1, const UnicodeView* a2, const GenericArg* a3) {
    return new_query(a0, a1, a2, a3);
}

ManagedHandle google_freebusy_query_limits(int64_t a0, int64_t a1, const UnicodeView* a2, int32_t a3h, int32_t a3,
                                           int32_t a4h, int32_t a4, const GenericArg* a5) {
    const int32_t limits[4] = {a3h, a3, a4h, a4};
    return new_query(a0, a1, a2, a5, limits);
}

}  // namespace behave
}  // namespace tarvex_ref
