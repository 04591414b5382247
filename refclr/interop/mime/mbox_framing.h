// The MBOX text of one message: a MailMessage written as MIME (mime.h) under its "From "
// line, the lines of its text that read as "From " lines quoted with ">", and such text read
// back into a MailMessage.
#ifndef TARVEX_REFCLR_MBOX_FRAMING_H
#define TARVEX_REFCLR_MBOX_FRAMING_H

#include <cstdint>
#include <string>

#include "core/registry.h"

namespace tarvex_ref {
namespace mbox {

struct Message {
    std::string marker;  // the "From " line
    ObjectPtr mail;      // a MailMessage
};

// True for a line beginning "From " (a message's first line).
bool is_from_line(const std::string& line);

// The message of `text`: its first line is the "From " line, the rest the message up to the
// empty line that ends it in the MBOX text. With `unquote` (the mboxrd form) one ">" is taken
// from each line reading ">From ", ">>From ", ...; the mboxo form keeps those lines. False
// after raising (a construct the reader does not read). The message keeps the text itself
// where no line was unquoted.
bool read_message(std::string&& text, bool unquote, Message* out);

// The message as MBOX text under the given "From " line, its lines that read as "From "
// lines quoted with ">" (unless `escape` is false) and an empty line after it. False after a raise or a failed callback
// (an attachment's kept file object that could not be read).
bool message_text(Object& mail, const std::string& marker, std::string* out, bool escape = true);
// The size in bytes of that text between its "From " line and the empty line after it (with
// `escape`), counted without writing it out: a loaded message saved as read is counted from
// the text it keeps. False as message_text.
bool message_size(Object& mail, int64_t* out);

// The "From " line of a message: `given` when it is one, else "From ", the sender's address
// (MAILER-DAEMON for one that is not printable ASCII; "-" for none) and the date in the
// asctime form (the message's Date, else the Unix epoch), so that the line is ASCII and
// readers that want a date find one.
std::string marker_for(Object& mail, const std::u16string* given);

// A writer given a file name: its text written beside the file (files::Beside) and put in its
// place when the writer is disposed, so the old file stays whole until the text is. A message
// that could not be written keeps the old file at dispose, and the writer refuses the messages
// after it. A name that is no regular file (a device, a FIFO) is written as it is, each message
// appended ("FilePath"). False after raising.
bool open_file_text(Object& writer, const std::string& name);
// A message's text appended where the writer writes: its file, its managed stream
// ("BaseStream") or its kept Python file object; false after raising.
bool append_text(Object& writer, const std::string& data);
// The writer's dispose: its file text put in the file's place (raising when it cannot be), or
// dropped after a message that could not be written.
void close_file_text(Object& writer);

}  // namespace mbox
}  // namespace tarvex_ref

#endif
