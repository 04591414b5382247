// The reference behaviour of the MAPI personal-information items (calendar
// item, contact, task, note, journal entry, distribution list) named by
// `behave` lines of api/mapi/98_pim_behaviours.api:
// - constructors with arguments keep them in the properties that read them;
// - a save writes the item's object graph (model::save_to_path and
//   save_to_stream), its message class filled in from the item's kind when it
//   has none, whatever form the options or format name;
// - MapiMessage.ToMapiMessageItem gives a copy of a message whose message
//   class names an item kind as an object of that kind (so a saved item comes
//   back through MapiMessage.Load), any other message as itself.
// - VCardContact.LoadAsMultiple (api/personalinfo.vcard/90_behaviours.api) gives the
//   contact of a saved contact as a list of one;
// - CalendarReader (api/calendar/90_behaviours.api) and mapi.msg.MessageObject
//   (api/mapi.msg/90_behaviours.api) read the appointment or message object this side saved
//   when they are made.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/keeps.h"
#include "mapi/typed_tags.h"
#include "mapi/mapi_model.h"
#include "objects/model.h"
#include "core/registry.h"
#include "core/refusal_texts.h"

namespace tarvex_ref {
namespace {

const char kCalendar[] = "Tarvex.Email.Mapi.MapiCalendar";
const char kContact[] = "Tarvex.Email.Mapi.MapiContact";
const char kTask[] = "Tarvex.Email.Mapi.MapiTask";
const char kNote[] = "Tarvex.Email.Mapi.MapiNote";
const char kJournal[] = "Tarvex.Email.Mapi.MapiJournal";
const char kDistributionList[] = "Tarvex.Email.Mapi.MapiDistributionList";

// Item kinds and the message class a saved item of the kind carries.
struct ItemKind {
    const char* type;
    const char* message_class;
};
const ItemKind kKinds[] = {
    {kCalendar, "IPM.Appointment"}, {kContact, "IPM.Contact"},   {kTask, "IPM.Task"},
    {kNote, "IPM.StickyNote"},      {kJournal, "IPM.Activity"},  {kDistributionList, "IPM.DistList"},
};

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// True when text is the message class or one derived from it ("IPM.Task.X"),
// compared without regard to ASCII case; "IPM.TaskRequest" is not "IPM.Task".
bool has_class(const std::u16string& text, const char* message_class) {
    std::size_t n = 0;
    for (; message_class[n]; ++n)
        if (n >= text.size() || lower(text[n]) != lower(static_cast<char16_t>(message_class[n]))) return false;
    return text.size() == n || text[n] == u'.';
}

// The item type a message class names; null for none.
const char* item_type_of(const std::u16string& message_class) {
    for (const ItemKind& k : kKinds)
        if (has_class(message_class, k.message_class)) return k.type;
    return nullptr;
}

// The object to save: o itself when it has a message class or is of no item
// kind, else a copy carrying its kind's class (the item itself is not changed).
ObjectPtr to_save(Object& o, ObjectPtr* keep) {
    std::u16string current;
    if (model::text_of(o, "MessageClass", &current) && !current.empty()) return nullptr;
    for (const ItemKind& k : kKinds) {
        if (!model::is_assignable(o.type(), k.type)) continue;
        *keep = model::copy_graph(o);
        std::string ascii(k.message_class);
        std::u16string text(ascii.begin(), ascii.end());
        model::put_text(**keep, "MessageClass", &text);
        return *keep;
    }
    return nullptr;
}

void save_path(Object& o, const UnicodeView* path) {
    ObjectPtr keep;
    ObjectPtr copy = to_save(o, &keep);
    model::save_to_path(copy ? *copy : o, path);
}

void save_stream(Object& o, const StreamArg* stream) {
    ObjectPtr keep;
    ObjectPtr copy = to_save(o, &keep);
    model::save_to_stream(copy ? *copy : o, stream);
}

// A text argument kept in the property `prop` of the object behind the item's
// property `group` (made on first use as a `group_type`).
bool keep_in(Object& item, const char* group, const char* group_type, const char* prop, const UnicodeView* v) {
    ObjectPtr g = model::child_of(item, group, group_type);
    return g && keep::text(*g, prop, v);
}

// An object argument (null for a null handle); false after a raise.
bool object_arg(ManagedHandle h, ObjectPtr* out) {
    out->reset();
    if (!h) return true;
    *out = require(h);
    return *out != nullptr;
}

ManagedHandle calendar_with(const UnicodeView* location, const UnicodeView* summary, const UnicodeView* description,
                            int64_t start, int64_t end, ObjectPtr* out) {
    ObjectPtr c = new_object(kCalendar);
    if (!keep::text(*c, "Location", location) || !keep::text(*c, "Subject", summary) ||
        !keep::text(*c, "Body", description))
        return nullptr;
    model::set_datetime(*c, "StartDate", start);
    model::set_datetime(*c, "EndDate", end);
    *out = c;
    return new_handle(c);
}

// The attendees given to a constructor become the appointment recipients of
// the item's attendee block.
void keep_attendees(Object& calendar, const ObjectPtr& recipients) {
    if (!recipients) return;
    ObjectPtr block = model::child_of(calendar, "Attendees", "Tarvex.Email.Mapi.MapiCalendarAttendees");
    if (block) model::put_object(*block, "AppointmentRecipients", recipients);
}

}  // namespace

namespace mapi {

const char* kind_message_class(const std::string& type) {
    for (const ItemKind& k : kKinds)
        if (model::is_assignable(type, k.type)) return k.message_class;
    return model::is_assignable(type, kMessageType) ? "IPM.Note" : nullptr;
}

void give_kind_class(Object& item) {
    const char* kind = kind_message_class(item.type());
    std::u16string current;
    if (!kind || (model::text_of(item, "MessageClass", &current) && !current.empty())) return;
    std::string ascii(kind);
    std::u16string text(ascii.begin(), ascii.end());
    model::put_text(item, "MessageClass", &text);
    keep::push_named(item, "MessageClass");
}

}  // namespace mapi

namespace {
using mapi::kind_message_class;
}  // namespace

namespace behave {

// MessageClass as set, loaded or set by tag; without one (or an empty one) the class the
// item's kind carries, which a save writes too (IPM.Note for a message).
PyObjectRef item_message_class(Object& self, ManagedHandle) {
    keep::pull_named(self, "MessageClass");
    std::u16string current;
    const char* kind = kind_message_class(self.type());
    if ((model::text_of(self, "MessageClass", &current) && !current.empty()) || !kind)
        return model::get_string(self, "MessageClass");
    return make_py_str(kind);
}

// ---- constructors ---------------------------------------------------------------------

ManagedHandle calendar_new(const UnicodeView* location, const UnicodeView* summary, const UnicodeView* description,
                           int64_t start, int64_t end) {
    ObjectPtr c;
    return calendar_with(location, summary, description, start, end, &c);
}

// The organizer as an address: a new MapiElectronicAddress of the text's one
// mailbox (two are refused), read as every address text is (`Name <a@x>` keeps the name; None or a
// text with no address keeps none).
ManagedHandle calendar_new_organizer_text(const UnicodeView* location, const UnicodeView* summary,
                                          const UnicodeView* description, int64_t start, int64_t end,
                                          const UnicodeView* organizer, ManagedHandle attendees) {
    ObjectPtr recipients;
    std::u16string text;
    ViewDecode d = decode_view(organizer, &text);
    if (d == ViewDecode::Bad) {
        refuse::bad_str_view();
        return nullptr;
    }
    if (!object_arg(attendees, &recipients)) return nullptr;
    keep::Address one;
    bool found = false;
    if (d == ViewDecode::Ok && !keep::one_address(text, false, &one, &found)) return nullptr;
    ObjectPtr c;
    ManagedHandle h = calendar_with(location, summary, description, start, end, &c);
    if (!h) return nullptr;
    if (found)
        model::put_object(*c, "Organizer", keep::address_object("Tarvex.Email.Mapi.MapiElectronicAddress",
                                                               "EmailAddress", "DisplayName", one));
    keep_attendees(*c, recipients);
    return h;
}

ManagedHandle calendar_new_organizer(const UnicodeView* location, const UnicodeView* summary,
                                     const UnicodeView* description, int64_t start, int64_t end,
                                     ManagedHandle organizer, ManagedHandle attendees) {
    ObjectPtr address, recipients;
    if (!object_arg(organizer, &address) || !object_arg(attendees, &recipients)) return nullptr;
    ObjectPtr c;
    ManagedHandle h = calendar_with(location, summary, description, start, end, &c);
    if (!h) return nullptr;
    if (address) model::put_object(*c, "Organizer", address);
    keep_attendees(*c, recipients);
    return h;
}

// The contact's display name, its first e-mail address, company and primary
// telephone number go to the field groups that read them.
ManagedHandle contact_new_phone(const UnicodeView* name, const UnicodeView* address, const UnicodeView* company,
                                const UnicodeView* phone) {
    ObjectPtr c = new_object(kContact);
    if (!keep_in(*c, "NameInfo", "Tarvex.Email.Mapi.MapiContactNamePropertySet", "DisplayName", name)) return nullptr;
    ObjectPtr group = model::child_of(*c, "ElectronicAddresses", "Tarvex.Email.Mapi.MapiContactElectronicAddressPropertySet");
    if (!group || !keep_in(*group, "Email1", "Tarvex.Email.Mapi.MapiContactElectronicAddress", "EmailAddress", address))
        return nullptr;
    if (company &&
        !keep_in(*c, "ProfessionalInfo", "Tarvex.Email.Mapi.MapiContactProfessionalPropertySet", "CompanyName", company))
        return nullptr;
    if (phone && !keep_in(*c, "Telephones", "Tarvex.Email.Mapi.MapiContactTelephonePropertySet",
                          "PrimaryTelephoneNumber", phone))
        return nullptr;
    return new_handle(c);
}

ManagedHandle contact_new_company(const UnicodeView* name, const UnicodeView* address, const UnicodeView* company) {
    return contact_new_phone(name, address, company, nullptr);
}

ManagedHandle contact_new(const UnicodeView* name, const UnicodeView* address) {
    return contact_new_phone(name, address, nullptr, nullptr);
}

ManagedHandle task_new(const UnicodeView* subject, const UnicodeView* body, int64_t start, int64_t due) {
    ObjectPtr t = new_object(kTask);
    if (!keep::text(*t, "Subject", subject) || !keep::text(*t, "Body", body)) return nullptr;
    model::set_datetime(*t, "StartDate", start);
    model::set_datetime(*t, "DueDate", due);
    return new_handle(t);
}

ManagedHandle note_new(const UnicodeView* subject, const UnicodeView* body) {
    ObjectPtr n = new_object(kNote);
    if (!keep::text(*n, "Subject", subject) || !keep::text(*n, "Body", body)) return nullptr;
    return new_handle(n);
}

ManagedHandle journal_new(const UnicodeView* subject, const UnicodeView* body, const UnicodeView* description,
                          const UnicodeView* brief) {
    ObjectPtr j = new_object(kJournal);
    if (!keep::text(*j, "Subject", subject) || !keep::text(*j, "Body", body) ||
        !keep::text(*j, "Description", description) || !keep::text(*j, "BriefDescription", brief))
        return nullptr;
    return new_handle(j);
}

ManagedHandle distribution_list_new(const UnicodeView* name, ManagedHandle members) {
    ObjectPtr list;
    if (!object_arg(members, &list)) return nullptr;
    ObjectPtr d = new_object(kDistributionList);
    if (!keep::text(*d, "DisplayName", name)) return nullptr;
    if (list) model::put_object(*d, "Members", list);
    return new_handle(d);
}

// An electronic address keeps its display name, address type, e-mail address and fax number.
ManagedHandle electronic_address_new(const UnicodeView* display_name, const UnicodeView* address_type,
                                     const UnicodeView* email_address) {
    ObjectPtr a = new_object("Tarvex.Email.Mapi.MapiElectronicAddress");
    if (!keep::text(*a, "DisplayName", display_name) || !keep::text(*a, "AddressType", address_type) ||
        !keep::text(*a, "EmailAddress", email_address))
        return nullptr;
    return new_handle(a);
}

ManagedHandle electronic_address_new_email(const UnicodeView* email_address) {
    ObjectPtr a = new_object("Tarvex.Email.Mapi.MapiElectronicAddress");
    if (!keep::text(*a, "EmailAddress", email_address)) return nullptr;
    return new_handle(a);
}

ManagedHandle electronic_address_new_fax(const UnicodeView* fax_number, const UnicodeView* email_address) {
    ObjectPtr a = new_object("Tarvex.Email.Mapi.MapiElectronicAddress");
    if (!keep::text(*a, "FaxNumber", fax_number) || !keep::text(*a, "EmailAddress", email_address)) return nullptr;
    return new_handle(a);
}

ManagedHandle distribution_list_member_new(const UnicodeView* display_name, const UnicodeView* email_address) {
    ObjectPtr m = new_object("Tarvex.Email.Mapi.MapiDistributionListMember");
    if (!keep::text(*m, "DisplayName", display_name) || !keep::text(*m, "EmailAddress", email_address)) return nullptr;
    return new_handle(m);
}

// ---- saves: the item's graph with its message class; options by the options rule ----

void item_save_path(Object& self_object, ManagedHandle, const UnicodeView* path) { save_path(self_object, path); }

void item_save_path_options(Object& self_object, ManagedHandle, const UnicodeView* path, ManagedHandle options) {
    if (!options::refuses_unfollowed(options, options::kSavedState)) save_path(self_object, path);
}

void item_save_path_format(Object& self_object, ManagedHandle, const UnicodeView* path, int32_t) {
    save_path(self_object, path);
}

void item_save_stream(Object& self_object, ManagedHandle, const StreamArg* stream) { save_stream(self_object, stream); }

void item_save_stream_options(Object& self_object, ManagedHandle, const StreamArg* stream, ManagedHandle options) {
    if (!options::refuses_unfollowed(options, options::kSavedState)) save_stream(self_object, stream);
}

void item_save_stream_format(Object& self_object, ManagedHandle, const StreamArg* stream, int32_t) {
    save_stream(self_object, stream);
}

// ---- list results of a recurrence pattern ---------------------------------------------------
// The pattern's own list (made on first use), handed out as a reference-type result (kind 0), so
// the caller adds to the list the pattern keeps rather than to a boxed copy of it.

namespace {
void own_list(Object& o, const char* prop, const char* list_type, ResultRecord* out) {
    if (!out) {
        raise_managed("ArgumentException", "Value cannot be null. (Parameter 'result')");
        return;
    }
    *out = ResultRecord{0, nullptr, nullptr};
    ObjectPtr list = model::child_of(o, prop, list_type);
    if (list) *out = ResultRecord{0, new_handle(list), model::type_key(list->type())};
}
}  // namespace

void pattern_exceptions(Object& self_object, ManagedHandle, ResultRecord* out) {
    own_list(self_object, "Exceptions", "System.Collections.Generic.List`1[47F42706]", out);
}

void pattern_deleted_dates(Object& self_object, ManagedHandle, ResultRecord* out) {
    own_list(self_object, "DeletedInstanceDates", "System.Collections.Generic.List`1[9F8DCB2C]", out);
}

void pattern_modified_dates(Object& self_object, ManagedHandle, ResultRecord* out) {
    own_list(self_object, "ModifiedInstanceDates", "System.Collections.Generic.List`1[9F8DCB2C]", out);
}

// ---- MapiMessage.ToMapiMessageItem -------------------------------------------------------

void message_to_item(Object& self_object, ManagedHandle self, TypedHandle* out) {
    if (!out) {
        raise_managed("ArgumentException", "Value cannot be null. (Parameter 'result')");
        return;
    }
    *out = TypedHandle{nullptr, nullptr};
    std::u16string message_class;
    const char* type = model::text_of(self_object, "MessageClass", &message_class) ? item_type_of(message_class)
                                                                                  : nullptr;
    ObjectPtr item;
    if (type) {
        item = model::copy_graph(self_object);
        item->set_type(type);
    } else {
        item = require(self);
        if (!item) return;
    }
    *out = TypedHandle{new_handle(item), model::type_key(item->type())};
}

// ---- VCardContact.LoadAsMultiple: the contacts of a saved contact ------------------------------

namespace {

constexpr const char* kVCardContactType = "Tarvex.Email.PersonalInfo.VCard.VCardContact";
constexpr const char* kVCardContactListType = "System.Collections.Generic.List`1[74663FA0]";

// A list of the contact saved in data: none for no data; data that is not saved state
// raises as every load does. Formats and options are not read.
void contacts_of(bool read, const std::string& data, ResultRecord* out) {
    if (!out) {
        raise_managed("ArgumentException", "Value cannot be null. (Parameter 'result')");
        return;
    }
    *out = ResultRecord{0, nullptr, nullptr};
    if (!read) return;
    ObjectPtr list = new_object(kVCardContactListType);
    if (!data.empty()) {
        ObjectPtr contact = model::object_from_data(data, kVCardContactType);
        if (!contact) return;
        behaviour::append(*list, contact);
    }
    *out = ResultRecord{1, new_handle(list), model::type_key(list->type())};
}

void contacts_of_stream(const StreamArg* stream, ResultRecord* out) {
    std::string data;
    bool read = model::read_stream_bytes(stream, &data);
    contacts_of(read, data, out);
}

void contacts_of_path(const UnicodeView* path, ResultRecord* out) {
    std::string name, data;
    bool read = model::path_text(path, &name) && model::read_file_bytes(name, &data);
    contacts_of(read, data, out);
}

}  // namespace

void vcard_load_multiple_stream(const StreamArg* a0, ResultRecord* out) { contacts_of_stream(a0, out); }
// The cards this side writes are UTF-8, the one encoding it reads: another refuses by name.
bool refuses_encoding(const UnicodeView* encoding) {
    if (!encoding || encoding->length < 0 || keep::utf8_name(encoding)) return false;
    refuse::unmodelled("VCardContact", "LoadAsMultiple", true);
    return true;
}

void vcard_load_multiple_stream_encoding(const StreamArg* a0, const UnicodeView* a1, ResultRecord* out) {
    if (!refuses_encoding(a1)) contacts_of_stream(a0, out);
}
void vcard_load_multiple_stream_options(const StreamArg* a0, ManagedHandle a1, ResultRecord* out) {
    if (!options::refuses_unfollowed(a1)) contacts_of_stream(a0, out);
}
void vcard_load_multiple_path(const UnicodeView* a0, ResultRecord* out) { contacts_of_path(a0, out); }
void vcard_load_multiple_path_encoding(const UnicodeView* a0, const UnicodeView* a1, ResultRecord* out) {
    if (!refuses_encoding(a1)) contacts_of_path(a0, out);
}
void vcard_load_multiple_path_options(const UnicodeView* a0, ManagedHandle a1, ResultRecord* out) {
    if (!options::refuses_unfollowed(a1)) contacts_of_path(a0, out);
}

}  // namespace behave
}  // namespace tarvex_ref

// ---- CalendarReader and MessageObject: the items this side saved, read when they are made ------

namespace tarvex_ref {
namespace {

constexpr const char* kCalendarReaderType = "Tarvex.Email.Calendar.CalendarReader";
constexpr const char* kAppointmentType = "Tarvex.Email.Calendar.Appointment";
constexpr const char* kAppointmentListType = "System.Collections.Generic.List`1[F1A3EFF1]";
constexpr const char* kMessageObjectType = "Tarvex.Email.Mapi.Msg.MessageObject";

// The events of the appointment saved in data (no data: none) become the reader's "Events",
// the place of the next one "Next"; data that is not saved state raises as every load does
// (false, the reader unchanged).
bool fill_reader(Object& reader, const std::string& data) {
    ObjectPtr appointment;
    if (!data.empty() && !(appointment = model::object_from_data(data, kAppointmentType))) return false;
    ObjectPtr events = new_object(kAppointmentListType);
    if (appointment) behaviour::append(*events, appointment);
    model::put_object(reader, "Events", events);
    int64_t count = appointment ? 1 : 0;
    model::set_int(reader, "Count", count);
    model::set_bool(reader, "IsMultiEvents", count > 1 ? 1 : 0);
    model::set_int(reader, "Next", 0);
    return true;
}

ManagedHandle calendar_reader_of(bool read, const std::string& data) {
    if (!read) return nullptr;
    ObjectPtr reader = new_object(kCalendarReaderType);
    return fill_reader(*reader, data) ? new_handle(reader) : nullptr;
}

ManagedHandle calendar_reader_of_path(const UnicodeView* path) {
    std::string name, data;
    bool read = model::path_text(path, &name) && model::read_file_bytes(name, &data);
    return calendar_reader_of(read, data);
}

// A Python file object is kept (until Dispose or the reader's end) and read at the reader's
// first use, from its position then; a managed stream is read now.
ManagedHandle calendar_reader_of_stream(const StreamArg* stream) {
    if (stream && stream->kind == 2 && stream->value)
        return model::construct_keeping_stream(kCalendarReaderType, stream);
    std::string data;
    bool read = model::read_stream_bytes(stream, &data);
    return calendar_reader_of(read, data);
}

// The reader's events, read first from its kept file object when they are not yet read; a
// read or a refusal raises, and raises again at every later use (false).
bool settled(Object& reader) {
    if (model::object_of(reader, "Events")) return true;
    int64_t refused = 0;
    if (model::int_of(reader, "Refused", &refused) && refused) {
        raise_managed("NotSupportedException", model::kForeignDataMessage);
        return false;
    }
    PyObjectRef kept = reader.kept_stream.load();
    std::string data;
    if (kept) {
        StreamArg s{2, kept};
        if (!model::read_stream_bytes(&s, &data)) return false;
    }
    if (fill_reader(reader, data)) return true;
    model::set_bool(reader, "Refused", 1);  // the data is read: later uses are refused alike
    return false;
}

std::vector<ObjectPtr> events_of(Object& reader) {
    ObjectPtr events = model::object_of(reader, "Events");
    return events ? behaviour::objects_in(*events) : std::vector<ObjectPtr>();
}

}  // namespace

namespace behave {

ManagedHandle calendar_reader_path(const UnicodeView* a0) { return calendar_reader_of_path(a0); }
// The reader follows no load option: one set refuses by name (the options rule).
ManagedHandle calendar_reader_path_options(const UnicodeView* a0, ManagedHandle a1) {
    return options::refuses_unfollowed(a1) ? nullptr : calendar_reader_of_path(a0);
}
ManagedHandle calendar_reader_stream(const StreamArg* a0) { return calendar_reader_of_stream(a0); }
ManagedHandle calendar_reader_stream_options(const StreamArg* a0, ManagedHandle a1) {
    return options::refuses_unfollowed(a1) ? nullptr : calendar_reader_of_stream(a0);
}

// The next event becomes Current; false after the last.
uint8_t calendar_reader_next_event(Object& self, ManagedHandle) {
    if (!settled(self)) return 0;
    std::vector<ObjectPtr> events = events_of(self);
    int64_t next = 0;
    model::int_of(self, "Next", &next);
    if (next < 0 || static_cast<std::size_t>(next) >= events.size()) return 0;
    model::put_object(self, "Current", events[static_cast<std::size_t>(next)]);
    model::set_int(self, "Next", next + 1);
    return 1;
}

// Every event, as a new list.
void calendar_reader_load_as_multiple(Object& self, ManagedHandle, ResultRecord* out) {
    if (!out) {
        raise_managed("ArgumentException", "Value cannot be null. (Parameter 'result')");
        return;
    }
    *out = ResultRecord{0, nullptr, nullptr};
    if (!settled(self)) return;
    ObjectPtr list = new_object(kAppointmentListType);
    for (const ObjectPtr& e : events_of(self)) behaviour::append(*list, e);
    *out = ResultRecord{1, new_handle(list), model::type_key(list->type())};
}

int32_t calendar_reader_count(Object& self, ManagedHandle) {
    return settled(self) ? static_cast<int32_t>(model::get_int(self, "Count")) : 0;
}

uint8_t calendar_reader_is_multi_events(Object& self, ManagedHandle) {
    return settled(self) ? model::get_bool(self, "IsMultiEvents") : 0;
}

// MessageObject(stream | file_name, format): the message object this side saved (the format
// is not read); an empty file or stream gives an empty one, other data is refused.
ManagedHandle message_object_stream(const StreamArg* a0, int32_t) {
    ObjectPtr m = model::read_object_from_stream(a0, kMessageObjectType);
    return m ? new_handle(m) : nullptr;
}

ManagedHandle message_object_path(const UnicodeView* a0, int32_t) {
    ObjectPtr m = model::read_object_from_path(a0, kMessageObjectType);
    return m ? new_handle(m) : nullptr;
}

}  // namespace behave
}  // namespace tarvex_ref
