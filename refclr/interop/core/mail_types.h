// The managed type names of the mail classes that several models make: the message, its address
// and attachment collections, content types and string lists.
#ifndef TARVEX_REFCLR_MAIL_TYPES_H
#define TARVEX_REFCLR_MAIL_TYPES_H

namespace tarvex_ref {
namespace mail_types {

constexpr const char* kMessage = "Tarvex.Email.MailMessage";
constexpr const char* kAddress = "Tarvex.Email.MailAddress";
constexpr const char* kAddressCollection = "Tarvex.Email.MailAddressCollection";
constexpr const char* kAttachment = "Tarvex.Email.Attachment";
constexpr const char* kAttachmentCollection = "Tarvex.Email.AttachmentCollection";
constexpr const char* kAlternateView = "Tarvex.Email.AlternateView";
constexpr const char* kAlternateViewCollection = "Tarvex.Email.AlternateViewCollection";
constexpr const char* kLinkedResource = "Tarvex.Email.LinkedResource";
constexpr const char* kLinkedResourceCollection = "Tarvex.Email.LinkedResourceCollection";
constexpr const char* kContentType = "Tarvex.Email.Mime.ContentType";
constexpr const char* kStringHash = "CBE911FC";  // the element hash of String
constexpr const char* kStringList = "System.Collections.Generic.List`1[CBE911FC]";

}  // namespace mail_types
}  // namespace tarvex_ref

#endif
