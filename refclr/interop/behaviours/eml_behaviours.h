// A message read from a file or a stream argument as MailMessage.Load reads it
// (eml_behaviours.cpp): this side's saved state, or an RFC 5322 message (no data: a new
// message). Null after raising. And a message written as RFC 5322 text.
#ifndef TARVEX_REFCLR_EML_BEHAVIOURS_H
#define TARVEX_REFCLR_EML_BEHAVIOURS_H

#include "core/registry.h"

namespace tarvex_ref {
namespace eml {

ObjectPtr message_from_path(const UnicodeView* path);
ObjectPtr message_from_stream(const StreamArg* stream);

// The message written as RFC 5322 text, as MailMessage.Save writes it with no options, to the
// file (path not null) or the stream argument (None refused).
void write_mail_text(Object& message, const UnicodeView* path, const StreamArg* stream);

}  // namespace eml
}  // namespace tarvex_ref

#endif
