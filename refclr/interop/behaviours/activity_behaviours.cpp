// The reference activity service behind the activity client entries named by
// `behave` lines (api/clients.activity/90_behaviours.api). A client reaches the service at
// its resource id: on a host of the reserved test names, its tenant's account there (one
// per host, tenant and process, mail_servers.h); at the default resource or any other host
// it refuses by name at its first call to the service. An account keeps the subscriptions
// started in it; no audit content is published in a reference tenant, so list_content
// answers none and fetch_content knows no content id.
// Each function has the C signature of its entry (the object of an instance
// entry first); the generated entry has logged the call, taken a scripted
// raise and checked the handle of self.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "behaviours/mail_servers.h"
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
// Member values of the managed enumeration a subscription carries.
enum : int64_t { kSubscriptionDisabled = 1, kSubscriptionEnabled = 2 };

std::string type_of(const char* short_name) { return std::string(kNs) + short_name; }

// A new managed array of element hash `hash` holding the objects.
ManagedHandle array_of(const char* hash, const std::vector<ObjectPtr>& objects) {
    ObjectPtr array = new_object(std::string("System.Array`1[") + hash + "]");
    for (const ObjectPtr& o : objects) append(*array, o);
    return new_handle(array);
}

// The account the client reaches: its tenant's on the host of its resource id; null after
// raising for a resource outside the reserved test names.
ObjectPtr account_of(Object& client) {
    std::u16string resource, tenant;
    model::text_of(client, "ResourceId", &resource);
    std::u16string host = servers::url_host(resource);
    if (!servers::reserved_name(host)) {
        servers::refuse_unreserved("the activity service at '" + servers::shown(resource) + "'");
        return nullptr;
    }
    model::text_of(client, "TenantId", &tenant);
    return servers::account("activity", host, tenant);
}

ObjectPtr subscriptions_of(Object& account) {
    return model::child_of(account, "Subscriptions", "System.Collections.ArrayList");
}
// The account's published content blobs (ContentInfo objects with their Records): nothing
// publishes any in a reference tenant, so the list stays empty.
ObjectPtr blobs_of(Object& account) { return model::child_of(account, "Blobs", "System.Collections.ArrayList"); }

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

// The blobs of an enabled subscription's content type created in the window (each end given
// or not).
ManagedHandle list_blobs(Object& self, const UnicodeView* content_type, bool has_start, int64_t start,
                         bool has_end, int64_t end) {
    std::u16string ct;
    if (!required_text(content_type, "contentType", &ct)) return nullptr;
    ObjectPtr account = account_of(self);
    if (!account) return nullptr;
    if (!enabled(*account, ct)) {
        raise_managed("InvalidOperationException", "No enabled subscription for the content type.");
        return nullptr;
    }
    std::vector<ObjectPtr> found;
    for (const ObjectPtr& b : objects_in(*blobs_of(*account))) {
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

ManagedHandle activity_list_subscriptions(Object& self_object, ManagedHandle) {
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    return array_of("F68979BC", objects_in(*subscriptions_of(*account)));
}

ManagedHandle activity_start_subscription(Object& self_object, ManagedHandle, const UnicodeView* a0,
                                          ManagedHandle a1) {
    std::u16string ct;
    if (!required_text(a0, "contentType", &ct)) return nullptr;
    ObjectPtr webhook;
    if (a1 && !(webhook = require(a1))) return nullptr;
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    ObjectPtr s = find_subscription(*account, ct);
    if (!s) {
        s = new_object(type_of("Subscription"));
        model::put_text(*s, "ContentType", &ct);
        append(*subscriptions_of(*account), s);
    }
    model::set_int(*s, "Status", kSubscriptionEnabled);
    model::put_object(*s, "Webhook", webhook);
    return new_handle(s);
}

void activity_stop_subscription(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string ct;
    if (!required_text(a0, "contentType", &ct)) return;
    ObjectPtr account = account_of(self_object);
    if (!account) return;
    ObjectPtr s = find_subscription(*account, ct);
    if (!s) {
        raise_managed("InvalidOperationException", "No subscription for the content type.");
        return;
    }
    model::set_int(*s, "Status", kSubscriptionDisabled);
}

ManagedHandle activity_fetch_content(Object& self_object, ManagedHandle, const UnicodeView* a0) {
    std::u16string id;
    if (!required_text(a0, "contentId", &id)) return nullptr;
    ObjectPtr account = account_of(self_object);
    if (!account) return nullptr;
    for (const ObjectPtr& b : objects_in(*blobs_of(*account))) {
        std::u16string t;
        if (model::text_of(*b, "ContentId", &t) && t == id)
            return array_of("0CE54B68", objects_in(*model::child_of(*b, "Records", "System.Collections.ArrayList")));
    }
    raise_managed("ArgumentException", "Unknown content id.");
    return nullptr;
}

}  // namespace behave
}  // namespace tarvex_ref
