// The reference bounce detector behind MailMessage.check_bounced (the `behave`
// line in api/email/91_bounce_behaviours.api): it reads the delivery-status
// fields of the message body ("Action:", "Status:", "Final-Recipient:",
// "Diagnostic-Code:") into a new BounceResult. A message without an "Action:"
// field is no delivery-status notification: the result says not bounced.
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "behaviour_support.h"
#include "model.h"
#include "registry.h"

namespace tarvex_ref {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The value of a "Name: value" line (name compared without case), or false.
bool field(const std::string& text, const char* name, std::string* out) {
    std::istringstream in(text);
    std::string line, key = lower(name) + ":";
    while (std::getline(in, line)) {
        if (lower(line.substr(0, key.size())) == key) {
            *out = trim(line.substr(key.size()));
            return true;
        }
    }
    return false;
}

// The DSNAction member value of a reported action word.
int64_t action_value(const std::string& word) {
    static const char* const kActions[] = {"delayed", "delivered", "expanded", "failed", "relayed"};
    std::string w = lower(word);
    for (int i = 0; i < 5; ++i)
        if (w == kActions[i]) return i + 1;
    return 0;
}


}  // namespace

namespace behave {

ManagedHandle bounce_check(Object& message, ManagedHandle) {
    std::u16string body16;
    model::text_of(message, "Body", &body16);
    std::string body = tarvex_ref_text::utf8_of(body16);  // the fields are read as UTF-8 text
    ObjectPtr result = new_object("Tarvex.Email.Bounce.BounceResult");
    model::put_object(*result, "OriginalMessage", nullptr);  // the body holds no returned message
    std::string action, value;
    if (field(body, "Action", &action)) {
        int64_t a = action_value(action);
        model::set_int(*result, "Action", a);
        model::set_bool(*result, "IsBounced", a == 4);  // failed
        if (field(body, "Status", &value)) behaviour::put(*result, "Status", value);
        if (field(body, "Final-Recipient", &value)) {
            std::size_t semi = value.find(';');
            behaviour::put(*result, "Recipient", trim(semi == std::string::npos ? value : value.substr(semi + 1)));
        }
        if (field(body, "Diagnostic-Code", &value)) behaviour::put(*result, "Reason", value);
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
