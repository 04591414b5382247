// The reference spam filter behind the SpamAnalyzer entries named by `behave`
// lines (api/antispam/90_behaviours.api): a word-count model. Training adds
// the words of a text, or of a message's subject and body, to the spam or the
// ham count; a message's score is the share of spam counts among the known
// words it holds, and 0.5 when it holds none (an untrained filter knows no word): with no
// evidence either way a word-count filter's answer is the even odds, not "no spam"; reset
// forgets everything.
#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "objects/model_helpers.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

using Counts = std::map<std::string, std::pair<int64_t, int64_t>>;  // word -> (ham, spam)

// Lower-case ASCII words of a text; other characters separate them.
template <typename F>
void each_word(const std::u16string& text, F f) {
    std::string word;
    for (char16_t c : text) {
        if (c < 128 && std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            f(word);
            word.clear();
        }
    }
    if (!word.empty()) f(word);
}

// The counts live in the filter's "Words" text as "word ham spam" lines.
Counts counts_of(Object& filter) {
    Counts counts;
    std::u16string stored;
    if (!model::text_of(filter, "Words", &stored)) return counts;
    std::istringstream in(std::string(stored.begin(), stored.end()));
    std::string w;
    int64_t ham, spam;
    while (in >> w >> ham >> spam) counts[w] = {ham, spam};
    return counts;
}

void store(Object& filter, const Counts& counts) {
    std::string text;
    for (const auto& kv : counts)
        text += kv.first + " " + std::to_string(kv.second.first) + " " + std::to_string(kv.second.second) + "\n";
    std::u16string t(text.begin(), text.end());
    model::put_text(filter, "Words", &t);
}

std::u16string message_text(Object& message) {
    std::u16string subject, body;
    model::text_of(message, "Subject", &subject);
    model::text_of(message, "Body", &body);
    return subject + u" " + body;
}

void learn(Object& filter, const std::u16string& text, bool is_spam) {
    Counts counts = counts_of(filter);
    each_word(text, [&](const std::string& w) {
        auto& c = counts[w];
        (is_spam ? c.second : c.first) += 1;
    });
    store(filter, counts);
}

}  // namespace

namespace behave {

void spam_train_message(Object& self, ManagedHandle, ManagedHandle message, uint8_t is_spam) {
    if (!message) return raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'message')");
    ObjectPtr m = require(message);
    if (m) learn(self, message_text(*m), is_spam != 0);
}

void spam_train_text(Object& self, ManagedHandle, const UnicodeView* text, uint8_t is_spam) {
    std::u16string t;
    if (behaviour::required_text(text, "text", &t)) learn(self, t, is_spam != 0);
}

double spam_test(Object& self, ManagedHandle, ManagedHandle message) {
    if (!message) {
        raise_managed("ArgumentNullException", "Value cannot be null. (Parameter 'message')");
        return 0;
    }
    ObjectPtr m = require(message);
    if (!m) return 0;
    Counts counts = counts_of(self);
    int64_t ham = 0, spam = 0;
    each_word(message_text(*m), [&](const std::string& w) {
        auto it = counts.find(w);
        if (it == counts.end()) return;
        ham += it->second.first;
        spam += it->second.second;
    });
    return ham + spam ? static_cast<double>(spam) / static_cast<double>(ham + spam) : 0.5;
}

void spam_reset(Object& self, ManagedHandle) { model::put_text(self, "Words", nullptr); }

}  // namespace behave
}  // namespace tarvex_ref
