# Typed user code, read by the type checker only (never run). Each row is one line ending in
# a marker comment: a reveal_type and the type the checker must reveal for it ("expect" then
# a colon), or a statement the stubs must refuse ("expect-error", a colon, the error code).
# tests/typing/tally.py compares the rows with what mypy reports (scripts/typecheck.sh).
import array
import io

import tarvex.email as email
from tarvex.email import calendar, mapi, mime
from tarvex.email.clients import imap, smtp
from tarvex.email.storage import mbox, olm, pst
from tarvex.email.tools import verifications

message = email.MailMessage("a@example.com", "b@example.com", "subject", "body")
address = email.MailAddress("Dan <dan@example.com>")
msg = mapi.MapiMessage("a@example.com", "b@example.com", "subject", "body")
attachment = email.Attachment(io.BytesIO(b"data"), "notes.txt", "text/plain")
manager = email.SecureEmailManager()
store_of_ids = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)

# constructors, one per overload form
reveal_type(email.MailMessage())  # expect: tarvex.email.MailMessage
reveal_type(email.MailMessage(address, address))  # expect: tarvex.email.MailMessage
reveal_type(mapi.MapiMessage())  # expect: tarvex.email.mapi.MapiMessage
reveal_type(email.Attachment(io.BytesIO(b"x"), "n.txt"))  # expect: tarvex.email.Attachment

# properties: text (None when unset), a class (None for a null handle), an enumeration, a date,
# a nullable value, a byte array, an interface
reveal_type(message.subject)  # expect: Union[builtins.str, None]
reveal_type(message.from_address)  # expect: Union[tarvex.email.MailAddress, None]
reveal_type(message.priority)  # expect: tarvex.email.MailPriority
reveal_type(message.date)  # expect: datetime.datetime
reveal_type(message.time_zone_offset)  # expect: datetime.timedelta
reveal_type(message.headers)  # expect: Union[tarvex.email.mime.HeaderCollection, Any]


def line_of(error: verifications.MessageValidationError) -> None:  # it has no constructor: results give one
    reveal_type(error.line_number)  # expect: Union[builtins.int, None]


def sub_folder(folder: pst.FolderInfo) -> None:  # a lookup that can miss: None is an answer
    reveal_type(folder.get_sub_folder("Inbox"))  # expect: Union[tarvex.email.storage.pst.FolderInfo, None]


reveal_type(calendar.ReminderAttachment(b"x").binary_data)  # expect: Union[builtins.bytearray, None]
reveal_type(smtp.SmtpClient().current_connection)  # expect: Union[tarvex.email.clients.IConnection, None]
reveal_type(calendar.ReminderAttachment(bytearray(b"x")))  # expect: tarvex.email.calendar.ReminderAttachment
reveal_type(calendar.ReminderAttachment(memoryview(b"x")))  # expect: tarvex.email.calendar.ReminderAttachment
reveal_type(calendar.ReminderAttachment(array.array("B", b"x")))  # expect: tarvex.email.calendar.ReminderAttachment

# an overload chosen by the argument's type
reveal_type(manager.attach_signature(message, b"cert"))  # expect: Union[tarvex.email.MailMessage, Any]
reveal_type(manager.attach_signature(msg, b"cert"))  # expect: Union[tarvex.email.mapi.MapiMessage, Any]
reveal_type(email.MailMessage.load("in.eml"))  # expect: Union[tarvex.email.MailMessage, Any]
reveal_type(email.MailMessage.load(io.BytesIO(), email.EmlLoadOptions()))  # expect: Union[tarvex.email.MailMessage, Any]
reveal_type(msg.get_property_string(mapi.MapiPropertyTag.SUBJECT))  # expect: Union[builtins.str, None]

# a member that is a static overload set through the class, a method through an instance
reveal_type(email.MailMessage.check_signature("in.eml"))  # expect: builtins.bool
reveal_type(message.check_signature())  # expect: Union[tarvex.email._glimmex._generic._ArrayWrapper_292EBAD0, Any]

# a property of a base class, static attributes; a test for None narrows an object result
reveal_type(email.SaveOptions.default_eml)  # expect: Union[tarvex.email.EmlSaveOptions, Any]
eml = email.SaveOptions.default_eml
reveal_type(eml.mail_message_save_type)  # expect: Union[tarvex.email.MailMessageSaveType, None, Any]
reveal_type(mapi.MapiPropertyTag.SUBJECT)  # expect: Literal[3604511]?
reveal_type(mime.MediaTypeNames.Text.PLAIN)  # expect: Literal['text/plain']?
reveal_type(email.BuildVersionInfo.PRODUCT)  # expect: Union[builtins.str, Any]
mime.MediaTypeNames.Text.PLAIN = "text/html"  # expect-error: misc
mapi.MapiPropertyTag.SUBJECT = 0  # expect-error: misc

# None where it is an ordinary answer: a listed draft's sender, the end of a mailbox; a store's
# folder by entry id raises for one it does not hold, and answers no None
listed = imap.ImapClient("imap.example.com", 993, "user@example.com", "secret").list_messages()
next(iter(listed)).from_address.display_name  # expect-error: union-attr
mbox.MboxoStorageReader(io.BytesIO(), mbox.MboxLoadOptions()).read_next_message().attachments  # expect-error: union-attr
reveal_type(store_of_ids.get_folder_by_id("id"))  # expect: Union[tarvex.email.storage.pst.FolderInfo, Any]

# enumeration members
reveal_type(email.MailPriority.HIGH)  # expect: Literal[tarvex.email.MailPriority.HIGH]?
reveal_type(email.MailPriority.HIGH.value)  # expect: builtins.int
reveal_type(mapi.MapiRecipientType.CC | mapi.MapiRecipientType.BCC)  # expect: tarvex.email.mapi.MapiRecipientType

# owned collections, loads and conversions need no test for None (MaybeNone); collection
# elements (None only where one was put in): by index, by slice, by iteration, from pop; the
# headers' text items; the items of the property collection's enumerator
to, attachments, headers, recipients, properties = message.to, message.attachments, message.headers, msg.recipients, msg.properties
reveal_type(attachments)  # expect: Union[tarvex.email.AttachmentCollection, Any]
reveal_type(mapi.MapiMessage.from_mail_message(message).recipients)  # expect: Union[tarvex.email.mapi.MapiRecipientCollection, Any]
reveal_type(next(iter(message.to)))  # expect: Union[tarvex.email.MailAddress, Any]
to.append(None)
reveal_type(to[0])  # expect: Union[tarvex.email.MailAddress, Any]
reveal_type(to[0:1])  # expect: Union[builtins.list[Union[tarvex.email.MailAddress, Any]], Any]
reveal_type(next(iter(attachments)))  # expect: Union[tarvex.email.Attachment, Any]
reveal_type(to.pop())  # expect: Union[tarvex.email.MailAddress, Any]
reveal_type(len(to))  # expect: builtins.int
reveal_type(headers[0])  # expect: Union[builtins.str, Any]
reveal_type(recipients[0].recipient_type)  # expect: Union[tarvex.email.mapi.MapiRecipientType, Any]
reveal_type(next(iter(properties)))  # expect: Union[tarvex.email.mapi.MapiProperty, Any]
store = pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE)
store.merge_with(name for name in ["a.pst"])  # expect-error: call-overload
to[0:1] = (a for a in [address])  # expect-error: call-overload
del properties[0]  # expect-error: arg-type

# streams: a stream result and what reading it gives
reveal_type(attachment.content_stream)  # expect: Union[tarvex.email._glimmex._interop._StreamWrapper, typing.IO[builtins.bytes], None]
stream = attachment.content_stream  # a property one can set: None is an answer
assert stream is not None
reveal_type(stream.read())  # expect: builtins.bytes

# a disposable object in a with statement
with email.MailMessage() as m:
    reveal_type(m)  # expect: tarvex.email.MailMessage

# what the stubs must refuse
message.subject = 1  # expect-error: assignment
email.MailMessage(1, 2)  # expect-error: call-overload
message.no_such_member  # expect-error: attr-defined
to.append("x@example.com")  # expect-error: arg-type
message.priority = 2  # expect-error: assignment
email.MailPriority.NO_SUCH  # expect-error: attr-defined
message.save(3)  # expect-error: call-overload
message.check_signature("in.eml")  # expect-error: call-arg
olm.OlmFolder()  # expect-error: call-arg
msg.get_property(mapi.MapiPropertyTag.SUBJECT).data  # expect-error: union-attr
message.from_address.address  # expect-error: union-attr
email._ModuleVersionType()  # expect-error: call-arg


class Mine(email.MailMessage):  # expect-error: misc
    pass
