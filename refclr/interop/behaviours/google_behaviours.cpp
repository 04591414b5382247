// The reference Google account behind the Gmail client entries named by `behave` lines
// (api/clients.google/90_behaviours.api). A client made by get_instance owns two calendars
// with one event each, two messages, two contact groups and two contacts; a free/busy query
// is answered for the span it asks about. FreebusyQuery's enumerable constructors read the
// calendar ids they are given during the call and keep them as the query's items. Each
// function has the C signature of its entry (the object of an instance entry first); the
// generated entry has logged the call, taken a scripted raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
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

ObjectPtr held(Object& client, const char* prop) { return model::child_of(client, prop, "System.Collections.ArrayList"); }

ObjectPtr find_by_id(Object& list, const std::u16string& id) {
    for (const ObjectPtr& o : objects_in(list))
        if (text16(*o, "Id") == id) return o;
    return nullptr;
}

// Event times: 2024-05-06 09:00 to 09:30 and 2024-05-07 14:00 to 15:00 (DateTime ticks).
const int64_t kStandupStart = 638505828000000000LL, kStandupEnd = 638505846000000000LL;
const int64_t kReviewStart = 638506872000000000LL, kReviewEnd = 638506908000000000LL;

void add_calendar(Object& client, const char* id, const char* summary, bool primary, const char* event,
                  const char* location, int64_t start, int64_t end) {
    ObjectPtr cal = new_object(type_of("ExtendedCalendar"));
    put(*cal, "Id", id);
    put(*cal, "Summary", summary);
    model::set_bool(*cal, "Primary", primary ? 1 : 0);
    ObjectPtr appointment = new_object("Tarvex.Email.Calendar.Appointment");
    put(*appointment, "Summary", event);
    put(*appointment, "Location", location);
    model::set_datetime(*appointment, "StartDate", start);
    model::set_datetime(*appointment, "EndDate", end);
    append(*model::child_of(*cal, "Events", "System.Collections.ArrayList"), appointment);
    append(*held(client, "Calendars"), cal);
}

void add_message(Object& client, const char* id, const char* thread, const char* subject) {
    ObjectPtr m = new_object(type_of("GmailMessageInfo"));
    put(*m, "Id", id);
    put(*m, "ThreadId", thread);
    put(*m, "Subject", subject);
    append(*held(client, "Messages"), m);
}

void add_group(Object& client, const char* id, const char* title) {
    ObjectPtr g = new_object(type_of("GoogleContactGroup"));
    put(*g, "Id", id);
    put(*g, "Title", title);
    append(*held(client, "Groups"), g);
}

void add_contact(Object& client, const char* name) {
    ObjectPtr c = new_object("Tarvex.Email.PersonalInfo.Contact");
    put(*c, "DisplayName", name);
    append(*held(client, "Contacts"), c);
}

void seed(Object& client) {
    add_calendar(client, "primary", "Primary", true, "Standup", "Room 1", kStandupStart, kStandupEnd);
    add_calendar(client, "team", "Team", false, "Review", "Room 2", kReviewStart, kReviewEnd);
    add_message(client, "msg-1", "thread-1", "Welcome");
    add_message(client, "msg-2", "thread-1", "Re: Welcome");
    add_group(client, "group-friends", "Friends");
    add_group(client, "group-family", "Family");
    add_contact(client, "Ann Lee");
    add_contact(client, "Bo Chan");
}

void new_client(const UnicodeView* token, const UnicodeView* default_email, TypedHandle* out) {
    if (!out) return;
    *out = TypedHandle{nullptr, nullptr};
    std::u16string t, e;
    bool has_token = false, has_email = false;
    if (!optional_text(token, &t, &has_token) || !optional_text(default_email, &e, &has_email)) return;
    ObjectPtr client = new_object(type_of("IGmailClient"));
    model::put_text(*client, "AccessToken", has_token ? &t : nullptr);
    model::put_text(*client, "DefaultEmail", has_email ? &e : nullptr);
    seed(*client);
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
    if (!behaviour::read_enumerable(items, "items", &ids)) return nullptr;
    if (!behaviour::elements_of_type(ids, ElementType::Text, "calendar id", false)) return nullptr;
    ObjectPtr query = new_object(type_of("FreebusyQuery"));
    model::set_datetime(*query, "TimeMin", time_min);
    model::set_datetime(*query, "TimeMax", time_max);
    if (has_zone) model::put_text(*query, "TimeZone", &zone);
    if (limits) {
        put_optional(*query, "GroupExpansionMax", limits[0], limits[1]);
        put_optional(*query, "CalendarExpansionMax", limits[2], limits[3]);
    }
    ObjectPtr list = model::child_of(*query, "Items", mail_types::kStringList);
    lists::with_items(*list, [&](lists::Items& stored) {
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
    return new_handle(list_of("System.Collections.Generic.List`1[9CA51CC5]", objects_in(*held(self_object, "Calendars"))));
}

ManagedHandle google_list_appointments(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "calendarId", &id)) return nullptr;
    ObjectPtr cal = find_by_id(*held(self_object, "Calendars"), id);
    if (!cal) {
        raise_managed("ArgumentException", "Unknown calendar id.");
        return nullptr;
    }
    std::vector<ObjectPtr> events = objects_in(*model::child_of(*cal, "Events", "System.Collections.ArrayList"));
    return new_handle(list_of("System.Collections.Generic.List`1[F1A3EFF1]", events));
}

void google_list_messages(Object& self_object, ManagedHandle, ResultRecord* out) {
    if (!out) return;
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr list = list_of("System.Collections.Generic.List`1[C2D5580F]", objects_in(*held(self_object, "Messages")));
    *out = ResultRecord{1, new_handle(list), model::type_key(list->type())};
}

ManagedHandle google_fetch_message(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "id", &id)) return nullptr;
    ObjectPtr info = find_by_id(*held(self_object, "Messages"), id);
    if (!info) {
        raise_managed("ArgumentException", "Unknown message id.");
        return nullptr;
    }
    ObjectPtr message = new_object(mail_types::kMessage);
    std::u16string subject;
    model::put_text(*message, "Subject", model::text_of(*info, "Subject", &subject) ? &subject : nullptr);
    return new_handle(message);
}

ManagedHandle google_get_all_groups(Object& self_object, ManagedHandle) {
    return new_handle(list_of(type_of("ContactGroupCollection"), objects_in(*held(self_object, "Groups"))));
}

ManagedHandle google_get_all_contacts(Object& self_object, ManagedHandle) {
    return new_handle(list_of("System.Collections.Generic.List`1[FA34FE0D]", objects_in(*held(self_object, "Contacts"))));
}

// The answer covers the query's span; a null query gets an answer without one.
ManagedHandle google_get_freebusy_info(Object&, ManagedHandle, ManagedHandle a0) {
    ObjectPtr response = new_object(type_of("FreebusyResponse"));
    if (a0) {
        ObjectPtr query = require(a0);
        if (!query) return nullptr;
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
