// The reference bounce detector behind MailMessage.check_bounced (the `behave`
// line in api/email/91_bounce_behaviours.api). A delivery status notification
// (RFC 3464) carries its fields in a message/delivery-status part: a block of
// per-message fields, then a block per recipient ("Final-Recipient:",
// "Action:", "Status:", "Diagnostic-Code:"). The part's blocks are read by the
// MIME reader's header reader (folded lines unfolded); a message without such a
// part is read so when its text body is such blocks. The first recipient block
// that has an action gives the new BounceResult; without one the result says
// not bounced. The original a report carries (a message/rfc822 part, or only its
// header lines in a text/rfc822-headers part) is read by the MIME reader as the
// result's original message; a report carrying none has none.
#include <cstdint>
#include <string>
#include <vector>

#include "../../common/text.h"
#include "objects/model_helpers.h"
#include "core/mail_types.h"
#include "mime/mime.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

using Block = std::vector<std::pair<std::string, std::string>>;

using tarvex_ref_text::trim;
const std::string* field(const Block& block, const char* lower_name) {
    for (const auto& kv : block)
        if (tarvex_ref_text::ascii_lower(kv.first) == lower_name) return &kv.second;
    return nullptr;
}

// The DSNAction member value of a reported action word.
int64_t action_value(const std::string& word) {
    static const char* const kActions[] = {"delayed", "delivered", "expanded", "failed", "relayed"};
    std::string w = tarvex_ref_text::ascii_lower(trim(word));
    for (int i = 0; i < 5; ++i)
        if (w == kActions[i]) return i + 1;
    return 0;
}

// The text of the message's delivery-status parts, else its text body.
std::vector<std::string> report_texts(Object& message) {
    std::vector<std::string> out;
    ObjectPtr list = model::object_of(message, "Attachments");
    for (const ObjectPtr& a : list ? behaviour::objects_in(*list) : std::vector<ObjectPtr>()) {
        ObjectPtr ct = model::object_of(*a, "ContentType");
        std::u16string media;
        if (!ct || !model::text_of(*ct, "MediaType", &media)) continue;
        if (media != u"message/delivery-status" && media != u"message/global-delivery-status") continue;
        std::vector<uint8_t> bytes;
        ObjectPtr stream = model::object_of(*a, "ContentStream");
        if (stream && model::content_bytes(*stream, &bytes)) out.emplace_back(bytes.begin(), bytes.end());
    }
    if (out.empty()) {
        std::u16string body;
        if (model::text_of(message, "Body", &body)) out.push_back(tarvex_ref_text::utf8_of(body));
    }
    return out;
}

// The original message a report carries, read as MailMessage.Load reads a message; null for a
// report that carries none. False after raising (the reader refuses the original's text).
bool original_of(Object& message, ObjectPtr* out) {
    out->reset();
    ObjectPtr list = model::object_of(message, "Attachments");
    for (const ObjectPtr& a : list ? behaviour::objects_in(*list) : std::vector<ObjectPtr>()) {
        ObjectPtr ct = model::object_of(*a, "ContentType");
        std::u16string media;
        if (!ct || !model::text_of(*ct, "MediaType", &media)) continue;
        media = tarvex_ref_text::ascii_lower(media);
        bool whole = media == u"message/rfc822" || media == u"message/global";
        if (!whole && media != u"text/rfc822-headers" && media != u"message/global-headers") continue;
        std::vector<uint8_t> bytes;
        ObjectPtr stream = model::object_of(*a, "ContentStream");
        if (!stream || !model::content_bytes(*stream, &bytes)) return false;
        std::string text(bytes.begin(), bytes.end());
        // header lines alone: the empty line that ends them, and no body
        if (!whole) {
            const char* eol = text.size() > 1 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? "\r\n"
                              : !text.empty() && text.back() == '\n'                       ? "\n"
                                                                                              : "\r\n\r\n";
            text += eol;
        }
        return mime::read_mime(std::move(text), out);
    }
    return true;
}

}  // namespace

namespace behave {

ManagedHandle bounce_check(Object& message, ManagedHandle) {
    const Block* found = nullptr;
    std::vector<std::vector<Block>> read;
    for (const std::string& text : report_texts(message)) {
        read.emplace_back();
        if (!mime::header_blocks(text, &read.back())) continue;  // no report's fields
        for (std::size_t i = 1; i < read.back().size() && !found; ++i)  // the first block is the report's own
            if (field(read.back()[i], "action")) found = &read.back()[i];
        if (!found && read.back().size() == 1 && field(read.back()[0], "action")) found = &read.back()[0];
        if (found) break;
    }
    ObjectPtr original;
    if (found && !original_of(message, &original)) return nullptr;
    ObjectPtr result = new_object("Tarvex.Email.Bounce.BounceResult");
    model::put_object(*result, "OriginalMessage", original);
    if (found) {
        int64_t a = action_value(*field(*found, "action"));
        model::set_int(*result, "Action", a);
        model::set_bool(*result, "IsBounced", a == 4);  // failed
        if (const std::string* v = field(*found, "status")) behaviour::put(*result, "Status", trim(*v));
        if (const std::string* v = field(*found, "final-recipient")) {
            std::size_t semi = v->find(';');
            behaviour::put(*result, "Recipient", trim(semi == std::string::npos ? *v : v->substr(semi + 1)));
        }
        if (const std::string* v = field(*found, "diagnostic-code")) behaviour::put(*result, "Reason", trim(*v));
    } else {  // no delivery-status fields: nothing bounced, nothing reported
        model::set_int(*result, "Action", 0);
        model::set_bool(*result, "IsBounced", 0);
    }
    for (const char* reported : {"Status", "Recipient", "Reason"})
        if (!model::written(*result, reported)) model::put_text(*result, reported, nullptr);
    return new_handle(result);
}

}  // namespace behave
}  // namespace tarvex_ref
