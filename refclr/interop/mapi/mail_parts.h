// What the MAPI conversion (mapi_conversion.cpp) carries of a mail message beyond the field
// table: the headers as the transport headers text, the delivery report requests, and each
// attachment's MIME part (its content type with every parameter, its disposition, its own
// headers, its content location).
#ifndef TARVEX_REFCLR_MAPI_MAIL_PARTS_H
#define TARVEX_REFCLR_MAPI_MAIL_PARTS_H

#include "core/registry.h"
#include "mapi/mapi_model_shared.h"
#include "mapi/typed_tags.h"

namespace tarvex_ref {
namespace mapi {
namespace parts {

// MailMessage -> MapiMessage: TransportMessageHeaders (its tag) holds every header of the mail,
// in order, one line per value ("Name: value" and CR LF); the originator's delivery and
// non-delivery report requests follow DeliveryNotificationOptions and Return-Receipt-To.
// `headers` and `reverse` are the mail's Headers and ReversePath (null: none); `tags` the
// message's property collection.
void headers_to_mapi(Object& mail, Object* headers, Object* reverse, Object& message, keep::TagCollection& tags);
// MapiMessage -> MailMessage, after the field rows: a message without a header collection of
// its own (one read or set by tag) gives its transport headers text as the mail's headers; a
// Return-Path among the headers gives the reverse path when none came back; the report
// requests give DeliveryNotificationOptions when no value came back.
// `headers` is the mail's header collection (null: none yet; the one made is given back);
// `collection` the message's property collection.
void headers_to_mail(Object& message, Object& mail, ObjectPtr& headers, keep::TagCollection& collection);

// The categories of a MAPI message and the mail's Keywords header (RFC 5322: phrases joined by
// commas): from the mail, each keyword of its Keywords lines is a category; to the mail, the
// Keywords lines are left as they are while they give the categories (or the message was never
// given any), else they become one line of the categories joined by ", ", a category that holds
// a comma, a quote or white space at an end written as a quoted string (none: no line).
void keywords_to_mapi(Object* mail_headers, Object& message);
void keywords_to_mail(Object& message, Object& mail);

// A mail attachment's part kept on its MAPI attachment: copies of its ContentType,
// ContentDisposition and header collection for the way back, and its Content-Location as the
// ATTACH_CONTENT_LOCATION tag.
// The kept copies go to `values`, which the caller stores on the MAPI attachment.
void part_to_mapi(Object& mail_attachment, Object& mapi_attachment, shared::NewValues& values);
// The way back, on the mail attachment made from the MAPI attachment (whose ContentType the
// conversion makes from a copy of the kept one, its media type, name and charset those the
// MAPI attachment gives now): the kept disposition and headers; the ATTACH_CONTENT_LOCATION
// tag as the Content-Location header.
// The kept parts go to `values`, which the caller stores on the mail attachment;
// `mapi_properties` is the MAPI attachment's property collection (null: none).
void part_to_mail(Object& mapi_attachment, Object* mapi_properties, Object& mail_attachment, shared::NewValues& values);

}  // namespace parts
}  // namespace mapi
}  // namespace tarvex_ref

#endif
