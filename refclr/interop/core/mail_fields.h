// The fields of a MailMessage that the conversions carry: MailMessage <-> MapiMessage
// (mapi_conversion.cpp) and MailMessage <-> MIME text (mime_reader.cpp, mime_writer.cpp). One row per field a user
// sets; each road reads the rows, so a field added here is carried by every road whose column
// names it. A field MAPI holds in two properties has a row for each: the From is the message's
// sender and the one it is sent representing (the way back reads the first row that gives it). tests/python/test_mail_fields.py reads this table and sends each row both ways.
#ifndef TARVEX_REFCLR_MAIL_FIELDS_H
#define TARVEX_REFCLR_MAIL_FIELDS_H

#include <cstddef>
#include <cstdint>

namespace tarvex_ref {
namespace mail_fields {

enum class Kind : uint8_t {
    Text,         // a String
    Date,         // a DateTime
    Priority,     // MailPriority: X-Priority 1 (HIGH), 3, 5 (LOW); NORMAL writes none; MAPI IMPORTANCE
    Sensitivity,  // MailSensitivity: MapiSensitivity one lower (NONE: unset); header by name
    Draft,        // IsDraft: the MAPI flag UNSENT; "X-Unsent: 1"
    Address,      // a MailAddress
    Addresses,    // a MailAddressCollection (MAPI: recipients of a type, or a text, or a copy)
    Number,       // an integer (an enumeration, a TimeSpan's ticks): its decimal value, 0 writes none
    Own,          // carried by each road's own code (bodies, recipients, headers, parts)
};

struct Field {
    const char* mail;    // the MailMessage property
    Kind kind;
    // The MapiMessage property that holds it. A name beginning "Mail" is not a MapiMessage
    // member: the converted message keeps the value under it so that the way back gives it.
    // Null: the MAPI road does not carry the field.
    const char* mapi;
    const char* header;  // the MBOX header line (null: the MBOX road's own code, or none)
};

constexpr Field kFields[] = {
    {"Subject", Kind::Text, "Subject", "Subject"},
    {"Body", Kind::Own, "Body", nullptr},
    {"HtmlBody", Kind::Own, "BodyHtml", nullptr},
    {"Date", Kind::Date, "ClientSubmitTime", "Date"},
    {"MessageId", Kind::Text, "InternetMessageId", "Message-ID"},
    {"XMailer", Kind::Text, "MailXMailer", "X-Mailer"},
    {"Priority", Kind::Priority, "Importance", "X-Priority"},  // MAPI: the IMPORTANCE tag
    {"Sensitivity", Kind::Sensitivity, "Sensitivity", "Sensitivity"},
    {"IsDraft", Kind::Draft, "Flags", "X-Unsent"},
    {"From", Kind::Address, "SenderEmailAddress", "From"},
    {"From", Kind::Address, "SentRepresentingEmailAddress", nullptr},  // MAPI's second originator
    {"Sender", Kind::Address, "MailSender", "Sender"},
    {"To", Kind::Addresses, "Recipients", "To"},
    {"CC", Kind::Addresses, "Recipients", "Cc"},
    {"Bcc", Kind::Addresses, "Recipients", "Bcc"},
    {"ReplyToList", Kind::Addresses, "ReplyTo", "Reply-To"},
    {"ReadReceiptTo", Kind::Addresses, "MailReadReceiptTo", "Disposition-Notification-To"},
    // settings no standard header carries: headers of this side's own on the MIME roads
    {"ReversePath", Kind::Address, "MailReversePath", "Return-Path"},
    // an SMTP envelope request (RFC 3461), which no header of the mail says (the MAPI roads carry
    // it); the zone the Date line is written in, which that line says (a save refuses an offset
    // it cannot say)
    {"DeliveryNotificationOptions", Kind::Number, "MailDeliveryNotification", nullptr},
    {"TimeZoneOffset", Kind::Number, "MailTimeZoneOffset", nullptr},
    // the charsets the MIME roads write the body and the subject's encoded words in
    {"PreferredTextEncoding", Kind::Text, "MailPreferredTextEncoding", nullptr},
    {"SubjectEncoding", Kind::Text, "MailSubjectEncoding", nullptr},
    {"BodyEncoding", Kind::Text, "MailBodyEncoding", nullptr},
    {"Headers", Kind::Own, "Headers", nullptr},          // every header, repeated values apart
    {"Attachments", Kind::Own, "Attachments", nullptr},  // name, media type, bytes, content id; kAttachmentFields
    {"AlternateViews", Kind::Own, "MailAlternateViews", nullptr},  // with their linked resources
    // the text outside the parts of the outermost multipart (the MIME roads' own code writes it)
    {"Preamble", Kind::Text, "MailPreamble", nullptr},
    {"Epilogue", Kind::Text, "MailEpilogue", nullptr},
};

// Header fields that a published MAPI tag (a Unicode string) of the converted message holds
// too: the tag gives the field's first value (mapi/mail_parts.cpp).
struct HeaderTag {
    const char* header;
    int64_t tag;
};

constexpr HeaderTag kHeaderTags[] = {
    {"In-Reply-To", 0x1042001F},  // IN_REPLY_TO_ID
    {"References", 0x1039001F},   // INTERNET_REFERENCES
};

// The fields of a mail attachment that the MAPI road carries beside its name, media type, bytes,
// content id and MIME part (content type, disposition, headers: mapi/mail_parts.h) in
// mapi_conversion.cpp: the property (of its ContentType when `part` is "ContentType"),
// a text or else an integer, and the MapiAttachment property that keeps it for the way back.
struct AttachmentField {
    const char* mail;
    const char* part;  // null: the attachment's own property
    bool text;
    const char* mapi;
};

constexpr AttachmentField kAttachmentFields[] = {
    {"CharSet", "ContentType", true, "MailCharSet"},
    {"TransferEncoding", nullptr, false, "MailTransferEncoding"},
};

// The MAPI flag of a message not yet sent (MapiMessageFlags.UNSENT).
constexpr int64_t kUnsentFlag = 8;

}  // namespace mail_fields
}  // namespace tarvex_ref

#endif
