"""A first look at tarvex.email: a message built, given a header and an attachment, saved to a
stream and loaded back, then converted to a MAPI message and back."""
import io

import tarvex.email as email
from tarvex.email import mapi

print("tarvex.email", email.VERSION)

message = email.MailMessage("Sender <sender@example.com>", "recipient@example.com", "Hello from tarvex.email",
                            "The body text.")
message.priority = email.MailPriority.HIGH
message.headers.add("X-Example", "first script")
message.add_attachment(email.Attachment(io.BytesIO(b"attached bytes"), "notes.txt", "text/plain"))
sender = message.from_address  # a property one can set to None: None is one of its answers
if sender is not None:
    print("from:", sender.display_name, sender.address)
print("to:", ", ".join(str(a.address) for a in message.to))
print("subject:", message.subject)
print("priority:", message.priority.name)

stream = io.BytesIO()
message.save(stream)
print("saved", len(stream.getvalue()), "bytes")
stream.seek(0)
loaded = email.MailMessage.load(stream)
print("loaded subject:", loaded.subject)
print("loaded header X-Example:", loaded.headers.get("X-Example"))
attachment = loaded.attachments[0]
content, content_type = attachment.content_stream, attachment.content_type  # settable too
if content is not None and content_type is not None:
    content.seek(0)
    print("loaded attachment:", attachment.name, content_type.media_type, content.read())

converted = mapi.MapiMessage.from_mail_message(loaded)
print("MAPI subject:", converted.subject, "| by tag:", converted.get_property_string(mapi.MapiPropertyTag.SUBJECT))
print("MAPI recipients:", [(r.email_address, r.recipient_type.name) for r in converted.recipients])
back = converted.to_mail_message(mapi.MailConversionOptions())
print("back to MailMessage:", back.subject, "to", [a.address for a in back.to])
