// The MBOX readers (mboxrd and mboxo) over a file, a managed stream or a Python file object:
// each message found by a scan at construction and read, as its own text, when it is asked for.
#ifndef TARVEX_REFCLR_BEHAVIOURS_MBOX_READER_H
#define TARVEX_REFCLR_BEHAVIOURS_MBOX_READER_H

#include <cstdint>
#include <string>

#include "core/registry.h"

namespace tarvex_ref {
namespace mbox_reader {

constexpr const char kReaderType[] = "Tarvex.Email.Storage.Mbox.MboxrdStorageReader";
constexpr const char kMboxoReaderType[] = "Tarvex.Email.Storage.Mbox.MboxoStorageReader";

// A reader of the mboxrd form (one ">" taken from quoted "From " lines) or the mboxo form
// (kept as they are, `type` kMboxoReaderType), over a file name or a stream argument; null
// after raising.
ManagedHandle new_reader(bool by_path, const UnicodeView* path, const StreamArg* s, const char* type);
// The next message of the reader (null at the end or after a raise) and its "From " line.
ObjectPtr next_mail(Object& reader, std::u16string* marker);
// next_mail as a handle, the "From " line in slot 0 (nothing there at the end).
ManagedHandle next_message(Object& reader, PyObjectRef* slots);
// How many messages the scan found.
int64_t reader_count(Object& reader);

}  // namespace mbox_reader
}  // namespace tarvex_ref

#endif
