# Typed user code, read by the type checker only (never run). Each row is one line ending in
# a marker comment: a reveal_type and the type the checker must reveal for it ("expect" then
# a colon), or a statement the stubs must refuse ("expect-error", a colon, the error code).
# tests/typing/tally.py compares the rows with what mypy reports (scripts/typecheck.sh).
import io

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.tools import verifications

message = email.MailMessage("a@example.com", "b@example.com", "subject", "body")
address = email.MailAddress("Dan <dan@example.com>")
msg = mapi.MapiMessage("a@example.com", "b@example.com", "subject", "body")
attachment = email.Attachment(io.BytesIO(b"data"), "notes.txt", "text/plain")
manager = email.SecureEmailManager()
error = verifications.MessageValidationError()

# constructors, one per overload form
reveal_type(email.MailMessage())  # expect: tarvex.email.MailMessage
reveal_type(email.MailMessage(address, address))  # expect: tarvex.email.MailMessage
reveal_type(mapi.MapiMessage())  # expect: tarvex.email.mapi.MapiMessage
reveal_type(email.Attachment(io.BytesIO(b"x"), "n.txt"))  # expect: tarvex.email.Attachment

# properties: text (None when unset), a class, an enumeration, a date, a nullable value
reveal_type(message.subject)  # expect: Union[builtins.str, None]
reveal_type(message.from_address)  # expect: tarvex.email.MailAddress
reveal_type(message.priority)  # expect: tarvex.email.MailPriority
reveal_type(message.date)  # expect: datetime.datetime
reveal_type(message.time_zone_offset)  # expect: datetime.timedelta
reveal_type(message.headers)  # expect: tarvex.email.mime.HeaderCollection
reveal_type(error.line_number)  # expect: Union[builtins.int, None]

# an overload chosen by the argument's type
reveal_type(manager.attach_signature(message, b"cert"))  # expect: tarvex.email.MailMessage
reveal_type(manager.attach_signature(msg, b"cert"))  # expect: tarvex.email.mapi.MapiMessage
reveal_type(email.MailMessage.load("in.eml"))  # expect: tarvex.email.MailMessage
reveal_type(email.MailMessage.load(io.BytesIO(), email.EmlLoadOptions()))  # expect: tarvex.email.MailMessage
reveal_type(msg.get_property_string(mapi.MapiPropertyTag.SUBJECT))  # expect: Union[builtins.str, None]

# a member that is a static overload set through the class, a method through an instance
reveal_type(email.MailMessage.check_signature("in.eml"))  # expect: builtins.bool
reveal_type(message.check_signature())  # expect: tarvex.email._glimmex._generic._ArrayWrapper_292EBAD0

# a property of a base class, static attributes
reveal_type(email.SaveOptions.default_eml.mail_message_save_type)  # expect: tarvex.email.MailMessageSaveType
reveal_type(email.SaveOptions.default_eml)  # expect: tarvex.email.EmlSaveOptions
reveal_type(mapi.MapiPropertyTag.SUBJECT)  # expect: builtins.int

# enumeration members
reveal_type(email.MailPriority.HIGH)  # expect: Literal[tarvex.email.MailPriority.HIGH]?
reveal_type(email.MailPriority.HIGH.value)  # expect: builtins.int
reveal_type(mapi.MapiRecipientType.CC | mapi.MapiRecipientType.BCC)  # expect: tarvex.email.mapi.MapiRecipientType

# collection elements: by index, by slice, by iteration, from pop; the headers' text items
reveal_type(message.to[0])  # expect: tarvex.email.MailAddress
reveal_type(message.to[0:1])  # expect: builtins.list[tarvex.email.MailAddress]
reveal_type(next(iter(message.attachments)))  # expect: tarvex.email.Attachment
reveal_type(message.to.pop())  # expect: tarvex.email.MailAddress
reveal_type(len(message.to))  # expect: builtins.int
reveal_type(message.headers[0])  # expect: builtins.str
reveal_type(msg.recipients[0].recipient_type)  # expect: tarvex.email.mapi.MapiRecipientType

# streams: a stream result and what reading it gives
reveal_type(attachment.content_stream)  # expect: Union[tarvex.email._glimmex._interop._StreamWrapper, typing.IO[builtins.bytes]]
reveal_type(attachment.content_stream.read())  # expect: builtins.bytes

# a disposable object in a with statement
with email.MailMessage() as m:
    reveal_type(m)  # expect: tarvex.email.MailMessage

# what the stubs must refuse
message.subject = 1  # expect-error: assignment
email.MailMessage(1, 2)  # expect-error: call-overload
message.no_such_member  # expect-error: attr-defined
message.to.append("x@example.com")  # expect-error: arg-type
message.priority = 2  # expect-error: assignment
email.MailPriority.NO_SUCH  # expect-error: attr-defined
message.save(3)  # expect-error: call-overload
message.to = [address]  # expect-error: assignment
message.check_signature("in.eml")  # expect-error: call-arg


class Mine(email.MailMessage):  # expect-error: misc
    pass
