"""A first look at tarvex.email: a message built, given a header and an attachment, saved to a
stream and loaded back, then converted to a MAPI message and back."""
import io
from typing import Optional, TypeVar

import tarvex.email as email
from tarvex.email import mapi

T = TypeVar("T")


def given(value: Optional[T]) -> T:
    """An object result is None only where the managed side has no object; here every one is set."""
    assert value is not None
    return value


print("tarvex.email", email.VERSION)
print("compatible back to", email._BACKWARD_COMPATIBILITY_THRESHOLD)

message = email.MailMessage("Sender <sender@example.com>", "recipient@example.com", "Hello from tarvex.email",
                            "The body text.")
message.priority = email.MailPriority.HIGH
given(message.headers).add("X-Example", "first script")
message.add_attachment(email.Attachment(io.BytesIO(b"attached bytes"), "notes.txt", "text/plain"))
sender = given(message.from_address)
print("from:", sender.display_name, sender.address)
print("to:", ", ".join(str(a.address) for a in given(message.to)))
print("subject:", message.subject)
print("priority:", message.priority.name)

stream = io.BytesIO()
message.save(stream)
print("saved", len(stream.getvalue()), "bytes")
stream.seek(0)
loaded = given(email.MailMessage.load(stream))
print("loaded subject:", loaded.subject)
print("loaded header X-Example:", given(loaded.headers).get("X-Example"))
attachment = given(loaded.attachments)[0]
content = attachment.content_stream
assert content is not None
content.seek(0)
print("loaded attachment:", attachment.name, given(attachment.content_type).media_type, content.read())

converted = given(mapi.MapiMessage.from_mail_message(loaded))
print("MAPI subject:", converted.subject, "| by tag:", converted.get_property_string(mapi.MapiPropertyTag.SUBJECT))
print("MAPI recipients:", [(r.email_address, r.recipient_type.name) for r in given(converted.recipients)])
back = given(converted.to_mail_message(mapi.MailConversionOptions()))
print("back to MailMessage:", back.subject, "to", [a.address for a in given(back.to)])
