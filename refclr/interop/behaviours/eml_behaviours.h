// A message read from a file or a stream argument as MailMessage.Load reads it
// (eml_behaviours.cpp): this side's saved state, or an RFC 5322 message (no data: a new
// message). Null after raising.
#ifndef TARVEX_REFCLR_EML_BEHAVIOURS_H
#define TARVEX_REFCLR_EML_BEHAVIOURS_H

#include "core/registry.h"

namespace tarvex_ref {
namespace eml {

ObjectPtr message_from_path(const UnicodeView* path);
ObjectPtr message_from_stream(const StreamArg* stream);

}  // namespace eml
}  // namespace tarvex_ref

#endif
