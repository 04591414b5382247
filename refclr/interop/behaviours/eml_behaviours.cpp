// Message files and content saves:
// - MailMessage.Load (a file or a stream, with or without load options) reads this side's own
//   saved state (told by its first line) or an RFC 5322 message through the MIME reader
//   (mime::read_mime); load options of another format (MSG, MHTML, HTML, TNEF, EMLX)
//   read only the saved state, as before;
// - MailMessage.Save and IMessage.Save write RFC 5322 MIME through the MIME writer
//   (mime::mime_text) with no options and with EML save options; the other save
//   options (MSG, MHTML, HTML) keep the saved state, which the loads read back; an AmpMessage
//   with an AMP body is refused (no MIME part of it is written);
// - AttachmentBase.Save and IAttachment.Save (attachments, alternate views, linked resources)
//   write the content's bytes; MapiAttachment.Save the attachment's data (an embedded message
//   its saved state, which MapiMessage.Load reads).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/model_helpers.h"
#include "objects/elements.h"
#include "core/mail_types.h"
#include "mapi/mapi_model.h"
#include "behaviours/eml_behaviours.h"
#include "mime/mime.h"
#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

constexpr const char* kEmlSaveOptions = "Tarvex.Email.EmlSaveOptions";
constexpr const char* kEmlLoadOptions = "Tarvex.Email.EmlLoadOptions";

// Whether the options (null: none) ask for MIME: none, or EML options (of the type given or
// derived from it). False after raising (a bad handle, or an option set that neither the MIME
// reader and writer nor the saved state follows, refused by name).
bool mime_options(ManagedHandle options, const char* eml_type, bool* mime) {
    *mime = true;
    if (!options) return true;
    if (options::refuses_unfollowed(options, options::kSavedState)) return false;
    ObjectPtr o = require(options);
    if (!o) return false;
    *mime = model::is_assignable(o->type(), eml_type);
    return true;
}

// The message of data read whole: no data a new message, saved state as the saved-state loads
// read it, anything else (with `mime`) an RFC 5322 message, which takes the data as its own.
// Null after raising.
ObjectPtr message_of_data(std::string& data, bool mime) {
    if (data.empty() || model::has_state_header(data) || !mime) return model::object_from_data(data, mail_types::kMessage);
    ObjectPtr mail;
    return mime::read_mime(std::move(data), &mail) ? mail : nullptr;
}

ObjectPtr read_path(const UnicodeView* path, ManagedHandle options) {
    bool mime = true;
    std::string name, data;
    if (!mime_options(options, kEmlLoadOptions, &mime) || !model::path_text(path, &name) ||
        !model::read_file_bytes(name, &data))
        return nullptr;
    return message_of_data(data, mime);
}

ObjectPtr read_stream(const StreamArg* stream, ManagedHandle options) {
    bool mime = true;
    if (!mime_options(options, kEmlLoadOptions, &mime)) return nullptr;
    if (!mime) return model::read_object_from_stream(stream, mail_types::kMessage);
    return model::read_object_or_other(stream, mail_types::kMessage, [](std::string& data) {
        return message_of_data(data, true);
    });
}

ManagedHandle load_path(const UnicodeView* path, ManagedHandle options) {
    ObjectPtr o = read_path(path, options);
    return o ? new_handle(o) : nullptr;
}

ManagedHandle load_stream(const StreamArg* stream, ManagedHandle options) {
    ObjectPtr o = read_stream(stream, options);
    return o ? new_handle(o) : nullptr;
}

// A stream argument that is not None (a Python file object, or a managed stream).
bool stream_given(const StreamArg* stream) { return stream && (stream->kind == 2 || stream->value); }

// The data written to the file or the stream argument (None refused).
void save_text(const std::string& data, const UnicodeView* path, const StreamArg* stream) {
    if (path) {
        std::string name;
        if (model::path_text(path, &name)) model::write_file_bytes(name, data, false);
        return;
    }
    if (!stream_given(stream)) {
        lists::raise_null_argument("stream");
        return;
    }
    model::write_stream_bytes(stream, data);
}

// A message's text, `head` then `rest`, written to the file or the stream argument (not None).
void save_text(std::string_view head, std::string_view rest, const UnicodeView* path, const StreamArg* stream) {
    std::string name;
    if (!path) model::write_stream_text(stream, head, rest);
    else if (model::path_text(path, &name)) model::write_file_text(name, head, rest);
}

// The message as MIME text, or (options of another format) the saved state, to the file or the
// stream argument.
void save_message(Object& self, const UnicodeView* path, const StreamArg* stream, ManagedHandle options) {
    bool mime = true;
    if (!mime_options(options, kEmlSaveOptions, &mime)) return;
    if (!mime) {
        if (path) model::save_to_path(self, path);
        else model::save_to_stream(self, stream);
        return;
    }
    std::u16string amp;  // an AMP message's own part, which the MIME writer has no part for
    if (model::text_of(self, "AmpHtmlBody", &amp) || model::object_of(self, "Components")) {
        raise_managed("NotSupportedException", "The reference managed side does not write the AMP HTML body of an "
                                               "AmpMessage as EML text; its MSG save options keep its whole state.");
        return;
    }
    if (!path && !stream_given(stream)) {  // refused before the message is written
        lists::raise_null_argument("stream");
        return;
    }
    // a message saved as read hands on the text it keeps, not a copy of it
    std::string text;
    std::string_view rest;
    std::shared_ptr<const void> hold;
    if (mime::mime_text(self, &text, &rest, &hold)) save_text(text, rest, path, stream);
}

// The bytes given to the file or the stream argument.
void save_bytes(const std::vector<uint8_t>& bytes, const UnicodeView* path, const StreamArg* stream) {
    save_text(std::string(bytes.begin(), bytes.end()), path, stream);
}

// An attachment's, view's or resource's content (none set: no bytes); a kept file object is
// read now, and a read that fails writes nothing.
void save_content(Object& self, const UnicodeView* path, const StreamArg* stream) {
    std::vector<uint8_t> bytes;
    if (ObjectPtr content = model::object_of(self, "ContentStream"))
        if (!model::content_bytes(*content, &bytes)) return;
    save_bytes(bytes, path, stream);
}

// A MAPI attachment's data: its bytes, an embedded message's saved state; one with neither (a
// reference attachment) has nothing to save and refuses.
void save_mapi_attachment(Object& self, const UnicodeView* path, const StreamArg* stream) {
    std::vector<uint8_t> bytes;
    ObjectPtr object_data = model::object_of(self, "ObjectData");
    ObjectPtr embedded = object_data ? model::object_of(*object_data, "Message") : nullptr;
    if (embedded) {
        std::string state;
        if (!model::state_text(*embedded, &state)) return;
        bytes.assign(state.begin(), state.end());
    } else if (!model::bytes_of(self, "BinaryData", &bytes)) {
        raise_managed("NotSupportedException",
                      "The reference managed side has no data of this attachment to save; it holds no bytes.");
        return;
    }
    save_bytes(bytes, path, stream);
}

}  // namespace

namespace eml {
ObjectPtr message_from_path(const UnicodeView* path) { return read_path(path, nullptr); }
ObjectPtr message_from_stream(const StreamArg* stream) { return read_stream(stream, nullptr); }
void write_mail_text(Object& message, const UnicodeView* path, const StreamArg* stream) {
    save_message(message, path, stream, nullptr);
}
}  // namespace eml

namespace behave {

ManagedHandle message_load_path(const UnicodeView* path) { return load_path(path, nullptr); }
ManagedHandle message_load_stream(const StreamArg* stream) { return load_stream(stream, nullptr); }
ManagedHandle message_load_path_options(const UnicodeView* path, ManagedHandle options) {
    return load_path(path, options);
}
ManagedHandle message_load_stream_options(const StreamArg* stream, ManagedHandle options) {
    return load_stream(stream, options);
}

void message_save_path(Object& self, ManagedHandle, const UnicodeView* path) {
    save_message(self, path, nullptr, nullptr);
}
void message_save_path_options(Object& self, ManagedHandle, const UnicodeView* path, ManagedHandle options) {
    save_message(self, path, nullptr, options);
}
void message_save_stream_options(Object& self, ManagedHandle, const StreamArg* stream, ManagedHandle options) {
    save_message(self, nullptr, stream, options);
}
void message_save_stream(Object& self, ManagedHandle, const StreamArg* stream) {
    save_message(self, nullptr, stream, nullptr);
}

void content_save_stream(Object& self, ManagedHandle, const StreamArg* stream) { save_content(self, nullptr, stream); }
void content_save_path(Object& self, ManagedHandle, const UnicodeView* path) { save_content(self, path, nullptr); }

// IAttachment.Save: the attachment's own save, a MAPI attachment's or a mail attachment's.
void any_attachment_save_path(Object& self, ManagedHandle, const UnicodeView* path) {
    if (model::is_assignable(self.type(), mapi::kAttachmentType)) save_mapi_attachment(self, path, nullptr);
    else save_content(self, path, nullptr);
}
void any_attachment_save_stream(Object& self, ManagedHandle, const StreamArg* stream) {
    if (model::is_assignable(self.type(), mapi::kAttachmentType)) save_mapi_attachment(self, nullptr, stream);
    else save_content(self, nullptr, stream);
}

void mapi_attachment_save_path(Object& self, ManagedHandle, const UnicodeView* path) {
    save_mapi_attachment(self, path, nullptr);
}
void mapi_attachment_save_stream(Object& self, ManagedHandle, const StreamArg* stream) {
    save_mapi_attachment(self, nullptr, stream);
}

}  // namespace behave
}  // namespace tarvex_ref
