// The reference activity service behind the activity client entries named by
// `behave` lines (api/clients.activity/90_behaviours.api). A client keeps its
// subscriptions; starting one publishes one content blob of audit records for
// its content type, which list_content describes and fetch_content returns.
// Each function has the C signature of its entry (the object of an instance
// entry first); the generated entry has logged the call, taken a scripted
// raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

using lists::Element;
using lists::ElementType;
using behaviour::required_text;
using behaviour::append;
using behaviour::objects_in;
using behaviour::put;
using behaviour::u16;

const char kNs[] = "Tarvex.Email.Clients.Activity.";
const char kExchangeAudit[] = "Audit.Exchange";
// 2024-03-01 09:30, the creation time of every published blob and record; blobs expire a week later.
constexpr int64_t kPublished = 638448822000000000LL;
constexpr int64_t kWeek = 7LL * 24 * 3600 * 10000000LL;
// Member values of the managed enumerations the records carry.
enum : int64_t { kSubscriptionDisabled = 1, kSubscriptionEnabled = 2 };
enum : int64_t { kRecordExchangeAdmin = 1, kRecordExchangeItem = 2, kRecordSharePoint = 4 };
enum : int64_t { kWorkloadExchange = 1, kWorkloadSharePoint = 2, kResultSucceeded = 1 };

std::string type_of(const char* short_name) { return std::string(kNs) + short_name; }

// A new managed array of element hash `hash` holding the objects.
ManagedHandle array_of(const char* hash, const std::vector<ObjectPtr>& objects) {
    ObjectPtr array = new_object(std::string("System.Array`1[") + hash + "]");
    for (const ObjectPtr& o : objects) append(*array, o);
    return new_handle(array);
}

ObjectPtr subscriptions_of(Object& client) { return model::child_of(client, "Subscriptions", "System.Collections.ArrayList"); }
ObjectPtr blobs_of(Object& client) { return model::child_of(client, "Blobs", "System.Collections.ArrayList"); }

ObjectPtr find_subscription(Object& client, const std::u16string& content_type) {
    for (const ObjectPtr& s : objects_in(*subscriptions_of(client))) {
        std::u16string t;
        if (model::text_of(*s, "ContentType", &t) && t == content_type) return s;
    }
    return nullptr;
}

bool enabled(Object& client, const std::u16string& content_type) {
    ObjectPtr s = find_subscription(client, content_type);
    int64_t status = 0;
    return s && model::int_of(*s, "Status", &status) && status == kSubscriptionEnabled;
}

// The common audit fields of a record of `type`.
ObjectPtr new_record(const char* type, int64_t record_type, int64_t workload, const char* operation,
                     const char* user) {
    ObjectPtr r = new_object(type_of(type));
    model::set_int(*r, "RecordType", record_type);
    model::set_int(*r, "Workload", workload);
    model::set_int(*r, "ResultStatus", kResultSucceeded);
    model::set_datetime(*r, "CreationTime", kPublished);
    put(*r, "Operation", operation);
    put(*r, "UserId", user);
    put(*r, "ClientIP", "192.0.2.10");
    return r;
}

// The records of the blob published for a content type: Exchange audit content holds an admin
// and a mailbox record, any other content type one SharePoint record.
std::vector<ObjectPtr> records_for(const std::u16string& content_type) {
    std::vector<ObjectPtr> out;
    if (content_type == u16(kExchangeAudit)) {
        ObjectPtr admin = new_record("ExchangeAdminActivity", kRecordExchangeAdmin, kWorkloadExchange,
                                     "Set-Mailbox", "admin@example.com");
        put(*admin, "OriginatingServer", "MBX01");
        model::set_bool(*admin, "ExternalAccess", 0);
        out.push_back(admin);
        ObjectPtr mailbox = new_record("ExchangeMailboxActivity", kRecordExchangeItem, kWorkloadExchange,
                                       "MailboxLogin", "user@example.com");
        put(*mailbox, "MailboxOwnerUPN", "user@example.com");
        put(*mailbox, "ClientInfoString", "Client=OWA");
        out.push_back(mailbox);
    } else {
        out.push_back(new_record("Content", kRecordSharePoint, kWorkloadSharePoint, "FileAccessed",
                                 "user@example.com"));
    }
    return out;
}

void publish(Object& client, const std::u16string& content_type) {
    for (const ObjectPtr& b : objects_in(*blobs_of(client))) {
        std::u16string t;
        if (model::text_of(*b, "ContentType", &t) && t == content_type) return;  // published already
    }
    ObjectPtr blob = new_object(type_of("ContentInfo"));
    std::string ct(content_type.begin(), content_type.end());
    model::put_text(*blob, "ContentType", &content_type);
    put(*blob, "ContentId", ct + "$1");
    put(*blob, "ContentUri", "https://activity.example.com/feed/" + ct + "/1");
    model::set_datetime(*blob, "Created", kPublished);
    model::set_datetime(*blob, "Expiration", kPublished + kWeek);
    ObjectPtr records = model::child_of(*blob, "Records", "System.Collections.ArrayList");
    for (const ObjectPtr& r : records_for(content_type)) append(*records, r);
    append(*blobs_of(client), blob);
}

void new_client(const ObjectArg* provider, const UnicodeView* tenant_id, const char* provider_property,
                TypedHandle* out) {
    if (!out) return;
    *out = TypedHandle{nullptr, nullptr};
    std::u16string tenant;
    if (!required_text(tenant_id, "tenantId", &tenant)) return;
    ObjectPtr client = new_object(type_of("ActivityClient"));
    model::put_text(*client, "TenantId", &tenant);
    put(*client, "ResourceId", "https://manage.office.com");
    model::set_int(*client, "Timeout", 100000);
    if (provider && provider->handle) model::set_record(*client, provider_property, provider);
    out->handle = new_handle(client);
    out->type_key = model::type_key(client->type());
}

ManagedHandle list_blobs(Object& self, const UnicodeView* content_type, bool has_start, int64_t start,
                         bool has_end, int64_t end) {
    std::u16string ct;
    if (!required_text(content_type, "contentType", &ct)) return nullptr;
    if (!enabled(self, ct)) {
        raise_managed("InvalidOperationException", "No enabled subscription for the content type.");
        return nullptr;
    }
    std::vector<ObjectPtr> found;
    for (const ObjectPtr& b : objects_in(*blobs_of(self))) {
        std::u16string t;
        int64_t created = 0;
        if (!model::text_of(*b, "ContentType", &t) || t != ct) continue;
        model::int_of(*b, "Created", &created);
        if ((has_start && created < start) || (has_end && created >= end)) continue;
        found.push_back(b);
    }
    return array_of("7A61B2BF", found);
}

}  // namespace

namespace behave {

void activity_get_client(const ObjectArg* a0, const UnicodeView* a1, TypedHandle* out) {
    new_client(a0, a1, "MultipleServicesTokenProvider", out);
}

void activity_get_client_single(const ObjectArg* a0, const UnicodeView* a1, TypedHandle* out) {
    new_client(a0, a1, "TokenProvider", out);
}

ManagedHandle activity_list_content(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    return list_blobs(self_object, a0, false, 0, false, 0);
}

ManagedHandle activity_list_content_between(Object& self_object, ManagedHandle, const UnicodeView* a0,
                                            int32_t a1h, int64_t a1, int32_t a2h, int64_t a2) {
    return list_blobs(self_object, a0, a1h != 0, a1, a2h != 0, a2);
}

ManagedHandle activity_list_friendly_names(Object&, ManagedHandle) {
    static const char* const names[][2] = {{"Audit.Exchange", "Exchange audit"},
                                           {"Audit.SharePoint", "SharePoint audit"},
                                           {"Audit.General", "General audit"}};
    std::vector<ObjectPtr> out;
    for (const auto& n : names) {
        ObjectPtr o = new_object(type_of("ObjectName"));
        put(*o, "Id", n[0]);
        put(*o, "Name", n[1]);
        out.push_back(o);
    }
    return array_of("87421956", out);
}

ManagedHandle activity_list_subscriptions(Object& self_object, ManagedHandle) {
    return array_of("F68979BC", objects_in(*subscriptions_of(self_object)));
}

ManagedHandle activity_start_subscription(Object& self_object, ManagedHandle, const UnicodeView* a0,
                                          ManagedHandle a1) {
    std::u16string ct;
    if (!required_text(a0, "contentType", &ct)) return nullptr;
    ObjectPtr webhook;
    if (a1 && !(webhook = require(a1))) return nullptr;
    ObjectPtr s = find_subscription(self_object, ct);
    if (!s) {
        s = new_object(type_of("Subscription"));
        model::put_text(*s, "ContentType", &ct);
        append(*subscriptions_of(self_object), s);
    }
    model::set_int(*s, "Status", kSubscriptionEnabled);
    model::put_object(*s, "Webhook", webhook);
    publish(self_object, ct);
    return new_handle(s);
}

void activity_stop_subscription(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string ct;
    if (!required_text(a0, "contentType", &ct)) return;
    ObjectPtr s = find_subscription(self_object, ct);
    if (!s) {
        raise_managed("InvalidOperationException", "No subscription for the content type.");
        return;
    }
    model::set_int(*s, "Status", kSubscriptionDisabled);
}

ManagedHandle activity_fetch_content(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "contentId", &id)) return nullptr;
    for (const ObjectPtr& b : objects_in(*blobs_of(self_object))) {
        std::u16string t;
        if (model::text_of(*b, "ContentId", &t) && t == id)
            return array_of("0CE54B68", objects_in(*model::child_of(*b, "Records", "System.Collections.ArrayList")));
    }
    raise_managed("ArgumentException", "Unknown content id.");
    return nullptr;
}

}  // namespace behave
}  // namespace tarvex_ref
