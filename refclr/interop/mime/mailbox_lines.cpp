// Whether the mailboxes of an address field, when its line is written anew, read back as the
// message holds them (mime_internal.h).
#include <string>
#include <vector>

#include "../../common/text.h"
#include "core/mail_fields.h"
#include "mime/mime_internal.h"
#include "objects/model.h"
#include "objects/model_helpers.h"

namespace tarvex_ref {
namespace mime {

bool mailboxes_written(Object& mail, const mail_fields::Field& f) {
    std::vector<ObjectPtr> all;
    if (ObjectPtr o = model::object_of(mail, f.mail))
        all = f.kind == mail_fields::Kind::Addresses ? behaviour::objects_in(*o) : std::vector<ObjectPtr>{o};
    for (const ObjectPtr& a : all) {
        std::u16string address, name;
        bool has_address = model::text_of(*a, "Address", &address) && !address.empty();
        if (!model::text_of(*a, "DisplayName", &name)) continue;
        // a control character (but the blanks and line breaks a header value turns into
        // spaces) is no text of a phrase: in an encoded word a reader takes it for a defect
        bool control = false;
        for (char16_t u : name) control = control || (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F;
        // a name read with no address is written alone, where a reader takes it for a local
        // part: in encoded words it reads as none (RFC 2047 section 5 keeps them out of an
        // addr-spec), so it is refused rather than given back as another address
        bool alone = !has_address && phrase_in_words(name);
        if (!control && !alone) continue;
        raise_managed("NotSupportedException",
                      "The reference managed side does not write " +
                          std::string(control ? "the display name \"" : "the mailbox \"") +
                          shown(tarvex_ref_text::utf8_of(name)) +
                          (control ? "\" holding a control character in " : "\" of no address in ") + format_now() +
                          " text.");
        return false;
    }
    return true;
}

}  // namespace mime
}  // namespace tarvex_ref
